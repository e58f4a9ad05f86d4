/*
 * Simulates the EraA227p register: goods records keyed by a 14-digit code, packaging prices in
 * numbered places, usable departments and sales counters, all behind one mutex that each public
 * method takes and the private helpers expect held. onByte drives the link protocol: an STX frame
 * names a one-character command, then the register either sends lines one per ACK and ends with
 * SUB waiting for a last ACK, or receives CR-ended lines with check digits and a closing SUB with
 * a running total. Test hooks script refusals, silence, broken lines and till sales that fire at a
 * given command.
 */
#include "simulators/sharp/era227p.h"

#include <algorithm>
#include <cstdio>

namespace dob::sim::sharp {

namespace {

// Field widths of the code and the name in goods lines.
constexpr std::size_t kCodeWidth = 14;
constexpr std::size_t kNameWidth = 16;
constexpr char kLetterL = '\xcf';  // 'Ł' in the register's set

// Rejects the empty text, so an empty field never reads as zero.
bool allDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Callers pass only text that passed allDigits, here at most eight digits.
std::int64_t number(std::string_view digits) {
  std::int64_t value = 0;
  for (char c : digits) value = value * 10 + (c - '0');
  return value;
}

// Cuts to width, then pads with spaces: "Chleb" at 16 becomes "Chleb" and 11 spaces.
std::string padded(std::string_view text, std::size_t width) {
  std::string out(text.substr(0, width));
  return out + std::string(width - out.size(), ' ');
}

std::string withoutTrailingSpaces(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// Thousandths as a decimal text with three decimals.
std::string quantityText(std::int64_t thousandths) {
  const std::int64_t magnitude = thousandths < 0 ? -thousandths : thousandths;
  char text[48];
  std::snprintf(text, sizeof text, "%s%lld.%03lld", thousandths < 0 ? "-" : "",
                static_cast<long long>(magnitude / 1000), static_cast<long long>(magnitude % 1000));
  return text;
}

// Zero-pads to width without cutting: digits(7, 2) is "07", digits(123, 2) stays "123".
std::string digits(std::int64_t value, int width) {
  char text[48];
  std::snprintf(text, sizeof text, "%0*lld", width, static_cast<long long>(value));
  return text;
}

}  // namespace

// PLU number 12 becomes "00000000000012".
std::string pluCode(std::uint32_t plu) { return digits(plu, static_cast<int>(kCodeWidth)); }

std::string barcodeCode(std::string_view barcode) {
  // "1", then the bar code left-padded with zeros to 13 (longer ones cut to their first 13): "590"
  // gives "1" + ten zeros + "590", 14 characters.
  return "1" + std::string(13 - std::min<std::size_t>(barcode.size(), 13), '0') + std::string(barcode.substr(0, 13));
}

EraA227p::EraA227p() {
  // departments_ is indexed by department number directly; departments 1 to 5 start usable.
  for (int department = 1; department <= 5; ++department) departments_[static_cast<std::size_t>(department)] = true;
}

// ---------------------------------------------------------------------------------------------
// Contents

std::vector<Goods> EraA227p::goods() const {
  std::lock_guard lock(mutex_);
  std::vector<Goods> all;
  for (const auto& [code, record] : goods_) all.push_back(record);
  return all;
}

std::optional<Goods> EraA227p::find(std::string_view code) const {
  std::lock_guard lock(mutex_);
  const auto it = goods_.find(std::string(code));
  return it == goods_.end() ? std::nullopt : std::optional<Goods>(it->second);
}

void EraA227p::program(Goods record) {
  std::lock_guard lock(mutex_);
  // Adds or replaces without applyGoods' checks on department, name, capacity or pending sales.
  goods_[record.code] = std::move(record);
}

void EraA227p::setCapacity(std::size_t records) {
  std::lock_guard lock(mutex_);
  capacity_ = records;
}

std::int64_t EraA227p::packagingPrice(int plu) const {
  std::lock_guard lock(mutex_);
  // Places outside 1 to kPackagingPlaces read as price 0; setPackagingPrice ignores them.
  return plu >= 1 && plu <= kPackagingPlaces ? packaging_[static_cast<std::size_t>(plu)] : 0;
}

void EraA227p::setPackagingPrice(int plu, std::int64_t price) {
  std::lock_guard lock(mutex_);
  if (plu >= 1 && plu <= kPackagingPlaces) packaging_[static_cast<std::size_t>(plu)] = price;
}

bool EraA227p::departmentUsable(int department) const {
  std::lock_guard lock(mutex_);
  return department >= 1 && department <= kDepartments && departments_[static_cast<std::size_t>(department)];
}

void EraA227p::setDepartmentUsable(int department, bool usable) {
  std::lock_guard lock(mutex_);
  if (department >= 1 && department <= kDepartments) departments_[static_cast<std::size_t>(department)] = usable;
}

void EraA227p::sell(std::string_view code, GoodsSales sales) {
  std::lock_guard lock(mutex_);
  // Counters are created for any code, programmed or not; non-zero counters then block changes to
  // that code in applyGoods.
  GoodsSales& counters = goodsSales_[std::string(code)];
  counters.value += sales.value;
  counters.quantity += sales.quantity;
}

void EraA227p::sellPackaging(int plu, PackagingSales sales) {
  std::lock_guard lock(mutex_);
  if (plu < 1 || plu > kPackagingPlaces) return;
  PackagingSales& counters = packagingSales_[static_cast<std::size_t>(plu)];
  counters.issuedValue += sales.issuedValue;
  counters.issued += sales.issued;
  counters.returnedValue += sales.returnedValue;
  counters.returned += sales.returned;
}

GoodsSales EraA227p::goodsSales(std::string_view code) const {
  std::lock_guard lock(mutex_);
  const auto it = goodsSales_.find(std::string(code));
  return it == goodsSales_.end() ? GoodsSales{} : it->second;
}

PackagingSales EraA227p::packagingSales(int plu) const {
  std::lock_guard lock(mutex_);
  return plu >= 1 && plu <= kPackagingPlaces ? packagingSales_[static_cast<std::size_t>(plu)] : PackagingSales{};
}

void EraA227p::packagingZReport() {
  std::lock_guard lock(mutex_);
  // Clears packaging counters only; goods counters are cleared by command 'P'.
  packagingSales_.fill(PackagingSales{});
}

std::string EraA227p::commands() const {
  std::lock_guard lock(mutex_);
  return commands_;
}

void EraA227p::refuseNextCommand(char command) {
  std::lock_guard lock(mutex_);
  // A stored 0 refuses whatever command comes next (see onCommand).
  refuseCommand_ = command;
}

void EraA227p::refuseLine(std::size_t number) {
  std::lock_guard lock(mutex_);
  // Compared with linesReceived_, which restarts at each 'Q' or '\\' and is at least 1 when
  // compared, so 0 refuses no line.
  refuseLine_ = number;
}

void EraA227p::refuseNextEndOfData() {
  std::lock_guard lock(mutex_);
  refuseEndOfData_ = true;
}

void EraA227p::breakNextLineLayout() {
  std::lock_guard lock(mutex_);
  breakLayout_ = true;
}

void EraA227p::goDeafAt(char command, bool carryOut) {
  std::lock_guard lock(mutex_);
  deafAt_ = std::make_pair(command, carryOut);
}

void EraA227p::sellAtCommand(char command, std::size_t nth, std::string code, GoodsSales sales) {
  std::lock_guard lock(mutex_);
  tillSales_.push_back({command, nth, std::move(code), sales});
}

void EraA227p::hearAgain() {
  std::lock_guard lock(mutex_);
  // Ends silence and any transfer under way, also dropping a goDeafAt still pending.
  dropTransfer();
}

void EraA227p::waitForLastAck(bool wait) {
  std::lock_guard lock(mutex_);
  waitForLastAck_ = wait;
}

std::size_t EraA227p::commandsBeforeLastAck() const {
  std::lock_guard lock(mutex_);
  return commandsBeforeLastAck_;
}

// Takes no lock: it is reached from applyGoods with the lock already held.
bool EraA227p::salesPending(const std::string& code) const {
  const auto it = goodsSales_.find(code);
  return it != goodsSales_.end() && it->second != GoodsSales{};
}

// ---------------------------------------------------------------------------------------------
// Protocol

void EraA227p::lineRestored() {
  std::lock_guard lock(mutex_);
  dropTransfer();
}

void EraA227p::dropTransfer() {
  // Callers hold the lock; the transfer state, deafness and the pending goDeafAt all go back to
  // the start.
  state_ = State::idle;
  received_.clear();
  outgoing_.clear();
  nextOutgoing_ = 0;
  deaf_ = false;
  deafAt_.reset();
}

void EraA227p::onByte(std::uint8_t byte, DeviceLink& link) {
  std::lock_guard lock(mutex_);
  // While deaf every byte is ignored until hearAgain or lineRestored.
  if (deaf_) return;
  switch (state_) {
    case State::sending:
    case State::awaitLastAck:
      // In sending an ACK asks for the next line; in awaitLastAck it ends the transfer.
      if (byte == kAck) {
        sendNext(link);
        return;
      }
      if (byte != kStx) return;
      if (state_ == State::awaitLastAck) {
        // An STX before the last ACK counts as a command arriving early; with waitForLastAck_ the
        // STX is ignored and the rest of that frame falls on the byte filter above.
        ++commandsBeforeLastAck_;
        if (waitForLastAck_) return;  // still waiting: the frame goes by
      }
      // Otherwise the register drops what it was sending and treats the STX as a new frame.
      state_ = State::idle;  // the computer starts over
      [[fallthrough]];
    case State::idle:
      if (byte == kStx) {
        received_.assign(1, static_cast<char>(byte));
        state_ = State::frame;
      }
      return;
    case State::frame:
      received_.push_back(static_cast<char>(byte));
      // A command frame is five bytes including STX; it must equal the frame commandFrame builds
      // for the command byte it carries, or it draws NAK.
      if (received_.size() < 5) return;
      state_ = State::idle;
      if (received_ != commandFrame(received_[1])) {
        link.reply(Reply{{kNak}});
        return;
      }
      // Only frames that matched are logged in commands_.
      commands_.push_back(received_[1]);
      onCommand(received_[1], link);
      return;
    case State::receiving:
      if (byte == kStx) {  // the computer's lines hold no control bytes: it starts over
        received_.assign(1, static_cast<char>(byte));
        state_ = State::frame;
      } else if (byte == kSub) {
        onEndOfData(link);
      } else if (byte == kCr) {
        onLine(link);
      } else if (received_.size() <= kMaxLine) {
        received_.push_back(static_cast<char>(byte));
      }
      return;
  }
}

void EraA227p::sellAtTill(char command) {
  for (auto sale = tillSales_.begin(); sale != tillSales_.end();) {
    // Counts nth down only for sales on this command; nth 1 fires on the next one, and a fired
    // sale is removed.
    if (sale->command != command || --sale->nth != 0) {
      ++sale;
      continue;
    }
    GoodsSales& counters = goodsSales_[sale->code];
    counters.value += sale->sales.value;
    counters.quantity += sale->sales.quantity;
    sale = tillSales_.erase(sale);
  }
}

void EraA227p::onCommand(char command, DeviceLink& link) {
  // Till sales land before the command is handled, so a 'T' that triggers one already reports it.
  sellAtTill(command);
  if (deafAt_ && deafAt_->first == command) {
    const bool carryOut = deafAt_->second;
    deafAt_.reset();
    deaf_ = true;
    // No reply is given; with carryOut a 'P' still clears the counters, as if only the answer were
    // lost.
    if (carryOut && command == 'P') goodsSales_.clear();
    return;
  }
  if (refuseCommand_ && (*refuseCommand_ == 0 || *refuseCommand_ == command)) {
    refuseCommand_.reset();
    link.reply(Reply{{kNak}});
    return;
  }
  switch (command) {
    case '|':
      startSending({"ER-A227P,V1.00"}, link);
      return;
    case 'q':
      startSending(departmentLines(), link);
      return;
    case 'S':
      startSending(goodsLines(), link);
      return;
    case '[':
      startSending(packagingLines(), link);
      return;
    case 'T':
      startSending(goodsSalesLines(), link);
      return;
    case ']':
      startSending(packagingSalesLines(), link);
      return;
    case 'P':
      // Clearing the goods counters lets applyGoods change those codes again.
      goodsSales_.clear();
      link.reply(Reply{{kAck}});
      return;
    case 'Q':
    case '\\':
      // 'Q' receives goods lines and '\\' packaging lines; target_ picks the branch in applyLine,
      // and the line count and total restart.
      target_ = command;
      state_ = State::receiving;
      received_.clear();
      linesReceived_ = 0;
      total_ = 0;
      link.reply(Reply{{kAck}});
      return;
    default:
      link.reply(Reply{{kNak}});
      return;
  }
}

void EraA227p::startSending(std::vector<std::string> lines, DeviceLink& link) {
  outgoing_ = std::move(lines);
  nextOutgoing_ = 0;
  state_ = State::sending;
  // ACKs the command, then sends the first line at once; an empty list goes straight to SUB.
  link.reply(Reply{{kAck}});
  sendNext(link);
}

void EraA227p::sendNext(DeviceLink& link) {
  // The ACK after SUB closes the transfer without another reply.
  if (state_ == State::awaitLastAck) {
    state_ = State::idle;
    return;
  }
  if (nextOutgoing_ >= outgoing_.size()) {
    state_ = State::awaitLastAck;
    link.reply(Reply{{kSub}});
    return;
  }
  std::string content = outgoing_[nextOutgoing_++];
  // One-shot fault: the next line sent has its first comma turned into ';'.
  if (breakLayout_) {
    breakLayout_ = false;
    if (const std::size_t comma = content.find(','); comma != std::string::npos) content[comma] = ';';
  }
  link.reply(lineReply(content));
}

void EraA227p::onLine(DeviceLink& link) {
  const std::string line = std::move(received_);
  received_.clear();
  ++linesReceived_;
  // A refused line is still counted, and added to total_ if its size is valid, so the end-of-data
  // check is unchanged.
  const bool refused = refuseLine_ == linesReceived_;
  if (refused) refuseLine_ = 0;
  // A line must hold its two check characters and stay within kMaxLine - 1 bytes.
  if (line.size() < 2 || line.size() > kMaxLine - 1) {
    link.reply(Reply{{kNak}});
    return;
  }
  const std::string content = line.substr(0, line.size() - 2);
  // The 8-bit running sum over every line's content wraps, e.g. 200 + 100 gives 44.
  total_ = static_cast<std::uint8_t>(total_ + byteSum(content));
  // applyLine runs only when the line is not scripted as refused and its check digits match.
  const bool accepted = !refused && line.substr(line.size() - 2) == checkDigits(byteSum(content)) && applyLine(content);
  link.reply(Reply{{accepted ? kAck : kNak}});
}

void EraA227p::onEndOfData(DeviceLink& link) {
  // The bytes since the last CR must be the check digits of the running total.
  const bool accepted = !refuseEndOfData_ && received_ == checkDigits(total_);
  refuseEndOfData_ = false;
  received_.clear();
  state_ = State::idle;
  link.reply(Reply{{accepted ? kAck : kNak}});
}

// ---------------------------------------------------------------------------------------------
// Lines received

bool EraA227p::applyLine(const std::string& content) {
  return target_ == 'Q' ? applyGoods(content) : applyPackaging(content);
}

bool EraA227p::applyGoods(const std::string& content) {
  // code(14) , price(8) , name(16) , "dd" , "f"
  if (content.size() != 49 || content[14] != ',' || content[23] != ',' || content[40] != ',' ||
      content.compare(41, 1, "\"") != 0 || content.compare(44, 3, "\",\"") != 0 || content[48] != '"') {
    return false;
  }
  // Offsets: code 0-13, comma 14, price 15-22, comma 23, name 24-39, comma 40, quote 41,
  // department 42-43, quote-comma-quote 44-46, one flag character 47, quote 48.
  const std::string code = content.substr(0, kCodeWidth);
  const std::string price = content.substr(15, 8);
  const std::string name = content.substr(24, kNameWidth);
  const std::string department = content.substr(42, 2);
  if (!allDigits(code) || !allDigits(price) || !allDigits(department)) return false;
  if (salesPending(code)) return false;  // the daily report is due before the goods may change
  // Price zero, department "00" and the name "-" + code + "-" (16 characters) delete the code; an
  // unknown code is accepted too.
  if (price == "00000000" && department == "00" && name == "-" + code + "-") {
    goods_.erase(code);
    return true;
  }
  // Trailing padding is removed, so a padded "Chleb" matches the stored name in the uniqueness
  // check below.
  Goods record{code, withoutTrailingSpaces(name), number(price), static_cast<int>(number(department))};
  if (record.department < 1 || record.department > kDepartments ||
      !departments_[static_cast<std::size_t>(record.department)]) {
    return false;
  }
  // Names must differ between codes; a code may keep its own name.
  for (const auto& [otherCode, other] : goods_) {
    if (otherCode != code && other.name == record.name) return false;
  }
  // A full database refuses only new codes; replacing an existing code still works.
  if (goods_.count(code) == 0 && goods_.size() >= capacity_) return false;
  goods_[code] = std::move(record);
  return true;
}

bool EraA227p::applyPackaging(const std::string& content) {
  // plu(2) , price(8)
  if (content.size() != 11 || content[2] != ',') return false;
  const std::string plu = content.substr(0, 2);
  const std::string price = content.substr(3);
  if (!allDigits(plu) || !allDigits(price)) return false;
  const std::int64_t place = number(plu);
  if (place < 1 || place > kPackagingPlaces) return false;
  packaging_[static_cast<std::size_t>(place)] = number(price);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Lines sent

std::vector<std::string> EraA227p::departmentLines() const {
  std::vector<std::string> lines;
  for (int department = 1; department <= kDepartments; ++department) {
    const std::string name = std::string("DZIA") + kLetterL + " " + std::to_string(department);
    const bool usable = departments_[static_cast<std::size_t>(department)];
    // The department number, a fixed "99999999", the padded name, a letter from 'A' and a flag
    // ending "1" when usable: department 2 gives letter 'B'.
    lines.push_back(digits(department, 2) + ",99999999," + padded(name, kNameWidth) + ",\"" +
                    static_cast<char>('A' + department - 1) + "  \",\"0" + (usable ? '1' : '0') + "\"");
  }
  return lines;
}

std::vector<std::string> EraA227p::goodsLines() const {
  std::vector<std::string> lines;
  for (const auto& [code, record] : goods_) {
    lines.push_back(code + "," + digits(record.price, 8) + "," + padded(record.name, kNameWidth) + ",\"" +
                    digits(record.department, 2) + "\",\"0\"");
  }
  return lines;
}

std::vector<std::string> EraA227p::packagingLines() const {
  std::vector<std::string> lines;
  for (int plu = 1; plu <= kPackagingPlaces; ++plu) {
    const std::int64_t price = packaging_[static_cast<std::size_t>(plu)];
    // Places priced 0 or less are left out.
    if (price > 0) lines.push_back(digits(plu, 2) + "," + digits(price, 8));
  }
  return lines;
}

std::vector<std::string> EraA227p::goodsSalesLines() const {
  std::vector<std::string> lines;
  for (const auto& [code, sales] : goodsSales_) {
    // Only codes with non-zero counters are listed, e.g. value 900 and quantity 2000 give code +
    // ",900,2.000".
    if (sales == GoodsSales{}) continue;
    lines.push_back(code + "," + std::to_string(sales.value) + "," + quantityText(sales.quantity));
  }
  return lines;
}

std::vector<std::string> EraA227p::packagingSalesLines() const {
  std::vector<std::string> lines;
  for (int plu = 1; plu <= kPackagingPlaces; ++plu) {
    const PackagingSales& sales = packagingSales_[static_cast<std::size_t>(plu)];
    if (sales == PackagingSales{}) continue;
    lines.push_back(digits(plu, 2) + "," + std::to_string(sales.issuedValue) + "," + std::to_string(sales.issued) +
                    "," + std::to_string(-sales.returnedValue) + "," + std::to_string(-sales.returned));
  }
  return lines;
}

}  // namespace dob::sim::sharp
