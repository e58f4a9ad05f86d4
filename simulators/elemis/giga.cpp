/*
 * Simulates the printer behind the frame layer. onByte feeds each received byte to the
 * FrameCollector; for each completed command it applies scripted silences and losses, then refuses
 * a wrong check, then applies a scripted state or refusal, before execute dispatches on the
 * command number. The handlers check length, order and fields, then change the state shared under
 * mutex_: the open document in current_ and open_, the goods and packaging memories, the login,
 * sales since the daily report and the clock offset. Finished documents go through print, which
 * renders them to text lines, keeps them in documents_ and printout_ and passes them to the print
 * sink. Each answered command gets its reply from replyFrame with the command's sequence number.
 */
#include "simulators/elemis/giga.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace dob::sim::elemis {

namespace {

// Command numbers as the two digits of a command frame carry them.
constexpr int kSetTime = 4;
constexpr int kDailyReport = 20;
constexpr int kPeriodicReport = 22;
constexpr int kGoodsLine = 30;
constexpr int kPayment = 33;
constexpr int kFooter = 34;
constexpr int kAbortEnd = 37;
constexpr int kAbortPrinted = 39;
constexpr int kReadClock = 41;
constexpr int kSetDate = 42;
constexpr int kStatus = 47;
constexpr int kAbort2007 = 81;
constexpr int kDrawer = 82;
constexpr int kIssuedPackaging = 84;
constexpr int kIssuedPackagingEnd = 85;
constexpr int kSystemNumber = 86;
constexpr int kClearPackaging = 89;
constexpr int kAbortUnprinted = 91;
constexpr int kReturnedPackaging = 96;
constexpr int kReturnedPackagingEnd = 97;
constexpr int kLogin = 99;

// kPluCapacity bounds the distinct goods names the PLU memory keeps; kReceiptPluLimit bounds the
// distinct names one receipt may hold.
constexpr std::size_t kPluCapacity = 2000;
constexpr std::size_t kReceiptPluLimit = 100;
constexpr int kLowestVat = 1;
constexpr int kHighestVat = 7;
constexpr std::time_t kAnHour = 3600;
// The eighteen Polish letters in code page 1250 and the punctuation of goods names.
constexpr const char* kNamePunctuation =
    "\xb9\xe6\xea\xb3\xf1\xf3\x9c\x9f\xbf\xa5\xc6\xca\xa3\xd1\xd3\x8c\x8f\xaf" ".,+-%()'\" =#";
// One-byte data several commands require: a NUL for packaging ends, the daily report, the clock
// and command 37; 0x01 for clearing packaging and aborts 39 and 91.
const std::string kByte0(1, '\0');
const std::string kByte1(1, '\1');

// A whole number of digits (a leading '-' allowed); empty for anything else.
std::optional<std::int64_t> number(const std::string& text) {
  // At most 18 characters, so any accepted value stays below 10^18 and fits in int64. A lone "-"
  // is rejected next.
  if (text.empty() || text.size() > 18) return std::nullopt;
  const std::size_t start = text[0] == '-' ? 1 : 0;
  if (start == text.size()) return std::nullopt;
  std::int64_t value = 0;
  for (std::size_t i = start; i < text.size(); ++i) {
    // Blanks and '+' are not digits, so fixed-width fields must be zero-padded.
    if (std::isdigit(static_cast<unsigned char>(text[i])) == 0) return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return start == 1 ? -value : value;
}

// 0 when one-byte data is the byte expected, else the code refusing it.
int oneByteRefusal(const std::string& data, const std::string& expected) {
  // An exact match gives 0. A single wrong byte gives the format code 3, and any other length the
  // length code 2.
  if (data == expected) return 0;
  return data.size() == 1 ? kWrongFormat : kWrongLength;
}

std::string withoutTrailingBlanks(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// quantity (thousandths) x price (hundredths) in hundredths, half away from zero.
std::int64_t lineValue(std::int64_t quantity, std::int64_t price) {
  // Example: 1,500 x 1,99 is 1500 x 199 = 298500; adding 500 and dividing by 1000 gives 299, that
  // is 2,99. A negative product is rounded as its magnitude and then negated.
  const std::int64_t product = quantity * price;
  return product >= 0 ? (product + 500) / 1000 : -((-product + 500) / 1000);
}

std::string money(std::int64_t hundredths) {
  char text[32];
  // The sign comes from hundredths, not from whole, so -5 prints as "-0,05" instead of losing its
  // sign in a zero whole part.
  const std::int64_t whole = hundredths / 100;
  const std::int64_t cents = hundredths % 100;
  std::snprintf(text, sizeof text, "%s%lld,%02lld", hundredths < 0 ? "-" : "",
                static_cast<long long>(std::llabs(whole)), static_cast<long long>(std::llabs(cents)));
  return text;
}

std::string quantityText(std::int64_t thousandths) {
  // Quantities reach here only from lines whose handlers refuse anything below 1, so no sign is
  // handled: 1500 prints "1,500".
  char text[32];
  std::snprintf(text, sizeof text, "%lld,%03lld", static_cast<long long>(thousandths / 1000),
                static_cast<long long>(thousandths % 1000));
  return text;
}

std::string lineText(const std::string& name, std::int64_t quantity, std::int64_t price, const std::string& tail) {
  // The name is left-aligned in 32 columns, followed by quantity, price, line value and tail;
  // snprintf truncates anything past the buffer.
  char text[160];
  std::snprintf(text, sizeof text, "%-32s %s x %s = %s%s", name.c_str(), quantityText(quantity).c_str(),
                money(price).c_str(), money(lineValue(quantity, price)).c_str(), tail.c_str());
  return text;
}

std::vector<std::string> render(const Document& d) {
  // Each document starts with a rule of 48 dashes. The cancellation mark and any footer come after
  // the kind's own lines.
  std::vector<std::string> lines{std::string(48, '-')};
  switch (d.kind) {
    case Document::Kind::receipt:
      lines.push_back("PARAGON FISKALNY");
      for (const GoodsLine& line : d.goods) {
        char vat[16];
        std::snprintf(vat, sizeof vat, " VAT %02d", line.vat);
        lines.push_back(lineText(line.name, line.quantity, line.price, vat));
        // Attached packaging gets a line of its own, priced with the goods line's quantity.
        if (line.packagingPrice) lines.push_back(lineText("  opakowanie", line.quantity, *line.packagingPrice, ""));
      }
      if (!d.systemNumber.empty()) lines.push_back("Numer systemowy: " + d.systemNumber);
      lines.push_back("SUMA PLN " + money(d.total));
      // A cancelled receipt has no payment, so it gets no payment or change line. Change is shown
      // only for cash.
      if (!d.cancelled) {
        lines.push_back((d.card ? std::string("KARTA ") : std::string("GOT\xd3WKA ")) + money(d.paid));
        if (!d.card) lines.push_back("RESZTA " + money(d.paid - d.total));
      }
      break;
    case Document::Kind::issuedPackaging:
    case Document::Kind::returnedPackaging:
      lines.push_back(d.kind == Document::Kind::issuedPackaging ? "OPAKOWANIA WYDANE" : "OPAKOWANIA ZWR\xd3" "CONE");
      for (const PackagingLine& line : d.packaging) lines.push_back(lineText(line.name, line.quantity, line.price, ""));
      break;
    case Document::Kind::dailyReport:
      lines.push_back("RAPORT DOBOWY");
      lines.push_back("Suma sprzeda\xbfy PLN " + money(d.total));
      break;
    case Document::Kind::periodicReport:
      lines.push_back("RAPORT OKRESOWY " + d.period);
      break;
  }
  if (d.cancelled) lines.push_back("ANULOWANY");
  if (!d.footer.empty()) lines.push_back(d.footer);
  return lines;
}

std::tm localTime(std::time_t time) {
  std::tm fields{};
  // localtime_r fills this local struct instead of the shared static result of std::localtime.
  localtime_r(&time, &fields);
  return fields;
}

}  // namespace

std::optional<std::time_t> localTimeOf(int year, int month, int day, int hour, int minute, int second) {
  std::tm fields{};
  fields.tm_year = year - 1900;
  fields.tm_mon = month - 1;
  fields.tm_mday = day;
  fields.tm_hour = hour;
  fields.tm_min = minute;
  fields.tm_sec = second;
  // A value of -1 lets mktime decide whether daylight saving applies.
  fields.tm_isdst = -1;
  const std::tm asked = fields;
  const std::time_t time = std::mktime(&fields);
  // mktime normalises out-of-range fields, so comparing them back catches impossible dates: the
  // 31st of a 30-day month comes back as the 1st of the next and is refused. Hour and year are not
  // compared; an hour of 24 or more still shows as a changed day.
  if (time == -1 || fields.tm_mday != asked.tm_mday || fields.tm_mon != asked.tm_mon || fields.tm_min != asked.tm_min ||
      fields.tm_sec != asked.tm_sec) {
    return std::nullopt;
  }
  return time;
}

namespace {

// A day as yyyymmdd.
int dayNumber(const std::tm& fields) {
  // Packing the date as yyyymmdd makes numeric order the same as calendar order.
  return (fields.tm_year + 1900) * 10000 + (fields.tm_mon + 1) * 100 + fields.tm_mday;
}

// Two-digit fields of a text: day, month and year (2000 + yy) from `at`.
std::optional<std::time_t> dateAt(const std::string& text, std::size_t at) {
  const auto day = number(text.substr(at, 2));
  const auto month = number(text.substr(at + 2, 2));
  const auto year = number(text.substr(at + 4, 2));
  if (!day || !month || !year) return std::nullopt;
  // Two-digit years map to 2000-2099, and the time of day is set to noon.
  return localTimeOf(2000 + static_cast<int>(*year), static_cast<int>(*month), static_cast<int>(*day), 12, 0, 0);
}

}  // namespace

bool isGoodsNameCharacter(char c) {
  const auto byte = static_cast<unsigned char>(c);
  // isalnum is limited to bytes below 0x80 because its answer for high bytes depends on the
  // locale. The high bytes that are allowed come only from kNamePunctuation.
  if (std::isalnum(byte) != 0 && byte < 0x80) return true;
  // NUL is excluded because strchr would find the string's terminator and report a match.
  return byte != 0 && std::strchr(kNamePunctuation, c) != nullptr;
}

// By default the computer's time is std::time.
Giga::Giga() : timeSource_([] { return std::time(nullptr); }) {}

// ---------------------------------------------------------------------------------------------
// Contents and settings

std::vector<Command> Giga::commands() const {
  // Each accessor copies under mutex_, giving a consistent snapshot while the simulator thread
  // goes on.
  std::lock_guard lock(mutex_);
  return commands_;
}

std::vector<Document> Giga::documents() const {
  std::lock_guard lock(mutex_);
  return documents_;
}

std::vector<std::string> Giga::printout() const {
  std::lock_guard lock(mutex_);
  return printout_;
}

std::map<std::string, std::int64_t> Giga::packagingMemory() const {
  std::lock_guard lock(mutex_);
  return packagingMemory_;
}

bool Giga::documentOpen() const {
  std::lock_guard lock(mutex_);
  return open_ != Open::none;
}

bool Giga::loggedIn() const {
  std::lock_guard lock(mutex_);
  return loggedIn_;
}

int Giga::drawerOpenings() const {
  std::lock_guard lock(mutex_);
  return drawerOpenings_;
}

std::chrono::seconds Giga::clockOffset() const {
  std::lock_guard lock(mutex_);
  return clockOffset_;
}

void Giga::setCashier(char identifier, std::string password) {
  std::lock_guard lock(mutex_);
  cashierId_ = identifier;
  password_ = std::move(password);
}

// Replaces the offset outright; setTime and setDate add to it instead.
void Giga::setClockOffset(std::chrono::seconds offset) {
  std::lock_guard lock(mutex_);
  clockOffset_ = offset;
}

void Giga::setTimeSource(std::function<std::time_t()> source) {
  std::lock_guard lock(mutex_);
  timeSource_ = std::move(source);
}

void Giga::setFiscal(bool fiscal) {
  std::lock_guard lock(mutex_);
  fiscal_ = fiscal;
}

void Giga::rememberPackaging(std::string key, std::int64_t price) {
  std::lock_guard lock(mutex_);
  packagingMemory_[std::move(key)] = price;
}

void Giga::leaveReceiptOpen() {
  std::lock_guard lock(mutex_);
  loggedIn_ = true;
  open_ = Open::receipt;
  current_ = Document{};
  // One line of 1,000 x 1,00 makes the total 100 hundredths, matching lineValue(1000, 100). The
  // name is not entered in pluMemory_.
  current_.goods.push_back(GoodsLine{1000, 100, 1, std::nullopt, "Towar"});
  current_.total = 100;
}

void Giga::requireDailyReport() {
  std::lock_guard lock(mutex_);
  dailyReportNeeded_ = true;
}

void Giga::setPrintSink(std::function<void(const std::vector<std::string>&)> sink) {
  std::lock_guard lock(mutex_);
  printSink_ = std::move(sink);
}

void Giga::refuseNext(int command, int code, std::size_t times) {
  std::lock_guard lock(mutex_);
  // Refusals queue. onByte uses the first entry with times left whose command matches or is 0, so
  // an earlier catch-all entry wins over a later specific one. Spent entries stay in the list but
  // never match again.
  refusals_.push_back(Refusal{command, code, times});
}

void Giga::silenceNext(int command, bool done) {
  std::lock_guard lock(mutex_);
  // Each entry is used once: onByte removes the first one matching the received number.
  silences_.emplace_back(command, done);
}

void Giga::loseNext(int command) {
  std::lock_guard lock(mutex_);
  losses_.push_back(command);
}

void Giga::stateNext(int digit, std::size_t times) {
  std::lock_guard lock(mutex_);
  // A new call replaces the digit and count instead of queuing.
  stateDigit_ = digit;
  stateTimes_ = times;
}

// ---------------------------------------------------------------------------------------------
// Protocol

void Giga::onByte(std::uint8_t byte, DeviceLink& link) {
  std::lock_guard lock(mutex_);
  // Bytes that do not complete a frame produce no reply.
  const std::optional<ReceivedCommand> received = collector_.put(byte);
  if (!received) return;
  const auto silence = std::find_if(silences_.begin(), silences_.end(),
                                    [&](const std::pair<int, bool>& s) { return s.first == received->number; });
  // Silences and losses apply only to frames with a good check; a frame with a bad check is
  // refused even when scripted.
  if (received->goodCheck && silence != silences_.end()) {
    // A silenced command may still be carried out, but its outcome is dropped and no reply is
    // sent.
    if (silence->second) execute(received->number, received->data);
    silences_.erase(silence);
    commands_.push_back(Command{received->number, received->data, "-"});
    return;
  }
  const auto loss = std::find(losses_.begin(), losses_.end(), received->number);
  if (received->goodCheck && loss != losses_.end()) {
    losses_.erase(loss);
    // A loss drops the open document without printing or registering it; the login stays.
    open_ = Open::none;
    current_ = Document{};
    commands_.push_back(Command{received->number, received->data, "-"});
    return;
  }
  Outcome outcome;
  // Precedence: a wrong check, then a pending state reply, then a scripted refusal, then the real
  // command. A state reply is given for any command number, known or not.
  if (!received->goodCheck) {
    outcome = refused(kWrongCheck);
  } else if (stateTimes_ > 0) {
    --stateTimes_;
    outcome = Outcome{'P', std::string(1, static_cast<char>('0' + stateDigit_)), 0};
  } else {
    const auto refusal = std::find_if(refusals_.begin(), refusals_.end(), [&](const Refusal& r) {
      return r.times > 0 && (r.command == 0 || r.command == received->number);
    });
    if (refusal != refusals_.end()) {
      --refusal->times;
      outcome = refused(refusal->code);
    } else {
      outcome = execute(received->number, received->data);
    }
  }
  if (outcome.letter == 'E') {
    // 'E' replies carry the code as two digits: code 4 becomes "04", so the record shows "E04".
    const char digits[] = {static_cast<char>('0' + outcome.code / 10 % 10), static_cast<char>('0' + outcome.code % 10)};
    outcome.rest.assign(digits, 2);
  }
  // Done commands record an empty refusal even when the reply carries data (the clock, clearing
  // packaging). Other commands record the letter and rest, such as "P0".
  const std::string refusal = outcome.letter == 'O' ? std::string() : outcome.letter + outcome.rest;
  commands_.push_back(Command{received->number, received->data, refusal});
  link.reply(replyFrame(received->sequence, outcome.letter, outcome.rest));
}

Giga::Outcome Giga::execute(int command, const std::string& data) {
  // Only the drawer case reads this.
  const bool documentOpen = open_ != Open::none;
  switch (command) {
    case kStatus:
      // Status takes no data or a single NUL and changes nothing.
      return data.empty() || data == kByte0 ? Outcome{} : refused(kWrongLength);
    case kLogin:
      return login(data);
    case kGoodsLine:
      return goodsLine(data);
    case kSystemNumber:
      return systemNumber(data);
    case kPayment:
      return payment(data);
    case kIssuedPackaging:
    case kReturnedPackaging:
      return packagingLine(command, data);
    case kIssuedPackagingEnd:
    case kReturnedPackagingEnd:
      return packagingEnd(command, data);
    case kClearPackaging:
      return clearPackaging(data);
    case kAbort2007:
    case kAbortPrinted:
    case kAbortUnprinted:
    case kAbortEnd:
      return abort(command, data);
    case kDailyReport:
      return dailyReport(data);
    case kPeriodicReport:
      return periodicReport(data);
    case kFooter:
      return footer(data);
    case kDrawer:
      if (!data.empty()) return refused(kWrongLength);
      // An opening is counted only when no document is open.
      if (documentOpen) return refused(kWrongOrder);
      ++drawerOpenings_;
      return Outcome{};
    case kReadClock:
      return readClock(data);
    case kSetTime:
      return setTime(data);
    case kSetDate:
      return setDate(data);
    default:
      return refused(kUnknownCommand);
  }
}

Giga::Outcome Giga::login(const std::string& data) {
  // The data is the identifier byte followed by a password of up to 3 bytes, such as "1000" for
  // the default cashier '1' with password "000".
  if (data.empty() || data.size() > 4) return refused(kWrongLength);
  // With a document open, the login is refused and loggedIn_ keeps its earlier value.
  if (open_ != Open::none) return refused(kLoginRefused);
  if (data[0] != cashierId_) return refused(kWrongCashier);
  if (data.substr(1) != password_) return refused(kWrongPassword);
  loggedIn_ = true;
  return Outcome{};
}

Giga::Outcome Giga::goodsLine(const std::string& data) {
  // quantity (9), unit (4), price (10), VAT (2), packaging flag (1) and price (10), name (32)
  if (data.size() != 68) return refused(kWrongLength);
  // Checks run in this order, so a line failing several of them gets the earliest code. Nothing
  // changes until every check has passed.
  if (!loggedIn_) return refused(kNotLoggedIn);
  if (open_ != Open::none && open_ != Open::receipt) return refused(kWrongOrder);
  if (dailyReportNeeded_) return refused(kDailyReportNeeded);
  // Field offsets: quantity 0-8, unit 9-12 (not read), price 13-22, VAT 23-24, flag 25, packaging
  // price 26-35, name 36-67.
  const auto quantity = number(data.substr(0, 9));
  const auto price = number(data.substr(13, 10));
  const auto vat = number(data.substr(23, 2));
  const char packagingFlag = data[25];
  // The packaging price must be digits even when the flag is '0'.
  const auto packagingPrice = number(data.substr(26, 10));
  if (!quantity || !price || !vat || !packagingPrice || (packagingFlag != '0' && packagingFlag != '1')) {
    return refused(kWrongFormat);
  }
  if (*quantity <= 0) return refused(kWrongQuantity);
  if (*price <= 0) return refused(kWrongPrice);
  if (*vat < kLowestVat || *vat > kHighestVat) return refused(kVatNotProgrammed);
  const std::string name = withoutTrailingBlanks(data.substr(36, 32));
  if (name.empty()) return refused(kWrongName);
  if (!std::all_of(name.begin(), name.end(), isGoodsNameCharacter)) return refused(kNameCharacters);
  const auto known = pluMemory_.find(name);
  // A known name keeps its VAT id, and a new name needs room in the 2000-name memory.
  if (known != pluMemory_.end() && known->second != *vat) return refused(kVatChange);
  if (known == pluMemory_.end() && pluMemory_.size() >= kPluCapacity) return refused(kPluMemoryFull);
  // Repeating a name already on the receipt is always allowed. A new name is refused once 100
  // distinct names are on it; sort and unique count them.
  const bool inReceipt = open_ == Open::receipt && std::any_of(current_.goods.begin(), current_.goods.end(),
                                                                [&](const GoodsLine& l) { return l.name == name; });
  if (!inReceipt && open_ == Open::receipt) {
    std::vector<std::string> names;
    for (const GoodsLine& line : current_.goods) names.push_back(line.name);
    std::sort(names.begin(), names.end());
    if (static_cast<std::size_t>(std::unique(names.begin(), names.end()) - names.begin()) >= kReceiptPluLimit) {
      return refused(kTooManyPlu);
    }
  }
  GoodsLine line{*quantity, *price, static_cast<int>(*vat), std::nullopt, name};
  if (packagingFlag == '1') {
    if (*packagingPrice <= 0) return refused(kWrongPackagingPrice);
    if (const int code = checkPackaging(name, *packagingPrice)) return refused(code);
    // Attached packaging is remembered under the goods name.
    packagingMemory_[name] = *packagingPrice;
    line.packagingPrice = *packagingPrice;
  }
  pluMemory_[name] = line.vat;
  // The first accepted line opens the receipt with an empty document.
  if (open_ == Open::none) {
    open_ = Open::receipt;
    current_ = Document{};
  }
  // The total adds the goods value and any packaging value: quantity 2,000 at 3,50 with packaging
  // at 0,50 gives 700 + 100 = 800 hundredths.
  current_.total += lineValue(line.quantity, line.price) +
                    (line.packagingPrice ? lineValue(line.quantity, *line.packagingPrice) : 0);
  current_.goods.push_back(std::move(line));
  return Outcome{};
}

Giga::Outcome Giga::systemNumber(const std::string& data) {
  // Up to 17 bytes, and only in an open receipt; a second one replaces the first.
  if (data.empty() || data.size() > 17) return refused(kWrongLength);
  if (open_ != Open::receipt) return refused(kWrongOrder);
  current_.systemNumber = data;
  return Outcome{};
}

Giga::Outcome Giga::payment(const std::string& data) {
  // form (1), 20 characters, amount (10)
  if (data.size() != 31) return refused(kWrongLength);
  if (open_ != Open::receipt) return refused(kWrongOrder);
  const char form = data[0];
  // The amount is at 21-30. For cash the 20 characters before it must all be '0'; for a card they
  // are not read.
  const auto amount = number(data.substr(21, 10));
  if (!amount || (form != '0' && form != '1') || (form == '0' && data.substr(1, 20) != std::string(20, '0'))) {
    return refused(kWrongFormat);
  }
  const bool card = form == '1';
  // A card must pay exactly the total (12) and cash must cover it (13). A total of 800 paid with
  // 1000 in cash prints change of 2,00.
  if (card ? *amount != current_.total : *amount < current_.total) {
    return refused(card ? kWrongAmount : kAmountTooSmall);
  }
  current_.card = card;
  current_.paid = *amount;
  // Sales per VAT id count goods only; attached packaging is in the receipt total but not in these
  // sums.
  for (const GoodsLine& line : current_.goods) salesSinceReport_[line.vat] += lineValue(line.quantity, line.price);
  ++receiptsSinceReport_;
  open_ = Open::none;
  // printCurrent prints and empties current_ after open_ is cleared.
  printCurrent();
  return Outcome{};
}

Giga::Outcome Giga::packagingLine(int command, const std::string& data) {
  // quantity (9), unit (4), price (10), name (32)
  if (data.size() != 55) return refused(kWrongLength);
  if (!loggedIn_) return refused(kNotLoggedIn);
  // Field offsets: quantity 0-8, unit 9-12 (not read), price 13-22, name 23-54. Lines of the same
  // kind continue the open document; any other open document gives 5.
  const Open kind = command == kIssuedPackaging ? Open::issuedPackaging : Open::returnedPackaging;
  if (open_ != Open::none && open_ != kind) return refused(kWrongOrder);
  const auto quantity = number(data.substr(0, 9));
  const auto price = number(data.substr(13, 10));
  if (!quantity || !price) return refused(kWrongFormat);
  if (*quantity <= 0) return refused(kWrongPackagingQuantity);
  if (*price <= 0) return refused(kWrongPackagingPrice);
  const std::string name = withoutTrailingBlanks(data.substr(23, 32));
  if (name.empty()) return refused(kWrongPackagingName);
  if (const int code = checkPackaging(name, *price)) return refused(code);
  // The price is remembered under the packaging name before the document opens.
  packagingMemory_[name] = *price;
  if (open_ == Open::none) {
    open_ = kind;
    current_ = Document{};
    current_.kind = kind == Open::issuedPackaging ? Document::Kind::issuedPackaging : Document::Kind::returnedPackaging;
  }
  current_.total += lineValue(*quantity, *price);
  current_.packaging.push_back(PackagingLine{*quantity, *price, name});
  return Outcome{};
}

Giga::Outcome Giga::packagingEnd(int command, const std::string& data) {
  // The data must be a single NUL, and the end must match the kind of document open.
  if (const int code = oneByteRefusal(data, kByte0)) return refused(code);
  const Open kind = command == kIssuedPackagingEnd ? Open::issuedPackaging : Open::returnedPackaging;
  if (open_ != kind) return refused(kWrongOrder);
  open_ = Open::none;
  printCurrent();
  return Outcome{};
}

Giga::Outcome Giga::clearPackaging(const std::string& data) {
  if (const int code = oneByteRefusal(data, kByte1)) return refused(code);
  packagingMemory_.clear();
  // The reply carries the status byte 0xAA after the usual '0'.
  return Outcome{'O', std::string(1, static_cast<char>(0xAA)), 0};
}

Giga::Outcome Giga::abort(int command, const std::string& data) {
  switch (command) {
    case kAbort2007:
      // 81 only checks its data and changes nothing.
      return data == "1" + std::string(31, '0') ? Outcome{} : refused(kWrongAbortData);
    case kAbortPrinted:
      if (const int code = oneByteRefusal(data, kByte1)) return refused(code);
      // 39 needs a document that is open and not yet cancelled. It prints the document marked
      // cancelled and leaves open_ cancelled until 37; a cancelled receipt adds nothing to the
      // sales since the report.
      if (open_ == Open::none || open_ == Open::cancelled) return refused(kWrongOrder);
      open_ = Open::cancelled;
      current_.cancelled = true;
      printCurrent();
      return Outcome{};
    case kAbortUnprinted:
      if (const int code = oneByteRefusal(data, kByte1)) return refused(code);
      // 91 drops the open document unprinted. After a 39 the cancelled state stays, so 37 is still
      // needed.
      if (open_ != Open::cancelled) open_ = Open::none;
      current_ = Document{};
      return Outcome{};
    default:  // kAbortEnd
      if (const int code = oneByteRefusal(data, kByte0)) return refused(code);
      // 37 closes only a cancelled document.
      if (open_ != Open::cancelled) return refused(kWrongOrder);
      open_ = Open::none;
      return Outcome{};
  }
}

Giga::Outcome Giga::dailyReport(const std::string& data) {
  if (const int code = oneByteRefusal(data, kByte0)) return refused(code);
  if (open_ != Open::none) return refused(kWrongOrder);
  Document report;
  report.kind = Document::Kind::dailyReport;
  // The report total sums all VAT ids; then the counters reset and the daily-report requirement is
  // lifted.
  for (const auto& [vat, value] : salesSinceReport_) report.total += value;
  salesSinceReport_.clear();
  receiptsSinceReport_ = 0;
  dailyReportNeeded_ = false;
  // setDate refuses any day before this one.
  lastDailyReport_ = printerTime();
  print(std::move(report));
  return Outcome{};
}

Giga::Outcome Giga::periodicReport(const std::string& data) {
  // The data holds the from-date DDMMYY, the to-date DDMMYY, then a type byte 0x00 or 0x01.
  if (data.size() != 13) return refused(kWrongLength);
  if (open_ != Open::none) return refused(kWrongOrder);
  if (!fiscal_) return refused(kNoSuchReports);
  const auto from = dateAt(data, 0);
  const auto to = dateAt(data, 6);
  // A bad date gives 15 even when the type byte is also bad; a bad type gives 3 only when both
  // dates are valid.
  if (!from || !to || (data[12] != '\0' && data[12] != '\1')) return refused(!from || !to ? kWrongDate : kWrongFormat);
  // Equal dates are allowed.
  if (*to < *from) return refused(kWrongRange);
  Document report;
  report.kind = Document::Kind::periodicReport;
  // The period text is the two date fields joined by '-', followed by " pelny" for type 0x01 or "
  // skrocony" for 0x00.
  report.period = data.substr(0, 6) + "-" + data.substr(6, 6) + (data[12] == '\1' ? " pelny" : " skrocony");
  print(std::move(report));
  return Outcome{};
}

Giga::Outcome Giga::footer(const std::string& data) {
  if (data.empty() || data.size() > 32) return refused(kWrongLength);
  // A footer may follow only a daily or periodic report that is the last document and has no
  // footer yet. It is stored on that report and printed as a line of its own.
  const bool afterReport = !documents_.empty() && (documents_.back().kind == Document::Kind::dailyReport ||
                                                   documents_.back().kind == Document::Kind::periodicReport);
  if (open_ != Open::none || !afterReport || !documents_.back().footer.empty()) return refused(kWrongOrder);
  documents_.back().footer = data;
  printout_.push_back(data);
  // The sink runs with mutex_ held, as in print.
  if (printSink_) printSink_({data});
  return Outcome{};
}

Giga::Outcome Giga::readClock(const std::string& data) {
  if (const int code = oneByteRefusal(data, kByte0)) return refused(code);
  const std::tm now = localTime(printerTime());
  char text[32];
  // The 14 digits DDMMYYYYhhmmss come from the printer's time, offset included.
  std::snprintf(text, sizeof text, "%02d%02d%04d%02d%02d%02d", now.tm_mday, now.tm_mon + 1, now.tm_year + 1900,
                now.tm_hour, now.tm_min, now.tm_sec);
  return Outcome{'O', text, 0};
}

Giga::Outcome Giga::setTime(const std::string& data) {
  if (data.size() != 6) return refused(kWrongLength);
  // Allowed only with no document open and before the first receipt since the last daily report.
  if (open_ != Open::none || receiptsSinceReport_ > 0) return refused(kWrongOrder);
  const auto hour = number(data.substr(0, 2));
  const auto minute = number(data.substr(2, 2));
  const auto second = number(data.substr(4, 2));
  if (!hour || !minute || !second) return refused(kWrongFormat);
  const std::time_t current = printerTime();
  const std::tm today = localTime(current);
  // Today's date is kept; only the time of day changes.
  const auto wanted = localTimeOf(today.tm_year + 1900, today.tm_mon + 1, today.tm_mday, static_cast<int>(*hour),
                             static_cast<int>(*minute), static_cast<int>(*second));
  // localTimeOf's field comparison refuses impossible times such as minute 60.
  if (!wanted || *hour > 23) return refused(kWrongTime);
  // The change may be at most an hour either way: from 10:00:00 a request for 11:00:00 passes
  // (3600 s), but 11:00:01 does not.
  if (std::llabs(static_cast<long long>(*wanted - current)) > kAnHour) return refused(kTimeChangeTooBig);
  // Adding the difference makes printerTime read the wanted time now, such as +1800 s for moving
  // 10:00 to 10:30.
  clockOffset_ += std::chrono::seconds(*wanted - current);
  return Outcome{};
}

Giga::Outcome Giga::setDate(const std::string& data) {
  if (data.size() != 6) return refused(kWrongLength);
  if (open_ != Open::none) return refused(kWrongOrder);
  const auto day = dateAt(data, 0);
  if (!day) return refused(kWrongDate);
  const std::time_t current = printerTime();
  const std::tm now = localTime(current);
  const std::tm date = localTime(*day);
  // Refused when the new day is before the day of the last daily report. A value of 0 means no
  // report yet, so any date passes.
  if (lastDailyReport_ != 0 && dayNumber(date) < dayNumber(localTime(lastDailyReport_))) return refused(kDateTooEarly);
  // The time of day is kept; only the date moves.
  const auto wanted =
      localTimeOf(date.tm_year + 1900, date.tm_mon + 1, date.tm_mday, now.tm_hour, now.tm_min, now.tm_sec);
  if (!wanted) return refused(kWrongDate);
  clockOffset_ += std::chrono::seconds(*wanted - current);
  return Outcome{};
}

int Giga::checkPackaging(const std::string& key, std::int64_t price) const {
  const auto known = packagingMemory_.find(key);
  // A known key gives 0 at the same price and 78 at another. An unknown key gives 77 once 100 keys
  // are stored. Nothing is stored here; callers store after their checks.
  if (known != packagingMemory_.end()) return known->second == price ? 0 : kPriceConflict;
  return packagingMemory_.size() >= kPackagingCapacity ? kPackagingMemoryFull : 0;
}

void Giga::printCurrent() {
  // Resetting after the move makes the next document start empty, whatever the move left behind.
  print(std::move(current_));
  current_ = Document{};
}

void Giga::print(Document document) {
  // Rendered before the document is moved into documents_.
  const std::vector<std::string> lines = render(document);
  printout_.insert(printout_.end(), lines.begin(), lines.end());
  documents_.push_back(std::move(document));
  // The sink runs on the caller's thread with mutex_ held, so it must not call this Giga's
  // accessors, which lock the same mutex.
  if (printSink_) printSink_(lines);
}

// The computer's time from timeSource_ plus the offset in seconds.
std::time_t Giga::printerTime() const { return timeSource_() + clockOffset_.count(); }

}  // namespace dob::sim::elemis
