#include "printerdriver/jobthread.h"

#include <exception>

#include "framework/config/comreport.h"
#include "framework/engine/opcontext.h"
#include "framework/util/devicefiles.h"
#include "framework/printjobs/consumer.h"
#include "platform/com/activation.h"
#include "platform/com/comerror.h"
#include "platform/os/thread.h"
#include "platform/text/format.h"
#include "printerdriver/bladpliku.h"
#include "printerdriver/konfiguracja.h"

namespace printerdriver {

using dob::status::rtcdAborted;
using dob::status::rtcdError;

namespace {

constexpr int32_t kKodOperacjiSprawdzania = 98;
constexpr int32_t kKodOperacjiPolaczenia = 17;
constexpr int32_t kKodStatusOK = 0;
constexpr int32_t kKodStatusWykonywanie = 0x10000005;
constexpr int32_t kKodPolaczenieOK = 50;
constexpr int32_t kKodBrakPolaczenia = static_cast<int32_t>(0x80000033u);
constexpr const char* kDrukowanie = "Drukowanie fiskalne dokumentu";
constexpr const char* kRaport = "Raport fiskalny";

bool przerwanyLubBledny(unsigned char result) { return result == rtcdAborted || result == rtcdError; }

}  // namespace

// The document loop: the header first, then every position as the dispatcher adds it; the device program runs
// at the end of the positions. A receipt holds every position of the document or is not printed: when the host
// asks to abort before the device program starts, nothing goes to the device program and the document is not
// registered.
class CKonsumentDokumentu final : public CKrokiKonsumentaDF {
 public:
  CKonsumentDokumentu(CWatekZadanDF& thread, CZadanieDokumentu& job) : t_(thread), job_(job) {}
  bool Rozpocznij() override {
    if (t_.exchange_->RozpocznijDokument(job_.Dokument())) return true;
    t_.resultType_ = rtcdError;
    return false;
  }
  void Pozycja() override {
    if (przerwany()) return;
    CKolejkaPozycjiDF<CPozycjaDokumentu>& queue = job_.Dokument().Pozycje();
    const CPozycjaDokumentu* position = queue.Pobierz();
    if (position == nullptr) return;
    if (t_.exchange_->ZapiszPozycje(*position))
      ++t_.written_;
    else
      job_.Status().Niepowodzenie(1);
    job_.Postep().Rosnij(1);
    queue.Przesun();
  }
  bool Zakoncz() override {
    if (przerwany()) return false;
    const bool ended = t_.exchange_->ZakonczDokument(job_.Dokument());
    t_.registered_ = t_.exchange_->Rejestracja() == WynikWydruku::zarejestrowany;
    t_.outcomeKnown_ = t_.exchange_->Rejestracja() != WynikWydruku::nieznany;
    return ended;
  }
  bool PrzekroczenieCzasu() override { return false; }
  bool CzyPrzerwane() override { return przerwanyLubBledny(t_.resultType_); }
  void Blad() override { t_.resultType_ = rtcdError; }

 private:
  bool przerwany() {
    if (!t_.CzyPrzerwij()) return false;
    t_.resultType_ = rtcdAborted;
    return true;
  }

  CWatekZadanDF& t_;
  CZadanieDokumentu& job_;
};

// The goods loop: one `Towar` element per record as the dispatcher adds it, the device program at the end.
class CKonsumentTowarow final : public CKrokiKonsumentaDF {
 public:
  CKonsumentTowarow(CWatekZadanDF& thread, CZadanieSprawdzenia& job) : t_(thread), job_(job) {}
  bool Rozpocznij() override { return t_.exchange_->RozpocznijSprawdzanie(); }
  void Pozycja() override {
    if (t_.CzyPrzerwij()) {
      t_.exchange_->ZakonczSprawdzanie();
      t_.resultType_ = rtcdAborted;
      return;
    }
    CKolejkaPozycjiDF<CTowarUni>& queue = job_.Towary();
    CTowarUni* record = queue.Pobierz();
    if (record == nullptr) return;
    if (t_.exchange_->ZapiszTowarDoSprawdzenia(*record))
      job_.Status().Powodzenie(1);
    else
      job_.Status().Niepowodzenie(1);
    job_.Postep().Rosnij(1);
    queue.Usun();
    queue.UstawZnacznik();
  }
  bool Zakoncz() override { return t_.exchange_->ZakonczSprawdzanie(); }
  bool PrzekroczenieCzasu() override { return true; }
  bool CzyPrzerwane() override { return przerwanyLubBledny(t_.resultType_); }
  void Blad() override { t_.resultType_ = rtcdError; }

 private:
  CWatekZadanDF& t_;
  CZadanieSprawdzenia& job_;
};

CWatekZadanDF::CWatekZadanDF(CWatekStatusuDF& pump) : pump_(pump) {}

CWatekZadanDF::~CWatekZadanDF() { WaitForExit(); }

bool CWatekZadanDF::OnStart() {
  dob::os::setCurrentThreadPriority(dob::os::ThreadPriority::Highest);
  return SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
}

bool CWatekZadanDF::OnEnd() {
  CoUninitialize();
  return true;
}

bool CWatekZadanDF::DoWork() {
  for (;;) {
    if (CzekajNaZadanie() != WAIT_OBJECT_0) return true;
    WykonajZadanie();
  }
}

void CWatekZadanDF::WykonajZadanie() {
  try {
    if (RozpocznijZadanie()) KrokZadania();
    ZakonczZadanie();
  } catch (const _com_error& error) {
    ZamknijPoBledzie(comErrorReportText(error), error.Error());
  } catch (const std::exception& error) {
    ZamknijPoBledzie(error.what(), E_FAIL);
  } catch (...) {
    ZamknijPoBledzie("Nieznany b\xB3\xB9" "d", E_UNEXPECTED);
  }
}

bool CWatekZadanDF::RozpocznijZadanie() {
  busy_ = true;
  current_ = jobs_.Pobierz();
  if (!current_) return false;
  const int32_t kod = current_->Kod();
  nr_ = kod == kodFunkcjaSpecjalna ? static_cast<CZadanieFunkcjiDF&>(*current_).Nr() : 0;
  resultType_ = 0;
  resultCode_ = 0;
  resultText_.clear();
  registered_ = false;
  // A job refused before it starts (the device busy, a configuration or data folder it cannot use) tells the host
  // why, and nothing of its document's registration: an earlier print of it may be in the printer.
  outcomeKnown_ = false;
  registrationReported_ = false;
  written_ = 0;
  PrzeczytajPrzerwanie();
  pump_.DodajStatus(&current_->Status());
  pump_.DodajPostep(&current_->Postep());
  registeredWithPump_ = true;
  setStatusProxy(&current_->Status());
  setProgressProxy(&current_->Postep());
  if (!KonfiguracjaPodlaczona()) return false;
  CKonfiguracjaUni& config = static_cast<CKonfiguracjaDF&>(current_->Konfiguracja()).Widok();
  CUfStatusBase* status = &current_->Status();
  if (kod == kodWydrukFiskalny) status = &receiptStatus_.emplace(current_->Status());
  exchange_ = std::make_unique<CTransmisjaDF>(
      kod, nr_, dob::unicore::OperationContext{*status, current_->Postep(), nullptr, config});
  exchange_->UstawWyniki(&resultType_, &resultCode_, &resultText_);
  try {
    if (!exchange_->Rozpocznij()) return false;
  } catch (const std::exception&) {
    resultType_ = rtcdError;
    return false;
  }
  if (!PrzejmijPlikUstawien()) return false;
  outcomeKnown_ = true;
  return true;
}

// A configuration that could not be read (its model is not installed, its data folder cannot be used, another
// operation holds the device) ends the job before it touches the data folder, with the reason the configuration
// gives; the connection test ends without connection. A device another operation holds ends every job with that
// reason as its final text: the device was not asked, so neither "no connection" nor a refused document is true.
bool CWatekZadanDF::KonfiguracjaPodlaczona() {
  CKonfiguracjaDF& config = static_cast<CKonfiguracjaDF&>(current_->Konfiguracja());
  if (config.Podlaczona()) return true;
  const std::string& reason = config.Powod();
  resultType_ = rtcdError;
  if (static_cast<uint32_t>(config.KodPowodu()) == kKodUrzadzenieZajete) {
    resultText_ = reason;
    return false;
  }
  if (!reason.empty()) {
    uint32_t code = static_cast<uint32_t>(config.KodPowodu());
    if (code < 0x10000000u) code |= 0x80000000u;
    current_->Status().Opis(reason, static_cast<int32_t>(code), 0, -1, 0);
  }
  if (current_->Kod() == kodTestPolaczenia) resultCode_ = kKodBrakPolaczenia;
  return false;
}

// The job's device program runs with the device's own record: the job writes prog_kom.cfg now, not when the
// dispatcher read its configuration (an earlier job's program may still have been using the file then).
bool CWatekZadanDF::PrzejmijPlikUstawien() {
  CKonfiguracjaDF& config = static_cast<CKonfiguracjaDF&>(current_->Konfiguracja());
  if (config.PrzejmijPlikUstawien()) return true;
  std::string text = dob::text::format(kBladPliku, config.PlikUstawien().c_str());
  if (const std::error_code& error = config.Config().Ustawienia().FileError()) text += ": " + fileErrorReason(error);
  current_->Status().Opis(text, kKodBleduPliku, 0, -1, 0);
  resultType_ = rtcdError;
  return false;
}

bool CWatekZadanDF::CzyPrzerwij() { return current_->Status().Przerwij(); }

// A job that waited behind another was out of the pump's reach since its data was read: an abort the host asked for
// meanwhile is read once here, before the pump takes the job's proxy and before anything of the job reaches the
// device.
void CWatekZadanDF::PrzeczytajPrzerwanie() { current_->Status().PrzeczytajPrzerwanie(); }

void CWatekZadanDF::KrokZadania() {
  CUfStatusProxy& status = current_->Status();
  switch (current_->Kod()) {
    case kodSprawdzenieTowarow:
      status.KodOperacja(kKodOperacjiSprawdzania);
      status.KodStatus(kKodStatusOK);
      if (CzyPrzerwij())
        resultType_ = rtcdAborted;
      else
        SprawdzenieTowarow(static_cast<CZadanieSprawdzenia&>(*current_));
      break;
    case kodWydrukFiskalny:
      status.Operacja(std::string(kDrukowanie));
      status.KodStatus(kKodStatusWykonywanie);
      WydrukFiskalny(static_cast<CZadanieDokumentu&>(*current_));
      break;
    case kodRaportFiskalny:
      status.Operacja(std::string(kRaport));
      status.KodStatus(kKodStatusWykonywanie);
      if (CzyPrzerwij())
        resultType_ = rtcdAborted;
      else
        RaportFiskalny();
      break;
    case kodTestPolaczenia:
      status.KodOperacja(kKodOperacjiPolaczenia);
      status.KodStatus(kKodStatusWykonywanie);
      if (CzyPrzerwij())
        resultType_ = rtcdAborted;
      else
        TestPolaczenia();
      break;
    case kodFunkcjaSpecjalna:
      status.KodStatus(kKodStatusOK);
      if (CzyPrzerwij())
        resultType_ = rtcdAborted;
      else
        FunkcjaSpecjalna();
      break;
    default:
      break;
  }
}

void CWatekZadanDF::SprawdzenieTowarow(CZadanieSprawdzenia& job) {
  CKonsumentTowarow steps(*this, job);
  CzekajNaPozycje(job.Towary(), steps);
}

void CWatekZadanDF::WydrukFiskalny(CZadanieDokumentu& job) {
  CKonsumentDokumentu steps(*this, job);
  CzekajNaPozycje(job.Dokument().Pozycje(), steps);
}

void CWatekZadanDF::RaportFiskalny() { exchange_->RaportFiskalny(); }

void CWatekZadanDF::TestPolaczenia() {
  if (exchange_->TestujPolaczenie()) {
    resultCode_ = kKodPolaczenieOK;
  } else {
    resultType_ = rtcdError;
    resultCode_ = kKodBrakPolaczenia;
  }
}

void CWatekZadanDF::FunkcjaSpecjalna() { exchange_->FunkcjaSpecjalna(); }

// The host's document hears whether the printer registered it (1 or 0), unless the printer could not tell: then
// the host is told neither, and the final status says why. The document is confirmed in the receipt journal only
// once the host took the answer (a host stores its answer before it takes it), so a host that died before that
// is answered again from the journal. `raise`: a host that refuses the answer ends the job with its error.
void CWatekZadanDF::PowiedzORejestracji(bool raise) {
  if (!outcomeKnown_) return;
  DobDokument* document = static_cast<CZadanieDokumentu&>(*current_).DokumentHosta();
  const HRESULT told = document->ZarejestrowanoFiskalnie(registered_ ? 1 : 0);
  if (raise) dob::com::raiseOnFailure(told, IID_DobDokument);
  if (SUCCEEDED(told) && exchange_) exchange_->PotwierdzDokument();
}

// The positions written into the data file count as successes once the printer registered the receipt, and as
// failures when it did not: the host's counts say what the printer holds (nothing, when the printer cannot tell).
void CWatekZadanDF::PoliczPozycje() {
  if (written_ == 0 || !outcomeKnown_) {
    written_ = 0;
    return;
  }
  if (registered_)
    current_->Status().Powodzenie(written_);
  else
    current_->Status().Niepowodzenie(written_);
  written_ = 0;
}

void CWatekZadanDF::ZakonczZadanie() {
  if (!current_) return;
  if (current_->Kod() == kodWydrukFiskalny) {
    PoliczPozycje();
    registrationReported_ = true;
    PowiedzORejestracji(true);
  }
  current_->Postep().Dopelnij();
  dob::os::waitFor(current_->Kompletne(), INFINITE);
  current_->Konfiguracja().ZapiszDoHosta();
  if (resultCode_ != 0)
    current_->Status().KodKoniec(resultType_, resultCode_);
  else
    current_->Status().Koniec(resultType_, resultText_);
  ZwolnijZadanie();
}

void CWatekZadanDF::ZamknijPoBledzie(const std::string& text, int32_t code) {
  if (!current_) return;
  resultType_ = rtcdError;
  CUfStatusProxy& status = current_->Status();
  status.Opis(text, code, 0, -1, 0);
  if (current_->Kod() == kodWydrukFiskalny) PoliczPozycje();
  if (current_->Kod() == kodWydrukFiskalny && !registrationReported_) {
    try {
      PowiedzORejestracji(false);
    } catch (...) {
    }
  }
  dob::os::waitFor(current_->Kompletne(), INFINITE);
  status.Koniec(rtcdError, std::string());
  ZwolnijZadanie();
}

void CWatekZadanDF::ZwolnijZadanie() {
  if (registeredWithPump_) {
    pump_.UsunStatus(&current_->Status());
    pump_.UsunPostep(&current_->Postep());
    registeredWithPump_ = false;
  }
  setStatusProxy(nullptr);
  setProgressProxy(nullptr);
  exchange_.reset();
  receiptStatus_.reset();
  current_.reset();
}

}  // namespace printerdriver
