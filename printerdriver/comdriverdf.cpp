#include "printerdriver/comdriverdf.h"

#include <memory>
#include <new>

#include "framework/config/comreport.h"
#include "framework/util/msgbox.h"
#include "platform/com/activation.h"
#include "platform/com/comerror.h"

namespace printerdriver {

namespace {
constexpr const char* kBrakPamieci = "Brak pami\xEA" "ci.";
}  // namespace

CComDriverDF::CComDriverDF(const CAboutDrvDataUni* about, CzasyDyspozytora czasy)
    : CWatekZlecenDF(*about, czasy) {
  CoAddRefServerProcess();
}

CComDriverDF::~CComDriverDF() = default;

HRESULT CComDriverDF::FinalConstruct() { return CreateThread() ? S_OK : E_FAIL; }

void CComDriverDF::FinalRelease() {
  Zatrzymaj();
  WaitForExit();
  CoReleaseServerProcess();
}

template <class Link>
HRESULT CComDriverDF::zakolejkuj(int32_t kod, Link* link, int32_t nr) {
  if (link == nullptr) return E_POINTER;
  try {
    Zlecenia().Dodaj(std::make_unique<CZlecenieLinkDF<Link>>(kod, link, nr));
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

HRESULT CComDriverDF::TowarySprawdz(DobDFLinkTowarySprawdz* link) { return zakolejkuj(kodSprawdzenieTowarow, link); }

HRESULT CComDriverDF::DrukujFiskalnieDokument(DobDFLinkDrukujFiskDok* link) {
  return zakolejkuj(kodWydrukFiskalny, link);
}

HRESULT CComDriverDF::RaportFiskalny(DobUFLink* link) { return zakolejkuj(kodRaportFiskalny, link); }

HRESULT CComDriverDF::TestujPolaczenie(DobUFLink* link) { return zakolejkuj(kodTestPolaczenia, link); }

HRESULT CComDriverDF::OdczytajParam(DobUFLink*) { return S_FALSE; }

HRESULT CComDriverDF::FunkcjaSpecjalna(DobUFLink* link, int32_t nr) {
  return zakolejkuj(kodFunkcjaSpecjalna, link, nr);
}

}  // namespace printerdriver
