#include "directprinter/dispatcher.h"

#include <exception>
#include <memory>
#include <string>

#include "directprinter/jobconfig.h"
#include "framework/config/comreport.h"
#include "framework/engine/comsinks.h"
#include "framework/engine/statuscodes.h"
#include "platform/com/activation.h"
#include "platform/com/comerror.h"
#include "platform/os/clock.h"
#include "platform/os/thread.h"

namespace directprinter {

namespace {

using dob::com::ComPtr;
using dob::status::rtcdError;

// A failure while the host's data was read goes to the task's status sink: its text, then the final status.
void zglosBlad(CUfStatusBase& status, const std::exception_ptr& failure) {
  std::string text;
  int32_t code = E_FAIL;
  try {
    std::rethrow_exception(failure);
  } catch (const _com_error& error) {
    text = comErrorReportText(error);
    code = error.Error();
  } catch (const std::exception& error) {
    text = error.what();
  } catch (...) {
    text = "Nieznany b\xB3\xB9" "d";
    code = E_UNEXPECTED;
  }
  status.Opis(text, code, 0, -1, 0);
  status.Koniec(rtcdError, std::string());
}

// Whatever way the dispatch thread's part of a task ends: its pump registrations are withdrawn (each hands the
// proxy's calls to the host once more) while the proxies still exist, then the job learns that it has
// everything. Declared after the proxies' owner, so it runs first.
class KoniecPrzygotowania {
 public:
  explicit KoniecPrzygotowania(CWatekStatusuDF& pump) : pump_(pump) {}
  KoniecPrzygotowania(const KoniecPrzygotowania&) = delete;
  KoniecPrzygotowania& operator=(const KoniecPrzygotowania&) = delete;
  ~KoniecPrzygotowania() {
    wycofaj();
    if (job_ != nullptr) job_->Kompletne().set();
  }
  void zarejestruj(CUfStatusProxy* status, CUfPasekPostepuProxy* progress) {
    status_ = status;
    progress_ = progress;
    pump_.DodajStatus(status);
    pump_.DodajPostep(progress);
  }
  void wycofaj() {
    if (status_ != nullptr) pump_.UsunStatus(std::exchange(status_, nullptr));
    if (progress_ != nullptr) pump_.UsunPostep(std::exchange(progress_, nullptr));
  }
  void zadanie(CZadanieDF* job) { job_ = job; }

 private:
  CWatekStatusuDF& pump_;
  CUfStatusProxy* status_ = nullptr;
  CUfPasekPostepuProxy* progress_ = nullptr;
  CZadanieDF* job_ = nullptr;
};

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

struct CWatekZlecenDF::Przygotowanie {
  ComPtr<DobUFStatus> statusSink;
  ComPtr<DobUFPasekPostepu> progressSink;
  ComPtr<DobUFKonfiguracja> hostConfig;
  std::unique_ptr<CUfStatusProxy> status;
  std::unique_ptr<CUfPasekPostepuProxy> progress;
  std::unique_ptr<CKonfiguracjaThermal> config;
};

CWatekZlecenDF::CWatekZlecenDF(CzasyDyspozytora czasy, PrzygotowanieDrukarki prepare)
    : czasy_(czasy), pump_(czasy.okresPompyMs), printer_(pump_, std::move(prepare)) {}

CWatekZlecenDF::~CWatekZlecenDF() { WaitForExit(); }

bool CWatekZlecenDF::OnStart() {
  dob::os::setCurrentThreadPriority(dob::os::ThreadPriority::Highest);
  return SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
}

bool CWatekZlecenDF::OnEnd() {
  printer_.ZatrzymajIZaczekaj();
  pump_.ZatrzymajIZaczekaj();
  CoUninitialize();
  return true;
}

bool CWatekZlecenDF::DoWork() {
  for (;;) {
    const DWORD result = dob::os::waitForAny({&tasks_.Oczekujace(), &stop_}, czasy_.bezczynnoscMs);
    if (result == WAIT_OBJECT_0) {
      if (printer_.Zadania().Ilosc() > kNajwiecejZadanDoPobrania)
        dob::os::sleepMs(czasy_.pelnaKolejkaMs);
      else
        runQueuedTask();
    } else if (result == WAIT_OBJECT_0 + 1) {
      return true;
    } else if (result == WAIT_TIMEOUT) {
      zatrzymajBezczynne();
    }
  }
}

void CWatekZlecenDF::zatrzymajBezczynne() {
  if (!printer_.IsRunning() && !pump_.IsRunning()) return;
  if (printer_.Zajety() || printer_.Zadania().Gotowe().isSet()) return;
  printer_.ZatrzymajIZaczekaj();
  pump_.ZatrzymajIZaczekaj();
}

void CWatekZlecenDF::uruchomWatki() {
  if (!pump_.IsRunning()) {
    pump_.WaitForExit();
    pump_.CreateThread();
  }
  if (!printer_.IsRunning()) {
    printer_.WaitForExit();
    printer_.CreateThread();
  }
}

void CWatekZlecenDF::runQueuedTask() {
  if (CZlecenieDF* task = tasks_.Pierwszy()) {
    try {
      przygotuj(*task);
    } catch (const _com_error& error) {
      ReportComError(error);
    } catch (...) {
      // Nothing was built that could carry the failure to the host.
    }
  }
  tasks_.UsunPierwszy();
}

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

// The host's sinks of the task and the status proxy over them. A link that gives no sinks (or no status sink)
// is shown in a message box and the task is dropped: nothing could reach the host.
bool CWatekZlecenDF::otworz(CZlecenieDF& task, Przygotowanie& p) {
  HRESULT hr = task.Link()->GetSinkBase(p.statusSink.put(), p.progressSink.put(), p.hostConfig.put());
  if (SUCCEEDED(hr) && !p.statusSink) hr = E_POINTER;
  if (FAILED(hr)) {
    ReportComError(_com_error(hr, IID_DobUFLink));
    return false;
  }
  p.status = std::make_unique<CUfStatusProxy>();
  p.status->Bind(dob::engine::makeStatusSink(p.statusSink.get()));
  return true;
}

// The progress proxy and the device configuration read from the host (a configuration that cannot be read has
// been shown; the job runs with what the object holds), then the workers are started.
void CWatekZlecenDF::dokoncz(Przygotowanie& p) {
  p.progress = std::make_unique<CUfPasekPostepuProxy>();
  p.progress->SetSink(dob::engine::makeProgressSink(p.progressSink.get()));
  p.config = std::make_unique<CKonfiguracjaThermal>();
  p.config->CzytajZHosta(p.hostConfig.get());
  uruchomWatki();
}

void CWatekZlecenDF::prepareSimpleTask(CZlecenieDF& task) {
  Przygotowanie p;
  if (!otworz(task, p)) return;
  dokoncz(p);
  std::unique_ptr<CZadanieDF> job;
  if (task.Kod() == kFunkcjaSpecjalna)
    job = std::make_unique<CZadanieFunkcjiDF>(task.Kod(), std::move(p.status), std::move(p.progress),
                                              std::move(p.config), task.Link(), task.Nr());
  else
    job = std::make_unique<CZadanieLinkDF>(task.Kod(), std::move(p.status), std::move(p.progress),
                                           std::move(p.config), task.Link());
  CZadanieDF& queued = *job;
  printer_.Zadania().Dodaj(std::move(job));
  queued.Kompletne().set();
}

void CWatekZlecenDF::prepareFiscalDocument(CZlecenieLinkDF<DobDFLinkDrukujFiskDok>& task) {
  Przygotowanie p;
  if (!otworz(task, p)) return;
  ComPtr<DobDokument> hostDocument;
  if (!utworzSink(*task.LinkTyped(), &DobDFLinkDrukujFiskDok::CreateSinkDokument, hostDocument)) return;
  dokoncz(p);
  std::unique_ptr<CZadanieDokumentu> job;
  {
    KoniecPrzygotowania koniec(pump_);
    koniec.zarejestruj(p.status.get(), p.progress.get());
    auto document = std::make_unique<CDokumentThermal>(p.config->Config()->MapaVAT());
    bool accepted = false;
    try {
      CCzytnikDokumentuThermal reader(hostDocument.get(), *document, *p.status, *p.progress);
      if (reader.CzytajNaglowek() && reader.CzytajKasjera()) reader.CzytajStawkiVAT();
      accepted = reader.WczytajPozycje();
    } catch (...) {
      zglosBlad(*p.status, std::current_exception());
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
  CZadanieDF& queued = *job;
  printer_.Zadania().Dodaj(std::move(job));
  queued.Kompletne().set();
}

void CWatekZlecenDF::prepareGoodsCheck(CZlecenieLinkDF<DobDFLinkTowarySprawdz>& task) {
  Przygotowanie p;
  if (!otworz(task, p)) return;
  ComPtr<DobUFPLUExport> goods;
  if (!utworzSink(*task.LinkTyped(), &DobDFLinkTowarySprawdz::CreateSinkPLU, goods)) return;
  dokoncz(p);
  CUfStatusProxy& status = *p.status;
  CUfPasekPostepuProxy& progress = *p.progress;
  auto job = std::make_unique<CZadanieSprawdzenia>(kSprawdzenieTowarow, std::move(p.status), std::move(p.progress),
                                                   std::move(p.config), task.LinkTyped());
  CKolejkaPozycjiDF<CRekordTowaruDF>& queue = job->Towary();
  CZadanieDF* queued = job.get();
  KoniecPrzygotowania koniec(pump_);
  printer_.Zadania().Dodaj(std::move(job));
  koniec.zadanie(queued);
  try {
    CCzytnikTowarowDF reader;
    wczytajTowary(reader, status, progress, goods.get(), queue);
  } catch (...) {
    queue.UstawKoniecDanych();
    zglosBlad(status, std::current_exception());
  }
}

}  // namespace directprinter
