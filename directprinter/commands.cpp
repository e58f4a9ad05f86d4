/*
 * Builds the text frames of the thermal printer's commands and parses its replies. A frame is kEsc
 * 'P', then the text buildBody writes into m_stream, then an optional check code, then kEsc '\\'.
 * writeFrameEnd records the length before the check code so that body() can find the body.
 * Commands read the current thermal configuration for the model code and the print options. With
 * no configuration, they fall back to model 0, false options and an empty terminal designation. A
 * thread-local counter numbers sale lines: constructing a receipt start resets it, and each sale
 * line increments it before writing. Replies copy the received text, skip its two-character start
 * and the three characters after it, then read fields split by the reply's separator.
 */
#include "directprinter/commands.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

#include "configlibs/directprinterconfig/configthermal.h"
#include "directprinter/amount.h"
#include "directprinter/context.h"
#include "directprinter/document.h"
#include "platform/text/format.h"

namespace {

// Each thread keeps its own count. The reset happens when a CReceiptStartCommand is constructed,
// not when it is written.
thread_local int32_t t_receiptLineNumber = 0;

int32_t currentModel() {
  thermal::CConfigThermal* config = thermal::getCurrentConfig();
  return config != nullptr ? config->KodModelu() : 0;
}

// The option is named by a member function that returns bool&; with no configuration it reads as
// false.
bool setting(bool& (thermal::CConfigThermal::*flag)()) {
  thermal::CConfigThermal* config = thermal::getCurrentConfig();
  return config != nullptr && (config->*flag)();
}

std::string terminalDesignation() {
  thermal::CConfigThermal* config = thermal::getCurrentConfig();
  return config != nullptr ? config->OznaczenieTerminala() : std::string();
}

// Only spaces are trimmed: "  AB  " gives "AB", and an empty or all-space text gives "".
std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The first character of a name, a blank for an empty one.
std::string initial(const std::string& name) {
  // Control bytes are dropped before the first character is taken, so "\tx" gives "x".
  const std::string safe = frameSafeText(name);
  return safe.empty() ? std::string(" ") : safe.substr(0, 1);
}

// Zero and negative amounts give false, which sends a 0 parameter.
bool isPositive(const CUfCurrency& value) { return value > CUfCurrency(); }

}  // namespace

// The code is 0xFF XORed with each byte. An empty body gives 0xFF, and "#v" gives 0xFF ^ 0x23 ^
// 0x76 = 0xAA.
uint8_t computeCheckCode(std::string_view body) {
  uint8_t code = 0xFF;
  for (char c : body) code ^= static_cast<uint8_t>(c);
  return code;
}

// Bytes below 0x20 and 0x7F are dropped, while bytes from 0x80 up are kept. This keeps text fields
// from placing those control bytes inside a frame.
std::string frameSafeText(std::string_view text) {
  std::string safe;
  safe.reserve(text.size());
  for (char c : text) {
    const auto byte = static_cast<uint8_t>(c);
    if (byte >= 0x20 && byte != 0x7F) safe += c;
  }
  return safe;
}

int32_t receiptLineNumber() { return t_receiptLineNumber; }

// A tm that localtime_r cannot fill stays all zero.
std::tm localTimeNow() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  localtime_r(&now, &parts);
  return parts;
}

// ---- CThermalCommand ------------------------------------------------------------------------------------------

std::string CThermalCommand::body() const {
  const std::string frame = text();
  // m_length is the frame size before the check code and the end, so the body is everything after
  // the two start characters. The body is empty until a frame end has recorded a length of at
  // least 2.
  return frame.size() < 2 || m_length < 2 ? std::string() : frame.substr(2, m_length - 2);
}

int32_t CThermalCommand::writeFrameStart() {
  m_stream << kEsc << 'P';
  return kPrtclOk;
}

int32_t CThermalCommand::writeBody() {
  buildBody();
  const int32_t result = getResult();
  // The result buildBody left is returned, and the stored result is reset for the next frame.
  setResult(kPrtclOk);
  return result;
}

int32_t CThermalCommand::writeFrameEnd() {
  const std::string built = m_stream.str();
  // The length is taken before the check code is appended. The code, written as two hex digits,
  // covers everything after the two start characters.
  m_length = built.size();
  if (m_check) m_stream << dob::text::format("%02X", computeCheckCode(std::string_view(built).substr(2)));
  m_stream << kEsc << '\\';
  return kPrtclOk;
}

// Control bytes are filtered first, then the text is cut to `limit` (0 means no cut), and only
// then converted with the character table. The limit therefore counts characters before
// conversion.
void CThermalCommand::writeText(std::string_view value, size_t limit, bool converted) {
  std::string safe = frameSafeText(value);
  if (limit != 0 && safe.size() > limit) safe.resize(limit);
  if (converted) convertText(getCurrentCharTable(), safe);
  m_stream << safe;
}

void CThermalCommand::writeAmount(const CUfCurrency& value, int decimals) {
  CFormatKwoty formatted;
  // The amount uses '.' and '-' with a fixed scale. For example, 1.5 at 3 decimals gives "1.500".
  formatted.Ustaw(value, static_cast<uint32_t>('.') << 16 | '-', CFormatKwoty::kSeparator | CFormatKwoty::kMinus);
  const std::streamsize precision = m_stream.precision(decimals);
  m_stream << formatted;
  // The earlier precision is restored so that later numbers are unaffected.
  m_stream.precision(precision);
}

void CThermalCommand::twoDigits(int value) { m_stream << dob::text::format("%02d", value); }

// Only thermal or Temo models get the terminal designation, followed by kCr ' ' kCr.
void CThermalCommand::terminalTail() {
  if (!thermal::isThermalOrTemoModel(currentModel())) return;
  writeText(terminalDesignation(), 0, false);
  m_stream << kCr << ' ' << kCr;
}

// ---- The commands ---------------------------------------------------------------------------------------------

void CVersionCommand::buildBody() { m_stream << "#v"; }

void CErrorModeCommand::buildBody() { m_stream << m_parameter << "#e"; }

void CNonFiscalCopyCommand::buildBody() { m_stream << m_parameter << "#a"; }

void CErrorRequestCommand::buildBody() { m_stream << "0#s"; }

void CClockReadCommand::buildBody() { m_stream << "0#c"; }

void CClockSetCommand::buildBody() {
  // Each field is written as two digits: YY;MM;DD;hh;mm;ss$c. tm_mon counts from 0, hence the +1,
  // and tm_year counts from 1900, hence %100.
  const std::tm now = m_now();
  for (int field : {now.tm_year % 100, now.tm_mon + 1, now.tm_mday, now.tm_hour, now.tm_min}) {
    twoDigits(field);
    m_stream << ';';
  }
  twoDigits(now.tm_sec);
  m_stream << "$c";
  terminalTail();
}

CReceiptStartCommand::CReceiptStartCommand(std::optional<std::string> transactionNumber)
    : m_number(std::move(transactionNumber)) {
  t_receiptLineNumber = 0;
}

// Without a number, the body is "0$h". With a number, the number follows "0;1$h#" uncut and ends
// with kCr.
void CReceiptStartCommand::buildBody() {
  if (!m_number) {
    m_stream << "0$h";
    return;
  }
  m_stream << "0;1$h#";
  writeText(*m_number, 0, false);
  m_stream << kCr;
}

void CReceiptLineCommand::buildBody() {
  if (m_packageNumber) {
    packageLine();
  } else {
    receiptLine();
  }
}

void CReceiptLineCommand::receiptLine() {
  const CPozycjaDokumentu& p = m_position;
  // A discount is shown only when the configuration enables it and the value before the discount
  // is greater than the value after.
  const bool discount =
      setting(&thermal::CConfigThermal::DrukowanieRabatow) && p.wartoscBruttoPrzedRabatem > p.wartoscBruttoPoRabacie;
  m_stream << ++t_receiptLineNumber << ';' << (discount ? 1 : 0) << "$l";
  writeText(p.nazwa, 40, true);
  m_stream << kCr;
  writeAmount(p.ilosc, 3);
  if (setting(&thermal::CConfigThermal::DrukowanieJednostekMiar)) {
    m_stream << ' ';
    writeText(p.jm, 0, false);
  }
  // The VAT rate goes as one character, cast directly from its value.
  m_stream << kCr << static_cast<char>(p.stawkaVAT) << '/';
  if (discount) {
    writeAmount(p.cenaBruttoPrzedRabatem, 2);
    m_stream << '/';
    writeAmount(p.wartoscBruttoPrzedRabatem, 2);
    m_stream << '/';
    // The discount is the difference of the two values: 10.00 before and 8.50 after sends 1.50.
    writeAmount(p.wartoscBruttoPrzedRabatem - p.wartoscBruttoPoRabacie, 2);
    m_stream << '/';
  } else {
    writeAmount(p.cenaBruttoPoRabacie, 2);
    m_stream << '/';
    writeAmount(p.wartoscBruttoPoRabacie, 2);
    m_stream << '/';
  }
}

void CReceiptLineCommand::packageLine() {
  const CPozycjaDokumentu& p = m_position;
  // A negative value marks a returned package ("10$d"); an issued one is "6$d". Innova models add
  // ";1" and send the value instead of the unit price. Both the amount and the quantity are sent
  // as absolute values.
  const bool returned = p.wartoscBruttoPoRabacie < CUfCurrency();
  const bool innova = thermal::isInnovaModel(currentModel());
  m_stream << (returned ? "10" : "6") << (innova ? ";1" : "") << "$d";
  CUfCurrency value = innova ? p.wartoscBruttoPoRabacie : p.cenaBruttoPoRabacie;
  writeAmount(value.Abs(), 2);
  // The package number is zero-padded to four digits, so 7 is sent as "0007".
  m_stream << '/' << dob::text::format("%04d", *m_packageNumber) << kCr;
  CUfCurrency quantity = p.ilosc;
  writeAmount(quantity.Abs(), 3);
  m_stream << kCr;
}

CReceiptEndPaymentsCommand::CReceiptEndPaymentsCommand(std::string terminal, CKasjerParagonu cashier,
                                                       Amounts amounts, std::vector<std::string> lines)
    : m_terminal(std::move(terminal)),
      m_cashier(std::move(cashier)),
      m_amounts(amounts),
      m_lines(std::move(lines)) {
  // Only four lines are kept. The body still writes eight slots, and slots past the kept lines
  // carry only kCr.
  if (m_lines.size() > 4) m_lines.resize(4);
}

void CReceiptEndPaymentsCommand::buildBody() {
  const Amounts& a = m_amounts;
  // Only non-empty lines count, while empty kept lines still take a slot.
  const auto given = std::count_if(m_lines.begin(), m_lines.end(), [](const std::string& l) { return !l.empty(); });
  const CUfCurrency zero;
  const int parameters[11] = {static_cast<int>(given), 0, 0, 0, isPositive(a.cash), isPositive(a.card), 0, 0,
                              a.issuedPackages != zero, a.returnedPackages != zero, isPositive(a.change)};
  for (int i = 0; i < 11; ++i) m_stream << parameters[i] << (i < 10 ? ";" : "$x");
  writeText(m_terminal, 0, true);
  writeText(initial(m_cashier.nazwisko), 0, true);
  writeText(initial(m_cashier.imie), 0, true);
  m_stream << kCr;
  for (size_t slot = 0; slot < 8; ++slot) {
    if (slot < m_lines.size()) writeText(m_lines[slot], 40, true);
    m_stream << kCr;
  }
  // A negative cash amount is sent as zero.
  const CUfCurrency cash = a.cash < zero ? zero : a.cash;
  for (const CUfCurrency& value : {a.gross, zero, cash, a.card, zero, zero, a.issuedPackages, a.returnedPackages,
                                   a.change}) {
    writeAmount(value, 2);
    m_stream << '/';
  }
}

CReceiptEndThermalCommand::CReceiptEndThermalCommand(std::string terminal, CKasjerParagonu cashier, Data data,
                                                     std::vector<std::string> lines)
    : m_terminal(std::move(terminal)),
      m_cashier(std::move(cashier)),
      m_data(std::move(data)),
      m_lines(std::move(lines)) {
  // Only three lines are kept, and only the non-empty ones are written.
  if (m_lines.size() > 3) m_lines.resize(3);
}

void CReceiptEndThermalCommand::buildBody() {
  const Data& d = m_data;
  // The number is filtered and trimmed before its presence sets parameter 7, so an all-space
  // number counts as absent.
  const std::string number = trimmed(frameSafeText(d.transactionNumber));
  const auto given = std::count_if(m_lines.begin(), m_lines.end(), [](const std::string& l) { return !l.empty(); });
  const int parameters[11] = {static_cast<int>(given), 0, 1, 0, 0, static_cast<int>(d.issued.size()),
                              static_cast<int>(d.returned.size()), !number.empty(), 0, 0, 0};
  for (int i = 0; i < 11; ++i) m_stream << parameters[i] << (i < 10 ? ";" : "$y");
  writeText(m_terminal, 8, true);
  m_stream << kCr;
  const std::string surname = trimmed(frameSafeText(m_cashier.nazwisko));
  const std::string name = trimmed(frameSafeText(m_cashier.imie));
  // Surname and first name are joined by one space only when both are present, then cut to 32
  // characters.
  writeText(surname + (!surname.empty() && !name.empty() ? " " : "") + name, 32, true);
  m_stream << kCr;
  writeText(number, 30, true);
  m_stream << kCr;
  if (given > 0) {
    for (const std::string& line : m_lines) {
      if (line.empty()) continue;
      writeText(line, 40, true);
      m_stream << kCr;
    }
  }
  for (const std::vector<Package>* list : {&d.issued, &d.returned}) {
    // Each list first writes its packages' sequence numbers from 0001, then their quantities. The
    // amounts of both lists follow after the totals.
    for (size_t i = 0; i < list->size(); ++i) m_stream << dob::text::format("%04d", static_cast<int>(i + 1)) << kCr;
    for (const Package& package : *list) {
      writeAmount(package.quantity, 3);
      m_stream << kCr;
    }
  }
  // The due amount is sent as an absolute value: gross 20.00 with 1.00 issued and 5.00 returned
  // gives -4.00, which is written as 4.00.
  CUfCurrency due = d.gross + d.issuedPackages - d.returnedPackages;
  const CUfCurrency zero;
  for (const CUfCurrency& value : {d.gross, due.Abs(), zero, zero, zero}) {
    writeAmount(value, 2);
    m_stream << '/';
  }
  for (const std::vector<Package>* list : {&d.issued, &d.returned}) {
    for (const Package& package : *list) {
      writeAmount(package.amount, 2);
      m_stream << '/';
    }
  }
}

CZeroReceiptEndCommand::CZeroReceiptEndCommand(std::string terminal, CKasjerParagonu cashier)
    : CThermalCommand(1), m_terminal(std::move(terminal)), m_cashier(std::move(cashier)) {}

void CZeroReceiptEndCommand::buildBody() {
  m_stream << "1;0$e";
  writeText(m_terminal, 0, true);
  writeText(initial(m_cashier.nazwisko), 0, true);
  writeText(initial(m_cashier.imie), 0, true);
  m_stream << kCr;
  // A zero receipt ends with two zero amounts, "0.00/0.00/".
  writeAmount(CUfCurrency(), 2);
  m_stream << '/';
  writeAmount(CUfCurrency(), 2);
  m_stream << '/';
}

void CReceiptCancelCommand::buildBody() {
  m_stream << "0$e";
  terminalTail();
}

void CDailyReportCommand::buildBody() {
  m_stream << "#r";
  terminalTail();
}

CPeriodicReportCommand::CPeriodicReportCommand(std::time_t from, std::time_t to, int32_t mode)
    : CThermalCommand(mode), m_from(from), m_to(to) {}

void CPeriodicReportCommand::buildBody() {
  // Both ends of the period go as YY;MM;DD; in local time, followed by the parameter and "#o".
  for (std::time_t day : {m_from, m_to}) {
    std::tm parts{};
    localtime_r(&day, &parts);
    for (int field : {parts.tm_year % 100, parts.tm_mon + 1, parts.tm_mday}) {
      twoDigits(field);
      m_stream << ';';
    }
  }
  m_stream << m_parameter << "#o";
  terminalTail();
}

void CDrawerCommand::buildBody() { m_stream << m_parameter << "$d"; }

void CGoodsCheckCommand::buildBody() {
  m_stream << m_parameter << "#b";
  // Parameter 1 adds the goods name (40 characters) and the rate character, and parameter 2 adds
  // the terminal tail. Any other parameter sends only the header.
  if (m_parameter == 1) {
    writeText(m_name, 40, true);
    m_stream << kCr << static_cast<char>(m_rate) << '/';
  } else if (m_parameter == 2) {
    terminalTail();
  }
}

// ---- Replies --------------------------------------------------------------------------------------------------

int32_t CThermalReply::parseHeader() {
  // Parsing restarts on each call from a copy of the whole received text.
  m_text = m_stream.str();
  m_position = 0;
  skip(2);
  return kPrtclOk;
}

int32_t CThermalReply::parseContent() {
  parseFields();
  return kPrtclOk;
}

// The position is clamped, so it never passes the end of the text.
void CThermalReply::skip(size_t count) { m_position = std::min(m_text.size(), m_position + count); }

// A fixed width skips any leading separators and takes up to width characters. Width 0 reads up to
// the next separator and consumes it, or takes the rest of the text, so "ab/cd" gives "ab" and
// then "cd".
std::string CThermalReply::readTextField(size_t width) {
  std::string field;
  if (width > 0) {
    while (m_position < m_text.size() && m_text[m_position] == m_separator) ++m_position;
    field = m_text.substr(m_position, width);
    skip(width);
    return field;
  }
  const size_t end = m_text.find(m_separator, m_position);
  if (end == std::string::npos) {
    field = m_text.substr(m_position);
    m_position = m_text.size();
  } else {
    field = m_text.substr(m_position, end - m_position);
    m_position = end + 1;
  }
  return field;
}

void CThermalReply::readIntField(int32_t& value) {
  while (m_position < m_text.size() && m_text[m_position] == m_separator) ++m_position;
  // A field missing at the end leaves `value` unchanged.
  if (m_position >= m_text.size()) return;
  bool negative = false;
  if (m_text[m_position] == '-') {
    negative = true;
    ++m_position;
  }
  int64_t number = 0;
  bool digits = false;
  while (m_position < m_text.size() && std::isdigit(static_cast<unsigned char>(m_text[m_position]))) {
    // The magnitude is clamped, so "99999999999" reads as 2147483647.
    number = std::min<int64_t>(number * 10 + (m_text[m_position] - '0'), INT32_MAX);
    digits = true;
    ++m_position;
  }
  if (m_position < m_text.size()) ++m_position;  // the character that ends the field
  // One character after the digits is consumed whatever it is. A field with no digits, such as
  // "x;", gives 0 and consumes only the x.
  value = digits ? static_cast<int32_t>(negative ? -number : number) : 0;
}

void CVersionReply::parseFields() {
  m_separator = '/';
  skip(3);
  m_type = readTextField();
  m_version = readTextField();
  // The last two characters of the version field are dropped, and a field shorter than 2 becomes
  // empty.
  m_version.resize(m_version.size() < 2 ? 0 : m_version.size() - 2);
}

void CClockReply::parseFields() {
  m_separator = ';';
  skip(3);
  for (int32_t& field : m_fields) readIntField(field);
  // Only a two-digit year names a date; any other (a field up to 2147483647) is no date, and is never added to.
  if (m_fields[0] < 0 || m_fields[0] > 99) return;
  std::tm parts{};
  // Years below 50 are taken as 100 plus the field: 7 gives tm_year 107, while 50 stays at 50.
  parts.tm_year = m_fields[0] < 50 ? 100 + m_fields[0] : m_fields[0];
  parts.tm_mon = m_fields[1] - 1;
  parts.tm_mday = m_fields[2];
  parts.tm_hour = m_fields[3];
  parts.tm_min = m_fields[4];
  parts.tm_sec = m_fields[5];
  static constexpr int kDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const int year = parts.tm_year + 1900;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // February allows 29 days only in a leap year. Any field out of range leaves m_time as it was.
  const bool valid = m_fields[1] >= 1 && m_fields[1] <= 12 &&
                     m_fields[2] >= 1 && m_fields[2] <= kDays[m_fields[1] - 1] && (m_fields[1] != 2 || leap || m_fields[2] <= 28) &&
                     m_fields[3] >= 0 && m_fields[3] <= 23 && m_fields[4] >= 0 && m_fields[4] <= 59 &&
                     m_fields[5] >= 0 && m_fields[5] <= 59;
  if (valid) m_time = parts;
}

void CStatusReply::parseFields() {
  m_separator = ';';
  skip(3);
  // The status is the first integer field after the skipped characters.
  readIntField(m_error);
}
