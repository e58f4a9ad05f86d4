// The dispatch thread of the direct printer (CWatekZlecenDF): a worker thread, living as long as the driver
// object, that takes the tasks the COM methods queue, one at a time in the order of arrival, and turns each into
// a job for the printer thread. For each task it obtains the host's sinks from the task's link, builds the status
// and progress proxies, reads the device configuration, starts the status pump and the printer thread when they
// are not running and queues the job. A fiscal document is read whole (and refused there when the printer cannot
// register it) before its job exists; the goods of a goods check are read into the job's item queue while the
// printer thread already checks the first ones.
//
// The task list, the waits, the idle stop and the order of the end are the printer drivers' dispatcher
// (framework/printjobs/dispatcher.h): it takes a task only while at most five jobs wait at the printer thread; its
// own end (when the driver object goes) prepares every queued task first, then stops the printer thread after it
// has run every queued job, then the pump.
//
// However a task's preparation ends, the dispatch thread withdraws its own pump registrations (before the proxies
// can go) and sets the job's producer-done event, so the printer thread never waits for it in vain; a failure of
// a host call while it reads the host's data is reported through the task's status sink.
#pragma once

#include "directprinter/printerthread.h"
#include "framework/printjobs/dispatcher.h"

namespace directprinter {

using ::CzasyDyspozytora;

class CWatekZlecenDF : public CDyspozytorDF<CWatekThermal> {
 public:
  explicit CWatekZlecenDF(CzasyDyspozytora czasy = {}, PrzygotowanieDrukarki prepare = {});
  ~CWatekZlecenDF() override;

  CWatekDrukarkiDF& WatekDrukarki() { return WatekZadan(); }

 protected:
  void przygotuj(CZlecenieDF& task) override;

 private:
  struct Przygotowanie;
  void dokoncz(Przygotowanie& p);
  void prepareSimpleTask(CZlecenieDF& task);
  void prepareFiscalDocument(CZlecenieLinkDF<DobDFLinkDrukujFiskDok>& task);
  void prepareGoodsCheck(CZlecenieLinkDF<DobDFLinkTowarySprawdz>& task);
};

}  // namespace directprinter
