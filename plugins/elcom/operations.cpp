#include "plugins/elcom/operations.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>

#include "devbase/devbase.h"
#include "platform/os/clock.h"
#include "platform/os/faultpoint.h"
#include "platform/text/format.h"
#include "plugins/skeleton/cutname.h"
#include "plugins/skeleton/limittext.h"
#include "plugins/skeleton/refusedgoods.h"
#include "plugins/skeleton/skippedgoods.h"

namespace plugelcom {

namespace {

constexpr const char* kZeroPrice = "Towar z zerow\xb9 cen\xb9 i bez znacznika ceny otwartej zosta\xb3 pomini\xeaty";
constexpr const char* kNotProgrammed = "Towar niezaprogramowany w kasie zosta\xb3 pomini\xeaty";
constexpr const char* kNoGoodsToReprice = "Brak towar\xf3w do zmiany cen";
constexpr const char* kNothingToDelete = "Brak towar\xf3w do usuni\xea" "cia";
constexpr const char* kPackagingCannotBeDeleted =
    "Opakowanie ma niezerowe liczniki obrot\xf3w i nie mo\xbf" "e by\xe6 usuni\xeate. ";
constexpr const char* kZeroingReportNeeded = "Nale\xbfy wykona\xe6 raport zeruj\xb9" "cy opakowa\xf1.";
constexpr const char* kPackagingNotDeleted =
    "Opakowanie nr %ld ma niezerowe liczniki obrot\xf3w i nie zosta\xb3o usuni\xeate. %s";
constexpr const char* kBaseSizeDiffers =
    "Wykryto r\xf3\xbfnic\xea w wielko\x9c" "ci bazy towarowej. Kasa raportuje %d PLU, a w konfiguracji jest %d PLU.";
constexpr const char* kPackagingNote =
    "Kasa fiskalna nie pozwala na usuwanie obrot\xf3w opakowa\xf1, prosz\xea wykona\xe6 raport zeruj\xb9" "cy opakowa\xf1";

constexpr const char* kBeyondImport =
    "Towar o kodzie PLU=%u zosta\xb3 wys\xb3" "any, ale import towar\xf3w go nie odczyta: import czyta kody PLU do "
    "maksymalnego kodu PLU z konfiguracji kasy (%d).";

constexpr const char* kRegisterNumber = "kasa nr %d";

constexpr const char* kPriceChangeOperation = "ZmianaCenTowar\xf3w";
constexpr const char* kDeletionOperation = "UsuwanieTowar\xf3w";
constexpr const char* kDeleteAllOperation = "UsuwanieWszystkichTowar\xf3w";
constexpr const char* kImportOperation = "ImportTowar\xf3w";

// Waits between the transactions of one operation.
constexpr uint32_t kBetweenTransactionsMs = 1000;
constexpr uint32_t kAfterTableOrDeletionMs = 2000;

// Bytes of the connection test reply of the Euro 2100 models before the register's PLU count.
constexpr uint32_t kLongTestReplyPrefix = 38;
// Leading bytes of every data frame of operations 157 and 159.
constexpr uint32_t kRecordFrameLeader = 2;
// The PLU field of a goods record frame and the count parameter of a command are 16-bit.
constexpr uint32_t kLargestPlu = 0xFFFF;

bool operationIs(const char* name) { return sterUni != nullptr && sterUni->GetOperacja() == name; }

void waitMs(uint32_t milliseconds) { dob::os::sleepMs(milliseconds); }

// Waits until `milliseconds` have passed since `from` on the process clock (what ran meanwhile counts).
void waitMsSince(dob::os::Clock::TimePoint from, uint32_t milliseconds) {
  const auto passed = std::chrono::duration_cast<std::chrono::milliseconds>(dob::os::processClock().now() - from);
  if (passed.count() < 0 || passed.count() >= int64_t{milliseconds}) return;
  waitMs(milliseconds - static_cast<uint32_t>(passed.count()));
}

// A 16-bit command parameter: counts and codes beyond 16 bits stop at its largest value.
uint16_t parameter(int64_t value) { return static_cast<uint16_t>(std::clamp<int64_t>(value, 0, kLargestPlu)); }

void writeMessage(const char* type, const std::string& text) {
  if (raport != nullptr) raport->DodajKomunikat(type, text.c_str(), 0, true);
}

// The data file's record of a type with a PLU code (the first one), modifiable; null when there is none.
CTowar* findRecord(char type, uint32_t plu) {
  sterUni->SetSortType(SortKP);
  sterUni->SetSortTypeTwType(type);
  CTowar probe;
  probe.KP() = plu;
  const CTowar* found = sterUni->SearchTowar(probe);
  return found != nullptr ? sterUni->TwIterGetReadWrite(*found) : nullptr;
}

bool hasCounters(const CTowar* towar) {
  return towar != nullptr && towar->Jest(CTowar::pIlosc) && towar->Ilosc().GetRaw() != 0;
}

bool zeroPriceWithoutOpenPrice(const CTowar& towar) {
  return (!towar.JestCe(0) || towar.Ce(0).GetRaw() == 0) && !towar.CO();
}

}  // namespace

bool isPriceChangeOperation() { return operationIs(kPriceChangeOperation); }
bool isDeletionOperation() { return operationIs(kDeletionOperation) || operationIs(kDeleteAllOperation); }
bool isDeleteAllOperation() { return operationIs(kDeleteAllOperation); }
bool isImportOperation() { return operationIs(kImportOperation); }

// ---------------------------------------------------------------------------------------------
// Connection test

int ElcomOperations::sprawdzeniePolaczenia() {
  const uint8_t operation = m_model.longFormat ? kOpConnectionTestLong : kOpConnectionTest;
  if (m_link.transact(operation, 0, 0, true) != 0) return GetErrorNum();
  ElcomFrame reply(kShortReplyBytes);
  if (m_link.readReply(reply, kDataFrame) != 0) return GetErrorNum();
  if (m_model.longFormat) {
    FrameData data(reply);
    data.skip(kLongTestReplyPrefix);
    const uint16_t registerPlu = data.u16();
    if (data.isShort()) return SetError(kErrBadAnswer, "");
    if (registerPlu != m_highestPlu) {
      writeMessage("I", dob::text::format(kBaseSizeDiffers, static_cast<int>(registerPlu), static_cast<int>(m_highestPlu)));
    }
  }
  m_link.closeSingleReply();
  return GetErrorNum();
}

// ---------------------------------------------------------------------------------------------
// Sending goods and the packaging table

int ElcomOperations::przesylanieTowarow() {
  sendGoods();
  return GetErrorNum();
}

int ElcomOperations::usuwanieTowarow() {
  sendGoods();
  return GetErrorNum();
}

int ElcomOperations::sendGoods() {
  if (sterUni->IleOpk() > 0 || isDeleteAllOperation()) {
    if (readPackaging() != 0) return GetErrorNum();
    waitMs(kBetweenTransactionsMs);
    if (writePackagingTable() != 0) return GetErrorNum();
    waitMs(kAfterTableOrDeletionMs);
  }
  if (sterUni->IleTow() == 0) return GetErrorNum();
  std::vector<CTowar*> records;
  uint32_t lowestPlu = 0;
  if (selectGoodsToSend(records, lowestPlu) != 0 || records.empty()) return GetErrorNum();
  return sendGoodsRecords(records, lowestPlu);
}

// The first pass: records left out go into their warnings; the others are returned in file order.
int ElcomOperations::selectGoodsToSend(std::vector<CTowar*>& records, uint32_t& lowestPlu) {
  const bool deletion = isDeletionOperation();
  const bool priceChange = isPriceChangeOperation();
  dob::plugin::SkippedGoods zeroPrice(kZeroPrice);
  dob::plugin::SkippedGoods notProgrammed(kNotProgrammed);
  lowestPlu = UINT32_MAX;
  sterUni->TwIterReset(SortNone, 'T');
  while (!sterUni->TwIterEmpty()) {
    CTowar* towar = sterUni->TwIterGetReadWrite(sterUni->TwIterGetNext());
    if (towar == nullptr) continue;
    if (!deletion && zeroPriceWithoutOpenPrice(*towar)) {
      zeroPrice.add(towar->Id());
      towar->Id() = 0;
      continue;
    }
    if (!deletion && priceChange && towar->Na().empty()) {
      notProgrammed.add(towar->Id());
      towar->Id() = 0;
      continue;
    }
    // The frame holds the PLU code in 16 bits and the bar code in its BCD field: a record that does not
    // fit would program other goods or another bar code.
    if (towar->KP() == 0 || towar->KP() > kLargestPlu) {
      Warning_pluPozaZakresem(*towar, dob::plugin::rangeText("1", std::to_string(kLargestPlu)));
      continue;
    }
    if (!fitsElcomBcd(towar->KK(), m_model.barcodeBytes())) {
      // A bar code longer than the field is refused with the field's limit; one with another character is not.
      const size_t limit = m_model.barcodeDigits();
      m_link.reportError(kStatusBadBarcode, towar->Id(), "W",
                         towar->KK().size() > limit ? dob::plugin::limitText(limit) : std::string());
      continue;
    }
    if (!deletion) {
      if (const std::optional<dob::plugin::FieldRefusal> refusal = elcomFieldRefusal(*towar)) {
        dob::plugin::reportRefusedGoods(*towar, *refusal);
        continue;
      }
    }
    records.push_back(towar);
    lowestPlu = std::min(lowestPlu, towar->KP());
  }
  zeroPrice.write();
  notProgrammed.write();
  return GetErrorNum();
}

// The second pass: one goods record frame each, in a transaction of operation 29.
int ElcomOperations::sendGoodsRecords(const std::vector<CTowar*>& records, uint32_t lowestPlu) {
  const bool deletion = isDeletionOperation();
  const bool deleteAll = isDeleteAllOperation();
  if (m_link.transact(kOpWriteGoods, parameter(int64_t{lowestPlu} - 1), parameter(static_cast<int64_t>(records.size())),
                      false) != 0) {
    return GetErrorNum();
  }
  ElcomFrame frame(kShortReplyBytes);
  for (size_t i = 0; i < records.size(); ++i) {
    const CTowar& towar = *records[i];
    buildElcomGoodsFrame(frame, m_model, towar, m_link.nextSequence(), deletion);
    int status = 0;
    if (m_link.sendData(frame, status, true) != 0) return GetErrorNum();
    switch (status) {
      case 0:
        if (towar.Id() != 0) progKom->DodajTowar(towar.Id());
        if (!deletion && !isPriceChangeOperation()) warnIfBeyondImport(towar);
        // The register shows its Polish letters on the codes of '{', '|', '}' and '~', and other bytes beyond ASCII
        // as other characters: the goods is sent, and the host is told.
        if (!deletion) {
          dob::plugin::reportNameAsSent(towar, m_model.nameBytes(), [](const std::string& sent) {
            return dob::plugin::nameChangeThrough(sent, elcomEncoding());
          });
        }
        break;
      case kStatusVatChange:  // the register kept the goods' rate: not the goods the host sent
      case kStatusDuplicateName:
        m_link.reportError(status, towar.Id(), "W");
        break;
      case kStatusDailyReportNeeded:
        m_link.reportError(status, deleteAll ? 0 : towar.Id(), "W");
        if (!deletion) break;
        if (i + 1 == records.size() && m_link.exchangeEndFrame() != 0) return GetErrorNum();
        waitMs(kAfterTableOrDeletionMs);
        readSoldCount();
        return GetErrorNum();
      default:
        return m_link.reportError(status, towar.Id(), "E");
    }
  }
  return m_link.exchangeEndFrame();
}

// The import reads the goods of PLU codes 1 to the configured highest one: a goods sent beyond it is in the register
// but will not come back with an import (a back office's copy made by one would lose it), so the send says so.
void ElcomOperations::warnIfBeyondImport(const CTowar& towar) const {
  if (towar.Id() == 0 || int64_t{towar.KP()} <= int64_t{m_highestPlu}) return;
  const std::string text = dob::text::format(kBeyondImport, towar.KP(), static_cast<int>(m_highestPlu));
  CKomunikat message("W", text.c_str(), 0, true);
  message.DodajTowar(towar.Id());
  if (raport != nullptr) raport->DodajKomunikat(message);
}

int ElcomOperations::writePackagingTable() {
  const bool deletion = isDeletionOperation();
  const bool deleteAll = isDeleteAllOperation();
  const std::string refusedText = std::string(kPackagingCannotBeDeleted) + kZeroingReportNeeded;
  dob::plugin::SkippedGoods refused(refusedText.c_str());
  std::array<uint32_t, kPackagingCount> prices{};
  for (int number = 1; number <= kPackagingCount; ++number) {
    const CTowar* packaging = findRecord('O', static_cast<uint32_t>(number));
    const bool listed = packaging != nullptr && packaging->Id() != 0;
    uint32_t& price = prices[static_cast<size_t>(number - 1)];
    const bool hasPrice = packaging != nullptr && packaging->JestCe(0);
    if (!deletion) {
      price = hasPrice ? elcomHundredths(packaging->Ce(0)) : 0;
      continue;
    }
    if (hasCounters(packaging) && deleteAll) {
      writeMessage("W", dob::text::format(kPackagingNotDeleted, static_cast<long>(number), kZeroingReportNeeded));
    } else if (hasCounters(packaging) && listed) {
      refused.add(packaging->Id());
    }
    price = deleteAll || listed || !hasPrice ? 0 : elcomHundredths(packaging->Ce(0));
  }
  refused.write();
  if (m_link.transact(kOpWritePackagingTable, 0, kPackagingCount, false) != 0) return GetErrorNum();
  ElcomFrame frame(kShortReplyBytes);
  buildElcomPackagingFrame(frame, prices);
  int status = 0;
  if (m_link.sendData(frame, status, false) != 0) return GetErrorNum();
  if (status != 0) return m_link.reportError(status, 0, "E");
  confirmPackaging(deletion);
  return m_link.exchangeEndFrame();
}

// Confirms the data file's packaging that the table now holds; a packaging number outside the table
// is said to be out of range instead.
void ElcomOperations::confirmPackaging(bool deletion) {
  sterUni->TwIterReset(SortNone, 'O');
  while (!sterUni->TwIterEmpty()) {
    const CTowar& packaging = sterUni->TwIterGetNext();
    if (packaging.Id() == 0) continue;
    if (packaging.KP() == 0 || packaging.KP() > static_cast<uint32_t>(kPackagingCount)) {
      Warning_pluPozaZakresem(packaging, dob::plugin::rangeText("1", std::to_string(kPackagingCount)));
    } else if (!(deletion && hasCounters(&packaging))) {
      progKom->DodajTowar(packaging.Id());
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Reading goods and packaging

int ElcomOperations::readGoods(uint32_t firstPlu, uint32_t count) {
  const bool priceChange = isPriceChangeOperation();
  const bool deleteAll = isDeleteAllOperation();
  if (m_link.transact(kOpReadGoods, parameter(int64_t{firstPlu} - 1), parameter(count), true) != 0) {
    return GetErrorNum();
  }
  uint32_t plu = firstPlu;
  return m_link.receiveRecords(kRecordFrameLeader, static_cast<uint32_t>(m_model.goodsRecordBytes()),
                               [&](FrameData& data) {
    ReceivedGoods received = readElcomGoods(data, m_model, plu++);
    CTowar& goods = received.towar;
    if (!received.programmed || goods.Va() <= 0) return 0;
    if (priceChange) {
      if (CTowar* listed = findRecord('T', goods.KP())) {
        if (goods.Jest(CTowar::pKK)) listed->KK() = goods.KK();
        if (goods.Jest(CTowar::pKO)) listed->KO() = goods.KO();
        listed->Na() = goods.Na();
        listed->Va() = goods.Va();
        listed->JM() = goods.JM();
      }
    } else if (deleteAll) {
      goods.Na() = std::string();
      sterUni->DodajTowar(goods);
    } else {
      progKom->DodajTowar(goods);
    }
    return 0;
  });
}

int ElcomOperations::readPackaging() {
  const bool import = isImportOperation();
  if (m_link.transact(kOpReadPackaging, 0, 1, true) != 0) return GetErrorNum();
  uint32_t number = 0;
  return m_link.receiveRecords(0, static_cast<uint32_t>(m_model.counterRecordBytes()), [&](FrameData& data) {
    const ReceivedCounters counters = readElcomCounters(data, m_model);
    ++number;
    if (!counters.valueValid) return SetError(kErrBadAnswer, "");
    if (counters.price.GetRaw() <= 0 && counters.quantity.GetRaw() == 0) return 0;
    CTowar packaging;
    packaging.Ty() = 'O';
    packaging.KP() = number;
    packaging.Ce(0) = counters.price;
    if (import) {
      progKom->DodajTowar(packaging);
      return 0;
    }
    CTowar* listed = findRecord('O', number);
    CTowar& target = listed != nullptr ? *listed : packaging;
    target.Ilosc() = counters.quantity;
    target.Wartosc() = counters.value;
    if (listed == nullptr) sterUni->DodajTowar(packaging);
    return 0;
  });
}

int ElcomOperations::importGoods() {
  if (readPackaging() != 0) return GetErrorNum();
  waitMs(kBetweenTransactionsMs);
  return readGoods(1, static_cast<uint32_t>(std::clamp<int64_t>(m_highestPlu, 0, kLargestPlu)));
}

int ElcomOperations::importTowarow() {
  importGoods();
  return GetErrorNum();
}

int ElcomOperations::zmianaCenTowarow() {
  uint32_t lowest = UINT32_MAX;
  uint32_t highest = 0;
  sterUni->TwIterReset(SortNone, 'T');
  while (!sterUni->TwIterEmpty()) {
    const CTowar& towar = sterUni->TwIterGetNext();
    lowest = std::min(lowest, towar.KP());
    highest = std::max(highest, towar.KP());
  }
  if (lowest == UINT32_MAX || lowest == 0) {
    writeMessage("W", kNoGoodsToReprice);
    return GetErrorNum();
  }
  if (readGoods(lowest, highest - lowest + 1) != 0) return GetErrorNum();
  waitMs(kBetweenTransactionsMs);
  sendGoods();
  return GetErrorNum();
}

int ElcomOperations::usuwanieWszystkichTowarow() {
  if (importGoods() != 0) return GetErrorNum();
  if (progKom->Close() != 0) return GetErrorNum();
  sterUni->TwIterReset(SortNone, ' ');
  if (sterUni->TwIterEmpty()) {
    writeMessage("W", kNothingToDelete);
    return GetErrorNum();
  }
  waitMs(kAfterTableOrDeletionMs);
  sendGoods();
  return GetErrorNum();
}

// ---------------------------------------------------------------------------------------------
// Sales

int ElcomOperations::readSoldCount() {
  if (m_link.transact(kOpSoldCount, 0, 0, true) != 0) return GetErrorNum();
  ElcomFrame reply(kShortReplyBytes);
  if (m_link.readReply(reply, kDataFrame) != 0) return GetErrorNum();
  FrameData data(reply);
  m_soldCount = data.u16();
  if (data.isShort()) return SetError(kErrBadAnswer, "");
  return m_link.closeSingleReply();
}

int ElcomOperations::readGoodsSales(std::vector<CTowar>& lines) {
  if (m_soldCount == 0) return 0;
  if (m_link.transact(kOpReadGoodsSales, m_soldCount, m_soldCount, true) != 0) return GetErrorNum();
  const auto recordBytes = static_cast<uint32_t>(2 + m_model.counterRecordBytes());
  return m_link.receiveRecords(kRecordFrameLeader, recordBytes, [&](FrameData& data) {
    const uint32_t plu = uint32_t{data.u16()} + 1;
    const ReceivedCounters counters = readElcomCounters(data, m_model);
    if (!counters.valueValid) return SetError(kErrBadAnswer, "");
    CTowar sold;
    sold.Ty() = 'T';
    sold.KP() = plu;
    sold.IdUF() = std::to_string(plu);
    sold.Na() = counters.name;
    sold.Wartosc() = counters.value;
    sold.Ilosc() = counters.quantity;
    lines.push_back(sold);
    m_highestSoldPlu = std::max(m_highestSoldPlu, plu);
    return 0;
  });
}

int ElcomOperations::readPackagingSales(std::vector<CTowar>& lines) {
  if (m_link.transact(kOpReadPackaging, 0, 0, true) != 0) return GetErrorNum();
  uint32_t number = 0;
  return m_link.receiveRecords(0, static_cast<uint32_t>(m_model.counterRecordBytes()), [&](FrameData& data) {
    const ReceivedCounters counters = readElcomCounters(data, m_model);
    ++number;
    if (!counters.valueValid) return SetError(kErrBadAnswer, "");
    if (counters.quantity.GetRaw() == 0) return 0;
    CTowar sold;
    sold.Ty() = 'O';
    sold.KP() = number;
    sold.IdUF() = std::to_string(number);
    sold.Wartosc() = counters.value;
    sold.Ilosc() = counters.quantity;
    lines.push_back(sold);
    return 0;
  });
}

// The register number tells registers of one model apart: the ledger of handed-over sales belongs to it.
std::string ElcomOperations::registerIdentity() const {
  return dob::text::format(kRegisterNumber, static_cast<int>(m_link.registerNumber()));
}

// The goods counters as the register holds them now: the sold-record count, then the sales records.
int ElcomOperations::readGoodsCounters(std::vector<CTowar>& lines) {
  if (readSoldCount() != 0) return GetErrorNum();
  waitMs(kBetweenTransactionsMs);
  return readGoodsSales(lines);
}

// Operation 12 clears the goods counters of PLU 1 to its second parameter. After a read it covers at least every
// PLU read, whatever the configured highest PLU says (sales that came since stay where the parameter leaves them);
// a clearing alone covers every PLU the register may hold: the model's capacity, or the whole 16-bit range for a
// model outside the table. The register clears them when it takes the clear frame; a refusal of the command or of
// that frame keeps them, while a status or end frame that does not come leaves them unknown until the counters are
// read again. A clearing alone reads them again in any case, so that it says "cleared" only for what the register
// cleared. The packaging counters wait for the register's own report.
ElcomOperations::Clearing ElcomOperations::clearSales(dob::plugin::SalesHandover& handover, bool alone) {
  const int64_t range = !alone ? 0 : m_model.capacity != 0 ? int64_t{m_model.capacity} : int64_t{kLargestPlu};
  const int64_t highest = std::max({int64_t{m_highestPlu}, int64_t{m_highestSoldPlu}, range});
  Clearing clearing;
  if (m_link.transact(kOpClearSales, 0, parameter(highest), false) != 0) {
    handover.refused("T", m_link.errorText());  // the clear frame never went out
    return clearing;
  }
  ElcomFrame frame(kFixedFrameBytes);
  buildOneByteFrame(frame, kDataFrame, 1);
  int status = 0;
  if (m_link.sendData(frame, status, false) == 0 && status != 0) {
    m_link.reportError(status, 0, "E");
    handover.refused("T", m_link.errorText());
    return clearing;
  }
  const bool answered = GetErrorNum() == 0 && m_link.exchangeEndFrame() == 0;
  dob::os::faultPoint("plugin:sales-cleared");
  clearing.cleared = answered;
  clearing.lost = !answered;
  if (answered) {
    handover.cleared("T");
    if (!alone) return clearing;
  } else {
    handover.lost("T", m_link.errorText());
  }
  clearing.after = dob::plugin::askAgain(
      [this](std::vector<CTowar>& lines) {
        waitMs(kBetweenTransactionsMs);
        return readGoodsCounters(lines);
      },
      answered ? std::function<int()>() : m_reopen);
  if (clearing.after) {
    handover.recheck(*clearing.after);
  } else if (answered) {
    ClearError("");  // the register said it cleared them; only the check could not be made
  }
  return clearing;
}

// Reads the sales into the result file, closes it and clears the register. The register is cleared only once every
// sale it gave is safely in the closed file.
int ElcomOperations::odbiorSprzedazy() {
  dob::plugin::SalesHandover handover;
  handover.clearedOnlyByReport('O', kPackagingNote);
  handover.identifyRegister(registerIdentity());
  handover.clearingTellsNothing();
  std::vector<CTowar> lines;
  if (readSalesCounters(lines) != 0) return handover.failed(m_link.errorText());
  for (const CTowar& line : lines) handover.add(line);
  if (handover.writeResults() != 0) return GetErrorNum();
  // Operation 12 clears whatever the counters hold when it comes and says nothing of what that was: the goods
  // counters read once more just before it give the sales the register took since the read. What grew is journaled
  // within the register's pause before the clearing, which counts from the check's last answer.
  waitMs(kBetweenTransactionsMs);
  dob::plugin::SalesSinceReadCheck since;
  if (since.check(handover, lines, [this](std::vector<CTowar>& now) { return readGoodsCounters(now); },
                  dob::plugin::SalesSinceReadCheck::AfterJournal::clear) != 0) {
    handover.refused("T", GetErrorMsg());  // not journaled: not cleared
    return handover.finish();
  }
  waitMsSince(since.countersAnsweredAt(), kBetweenTransactionsMs);
  const Clearing clearing = clearSales(handover, false);
  handover.finish();
  return since.handOver(clearing);
}

int ElcomOperations::usuwanieSprzedazy() {
  dob::plugin::SalesHandover handover(dob::plugin::SalesHandover::Purpose::clearOnly);
  handover.clearedOnlyByReport('O', kPackagingNote);
  handover.identifyRegister(registerIdentity());
  // What an earlier read that ended before its report cleared is told apart from what this clearing deletes.
  bool asked = false;
  const int settled = dob::plugin::settleEarlierRead([this, &asked](std::vector<CTowar>& lines) {
    asked = true;
    return readSalesCounters(lines);
  });
  if (settled != 0) return handover.failed(m_link.errorText());
  if (asked) waitMs(kBetweenTransactionsMs);
  clearSales(handover, true);
  return handover.finish();
}

// Every counter a read hands over: the goods, then the packaging.
int ElcomOperations::readSalesCounters(std::vector<CTowar>& lines) {
  if (readGoodsCounters(lines) != 0) return GetErrorNum();
  waitMs(kBetweenTransactionsMs);
  return readPackagingSales(lines);
}

}  // namespace plugelcom
