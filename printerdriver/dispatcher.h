// The request dispatcher of the fiscal-printer driver (CWatekZlecenDF): a worker thread that takes the requests
// the COM methods queue, one at a time in the order of arrival, and turns each into a job for the job thread. It
// obtains the host's sinks from the request's link, builds the status and progress proxies and reads the device
// configuration, starts the status pump and the job thread when they are not running, queues the job, and for a
// fiscal document or a goods check reads the host's data on its own thread and feeds it into the running job.
//
// The request queue, the waits, the idle stop and the order of the end are the printer drivers' dispatcher
// (framework/printjobs/dispatcher.h): it takes a request only while fewer than six jobs wait; its own end (when
// the driver object goes) handles every queued request first, then stops the job thread and the pump.
//
// However a request's handling ends, the dispatcher withdraws its pump registrations and sets the job's complete
// event, so the job thread never waits for it in vain; a failure while it reads the host's data is reported
// through the request's status sink, and a document whose reading failed is never printed.
#pragma once

#include "framework/schemas/aboutdrvdata.h"
#include "framework/printjobs/dispatcher.h"
#include "printerdriver/jobthread.h"

namespace printerdriver {

using ::CzasyDyspozytora;

class CWatekZlecenDF : public CDyspozytorDF<CWatekZadanDF> {
 public:
  CWatekZlecenDF(const CAboutDrvDataUni& about, CzasyDyspozytora czasy);
  ~CWatekZlecenDF() override;

 protected:
  void przygotuj(CZlecenieDF& request) override;

 private:
  struct Przygotowanie;
  void Dokoncz(Przygotowanie& p);
  void PrzygotujSprawdzenieTowarow(CZlecenieLinkDF<DobDFLinkTowarySprawdz>& request);
  void PrzygotujWydrukFiskalny(CZlecenieLinkDF<DobDFLinkDrukujFiskDok>& request);
  void PrzygotujZadanieLinku(CZlecenieDF& request);

  CAboutDrvDataUni about_;
};

}  // namespace printerdriver
