#include "directprinter/comdriver.h"

#include <memory>

#include "configlibs/directprinterconfig/configthermal.h"
#include "platform/com/activation.h"
#include "platform/com/comerror.h"

namespace directprinter {

CComDriverDF::CComDriverDF(CzasyDyspozytora czasy, PrzygotowanieDrukarki prepare)
    : dispatcher_(std::make_unique<CWatekZlecenDF>(czasy, std::move(prepare))) {
  InitThermalCfg();
  CoAddRefServerProcess();
}

CComDriverDF::~CComDriverDF() {
  CoReleaseServerProcess();
  ZwolnijDyspozytora(std::move(dispatcher_));
}

HRESULT CComDriverDF::FinalConstruct() { return dispatcher_->CreateThread() ? S_OK : E_FAIL; }

void CComDriverDF::FinalRelease() { ZwolnijDyspozytora(std::move(dispatcher_)); }

HRESULT CComDriverDF::TowarySprawdz(DobDFLinkTowarySprawdz* link) {
  return ZakolejkujZlecenie(Zlecenia(), kSprawdzenieTowarow, link);
}

HRESULT CComDriverDF::DrukujFiskalnieDokument(DobDFLinkDrukujFiskDok* link) {
  return ZakolejkujZlecenie(Zlecenia(), kDokumentFiskalny, link);
}

HRESULT CComDriverDF::RaportFiskalny(DobUFLink* link) { return ZakolejkujZlecenie(Zlecenia(), kRaportFiskalny, link); }

HRESULT CComDriverDF::TestujPolaczenie(DobUFLink* link) {
  return ZakolejkujZlecenie(Zlecenia(), kTestPolaczenia, link);
}

HRESULT CComDriverDF::OdczytajParam(DobUFLink*) { return S_FALSE; }

HRESULT CComDriverDF::FunkcjaSpecjalna(DobUFLink* link, int32_t nr) {
  return ZakolejkujZlecenie(Zlecenia(), kFunkcjaSpecjalna, link, nr);
}

}  // namespace directprinter
