#include "directprinter/comdriver.h"

#include <memory>
#include <new>

#include "configlibs/directprinterconfig/configthermal.h"
#include "framework/config/comreport.h"
#include "framework/util/msgbox.h"
#include "platform/com/activation.h"
#include "platform/com/comerror.h"

namespace directprinter {

namespace {
constexpr const char* kBrakPamieci = "Brak pami\xEA" "ci.";
}  // namespace

CComDriverDF::CComDriverDF(CzasyDyspozytora czasy, PrzygotowanieDrukarki prepare)
    : CWatekZlecenDF(czasy, std::move(prepare)) {
  InitThermalCfg();
  CoAddRefServerProcess();
}

CComDriverDF::~CComDriverDF() {
  CoReleaseServerProcess();
  Zlecenia().Oproznij();
}

HRESULT CComDriverDF::FinalConstruct() { return CreateThread() ? S_OK : E_FAIL; }

void CComDriverDF::FinalRelease() {
  Zatrzymaj();
  WaitForExit();
}

template <class Link>
HRESULT CComDriverDF::zakolejkuj(int32_t type, Link* link, int32_t nr) {
  if (link == nullptr) return E_POINTER;
  try {
    Zlecenia().Dodaj(std::make_unique<CZlecenieLinkDF<Link>>(type, link, nr));
    return S_OK;
  } catch (const _com_error& error) {
    ReportComError(error);
    return error.Error();
  } catch (const std::bad_alloc&) {
    messageBoxText(kBrakPamieci, MB_ICONERROR);
    return E_FAIL;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

HRESULT CComDriverDF::TowarySprawdz(DobDFLinkTowarySprawdz* link) { return zakolejkuj(kSprawdzenieTowarow, link); }

HRESULT CComDriverDF::DrukujFiskalnieDokument(DobDFLinkDrukujFiskDok* link) {
  return zakolejkuj(kDokumentFiskalny, link);
}

HRESULT CComDriverDF::RaportFiskalny(DobUFLink* link) { return zakolejkuj(kRaportFiskalny, link); }

HRESULT CComDriverDF::TestujPolaczenie(DobUFLink* link) { return zakolejkuj(kTestPolaczenia, link); }

HRESULT CComDriverDF::OdczytajParam(DobUFLink*) { return S_FALSE; }

HRESULT CComDriverDF::FunkcjaSpecjalna(DobUFLink* link, int32_t nr) {
  return zakolejkuj(kFunkcjaSpecjalna, link, nr);
}

}  // namespace directprinter
