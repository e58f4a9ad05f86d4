// The dispatch thread of the direct printer (CWatekZlecenDF): a worker thread, living as long as the driver
// object, that takes the tasks the COM methods queue, one at a time in the order of arrival, and turns each into
// a job for the printer thread. For each task it obtains the host's sinks from the task's link, builds the status
// and progress proxies, reads the device configuration, starts the status pump and the printer thread when they
// are not running and queues the job. A fiscal document is read whole (and refused there when the printer cannot
// register it) before its job exists; the goods of a goods check are read into the job's item queue while the
// printer thread already checks the first ones.
//
// It takes a task only while at most five jobs wait at the printer thread; otherwise it looks again after a
// pause. After a long time without tasks it stops the printer thread and the pump (when no job is queued or
// running); its own end (when the driver object goes) prepares every queued task first, then stops both, the
// printer thread after it has run every queued job.
//
// However a task's preparation ends, the dispatch thread withdraws its own pump registrations (before the proxies
// can go) and sets the job's producer-done event, so the printer thread never waits for it in vain; a failure of
// a host call while it reads the host's data is reported through the task's status sink.
#pragma once

#include <cstdint>

#include "directprinter/printerthread.h"
#include "framework/engine/dobthread.h"
#include "framework/printjobs/requests.h"
#include "framework/printjobs/statuspump.h"

namespace directprinter {

// The fixed waits of the dispatch thread (through the process clock); tests shorten them.
struct CzasyDyspozytora {
  uint32_t bezczynnoscMs = 300000000;  // without a task this long, idle workers are stopped
  uint32_t pelnaKolejkaMs = 500;       // the pause while too many jobs wait
  uint32_t okresPompyMs = 500;         // the status pump's period
};

// A task is taken only while at most this many jobs wait at the printer thread.
inline constexpr size_t kNajwiecejZadanDoPobrania = 5;

class CWatekZlecenDF : public CDobWorkerThread {
 public:
  explicit CWatekZlecenDF(CzasyDyspozytora czasy = {}, PrzygotowanieDrukarki prepare = {});
  ~CWatekZlecenDF() override;

  CKolejkaZlecenDF& Zlecenia() { return tasks_; }
  // Asks the dispatch thread to end once the queued tasks have been prepared.
  void Zatrzymaj() { stop_.set(); }

  CWatekDrukarkiDF& WatekDrukarki() { return printer_; }
  CWatekStatusuDF& Pompa() { return pump_; }

  bool OnStart() override;
  bool OnEnd() override;
  bool DoWork() override;

 private:
  struct Przygotowanie;
  void runQueuedTask();
  void przygotuj(CZlecenieDF& task);
  bool otworz(CZlecenieDF& task, Przygotowanie& p);
  void dokoncz(Przygotowanie& p);
  void uruchomWatki();
  void zatrzymajBezczynne();
  void prepareSimpleTask(CZlecenieDF& task);
  void prepareFiscalDocument(CZlecenieLinkDF<DobDFLinkDrukujFiskDok>& task);
  void prepareGoodsCheck(CZlecenieLinkDF<DobDFLinkTowarySprawdz>& task);

  CzasyDyspozytora czasy_;
  dob::os::AutoResetEvent stop_;
  CKolejkaZlecenDF tasks_;
  CWatekStatusuDF pump_;
  CWatekThermal printer_;
};

}  // namespace directprinter
