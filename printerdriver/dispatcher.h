// The request dispatcher of the fiscal-printer driver (CWatekZlecenDF): a worker thread that takes the requests
// the COM methods queue, one at a time in the order of arrival, and turns each into a job for the job thread. It
// obtains the host's sinks from the request's link, builds the status and progress proxies and reads the device
// configuration, starts the status pump and the job thread when they are not running, queues the job, and for a
// fiscal document or a goods check reads the host's data on its own thread and feeds it into the running job.
//
// It takes a request only while fewer than six jobs wait; otherwise it looks again after a pause. After a long
// time without requests it stops the job thread and the pump (when no job is queued or running); its own end
// (when the driver object goes) handles every queued request first, then stops both.
//
// However a request's handling ends, the dispatcher withdraws its pump registrations and sets the job's complete
// event, so the job thread never waits for it in vain; a failure while it reads the host's data is reported
// through the request's status sink, and a document whose reading failed is never printed.
#pragma once

#include <cstdint>

#include "configlibs/schemas/aboutdrvdata.h"
#include "framework/engine/dobthread.h"
#include "framework/printjobs/requests.h"
#include "framework/printjobs/statuspump.h"
#include "printerdriver/jobthread.h"

namespace printerdriver {

// The dispatcher's fixed waits (through the process clock); tests shorten them.
struct CzasyDyspozytora {
  uint32_t bezczynnoscMs = 300000000;  // without a request this long, idle workers are stopped
  uint32_t pelnaKolejkaMs = 500;       // the pause while six jobs wait
  uint32_t okresPompyMs = 500;         // the status pump's period
};

inline constexpr size_t kMaksOczekujacychZadan = 6;

class CWatekZlecenDF : public CDobWorkerThread {
 public:
  CWatekZlecenDF(const CAboutDrvDataUni& about, CzasyDyspozytora czasy);
  ~CWatekZlecenDF() override;

  CKolejkaZlecenDF& Zlecenia() { return requests_; }
  // Asks the dispatcher to end once the queued requests have been handled.
  void Zatrzymaj() { stop_.set(); }

  CWatekZadanDF& WatekZadan() { return jobThread_; }
  CWatekStatusuDF& Pompa() { return pump_; }

  bool OnStart() override;
  bool OnEnd() override;
  bool DoWork() override;

 private:
  struct Przygotowanie;
  void ObsluzZlecenie();
  void Obsluz(CZlecenieDF& request);
  bool Otworz(CZlecenieDF& request, Przygotowanie& p);
  void Dokoncz(Przygotowanie& p);
  void UruchomWatki();
  void ZatrzymajBezczynne();
  void PrzygotujSprawdzenieTowarow(CZlecenieLinkDF<DobDFLinkTowarySprawdz>& request);
  void PrzygotujWydrukFiskalny(CZlecenieLinkDF<DobDFLinkDrukujFiskDok>& request);
  void PrzygotujZadanieLinku(CZlecenieDF& request);

  CAboutDrvDataUni about_;
  CzasyDyspozytora czasy_;
  dob::os::AutoResetEvent stop_;
  CKolejkaZlecenDF requests_;
  CWatekStatusuDF pump_;
  CWatekZadanDF jobThread_;
};

}  // namespace printerdriver
