#include "directprinter/thermalprinter.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>

#include "configlibs/directprinterconfig/configthermal.h"
#include "directprinter/commands.h"
#include "directprinter/context.h"
#include "directprinter/document.h"
#include "directprinter/goods.h"
#include "framework/documents/handedover.h"
#include "framework/engine/ufstatus.h"
#include "framework/util/devicefiles.h"
#include "platform/os/clock.h"
#include "platform/os/faultpoint.h"
#include "platform/os/resources.h"
#include "platform/text/format.h"

namespace {

constexpr unsigned kStrDrawer = 770;
constexpr unsigned kStrPeriodicFull = 773;
constexpr unsigned kStrPeriodicShort = 774;
constexpr unsigned kStrClockCheck = 776;
constexpr unsigned kStrClockSetting = 777;
constexpr unsigned kStrRtcError = 1005;
constexpr unsigned kStrClockDifference = 1201;
constexpr unsigned kStrOtherModel = 1202;
constexpr unsigned kStrOffline = 1208;
constexpr unsigned kStrRateNotMapped = 1231;
constexpr unsigned kStrReceiptCancelled = 1234;
constexpr unsigned kStrFoundNotRegistered = 1236;
constexpr unsigned kStrOutcomeUnknown = 1237;
constexpr unsigned kStrAlreadyRegistered = 1238;
constexpr unsigned kStrEndNotTaken = 1239;
constexpr unsigned kStrJournalBeforeStart = 1240;
constexpr unsigned kStrJournalBeforeEnd = 1241;
constexpr unsigned kStrJournalNotSettled = 1242;
constexpr unsigned kStrUndetermined = 1243;
constexpr unsigned kStrNumberRegistered = 1244;
constexpr unsigned kStrNumberUndetermined = 1245;
constexpr unsigned kStrOtherIssueDate = 1246;
constexpr unsigned kStrReportUnknown = 1250;
constexpr unsigned kStrDrawerUnknown = 1251;
namespace words = dob::schemas::receipt;
constexpr int32_t kRtcError = prtclCode(0x800003EDu);
constexpr const char* kEndSent = "thermal:end-sent";  // the end went out, its confirmation not read
constexpr int32_t kReceiptWait = 600000;  // ms for the positions of a receipt, and again for its packages
constexpr int64_t kReceiptClockLimit = 15;
constexpr int64_t kClockSettingLimit = 59;
constexpr uint8_t kOnline = 0x04;

int32_t model() { return currentThermalConfig().KodModelu(); }
using thermal::isInnovaModel;
using thermal::isThermalOrTemoModel;

CUfStatusBase* status() { return getCurrentStatus(); }

// A printer error (1 to 98), no paper or a mechanism error: the receipt (or goods check) is ended first.
bool endsTheReceipt(int32_t code) {
  const auto value = static_cast<uint32_t>(code);
  return (value >= 0x800003E9u && value <= 0x8000044Au) || code == kPrinterNoPaper || code == kPrinterMechanism;
}

struct ExpectedModel {
  int32_t code;
  const char* typeText;
  const char* displayName;
};
constexpr ExpectedModel kExpectedModels[] = {
    {thermal::kModelThermal2001, "POSNET Thermal", "POSNET THERMAL"},
    {thermal::kModelInnovaProfit, "INNOVA PROFIT ", "INNOVA PROFIT"},
    {thermal::kModelInnovaMarket, "INNOVA MARKET ", "INNOVA MARKET"},
    {thermal::kModelTemo, "POSNET Temo", "POSNET temo"},
};

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Major and minor of a version "a.b"; nothing when it does not start so.
bool parseVersion(const std::string& version, long& major, long& minor) {
  char* end = nullptr;
  if (version.empty() || !std::isdigit(static_cast<unsigned char>(version[0]))) return false;
  major = std::strtol(version.c_str(), &end, 10);
  if (*end != '.' || !std::isdigit(static_cast<unsigned char>(end[1]))) return false;
  minor = std::strtol(end + 1, &end, 10);
  return true;
}

CKasjerParagonu cashierOf(const CDokumentThermal& document) {
  return CKasjerParagonu{document.kasjer.nazwisko, document.kasjer.imie};
}

}  // namespace

// ---- Free helpers ---------------------------------------------------------------------------------------------

int64_t clockDifferenceMinutes(std::chrono::system_clock::time_point now, const std::tm& printerLocalTime) {
  std::tm printer = printerLocalTime;
  printer.tm_isdst = -1;
  const std::time_t printerSeconds = std::mktime(&printer);
  const auto printerTime = std::chrono::system_clock::from_time_t(printerSeconds);
  const int64_t milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(now - printerTime).count();
  return (milliseconds + 500) / 60000;  // half a second added; integer division truncates toward zero
}

std::string innovaTransactionNumber(const std::string& documentNumber) {
  std::string kept;
  int letters = 0;
  for (auto c = documentNumber.rbegin(); c != documentNumber.rend() && kept.size() < 16; ++c) {
    if (isLetter(*c) && ++letters > 3) continue;
    kept.insert(kept.begin(), *c);
  }
  return kept;
}

std::string earlyThermalTransactionNumber(const std::string& documentNumber) {
  static constexpr std::string_view kDropped = "\\/.,-\" _";
  std::string kept;
  int others = 0;
  for (auto c = documentNumber.rbegin(); c != documentNumber.rend(); ++c) {
    if (std::isdigit(static_cast<unsigned char>(*c))) {
      kept.insert(kept.begin(), *c);
    } else if (kDropped.find(*c) == std::string_view::npos && others < 3) {
      ++others;
      kept.insert(kept.begin(), *c);
    }
  }
  return kept;
}

// ---- Life and connection --------------------------------------------------------------------------------------

CThermalPrinter::CThermalPrinter() : m_result(&m_ownResult), m_now([] { return std::chrono::system_clock::now(); }) {}

CThermalPrinter::~CThermalPrinter() { CThermalPrinter::releasePrinter(); }

bool CThermalPrinter::initPrinter() {
  auto protocol = std::make_unique<CThermalProtocol>();
  if (!protocol->createPort()) return false;
  protocol->setPromptObserver([this](std::chrono::milliseconds waited) { extendDocumentWaits(waited); });
  m_protocol = std::move(protocol);
  return true;
}

void CThermalPrinter::releasePrinter() {
  if (!m_protocol) return;
  m_protocol->releasePort();
  m_protocol.reset();
}

bool CThermalPrinter::connect() {
  thermal::CConfigThermal& settings = currentThermalConfig();
  // The data folder holds the receipt journal and the dump: made (with the device's own folder) when missing.
  m_journal = directprinter::ReceiptJournal(
      directprinter::prepareReceiptJournal(settings.KatalogDanych(), settings.IdDobUF(), settings.Nazwa(), m_journalError));
  m_leftToTheUser.clear();
  return prtcl().openPort();
}

void CThermalPrinter::setDocument(CDokumentThermal* document) {
  m_document = document;
  if (document == nullptr) return;
  m_receiptNumber = frameSafeText(document->numer);
  m_receiptIdentity = m_receiptNumber.empty() ? std::string() : documentContentIdentity(*document);
  m_outcome = ReceiptOutcome::none;
}

void CThermalPrinter::disconnect() {
  if (m_protocol) m_protocol->closePort();
}

CThermalProtocol& CThermalPrinter::prtcl() {
  if (!m_protocol) throw CPrtclException(kPortNotOpened);
  return *m_protocol;
}

void CThermalPrinter::send(CPrtclPart& command) { prtcl().checkAfterFailure(command); }

void CThermalPrinter::sendConfirmed(CPrtclPart& command, unsigned doubtText, int32_t doubtCode) {
  CThermalProtocol& protocol = prtcl();
  protocol.watchAnswers();
  try {
    send(command);
    if (!protocol.silentSinceWatch()) return;
    if (protocol.everyRequestAnswered()) {
      // The printer stayed on through the silence (it kept or delayed its answers), but the byte the enquiry took may
      // have answered another request: it is asked afresh, and nothing has been sent since the command.
      const std::optional<uint8_t> status = protocol.askStatus();
      if (status && protocol.everyRequestAnswered()) {
        if (protocol.carriedOut(*status)) return;
        protocol.raiseRefusal(*status);
      }
    }
  } catch (const CPrtclException& e) {
    if (isPrinterRefusal(e.m_code) && protocol.everyRequestAnswered()) throw;
  }
  describe(doubtText, doubtCode);
  throw CPrtclException(doubtCode);
}

void CThermalPrinter::fail(uint8_t type) { m_result->type = type; }

bool CThermalPrinter::attempt(const std::function<void()>& step, const std::function<void()>& onPrinterError) {
  try {
    step();
    return true;
  } catch (const CPrtclException& e) {
    if (onPrinterError && endsTheReceipt(e.m_code)) onPrinterError();
    fail();
    return false;
  } catch (const std::exception&) {
    fail();
    return false;
  }
}

bool CThermalPrinter::attemptInReceipt(const std::function<void()>& step) {
  try {
    step();
    return true;
  } catch (const CPrtclException& e) {
    if (endsTheReceipt(e.m_code)) {
      cancelReceipt();
    } else if (e.m_code != kPrinterCancelledReceipt) {
      closeReceiptLeftOpen();
    }
  } catch (const std::exception&) {
    closeReceiptLeftOpen();
  }
  fail();
  return false;
}

void CThermalPrinter::closeReceiptLeftOpen() {
  try {
    const std::optional<uint8_t> status = prtcl().askStatus();
    if (!status) return;
    if ((*status & kStatusTransaction) == 0) {
      prtcl().receiptOpen = 0;
      return;
    }
    prtcl().receiptOpen = 1;
    cancelReceipt();
  } catch (const std::exception&) {
  }
}

bool CThermalPrinter::settleEarlierReceipt(uint8_t& status) {
  const std::optional<directprinter::ReceiptDocument> earlier = m_journal.last();
  if (!earlier) return true;
  if (earlier->state.empty() || earlier->state == words::kPrinting) {
    // Nothing of its end went out: not registered (a receipt of it left open is cancelled with the others).
    std::error_code ignored;
    m_journal.record(earlier->identity, words::kCancelled, ignored);
    return true;
  }
  if (earlier->state != words::kPaying) return true;
  // The status byte speaks of the printer's last command, the end: asked before anything else goes out.
  const std::optional<uint8_t> asked = prtcl().askStatus();
  if (!asked) {
    describe(kStrOutcomeUnknown, kReceiptOutcomeUnknown, journalNumber(earlier->identity));
    return false;
  }
  status = *asked;
  // The end went out in an earlier job: no receipt open and the last command carried out is what a printer says
  // after a registered end, but also after it was switched off and on and lost the receipt, so that word is left to
  // the user. A receipt still open, or an end the printer refused, was not registered.
  if (endRegistered(status)) return leaveToTheUser(earlier->identity);
  describe(kStrFoundNotRegistered, kReceiptFoundNotRegistered, journalNumber(earlier->identity));
  return record(earlier->identity, words::kCancelled);
}

bool CThermalPrinter::leaveToTheUser(const std::string& identity) {
  describe(kStrUndetermined, kReceiptUndetermined, journalNumber(identity));
  m_leftToTheUser = identity;
  return record(identity, words::kUndetermined);
}

void CThermalPrinter::cancelReceiptLeftOpen(uint8_t status) {
  // The printer's word at the job's start counts, not what an earlier job left in the flag (a receipt another object
  // has cancelled meanwhile is no longer open).
  prtcl().receiptOpen = 0;
  if ((status & kStatusTransaction) == 0) return;
  prtcl().receiptOpen = 1;
  cancelReceipt();
}

bool CThermalPrinter::record(const std::string& identity, const char* state) {
  std::error_code error;
  if (m_journal.record(identity, state, error)) return true;
  describeJournalFailure(kStrJournalNotSettled, error);
  return false;
}

void CThermalPrinter::describe(unsigned stringId, int32_t code, const std::string& number) {
  CUfStatusBase* sink = status();
  if (sink == nullptr) return;
  sink->Opis(dob::text::format(dob::os::resourceString(stringId).c_str(), number.c_str()), code, 0, -1, 0);
}

void CThermalPrinter::describeJournalFailure(unsigned stringId, const std::error_code& error) {
  CUfStatusBase* sink = status();
  if (sink == nullptr) return;
  const std::string file = dob::util::fromFileSystemPath(m_journal.file().string());
  sink->Opis(dob::text::format(dob::os::resourceString(stringId).c_str(), file.c_str(), fileErrorReason(error).c_str()),
             kReceiptJournalNotWritten, 0, -1, 0);
}

void CThermalPrinter::clearPrompts() {
  prtcl().paperPromptShown = 0;
  prtcl().mechanismPromptShown = 0;
}

void CThermalPrinter::extendDocumentWaits(std::chrono::milliseconds waited) {
  if (m_document == nullptr) return;
  for (CKolejkaPozycjiBazaDF* queue : {static_cast<CKolejkaPozycjiBazaDF*>(&m_document->pozycje),
                                       static_cast<CKolejkaPozycjiBazaDF*>(&m_document->opakowania)}) {
    const int32_t limit = queue->Limit();
    if (limit < 0) continue;
    const int64_t extended = std::min<int64_t>(int64_t{limit} + waited.count(), std::numeric_limits<int32_t>::max());
    queue->UstawLimit(static_cast<int32_t>(extended));
  }
}

// ---- Identification -------------------------------------------------------------------------------------------

bool CThermalPrinter::identifyPrinterModel() {
  try {
    CThermalProtocol& protocol = prtcl();
    m_answerRecord.setValue(0);
    protocol.m_timeoutLimit = 0;
    CJednobajtowe enquiry(kEnq);
    protocol.sendReceive(enquiry, m_answerRecord);
    auto statusAtStart = static_cast<uint8_t>(m_answerRecord.value());
    if (!settleEarlierReceipt(statusAtStart)) {
      fail();
      return false;
    }
    CVersionCommand identification;
    CVersionReply reply;
    protocol.sendReceive(identification, reply);
    protocol.port()->purgeAll();
    m_firmwareVersion = reply.m_version;
    // A printer has answered: a receipt an earlier job left open is cancelled before anything else is sent.
    cancelReceiptLeftOpen(statusAtStart);
    const int32_t code = model();
    const auto expected = std::find_if(std::begin(kExpectedModels), std::end(kExpectedModels),
                                       [code](const ExpectedModel& m) { return m.code == code; });
    if (expected != std::end(kExpectedModels) && reply.m_type != expected->typeText) {
      if (CUfStatusBase* sink = status()) {
        sink->Typ(kResultWarning);
        sink->Opis(dob::text::format(dob::os::resourceString(kStrOtherModel).c_str(), reply.m_type.c_str(),
                                     expected->displayName),
                   kPrinterOtherModel, 0, -1, 0);
      }
      m_result->type = kResultWarning;
    }
    CErrorModeCommand errorMode;
    send(errorMode);
    if (isThermalOrTemoModel(code)) {
      CNonFiscalCopyCommand copy(currentThermalConfig().DrukowanieNiefiskalnychNaOryginale());
      send(copy);
    }
    return true;
  } catch (const CPrtclException&) {
    // Is the printer off line? One DLE, answered by whatever byte comes.
    try {
      CThermalProtocol& protocol = prtcl();
      protocol.m_timeoutLimit = 0;
      CJednobajtowe dle(kDle);
      CJednobajtowe mechanism(0);
      protocol.sendReceive(dle, mechanism);
      if ((mechanism.value() & kOnline) == 0) {
        if (CUfStatusBase* sink = status()) sink->Opis(static_cast<int>(kStrOffline), kPrinterOffline, 0, -1, 0);
      }
    } catch (const std::exception&) {
    }
    fail();
    return false;
  } catch (const std::exception&) {
    fail();
    return false;
  }
}

bool CThermalPrinter::testConnection() { return identifyPrinterModel(); }

// ---- Receipts -------------------------------------------------------------------------------------------------

bool CThermalPrinter::beginReceipt() {
  return attempt([this] {
    m_issuedPackages.clear();
    m_returnedPackages.clear();
    // The journal must name the receipt before anything of it goes out: nothing is printed while it cannot be written.
    std::error_code error = m_journalError;
    if (error || m_journal.file().empty() || !m_journal.writable(error)) {
      if (!error) error = std::make_error_code(std::errc::no_such_file_or_directory);
      describeJournalFailure(kStrJournalBeforeStart, error);
      throw CPrtclException(kReceiptJournalNotWritten);
    }
    thermal::CConfigThermal& settings = currentThermalConfig();
    if (settings.KontrolaDatyICzasu()) checkPrinterClock();
    // The journal names the document by its contents, and beside them by its number, by which the host finds it,
    // and what the host handed over of it, by which the host tells its own files of it.
    if (!m_journal.start(m_receiptIdentity, error) ||
        (!m_receiptNumber.empty() && !m_journal.recordNumber(m_receiptIdentity, m_receiptNumber, error)) ||
        !recordHandedOver(error)) {
      describeJournalFailure(kStrJournalBeforeStart, error);
      throw CPrtclException(kReceiptJournalNotWritten);
    }
    m_outcome = ReceiptOutcome::notRegistered;
    if (m_document != nullptr) {
      m_document->pozycje.UstawLimit(kReceiptWait);
      m_document->opakowania.UstawLimit(kReceiptWait);
    }
    std::optional<std::string> number;
    if (isInnovaModel(settings.KodModelu()) && settings.DrukowanieNumeruTransakcji() && m_document != nullptr) {
      number = innovaTransactionNumber(frameSafeText(m_document->numer));
    }
    CReceiptStartCommand start(number);
    clearPrompts();
    send(start);
    prtcl().receiptOpen = 1;
    dob::os::faultPoint("thermal:receipt-opened");
  });
}

bool CThermalPrinter::addReceiptLine(CPozycjaDokumentu& position) {
  return attemptInReceipt([&] {
    clearPrompts();
    CReceiptLineCommand line(position);
    send(line);
    dob::os::faultPoint("thermal:line-sent");
  });
}

bool CThermalPrinter::onReceiptTimeout() {
  attempt([this] {
    CJednobajtowe cancel(kCan);
    prtcl().sendOnly(cancel);
    cancelReceipt();
  });
  return false;
}

bool CThermalPrinter::onReceiptAborted() {
  if (m_protocol && m_protocol->receiptOpen == 1) cancelReceipt();
  return true;
}

bool CThermalPrinter::beginPackages() {
  m_packageCounter = 0;
  return true;
}

bool CThermalPrinter::addPackageLine(CPozycjaDokumentu& position) {
  return attemptInReceipt([&] {
        clearPrompts();
        if (isThermalOrTemoModel(model())) {
          PackageEntry entry{position.cenaBruttoPoRabacie, position.ilosc};
          entry.amount.Abs();
          entry.quantity.Abs();
          (position.wartoscBruttoPoRabacie < CUfCurrency() ? m_returnedPackages : m_issuedPackages).push_back(entry);
        }
        ++m_packageCounter;
        CReceiptLineCommand line(position, m_packageCounter);
        send(line);
        dob::os::faultPoint("thermal:package-sent");
      });
}

void CThermalPrinter::sendReceiptEnd() {
  thermal::CConfigThermal& settings = currentThermalConfig();
  CDokumentThermal empty(settings.MapaVAT());
  CDokumentThermal& document = m_document != nullptr ? *m_document : empty;
  const int32_t code = settings.KodModelu();
  const std::string documentNumber = frameSafeText(document.numer);
  std::string number;
  if (isThermalOrTemoModel(code) && settings.DrukowanieNumeruTransakcji()) {
    long major = 0;
    long minor = 0;
    const bool early = parseVersion(m_firmwareVersion, major, minor) && major <= 1 && minor <= 1;
    number = early && code == thermal::kModelThermal2001 ? earlyThermalTransactionNumber(documentNumber)
                                                         : documentNumber;
  }
  const std::string terminal = settings.OznaczenieTerminala();
  const std::vector<std::string> footer = {settings.LiniaDodatkowa1(), settings.LiniaDodatkowa2(),
                                           settings.LiniaDodatkowa3()};
  const bool payments = settings.DrukowanieFormPlatnosci();
  if (isInnovaModel(code) && document.brutto == CUfCurrency()) {
    CZeroReceiptEndCommand end(terminal, cashierOf(document));
    sendEnd(end);
    return;
  }
  if (isInnovaModel(code) || payments) {
    document.opakowaniaWydane.Abs();
    document.opakowaniaZwrocone.Abs();
    CReceiptEndPaymentsCommand::Amounts amounts{document.brutto, document.gotowka, document.karta,
                                                document.opakowaniaWydane, document.opakowaniaZwrocone,
                                                document.reszta};
    std::vector<std::string> lines = footer;
    if (isInnovaModel(code)) {
      if (!payments) amounts.cash = amounts.card = amounts.change = CUfCurrency();
    } else {
      amounts.change = CUfCurrency();
      if (!number.empty()) lines.insert(lines.begin(), "#" + number);
    }
    CReceiptEndPaymentsCommand end(terminal, cashierOf(document), amounts, lines);
    sendEnd(end);
    return;
  }
  CReceiptEndThermalCommand::Data data{document.brutto, document.opakowaniaWydane, document.opakowaniaZwrocone, {},
                                       {}, number};
  data.issued = m_issuedPackages;
  data.returned = m_returnedPackages;
  CReceiptEndThermalCommand end(terminal, cashierOf(document), data, footer);
  sendEnd(end);
}

void CThermalPrinter::sendEnd(CPrtclPart& end) {
  CThermalProtocol& protocol = prtcl();
  protocol.m_timeoutLimit = 0;
  protocol.sendOnly(end);
  dob::os::faultPoint(kEndSent);
}

bool CThermalPrinter::endReceipt() {
  std::error_code error;
  if (!m_journal.record(words::kPaying, error)) {
    // Without the journal's word a run after a kill could not tell whether the printer registered the receipt:
    // the end is not sent, the receipt is cancelled.
    describeJournalFailure(kStrJournalBeforeEnd, error);
    onReceiptAborted();
    fail();
    return false;
  }
  dob::os::faultPoint("thermal:end-journalled");
  // Whether the end went out whole or not at all, the printer's status byte tells what became of the receipt: asked
  // once more when the printer does not answer within the confirmation time.
  std::optional<uint8_t> status;
  bool answeredLate = false;
  prtcl().watchAnswers();
  try {
    prtcl().receiptOpen = 0;
    sendReceiptEnd();
  } catch (const std::exception&) {
    // A frame that could not be written whole may still have reached the printer in part: it is asked all the same.
  }
  try {
    status = prtcl().askStatus();
    if (!status) {
      answeredLate = true;
      status = prtcl().askStatus();
    }
  } catch (const std::exception&) {
  }
  if (!status) {
    m_outcome = ReceiptOutcome::unknown;
    describe(kStrOutcomeUnknown, kReceiptOutcomeUnknown, m_receiptNumber);
    fail();
    return false;
  }
  const bool registered = endRegistered(*status);
  if (registered && !prtcl().everyRequestAnswered()) {
    // The receipt is closed, but a request after the end went unanswered: switched off and on meanwhile the printer
    // would have lost the receipt, and its requests, and say the same. A silence it explained by answering every
    // request (no paper or a mechanism error it kept its answers for, answers that came late) counts as its word.
    // Nothing more goes out (no drawer); the host hears no answer, and the document waits for the user's verdict.
    m_outcome = ReceiptOutcome::unknown;
    fail();
    leaveToTheUser(m_receiptIdentity);
    return false;
  }
  if (!settleEnd(registered, error)) {
    // Nothing more goes out in this job: the next one settles the end by this same word of the printer (a receipt
    // still open is cancelled then).
    describeJournalFailure(kStrJournalNotSettled, error);
    m_result->type = std::max(m_result->type, registered ? kResultWarning : kResultError);
    m_result->registered = registered ? 1 : 0;
    return registered;
  }
  if (!registered) {
    fail();
    try {
      if ((*status & kStatusDone) == 0) prtcl().raiseRefusal(*status);  // the printer's error described
      describe(kStrEndNotTaken, kReceiptEndNotTaken);
    } catch (const std::exception&) {
    }
    if ((*status & kStatusTransaction) != 0) {
      prtcl().receiptOpen = 1;
      cancelReceipt();
    }
    return false;
  }
  if (answeredLate) m_result->type = std::max(m_result->type, kResultWarning);
  m_result->registered = 1;
  openDrawerAfterReceipt();
  return true;
}

bool CThermalPrinter::settleEnd(bool registered, std::error_code& error) {
  if (!registered) {
    m_outcome = ReceiptOutcome::notRegistered;
    return m_journal.record(words::kCancelled, error);
  }
  dob::os::faultPoint("thermal:end-confirmed");
  m_outcome = ReceiptOutcome::registered;
  const bool recorded = m_journal.record(words::kRegistered, error);
  dob::os::faultPoint("thermal:registered-journalled");
  return recorded;
}

bool CThermalPrinter::answerFromJournal() {
  for (const directprinter::ReceiptDocument& earlier : m_journal.unconfirmed()) {
    // A document the printer could not tell of waits for the user; nothing of the printer's can be lost for it.
    if (!directprinter::isUnresolved(earlier.state) || earlier.state == words::kUndetermined) continue;
    describe(kStrOutcomeUnknown, kReceiptOutcomeUnknown, journalNumber(earlier.identity));
    fail();
    return true;
  }
  if (m_receiptIdentity.empty()) return false;  // a document without a number cannot be told from another
  const std::optional<directprinter::ReceiptDocument> known = journalledDocument();
  if (known && known->state == words::kUndetermined) {
    // Printed again it might be registered twice: refused, with no answer, until the user's verdict.
    if (known->identity != m_leftToTheUser) describe(kStrUndetermined, kReceiptUndetermined, m_receiptNumber);
    m_outcome = ReceiptOutcome::unknown;
    fail();
    return true;
  }
  if (!known || !directprinter::isRegistered(known->state)) return refusedForAnotherUnderItsNumber();
  if (refusedForItsIssueDate(*known)) return true;
  describe(kStrAlreadyRegistered, kReceiptAlreadyRegistered, m_receiptNumber);
  m_receiptIdentity = known->identity;  // the host's answer confirms the record that gave it
  m_outcome = ReceiptOutcome::registered;
  m_result->registered = 1;
  if (m_result->type < kResultWarning) m_result->type = kResultWarning;
  return true;
}

std::optional<directprinter::ReceiptDocument> CThermalPrinter::journalledDocument() const {
  if (std::optional<directprinter::ReceiptDocument> own = m_journal.find(m_receiptIdentity)) return own;
  // A record that names a document by its number, with no number beside it, holds no contents to compare: it stands
  // for this document as for any other of the number.
  std::optional<directprinter::ReceiptDocument> byNumber = m_journal.find(m_receiptNumber);
  if (byNumber && m_journal.numberOf(m_receiptNumber).empty()) return byNumber;
  return std::nullopt;
}

bool CThermalPrinter::refusedForAnotherUnderItsNumber() {
  // Any other unresolved document has refused the job before: one of this number was left to the user.
  const std::optional<directprinter::ReceiptDocument> other =
      m_journal.anotherHoldingNumber(m_receiptNumber, m_receiptIdentity);
  if (!other) return false;
  // The printer's receipt of that number is no receipt of this document: nothing is printed until that one is
  // settled. The host hears "not registered" of this one, which confirms nothing of that one's record.
  describe(directprinter::isRegistered(other->state) ? kStrNumberRegistered : kStrNumberUndetermined,
           kReceiptNumberTaken, m_receiptNumber);
  m_outcome = ReceiptOutcome::withheld;
  fail();
  return true;
}

bool CThermalPrinter::refusedForItsIssueDate(const directprinter::ReceiptDocument& known) {
  if (m_document == nullptr || !m_document->przekazany) return false;
  const double issued = m_document->przekazany->issued;
  const std::optional<words::HandedOver> recorded = m_journal.issuedOtherwise(known.identity, issued);
  if (!recorded) return false;
  // The same goods under the same number on another day may be another sale (numbering started again): "registered"
  // could be untrue, and printed again it could be registered twice. Nothing is printed and nothing answered; the
  // record stays the receipt of its own day.
  if (CUfStatusBase* sink = status()) {
    sink->Opis(dob::text::format(dob::os::resourceString(kStrOtherIssueDate).c_str(), m_receiptNumber.c_str(),
                                 dob::documents::dateText(recorded->issued).c_str(),
                                 dob::documents::dateText(issued).c_str()),
               kReceiptOtherIssueDate, 0, -1, 0);
  }
  m_outcome = ReceiptOutcome::unknown;
  fail();
  return true;
}

bool CThermalPrinter::recordHandedOver(std::error_code& error) {
  if (m_receiptIdentity.empty() || m_document == nullptr || !m_document->przekazany) return true;
  return m_journal.recordContents(m_receiptIdentity, *m_document->przekazany, error);
}

std::string CThermalPrinter::journalNumber(const std::string& identity) const {
  const std::string number = m_journal.numberOf(identity);
  return number.empty() ? identity : number;
}

void CThermalPrinter::receiptToldToHost() {
  if (m_outcome != ReceiptOutcome::registered && m_outcome != ReceiptOutcome::notRegistered) return;
  std::error_code ignored;  // not confirmed: the document stays in the journal as it is
  m_journal.confirm(m_receiptIdentity, ignored);
}

void CThermalPrinter::openDrawerAfterReceipt() {
  try {
    thermal::CConfigThermal& settings = currentThermalConfig();
    if (!settings.OtwieranieSzuflady()) return;
    dob::os::sleepMs(static_cast<uint32_t>(std::max(0, settings.CzasPrzedOtwarciemSzuflady())));
    CDrawerCommand drawer(1);
    sendConfirmed(drawer, kStrDrawerUnknown, kDrawerOutcomeUnknown);
  } catch (const std::exception&) {
    // The receipt is registered: a drawer that does not open is a warning, never a cancelled receipt.
    if (m_result->type < kResultWarning) m_result->type = kResultWarning;
  }
}

void CThermalPrinter::cancelReceipt() {
  attempt([this] {
    prtcl().receiptOpen = 0;
    CReceiptCancelCommand cancel;
    send(cancel);
    describe(kStrReceiptCancelled, kReceiptCancelledInPrinter);
  });
}

// ---- Goods check ----------------------------------------------------------------------------------------------

bool CThermalPrinter::beginGoodsCheck() {
  return attempt([this] {
    clearPrompts();
    CGoodsCheckCommand start = CGoodsCheckCommand::start();
    send(start);
  });
}

bool CThermalPrinter::checkGoodsItem(CRekordTowaruDF& record) {
  bool mapped = true;
  const bool sent = attempt(
      [&] {
        clearPrompts();
        const int32_t rate = currentThermalConfig().MapaVAT().PozycjaDlaIdHosta(record.vat);
        mapped = rate != -1;
        if (!mapped) {
          if (CUfStatusBase* sink = status()) {
            sink->Opis(dob::text::format(dob::os::resourceString(kStrRateNotMapped).c_str(), record.nazwa.c_str()),
                       kGoodsRateNotMapped, 0, -1, 0);
          }
          return;
        }
        CGoodsCheckCommand item = CGoodsCheckCommand::item(record.nazwa, static_cast<uint8_t>(rate));
        send(item);
      },
      [this] { endGoodsCheck(); });
  return sent && mapped;
}

bool CThermalPrinter::endGoodsCheck() {
  return attempt([this] {
    CGoodsCheckCommand end = CGoodsCheckCommand::end();
    send(end);
  });
}

bool CThermalPrinter::onGoodsCheckTimeout() {
  attempt([this] {
    CJednobajtowe cancel(kCan);
    prtcl().sendOnly(cancel);
    endGoodsCheck();
  });
  return false;
}

// ---- Reports --------------------------------------------------------------------------------------------------

bool CThermalPrinter::printDailyReport() {
  const bool printed = attempt([this] {
    CThermalProtocol& protocol = prtcl();
    protocol.confirmationExpected = 1;
    if (model() == thermal::kModelThermal2001) protocol.dlePolling = 0;
    CDailyReportCommand report;
    sendConfirmed(report, kStrReportUnknown, kReportOutcomeUnknown);
  });
  if (m_protocol) m_protocol->dlePolling = 1;
  return printed;
}

bool CThermalPrinter::printPeriodicReport(int32_t mode) {
  return attempt([this, mode] {
    thermal::CConfigThermal& settings = currentThermalConfig();
    CPeriodicReportCommand report(settings.RaportOkresowyOd(), settings.RaportOkresowyDo(), mode);
    sendConfirmed(report, kStrReportUnknown, kReportOutcomeUnknown);
  });
}

bool CThermalPrinter::printPeriodicReportFull() { return printPeriodicReport(0); }
bool CThermalPrinter::printPeriodicReportShort() { return printPeriodicReport(1); }

// ---- Drawer and clock -----------------------------------------------------------------------------------------

bool CThermalPrinter::openDrawer() {
  return attempt([this] {
    CDrawerCommand drawer(1);
    sendConfirmed(drawer, kStrDrawerUnknown, kDrawerOutcomeUnknown);
  });
}

bool CThermalPrinter::verifyPrinterClock() {
  return attempt([this] {
    CDrawerCommand drawer(3);
    send(drawer);
    checkPrinterClock();
  });
}

int64_t CThermalPrinter::clockDifference() {
  CClockReadCommand read;
  CClockReply reply;
  prtcl().sendReceive(read, reply);
  const auto now = m_now();
  if (!reply.m_time || now.time_since_epoch().count() <= 0) {
    if (CUfStatusBase* sink = status()) sink->Opis(static_cast<int>(kStrRtcError), kRtcError, 0, -1, 0);
    throw CPrtclException(kRtcError);
  }
  return clockDifferenceMinutes(now, *reply.m_time);
}

void CThermalPrinter::checkDifference(int64_t minutes, int64_t limit) {
  if (minutes <= limit && minutes >= -limit) return;
  if (CUfStatusBase* sink = status()) {
    sink->Opis(dob::text::format(dob::os::resourceString(kStrClockDifference).c_str(), static_cast<double>(minutes)),
               kPrinterClockDifference, 0, -1, 0);
  }
  throw CPrtclException(kPrinterClockDifference);
}

void CThermalPrinter::checkPrinterClock() { checkDifference(clockDifference(), kReceiptClockLimit); }

bool CThermalPrinter::synchronizeClock() {
  return attempt([this] {
    checkDifference(clockDifference(), kClockSettingLimit);
    CClockSetCommand set([this] {
      const std::time_t now = std::chrono::system_clock::to_time_t(m_now());
      std::tm parts{};
      localtime_r(&now, &parts);
      return parts;
    });
    send(set);
  });
}

// ---- Special functions ----------------------------------------------------------------------------------------

void runSpecialFunction(CThermalPrinter& printer, int32_t number, const std::function<bool()>& prepare) {
  struct Function {
    int32_t number;
    unsigned text;
    bool (CThermalPrinter::*operation)();
  };
  static constexpr Function kFunctions[] = {
      {38, kStrDrawer, &CThermalPrinter::openDrawer},
      {39, kStrClockCheck, &CThermalPrinter::verifyPrinterClock},
      {40, kStrClockSetting, &CThermalPrinter::synchronizeClock},
      {59, kStrPeriodicFull, &CThermalPrinter::printPeriodicReportFull},
      {60, kStrPeriodicShort, &CThermalPrinter::printPeriodicReportShort},
  };
  const auto function = std::find_if(std::begin(kFunctions), std::end(kFunctions),
                                     [number](const Function& f) { return f.number == number; });
  if (function == std::end(kFunctions)) return;
  if (CUfStatusBase* sink = status()) sink->Opis(static_cast<int>(function->text), 0, 0, -1, 0);
  if (!prepare()) return;
  (printer.*function->operation)();
}
