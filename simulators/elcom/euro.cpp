/*
 * Simulates a cash register's side of a framed protocol, keeping goods records, sales counters and
 * the packaging table under mutex_. Bytes enter through onByte, and good frames drive a state
 * machine: an open frame with the register's number, then one command. After that, either the
 * prepared data frames go out one per go-ahead, or the computer's data frames are each answered
 * with a status frame, until an end frame completes the transaction. The model sets the command
 * code, the capacity and the record widths, and the scripting methods inject refusals, deafness
 * and a false frame length.
 */
#include "simulators/elcom/euro.h"

#include <algorithm>
#include <cstring>

namespace dob::sim::elcom {

namespace {

// These operations arrive in a command's second byte. The first six are reads answered with data
// frames, and the last three are writes that the computer follows with data frames.
constexpr std::uint8_t kOpConnectionTest = 129;
constexpr std::uint8_t kOpConnectionTestLong = 255;
constexpr std::uint8_t kOpSoldCount = 152;
constexpr std::uint8_t kOpReadGoods = 157;
constexpr std::uint8_t kOpReadGoodsSales = 159;
constexpr std::uint8_t kOpReadPackaging = 166;
constexpr std::uint8_t kOpWriteGoods = 29;
constexpr std::uint8_t kOpWritePackagingTable = 38;
constexpr std::uint8_t kOpClearSales = 12;

// The register's status codes.
constexpr std::uint8_t kOk = 0;
// Each status goes back as the single data byte of a status frame.
constexpr std::uint8_t kCommunication = 1;
constexpr std::uint8_t kVatChangeRefused = 2;
constexpr std::uint8_t kUndefinedVat = 4;
constexpr std::uint8_t kWrongCommand = 10;
constexpr std::uint8_t kWrongPlu = 11;
constexpr std::uint8_t kDuplicateName = 18;
constexpr std::uint8_t kDailyReportNeeded = 19;

// Programmed goods are accepted only with VAT numbers from 1 up to this count.
constexpr int kDefinedVatRates = 7;
constexpr std::size_t kRecordsPerFrame = 10;
// The long connection test pads or cuts the model name to this many bytes.
constexpr std::size_t kTestReplyNameBytes = 38;
// This value is written into a sent frame's length bytes when an oversized frame is announced; the
// frame's data stays the same size.
constexpr std::uint16_t kOversizedLength = 60000;

const ModelInfo kModels[] = {
    {1, "EURO 500 T2", 10, 2000, false},     {2, "EURO 500 T10", 11, 10000, false},
    {3, "EURO 500 TX2", 13, 2000, false},    {4, "EURO 500 TX10", 14, 10000, false},
    {5, "EURO SMART", 18, 2000, false},      {6, "EURO 2100 TX8", 23, 8000, true},
    {7, "EURO 2100 TX27", 23, 27000, true},
};

// Counters of zero stay in sales_ after a clear but count as unsold here, so the reads and the
// sold count skip them.
bool hasSales(const Sales& sales) { return sales.quantity != 0 || sales.value != 0; }

void append(Bytes& bytes, std::span<const std::uint8_t> more) { bytes.insert(bytes.end(), more.begin(), more.end()); }

void appendText(Bytes& bytes, const std::string& text, std::size_t width) {
  // Always writes exactly width bytes, cutting longer text and filling with zero bytes: "Ser" at
  // width 5 gives S, e, r, 0, 0.
  for (std::size_t i = 0; i < width; ++i) bytes.push_back(i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0);
}

std::string withoutLeadingZeros(const std::string& digits) {
  const std::size_t first = digits.find_first_not_of('0');
  // "000590" becomes "590", while all zeros and empty text both give an empty text.
  return first == std::string::npos ? std::string() : digits.substr(first);
}

// Records grouped into data frames of at most kRecordsPerFrame, each frame led by its record count when
// asked.
std::deque<Bytes> inFrames(const std::vector<Bytes>& records, bool countLeader) {
  std::deque<Bytes> frames;
  for (std::size_t first = 0; first < records.size(); first += kRecordsPerFrame) {
    // 23 records give frames of 10, 10 and 3 records. No records give no frames, so sendNextFrame
    // goes straight to the end frame.
    const std::size_t count = std::min(kRecordsPerFrame, records.size() - first);
    Bytes frame;
    if (countLeader) putU16(frame, static_cast<std::uint16_t>(count));
    for (std::size_t i = first; i < first + count; ++i) append(frame, records[i]);
    frames.push_back(std::move(frame));
  }
  return frames;
}

}  // namespace

const ModelInfo& modelInfo(int number) {
  for (const ModelInfo& model : kModels) {
    if (model.number == number) return model;
  }
  // An unknown model number falls back to the first entry of kModels.
  return kModels[0];
}

EuroRegister::EuroRegister(int model, std::uint8_t registerNumber)
    : model_(modelInfo(model)), registerNumber_(registerNumber) {}

// ---------------------------------------------------------------------------------------------
// Contents

std::map<std::uint16_t, Plu> EuroRegister::database() const {
  // Each accessor locks mutex_ because onByte changes the same state under that lock.
  std::lock_guard lock(mutex_);
  return plus_;
}

std::optional<Plu> EuroRegister::plu(std::uint16_t number) const {
  std::lock_guard lock(mutex_);
  const auto it = plus_.find(number);
  return it == plus_.end() ? std::nullopt : std::optional<Plu>(it->second);
}

void EuroRegister::program(std::uint16_t number, Plu plu) {
  std::lock_guard lock(mutex_);
  // Replaces the record without the length, number, VAT, name and sold checks that applyGoods
  // makes.
  plus_[number] = std::move(plu);
}

void EuroRegister::sell(std::uint16_t plu, Sales sales) {
  std::lock_guard lock(mutex_);
  // Adds to any counters already there, creating them at zero first.
  Sales& counters = sales_[plu];
  counters.value += sales.value;
  counters.quantity += sales.quantity;
}

Sales EuroRegister::sales(std::uint16_t plu) const {
  std::lock_guard lock(mutex_);
  const auto it = sales_.find(plu);
  return it == sales_.end() ? Sales{} : it->second;
}

void EuroRegister::setPackagingPrice(int number, std::uint32_t price) {
  std::lock_guard lock(mutex_);
  // Packaging numbers are 1-based, and a number outside 1 to kPackagingCount is ignored.
  if (number >= 1 && number <= kPackagingCount) packagingPrices_[static_cast<std::size_t>(number - 1)] = price;
}

std::array<std::uint32_t, kPackagingCount> EuroRegister::packagingTable() const {
  std::lock_guard lock(mutex_);
  return packagingPrices_;
}

void EuroRegister::sellPackaging(int number, Sales sales) {
  std::lock_guard lock(mutex_);
  if (number < 1 || number > kPackagingCount) return;
  Sales& counters = packagingSales_[static_cast<std::size_t>(number - 1)];
  counters.value += sales.value;
  counters.quantity += sales.quantity;
}

Sales EuroRegister::packagingSales(int number) const {
  std::lock_guard lock(mutex_);
  return number >= 1 && number <= kPackagingCount ? packagingSales_[static_cast<std::size_t>(number - 1)] : Sales{};
}

void EuroRegister::packagingReport() {
  std::lock_guard lock(mutex_);
  // Clears the packaging counters only; the prices stay.
  packagingSales_.fill(Sales{});
}

std::size_t EuroRegister::transactionsCompleted() const {
  std::lock_guard lock(mutex_);
  return transactions_;
}

void EuroRegister::refuseNextOpens(std::size_t count, std::uint8_t status) {
  std::lock_guard lock(mutex_);
  // Only opens that carry this register's number use up a refusal, because onOpen checks the
  // number first.
  refusedOpens_ = count;
  openRefusal_ = status;
}

void EuroRegister::sellAtCommand(std::uint8_t operation, std::size_t nth, std::uint16_t plu, Sales sales) {
  std::lock_guard lock(mutex_);
  // The sale is held until the nth command with this operation arrives; onCommand counts it down
  // and then adds the sales.
  tillSales_.push_back({operation, nth, plu, sales});
}

void EuroRegister::onTransactionStep(std::function<void(int operation)> observer) {
  std::lock_guard lock(mutex_);
  // The observer is called with each command's operation and with -1 when a transaction ends. It
  // runs from inside onByte while mutex_ is locked.
  transactionStep_ = std::move(observer);
}

void EuroRegister::refuseNextCommand(std::uint8_t status, int operation) {
  std::lock_guard lock(mutex_);
  commandRefusal_ = status;
  // A negative operation lets the refusal hit whichever command comes next. Each refusal is used
  // once and then cleared.
  commandRefusalOperation_ = operation;
}

void EuroRegister::answerNextDataFrames(std::deque<std::uint8_t> statuses) {
  std::lock_guard lock(mutex_);
  // Each data frame from the computer takes the front status, and any non-zero status is answered
  // instead of applying the data.
  dataAnswers_ = std::move(statuses);
}

void EuroRegister::announceOversizedNextFrame() {
  std::lock_guard lock(mutex_);
  oversizeNext_ = true;
}

void EuroRegister::goDeafAtClearFrame(bool carryOut) {
  std::lock_guard lock(mutex_);
  // carryOut decides whether the clear frame is applied before the register stops listening.
  deafAtClear_ = carryOut;
}

void EuroRegister::hearAgain() {
  std::lock_guard lock(mutex_);
  dropExchange();
}

// ---------------------------------------------------------------------------------------------
// Protocol

void EuroRegister::lineRestored() {
  std::lock_guard lock(mutex_);
  dropExchange();
}

// Forgets a half-read frame, the exchange state, any frames not yet sent and any deafness, whether
// armed or active. The contents and the other scripted faults stay.
void EuroRegister::dropExchange() {
  collector_ = FrameCollector();
  state_ = State::idle;
  outgoing_.clear();
  deaf_ = false;
  deafAtClear_.reset();
}

void EuroRegister::onByte(std::uint8_t byte, DeviceLink& link) {
  std::lock_guard lock(mutex_);
  // A deaf register ignores every byte until hearAgain or lineRestored.
  if (deaf_) return;
  switch (collector_.put(byte)) {
    case FrameCollector::Result::good:
      onFrame(collector_.type(), collector_.data(), link);
      return;
    case FrameCollector::Result::badSum:
      // A bad check is answered with a communication status only for frame types up to kData;
      // higher types get nothing.
      if (collector_.type() <= kData) status(kCommunication, link);
      return;
    default:
      return;
  }
}

void EuroRegister::status(std::uint8_t code, DeviceLink& link) {
  const Bytes data{code};
  link.reply(frameReply(kStatus, data));
}

void EuroRegister::onFrame(std::uint8_t type, const Bytes& data, DeviceLink& link) {
  // Each frame type is taken only in the state that expects it; in any other state it is ignored
  // without an answer.
  switch (type) {
    case kOpen:
      // An open frame that arrives while a read's answer is waiting is the go-ahead for the first
      // data frame, not a new open.
      if (state_ == State::awaitGo) {
        state_ = State::sending;
        sendNextFrame(link);
      } else {
        onOpen(data, link);
      }
      return;
    case kCommand:
      if (state_ == State::opened) onCommand(data, link);
      return;
    case kStatus:
      // Each status frame from the computer asks for the next data frame.
      if (state_ == State::sending) sendNextFrame(link);
      return;
    case kData:
      if (state_ == State::receiving) onDataFrame(data, link);
      return;
    case kEnd:
      // After a write, the register answers the computer's end frame with its own. After a read,
      // it has already sent its end and just completes.
      if (state_ == State::receiving) {
        const Bytes end{0};
        link.reply(frameReply(kEnd, end));
      }
      if (state_ == State::receiving || state_ == State::closing) {
        ++transactions_;
        state_ = State::idle;
        if (transactionStep_) transactionStep_(-1);
      }
      return;
    default:
      return;
  }
}

void EuroRegister::onOpen(const Bytes& data, DeviceLink& link) {
  // Any open that reaches this point ends the exchange in progress, even an open for another
  // register, which gets no reply.
  state_ = State::idle;
  if (data.size() != 1 || data[0] != registerNumber_) return;  // another register's number
  if (refusedOpens_ > 0) {
    --refusedOpens_;
    status(openRefusal_, link);
    return;
  }
  state_ = State::opened;
  status(kOk, link);
}

void EuroRegister::onCommand(const Bytes& data, DeviceLink& link) {
  // The state drops to idle first, so after any refusal below a new open is needed before the next
  // command.
  state_ = State::idle;
  // A command is six bytes: the model's command code, the operation and two 16-bit parameters.
  if (data.size() != 6) {
    status(kWrongCommand, link);
    return;
  }
  const std::uint8_t code = data[0];
  const std::uint8_t operation = data[1];
  const std::uint16_t first = u16At(data, 2);
  const std::uint16_t second = u16At(data, 4);
  // The observer and the scripted till sales run before the scripted refusal and the code check,
  // so refused commands count too.
  if (transactionStep_) transactionStep_(operation);
  for (auto sale = tillSales_.begin(); sale != tillSales_.end();) {
    // Only matching operations count down. With nth 2 and operation 157, the second 157 command
    // adds the sales and drops the entry.
    if (sale->operation != operation || --sale->commandsLeft != 0) {
      ++sale;
      continue;
    }
    sales_[sale->plu].value += sale->sales.value;
    sales_[sale->plu].quantity += sale->sales.quantity;
    sale = tillSales_.erase(sale);
  }
  // A refusal of 0 means none is scripted, since 0 is kOk.
  if (commandRefusal_ != 0 && (commandRefusalOperation_ < 0 || commandRefusalOperation_ == operation)) {
    const std::uint8_t refusal = commandRefusal_;
    commandRefusal_ = 0;
    status(refusal, link);
    return;
  }
  // A command code from another model is refused even when the operation is known.
  if (code != model_.code) {
    status(kWrongCommand, link);
    return;
  }
  switch (operation) {
    case kOpConnectionTest:
    case kOpConnectionTestLong:
    case kOpSoldCount:
    case kOpReadGoods:
    case kOpReadGoodsSales:
    case kOpReadPackaging:
      // A read's whole answer is built now and held in outgoing_ until the go-ahead arrives.
      outgoing_ = answerFor(operation, first, second);
      state_ = State::awaitGo;
      break;
    case kOpWriteGoods:
    case kOpWritePackagingTable:
    case kOpClearSales:
      // A write only remembers the operation and its second parameter, which applyClear uses as
      // the last PLU to clear.
      operation_ = operation;
      parameter2_ = second;
      state_ = State::receiving;
      break;
    default:
      status(kWrongCommand, link);
      return;
  }
  status(kOk, link);
}

void EuroRegister::sendNextFrame(DeviceLink& link) {
  // With nothing left to send, the register sends its end frame and waits in the closing state for
  // the computer's end.
  if (outgoing_.empty()) {
    const Bytes end{0};
    link.reply(frameReply(kEnd, end));
    state_ = State::closing;
    return;
  }
  const Bytes data = std::move(outgoing_.front());
  outgoing_.pop_front();
  Reply reply = frameReply(kData, data);
  // Only the length bytes at offsets 2 and 3 change, low byte first; the data sent is the real
  // data.
  if (oversizeNext_) {
    oversizeNext_ = false;
    reply.bytes[2] = static_cast<std::uint8_t>(kOversizedLength & 0xFF);
    reply.bytes[3] = static_cast<std::uint8_t>(kOversizedLength >> 8);
  }
  link.reply(std::move(reply));
}

void EuroRegister::onDataFrame(const Bytes& data, DeviceLink& link) {
  // Every data frame uses up one scripted status, whatever the operation.
  const std::uint8_t scripted = dataAnswers_.empty() ? kOk : dataAnswers_.front();
  if (!dataAnswers_.empty()) dataAnswers_.pop_front();
  if (scripted != kOk) {
    status(scripted, link);
    return;
  }
  switch (operation_) {
    case kOpWriteGoods:
      status(applyGoods(data), link);
      return;
    case kOpWritePackagingTable:
      status(applyPackagingTable(data), link);
      return;
    default:
      // The default case is the clear-sales write.
      if (deafAtClear_) {
        if (*deafAtClear_) applyClear(data);
        deafAtClear_.reset();
        // The armed deafness fires once. It leaves the clear frame unanswered and makes the
        // register ignore every later byte.
        deaf_ = true;
        return;
      }
      status(applyClear(data), link);
      return;
  }
}

// ---------------------------------------------------------------------------------------------
// Data received

std::uint8_t EuroRegister::applyGoods(const Bytes& data) {
  // The layout is two bytes that are not read, the PLU number at offset 2, the barcode in packed
  // BCD, the name, the unit, flags and VAT bytes, and a 32-bit price. Any other length is refused.
  const std::size_t barcodeAt = 4;
  const std::size_t nameAt = barcodeAt + model_.barcodeBytes();
  const std::size_t flagsAt = nameAt + model_.nameBytes();
  if (data.size() != flagsAt + 3 + 4) return kWrongCommand;
  const std::uint16_t number = u16At(data, 2);
  // PLU numbers run from 1 to the model's capacity.
  if (number == 0 || number > model_.capacity) return kWrongPlu;
  Plu record;
  record.barcode = withoutLeadingZeros(bcdDigits(std::span(data).subspan(barcodeAt, model_.barcodeBytes())));
  for (std::size_t i = nameAt; i < flagsAt; ++i) {
    // Zero bytes are dropped wherever they occur in the name field.
    if (data[i] != 0) record.name.push_back(static_cast<char>(data[i]));
  }
  record.unit = data[flagsAt];
  record.flags = data[flagsAt + 1];
  record.vat = data[flagsAt + 2];
  record.price = u32At(data, flagsAt + 3);

  const auto existing = plus_.find(number);
  const bool sold = sales_.count(number) != 0 && hasSales(sales_.at(number));
  // A record that is not programmed replaces the old one, unless the PLU has sales counted.
  if (!record.programmed()) {
    if (sold) return kDailyReportNeeded;
    plus_[number] = record;
    return kOk;
  }
  if (record.vatNumber() < 1 || record.vatNumber() > kDefinedVatRates) return kUndefinedVat;
  if (nameTakenByAnother(number, record.name)) return kDuplicateName;
  // A VAT change on a sold, programmed PLU keeps the stored high four bits of the VAT byte and
  // takes the new low four. It stores the rest of the record and reports the change as refused.
  if (sold && existing != plus_.end() && existing->second.programmed() &&
      existing->second.vatNumber() != record.vatNumber()) {
    record.vat = static_cast<std::uint8_t>((existing->second.vat & 0xF0) | (record.vat & 0x0F));
    plus_[number] = record;
    return kVatChangeRefused;
  }
  plus_[number] = record;
  return kOk;
}

bool EuroRegister::nameTakenByAnother(std::uint16_t number, const std::string& name) const {
  return std::any_of(plus_.begin(), plus_.end(), [&](const auto& entry) {
    // A PLU may keep its own name, and records that are not programmed never block a name.
    return entry.first != number && entry.second.programmed() && entry.second.name == name;
  });
}

std::uint8_t EuroRegister::applyPackagingTable(const Bytes& data) {
  // The table takes exactly four bytes per packaging entry. The whole price table is replaced and
  // the counters are kept.
  if (data.size() != 4 * kPackagingCount) return kWrongCommand;
  for (std::size_t i = 0; i < kPackagingCount; ++i) packagingPrices_[i] = u32At(data, 4 * i);
  return kOk;
}

std::uint8_t EuroRegister::applyClear(const Bytes& data) {
  // The data must be the single byte 1.
  if (data != Bytes{1}) return kWrongCommand;
  for (auto& [number, counters] : sales_) {
    // Clears every PLU up to the second command parameter, inclusive. With 100, PLUs 1 to 100 are
    // zeroed while 150 keeps its counters.
    if (number <= parameter2_) counters = Sales{};
  }
  return kOk;
}

// ---------------------------------------------------------------------------------------------
// Data sent

Bytes EuroRegister::goodsRecord(std::uint16_t number) const {
  Bytes record;
  const auto it = plus_.find(number);
  const Plu empty;
  // A PLU missing from the database still gets a record, with its unit byte 0 and the other fields
  // from a default Plu.
  const Plu& plu = it != plus_.end() ? it->second : empty;
  append(record, packedBcd(plu.barcode, model_.barcodeBytes()));
  appendText(record, plu.name, model_.nameBytes());
  record.push_back(it != plus_.end() ? plu.unit : 0);
  record.push_back(plu.flags);
  record.push_back(plu.vat);
  putU32(record, plu.price);
  putU32(record, 0);
  return record;
}

Bytes EuroRegister::counterRecord(const std::string& name, std::uint32_t price, const Sales& sales) const {
  // Built like a goods record, but with an empty barcode, three zero bytes in place of unit, flags
  // and VAT, and the value as a double followed by the quantity.
  Bytes record;
  append(record, packedBcd("", model_.barcodeBytes()));
  appendText(record, name, model_.nameBytes());
  appendText(record, "", 3);
  putU32(record, price);
  putDouble(record, sales.value);
  putU32(record, sales.quantity);
  putU32(record, 0);
  return record;
}

std::deque<Bytes> EuroRegister::answerFor(std::uint8_t operation, std::uint16_t first, std::uint16_t second) const {
  Bytes single;
  std::vector<Bytes> records;
  switch (operation) {
    case kOpConnectionTest:
      // The short test answers the model code, the register number and the capacity.
      single = {model_.code, registerNumber_};
      putU16(single, model_.capacity);
      return {single};
    case kOpConnectionTestLong:
      appendText(single, model_.name, kTestReplyNameBytes);
      putU16(single, model_.capacity);
      return {single};
    case kOpSoldCount: {
      const auto sold = std::count_if(sales_.begin(), sales_.end(), [](const auto& entry) { return hasSales(entry.second); });
      putU16(single, static_cast<std::uint16_t>(sold));
      return {single};
    }
    case kOpReadGoods: {
      // The read skips first PLUs and sends the next second ones, capped at capacity. 0 and 25
      // give PLUs 1 to 25 in frames of 10, 10 and 5, while 1995 and 10 give 1996 to 2000. Adding
      // in 32 bits keeps 65535 plus 1 from wrapping.
      const std::uint32_t last = std::min<std::uint32_t>(std::uint32_t{first} + second, model_.capacity);
      for (std::uint32_t number = std::uint32_t{first} + 1; number <= last; ++number) {
        records.push_back(goodsRecord(static_cast<std::uint16_t>(number)));
      }
      return inFrames(records, true);
    }
    case kOpReadGoodsSales:
      for (const auto& [number, counters] : sales_) {
        if (!hasSales(counters)) continue;
        const auto it = plus_.find(number);
        Bytes record;
        // Each sold PLU is led by its number less one. A PLU missing from the database is sent
        // with no name and a price of 0.
        putU16(record, static_cast<std::uint16_t>(number - 1));
        append(record, counterRecord(it != plus_.end() ? it->second.name : "", it != plus_.end() ? it->second.price : 0,
                                     counters));
        records.push_back(std::move(record));
      }
      return inFrames(records, true);
    default:  // kOpReadPackaging
      // Every packaging entry is sent, sold or not, with no record count leading the frames.
      for (std::size_t i = 0; i < kPackagingCount; ++i) {
        records.push_back(counterRecord("", packagingPrices_[i], packagingSales_[i]));
      }
      return inFrames(records, false);
  }
}

}  // namespace dob::sim::elcom
