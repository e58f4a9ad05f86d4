#include "printerdriver/dispatcher.h"

#include <exception>
#include <memory>
#include <string>

#include "framework/config/comreport.h"
#include "framework/config/modeleunilist.h"
#include "framework/engine/comsinks.h"
#include "framework/engine/statuscodes.h"
#include "platform/com/activation.h"
#include "platform/com/comerror.h"
#include "platform/os/thread.h"
#include "printerdriver/konfiguracja.h"
#include "registerserver/core/goods/hostgoods.h"

namespace printerdriver {

namespace {

using dob::com::ComPtr;
using dob::status::rtcdError;

constexpr const char* kBrakDokumentu = "Nie mo\xBFna wczyta\xE6 dokumentu do rejestracji fiskalnej";
constexpr const char* kBrakTowarow = "Nie mo\xBFna wczyta\xE6 towar\xF3w do sprawdzenia";

// The text and code of a failure while the host's data was read.
struct Blad {
  std::string text;
  int32_t code;
};

Blad bladZ(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const _com_error& error) {
    return {comErrorReportText(error), error.Error()};
  } catch (const std::exception& error) {
    return {error.what(), E_FAIL};
  } catch (...) {
    return {"Nieznany b\xB3\xB9" "d", E_UNEXPECTED};
  }
}

// The host hears of a failure of its request through the request's status sink.
void zglosBlad(CUfStatusBase& status, const Blad& blad) {
  status.Opis(blad.text, blad.code, 0, -1, 0);
  status.Koniec(rtcdError, std::string());
}

// Whatever way the dispatcher's part of a job ends: its pump registrations are withdrawn (each hands the proxy's
// calls to the host once more), then the job learns that it has everything.
class KoniecPrzygotowania {
 public:
  explicit KoniecPrzygotowania(CWatekStatusuDF& pump) : pump_(pump) {}
  KoniecPrzygotowania(const KoniecPrzygotowania&) = delete;
  KoniecPrzygotowania& operator=(const KoniecPrzygotowania&) = delete;
  ~KoniecPrzygotowania() {
    if (status_ != nullptr) pump_.UsunStatus(status_);
    if (progress_ != nullptr) pump_.UsunPostep(progress_);
    if (job_ != nullptr) job_->Kompletne().set();
  }
  void zarejestruj(CUfStatusProxy* status, CUfPasekPostepuProxy* progress) {
    status_ = status;
    progress_ = progress;
    pump_.DodajStatus(status);
    pump_.DodajPostep(progress);
  }
  void zadanie(CZadanieDF* job) { job_ = job; }

 private:
  CWatekStatusuDF& pump_;
  CUfStatusProxy* status_ = nullptr;
  CUfPasekPostepuProxy* progress_ = nullptr;
  CZadanieDF* job_ = nullptr;
};

}  // namespace

struct CWatekZlecenDF::Przygotowanie {
  ComPtr<DobUFStatus> statusSink;
  ComPtr<DobUFPasekPostepu> progressSink;
  ComPtr<DobUFKonfiguracja> hostConfig;
  std::unique_ptr<CUfStatusProxy> status;
  std::unique_ptr<CUfPasekPostepuProxy> progress;
  std::unique_ptr<CKonfiguracjaDF> config;
};

CWatekZlecenDF::CWatekZlecenDF(const CAboutDrvDataUni& about, CzasyDyspozytora czasy)
    : about_(about), czasy_(czasy), pump_(czasy.okresPompyMs), jobThread_(pump_) {}

CWatekZlecenDF::~CWatekZlecenDF() { WaitForExit(); }

bool CWatekZlecenDF::OnStart() {
  dob::os::setCurrentThreadPriority(dob::os::ThreadPriority::Highest);
  return SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
}

bool CWatekZlecenDF::OnEnd() {
  jobThread_.ZatrzymajIZaczekaj();
  pump_.ZatrzymajIZaczekaj();
  CoUninitialize();
  return true;
}

bool CWatekZlecenDF::DoWork() {
  for (;;) {
    const DWORD result = dob::os::waitForAny({&requests_.Oczekujace(), &stop_}, czasy_.bezczynnoscMs);
    if (result == WAIT_OBJECT_0) {
      if (jobThread_.Zadania().Ilosc() < kMaksOczekujacychZadan)
        ObsluzZlecenie();
      else
        dob::os::sleepMs(czasy_.pelnaKolejkaMs);
    } else if (result == WAIT_OBJECT_0 + 1) {
      return true;
    } else if (result == WAIT_TIMEOUT) {
      ZatrzymajBezczynne();
    }
  }
}

void CWatekZlecenDF::ZatrzymajBezczynne() {
  if (!jobThread_.IsRunning() && !pump_.IsRunning()) return;
  if (jobThread_.Zajety() || jobThread_.Zadania().Gotowe().isSet()) return;
  jobThread_.ZatrzymajIZaczekaj();
  pump_.ZatrzymajIZaczekaj();
}

void CWatekZlecenDF::UruchomWatki() {
  if (!pump_.IsRunning()) {
    pump_.WaitForExit();
    pump_.CreateThread();
  }
  if (!jobThread_.IsRunning()) {
    jobThread_.WaitForExit();
    jobThread_.CreateThread();
  }
}

void CWatekZlecenDF::ObsluzZlecenie() {
  CZlecenieDF* request = requests_.Pierwszy();
  if (request != nullptr) {
    try {
      Obsluz(*request);
    } catch (const _com_error& error) {
      ReportComError(error);
    } catch (...) {
      // Nothing was built that could carry the failure to the host.
    }
  }
  requests_.UsunPierwszy();
}

void CWatekZlecenDF::Obsluz(CZlecenieDF& request) {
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

// The host's sinks of the request and the status proxy over them. A link that gives no sinks (or no status
// sink) is reported in a message box and the request is dropped: nothing could reach the host.
bool CWatekZlecenDF::Otworz(CZlecenieDF& request, Przygotowanie& p) {
  HRESULT hr = request.Link()->GetSinkBase(p.statusSink.put(), p.progressSink.put(), p.hostConfig.put());
  if (SUCCEEDED(hr) && !p.statusSink) hr = E_POINTER;
  if (FAILED(hr)) {
    ReportComError(_com_error(hr, IID_DobUFLink));
    return false;
  }
  p.status = std::make_unique<CUfStatusProxy>();
  p.status->Bind(dob::engine::makeStatusSink(p.statusSink.get()));
  return true;
}

// The progress proxy and the device configuration read from the host. A configuration that cannot be read (a
// model that is not installed) leaves empty descriptor values: the job fails where it needs them.
void CWatekZlecenDF::Dokoncz(Przygotowanie& p) {
  p.progress = std::make_unique<CUfPasekPostepuProxy>();
  p.progress->SetSink(dob::engine::makeProgressSink(p.progressSink.get()));
  auto config = std::make_unique<CCzConfigUni>(about_, std::make_unique<CModeleUniList>());
  p.config = std::make_unique<CKonfiguracjaDF>(std::move(config));
  p.config->PodlaczKonfiguracje(p.hostConfig.get());
}

void CWatekZlecenDF::PrzygotujZadanieLinku(CZlecenieDF& request) {
  Przygotowanie p;
  if (!Otworz(request, p)) return;
  Dokoncz(p);
  UruchomWatki();
  std::unique_ptr<CZadanieDF> job;
  if (request.Kod() == kodFunkcjaSpecjalna)
    job = std::make_unique<CZadanieFunkcjiDF>(request.Kod(), std::move(p.status), std::move(p.progress),
                                              std::move(p.config), request.Link(), request.Nr());
  else
    job = std::make_unique<CZadanieLinkDF>(request.Kod(), std::move(p.status), std::move(p.progress),
                                           std::move(p.config), request.Link());
  CZadanieDF& queued = *job;
  jobThread_.Zadania().Dodaj(std::move(job));
  queued.Kompletne().set();
}

void CWatekZlecenDF::PrzygotujWydrukFiskalny(CZlecenieLinkDF<DobDFLinkDrukujFiskDok>& request) {
  Przygotowanie p;
  if (!Otworz(request, p)) return;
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
  KoniecPrzygotowania koniec(pump_);
  koniec.zarejestruj(&status, &progress);
  UruchomWatki();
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
    koniec.zadanie(job.get());
    jobThread_.Zadania().Dodaj(std::move(job));
    queued = true;
    reader.WczytajPozycje();
  } catch (...) {
    const Blad blad = bladZ(std::current_exception());
    // A document read in part is never printed: the job sees the refusal with the end of the positions.
    dokument.Odrzuc();
    dokument.Pozycje().UstawKoniecDanych();
    zglosBlad(status, blad);
    if (!queued) hostDocument->ZarejestrowanoFiskalnie(0);
  }
}

void CWatekZlecenDF::PrzygotujSprawdzenieTowarow(CZlecenieLinkDF<DobDFLinkTowarySprawdz>& request) {
  Przygotowanie p;
  if (!Otworz(request, p)) return;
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
  KoniecPrzygotowania koniec(pump_);
  UruchomWatki();
  auto job = std::make_unique<CZadanieSprawdzenia>(kodSprawdzenieTowarow, std::move(p.status), std::move(p.progress),
                                                   std::move(p.config), request.LinkTyped());
  CKolejkaPozycjiDF<CTowarUni>& queue = job->Towary();
  koniec.zadanie(job.get());
  jobThread_.Zadania().Dodaj(std::move(job));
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
    const Blad blad = bladZ(std::current_exception());
    queue.UstawKoniecDanych();
    zglosBlad(status, blad);
  }
}

}  // namespace printerdriver
