/*
 * Runs the Elemis printer operations over ElemisLink. Each operation sends its commands with
 * transact, looks at the code the link keeps pending from the last reply, and ends in reportCode,
 * which turns a nonzero code into a host message and -1. The receipt journal is read at prepare
 * and after an abort, where open receipts are recorded cancelled. Dates and times travel to the
 * printer as two-digit fields.
 */
#include "plugins/elemis/operations.h"

#include <cstdlib>
#include <cstring>

#include "framework/schemas/receiptjournal.h"
#include "devbase/devbase.h"
#include "platform/os/clock.h"
#include "platform/text/format.h"
#include "plugins/skeleton/recordtext.h"

namespace plugelemis {

namespace receipt = dob::schemas::receipt;

namespace {

constexpr const char* kClockRead =
    "Odczytano dat\xea i czas z drukarki: %04u.%02u.%02u %02u:%02u:%02u. Bie\xbf\xb9"
    "ca data systemowa w komputerze: %04u.%02u.%02u %02u:%02u:%02u";
constexpr const char* kClockDiffers =
    "R\xf3\xbfnica czasu mi\xea" "dzy drukark\xb9 a komputerem jest wi\xeaksza ni\xbf 60 minut";
constexpr const char* kClockSetTooLate = "Synchronizacja czasu musi by\xe6 wykonana przed wydrukiem fiskalnym.";
constexpr const char* kClockSet = "Ustawiono dat\xea i czas drukarki: %02u.%02u.%04u %02u:%02u:%02u";
constexpr const char* kPeriodicNotFiscal = "Wykonanie raportu okresowego mo\xbfliwe jest tylko w trybie fiskalnym";

constexpr int kSecondsOfAnHour = 3600;
// The data of command 81: '1' and 31 '0' characters.
const std::string kAbort2007Data = "1" + std::string(31, '0');

// %02i pads to at least two digits, so 7 gives "07"; years pass through % 100 so that they stay
// two digits.
std::string twoDigits(int value) { return dob::text::format("%02i", value); }

// The number at `position` of a reply, read as atoi reads it (0 when the reply is shorter).
int numberAt(const std::string& reply, size_t position, size_t length) {
  // Positions count from the reply's opening delimiter. A field running past the end is shortened
  // by substr, and atoi reads what remains.
  if (position >= reply.size()) return 0;
  return std::atoi(reply.substr(position, length).c_str());
}

std::string trailingBlanksRemoved(std::string text) {
  while (!text.empty() && std::strchr(" \t\r\n\v\f", text.back()) != nullptr) text.pop_back();
  return text;
}

void information(const char* type, const std::string& text) {
  if (raport != nullptr) raport->DodajKomunikat(type, text.c_str(), 0, true);
}

}  // namespace

PrinterSettings PrinterSettings::from(const SUConfig& config) {
  PrinterSettings settings;
  settings.cashierId = config.cashierId;
  // The password is cut to three characters here; the footer is cut only when sendFooter sends it.
  settings.password = dob::plugin::fieldText(config.password).substr(0, kPasswordLength);
  settings.footer = dob::plugin::fieldText(config.footer);
  settings.systemNumber = config.systemNumber != 0;
  settings.packagingClearing = config.packagingClearing;
  settings.certification2007 = config.certification2007 != 0;
  return settings;
}

bool clockDiffers(const CDateTime& printer, const CDateTime& computer) {
  if (printer.GetYear() != computer.GetYear() || printer.GetMonth() != computer.GetMonth() ||
      printer.GetDay() != computer.GetDay()) {
    return true;
  }
  const int minutes = (printer.GetHour() - computer.GetHour()) * 60 + printer.GetMinute() - computer.GetMinute();
  // Counts seconds between the clocks, taking the printer's unread seconds as 30. Printer 10:00
  // against computer 09:00:00 gives 3600 - 0 + 30 = 3630, which differs; against 09:00:45 it gives
  // 3585, which does not. A date mismatch returns true above even for 23:59 against 00:00 of the
  // next day.
  const int difference = minutes * 60 - computer.GetSecond() + 30;
  return std::abs(difference) >= kSecondsOfAnHour;
}

int ElemisOperations::prepare() {
  if (const int error = m_link.transact(kStatus)) return error;
  // A busy printer gets one more status query; a second busy answer is reported as its code.
  if (m_link.pendingCode() == kCodeBusy) {
    if (const int error = m_link.transact(kStatus)) return error;
  }
  if (m_link.pendingCode() != 0) return m_link.reportCode();

  // The login is the identifier followed by at most three password characters, with delimiters
  // removed. transactSecret conceals it from data position 1, which is where the password starts.
  const std::string login = withoutDelimiters(std::string(1, m_settings.cashierId)) +
                            withoutDelimiters(m_settings.password).substr(0, kPasswordLength);
  if (const int error = m_link.transactSecret(kLogin, login, 1)) return error;
  if (m_link.pendingCode() == kCodeLoginRefused) {
    // A document is open: the receipt of the document started last, never paid (its abort records it cancelled).
    if (const int result = abortDocument(true)) return result;
  }
  // Settling runs only when nothing is pending. A login refused for another reason, or an abort
  // the printer refused, skips it, and reportCode reports that code.
  if (m_link.pendingCode() == 0) {
    if (const int error = settleUnresolved()) return error;
  }
  return m_link.reportCode();
}

// No document is open in the printer now. A receipt whose payment was never sent was not registered. A receipt
// whose payment was sent and which is no longer open may have been registered or dropped: the printer keeps no
// count of receipts it could be asked for, so its document stays unresolved and the driver tells the host that
// the receipt's state is unknown.
int ElemisOperations::settleUnresolved() {
  // Only documents in kPrinting are recorded cancelled; other unresolved states are left as they
  // are, and the first journal error ends the loop.
  for (const receipt::Document& document : m_journal.unresolved()) {
    if (document.state != receipt::kPrinting) continue;
    if (const int error = m_journal.record(document.identity, receipt::kCancelled)) return error;
  }
  return 0;
}

int ElemisOperations::abortDocument(bool linesPrinted) {
  if (m_settings.certification2007) {
    // A refusal here is reported at once, and nothing further is sent to the printer.
    if (const int error = m_link.transact(kAbort2007, kAbort2007Data)) return error;
    if (m_link.pendingCode() != 0) {
      m_link.reportCode();
      return -1;
    }
  } else {
    dob::os::sleepMs(kAbortWaitMs);
  }
  if (const int error = m_link.transact(linesPrinted ? kAbortPrinted : kAbortUnprinted, kByte1)) return error;
  if (linesPrinted) {
    // A refused abort stays pending even when its end command is taken.
    const int abortCode = m_link.pendingCode();
    // send clears the pending code, which is why the abort's code was saved first. If the end
    // command has a code of its own, that code stays.
    if (const int error = m_link.transact(kAbortEnd, kByte0)) return error;
    if (m_link.pendingCode() == 0) m_link.setPendingCode(abortCode);
  }
  if (m_link.pendingCode() == 0) {
    // The journal changes only when the printer took every abort command; a code still pending is
    // left for the caller's reportCode.
    if (const auto open = m_journal.lastUnresolved()) {
      if (const int error = m_journal.record(open->identity, receipt::kCancelled)) return error;
    }
  }
  return GetErrorNum();
}

int ElemisOperations::sendFooter() {
  const std::string footer = trailingBlanksRemoved(withoutDelimiters(m_settings.footer));
  // Delimiters and trailing whitespace are stripped first, so a footer made only of spaces sends
  // nothing.
  if (footer.empty()) return GetErrorNum();
  return m_link.transact(kFooter, footer.substr(0, kFooterLength));
}

int ElemisOperations::sprawdzeniePolaczenia() {
  if (const int error = m_link.transact(kStatus, kByte0)) return error;
  return m_link.reportCode();
}

int ElemisOperations::raportFiskalny() {
  if (const int error = m_link.transact(kDailyReport, kByte0)) return error;
  // The result of sendFooter is not checked. A code from the footer stays pending, and it is what
  // reportCode then reports, since the report's own code was 0.
  if (m_link.pendingCode() == 0) sendFooter();
  return m_link.reportCode();
}

int ElemisOperations::raportOkresowy(bool full) {
  const CDateTime& from = sterUni->GetDataOd();
  const CDateTime& to = sterUni->GetDataDo();
  // The data is twelve digits (day, month and two-digit year of the start, then of the end),
  // followed by the full or short flag.
  const std::string data = twoDigits(from.GetDay()) + twoDigits(from.GetMonth()) + twoDigits(from.GetYear() % 100) +
                           twoDigits(to.GetDay()) + twoDigits(to.GetMonth()) + twoDigits(to.GetYear() % 100) +
                           (full ? kByte1 : kByte0);
  if (const int error = m_link.transact(kPeriodicReport, data)) return error;
  const int code = m_link.pendingCode();
  // These two refusals end the open document with no printed lines and return the fixed message
  // instead of the printer's code.
  if (code == kCodeWrongOrder || code == kCodeNoSuchReports) {
    abortDocument(false);
    return SetError(kPeriodicNotFiscal);
  }
  if (code == 0) sendFooter();
  return m_link.reportCode();
}

int ElemisOperations::otwieranieSzuflady() {
  if (const int error = m_link.transact(kDrawer)) return error;
  return m_link.reportCode();
}

int ElemisOperations::sprawdzenieDatyICzasu() {
  std::string reply;
  if (const int error = m_link.transact(kReadClock, kByte0, &reply)) return error;
  if (m_link.pendingCode() != 0) return m_link.reportCode();
  // Positions count from the reply's opening delimiter: day at 6, month at 8, four-digit year at
  // 10, hour at 14, minute at 16 and second at 18.
  const CDateTime printer(numberAt(reply, 10, 4), numberAt(reply, 8, 2), numberAt(reply, 6, 2), numberAt(reply, 14, 2),
                          numberAt(reply, 16, 2), numberAt(reply, 18, 2));
  const CDateTime computer = m_now();
  auto u = [](int value) { return static_cast<unsigned>(value); };
  information("I", dob::text::format(kClockRead, u(printer.GetYear()), u(printer.GetMonth()), u(printer.GetDay()),
                                     u(printer.GetHour()), u(printer.GetMinute()), u(printer.GetSecond()),
                                     u(computer.GetYear()), u(computer.GetMonth()), u(computer.GetDay()),
                                     u(computer.GetHour()), u(computer.GetMinute()), u(computer.GetSecond())));
  // A large difference only adds a warning; the result is GetErrorNum, exactly as when the clocks
  // match.
  if (clockDiffers(printer, computer)) information("W", kClockDiffers);
  return GetErrorNum();
}

int ElemisOperations::synchronizacjaDatyICzasu() {
  const CDateTime now = m_now();
  // The time goes first as HHMMSS and the date after it as DDMMYY, both from the one snapshot
  // taken above.
  const std::string time = twoDigits(now.GetHour()) + twoDigits(now.GetMinute()) + twoDigits(now.GetSecond());
  if (const int error = m_link.transact(kSetTime, time)) return error;
  // A kCodeWrongOrder refusal of the time is turned into kClockSetTooLate, and the date is then
  // not sent.
  if (m_link.pendingCode() == kCodeWrongOrder) return SetError(kClockSetTooLate);
  if (m_link.pendingCode() != 0) return m_link.reportCode();
  const std::string date = twoDigits(now.GetDay()) + twoDigits(now.GetMonth()) + twoDigits(now.GetYear() % 100);
  if (const int error = m_link.transact(kSetDate, date)) return error;
  if (m_link.pendingCode() != 0) return m_link.reportCode();
  auto u = [](int value) { return static_cast<unsigned>(value); };
  information("I", dob::text::format(kClockSet, u(now.GetDay()), u(now.GetMonth()), u(now.GetYear()),
                                     u(now.GetHour()), u(now.GetMinute()), u(now.GetSecond())));
  return GetErrorNum();
}

}  // namespace plugelemis
