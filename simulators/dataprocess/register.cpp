/*
 * Simulates the register's end of the protocol. onByte collects frames and records each command
 * that has a right check, then dispatches it through answer to the goods, price and package
 * handlers. Those handlers read and change the PLU, sales and package maps under the one mutex.
 * The read and clear commands instead queue frames in stream_, which sendNextStreamFrame sends one
 * per computer ACK; a clearing stream empties the counters when it reaches its final frame. The
 * public setters script states and faults between frames.
 */
#include "simulators/dataprocess/register.h"

#include <algorithm>
#include <cstdio>

namespace dob::sim::dataprocess {

namespace {

constexpr const char* kRefused = "VERR";
constexpr const char* kEndOfSales = "9999";
constexpr const char* kClearingDone = "V3055";




// Cuts text to width and fills the rest with blanks for the fixed reply fields: "Chleb" at width
// 16 becomes "Chleb" and eleven blanks.
std::string padded(const std::string& text, std::size_t width) {
  std::string out = text.substr(0, width);
  out.resize(width, ' ');
  return out;
}

// The characters of the codes 0x40 to 0x90 in code page 1250: @, the capitals in the Polish alphabetical order,
// Q and V, six signs, the small letters likewise, q and v, four signs.
const std::string& registerTable() {
  // Built on first use and shared by both conversions; a character's index in it is its code minus
  // kFirstCode.
  static const std::string table =
      "@A\xa5" "BC\xc6" "DE\xca" "FGHIJKL\xa3" "MN\xd1" "O\xd3" "PRS\x8c" "TUWXYZ\xaf\x8f" "QV[\\]^_`"
      "a\xb9" "bc\xe6" "de\xea" "fghijkl\xb3" "mn\xf1" "o\xf3" "prs\x9c" "tuwxyz\xbf\x9f" "qv{|}~";
  return table;
}

constexpr unsigned char kFirstCode = 0x40;

}  // namespace

// Replaces each character found in the table by kFirstCode plus its index: '@' at index 0 becomes
// 0x40, and 'B' at index 3 becomes 0x43; digits and blanks are not in the table and stay as they
// are.
std::string toRegisterCodes(const std::string& text) {
  std::string codes = text;
  for (char& c : codes) {
    const std::size_t at = registerTable().find(c);
    if (at != std::string::npos) c = static_cast<char>(kFirstCode + at);
  }
  return codes;
}

// Indexes the table with the code minus 0x40; the unsigned cast keeps bytes above 0x7f from going
// negative, and codes below 0x40 or past the table's end pass unchanged.
std::string fromRegisterCodes(const std::string& codes) {
  std::string text = codes;
  for (char& c : text) {
    const auto code = static_cast<unsigned char>(c);
    if (code >= kFirstCode && std::size_t{code} - kFirstCode < registerTable().size()) {
      c = registerTable()[std::size_t{code} - kFirstCode];
    }
  }
  return text;
}

Dsa100s::Dsa100s(std::uint32_t places) : places_(places) {}

std::map<std::uint32_t, RegisterGoods> Dsa100s::goods() const {
  std::lock_guard lock(mutex_);
  return goods_;
}

// Stores or replaces the place without the range, name and sales checks that "4002" applies.
void Dsa100s::program(std::uint32_t plu, RegisterGoods goods) {
  std::lock_guard lock(mutex_);
  goods_[plu] = std::move(goods);
}

std::int64_t Dsa100s::packagePrice(int plu) const {
  std::lock_guard lock(mutex_);
  const auto it = packages_.find(plu);
  return it == packages_.end() ? 0 : it->second;
}

// A zero price erases the entry, so packagePrice reports 0 for it, as it does for a package never
// set.
void Dsa100s::setPackagePrice(int plu, std::int64_t price) {
  std::lock_guard lock(mutex_);
  if (price == 0) {
    packages_.erase(plu);
  } else {
    packages_[plu] = price;
  }
}

void Dsa100s::sell(std::uint32_t plu, RegisterSales sales) {
  std::lock_guard lock(mutex_);
  addSale(plu, sales);
}

// operator[] starts an unseen PLU at zero counters, so later sales add to them; callers hold the
// lock.
void Dsa100s::addSale(std::uint32_t plu, RegisterSales sales) {
  RegisterSales& counters = sales_[plu];
  counters.quantity += sales.quantity;
  counters.value += sales.value;
}

RegisterSales Dsa100s::sales(std::uint32_t plu) const {
  std::lock_guard lock(mutex_);
  const auto it = sales_.find(plu);
  return it == sales_.end() ? RegisterSales{} : it->second;
}

void Dsa100s::setPackageTurnover(int plu, bool turnover) {
  std::lock_guard lock(mutex_);
  packageTurnover_[plu] = turnover;
}

bool Dsa100s::inCommunicationMode() const {
  std::lock_guard lock(mutex_);
  return communication_;
}

std::vector<std::string> Dsa100s::commands() const {
  std::lock_guard lock(mutex_);
  return commands_;
}

void Dsa100s::openReceipt(int queries) {
  std::lock_guard lock(mutex_);
  receiptOpenFor_ = queries;
}

void Dsa100s::sleepThroughNextFrame() {
  std::lock_guard lock(mutex_);
  sleeping_ = true;
}

void Dsa100s::refuseNext(const std::string& command) {
  std::lock_guard lock(mutex_);
  refuse_ = command;
}

void Dsa100s::sellAtCommand(const std::string& command, std::uint32_t plu, RegisterSales sales) {
  std::lock_guard lock(mutex_);
  tillSales_.push_back({command, plu, sales});
}

void Dsa100s::onSalesCleared(std::function<void()> observer) {
  std::lock_guard lock(mutex_);
  salesCleared_ = std::move(observer);
}

// ---------------------------------------------------------------------------------------------
// Protocol

void Dsa100s::lineRestored() {
  // With both the queued stream and the half-built frame gone, an ACK on the new line resumes
  // nothing, and the next byte starts a fresh frame.
  std::lock_guard lock(mutex_);
  stream_.clear();
  collector_ = FrameCollector();
}

void Dsa100s::onByte(std::uint8_t byte, DeviceLink& link) {
  std::lock_guard lock(mutex_);
  // An ACK outside a frame acknowledges the last stream frame and releases the next one; with no
  // stream queued it is ignored.
  if (byte == kAck && !collector_.inFrame()) {
    if (!stream_.empty()) sendNextStreamFrame(link);
    return;
  }
  const auto request = collector_.add(byte);
  if (!request) return;
  // Tested before the check, so the swallowed frame gets no reply even when its check is wrong;
  // only one frame is swallowed.
  if (sleeping_) {
    sleeping_ = false;
    return;
  }
  if (!request->checkRight) {
    link.reply(Reply{{kNak}});
    return;
  }
  // A body without the leading 'V' is neither recorded nor answered, not even with ACK.
  if (request->body.empty() || request->body[0] != 'V') return;
  const std::string command = request->body.substr(1);
  commands_.push_back(command);
  // Till sales scripted for exactly this command reach the counters before it acts, so a "305500"
  // reports them and then clears them.
  for (auto sale = tillSales_.begin(); sale != tillSales_.end();) {
    if (sale->command != command) {
      ++sale;
      continue;
    }
    addSale(sale->plu, sale->sales);
    sale = tillSales_.erase(sale);
  }
  // Any new command abandons a stream in progress, so a later ACK finds nothing to send.
  stream_.clear();
  link.reply(Reply{{kAck}});
  const std::string number = command.substr(0, 4);
  // Matches only the first four characters and is used up by the first match; the refused command
  // is not carried out.
  if (!refuse_.empty() && refuse_ == number) {
    refuse_.clear();
    link.reply(frameReply(request->sequence, kRefused));
    return;
  }
  // Outside the communication mode these two fall through to answer, which refuses them.
  if ((command == "205100" || command == "305500") && communication_) {
    startSalesStream(command, request->sequence, link);
    return;
  }
  link.reply(frameReply(request->sequence, answer(command)));
}

std::string Dsa100s::answer(const std::string& command) {
  const std::string number = command.substr(0, 4);
  const std::string data = command.size() > 4 ? command.substr(4) : std::string();
  if (command == "420600") return "V4206";
  if (command == "400605000" || command == "400606005") return "V4006";
  // Each query spends one count: after openReceipt(2) the answers are "V42000", "V42000", then
  // "V42001".
  if (command == "4200") {
    if (receiptOpenFor_ > 0) {
      --receiptOpenFor_;
      return "V42000";
    }
    return "V42001";
  }
  if (command == "406100") {
    communication_ = true;
    return "V4061";
  }
  if (command == "406200") {
    communication_ = false;
    return "V4062";
  }
  if (command == "406600") return "V4066";
  if (!communication_) return kRefused;
  if (number == "4002") return goodsCommand(data);
  if (number == "4060") return priceCommand(data);
  if (number == "4018") return packageCommand(data);
  if (number == "4202") return goodsQuery(data);
  if (number == "4218") return packageQuery(data);
  return kRefused;
}

std::string Dsa100s::goodsCommand(const std::string& data) {
  // The data is 52 characters: PLU at 0, name at 4, price at 20, VAT at 29, flag at 31, zeros at
  // 32 and bar code at 39; the zeros field is not checked.
  if (data.size() != 4 + 16 + 9 + 2 + 1 + 7 + 13) return kRefused;
  const std::string plu = data.substr(0, 4);
  const std::string price = data.substr(20, 9);
  const std::string vat = data.substr(29, 2);
  const char flag = data[31];
  if (!allDigits(plu) || !allDigits(price) || !allDigits(vat)) return kRefused;
  const auto place = static_cast<std::uint32_t>(numberOf(plu));
  if (place < 1 || place > places_) return kRefused;
  const auto counters = sales_.find(place);
  // Tested before the flag, so a place with nonzero counters can be neither emptied nor
  // reprogrammed.
  if (counters != sales_.end() && counters->second != RegisterSales{}) return kRefused;
  // Only '1' empties the place; any other flag character programs it.
  if (flag == '1') {
    goods_.erase(place);
    return "V4002";
  }
  const std::string name = withoutTrailingBlanks(data.substr(4, 16));
  // A place may keep its own name when reprogrammed; only a different place holding the name
  // refuses it.
  for (const auto& [other, goods] : goods_) {
    if (other != place && goods.name == name) return kRefused;
  }
  goods_[place] = RegisterGoods{name, numberOf(price), static_cast<int>(numberOf(vat)),
                                withoutTrailingBlanks(data.substr(39, 13))};
  return "V4002";
}

std::string Dsa100s::priceCommand(const std::string& data) {
  if (data.size() != 4 + 9 || !allDigits(data)) return kRefused;
  // Only programmed places are in goods_, so an empty or out-of-range PLU is refused here without
  // a range check.
  const auto found = goods_.find(static_cast<std::uint32_t>(numberOf(data.substr(0, 4))));
  if (found == goods_.end()) return kRefused;
  found->second.price = numberOf(data.substr(4));
  return "V4060";
}

std::string Dsa100s::packageCommand(const std::string& data) {
  if (data.size() != 2 + 5 || !allDigits(data)) return kRefused;
  const int plu = static_cast<int>(numberOf(data.substr(0, 2)));
  // operator[] adds a false entry for a PLU never given turnover, which reads as no turnover.
  if (plu < 1 || plu > kPackages || packageTurnover_[plu]) return kRefused;
  const std::int64_t price = numberOf(data.substr(2));
  if (price == 0) {
    packages_.erase(plu);
  } else {
    packages_[plu] = price;
  }
  return "V4018";
}

std::string Dsa100s::goodsQuery(const std::string& data) const {
  if (data.size() != 4 || !allDigits(data)) return kRefused;
  const auto place = static_cast<std::uint32_t>(numberOf(data));
  if (place < 1 || place > places_) return kRefused;
  const auto found = goods_.find(place);
  const RegisterGoods goods = found == goods_.end() ? RegisterGoods{} : found->second;
  // 5 + 4 + 16 + 9 + 2 + 1 + 7 + 13 = 57 characters, in the layout "4002" takes; an empty place
  // yields the default fields.
  return "V4202" + data + padded(goods.name, 16) + digitsOf(goods.price, 9) + digitsOf(goods.vat, 2) + "0" +
         "0000000" + padded(goods.barcode, 13);
}

std::string Dsa100s::packageQuery(const std::string& data) const {
  if (data.size() != 2 || !allDigits(data)) return kRefused;
  const int plu = static_cast<int>(numberOf(data));
  if (plu < 1 || plu > kPackages) return kRefused;
  const auto found = packages_.find(plu);
  return "V4218" + data + digitsOf(found == packages_.end() ? 0 : found->second, 5);
}

// Frames follow the map's ascending PLU order, and each one carries the request's sequence number;
// the first is sent at once, and the rest wait for ACKs.
void Dsa100s::startSalesStream(const std::string& command, unsigned sequence, DeviceLink& link) {
  const std::string head = "V" + command;
  for (const auto& [plu, counters] : sales_) {
    if (counters == RegisterSales{}) continue;
    stream_.push_back(head + digitsOf(plu, 4) + digitsOf(counters.quantity, 9) + digitsOf(counters.value, 9));
  }
  stream_.push_back(head + kEndOfSales);
  clearing_ = command == "305500";
  if (clearing_) stream_.push_back(kClearingDone);
  streamSequence_ = sequence;
  sendNextStreamFrame(link);
}

void Dsa100s::sendNextStreamFrame(DeviceLink& link) {
  // Callers send only when stream_ holds a frame, and startSalesStream always queues at least the
  // end frame.
  const std::string body = stream_.front();
  stream_.pop_front();
  // "V3055" is popped on the ACK of the "9999" frame, so the counters are cleared and the observer
  // runs, under the lock, just before that frame goes out.
  if (clearing_ && body == kClearingDone) {
    sales_.clear();
    if (salesCleared_) salesCleared_();
  }
  link.reply(frameReply(streamSequence_, body));
}

}  // namespace dob::sim::dataprocess
