// CComDriverDF: the direct fiscal-printer driver object (coclass Thermal), an in-process, free-threaded object
// that may be aggregated. It does no printer work inside a COM call: each of its methods turns the call into a
// task, queues it and returns at once; the dispatch thread, the printer thread and the status pump that the
// object owns do the work and report through the sinks of the link object that travels with each call.
// Creating the object starts only the dispatch thread; releasing it waits until every queued task has been
// prepared and every queued job has run.
//
// The threads live in the dispatcher the object owns (not in the object itself), so that a host may let go of
// the driver on any thread, also inside one of its callbacks (on the dispatch thread, the printer thread or the
// pump): the release then returns at once and the module's ending thread waits for the driver's threads (after
// the work still queued) and deletes the dispatcher; no thread ever waits for itself.
#pragma once

#include <cstdint>
#include <memory>

#include "directprinter/dispatcher.h"
#include "interfaces/idobuf.h"
#include "platform/com/object.h"

namespace directprinter {

class CComDriverDF final
    : public dob::com::ComObject<CComDriverDF, DobDFDrvPLU, DobDFDrvSprzedaz, DobDFDrvRaport, DobDFDrvFunSpec> {
 public:
  static constexpr bool kAggregatable = true;

  explicit CComDriverDF(CzasyDyspozytora czasy = {}, PrzygotowanieDrukarki prepare = {});
  ~CComDriverDF() override;

  // Starts the dispatch thread; E_FAIL when it cannot be started (the creation then fails).
  HRESULT FinalConstruct();
  // Stops the dispatch thread, which first prepares every queued task and then stops the printer thread (after
  // its queued jobs) and the pump. On a thread of the driver's own the wait is left to the module's ending thread.
  void FinalRelease();

  // The dispatch thread with the task list, the printer thread and the pump.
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

}  // namespace directprinter
