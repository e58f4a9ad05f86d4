// CComDriverDF: the universal fiscal-printer driver object (coclass ZovED), an in-process, free-threaded object.
// It does no device work inside a COM call: each of its methods turns the call into a request, queues it and
// returns at once; the dispatcher, the job thread and the status pump that the object owns do the work and
// report through the sinks of the link object that travels with each call. Releasing the object waits until
// every queued request has been handled and every queued job has run.
//
// The threads live in the dispatcher the object owns (not in the object itself), so that a host may let go of the
// driver on any thread, also inside one of its callbacks (on the dispatcher, the job thread or the pump): the
// release then returns at once and the module's ending thread waits for the work still queued and the threads
// (framework/printjobs/dispatcher.h, ZwolnijDyspozytora).
#pragma once

#include <cstdint>
#include <memory>

#include "framework/schemas/aboutdrvdata.h"
#include "interfaces/idobuf.h"
#include "platform/com/object.h"
#include "printerdriver/dispatcher.h"

namespace printerdriver {

class CComDriverDF final
    : public dob::com::ComObject<CComDriverDF, DobDFDrvSprzedaz, DobDFDrvPLU, DobDFDrvRaport, DobDFDrvFunSpec> {
 public:
  using InterfaceMap = dob::com::InterfaceMap<dob::com::Expose<DobDFDrvPLU>, dob::com::Expose<DobDFDrvSprzedaz>,
                                              dob::com::Expose<DobDFDrvRaport>, dob::com::Expose<DobDFDrvFunSpec>>;

  explicit CComDriverDF(const CAboutDrvDataUni* about, CzasyDyspozytora czasy = {});
  ~CComDriverDF() override;

  // Starts the dispatcher; E_FAIL when its thread cannot be started (the creation then fails).
  HRESULT FinalConstruct();
  // Stops the dispatcher, which first handles every queued request and then stops the job thread and the pump. On a
  // thread of the driver's own the wait is left to the module's ending thread.
  void FinalRelease();

  // The dispatcher with the request queue, the job thread and the pump.
  CWatekZlecenDF& Dyspozytor() { return *dispatcher_; }
  CKolejkaZlecenDF& Zlecenia() { return dispatcher_->Zlecenia(); }

  // DobDFDrvPLU
  HRESULT TowarySprawdz(DobDFLinkTowarySprawdz* link) override;
  // DobDFDrvSprzedaz
  HRESULT DrukujFiskalnieDokument(DobDFLinkDrukujFiskDok* link) override;
  // DobDFDrvRaport
  HRESULT RaportFiskalny(DobUFLink* link) override;
  // DobDFDrvFunSpec
  HRESULT TestujPolaczenie(DobUFLink* link) override;
  // Reads nothing: S_FALSE, nothing queued.
  HRESULT OdczytajParam(DobUFLink* link) override;
  HRESULT FunkcjaSpecjalna(DobUFLink* link, int32_t nr) override;

 private:
  std::unique_ptr<CWatekZlecenDF> dispatcher_;
};

}  // namespace printerdriver
