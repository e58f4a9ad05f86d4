#include "directprinter/comdriver.h"

#include <memory>

#include "configlibs/directprinterconfig/configthermal.h"
#include "framework/engine/endingthread.h"
#include "platform/com/activation.h"
#include "platform/com/comerror.h"

namespace directprinter {

namespace {

// Waits for the dispatch thread (which ends the printer thread and the pump after their work) and deletes what
// is left of the driver's tasks and threads.
void zakoncz(CWatekZlecenDF& dispatcher) {
  dispatcher.WaitForExit();
  dispatcher.Zlecenia().Oproznij();
}

}  // namespace

CComDriverDF::CComDriverDF(CzasyDyspozytora czasy, PrzygotowanieDrukarki prepare)
    : dispatcher_(std::make_unique<CWatekZlecenDF>(czasy, std::move(prepare))) {
  InitThermalCfg();
  CoAddRefServerProcess();
}

CComDriverDF::~CComDriverDF() {
  CoReleaseServerProcess();
  if (dispatcher_) zakoncz(*dispatcher_);
}

HRESULT CComDriverDF::FinalConstruct() { return dispatcher_->CreateThread() ? S_OK : E_FAIL; }

void CComDriverDF::FinalRelease() {
  dispatcher_->Zatrzymaj();
  if (!dispatcher_->CzyWatekSterownika()) {
    zakoncz(*dispatcher_);
    return;
  }
  std::shared_ptr<CWatekZlecenDF> ending(std::move(dispatcher_));
  dob::engine::moduleEndingThread().hand([ending] { zakoncz(*ending); });
}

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
