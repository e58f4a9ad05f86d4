#include "printerdriver/comdriverdf.h"

#include <memory>

#include "platform/com/activation.h"
#include "platform/com/comerror.h"

namespace printerdriver {

CComDriverDF::CComDriverDF(const CAboutDrvDataUni* about, CzasyDyspozytora czasy)
    : dispatcher_(std::make_unique<CWatekZlecenDF>(*about, czasy)) {
  CoAddRefServerProcess();
}

CComDriverDF::~CComDriverDF() {
  CoReleaseServerProcess();
  ZwolnijDyspozytora(std::move(dispatcher_));
}

HRESULT CComDriverDF::FinalConstruct() { return dispatcher_->CreateThread() ? S_OK : E_FAIL; }

void CComDriverDF::FinalRelease() { ZwolnijDyspozytora(std::move(dispatcher_)); }

HRESULT CComDriverDF::TowarySprawdz(DobDFLinkTowarySprawdz* link) {
  return ZakolejkujZlecenie(Zlecenia(), kodSprawdzenieTowarow, link);
}

HRESULT CComDriverDF::DrukujFiskalnieDokument(DobDFLinkDrukujFiskDok* link) {
  return ZakolejkujZlecenie(Zlecenia(), kodWydrukFiskalny, link);
}

HRESULT CComDriverDF::RaportFiskalny(DobUFLink* link) {
  return ZakolejkujZlecenie(Zlecenia(), kodRaportFiskalny, link);
}

HRESULT CComDriverDF::TestujPolaczenie(DobUFLink* link) {
  return ZakolejkujZlecenie(Zlecenia(), kodTestPolaczenia, link);
}

HRESULT CComDriverDF::OdczytajParam(DobUFLink*) { return S_FALSE; }

HRESULT CComDriverDF::FunkcjaSpecjalna(DobUFLink* link, int32_t nr) {
  return ZakolejkujZlecenie(Zlecenia(), kodFunkcjaSpecjalna, link, nr);
}

}  // namespace printerdriver
