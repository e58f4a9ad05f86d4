/*
 * Simulates the register's side of the serial exchange and the data it holds. Bytes arrive through
 * onByte under mutex_. While a command or data frames are expected, they pass through collector_,
 * and complete frames go to onCommand or onRecord; every other byte drives the state machine in
 * onControlByte. Records live in plus_ in programming order, indexed by comparable key and by
 * name. Answers are built in full by answerFor, then sent one frame per ACK. Each scripted fault
 * waits in its field until its occasion uses it up.
 */
#include "simulators/novitus/ps3000.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace dob::sim::novitus {

namespace {

// Width of every key field in the records sent and received.
constexpr std::size_t kKey = 18;

// Register error codes the simulated register gives.
constexpr int kWrongRecordType = 1;
constexpr int kWrongTransmissionKind = 2;
constexpr int kNotADigit = 4;
constexpr int kIllegalCharacter = 5;
constexpr int kNoSuchRecord = 8;
constexpr int kWrongVatRate = 9;
constexpr int kWrongFlag = 10;
constexpr int kWrongCommand = 19;
constexpr int kDatabaseFull = 24;
constexpr int kLinkedPackageMissing = 32;

// An offset past the end gives an empty field, and substr shortens a width that runs past the end,
// so a short record yields short or empty fields rather than throwing.
std::string field(const std::string& text, std::size_t offset, std::size_t width) {
  return offset < text.size() ? text.substr(offset, width) : std::string();
}

// Text longer than width is cut to its first width characters before padding, e.g. ("123", 5)
// gives "  123".
std::string rightAligned(std::string_view text, std::size_t width) {
  std::string out(text.substr(0, width));
  return std::string(width - out.size(), ' ') + out;
}

std::string leftAligned(std::string_view text, std::size_t width) {
  std::string out(text.substr(0, width));
  return out + std::string(width - out.size(), ' ');
}

std::string number(std::int64_t value, std::size_t width) {
  return rightAligned(std::to_string(value), width);
}

// Zero-padded to two digits, e.g. 5 gives "05".
std::string twoDigits(int value) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d", value);
  return std::string(text).substr(0, 2);
}

// A whole number right-aligned in its field; empty when the field holds anything else.
std::optional<std::int64_t> parseNumber(const std::string& text) {
  // More than 18 characters are rejected, so even 18 digits stay within int64_t for strtoll.
  // Spaces inside the value fail the digit test: "  399" gives 399, while "3 99" and a lone "-"
  // give nothing.
  const std::string trimmed = trimmedText(text);
  if (trimmed.empty() || trimmed.size() > 18) return std::nullopt;
  std::size_t start = trimmed[0] == '-' ? 1 : 0;
  if (start == trimmed.size()) return std::nullopt;
  for (std::size_t i = start; i < trimmed.size(); ++i) {
    if (std::isdigit(static_cast<unsigned char>(trimmed[i])) == 0) return std::nullopt;
  }
  return std::strtoll(trimmed.c_str(), nullptr, 10);
}

// Exactly four hexadecimal digits in either case, e.g. "0018" gives 0x18; goodsRecord writes them
// in lower case and this reads them back.
std::optional<unsigned> parseHexFlags(const std::string& text) {
  if (text.size() != 4) return std::nullopt;
  for (char c : text) {
    if (std::isxdigit(static_cast<unsigned char>(c)) == 0) return std::nullopt;
  }
  return static_cast<unsigned>(std::strtoul(text.c_str(), nullptr, 16));
}

std::string withoutTrailingSpaces(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The cast makes bytes from 0x80 up, the register's accented letters, count as printable; only
// bytes below 0x20 are caught.
bool hasControlByte(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

// Linear search by exact trimmed key. It returns null rather than creating counters, so clearing
// never adds an entry.
template <typename Counters>
Counters* countersOf(std::vector<std::pair<std::string, Counters>>& all, std::string_view key) {
  for (auto& [k, counters] : all) {
    if (k == key) return &counters;
  }
  return nullptr;
}

// Appends zeroed counters for a new key; the returned reference lasts only until the vector grows
// again.
template <typename Counters>
Counters& countersFor(std::vector<std::pair<std::string, Counters>>& all, std::string_view key) {
  if (Counters* found = countersOf(all, key)) return *found;
  all.emplace_back(std::string(key), Counters{});
  return all.back().second;
}

}  // namespace

// E.g. " 42 " becomes 16 spaces then "42"; keys longer than 18 characters keep their first 18.
std::string keyField(std::string_view key) { return rightAligned(trimmedText(key), kKey); }

// Only spaces are trimmed; a text of spaces alone becomes empty.
std::string trimmedText(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(' ');
  return std::string(text.substr(first, last - first + 1));
}

// Seven rates in the order the "0" answer sends them; the last starts as "FFFF".
Ps3000::Ps3000() : vatRates_{"2300", "0800", "0500", "0000", "0000", "0000", "FFFF"} {}

// ---------------------------------------------------------------------------------------------
// Contents

std::vector<Plu> Ps3000::database() const {
  std::lock_guard lock(mutex_);
  // Copies under the lock, so the caller holds nothing that a later exchange could change.
  return {plus_.begin(), plus_.end()};
}

std::optional<Plu> Ps3000::find(std::string_view key) const {
  std::lock_guard lock(mutex_);
  const Plu* plu = lookUp(key);
  return plu != nullptr ? std::optional<Plu>(*plu) : std::nullopt;
}

void Ps3000::program(Plu plu) {
  std::lock_guard lock(mutex_);
  // Programming checks neither capacity, name uniqueness nor the linked package. A record whose
  // name is already in use takes over that name's index entry.
  plu.key = trimmedText(plu.key);
  store(std::move(plu));
}

void Ps3000::setCapacity(std::size_t records) {
  std::lock_guard lock(mutex_);
  // Only a new key arriving through applyGoods is checked against capacity; lowering it below the
  // current count removes nothing.
  capacity_ = records;
}

void Ps3000::setVatRates(const std::array<std::string, 7>& rates) {
  std::lock_guard lock(mutex_);
  vatRates_ = rates;
}

void Ps3000::sell(std::string_view key, GoodsSales sales) {
  std::lock_guard lock(mutex_);
  // Counters are keyed by trimmed text, not by comparableKey, so "2" and "00002" keep separate
  // counters. A key with no record still gets counters.
  GoodsSales& counters = countersFor(goodsSales_, trimmedText(key));
  counters.value += sales.value;
  counters.quantity += sales.quantity;
}

void Ps3000::sellOnNextCommand(std::string command, char kind, std::string key, GoodsSales sales) {
  std::lock_guard lock(mutex_);
  // Queued until onCommand sees a command with the same name and kind; each entry is applied once.
  salesOnCommand_.push_back(ScriptedSale{std::move(command), kind, std::move(key), sales});
}

void Ps3000::onSalesCleared(std::function<void(const std::string& key)> observer) {
  std::lock_guard lock(mutex_);
  salesCleared_ = std::move(observer);
}

void Ps3000::sellPackage(std::string_view key, PackageSales sales) {
  std::lock_guard lock(mutex_);
  PackageSales& counters = countersFor(packageSales_, trimmedText(key));
  counters.issuedValue += sales.issuedValue;
  counters.issued += sales.issued;
  counters.returnedValue += sales.returnedValue;
  counters.returned += sales.returned;
}

GoodsSales Ps3000::goodsSales(std::string_view key) const {
  std::lock_guard lock(mutex_);
  for (const auto& [k, counters] : goodsSales_) {
    // Exact match on the trimmed key; a key without counters reads as zero.
    if (k == trimmedText(key)) return counters;
  }
  return {};
}

PackageSales Ps3000::packageSales(std::string_view key) const {
  std::lock_guard lock(mutex_);
  for (const auto& [k, counters] : packageSales_) {
    if (k == trimmedText(key)) return counters;
  }
  return {};
}

std::size_t Ps3000::commandsAccepted() const {
  std::lock_guard lock(mutex_);
  return commandsAccepted_;
}

void Ps3000::nakNextEnquiries(std::size_t count) {
  std::lock_guard lock(mutex_);
  // Each fault setter replaces the pending count or code rather than adding to it.
  nakEnquiries_ = count;
}

void Ps3000::busyBeforeNextAck(std::size_t tabs) {
  std::lock_guard lock(mutex_);
  busyTabs_ = tabs;
}

void Ps3000::refuseNextRecord(int errorCode) {
  std::lock_guard lock(mutex_);
  refuseRecord_ = errorCode;
}

void Ps3000::refuseNextCommand(int errorCode, std::string command, char kind) {
  std::lock_guard lock(mutex_);
  refuseCommand_ = errorCode;
  refuseCommandName_ = std::move(command);
  refuseCommandKind_ = kind;
}

void Ps3000::spoilNextFrames(std::size_t count) {
  std::lock_guard lock(mutex_);
  spoilFrames_ = count;
}

void Ps3000::stopSendingAfter(std::size_t frames) {
  std::lock_guard lock(mutex_);
  stopAfter_ = frames;
}

// E.g. "00950" and " 950 " give "950" and "00000" gives "0", while "123456" (six digits) and
// "5900000000017" stay as they are.
std::string comparableKey(std::string_view key) {
  std::string text = trimmedText(key);
  const bool pluNumber =
      !text.empty() && text.size() <= 5 && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (!pluNumber) return text;
  const std::size_t significant = text.find_first_not_of('0');
  return significant == std::string::npos ? "0" : text.substr(significant);
}

Plu* Ps3000::lookUp(std::string_view key) {
  const auto found = byKey_.find(comparableKey(key));
  // The index holds list iterators, and std::list nodes never move, so the pointer stays valid
  // until that record is removed.
  return found == byKey_.end() ? nullptr : &*found->second;
}

const Plu* Ps3000::namedBy(const std::string& name) const {
  const auto found = byName_.find(name);
  return found == byName_.end() ? nullptr : &*found->second;
}

// A known key overwrites the record in place, keeping its position in plus_ and its key index
// entry. The old name entry is dropped first only if it points at this record, since another
// record may own that name. The new name is then pointed here, replacing any other record's entry.
void Ps3000::store(Plu plu) {
  const std::string key = comparableKey(plu.key);
  auto found = byKey_.find(key);
  if (found == byKey_.end()) {
    plus_.push_back(std::move(plu));
    found = byKey_.emplace(key, std::prev(plus_.end())).first;
  } else {
    const auto named = byName_.find(found->second->name);
    if (named != byName_.end() && named->second == found->second) byName_.erase(named);
    *found->second = std::move(plu);
  }
  byName_[found->second->name] = found->second;
}

// Sales counters for the key are left in place; the name entry goes only when it belongs to this
// record.
bool Ps3000::remove(std::string_view key) {
  const auto found = byKey_.find(comparableKey(key));
  if (found == byKey_.end()) return false;
  const auto named = byName_.find(found->second->name);
  if (named != byName_.end() && named->second == found->second) byName_.erase(named);
  plus_.erase(found->second);
  byKey_.erase(found);
  return true;
}

// Reuses the non-const lookup, which only reads the indexes.
const Plu* Ps3000::lookUp(std::string_view key) const { return const_cast<Ps3000*>(this)->lookUp(key); }

// ---------------------------------------------------------------------------------------------
// Protocol

void Ps3000::lineRestored() {
  std::lock_guard lock(mutex_);
  // Drops any half-received frame and abandons the exchange; outgoing_ and command_ stay until the
  // next accepted command rebuilds them.
  collector_.reset();
  state_ = State::idle;
}

void Ps3000::onByte(std::uint8_t byte, DeviceLink& link) {
  std::lock_guard lock(mutex_);
  // Only in these two states do bytes reach the collector. A byte outside a frame comes back as
  // notInFrame and is handled as a control byte, while inside a frame even ENQ or EOT is taken as
  // text.
  const bool collecting = state_ == State::command || state_ == State::receiving;
  if (collecting) {
    const FrameCollector::Result result = collector_.put(byte);
    if (result != FrameCollector::Result::notInFrame) {
      onFrame(result, link);
      return;
    }
  }
  onControlByte(byte, link);
}

void Ps3000::onControlByte(std::uint8_t byte, DeviceLink& link) {
  // Checked before the state, so ENQ restarts from any state, even mid-send or mid-error. A NAKed
  // ENQ leaves the register idle until the next one.
  if (byte == kEnq) {  // the computer starts over, whatever went before
    collector_.reset();
    if (nakEnquiries_ > 0) {
      --nakEnquiries_;
      state_ = State::idle;
      link.reply(Reply{{kNak}});
      return;
    }
    state_ = State::command;
    acknowledge(link);
    return;
  }
  switch (state_) {
    case State::receiving:
      if (byte == kEot) {
        state_ = State::idle;
        link.reply(Reply{{kEot}});
      }
      return;
    // nextOutgoing_ starts at 0, so the computer's first ACK, through sendNext, sends frame 1.
    case State::awaitSendEot:
      if (byte == kEot) {
        state_ = State::sending;
        nextOutgoing_ = 0;
        lastWasEot_ = false;
        link.reply(Reply{{kEnq}});
      }
      return;
    case State::sending:
      // Sales are cleared before advancing because nextOutgoing_ still numbers the frame just
      // acknowledged. With two frames: ACK sends frame 1 (ETB). ACK clears frame 1's counters and
      // sends frame 2 (ETX). ACK clears frame 2's counters and, at number 3, sends EOT. The
      // computer's EOT then returns to idle.
      if (byte == kAck) {
        clearAcknowledgedSales();
        sendNext(link);
      } else if (byte == kNak) {
        // NAK resends the same frame number, and a pending spoil fault applies to the resend too.
        sendFrame(link);
      } else if (byte == kEot) {
        state_ = State::idle;
      }
      return;
    case State::awaitFinalEot:
      if (byte == kEot) state_ = State::idle;
      return;
    case State::errorEot:
      if (byte == kEot) {
        state_ = State::errorAck;
        link.reply(Reply{{kEnq}});
      }
      return;
    case State::errorAck:
    case State::errorSent:
      // In errorAck either ACK or NAK brings the error frame; in errorSent, NAK rebuilds and
      // resends it and ACK ends with EOT.
      if (byte == kAck && state_ == State::errorSent) {
        state_ = State::awaitFinalEot;
        link.reply(Reply{{kEot}});
      } else if (byte == kAck || byte == kNak) {
        state_ = State::errorSent;
        // Keeps the code's last two hex digits, e.g. kDatabaseFull (24) prints "0018" and sends
        // "DE#18". As the only frame, with number 1, it ends in ETX.
        outgoing_ = {Outgoing{"DE#" + checkDigits(static_cast<std::uint16_t>(errorCode_)).substr(2), {}, false}};
        nextOutgoing_ = 1;
        lastWasEot_ = false;
        sendFrame(link);
      }
      return;
    case State::command:
      if (byte == kEot) state_ = State::idle;  // a connection test ends here
      return;
    case State::idle:
      return;
  }
}

void Ps3000::onFrame(FrameCollector::Result result, DeviceLink& link) {
  // A bad check gets NAK and leaves the state unchanged, so the computer may send the frame again;
  // the collector has already reset.
  if (result == FrameCollector::Result::collecting) return;
  if (result == FrameCollector::Result::bad) {
    link.reply(Reply{{kNak}});
    return;
  }
  if (state_ == State::command) {
    onCommand(collector_.text(), link);
  } else {
    onRecord(collector_.text(), link);
  }
}

void Ps3000::acknowledge(DeviceLink& link) {
  Reply reply;
  // The busy TABs and the ACK go out in one reply, and the TAB fault is used up.
  reply.bytes.assign(busyTabs_, kTab);
  busyTabs_ = 0;
  reply.bytes.push_back(kAck);
  link.reply(std::move(reply));
}

void Ps3000::refuse(int code, DeviceLink& link) {
  // errorCode_ waits for the error frame, which is built in onControlByte after the computer's EOT
  // and ACK.
  errorCode_ = code;
  state_ = State::errorEot;
  link.reply(Reply{{kDeviceError}});
}

void Ps3000::onCommand(const std::string& text, DeviceLink& link) {
  constexpr std::size_t kArguments = 36;
  // The shortest command is 'S', a one-character command, the kind and 36 argument characters: 39
  // in all.
  if (text.size() < 1 + 1 + 1 + kArguments || text[0] != 'S') {
    refuse(kWrongCommand, link);
    return;
  }
  // The command is whatever lies between 'S' and the kind. E.g. "SI#00", then '0', then 36
  // characters is 42 long: command is substr(1, 4) = "I#00", kind is text[5] = '0', and argument
  // is the first 18 of the 36.
  const std::string command = text.substr(1, text.size() - 2 - kArguments);
  const char kind = text[text.size() - 1 - kArguments];
  const std::string argument = text.substr(text.size() - kArguments, kKey);
  // An empty name or a zero kind matches any. The scripted refusal comes before the command is
  // checked, so it applies even to an unknown command.
  const bool refusedHere = (refuseCommandName_.empty() || refuseCommandName_ == command) &&
                           (refuseCommandKind_ == 0 || refuseCommandKind_ == kind);
  if (refuseCommand_ != 0 && refusedHere) {
    const int code = refuseCommand_;
    refuseCommand_ = 0;
    refuse(code, link);
    return;
  }
  // Each command with the kinds it allows, as characters of a string, e.g. "U" takes '0' or '2'.
  // Names match exactly, so "I#00" and "I" are distinct.
  static const std::vector<std::pair<std::string, std::string>> kKinds = {
      {"I#00", "01"}, {"I", "01"}, {"0", "0"}, {"h", "0"}, {"D", "1"}, {"r", "1"}, {"U", "02"}, {"d", "02"}};
  const auto known = std::find_if(kKinds.begin(), kKinds.end(), [&](const auto& k) { return k.first == command; });
  if (known == kKinds.end()) {
    refuse(kWrongCommand, link);
    return;
  }
  if (known->second.find(kind) == std::string::npos) {
    refuse(kWrongTransmissionKind, link);
    return;
  }
  // command_ selects how onRecord parses data frames, and kind_ decides in clearAcknowledgedSales
  // whether sent counters are cleared.
  command_ = command;
  kind_ = kind;
  ++commandsAccepted_;
  // Scripted sales are added before answerFor runs, so the answer already reports them.
  for (auto sale = salesOnCommand_.begin(); sale != salesOnCommand_.end();) {
    if (sale->command != command || sale->kind != kind) {
      ++sale;
      continue;
    }
    GoodsSales& counters = countersFor(goodsSales_, trimmedText(sale->key));
    counters.value += sale->sales.value;
    counters.quantity += sale->sales.quantity;
    sale = salesOnCommand_.erase(sale);
  }
  if (kind == '1') {
    state_ = State::receiving;
  } else {
    // The whole answer is built now; frames sent later carry these texts even if the counters
    // change meanwhile.
    outgoing_ = answerFor(command, argument);
    state_ = State::awaitSendEot;
  }
  acknowledge(link);
}

void Ps3000::onRecord(const std::string& text, DeviceLink& link) {
  // A scripted refusal takes the place of parsing, so that record is not applied.
  int code = refuseRecord_;
  refuseRecord_ = 0;
  if (code == 0) code = applyRecord(text);
  if (code != 0) {
    refuse(code, link);
    return;
  }
  acknowledge(link);
}

void Ps3000::sendNext(DeviceLink& link) {
  if (lastWasEot_) {
    state_ = State::awaitFinalEot;
    return;
  }
  ++nextOutgoing_;
  sendFrame(link);
}

// Sends frame number nextOutgoing_ (from 1), or EOT when there is none left.
void Ps3000::sendFrame(DeviceLink& link) {
  // Number 0 or past the end means nothing is left to send, so EOT goes out, e.g. at once for an
  // "I" query with no such key.
  if (nextOutgoing_ > outgoing_.size() || nextOutgoing_ == 0) {
    lastWasEot_ = true;
    if (state_ == State::sending) state_ = State::awaitFinalEot;
    link.reply(Reply{{kEot}});
    return;
  }
  std::string text = outgoing_[nextOutgoing_ - 1].text;
  // Only the first frame numbered above *stopAfter_ is prefixed, then the fault is cleared. With 1
  // and three frames, frame 2 carries "DX" and frame 3 is normal, as is a resend of frame 2.
  if (stopAfter_ && nextOutgoing_ > *stopAfter_) {
    text = "DX" + text;  // the transmission breaks down: a record the computer does not expect
    stopAfter_.reset();
  }
  Reply reply = frameReply(text, nextOutgoing_ < outgoing_.size());
  if (spoilFrames_ > 0) {
    --spoilFrames_;
    // The reply goes to corruptCheck carrying the offset and length of its check digits, as set by
    // frameReply.
    corruptCheck(reply);
  }
  link.reply(std::move(reply));
}

void Ps3000::clearAcknowledgedSales() {
  // Only a kind '2' transmission clears counters, and only for the frame just acknowledged; the
  // first ACK after ENQ, at number 0, clears nothing.
  if (kind_ != '2' || nextOutgoing_ == 0 || nextOutgoing_ > outgoing_.size()) return;
  const Outgoing& sent = outgoing_[nextOutgoing_ - 1];
  if (sent.salesKey.empty()) return;
  if (sent.package) {
    if (PackageSales* counters = countersOf(packageSales_, sent.salesKey)) *counters = {};
  } else if (GoodsSales* counters = countersOf(goodsSales_, sent.salesKey)) {
    *counters = {};
  }
  // The observer runs with mutex_ held.
  if (salesCleared_) salesCleared_(sent.salesKey);
}

// ---------------------------------------------------------------------------------------------
// Records received

int Ps3000::applyRecord(const std::string& text) {
  // A record must start with the prefix that belongs to the accepted command; any other
  // combination gives kWrongRecordType.
  if (command_ == "I#00" && text.rfind("DI#001", 0) == 0) return applyGoods(text);
  if (command_ == "I" && text.rfind("DI0", 0) == 0) return applyDeletion(text);
  if (command_ == "D" && text.rfind("Dh", 0) == 0) return applyLinkedCode(text);
  if (command_ == "r" && text.rfind("Dr", 0) == 0) return applyPrice(text);
  return kWrongRecordType;
}

int Ps3000::applyGoods(const std::string& text) {
  // Key at 6, name at 29 (40 characters), price at 69 (10), VAT at 79, link kind at 80, hex flags
  // at 81 (4), group at 85, linked package at 89, unit at 107; other bytes are not read. This is
  // goodsRecord's layout.
  if (text.size() != 132) return kWrongRecordType;
  Plu plu;
  plu.key = trimmedText(field(text, 6, kKey));
  plu.name = withoutTrailingSpaces(field(text, 29, 40));
  // The checks run in this order, so when several fields are wrong the first failing one decides
  // the code.
  const auto price = parseNumber(field(text, 69, 10));
  if (!price) return kNotADigit;
  plu.price = *price;
  plu.vat = text[79];
  plu.linkKind = text[80];
  const auto flags = parseHexFlags(field(text, 81, 4));
  if (!flags || (plu.linkKind != '0' && plu.linkKind != '3')) return kWrongFlag;
  plu.flags = *flags;
  const auto group = parseNumber(field(text, 85, 2));
  const auto unit = parseNumber(field(text, 107, 2));
  if (!group || !unit) return kNotADigit;
  plu.group = static_cast<int>(*group);
  plu.unit = static_cast<int>(*unit);
  plu.packageCode = trimmedText(field(text, 89, kKey));
  if (plu.key.empty() || hasControlByte(plu.name)) return kIllegalCharacter;
  // A package (flag 0x02) must carry VAT 'Z'; goods take 'A' to 'G'.
  const bool vatOk = plu.isPackage() ? plu.vat == 'Z' : (plu.vat >= 'A' && plu.vat <= 'G');
  if (!vatOk) return kWrongVatRate;
  // Names are compared exactly as stored; the same name under the same comparable key counts as a
  // replacement and passes.
  const Plu* sameName = namedBy(plu.name);
  if (sameName != nullptr && comparableKey(sameName->key) != comparableKey(plu.key))
    return kIllegalCharacter;  // names are unique
  if (!plu.packageCode.empty()) {
    const Plu* package = lookUp(plu.packageCode);
    if (package == nullptr || !package->isPackage()) return kLinkedPackageMissing;
  }
  // A replacement keeps the linked codes that a goods record does not carry, and only a new key
  // counts against capacity_.
  if (const Plu* existing = lookUp(plu.key)) {
    plu.linkedCodes = existing->linkedCodes;
  } else if (plus_.size() >= capacity_) {
    return kDatabaseFull;
  }
  store(std::move(plu));
  return 0;
}

int Ps3000::applyDeletion(const std::string& text) {
  // Key at 3, 18 characters wide; the key's sales counters stay.
  if (text.size() != 78) return kWrongRecordType;
  return remove(field(text, 3, kKey)) ? 0 : kNoSuchRecord;
}

int Ps3000::applyLinkedCode(const std::string& text) {
  if (text.size() != 38) return kWrongRecordType;
  const std::string key = trimmedText(field(text, 2, kKey));
  const std::string code = trimmedText(field(text, 20, kKey));
  Plu* plu = lookUp(key);
  // An empty code clears every linked code and succeeds even when no record has the key. A code is
  // appended without checking for duplicates.
  if (code.empty()) {
    if (plu != nullptr) plu->linkedCodes.clear();
    return 0;  // nothing linked to a record that is not there
  }
  if (plu == nullptr) return kNoSuchRecord;
  plu->linkedCodes.push_back(code);
  return 0;
}

int Ps3000::applyPrice(const std::string& text) {
  // Key at 2, price at 20, link kind at 30, open-price flag at 31, package-or-price flag at 32,
  // group at 35, unit at 37, linked package at 39. Numbers are checked before the flags.
  if (text.size() != 57) return kWrongRecordType;
  Plu* plu = lookUp(field(text, 2, kKey));
  if (plu == nullptr) return kNoSuchRecord;
  const auto price = parseNumber(field(text, 20, 10));
  const auto group = parseNumber(field(text, 35, 2));
  const auto unit = parseNumber(field(text, 37, 2));
  if (!price || !group || !unit) return kNotADigit;
  if ((text[31] != '0' && text[31] != '1') || (text[32] != '0' && text[32] != '1')) return kWrongFlag;
  plu->price = *price;
  plu->linkKind = text[30];
  // Only bits 0x10 and 0x08 are replaced, e.g. flags 0x0A with '1' then '0' gives 0x02 | 0x10 =
  // 0x12, so the package bit stays.
  plu->flags = (plu->flags & ~0x18u) | (text[31] == '1' ? 0x10u : 0u) | (text[32] == '1' ? 0x08u : 0u);
  plu->group = static_cast<int>(*group);
  plu->unit = static_cast<int>(*unit);
  plu->packageCode = trimmedText(field(text, 39, kKey));
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Records sent

std::string Ps3000::goodsRecord(const Plu& plu) const {
  char flags[8];
  std::snprintf(flags, sizeof flags, "%04x", plu.flags & 0xFFFFu);
  // Totals 6+18+5+40+10+1+1+4+2+2+18+2+20+3 = 132 characters at the offsets applyGoods reads, with
  // the flags in lower-case hex.
  return "DI#000" + keyField(plu.key) + "00000" + leftAligned(plu.name, 40) + number(plu.price, 10) + plu.vat +
         plu.linkKind + flags + twoDigits(plu.group) + "00" + keyField(plu.packageCode) + twoDigits(plu.unit) +
         std::string(20, ' ') + "000";
}

std::string Ps3000::queryAnswer(const Plu& plu) const {
  const bool openPrice = (plu.flags & 0x10) != 0;
  const bool packageOrPrice = (plu.flags & 0x08) != 0;
  // The text is 78 characters: link kind at 50, flag characters at 51 to 55, group at 56, unit at
  // 58, package at 60. The package-or-price character comes from bit 0x08, not from the price.
  return "DI0" + keyField(plu.key) + leftAligned(plu.name, 18) + number(plu.price, 10) + plu.vat + plu.linkKind +
         (openPrice ? '1' : '0') + (packageOrPrice ? '1' : '0') + (plu.isPackage() ? '1' : '0') + "00" +
         twoDigits(plu.group) + twoDigits(plu.unit) + keyField(plu.packageCode);
}

std::vector<Ps3000::Outgoing> Ps3000::answerFor(const std::string& command, const std::string& argument) const {
  std::vector<Outgoing> frames;
  // Commands "D" and "r" take only kind '1', so they never reach this function.
  if (command == "I#00") {
    for (const Plu& plu : plus_) frames.push_back({goodsRecord(plu), {}, false});
  } else if (command == "I") {
    // The argument is the first 18 argument characters, looked up through comparableKey.
    if (const Plu* plu = lookUp(argument)) frames.push_back({queryAnswer(*plu), {}, false});
  } else if (command == "0") {
    // Each rate is padded or cut to four characters, giving "D0" plus 28.
    std::string rates = "D0";
    for (const std::string& rate : vatRates_) rates += leftAligned(rate, 4);
    frames.push_back({rates, {}, false});
  } else if (command == "h") {
    for (const Plu& plu : plus_) {
      for (const std::string& code : plu.linkedCodes) frames.push_back({"Dh" + keyField(plu.key) + keyField(code), {}, false});
    }
  } else if (command == "U") {
    // Zero counters are skipped, and only these frames carry a sales key for clearing. A key
    // without a record is sent with a blank name. A goods frame is 93 characters and a package
    // frame 118.
    for (const auto& [key, sales] : goodsSales_) {
      if (sales == GoodsSales{}) continue;
      const Plu* plu = lookUp(key);
      frames.push_back({"DU" + keyField(key) + leftAligned(plu ? plu->name : "", 18) + number(sales.value, 20) +
                            number(sales.quantity, 20) + std::string(15, ' '),
                        key, false});
    }
  } else if (command == "d") {
    for (const auto& [key, sales] : packageSales_) {
      if (sales == PackageSales{}) continue;
      const Plu* plu = lookUp(key);
      frames.push_back({"Dd" + keyField(key) + leftAligned(plu ? plu->name : "", 18) + number(sales.issuedValue, 20) +
                            number(sales.issued, 20) + number(sales.returnedValue, 20) + number(sales.returned, 20),
                        key, true});
    }
  }
  return frames;
}

}  // namespace dob::sim::novitus
