#include "printerdriver/dispatcher.h"

#include <exception>
#include <memory>
#include <string>

#include "framework/config/modeleunilist.h"
#include "framework/engine/statuscodes.h"
#include "platform/com/comerror.h"
#include "printerdriver/konfiguracja.h"
#include "registerserver/core/goods/goodsproducer.h"

namespace printerdriver {

namespace {

using dob::com::ComPtr;
using dob::status::rtcdError;

constexpr const char* kBrakDokumentu = "Nie mo\xBFna wczyta\xE6 dokumentu do rejestracji fiskalnej";
constexpr const char* kBrakTowarow = "Nie mo\xBFna wczyta\xE6 towar\xF3w do sprawdzenia";

}  // namespace

struct CWatekZlecenDF::Przygotowanie : CSinkiZleceniaDF {
  std::unique_ptr<CKonfiguracjaDF> config;
};

CWatekZlecenDF::CWatekZlecenDF(const CAboutDrvDataUni& about, CzasyDyspozytora czasy)
    : CDyspozytorDF(czasy), about_(about) {}

CWatekZlecenDF::~CWatekZlecenDF() { WaitForExit(); }

void CWatekZlecenDF::przygotuj(CZlecenieDF& request) {
  switch (request.Kod()) {
    case kodSprawdzenieTowarow:
      PrzygotujSprawdzenieTowarow(static_cast<CZlecenieLinkDF<DobDFLinkTowarySprawdz>&>(request));
      break;
    case kodWydrukFiskalny:
      PrzygotujWydrukFiskalny(static_cast<CZlecenieLinkDF<DobDFLinkDrukujFiskDok>&>(request));
      break;
    case kodRaportFiskalny:
    case kodTestPolaczenia:
    case kodFunkcjaSpecjalna:
      PrzygotujZadanieLinku(request);
      break;
    default:
      break;
  }
}

// The progress proxy and the device configuration read from the host. A configuration that cannot be read (a
// model that is not installed) leaves empty descriptor values: the job fails where it needs them.
void CWatekZlecenDF::Dokoncz(Przygotowanie& p) {
  p.OtworzPostep();
  auto config = std::make_unique<CCzConfigUni>(about_, std::make_unique<CModeleUniList>());
  p.config = std::make_unique<CKonfiguracjaDF>(std::move(config));
  p.config->PodlaczKonfiguracje(p.hostConfig.get());
}

void CWatekZlecenDF::PrzygotujZadanieLinku(CZlecenieDF& request) {
  Przygotowanie p;
  if (!p.Otworz(*request.Link())) return;
  Dokoncz(p);
  uruchomWatki();
  kolejkujKompletne(ZadanieLinku(request, request.Kod() == kodFunkcjaSpecjalna, p, std::move(p.config)));
}

void CWatekZlecenDF::PrzygotujWydrukFiskalny(CZlecenieLinkDF<DobDFLinkDrukujFiskDok>& request) {
  Przygotowanie p;
  if (!p.Otworz(*request.Link())) return;
  ComPtr<DobDokument> hostDocument;
  const HRESULT hr = request.LinkTyped()->CreateSinkDokument(hostDocument.put());
  if (FAILED(hr) || !hostDocument) {
    p.status->Koniec(rtcdError, std::string(kBrakDokumentu));
    return;
  }
  Dokoncz(p);
  CUfStatusProxy& status = *p.status;
  CUfPasekPostepuProxy& progress = *p.progress;
  CConfigUF& config = *p.config->ConfigUF();
  // The job outlives the end of the preparation (declared first, it is deleted last), so whatever way the
  // preparation ends its registrations are withdrawn while the proxies exist.
  std::unique_ptr<CDokumentDF> document;
  std::unique_ptr<CZadanieDF> job;
  CZadanieDokumentu* typed = nullptr;
  bool queued = false;
  CKoniecPrzygotowaniaDF koniec(Pompa());
  koniec.Zarejestruj(&status, &progress);
  uruchomWatki();
  try {
    document = std::make_unique<CDokumentDF>(config.MapaVAT());
    // A configuration that could not be read (the device held by another operation, a model not installed) reads
    // nothing of the document: the job ends at its start with the configuration's reason.
    const bool attached = p.config->Podlaczona();
    CCzytnikDokumentuDF reader;
    if (attached) {
      reader.Podlacz(hostDocument.get(), document.get(), status, progress, config);
      reader.CzytajNaglowek();
      document->zrodlo = hostDocument;
    } else {
      document->Odrzuc();
    }
    auto made = std::make_unique<CZadanieDokumentu>(kodWydrukFiskalny, std::move(p.status), std::move(p.progress),
                                                    std::move(p.config), hostDocument.get(), std::move(document),
                                                    request.LinkTyped());
    typed = made.get();
    job = std::move(made);
    koniec.Zadanie(job.get());
    WatekZadan().Zadania().Przyjmij(job);
    queued = true;
    if (attached)
      reader.WczytajPozycje();
    else
      typed->Dokument().Pozycje().UstawKoniecDanych();
  } catch (...) {
    // A document read in part, or one that could not be queued, is never printed: the job sees the refusal
    // with the end of the positions.
    CDokumentDF* read = typed != nullptr ? &typed->Dokument() : document.get();
    if (read != nullptr) {
      read->Odrzuc();
      read->Pozycje().UstawKoniecDanych();
    }
    CUfStatusProxy* owner = p.status ? p.status.get() : (typed != nullptr ? &typed->Status() : nullptr);
    if (owner != nullptr) ZglosBladOdczytu(*owner, std::current_exception());
    if (!queued) hostDocument->ZarejestrowanoFiskalnie(0);
  }
}

void CWatekZlecenDF::PrzygotujSprawdzenieTowarow(CZlecenieLinkDF<DobDFLinkTowarySprawdz>& request) {
  Przygotowanie p;
  if (!p.Otworz(*request.Link())) return;
  ComPtr<DobUFPLUExport> goods;
  const HRESULT hr = request.LinkTyped()->CreateSinkPLU(goods.put());
  if (FAILED(hr) || !goods) {
    p.status->Koniec(rtcdError, std::string(kBrakTowarow));
    return;
  }
  Dokoncz(p);
  CUfStatusProxy& status = *p.status;
  CUfPasekPostepuProxy& progress = *p.progress;
  CKonfiguracjaUni& config = p.config->Widok();  // the job owns it: the goods records refer to it
  std::unique_ptr<CZadanieDF> job;  // deleted after the end of the preparation
  CZadanieSprawdzenia* typed = nullptr;
  CKoniecPrzygotowaniaDF koniec(Pompa());
  uruchomWatki();
  try {
    auto made = std::make_unique<CZadanieSprawdzenia>(kodSprawdzenieTowarow, std::move(p.status),
                                                      std::move(p.progress), std::move(p.config), request.LinkTyped());
    typed = made.get();
    CKolejkaPozycjiDF<CTowarUni>* queue = &typed->Towary();
    job = std::move(made);
    koniec.Zadanie(job.get());
    WatekZadan().Zadania().Przyjmij(job);
    // Every goods record of the list, whatever its kind; each one's prices and groups come from the export.
    CPipelineProducer producer(kodSprawdzenieTowarow,
                               dob::unicore::OperationContext{status, progress, nullptr, config}, config);
    producer.Podlacz(goods.get());
    if (producer.ReadFromFirst()) {
      while (!producer.CzyKoniecWszystkich()) {
        queue->Dodaj(std::make_unique<CTowarUni>(producer.Towar()));
        if (!producer.ReadFromNext()) break;
      }
    }
    producer.Release();
    queue->UstawKoniecDanych();
  } catch (...) {
    if (typed != nullptr) typed->Towary().UstawKoniecDanych();
    CUfStatusProxy* owner = p.status ? p.status.get() : (typed != nullptr ? &typed->Status() : nullptr);
    if (owner != nullptr) ZglosBladOdczytu(*owner, std::current_exception());
  }
}

}  // namespace printerdriver
