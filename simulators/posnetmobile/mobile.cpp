/*
 * Simulates a register that answers framed requests arriving byte by byte. onByte feeds each byte
 * to the collector; once a request is complete and its check matches, it is logged, any till sales
 * scheduled for that command are added, and answer either returns a scripted refusal or dispatches
 * on the command to a handler. Goods and packaging records live in maps keyed by number. The
 * methods called from outside lock mutex_, while addSale, sellAtTill, answer and the handlers run
 * with that lock already held. Replies are either data frames or "#Z" frames carrying the command
 * followed by a three-digit result code, where 0 means accepted.
 */
#include "simulators/posnetmobile/mobile.h"

#include <cstdio>
#include <iterator>

namespace dob::sim::posnetmobile {

namespace {

// Result codes sent in "#Z" replies.
constexpr int kBadCheck = 2;
constexpr int kBadParameters = 4;
constexpr int kNoSuchGoods = 20;
constexpr int kBadVat = 109;
constexpr int kNoSuchPackaging = 111;
constexpr int kEmptyName = 112;
constexpr int kNameTaken = 113;
constexpr int kDatabaseFull = 114;
constexpr int kBadGoodsNumber = 116;
constexpr int kPackagingMissing = 117;
constexpr int kBarcodeTaken = 122;
constexpr int kGroupMissing = 124;
constexpr int kUnknownCommand = 255;
constexpr int kHighestVat = 6;
// The longest field number() accepts, sign included. Eighteen digits stay below 10^18, so the
// value cannot overflow a signed 64-bit integer.
constexpr std::size_t kLongestNumber = 18;

// Reads the fields of a request's parameters, each up to its terminator.
class Fields {
 public:
  // text_ is a reference, so the parameters string must outlive the Fields object. Each use here
  // reads a Request's parameters within one call.
  explicit Fields(const std::string& text) : text_(text) {}

  // Returns the text up to the terminator and moves past it. For "12\t5\t", take('\t') gives "12"
  // and then "5". With no terminator it returns nullopt and the position stays put.
  std::optional<std::string> take(char terminator) {
    const std::size_t end = text_.find(terminator, position_);
    if (end == std::string::npos) return std::nullopt;
    std::string field = text_.substr(position_, end - position_);
    position_ = end + 1;
    return field;
  }
  // Accepts an optional leading '-' followed only by digits, so "-42" gives -42. An empty field, a
  // lone "-", "+5" or more than 18 characters give nullopt, but the field is still consumed.
  std::optional<std::int64_t> number(char terminator) {
    const std::optional<std::string> field = take(terminator);
    if (!field || field->empty() || field->size() > kLongestNumber) return std::nullopt;
    const std::size_t first = (*field)[0] == '-' ? 1 : 0;
    if (first == field->size()) return std::nullopt;
    std::int64_t value = 0;
    for (std::size_t i = first; i < field->size(); ++i) {
      const char c = (*field)[i];
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + (c - '0');
    }
    return first == 1 ? -value : value;
  }
  // Callers use this to refuse parameters that carry trailing text.
  bool atEnd() const { return position_ == text_.size(); }

 private:
  const std::string& text_;
  std::size_t position_ = 0;
};

std::string number(std::int64_t value) { return std::to_string(value); }

// The code is padded to three digits, so code 4 on "#p" answers "#p004".
Reply codeReply(const std::string& command, int code) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%03d", code);
  return replyFrame("#Z", command + digits);
}

bool isDigits(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

// The layout is name LF, bar code LF, then price, quantity and value each ended by a tab, then
// eight numbers each ended by kFieldEnd. The eight come in the same order programRecord reads them
// into numbers[0..7].
std::string goodsFields(const Goods& goods) {
  std::string fields = goods.name + kLf + goods.barcode + kLf;
  for (std::int64_t value : {goods.price, goods.quantity, goods.value}) fields += number(value) + kTab;
  for (std::int64_t value : {std::int64_t{goods.fixedPrice ? 1 : 0}, std::int64_t{goods.ownFlag ? 1 : 0},
                             std::int64_t{goods.group}, std::int64_t{goods.year}, std::int64_t{goods.month},
                             std::int64_t{goods.day}, std::int64_t{goods.packaging}, std::int64_t{goods.vat}}) {
    fields += number(value) + kFieldEnd;
  }
  return fields;
}

// Gives the same layout programRecord reads for packaging: name LF, then price, issued and
// returned each ended by a tab.
std::string packagingFields(const Packaging& packaging) {
  return packaging.name + kLf + number(packaging.price) + kTab + number(packaging.issued) + kTab +
         number(packaging.returned) + kTab;
}

// ---------------------------------------------------------------------------------------------
// Contents

std::vector<Goods> PosnetMobile::goods() const {
  // Returns copies in ascending number order, so callers can use them after the lock is released.
  std::lock_guard lock(mutex_);
  std::vector<Goods> all;
  for (const auto& [number, record] : goods_) all.push_back(record);
  return all;
}

std::vector<Packaging> PosnetMobile::packaging() const {
  std::lock_guard lock(mutex_);
  std::vector<Packaging> all;
  for (const auto& [number, record] : packaging_) all.push_back(record);
  return all;
}

std::optional<Goods> PosnetMobile::findGoods(int number) const {
  std::lock_guard lock(mutex_);
  const auto it = goods_.find(number);
  return it == goods_.end() ? std::nullopt : std::optional<Goods>(it->second);
}

std::optional<Packaging> PosnetMobile::findPackaging(int number) const {
  std::lock_guard lock(mutex_);
  const auto it = packaging_.find(number);
  return it == packaging_.end() ? std::nullopt : std::optional<Packaging>(it->second);
}

// Stores the record as given, replacing any record with the same number. None of the checkGoods
// rules, including capacity, are applied.
void PosnetMobile::program(Goods goods) {
  std::lock_guard lock(mutex_);
  goods_[goods.number] = std::move(goods);
}

void PosnetMobile::program(Packaging packaging) {
  std::lock_guard lock(mutex_);
  packaging_[packaging.number] = std::move(packaging);
}

void PosnetMobile::sell(int goodsNumber, std::int64_t quantity, std::int64_t value) {
  std::lock_guard lock(mutex_);
  addSale(goodsNumber, quantity, value);
}

// A sale for a number with no goods is ignored. Otherwise the quantity and value are added to the
// counters.
void PosnetMobile::addSale(int goodsNumber, std::int64_t quantity, std::int64_t value) {
  const auto it = goods_.find(goodsNumber);
  if (it == goods_.end()) return;
  it->second.quantity += quantity;
  it->second.value += value;
}

void PosnetMobile::sellPackaging(int number, std::int64_t issued, std::int64_t returned) {
  std::lock_guard lock(mutex_);
  const auto it = packaging_.find(number);
  if (it == packaging_.end()) return;
  it->second.issued += issued;
  it->second.returned += returned;
}

// The most goods records checkGoods allows when a new number is programmed. freeNumber reports the
// places left under this limit.
void PosnetMobile::setCapacity(std::size_t goodsRecords) {
  std::lock_guard lock(mutex_);
  capacity_ = goodsRecords;
}

void PosnetMobile::setEndlessBrowse(bool endless) {
  std::lock_guard lock(mutex_);
  endlessBrowse_ = endless;
}

// Restores the defaults and clears the request log, refusals and till sales. collector_ is left as
// it is; lineRestored resets it.
void PosnetMobile::reset() {
  std::lock_guard lock(mutex_);
  goods_.clear();
  packaging_.clear();
  capacity_ = kDefaultCapacity;
  groups_ = kDefaultGroups;
  requests_.clear();
  refusals_.clear();
  tillSales_.clear();
  endlessBrowse_ = false;
}

// Goods groups run from 1 to this number in checkGoods.
void PosnetMobile::setGroups(int highestGroup) {
  std::lock_guard lock(mutex_);
  groups_ = highestGroup;
}

std::vector<Request> PosnetMobile::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::size_t PosnetMobile::requestCount(const std::string& command) const {
  std::lock_guard lock(mutex_);
  std::size_t count = 0;
  for (const Request& request : requests_) count += request.command == command ? 1 : 0;
  return count;
}

// Replaces any earlier refusal for the command. The next `after` requests of that command are
// answered normally, then `times` requests get `code`, and then the entry goes. With after 1 and
// times 2, requests 2 and 3 are refused.
void PosnetMobile::refuseNext(const std::string& command, int code, std::size_t times, std::size_t after) {
  std::lock_guard lock(mutex_);
  refusals_[command] = Refusal{code, times, after};
}

// The sale is added just before the answer to the nth later request of `command`, so that answer
// already shows it.
void PosnetMobile::sellAtRequest(const std::string& command, std::size_t nth, int goodsNumber, std::int64_t quantity,
                                 std::int64_t value) {
  std::lock_guard lock(mutex_);
  tillSales_.push_back({command, nth, goodsNumber, quantity, value});
}

// The sales rung up at the till before a request of `command` (the lock held).
void PosnetMobile::sellAtTill(const std::string& command) {
  for (auto sale = tillSales_.begin(); sale != tillSales_.end();) {
    // Thanks to short-circuiting, nth counts down only for the matching command. With nth 3, it
    // reaches 0 on the third such request.
    if (sale->command != command || --sale->nth != 0) {
      ++sale;
      continue;
    }
    addSale(sale->goodsNumber, sale->quantity, sale->value);
    // erase returns the following entry, so the loop continues without skipping anything.
    sale = tillSales_.erase(sale);
  }
}

// ---------------------------------------------------------------------------------------------
// Protocol

void PosnetMobile::lineRestored() {
  std::lock_guard lock(mutex_);
  // Drops any partly collected bytes so the next request starts from a clean collector.
  collector_ = RequestCollector();
}

void PosnetMobile::onByte(std::uint8_t byte, DeviceLink& link) {
  std::lock_guard lock(mutex_);
  const std::optional<Request> request = collector_.put(byte);
  if (!request) return;
  // A request whose check does not match is answered with kBadCheck. It is not logged, and it does
  // not count toward refusals or till sales.
  if (!request->checkMatches) {
    link.reply(codeReply(request->command, kBadCheck));
    return;
  }
  requests_.push_back(*request);
  // Till sales are applied after logging and before answering, so a reading in this same request
  // already sees them.
  sellAtTill(request->command);
  link.reply(answer(*request));
}

Reply PosnetMobile::answer(const Request& request) {
  // Refusals are checked before dispatch, so a refused request changes no records. `after` counts
  // down only on requests that pass through.
  if (const auto refusal = refusals_.find(request.command); refusal != refusals_.end()) {
    Refusal& script = refusal->second;
    if (script.after > 0) {
      --script.after;
    } else {
      const int code = script.code;
      if (--script.times == 0) refusals_.erase(refusal);
      return codeReply(request.command, code);
    }
  }
  if (request.command == "$s") return request.parameters.empty() ? status() : codeReply("$s", kBadParameters);
  if (request.command == "$w") return freeNumber(request.parameters);
  if (request.command == "#p") return programRecord(request);
  if (request.command == "$r") return readRecord(request);
  if (request.command == "#d") return deleteRecord(request);
  if (request.command == "$b") return browse(request);
  if (request.command == "$d") return clearSales(request);
  return codeReply(request.command, kUnknownCommand);
}

Reply PosnetMobile::status() const {
  // Counts of goods and packaging records, each ended by a tab.
  return replyFrame("$S", number(static_cast<std::int64_t>(goods_.size())) + kTab +
                              number(static_cast<std::int64_t>(packaging_.size())) + kTab);
}

Reply PosnetMobile::freeNumber(const std::string& parameters) const {
  Fields fields(parameters);
  const std::optional<std::int64_t> goodsNumber = fields.number(kTab);
  if (!goodsNumber || !fields.atEnd()) return codeReply("$w", kBadParameters);
  const bool free = goods_.find(static_cast<int>(*goodsNumber)) == goods_.end();
  // Floored at zero: with capacity 3 and five records loaded through program(), which skips the
  // capacity check, the answer is 0 places.
  const std::size_t places = capacity_ > goods_.size() ? capacity_ - goods_.size() : 0;
  // "1" means no goods holds the asked number.
  return replyFrame("$W", std::string(free ? "1" : "0") + kFieldEnd + number(static_cast<std::int64_t>(places)) + kTab);
}

Reply PosnetMobile::programRecord(const Request& request) {
  Fields fields(request.parameters);
  const std::optional<std::int64_t> kind = fields.number(kFieldEnd);
  const std::optional<std::int64_t> second = fields.number(kFieldEnd);
  // Every request starts with the kind and a second number, both ended by kFieldEnd, then the
  // record number ended by a tab, then the name ended by LF.
  const std::optional<std::int64_t> recordNumber = fields.number(kTab);
  const std::optional<std::string> name = fields.take(kLf);
  if (!kind || !second || !recordNumber || !name) return codeReply(request.command, kBadParameters);
  if (*kind == kPackagingKind) {
    const auto price = fields.number(kTab);
    const auto issued = fields.number(kTab);
    const auto returned = fields.number(kTab);
    // The packaging fields must end the parameters exactly, with nothing after them.
    if (!price || !issued || !returned || !fields.atEnd()) return codeReply(request.command, kBadParameters);
    const Packaging packaging{static_cast<int>(*recordNumber), *name, *price, *issued, *returned};
    if (const int code = checkPackaging(packaging)) return codeReply(request.command, code);
    // The record is replaced whole, so its issued and returned counters come from the request.
    packaging_[packaging.number] = packaging;
    return codeReply(request.command, 0);
  }
  if (*kind != kGoodsKind) return codeReply(request.command, kBadParameters);
  const std::optional<std::string> barcode = fields.take(kLf);
  const auto price = fields.number(kTab);
  const auto quantity = fields.number(kTab);
  const auto value = fields.number(kTab);
  std::optional<std::int64_t> numbers[8];
  // All eight numbers are read before any is checked. The reply is kBadParameters whichever of
  // them fails.
  for (auto& field : numbers) field = fields.number(kFieldEnd);
  for (const auto& field : numbers) {
    if (!field) return codeReply(request.command, kBadParameters);
  }
  if (!barcode || !price || !quantity || !value || !fields.atEnd()) return codeReply(request.command, kBadParameters);
  Goods goods;
  goods.number = static_cast<int>(*recordNumber);
  goods.name = *name;
  goods.barcode = *barcode;
  goods.price = *price;
  goods.quantity = *quantity;
  goods.value = *value;
  goods.fixedPrice = *numbers[0] != 0;
  goods.ownFlag = *numbers[1] != 0;
  goods.group = static_cast<int>(*numbers[2]);
  goods.year = static_cast<int>(*numbers[3]);
  goods.month = static_cast<int>(*numbers[4]);
  goods.day = static_cast<int>(*numbers[5]);
  goods.packaging = static_cast<int>(*numbers[6]);
  goods.vat = static_cast<int>(*numbers[7]);
  if (const int code = checkGoods(goods)) return codeReply(request.command, code);
  // Replaces the whole record, sales counters included, with the values sent.
  goods_[goods.number] = goods;
  return codeReply(request.command, 0);
}

// The first rule that fails decides the code. A bar code of "0" or empty means none, and such
// goods never clash on bar code. Name and bar code clashes skip the record's own number. Capacity
// binds only new numbers: with capacity 2 and goods 1 and 2, programming 2 again passes, but
// programming 3 gives kDatabaseFull.
int PosnetMobile::checkGoods(const Goods& goods) const {
  if (goods.number < 1 || goods.number > kHighestGoodsNumber) return kBadGoodsNumber;
  if (goods.name.empty()) return kEmptyName;
  const bool hasBarcode = goods.barcode != "0" && !goods.barcode.empty();
  if (hasBarcode && !isDigits(goods.barcode)) return kBadParameters;
  for (const auto& [number, other] : goods_) {
    if (number == goods.number) continue;
    if (other.name == goods.name) return kNameTaken;
    if (hasBarcode && other.barcode == goods.barcode) return kBarcodeTaken;
  }
  if (goods.group < 1 || goods.group > groups_) return kGroupMissing;
  if (goods.packaging != 0 && packaging_.find(goods.packaging) == packaging_.end()) return kPackagingMissing;
  if (goods.vat < 0 || goods.vat > kHighestVat) return kBadVat;
  if (goods_.find(goods.number) == goods_.end() && goods_.size() >= capacity_) return kDatabaseFull;
  return 0;
}

int PosnetMobile::checkPackaging(const Packaging& packaging) const {
  // Packaging is checked only for its number range, a non-empty name and name uniqueness.
  if (packaging.number < 1 || packaging.number > kHighestPackagingNumber) return kNoSuchPackaging;
  if (packaging.name.empty()) return kEmptyName;
  for (const auto& [number, other] : packaging_) {
    if (number != packaging.number && other.name == packaging.name) return kNameTaken;
  }
  return 0;
}

Reply PosnetMobile::readRecord(const Request& request) const {
  Fields fields(request.parameters);
  const auto kind = fields.number(kFieldEnd);
  const auto recordNumber = fields.number(kTab);
  if (!kind || !recordNumber || !fields.atEnd()) return codeReply(request.command, kBadParameters);
  if (*kind == kGoodsKind) {
    const auto it = goods_.find(static_cast<int>(*recordNumber));
    // A goods read returns the same fields goodsFields builds, and programRecord can read them
    // back.
    return it == goods_.end() ? codeReply(request.command, kNoSuchGoods) : replyFrame("$R", goodsFields(it->second));
  }
  if (*kind == kPackagingKind) {
    const auto it = packaging_.find(static_cast<int>(*recordNumber));
    return it == packaging_.end() ? codeReply(request.command, kNoSuchPackaging)
                                  : replyFrame("$R", packagingFields(it->second));
  }
  return codeReply(request.command, kBadParameters);
}

Reply PosnetMobile::deleteRecord(const Request& request) {
  Fields fields(request.parameters);
  const auto kind = fields.number(kFieldEnd);
  const auto recordNumber = fields.number(kTab);
  if (!kind || !recordNumber || !fields.atEnd()) return codeReply(request.command, kBadParameters);
  const int wanted = static_cast<int>(*recordNumber);
  // Deleting a missing record of either kind answers kNoSuchGoods.
  if (*kind == kGoodsKind) return codeReply(request.command, goods_.erase(wanted) == 1 ? 0 : kNoSuchGoods);
  if (*kind == kPackagingKind) return codeReply(request.command, packaging_.erase(wanted) == 1 ? 0 : kNoSuchGoods);
  return codeReply(request.command, kBadParameters);
}

// Returns the first goods at or above `from`, then its number and the next number. The next number
// is 0 after the last record, unless endless browsing wraps to the first. With goods 1, 2 and 4,
// from 3 gives record 4 with next 0, or 1 when endless. From 5 gives kNoSuchGoods.
Reply PosnetMobile::browse(const Request& request) const {
  Fields fields(request.parameters);
  const auto from = fields.number(kTab);
  if (!from || !fields.atEnd()) return codeReply(request.command, kBadParameters);
  const auto it = goods_.lower_bound(static_cast<int>(*from));
  if (it == goods_.end()) return codeReply(request.command, kNoSuchGoods);
  auto next = std::next(it);
  if (next == goods_.end() && endlessBrowse_) next = goods_.begin();
  return replyFrame("$B", goodsFields(it->second) + number(it->first) + kTab +
                              number(next == goods_.end() ? 0 : next->first) + kTab);
}

Reply PosnetMobile::clearSales(const Request& request) {
  Fields fields(request.parameters);
  const auto kind = fields.number(kFieldEnd);
  if (!kind || !fields.atEnd()) return codeReply(request.command, kBadParameters);
  if (*kind == kGoodsKind) {
    // Only the sales counters are zeroed, and the records themselves stay.
    for (auto& [number, goods] : goods_) goods.quantity = goods.value = 0;
  } else if (*kind == kPackagingKind) {
    for (auto& [number, packaging] : packaging_) packaging.issued = packaging.returned = 0;
  } else {
    return codeReply(request.command, kBadParameters);
  }
  return codeReply(request.command, 0);
}

}  // namespace dob::sim::posnetmobile
