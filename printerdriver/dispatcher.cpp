#include "printerdriver/dispatcher.h"

#include <exception>
#include <memory>
#include <string>

#include "framework/config/modeleunilist.h"
#include "framework/engine/statuscodes.h"
#include "platform/com/comerror.h"
#include "printerdriver/konfiguracja.h"
#include "registerserver/core/goods/hostgoods.h"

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
  CKoniecPrzygotowaniaDF koniec(Pompa());
  koniec.Zarejestruj(&status, &progress);
  uruchomWatki();
  auto document = std::make_unique<CDokumentDF>(config.MapaVAT());
  CDokumentDF& dokument = *document;
  bool queued = false;
  try {
    CCzytnikDokumentuDF reader;
    reader.Podlacz(hostDocument.get(), &dokument, status, progress, config);
    reader.CzytajNaglowek();
    auto job = std::make_unique<CZadanieDokumentu>(kodWydrukFiskalny, std::move(p.status), std::move(p.progress),
                                                   std::move(p.config), hostDocument.get(), std::move(document),
                                                   request.LinkTyped());
    koniec.Zadanie(job.get());
    WatekZadan().Zadania().Dodaj(std::move(job));
    queued = true;
    reader.WczytajPozycje();
  } catch (...) {
    // A document read in part is never printed: the job sees the refusal with the end of the positions.
    dokument.Odrzuc();
    dokument.Pozycje().UstawKoniecDanych();
    ZglosBladOdczytu(status, std::current_exception());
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
  CKoniecPrzygotowaniaDF koniec(Pompa());
  uruchomWatki();
  auto job = std::make_unique<CZadanieSprawdzenia>(kodSprawdzenieTowarow, std::move(p.status), std::move(p.progress),
                                                   std::move(p.config), request.LinkTyped());
  CKolejkaPozycjiDF<CTowarUni>& queue = job->Towary();
  koniec.Zadanie(job.get());
  WatekZadan().Zadania().Dodaj(std::move(job));
  try {
    CPipelineProducer producer(kodSprawdzenieTowarow,
                               dob::unicore::OperationContext{status, progress, nullptr, config}, config);
    producer.PodlaczEksport(goods.get(), nullptr, nullptr);
    CHostGoods walk(*goods, producer, status);
    if (walk.valid(rodzajTowar, true)) {
      while (!walk.atEnd(rodzajTowar)) {
        queue.Dodaj(std::make_unique<CTowarUni>(producer.Towar()));
        if (!walk.valid(rodzajTowar, false)) break;
      }
    }
    queue.UstawKoniecDanych();
  } catch (...) {
    queue.UstawKoniecDanych();
    ZglosBladOdczytu(status, std::current_exception());
  }
}

}  // namespace printerdriver
