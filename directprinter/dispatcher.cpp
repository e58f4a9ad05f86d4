#include "directprinter/dispatcher.h"

#include <exception>
#include <memory>
#include <string>

#include "directprinter/jobconfig.h"
#include "framework/config/comreport.h"
#include "framework/documents/handedover.h"
#include "platform/com/comerror.h"

namespace directprinter {

namespace {

using dob::com::ComPtr;

// The document or the goods export a link creates; a failure (or none given) is shown in a message box.
template <class Link, class Sink>
bool utworzSink(Link& link, HRESULT (Link::*create)(Sink**), ComPtr<Sink>& sink) {
  HRESULT hr = (link.*create)(sink.put());
  if (SUCCEEDED(hr) && !sink) hr = E_POINTER;
  if (SUCCEEDED(hr)) return true;
  ReportComError(_com_error(hr, dob::com::iidOf<Link>()));
  return false;
}

}  // namespace

struct CWatekZlecenDF::Przygotowanie : CSinkiZleceniaDF {
  std::unique_ptr<CKonfiguracjaThermal> config;
};

CWatekZlecenDF::CWatekZlecenDF(CzasyDyspozytora czasy, PrzygotowanieDrukarki prepare)
    : CDyspozytorDF(czasy, std::move(prepare)) {}

CWatekZlecenDF::~CWatekZlecenDF() { WaitForExit(); }

void CWatekZlecenDF::przygotuj(CZlecenieDF& task) {
  switch (task.Kod()) {
    case kDokumentFiskalny:
      prepareFiscalDocument(static_cast<CZlecenieLinkDF<DobDFLinkDrukujFiskDok>&>(task));
      break;
    case kSprawdzenieTowarow:
      prepareGoodsCheck(static_cast<CZlecenieLinkDF<DobDFLinkTowarySprawdz>&>(task));
      break;
    case kFunkcjaSpecjalna:
    case kRaportFiskalny:
    case kTestPolaczenia:
      prepareSimpleTask(task);
      break;
    default:
      break;
  }
}

// The progress proxy and the device configuration read from the host (a configuration that cannot be read has
// been shown; the job runs with what the object holds), then the workers are started.
void CWatekZlecenDF::dokoncz(Przygotowanie& p) {
  p.OtworzPostep();
  p.config = std::make_unique<CKonfiguracjaThermal>();
  p.config->CzytajZHosta(p.hostConfig.get());
  uruchomWatki();
}

void CWatekZlecenDF::prepareSimpleTask(CZlecenieDF& task) {
  Przygotowanie p;
  if (!p.Otworz(*task.Link())) return;  // a link without sinks is shown, the task dropped
  dokoncz(p);
  kolejkujKompletne(ZadanieLinku(task, task.Kod() == kFunkcjaSpecjalna, p, std::move(p.config)));
}

void CWatekZlecenDF::prepareFiscalDocument(CZlecenieLinkDF<DobDFLinkDrukujFiskDok>& task) {
  Przygotowanie p;
  if (!p.Otworz(*task.Link())) return;
  ComPtr<DobDokument> hostDocument;
  if (!utworzSink(*task.LinkTyped(), &DobDFLinkDrukujFiskDok::CreateSinkDokument, hostDocument)) return;
  dokoncz(p);
  std::unique_ptr<CZadanieDokumentu> job;
  {
    CKoniecPrzygotowaniaDF koniec(Pompa());
    koniec.Zarejestruj(p.status.get(), p.progress.get());
    auto document = std::make_unique<CDokumentThermal>(p.config->Config()->MapaVAT());
    bool accepted = false;
    try {
      CCzytnikDokumentuThermal reader(hostDocument.get(), *document, *p.status, *p.progress);
      reader.UstawNazwyStawek(&p.config->Config()->ZbiorVAT());
      if (reader.CzytajNaglowek() && reader.CzytajKasjera()) reader.CzytajStawkiVAT();
      accepted = reader.WczytajPozycje();
      // The whole document is read: what the host handed over of it, which its receipt journal keeps beside it.
      if (accepted) document->przekazany = dob::documents::handedOver(*hostDocument);
    } catch (...) {
      ZglosBladOdczytu(*p.status, std::current_exception());
    }
    if (!accepted) {
      try {
        hostDocument->ZarejestrowanoFiskalnie(0);
      } catch (...) {
      }
      return;  // the registrations are withdrawn before the proxies go
    }
    job = std::make_unique<CZadanieDokumentu>(kDokumentFiskalny, std::move(p.status), std::move(p.progress),
                                              std::move(p.config), hostDocument.get(), std::move(document),
                                              task.LinkTyped());
  }
  kolejkujKompletne(std::move(job));
}

void CWatekZlecenDF::prepareGoodsCheck(CZlecenieLinkDF<DobDFLinkTowarySprawdz>& task) {
  Przygotowanie p;
  if (!p.Otworz(*task.Link())) return;
  ComPtr<DobUFPLUExport> goods;
  if (!utworzSink(*task.LinkTyped(), &DobDFLinkTowarySprawdz::CreateSinkPLU, goods)) return;
  dokoncz(p);
  CUfStatusProxy& status = *p.status;
  CUfPasekPostepuProxy& progress = *p.progress;
  auto job = std::make_unique<CZadanieSprawdzenia>(kSprawdzenieTowarow, std::move(p.status), std::move(p.progress),
                                                   std::move(p.config), task.LinkTyped());
  CKolejkaPozycjiDF<CRekordTowaruDF>& queue = job->Towary();
  CZadanieDF* queued = job.get();
  CKoniecPrzygotowaniaDF koniec(Pompa());
  WatekZadan().Zadania().Dodaj(std::move(job));
  koniec.Zadanie(queued);
  try {
    CCzytnikTowarowDF reader;
    wczytajTowary(reader, status, progress, goods.get(), queue);
  } catch (...) {
    queue.UstawKoniecDanych();
    ZglosBladOdczytu(status, std::current_exception());
  }
}

}  // namespace directprinter
