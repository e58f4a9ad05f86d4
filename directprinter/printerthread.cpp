#include "directprinter/printerthread.h"

#include <exception>

#include "directprinter/jobconfig.h"
#include "directprinter/prtcl.h"
#include "framework/config/comreport.h"
#include "framework/engine/statuscodes.h"
#include "framework/printjobs/consumer.h"
#include "framework/util/devicefiles.h"
#include "platform/com/activation.h"
#include "platform/com/comerror.h"
#include "platform/os/faultpoint.h"
#include "platform/os/resources.h"
#include "platform/os/thread.h"
#include "platform/text/format.h"

namespace directprinter {

namespace {

using dob::status::rtcdAborted;
using dob::status::rtcdError;

constexpr int32_t kOperacjaIdentyfikacji = 128;
constexpr int32_t kOperacjaTrybu = 176;
constexpr int32_t kOperacjaPolaczenia = 17;
constexpr int32_t kOperacjaSprawdzania = 98;
constexpr int32_t kStatusOK = 0;
constexpr int32_t kStatusWykonywanie = 0x10000005;
constexpr unsigned kStrBrakPortu = 5017;
constexpr const char* kDrukowanie = "Drukowanie fiskalne dokumentu";
constexpr const char* kRaport = "Raport fiskalny";
constexpr const char* kNieznanyBlad = "Nieznany b\xB3\xB9" "d";

// The text and code of an exception that ended a job's steps.
struct Blad {
  std::string text;
  int32_t code;
};

Blad bladZ(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const _com_error& error) {
    return {comErrorReportText(error), error.Error()};
  } catch (const CPrtclException& error) {
    return {error.what(), error.m_code};
  } catch (const std::exception& error) {
    return {error.what(), E_FAIL};
  } catch (...) {
    return {kNieznanyBlad, E_UNEXPECTED};
  }
}

// Runs a step of the finish; a failure of it (a host that has gone) does not stop the later steps.
template <class Step>
void bezpiecznie(Step step) {
  try {
    step();
  } catch (...) {
  }
}

}  // namespace

// The consumer steps shared by the three loops: the job's result ends a loop, an item is counted as a success or
// a failure of the printer's operation.
class CKrokiDrukarkiDF : public CKrokiKonsumentaDF {
 public:
  CKrokiDrukarkiDF(CPrinterJobResult& result, CZadanieDF& job) : result_(result), job_(job) {}
  bool CzyPrzerwane() override { return result_.type == rtcdAborted || result_.type == rtcdError; }
  void Blad() override { result_.type = rtcdError; }

 protected:
  // The host's abort: the loop's cancel step, result 4. True when the item is to be left alone.
  bool przerwane() {
    if (!job_.Status().Przerwij() || !Przerwij()) return false;
    result_.type = rtcdAborted;
    return true;
  }
  virtual bool Przerwij() = 0;
  void policz(bool success) {
    if (success)
      job_.Status().Powodzenie(1);
    else
      job_.Status().Niepowodzenie(1);
    job_.Postep().Rosnij(1);
  }

  CPrinterJobResult& result_;
  CZadanieDF& job_;
};

// Positions and packages: each item stays in the document; the budget counts from the begin step for the whole
// loop. A line the printer refused counts as a failure at once; a printed one is only counted once the receipt's
// outcome is known (`printed`): a success of a registered receipt, a failure of one that was not.
class CKrokiPozycjiDokumentu : public CKrokiDrukarkiDF {
 public:
  CKrokiPozycjiDokumentu(CPrinterJobResult& result, CZadanieDF& job, CKolejkaPozycjiDF<CPozycjaDokumentu>& queue,
                         int32_t& printed)
      : CKrokiDrukarkiDF(result, job), queue_(queue), printed_(printed) {}
  void Pozycja() override {
    if (przerwane()) return;
    CPozycjaDokumentu* item = queue_.Pobierz();
    if (item == nullptr) return;
    if (Drukuj(*item)) {
      ++printed_;
    } else {
      job_.Status().Niepowodzenie(1);
    }
    job_.Postep().Rosnij(1);
    queue_.Przesun();
  }

 protected:
  virtual bool Drukuj(CPozycjaDokumentu& item) = 0;

 private:
  CKolejkaPozycjiDF<CPozycjaDokumentu>& queue_;
  int32_t& printed_;
};

class CWatekDrukarkiDF::CKrokiPozycji final : public CKrokiPozycjiDokumentu {
 public:
  CKrokiPozycji(CWatekDrukarkiDF& t, CZadanieDokumentu& job)
      : CKrokiPozycjiDokumentu(t.result_, job, job.Dokument().pozycje, t.printedItems_), p_(*t.printer_) {}
  bool Rozpocznij() override { return p_.beginReceipt(); }
  bool Zakoncz() override { return p_.endPositions(); }
  bool PrzekroczenieCzasu() override { return p_.onReceiptTimeout(); }

 private:
  // The lines end; a receipt the printer holds open is cancelled there, so that it is not left for the next
  // job.
  bool Przerwij() override {
    p_.endPositions();
    return p_.onReceiptAborted();
  }
  bool Drukuj(CPozycjaDokumentu& item) override { return p_.addReceiptLine(item); }
  CThermalPrinter& p_;
};

class CWatekDrukarkiDF::CKrokiOpakowan final : public CKrokiPozycjiDokumentu {
 public:
  CKrokiOpakowan(CWatekDrukarkiDF& t, CZadanieDokumentu& job)
      : CKrokiPozycjiDokumentu(t.result_, job, job.Dokument().opakowania, t.printedItems_), p_(*t.printer_) {}
  bool Rozpocznij() override { return p_.beginPackages(); }
  bool Zakoncz() override { return p_.endReceipt(); }
  bool PrzekroczenieCzasu() override { return p_.onPackagesTimeout(); }

 private:
  bool Przerwij() override {
    p_.endReceipt();
    return true;
  }
  bool Drukuj(CPozycjaDokumentu& item) override { return p_.addPackageLine(item); }
  CThermalPrinter& p_;
};

// Goods: each record is removed from the queue once checked; the wait for the next one starts afresh.
class CWatekDrukarkiDF::CKrokiTowarow final : public CKrokiDrukarkiDF {
 public:
  CKrokiTowarow(CWatekDrukarkiDF& t, CZadanieSprawdzenia& job)
      : CKrokiDrukarkiDF(t.result_, job), p_(*t.printer_), queue_(job.Towary()) {}
  bool Rozpocznij() override { return p_.beginGoodsCheck(); }
  bool Zakoncz() override { return p_.endGoodsCheck(); }
  bool PrzekroczenieCzasu() override { return p_.onGoodsCheckTimeout(); }
  void Pozycja() override {
    if (przerwane()) return;
    CRekordTowaruDF* record = queue_.Pobierz();
    if (record == nullptr) return;
    policz(p_.checkGoodsItem(*record));
    queue_.Usun();
    queue_.UstawZnacznik();
  }

 private:
  bool Przerwij() override {
    p_.endGoodsCheck();
    return true;
  }
  CThermalPrinter& p_;
  CKolejkaPozycjiDF<CRekordTowaruDF>& queue_;
};

CWatekDrukarkiDF::CWatekDrukarkiDF(CWatekStatusuDF& pump, PrzygotowanieDrukarki prepare)
    : pump_(pump), prepare_(std::move(prepare)) {}

CWatekDrukarkiDF::~CWatekDrukarkiDF() { WaitForExit(); }

bool CWatekDrukarkiDF::OnStart() {
  dob::os::setCurrentThreadPriority(dob::os::ThreadPriority::TimeCritical);
  table_.ustawCele(tablicaZnakow());
  setCurrentCharTable(&table_);
  if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return false;
  comJoined_ = true;
  printer_ = std::make_unique<CThermalPrinter>();
  if (!printer_->initPrinter()) {
    printer_.reset();
    return false;
  }
  if (prepare_) prepare_(*printer_);
  return true;
}

bool CWatekDrukarkiDF::OnEnd() {
  if (printer_) {
    printer_->releasePrinter();
    printer_.reset();
  }
  setCurrentCharTable(nullptr);
  if (comJoined_) {
    CoUninitialize();
    comJoined_ = false;
  }
  return true;
}

bool CWatekDrukarkiDF::DoWork() {
  printer_->setJobResult(&result_);
  for (;;) {
    const DWORD result = CzekajNaZadanie();
    if (result == WAIT_OBJECT_0)
      executePrinterTask();
    else if (result == WAIT_OBJECT_0 + 1)
      return true;
  }
}

CUfStatusBase& CWatekDrukarkiDF::status() { return current_->Status(); }

bool CWatekDrukarkiDF::przerwij() { return current_->Status().Przerwij(); }

void CWatekDrukarkiDF::executePrinterTask() {
  busy_ = true;
  current_ = jobs_.Pobierz();
  if (!current_) return;
  refused_ = false;
  try {
    runSteps();
  } catch (...) {
    onJobException();
  }
  finishPrinterTask();
}

void CWatekDrukarkiDF::runSteps() {
  const int32_t type = current_->Kod();
  printer_->setTaskType(type);
  result_ = CPrinterJobResult{};
  printedItems_ = 0;
  documentReached_ = false;
  pump_.DodajStatus(&current_->Status());
  pump_.DodajPostep(&current_->Postep());
  registeredWithPump_ = true;
  setCurrentStatus(&current_->Status());
  setCurrentProgress(&current_->Postep());
  thermal::setCurrentConfig(static_cast<CKonfiguracjaThermal&>(current_->Konfiguracja()).Config());
  // One job per printer at a time, also across processes: a second host is refused before the port is touched.
  std::string refusal;
  portLock_ = lockPort(static_cast<CKonfiguracjaThermal&>(current_->Konfiguracja()).Config()->Medium(), refusal);
  refused_ = !refusal.empty();
  if (refused_) {
    result_.type = rtcdError;
    result_.text = refusal;
    return;
  }
  dob::os::faultPoint("driver:port-locked");
  if (!krokPolacz()) return;
  CUfStatusBase& status = current_->Status();
  switch (type) {
    case kFunkcjaSpecjalna:
      status.KodStatus(kStatusOK);
      if (przerwij()) {
        result_.type = rtcdAborted;
      } else {
        nr_ = static_cast<CZadanieFunkcjiDF&>(*current_).Nr();
        krokFunkcjaSpecjalna();
      }
      break;
    case kDokumentFiskalny:
      krokDokument(static_cast<CZadanieDokumentu&>(*current_));
      break;
    case kRaportFiskalny:
      if (!krokPrzygotuj()) break;
      status.Operacja(std::string(kRaport));
      status.KodStatus(kStatusWykonywanie);
      if (przerwij())
        result_.type = rtcdAborted;
      else
        printer_->printDailyReport();
      break;
    case kTestPolaczenia:
      krokTest();
      break;
    case kSprawdzenieTowarow: {
      if (!krokPrzygotuj()) break;
      status.KodOperacja(kOperacjaSprawdzania);
      status.KodStatus(kStatusOK);
      if (przerwij()) {
        result_.type = rtcdAborted;
        break;
      }
      auto& job = static_cast<CZadanieSprawdzenia&>(*current_);
      CKrokiTowarow steps(*this, job);
      CzekajNaPozycje(job.Towary(), steps);
      // However the check ended, nobody takes goods from the queue any more: the dispatch thread stops reading.
      job.Towary().UstawKoniecDanych();
      break;
    }
    default:
      break;
  }
}

void CWatekDrukarkiDF::krokDokument(CZadanieDokumentu& job) {
  struct Oddaj {
    CThermalPrinter& printer;
    ~Oddaj() { printer.setDocument(nullptr); }
  } oddaj{*printer_};
  printer_->setDocument(&job.Dokument());
  if (!krokPrzygotuj()) return;
  documentReached_ = true;
  if (printer_->answerFromJournal()) return;
  job.Status().Operacja(std::string(kDrukowanie));
  job.Status().KodStatus(kStatusWykonywanie);
  CKrokiPozycji positions(*this, job);
  CzekajNaPozycje(job.Dokument().pozycje, positions);
  if (przerwaneLubBlad() || !job.Dokument().przyjmujeOpakowania) return;
  CKrokiOpakowan packages(*this, job);
  CzekajNaPozycje(job.Dokument().opakowania, packages);
}

void CWatekDrukarkiDF::krokTest() {
  CUfStatusBase& status = current_->Status();
  status.KodOperacja(kOperacjaPolaczenia);
  status.KodStatus(kStatusWykonywanie);
  if (przerwij()) {
    result_.type = rtcdAborted;
  } else if (printer_->testConnection()) {
    result_.code = kKodPolaczenieOK;
  } else {
    result_.type = rtcdError;
    result_.code = kKodBrakPolaczenia;
  }
}

bool CWatekDrukarkiDF::przerwaneLubBlad() const {
  return result_.type == rtcdAborted || result_.type == rtcdError;
}

bool CWatekDrukarkiDF::krokPolacz() {
  CUfStatusBase& status = current_->Status();
  try {
    return printer_->connect();
  } catch (const CCancelPrtclException&) {
    result_.type = rtcdAborted;
  } catch (const CPrtclException& error) {
    result_.type = rtcdError;
    if (error.m_code == kPortNotOpened) {
      result_.text = dob::text::format(dob::os::resourceString(kStrBrakPortu).c_str(),
                                       static_cast<CKonfiguracjaThermal&>(current_->Konfiguracja()).Config()->Medium().c_str());
      if (!error.m_text.empty()) result_.text += " Przyczyna: " + error.m_text + ".";
      status.Koniec(rtcdError, result_.text);
    } else if (error.m_code == kKodBladPortu) {
      status.Koniec(rtcdError, error.m_text.empty() ? std::string(error.what()) : error.m_text);
    } else {
      status.KodKoniec(rtcdError, error.m_code);
    }
  } catch (const std::exception&) {
    result_.type = rtcdError;
  }
  return false;
}

bool CWatekDrukarkiDF::krokIdentyfikacja() {
  CUfStatusBase& status = current_->Status();
  status.KodOperacja(kOperacjaIdentyfikacji);
  status.KodStatus(kStatusOK);
  if (printer_->identifyPrinterModel()) return true;
  result_.type = rtcdError;
  result_.code = kKodBrakPolaczenia;
  status.KodKoniec(rtcdError, kKodBrakPolaczenia);
  return false;
}

bool CWatekDrukarkiDF::krokTryb() {
  CUfStatusBase& status = current_->Status();
  status.KodOperacja(kOperacjaTrybu);
  status.KodStatus(kStatusOK);
  if (printer_->prepareMode()) return true;
  result_.type = rtcdError;
  result_.code = kKodZmianaTrybu;
  status.KodKoniec(rtcdError, kKodZmianaTrybu);
  return false;
}

bool CWatekDrukarkiDF::krokPrzygotuj() { return krokIdentyfikacja() && krokTryb(); }

void CWatekDrukarkiDF::krokFunkcjaSpecjalna() {
  result_.type = rtcdError;
  result_.code = kKodNiezaimplementowana;
  current_->Status().KodKoniec(rtcdError, kKodNiezaimplementowana);
}

// An exception ended the job's steps: the host reads what it was; the job fails.
void CWatekDrukarkiDF::onJobException() {
  const Blad blad = bladZ(std::current_exception());
  result_.type = rtcdError;
  result_.code = 0;
  bezpiecznie([&] { current_->Status().Opis(blad.text, blad.code, 0, -1, 0); });
}

void CWatekDrukarkiDF::finishPrinterTask() {
  CZadanieDF& job = *current_;
  // A receipt whose outcome the printer could not be asked for, or cannot tell, is not answered at all (the host has
  // heard why): a "not registered" could be untrue. The next job of the device asks the printer, or the user's
  // verdict settles it. A document refused for another one under its number is answered "not registered": nothing
  // of it was printed, and the journal's record of the other one stays as it is.
  if (job.Kod() == kDokumentFiskalny && documentReached_ && outcomeAnswered(printer_->receiptOutcome())) {
    bezpiecznie([&] {
      if (printedItems_ == 0) return;
      if (result_.registered != 0)
        job.Status().Powodzenie(printedItems_);
      else
        job.Status().Niepowodzenie(printedItems_);
    });
    bezpiecznie([&] {
      const HRESULT told =
          static_cast<CZadanieDokumentu&>(job).DokumentHosta()->ZarejestrowanoFiskalnie(result_.registered != 0 ? 1 : 0);
      if (FAILED(told)) return;
      // The host has stored the answer: only now does the journal let go of the document.
      dob::os::faultPoint("driver:host-told");
      printer_->receiptToldToHost();
      dob::os::faultPoint("driver:journal-confirmed");
    });
  }
  bezpiecznie([&] { job.Postep().Dopelnij(); });
  bezpiecznie([&] { printer_->disconnect(); });
  portLock_.release();
  dob::os::waitFor(job.Kompletne(), INFINITE);
  if (!refused_) bezpiecznie([&] { job.Konfiguracja().ZapiszDoHosta(); });
  bezpiecznie([&] {
    if (result_.code != 0)
      job.Status().KodKoniec(result_.type, result_.code);
    else
      job.Status().Koniec(result_.type, result_.text);
  });
  if (registeredWithPump_) {
    pump_.UsunStatus(&job.Status());
    pump_.UsunPostep(&job.Postep());
    registeredWithPump_ = false;
  }
  setCurrentStatus(nullptr);
  setCurrentProgress(nullptr);
  thermal::setCurrentConfig(nullptr);
  current_.reset();
}

CWatekThermal::~CWatekThermal() { WaitForExit(); }

void CWatekThermal::krokFunkcjaSpecjalna() {
  runSpecialFunction(drukarka(), nr(), [this] { return krokPrzygotuj(); });
}

}  // namespace directprinter
