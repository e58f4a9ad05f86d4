/*
 * Simulates a label scale. onByte collects frames, keeps those carrying this scale's address and
 * logs each request. It passes the command to answer, which reads or changes the goods and key
 * maps and returns the reply body; onByte then sends an ACK and frames that body behind the
 * address. parseScaleRecord reads the fixed-width record that both "100" and store accept, and
 * scaleRecord builds one in the same layout. The scripted faults are read and used up inside
 * answer, all under the one mutex.
 */
#include "simulators/dataprocess/scale.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

namespace dob::sim::dataprocess {

namespace {

// 20 + 7 + 6 + 1 + 2 + 1 + 7 + 2 + 2 + 10 + 1 + 30 = 89 fixed characters, so the description
// starts at offset 89.
constexpr std::size_t kFixedFields = 89;
constexpr char kRecordEnd = 0x13;




// The small and the capital Polish letters in code page 1250, and the scale's sign for each.
constexpr std::string_view kSmall = "\xb9\xe6\xea\xb3\xf1\xf3\x9c\x9f\xbf";
constexpr std::string_view kCapital = "\xa5\xc6\xca\xa3\xd1\xd3\x8c\x8f\xaf";
// kSigns[i] stands for both kSmall[i] and kCapital[i], so the three must keep the same length and
// order.
constexpr std::string_view kSigns = "@[\\]^_{}|";

}  // namespace

// Looks each character up among the small letters first, then the capitals, and replaces a match
// with the sign at the same index.
std::string toScaleLetters(const std::string& text) {
  std::string letters = text;
  for (char& c : letters) {
    std::size_t at = kSmall.find(c);
    if (at == std::string_view::npos) at = kCapital.find(c);
    if (at != std::string_view::npos) c = kSigns[at];
  }
  return letters;
}

// Every sign comes back as the small letter, so capitals do not survive a round trip, and any of
// the sign characters already in the text turns into a letter.
std::string fromScaleLetters(const std::string& letters) {
  std::string text = letters;
  for (char& c : text) {
    const std::size_t at = kSigns.find(c);
    if (at != std::string_view::npos) c = kSmall[at];
  }
  return text;
}

std::optional<ScaleGoods> parseScaleRecord(const std::string& record) {
  // At least 89 fixed characters plus the end marker, 90 in all; an empty description is allowed.
  if (record.size() < kFixedFields + 1 || record.back() != kRecordEnd) return std::nullopt;
  ScaleGoods goods;
  goods.name = withoutTrailingBlanks(record.substr(0, 20));
  const std::string plu = record.substr(20, 7);
  const std::string price = record.substr(27, 6);
  // Only the PLU and price are checked; the other fields are copied as they stand.
  if (!allDigits(plu) || !allDigits(price)) return std::nullopt;
  goods.plu = static_cast<std::uint32_t>(numberOf(plu));
  goods.price = numberOf(price);
  goods.unit = record[33];
  goods.labelFormat = record.substr(34, 2);
  goods.barcodeType = record[36];
  goods.barcode = record.substr(37, 7);
  goods.group = record.substr(44, 2);
  goods.tare = record.substr(46, 2);
  // Offset 48 is skipped; in scaleRecord's layout it holds the '+' before the first four-digit
  // field, and offset 58 read below is the '0' after both signed fields.
  goods.shelfLife = record.substr(49, 4);
  goods.openPrice = record[58] != '0';
  // Everything between offset 89 and the final 0x13.
  goods.description = record.substr(kFixedFields, record.size() - kFixedFields - 1);
  goods.record = record;
  return goods;
}

std::string scaleRecord(std::uint32_t plu, const std::string& name, std::int64_t price, char unit,
                        const std::string& barcode, const std::string& description) {
  // The name is cut or blank-filled to 20, and the bar code is cut to 7 and left-filled with
  // zeros, so "123" becomes "0000123".
  std::string padded = name.substr(0, 20);
  padded.resize(20, ' ');
  const std::string code = barcode.substr(0, 7);
  return padded + digitsOf(plu, 7) + digitsOf(price, 6) + unit + "11" + '\x17' +
         std::string(7 - code.size(), '0') + code + "01" + "00" + "+0000+0000" + "0" + std::string(30, '0') +
         description + kRecordEnd;
}

// Only the last two digits of the scale number are used: scale 101 answers as "V01".
DataprocessScale::DataprocessScale(Model model, unsigned scaleNumber)
    : model_(model), address_("V" + digitsOf(scaleNumber % 100, 2)) {}

std::vector<ScaleGoods> DataprocessScale::goods() const {
  std::lock_guard lock(mutex_);
  std::vector<ScaleGoods> all;
  for (const auto& [plu, record] : goods_) all.push_back(record);
  return all;
}

std::optional<ScaleGoods> DataprocessScale::find(std::uint32_t plu) const {
  std::lock_guard lock(mutex_);
  const auto it = goods_.find(plu);
  return it == goods_.end() ? std::nullopt : std::optional<ScaleGoods>(it->second);
}

std::map<int, std::uint32_t> DataprocessScale::keys() const {
  std::lock_guard lock(mutex_);
  return keys_;
}

bool DataprocessScale::store(const std::string& record) {
  // Parsed before the lock is taken; unlike "100", no capacity limit applies.
  auto goods = parseScaleRecord(record);
  if (!goods) return false;
  std::lock_guard lock(mutex_);
  goods_[goods->plu] = std::move(*goods);
  return true;
}

std::vector<std::string> DataprocessScale::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<std::string> DataprocessScale::commands() const {
  // Goes through requests(), which takes the lock itself; taking it here as well would deadlock
  // the non-recursive mutex.
  std::vector<std::string> commands;
  for (const std::string& request : requests()) commands.push_back(request.substr(0, 3));
  return commands;
}

void DataprocessScale::setExactLookup(bool exact) {
  std::lock_guard lock(mutex_);
  exactLookup_ = exact;
}

void DataprocessScale::countStxInReplyChecks(bool counted) {
  std::lock_guard lock(mutex_);
  stxInReplyChecks_ = counted;
}

void DataprocessScale::countUnlisted(std::size_t count) {
  std::lock_guard lock(mutex_);
  unlisted_ = count;
}

void DataprocessScale::refuseCommand(std::size_t number) {
  std::lock_guard lock(mutex_);
  refuseIn_ = number;
}

void DataprocessScale::echoNextAs(const std::string& command) {
  std::lock_guard lock(mutex_);
  echoNext_ = command;
}

void DataprocessScale::onByte(std::uint8_t byte, DeviceLink& link) {
  std::lock_guard lock(mutex_);
  const auto request = collector_.add(byte);
  if (!request) return;
  if (!request->checkRight) {
    link.reply(Reply{{kNak}});
    return;
  }
  // A frame addressed elsewhere, or too short for a three-character command, gets no ACK and is
  // not logged.
  if (request->body.compare(0, address_.size(), address_) != 0 || request->body.size() < address_.size() + 3) {
    return;  // another scale's frame
  }
  const std::string command = request->body.substr(address_.size(), 3);
  requests_.push_back(request->body.substr(address_.size()));
  // The reply is computed, with its state changes made, before the ACK goes out.
  const std::string reply = answer(command, request->body.substr(address_.size() + 3));
  link.reply(Reply{{kAck}});
  link.reply(frameReply(request->sequence, address_ + reply, stxInReplyChecks_));
}

std::string DataprocessScale::answer(const std::string& command, const std::string& data) {
  // Both scripted faults are used up by the next answered request, whether or not its command is
  // known.
  const std::string echo = echoNext_.empty() ? command : echoNext_;
  echoNext_.clear();
  // Counts down across answered requests: after refuseCommand(2), the next request is answered
  // normally, and the one after it gets ERR01 without being carried out.
  if (refuseIn_ > 0 && --refuseIn_ == 0) return echo + "ERR01";
  const std::string refused = echo + "ERR01";
  if (command == "100") {
    auto goods = parseScaleRecord(data);
    if (!goods) return refused;
    // The capacity stops only new PLUs; replacing a record already held succeeds even when the
    // memory is full.
    if (goods_.count(goods->plu) == 0 && goods_.size() >= kCapacity) return echo + "ERR03";
    goods_[goods->plu] = std::move(*goods);
    return echo;
  }
  if (command == "000") {
    if (data.size() != 10 || !allDigits(data)) return refused;
    // The key is in the first three digits and the PLU in the last seven; a key given again moves
    // to the new PLU.
    const auto key = static_cast<int>(numberOf(data.substr(0, 3)));
    keys_[key] = static_cast<std::uint32_t>(numberOf(data.substr(3)));
    return echo;
  }
  if (command == "120") {
    if (data.size() != 7 || !allDigits(data)) return refused;
    goods_.erase(static_cast<std::uint32_t>(numberOf(data)));
    return echo;
  }
  if (command == "101") {
    if (data.size() != 7 || !allDigits(data)) return refused;
    const auto plu = static_cast<std::uint32_t>(numberOf(data));
    if (exactLookup_) {
      const auto found = goods_.find(plu);
      return found == goods_.end() ? echo + "ERR04" : echo + found->second.record;
    }
    // Yields the first PLU at or above the one asked, so asking just past each PLU returned steps
    // through the memory in order.
    const auto found = goods_.lower_bound(plu);
    return found == goods_.end() ? echo + "ERR05" : echo + found->second.record;
  }
  if (command == "730") {
    // Unlisted goods count as stored: with 3 records and countUnlisted(10), the reply after the
    // model code is "0013" and "3987".
    const auto stored = static_cast<std::int64_t>(goods_.size() + unlisted_);
    return echo + (model_ == Model::alexia ? "ALX" : "585") + digitsOf(stored, 4) +
           digitsOf(static_cast<std::int64_t>(kCapacity) - stored, 4);
  }
  return refused;
}

}  // namespace dob::sim::dataprocess
