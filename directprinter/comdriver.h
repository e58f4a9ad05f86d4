// CComDriverDF: the direct fiscal-printer driver object (coclass Thermal), an in-process, free-threaded object
// that may be aggregated. It does no printer work inside a COM call: each of its methods turns the call into a
// task, queues it and returns at once; the dispatch thread, the printer thread and the status pump that the
// object owns do the work and report through the sinks of the link object that travels with each call.
// Creating the object starts only the dispatch thread; releasing it waits until every queued task has been
// prepared and every queued job has run.
#pragma once

#include <cstdint>

#include "directprinter/dispatcher.h"
#include "interfaces/idobuf.h"
#include "platform/com/object.h"

namespace directprinter {

class CComDriverDF final
    : public dob::com::ComObject<CComDriverDF, DobDFDrvPLU, DobDFDrvSprzedaz, DobDFDrvRaport, DobDFDrvFunSpec>,
      public CWatekZlecenDF {
 public:
  static constexpr bool kAggregatable = true;

  explicit CComDriverDF(CzasyDyspozytora czasy = {}, PrzygotowanieDrukarki prepare = {});
  ~CComDriverDF() override;

  // Starts the dispatch thread; E_FAIL when it cannot be started (the creation then fails).
  HRESULT FinalConstruct();
  // Stops the dispatch thread, which first prepares every queued task and then stops the printer thread (after
  // its queued jobs) and the pump.
  void FinalRelease();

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
};

}  // namespace directprinter
