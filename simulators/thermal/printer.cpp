/*
 * Simulates the fiscal printer. onByte takes mutex_ and hands each byte to take, which handles
 * power, answers ENQ and DLE, clears on CAN, and feeds other bytes to the FrameCollector. Each
 * finished body passes through onFrame (logging and frame-numbered faults), then execute (check
 * code, scripted faults, paper and confirmation traps), then run, which dispatches by mnemonic.
 * Frames and enquiries arriving while busy() is true wait in kept_ and heldEnquiries_ until resume
 * replays them. receipts_.back() is the open receipt whenever receiptOpen_ is set. Public methods
 * lock mutex_, while private helpers expect it to be held already.
 */
#include "simulators/thermal/printer.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <numeric>

namespace dob::sim::thermal {

namespace {

// Error numbers that a handler returns; execute stores them in lastError_, which #s reports.
constexpr int kBadCheck = 2;
constexpr int kBadParameterCount = 3;
constexpr int kBadParameter = 4;
constexpr int kBadDate = 7;
constexpr int kClockChangeTooLarge = 10;
constexpr int kBadName = 16;
constexpr int kBadQuantity = 17;
constexpr int kBadRate = 18;
constexpr int kBadPrice = 19;
constexpr int kBadValue = 20;
constexpr int kNoReceipt = 21;
constexpr int kBadAmounts = 26;
constexpr int kBadTotal = 27;
constexpr int kEndWithoutReceipt = 29;
constexpr int kBadAmount = 34;
constexpr int kInTransaction = 95;
constexpr int kReceiptTimeLimit = 96;

// Counted in CP1250 bytes after conversion; longer names are refused with kBadName.
constexpr std::size_t kLongestName = 40;

// Only uppercase counts, so a check code written as "ab" is treated as absent.
bool isUpperHex(char c) { return std::isdigit(static_cast<unsigned char>(c)) || (c >= 'A' && c <= 'F'); }

// Whether the frame carries a check code: all but the clock read and the drawer.
bool isChecked(const Command& command) {
  if (command.mnemonic == "#c") return false;
  // A drawer frame with parameter 1 or 3 skips the check. The same mnemonic with other parameters
  // is a package line and is checked.
  if (command.mnemonic == "$d" && command.parameters.size() == 1 &&
      (command.parameters[0] == 1 || command.parameters[0] == 3)) {
    return false;
  }
  return true;
}

bool validDate(long year, long month, long day) {
  static constexpr int kDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 0 || year > 99 || month < 1 || month > 12 || day < 1 || day > kDays[month - 1]) return false;
  // The table allows 29 February; this test keeps day 29 only when the two-digit year divides by
  // 4. For example, 24-02-29 is valid and 23-02-29 is not.
  return month != 2 || day <= 28 || year % 4 == 0;
}

std::string twoDigits(long value) {
  char text[8];
  // value % 100 keeps two digits, so the tm_year 124 that clockText passes prints as "24".
  std::snprintf(text, sizeof text, "%02ld", value % 100);
  return text;
}

std::string numbered(int number) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d", number);
  return text;
}

// The part of a line that must add up to the receipt's total at closing.
std::int64_t lineAmount(const ReceiptLine& line) { return line.value - line.discount; }

// Hundredths times thousandths, in hundredths, half away from zero.
std::int64_t roundedProduct(std::int64_t amount, std::int64_t quantity) {
  // Hundredths times thousandths gives hundred-thousandths. Adding ±500 before the truncating
  // division rounds half away from zero: 250 × 1500 = 375000 gives 375, and 1 × 500 gives 1.
  const std::int64_t product = amount * quantity;
  return (product + (product >= 0 ? 500 : -500)) / 1000;
}

// Output longer than 255 characters is cut by snprintf.
std::string formatted(const char* format, const std::string& first, const std::string& second) {
  char text[256];
  std::snprintf(text, sizeof text, format, first.c_str(), second.c_str());
  return text;
}

}  // namespace

ThermalPrinter::ThermalPrinter() = default;

// ---- Setup and state ------------------------------------------------------------------------------------------

void ThermalPrinter::setTypeText(std::string text) {
  // Every public setter and accessor takes mutex_, the lock that onByte holds while it runs the
  // protocol.
  std::lock_guard lock(mutex_);
  typeText_ = std::move(text);
}

void ThermalPrinter::setFirmwareVersion(std::string version) {
  std::lock_guard lock(mutex_);
  version_ = std::move(version);
}

void ThermalPrinter::setClockOffset(std::chrono::seconds offset) {
  std::lock_guard lock(mutex_);
  clockOffset_ = offset;
}

void ThermalPrinter::setRates(std::string rates) {
  std::lock_guard lock(mutex_);
  rates_ = std::move(rates);
}

void ThermalPrinter::requireReportConfirmation(bool required) {
  std::lock_guard lock(mutex_);
  confirmReports_ = required;
}

std::vector<Receipt> ThermalPrinter::receipts() const {
  std::lock_guard lock(mutex_);
  return receipts_;
}

std::size_t ThermalPrinter::registeredCount() const {
  std::lock_guard lock(mutex_);
  // Counts receipts whose end is payments, thermal or zero; any other end is left out.
  return static_cast<std::size_t>(std::count_if(receipts_.begin(), receipts_.end(), [](const Receipt& receipt) {
    return receipt.end == Receipt::End::payments || receipt.end == Receipt::End::thermal ||
           receipt.end == Receipt::End::zero;
  }));
}

std::vector<Report> ThermalPrinter::reports() const {
  std::lock_guard lock(mutex_);
  return reports_;
}

std::size_t ThermalPrinter::drawerOpenings() const {
  std::lock_guard lock(mutex_);
  return drawerOpenings_;
}

std::vector<std::string> ThermalPrinter::goodsChecked() const {
  std::lock_guard lock(mutex_);
  return goodsChecked_;
}

std::map<std::string, char> ThermalPrinter::goodsLock() const {
  std::lock_guard lock(mutex_);
  return goodsLock_;
}

std::vector<std::string> ThermalPrinter::printout() const {
  std::lock_guard lock(mutex_);
  return printout_;
}

std::size_t ThermalPrinter::framesReceived() const {
  std::lock_guard lock(mutex_);
  return frames_.size();
}

std::vector<std::string> ThermalPrinter::frames() const {
  std::lock_guard lock(mutex_);
  return frames_;
}

bool ThermalPrinter::receiptOpen() const {
  std::lock_guard lock(mutex_);
  return receiptOpen_;
}

int ThermalPrinter::lastError() const {
  std::lock_guard lock(mutex_);
  return lastError_;
}

bool ThermalPrinter::copyOnOriginal() const {
  std::lock_guard lock(mutex_);
  return copyOnOriginal_;
}

// ---- Faults and the operator ----------------------------------------------------------------------------------

void ThermalPrinter::failNext(std::string mnemonic, int error) {
  std::lock_guard lock(mutex_);
  // One pending failure per mnemonic, and a second call replaces the first. execute consumes it
  // only on a matching frame that passed the check code.
  failNext_[std::move(mnemonic)] = error;
}

void ThermalPrinter::failFrame(std::size_t number, int error) {
  std::lock_guard lock(mutex_);
  // Keyed by the frame's 1-based position in frames_, which counts every frame received while
  // powered, including refused ones.
  failFrame_[number] = error;
}

void ThermalPrinter::runOutOfPaperAtNext(std::string mnemonic) {
  std::lock_guard lock(mutex_);
  paperOutAt_ = std::move(mnemonic);
}

void ThermalPrinter::setPaperOut(bool out) {
  std::lock_guard lock(mutex_);
  paperOut_ = out;
  // Restarts the count of mechanism answers that leads to a paper change.
  paperOutAnswers_ = 0;
}

void ThermalPrinter::setMechanismError(bool failed) {
  std::lock_guard lock(mutex_);
  mechanismError_ = failed;
}

void ThermalPrinter::changePaperWhenAsked(std::size_t mechanismRequests, bool switchOffAndOn) {
  std::lock_guard lock(mutex_);
  // Once paper is out, the paperChangeAfter_-th DLE answer puts paper back; zero means paper never
  // comes back this way.
  paperChangeAfter_ = mechanismRequests;
  restartAtPaperChange_ = switchOffAndOn;
}

void ThermalPrinter::confirm() {
  std::lock_guard lock(mutex_);
  // The report kept at the front of kept_ runs when a later byte arrives and busy() allows it.
  awaitingConfirmation_ = false;
}

void ThermalPrinter::confirmAfterEnquiries(std::size_t count) {
  std::lock_guard lock(mutex_);
  confirmAfter_ = count;
}

void ThermalPrinter::cancelReceiptAtNext(std::string mnemonic) {
  std::lock_guard lock(mutex_);
  cancelAt_ = std::move(mnemonic);
}

void ThermalPrinter::answerNextEnquiryWith(std::string bytes) {
  std::lock_guard lock(mutex_);
  // Used once, in place of the status byte; it takes precedence over silenced enquiries.
  nextEnquiryAnswer_ = std::move(bytes);
}

void ThermalPrinter::silenceNextEnquiries(std::size_t count) {
  std::lock_guard lock(mutex_);
  silentEnquiries_ = count;
}

// ---- Power ----------------------------------------------------------------------------------------------------

void ThermalPrinter::switchOff() {
  std::lock_guard lock(mutex_);
  powerDown();
}

void ThermalPrinter::powerDown() {
  poweredOn_ = false;
  // An open receipt is marked powerLost and closed, not removed, so receipts() still lists it.
  if (receiptOpen_) {
    receipts_.back().end = Receipt::End::powerLost;
    receiptOpen_ = false;
  }
  // A partial frame, kept frames and held enquiries are all dropped, so nothing queued before the
  // cut runs after power returns.
  collector_.reset();
  kept_.clear();
  heldEnquiries_ = 0;
  awaitingConfirmation_ = false;
  goodsCheckOpen_ = false;
}

void ThermalPrinter::switchOn() {
  std::lock_guard lock(mutex_);
  // Only when off, so switching on a running printer does not clear its last error.
  if (!poweredOn_) powerUp();
}

void ThermalPrinter::powerUp() {
  poweredOn_ = true;
  // Cancels any pending automatic restart and reports the last command as done with no error.
  backOnAfter_ = 0;
  lastDone_ = true;
  lastError_ = 0;
}

bool ThermalPrinter::poweredOn() const {
  std::lock_guard lock(mutex_);
  return poweredOn_;
}

void ThermalPrinter::switchOffAtFrame(std::string mnemonic, int occurrence, std::function<void()> then,
                                      std::size_t backOnAfterBytes) {
  std::lock_guard lock(mutex_);
  // An occurrence below 1 is raised to 1; switchedOffAt counts remaining down.
  powerCutAt_ = PowerCut{std::move(mnemonic), std::max(1, occurrence), std::move(then), backOnAfterBytes};
}

std::size_t ThermalPrinter::bytesWhileOff() const {
  std::lock_guard lock(mutex_);
  return bytesWhileOff_;
}

// ---- The protocol ---------------------------------------------------------------------------------------------

std::uint8_t ThermalPrinter::statusByte() const {
  // Bit 0x04 marks a successful last command and 0x02 an open receipt; for example, success with a
  // receipt open gives 0x66.
  return static_cast<std::uint8_t>(0x60 | (lastDone_ ? 0x04 : 0) | (receiptOpen_ ? 0x02 : 0));
}

std::uint8_t ThermalPrinter::mechanismByte() const {
  const bool stopped = paperOut_ || mechanismError_;
  // 0x04 is set only while neither fault is present; paper out alone gives 0x72.
  return static_cast<std::uint8_t>(0x70 | (stopped ? 0 : 0x04) | (paperOut_ ? 0x02 : 0) | (mechanismError_ ? 0x01 : 0));
}

void ThermalPrinter::answerEnquiry(DeviceLink& link) {
  // A scripted answer comes first, then silenced enquiries, then the real status byte.
  if (nextEnquiryAnswer_) {
    link.reply(*nextEnquiryAnswer_);
    nextEnquiryAnswer_.reset();
    return;
  }
  if (silentEnquiries_ > 0) {
    --silentEnquiries_;
    return;
  }
  link.reply(std::string(1, static_cast<char>(statusByte())));
}

void ThermalPrinter::resume(DeviceLink& link) {
  // Runs kept frames in arrival order until one makes the printer busy again. Only once all have
  // run are the held enquiries answered, each with the status as it is now.
  while (!busy() && !kept_.empty()) {
    Kept frame = std::move(kept_.front());
    kept_.pop_front();
    execute(frame.body, link, frame.confirmed, frame.error);
  }
  if (busy()) return;
  for (; heldEnquiries_ > 0; --heldEnquiries_) answerEnquiry(link);
}

void ThermalPrinter::onByte(std::uint8_t byte, DeviceLink& link) {
  // The power-cut callback is taken out under the lock and run after it is released, so it runs
  // without mutex_ held.
  std::function<void()> switchedOff;
  {
    std::lock_guard lock(mutex_);
    switchedOff = take(byte, link);
  }
  if (switchedOff) switchedOff();
}

std::function<void()> ThermalPrinter::take(std::uint8_t byte, DeviceLink& link) {
  // While off, every byte is counted and ignored. If a restart is scheduled, the backOnAfter_-th
  // byte switches the printer on, and that byte is still ignored.
  if (!poweredOn_) {
    ++bytesWhileOff_;
    if (backOnAfter_ > 0 && --backOnAfter_ == 0) powerUp();
    return {};
  }
  // There is no timer, so waiting work is retried on each incoming byte. For example, after
  // confirm() the waiting report runs when the driver's next byte arrives.
  if (!busy() && (!kept_.empty() || heldEnquiries_ > 0)) resume(link);
  switch (byte) {
    case kEnq:
      // With confirmAfter_ at 3, the third held ENQ ends the wait, and the next byte's resume runs
      // the report and answers all three.
      if (busy()) {
        ++heldEnquiries_;
        if (awaitingConfirmation_ && confirmAfter_ > 0 && heldEnquiries_ >= confirmAfter_) awaitingConfirmation_ = false;
      } else {
        answerEnquiry(link);
      }
      return {};
    case kDle:
      // Answered even while busy, since the mechanism byte does not depend on the command queue.
      answerMechanismRequest(link);
      return {};
    case kCan:
      // Drops only a partly collected frame; a frame already handed on is not affected.
      collector_.reset();
      return {};
    default:
      break;
  }
  // Control bytes return above and never reach the collector, so an ENQ, DLE or CAN between frame
  // bytes is not part of the body.
  switch (collector_.feed(byte)) {
    case FrameCollector::Result::frame:
      // The frame at which power is cut is neither logged nor executed.
      if (switchedOffAt(collector_.body())) {
        std::function<void()> then = std::move(powerCutAt_->then);
        powerCutAt_.reset();
        return then;
      }
      onFrame(collector_.body(), link);
      return {};
    case FrameCollector::Result::dropped:
      // An oversized frame is not logged, but the status shows a failure.
      lastDone_ = false;
      lastError_ = kBadParameter;
      return {};
    case FrameCollector::Result::none:
      return {};
  }
  return {};
}

void ThermalPrinter::answerMechanismRequest(DeviceLink& link) {
  link.reply(std::string(1, static_cast<char>(mechanismByte())));
  // The status byte is sent first, so with paperChangeAfter_ at 2 the second answer still shows
  // paper out and only then clears it. The optional power cycle loses any open receipt.
  if (!paperOut_ || paperChangeAfter_ == 0 || ++paperOutAnswers_ < paperChangeAfter_) return;
  paperOutAnswers_ = 0;
  if (restartAtPaperChange_) {
    powerDown();
    powerUp();
  }
  paperOut_ = false;
}

bool ThermalPrinter::switchedOffAt(const std::string& body) {
  if (!powerCutAt_) return false;
  const std::optional<Command> command = parseBody(body);
  // Only frames with the named mnemonic count down, so occurrence 2 cuts at the second such frame;
  // an unparsable body never counts.
  if (!command || command->mnemonic != powerCutAt_->mnemonic || --powerCutAt_->remaining > 0) return false;
  powerDown();
  // Zero leaves the printer off until switchOn.
  backOnAfter_ = powerCutAt_->backOnAfterBytes;
  return true;
}

void ThermalPrinter::onFrame(const std::string& body, DeviceLink& link) {
  frames_.push_back(body);
  int scripted = 0;
  if (const auto failure = failFrame_.find(frames_.size()); failure != failFrame_.end()) {
    scripted = failure->second;
    failFrame_.erase(failure);
  }
  // Queued with its frame-numbered error, so that error still applies when the frame runs later in
  // arrival order.
  if (busy()) {
    kept_.push_back(Kept{body, false, scripted});
    return;
  }
  execute(body, link, false, scripted);
}

void ThermalPrinter::execute(const std::string& body, DeviceLink& link, bool confirmed, int scriptedError) {
  // Checks run in order: parse, check code, frame-numbered error, failNext_, paper-out trap,
  // cancel trap, report confirmation, and finally run. Each step applies only while no error has
  // been found.
  std::optional<Command> command = parseBody(body);
  int error = 0;
  if (!command) {
    error = kBadParameter;
  } else if (isChecked(*command)) {
    std::string& data = command->data;
    const bool present = data.size() >= 2 && isUpperHex(data[data.size() - 2]) && isUpperHex(data.back());
    char expected[3];
    // The code covers the whole body except its own two hex digits, parameters and mnemonic
    // included.
    std::snprintf(expected, sizeof expected, "%02X", checkCode(std::string_view(body).substr(0, body.size() - 2)));
    if (!present || data.compare(data.size() - 2, 2, expected) != 0) {
      error = kBadCheck;
    } else {
      // Handlers see the data without the check code.
      data.resize(data.size() - 2);
    }
  }
  if (error == 0 && scriptedError != 0) error = scriptedError;
  if (error == 0) {
    const auto failure = failNext_.find(command->mnemonic);
    if (failure != failNext_.end()) {
      error = failure->second;
      failNext_.erase(failure);
    }
  }
  // The frame that runs out of paper is neither executed nor given a status. It goes back to the
  // front of kept_, ahead of later frames, and runs once resume finds the printer free.
  if (error == 0 && paperOutAt_ == command->mnemonic) {
    paperOutAt_.reset();
    paperOut_ = true;
    kept_.push_front(Kept{body, confirmed, 0});
    return;
  }
  // Taken only while a receipt is open. The receipt is closed as cancelled by the printer, and the
  // frame itself fails with kReceiptTimeLimit.
  if (error == 0 && cancelAt_ == command->mnemonic && receiptOpen_) {
    cancelAt_.reset();
    receipts_.back().end = Receipt::End::cancelledByPrinter;
    receiptOpen_ = false;
    print({"PARAGON ANULOWANY PRZEZ DRUKARK\xCA"});
    error = kReceiptTimeLimit;
  }
  // The report is kept with confirmed set, so when resume runs it later it does not wait a second
  // time.
  if (error == 0 && command->mnemonic == "#r" && confirmReports_ && !confirmed && !receiptOpen_) {
    awaitingConfirmation_ = true;
    kept_.push_front(Kept{body, true, 0});
    return;
  }
  if (error == 0) {
    const int outcome = run(*command, link);
    if (outcome < 0) return;  // a query, or a report waiting for the operator: the status stays
    error = outcome;
  }
  // Only commands that reach here change the status; queries returned early.
  lastDone_ = error == 0;
  lastError_ = error;
}

// Queries reply at once and return -1, so #s reports the error of the previous command.
int ThermalPrinter::run(const Command& command, DeviceLink& link) {
  const std::string& m = command.mnemonic;
  const auto& p = command.parameters;
  if (m == "#v") {
    link.reply(replyFrame("1#v" + typeText_ + "/" + version_));
    return -1;
  }
  if (m == "#s") {
    link.reply(replyFrame("1#s" + std::to_string(lastError_) + ";"));
    return -1;
  }
  if (m == "#c") {
    link.reply(replyFrame("1#c" + clockText()));
    return -1;
  }
  if (m == "#e" || m == "#a") {
    if (p.size() != 1) return kBadParameterCount;
    // Parameters are unsigned digit runs, so only 0 and 1 get through.
    if (p[0] > 1) return kBadParameter;
    (m == "#e" ? errorMode_ : copyOnOriginal_) = p[0] == 1;
    return 0;
  }
  if (m == "$c") return setClock(command);
  if (m == "$h") return receiptStart(command);
  if (m == "$l") return receiptLine(command);
  // A single parameter of 1 or 3 means the drawer; any other parameters make a package line.
  if (m == "$d") return p.size() == 1 && (p[0] == 1 || p[0] == 3) ? drawer(command) : packageLine(command);
  if (m == "$x") return endWithPayments(command);
  if (m == "$y") return endThermal(command);
  if (m == "$e") return cancelOrZeroEnd(command);
  if (m == "#r") return p.empty() ? dailyReport() : kBadParameterCount;
  if (m == "#o") return periodicReport(command);
  if (m == "#b") return goodsCheck(command);
  return kBadParameter;
}

// ---- Receipts -------------------------------------------------------------------------------------------------

int ThermalPrinter::receiptStart(const Command& command) {
  const auto& p = command.parameters;
  // Accepts only "0" or "0;1". With 1 the data must be the single field "#<number>" ended by CR;
  // without it the data must be empty.
  if (p.empty() || p.size() > 2 || p[0] != 0 || (p.size() == 2 && p[1] != 1)) return kBadParameterCount;
  if (receiptOpen_) return kInTransaction;
  Receipt receipt;
  if (p.size() == 2) {
    FieldReader fields(command.data);
    const auto number = fields.until(kCr);
    if (!number || number->empty() || (*number)[0] != '#' || !fields.atEnd()) return kBadParameter;
    receipt.transactionNumber = mazoviaToCp1250(number->substr(1));
  } else if (!command.data.empty()) {
    return kBadParameter;
  }
  // The receipt is added only after every check has passed, so a refused start leaves receipts_
  // unchanged.
  receipts_.push_back(receipt);
  receiptOpen_ = true;
  return 0;
}

// A name's first accepted rate is fixed: a later line or goods check with the same name and a
// different rate fails. The rate must also be one of the characters in rates_.
int ThermalPrinter::lock(const std::string& name, char rate) {
  if (rates_.find(rate) == std::string::npos) return kBadRate;
  const auto locked = goodsLock_.find(name);
  if (locked != goodsLock_.end() && locked->second != rate) return kBadRate;
  goodsLock_[name] = rate;
  return 0;
}

int ThermalPrinter::receiptLine(const Command& command) {
  const auto& p = command.parameters;
  // Two parameters; the second is 1 when a discount field follows the value.
  if (p.size() != 2 || p[1] > 1) return kBadParameterCount;
  if (!receiptOpen_) return kNoReceipt;
  FieldReader fields(command.data);
  const auto name = fields.until(kCr);
  const auto quantityField = fields.until(kCr);
  const auto rate = fields.until('/');
  if (!name || !quantityField || !rate || rate->size() != 1) return kBadParameter;
  ReceiptLine line;
  line.name = mazoviaToCp1250(*name);
  // A unit may follow the first space: "1.5 kg" gives quantity 1500 and unit "kg".
  const auto blank = quantityField->find(' ');
  const auto quantity = parseAmount(quantityField->substr(0, blank), 3);
  if (blank != std::string::npos) line.unit = quantityField->substr(blank + 1);
  line.rate = (*rate)[0];
  const auto price = fields.amount('/', 2);
  const auto value = fields.amount('/', 2);
  const auto discount = p[1] == 1 ? fields.amount('/', 2) : std::optional<std::int64_t>(0);
  if (!quantity || !price || !value || !discount || !fields.atEnd()) return kBadParameter;
  if (line.name.empty() || line.name.size() > kLongestName) return kBadName;
  if (*quantity <= 0) return kBadQuantity;
  if (*price < 0) return kBadPrice;
  // Rounded like roundedProduct, with one hundredth of leeway: quantity 1500 at price 250 expects
  // 375, so a value from 374 to 376 passes.
  const std::int64_t expected = (*quantity * *price + (*quantity * *price >= 0 ? 500 : -500)) / 1000;
  if (*value < expected - 1 || *value > expected + 1) return kBadValue;
  // The discount may equal the value, which leaves a zero line.
  if (*discount < 0 || *discount > *value) return kBadAmount;
  // The lock comes last, so a refused line never fixes a name's rate.
  if (const int refused = lock(line.name, line.rate)) return refused;
  line.quantity = *quantity;
  line.price = *price;
  line.value = *value;
  line.discount = *discount;
  receipts_.back().lines.push_back(line);
  return 0;
}

int ThermalPrinter::packageLine(const Command& command) {
  const auto& p = command.parameters;
  // 6 adds an issued package and 10 a returned one.
  if (p.empty() || p.size() > 2 || (p[0] != 6 && p[0] != 10) || (p.size() == 2 && p[1] != 1)) {
    return kBadParameterCount;
  }
  if (!receiptOpen_) return kNoReceipt;
  FieldReader fields(command.data);
  const auto amount = fields.amount('/', 2);
  const auto number = fields.until(kCr);
  const auto quantity = fields.amount(kCr, 3);
  // The number must be exactly four characters. atoi reads "0012" as 12, and numbered prints it
  // back as "0012".
  if (!amount || !number || number->size() != 4 || !quantity || !fields.atEnd()) return kBadParameter;
  if (*amount < 0 || *quantity <= 0) return kBadAmount;
  receipts_.back().packages.push_back(PackageLine{p[0] == 10, std::atoi(number->c_str()), *amount, *quantity});
  return 0;
}

int ThermalPrinter::drawer(const Command& command) {
  // The data, up to 20 characters, is read for length only. Parameter 3 succeeds without opening
  // the drawer or printing.
  if (command.data.size() > 20) return kBadParameter;
  if (command.parameters[0] == 1) {
    ++drawerOpenings_;
    print({"[SZUFLADA]"});
  }
  return 0;
}

// The total must equal the sum of value minus discount over the lines, with packages excluded. On
// a mismatch the receipt stays open.
int ThermalPrinter::closeReceipt(Receipt::End end, std::int64_t total) {
  if (!receiptOpen_) return kEndWithoutReceipt;
  Receipt& receipt = receipts_.back();
  const std::int64_t sum = std::accumulate(receipt.lines.begin(), receipt.lines.end(), std::int64_t{0},
                                           [](std::int64_t s, const ReceiptLine& l) { return s + lineAmount(l); });
  if (sum != total) return kBadTotal;
  receipt.end = end;
  receipt.total = total;
  receiptOpen_ = false;
  printReceipt(receipt);
  return 0;
}

// The first parameter is the count of non-empty footer lines. The data holds a header, eight
// footer slots (empty ones skipped) and nine amounts, of which indexes 0, 2, 3, 6, 7 and 8 are
// used. The layout is checked before the open receipt, so a malformed frame gives kBadParameter
// even with no receipt open.
int ThermalPrinter::endWithPayments(const Command& command) {
  if (command.parameters.size() != 11) return kBadParameterCount;
  FieldReader fields(command.data);
  const auto header = fields.until(kCr);
  std::vector<std::string> footer;
  for (int slot = 0; slot < 8; ++slot) {
    const auto line = fields.until(kCr);
    if (!line) return kBadParameter;
    if (!line->empty()) footer.push_back(mazoviaToCp1250(*line));
  }
  std::int64_t amounts[9] = {};
  for (std::int64_t& value : amounts) {
    const auto read = fields.amount('/', 2);
    if (!read) return kBadParameter;
    value = *read;
  }
  if (!header || !fields.atEnd()) return kBadParameter;
  if (static_cast<long>(footer.size()) != command.parameters[0]) return kBadParameterCount;
  if (!receiptOpen_) return kEndWithoutReceipt;
  // The package amounts must match the package lines sent during the receipt, summed by
  // packageLinesValue.
  if (amounts[6] != packageLinesValue(false) || amounts[7] != packageLinesValue(true)) return kBadAmounts;
  Receipt& receipt = receipts_.back();
  receipt.terminal = mazoviaToCp1250(*header);
  receipt.footer = footer;
  receipt.cash = amounts[2];
  receipt.card = amounts[3];
  receipt.issuedPackages = amounts[6];
  receipt.returnedPackages = amounts[7];
  receipt.change = amounts[8];
  return closeReceipt(Receipt::End::payments, amounts[0]);
}

int ThermalPrinter::endThermal(const Command& command) {
  const auto& p = command.parameters;
  // p[0] is the footer line count (at most 3), p[5] and p[6] are the issued and returned package
  // counts, and p[7] is 1 when a transaction number is given.
  if (p.size() != 11 || p[0] > 3) return kBadParameterCount;
  FieldReader fields(command.data);
  const auto terminal = fields.until(kCr);
  const auto cashier = fields.until(kCr);
  const auto number = fields.until(kCr);
  if (!terminal || !cashier || !number) return kBadParameter;
  std::vector<std::string> footer;
  for (long i = 0; i < p[0]; ++i) {
    const auto line = fields.until(kCr);
    if (!line) return kBadParameter;
    footer.push_back(mazoviaToCp1250(*line));
  }
  std::vector<PackageLine> entries;
  for (const bool returned : {false, true}) {
    // For each kind, all four-character indexes come first, then all quantities; each amount
    // follows later, after the five totals.
    const long count = p[returned ? 6 : 5];
    if (count < 0 || count > 100) return kBadParameterCount;
    std::vector<PackageLine> list(static_cast<std::size_t>(count));
    for (PackageLine& entry : list) {
      const auto index = fields.until(kCr);
      if (!index || index->size() != 4) return kBadParameter;
      entry.returned = returned;
      entry.number = std::atoi(index->c_str());
    }
    for (PackageLine& entry : list) {
      const auto quantity = fields.amount(kCr, 3);
      if (!quantity) return kBadParameter;
      entry.quantity = *quantity;
    }
    entries.insert(entries.end(), list.begin(), list.end());
  }
  std::int64_t amounts[5] = {};
  for (std::int64_t& value : amounts) {
    const auto read = fields.amount('/', 2);
    if (!read) return kBadParameter;
    value = *read;
  }
  for (PackageLine& entry : entries) {
    const auto amount = fields.amount('/', 2);
    if (!amount) return kBadParameter;
    entry.amount = *amount;
  }
  if (!fields.atEnd()) return kBadParameter;
  // p[7] equal to 1 demands a non-empty number, and 0 demands an empty one.
  if ((p[7] == 1) == number->empty()) return kBadParameter;
  if (!receiptOpen_) return kEndWithoutReceipt;
  std::int64_t issued = 0;
  std::int64_t returned = 0;
  for (const PackageLine& entry : entries) {
    (entry.returned ? returned : issued) += roundedProduct(entry.amount, entry.quantity);
  }
  // For example, a total of 1000 with 50 issued and nothing returned makes 1050 due, which must
  // equal amounts[1]. The comparison uses the absolute value, so returns worth more than the total
  // still match.
  const std::int64_t due = amounts[0] + issued - returned;
  if (issued != packageLinesValue(false) || returned != packageLinesValue(true) || amounts[1] != (due < 0 ? -due : due)) {
    return kBadAmounts;
  }
  Receipt& receipt = receipts_.back();
  receipt.terminal = mazoviaToCp1250(*terminal);
  receipt.cashier = mazoviaToCp1250(*cashier);
  if (!number->empty()) receipt.transactionNumber = mazoviaToCp1250(*number);
  receipt.footer = footer;
  receipt.issuedPackages = issued;
  receipt.returnedPackages = returned;
  receipt.cash = amounts[1];
  return closeReceipt(Receipt::End::thermal, amounts[0]);
}

int ThermalPrinter::cancelOrZeroEnd(const Command& command) {
  const auto& p = command.parameters;
  // "0" cancels the open receipt; "1;0" is a zero end with a header and two amounts that must both
  // be zero.
  if (p.size() == 1 && p[0] == 0) {
    if (!receiptOpen_) return kNoReceipt;
    receipts_.back().end = Receipt::End::cancelled;
    receiptOpen_ = false;
    print({"PARAGON ANULOWANY"});
    return 0;
  }
  if (p.size() != 2 || p[0] != 1 || p[1] != 0) return kBadParameterCount;
  FieldReader fields(command.data);
  const auto header = fields.until(kCr);
  const auto first = fields.amount('/', 2);
  const auto second = fields.amount('/', 2);
  if (!header || !first || !second || !fields.atEnd()) return kBadParameter;
  if (!receiptOpen_) return kEndWithoutReceipt;
  if (*first != 0 || *second != 0) return kBadTotal;
  receipts_.back().terminal = mazoviaToCp1250(*header);
  return closeReceipt(Receipt::End::zero, 0);
}

std::int64_t ThermalPrinter::packageLinesValue(bool returned) const {
  // The prefix test also matches "INNOVA PROFIT ". INNOVA sums amounts as sent, while other types
  // multiply by quantity: amount 50 at quantity 2000 gives 50 versus 100. Callers check
  // receiptOpen_ first, so back() is the open receipt.
  const bool innova = typeText_.rfind("INNOVA", 0) == 0;
  std::int64_t sum = 0;
  for (const PackageLine& line : receipts_.back().packages) {
    if (line.returned == returned) sum += innova ? line.amount : roundedProduct(line.amount, line.quantity);
  }
  return sum;
}

// ---- Reports, clock and goods check ---------------------------------------------------------------------------

int ThermalPrinter::dailyReport() {
  if (receiptOpen_) return kInTransaction;
  // Refused while a receipt is open, so a report never falls inside a receipt.
  reports_.push_back(Report{Report::Kind::daily, {}, {}});
  print({"RAPORT DOBOWY FISKALNY"});
  return 0;
}

int ThermalPrinter::periodicReport(const Command& command) {
  const auto& p = command.parameters;
  if (p.size() != 7 || p[6] > 1) return kBadParameterCount;
  // Both ends must be valid dates with two-digit years; the order of the two ends is not checked.
  if (!validDate(p[0], p[1], p[2]) || !validDate(p[3], p[4], p[5])) return kBadDate;
  if (receiptOpen_) return kInTransaction;
  Report report;
  report.kind = p[6] == 0 ? Report::Kind::periodicFull : Report::Kind::periodicShort;
  report.from = twoDigits(p[0]) + "-" + twoDigits(p[1]) + "-" + twoDigits(p[2]);
  report.to = twoDigits(p[3]) + "-" + twoDigits(p[4]) + "-" + twoDigits(p[5]);
  reports_.push_back(report);
  print({p[6] == 0 ? "RAPORT OKRESOWY FISKALNY" : "RAPORT OKRESOWY SKR\xD3" "CONY", report.from + " - " + report.to});
  return 0;
}

std::chrono::system_clock::time_point ThermalPrinter::printerNow() const {
  return std::chrono::system_clock::now() + clockOffset_;
}

std::string ThermalPrinter::clockText() const {
  const std::time_t now = std::chrono::system_clock::to_time_t(printerNow());
  std::tm parts{};
  localtime_r(&now, &parts);
  std::string text;
  // tm_year counts from 1900, so 2024 gives 124 and prints as "24". The result is
  // YY;MM;DD;hh;mm;ss; with a ';' after each field.
  for (int field : {parts.tm_year, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec}) {
    text += twoDigits(field) + ";";
  }
  return text;
}

int ThermalPrinter::setClock(const Command& command) {
  const auto& p = command.parameters;
  if (p.size() != 6) return kBadParameterCount;
  if (!validDate(p[0], p[1], p[2]) || p[3] > 23 || p[4] > 59 || p[5] > 59) return kBadDate;
  if (receiptOpen_) return kInTransaction;
  std::tm parts{};
  // A two-digit year below 50 becomes 20xx, any other 19xx.
  parts.tm_year = static_cast<int>(p[0] < 50 ? 100 + p[0] : p[0]);
  parts.tm_mon = static_cast<int>(p[1] - 1);
  parts.tm_mday = static_cast<int>(p[2]);
  parts.tm_hour = static_cast<int>(p[3]);
  parts.tm_min = static_cast<int>(p[4]);
  parts.tm_sec = static_cast<int>(p[5]);
  // Lets mktime decide whether daylight saving applies to the target time.
  parts.tm_isdst = -1;
  const auto target = std::chrono::system_clock::from_time_t(std::mktime(&parts));
  const auto change = std::chrono::duration_cast<std::chrono::seconds>(target - printerNow());
  // The change is measured against the printer's own clock, so repeated changes of up to an hour
  // can still move it further.
  if (change > std::chrono::minutes(60) || change < -std::chrono::minutes(60)) return kClockChangeTooLarge;
  // The offset is stored relative to the computer's clock, so printerNow returns the target from
  // now on.
  clockOffset_ = std::chrono::duration_cast<std::chrono::seconds>(target - std::chrono::system_clock::now());
  print({"USTAWIENIE ZEGARA " + clockText()});
  return 0;
}

int ThermalPrinter::goodsCheck(const Command& command) {
  const auto& p = command.parameters;
  // 0 opens a check, 1 adds one name with its rate, and 2 closes the check and prints how many
  // names goodsChecked_ holds, which is never cleared.
  if (p.size() != 1 || p[0] > 2) return kBadParameterCount;
  if (p[0] == 0) {
    if (receiptOpen_) return kInTransaction;
    goodsCheckOpen_ = true;
    return 0;
  }
  if (p[0] == 2) {
    if (!goodsCheckOpen_) return kBadParameter;
    goodsCheckOpen_ = false;
    print({"KONTROLA TOWAR\xD3W: " + std::to_string(goodsChecked_.size())});
    return 0;
  }
  if (!goodsCheckOpen_) return kBadParameter;
  FieldReader fields(command.data);
  const auto name = fields.until(kCr);
  const auto rate = fields.until('/');
  if (!name || !rate || rate->size() != 1 || !fields.atEnd()) return kBadParameter;
  const std::string cp1250 = mazoviaToCp1250(*name);
  if (cp1250.empty() || cp1250.size() > kLongestName) return kBadName;
  if (const int refused = lock(cp1250, (*rate)[0])) return refused;
  goodsChecked_.push_back(cp1250);
  return 0;
}

// ---- The paper ------------------------------------------------------------------------------------------------

void ThermalPrinter::setPrintSink(std::function<void(const std::vector<std::string>&)> sink) {
  std::lock_guard lock(mutex_);
  printSink_ = std::move(sink);
}

void ThermalPrinter::print(std::vector<std::string> lines) {
  // The sink sees the lines before they are moved into printout_.
  if (printSink_) printSink_(lines);
  for (std::string& line : lines) printout_.push_back(std::move(line));
}

void ThermalPrinter::printReceipt(const Receipt& receipt) {
  std::vector<std::string> paper = {"PARAGON FISKALNY"};
  for (const ReceiptLine& line : receipt.lines) {
    paper.push_back(line.name + " " + formatAmount(line.quantity, 3) + (line.unit.empty() ? "" : " " + line.unit) +
                    " x" + formatAmount(line.price, 2) + " " + formatAmount(line.value, 2) + line.rate);
    if (line.discount != 0) paper.push_back("  rabat -" + formatAmount(line.discount, 2));
  }
  for (const PackageLine& package : receipt.packages) {
    paper.push_back(std::string(package.returned ? "KAUCJA ZWR\xD3" "CONA " : "KAUCJA POBRANA ") +
                    numbered(package.number) + " " + formatAmount(package.quantity, 3) + " x" +
                    formatAmount(package.amount, 2));
  }
  paper.push_back("SUMA PLN " + formatAmount(receipt.total, 2));
  if (receipt.cash != 0) paper.push_back("GOT\xD3WKA " + formatAmount(receipt.cash, 2));
  if (receipt.card != 0) paper.push_back("KARTA " + formatAmount(receipt.card, 2));
  if (receipt.change != 0) paper.push_back("RESZTA " + formatAmount(receipt.change, 2));
  if (!receipt.transactionNumber.empty()) paper.push_back("NR TRANSAKCJI " + receipt.transactionNumber);
  for (const std::string& line : receipt.footer) paper.push_back(line);
  // Terminal and cashier are joined with one space; an empty cashier leaves a trailing space.
  paper.push_back(formatted("%s %s", receipt.terminal, receipt.cashier));
  print(std::move(paper));
}

}  // namespace dob::sim::thermal
