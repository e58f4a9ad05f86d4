#include "plugins/posnetmobile/operations.h"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "devbase/devbase.h"
#include "plugins/skeleton/changedname.h"
#include "plugins/skeleton/cutname.h"
#include "plugins/skeleton/hosttext.h"

namespace plugposnetmobile {

namespace {

constexpr const char* kGroupMissing = "Niezaprogramowana w kasie grupa towarowa - towar zosta\xb3 odrzucony";
constexpr const char* kNonUnique = "Towar o nieunikalnej nazwie nie zosta\xb3 przes\xb3" "any";
constexpr const char* kPackagingMissing = "Opakowanie zwi\xb9zane z towarem nie istnieje - towar zosta\xb3 odrzucony";
constexpr const char* kNotProgrammed = "Towar niezaprogramowany w kasie zosta\xb3 pomini\xeaty";
constexpr const char* kNothingToDelete = "Brak towar\xf3w do usuni\xea" "cia";
constexpr const char* kConnectionOk = "Po\xb3\xb9" "czenie jest prawid\xb3owe";

constexpr const char* kDeleteAllOperation = "UsuwanieWszystkichTowar\xf3w";
// Characters left out when names are compared for uniqueness: space and the punctuation of a keyboard's
// number row, brackets and quotes (30 characters).
constexpr const char* kUniqueNameIgnored = " ~!@#$%^&*()_+`-={}|[]\\:\";'<>?";

constexpr size_t kNameLength = 16;
constexpr size_t kBarcodeLength = 13;
constexpr size_t kNextNumberLength = 8;
constexpr int kPackagingNumbers = 15;
// The browse import asks for at most this many goods records (the register's numbers run to 9999).
constexpr int kMaxBrowsedRecords = 10000;

// The register's error codes that the operations tell apart.
constexpr int kNoSuchGoods = 20;

constexpr int kNoSuchRecord = 111;
constexpr int kNameTaken = 113;
constexpr int kPackagingUnknown = 117;
constexpr int kBarcodeTaken = 122;
constexpr int kGroupUnknown = 124;

bool isDeleteAllOperation() { return sterUni != nullptr && sterUni->GetOperacja() == kDeleteAllOperation; }

bool hasRecords(char type) {
  sterUni->TwIterReset(SortNone, type);
  return !sterUni->TwIterEmpty();
}

void appendField(CBufor& frame, const std::string& text, char end) {
  frame.Append(text.data(), static_cast<uint32_t>(text.size()));
  frame.Put(static_cast<uint8_t>(end));
}

void appendNumber(CBufor& frame, int64_t value, char end) { appendField(frame, std::to_string(value), end); }

// An amount as the register takes it: a whole number of 10^-decimals units, without leading zeros.
std::string wireAmount(const CUfCurrency& value, int decimals) {
  const std::string text = value.GetString(decimals);
  const size_t sign = !text.empty() && text[0] == '-' ? 1 : 0;
  const size_t first = text.find_first_not_of('0', sign);
  if (first == std::string::npos) return "0";
  return text.substr(0, sign) + text.substr(first);
}

// A text read as the C library's decimal conversion reads it (0 when it holds no number).
long leadingNumber(const std::string& text) { return std::strtol(text.c_str(), nullptr, 10); }

std::string withoutLeadingZeros(const std::string& text) {
  const size_t first = text.find_first_not_of('0');
  return first == std::string::npos ? std::string() : text.substr(first);
}

std::string trimmed(const std::string& text) {
  const char* blanks = " \t\r\n";
  const size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// A host text for a code field: without frame bytes, cut to the field, "0" when none is left.
std::string codeField(const std::string& text) {
  const std::string code = withoutFrameBytes(text).substr(0, kBarcodeLength);
  return code.empty() ? "0" : code;
}

std::string internalName(const std::string& name) { return dev2internal(name, posnetMobileEncoding(), name.size()); }

void writeIfAny(const CKomunikat& warning) {
  if (warning.IleTowarow() > 0 && raport != nullptr) raport->DodajKomunikat(warning);
}

int malformedReply() { return SetError(kErrBadAnswer, ""); }

// The parameters of a request about one record: kind 0xFE number TAB.
void appendRecordKey(CBufor& frame, char type, uint32_t number) {
  appendNumber(frame, recordKind(type), kFieldEnd);
  appendNumber(frame, number, kTab);
}

// A turnover line of a packaging counter: the value and the quantity it stands for (value / price, or 1
// at price 0).
void addPackagingTurnover(CTowar& record, const CUfCurrency& value, std::vector<CTowar>& lines) {
  if (value.GetRaw() == 0) return;
  record.Wartosc() = value;
  record.Ilosc() = record.Ce(0).GetRaw() != 0 ? value / record.Ce(0) : CUfCurrency(int64_t{1});
  lines.push_back(record);
}

}  // namespace

int recordKind(char type) { return type == 'O' ? 0 : 5; }

std::string withoutFrameBytes(std::string text) { return dob::plugin::withoutControlBytes(std::move(text), kFieldEnd); }

// The first character of a name the register holds otherwise: the bytes that frame the protocol go as blanks, the
// others reach it as they are and its table (ASCII and the Polish letters in the Mazovia codes) shows them.
std::optional<dob::plugin::NameChange> nameChange(const std::string& name) {
  return dob::plugin::nameChangeThrough(name, posnetMobileEncoding(), std::string_view(&kFieldEnd, 1));
}

void appendRecord(CBufor& frame, const CTowar& towar, const CDateTime& today) {
  const bool packaging = towar.Ty() == 'O';
  appendNumber(frame, recordKind(towar.Ty()), kFieldEnd);
  appendNumber(frame, 1, kFieldEnd);
  appendNumber(frame, towar.KP(), kTab);
  appendField(frame, internal2dev(withoutFrameBytes(towar.Na()), posnetMobileEncoding(), kNameLength), kLf);
  if (packaging) {
    appendField(frame, wireAmount(towar.Ce(0), 2), kTab);
    appendField(frame, wireAmount(towar.GetIlosc(), 2), kTab);
    appendField(frame, wireAmount(towar.GetWartosc(), 2), kTab);
    return;
  }
  appendField(frame, codeField(towar.KK()), kLf);
  appendField(frame, wireAmount(towar.Ce(0), 2), kTab);
  appendField(frame, wireAmount(towar.GetIlosc(), 3), kTab);
  appendField(frame, wireAmount(towar.GetWartosc(), 2), kTab);
  appendNumber(frame, towar.CO() ? 0 : 1, kFieldEnd);
  appendNumber(frame, leadingNumber(towar.Wl(0)) != 0 ? 1 : 0, kFieldEnd);
  appendNumber(frame, towar.Jest(CTowar::pGr) ? towar.Gr() : 1, kFieldEnd);
  appendNumber(frame, today.GetYear() % 100, kFieldEnd);
  appendNumber(frame, today.GetMonth(), kFieldEnd);
  appendNumber(frame, today.GetDay(), kFieldEnd);
  appendField(frame, codeField(towar.KO()), kFieldEnd);
  appendNumber(frame, towar.Va(), kFieldEnd);
}

int PosnetMobileOperations::failOnDeviceError(uint32_t goodsId) {
  m_link.reportPosnetMobileError(goodsId);
  m_refusal = m_link.lastReportedError();
  SetErrorNum(kErrDevice);
  return kErrDevice;
}

std::string PosnetMobileOperations::failureText() const { return m_refusal.empty() ? GetErrorMsg() : m_refusal; }

// ---------------------------------------------------------------------------------------------
// Connection test

int PosnetMobileOperations::sprawdzeniePolaczenia() {
  CBufor buffer(kShortFrame);
  // A register that answers with its error code has answered: the connection works.
  if (m_link.posnetMobileTransact("$s", buffer, "R$S") == kErrDevice) m_link.clearPendingDeviceError();
  if (GetErrorNum() == 0) raport->UstawStatus("OK", kConnectionOk);
  return GetErrorNum();
}

// ---------------------------------------------------------------------------------------------
// Sending goods

int PosnetMobileOperations::przesylanieTowarow() {
  if (hasRecords('T') && readBackCounters('T') != 0) return GetErrorNum();
  if (hasRecords('O') && readBackCounters('O') != 0) return GetErrorNum();
  if (hasRecords('O') && sendPosnetMobileRecords('O') != 0) return GetErrorNum();
  if (hasRecords('T') && sendPosnetMobileRecords('T') != 0) return GetErrorNum();
  endSession();
  return GetErrorNum();
}

int PosnetMobileOperations::readBackCounters(char type) {
  const bool packaging = type == 'O';
  sterUni->TwIterReset(SortNone, type);
  while (!sterUni->TwIterEmpty()) {
    const CTowar& towar = sterUni->TwIterGetNext();
    CBufor buffer(kRecordFrame);
    appendRecordKey(buffer, type, towar.KP());
    const int status = m_link.posnetMobileTransact("$r", buffer, "R$R");
    if (status == kErrDevice) {
      const int code = m_link.pendingDeviceError();
      if (code != kNoSuchGoods && code != kNoSuchRecord) {
        m_link.reportPosnetMobileError(towar.Id());
        return status;
      }
      m_link.clearPendingDeviceError();  // not programmed yet: the counters stay zero
      continue;
    }
    if (status != 0) return status;
    ReplyFields fields(buffer);
    fields.readFieldUntil(kLf);
    if (!packaging) fields.readFieldUntil(kLf);
    fields.readFieldUntil(kTab);
    const std::string quantity = fields.readFieldUntil(kTab);
    const std::string value = fields.readFieldUntil(kTab);
    if (fields.malformed()) return malformedReply();
    CTowar* record = sterUni->TwIterGetReadWrite(towar);
    record->Ilosc() = str2currency(quantity, packaging ? 2 : 3, INT64_MIN, INT64_MAX);
    record->Wartosc() = str2currency(value, 2, INT64_MIN, INT64_MAX);
    if (GetErrorNum() != 0) return GetErrorNum();
  }
  return 0;
}

int PosnetMobileOperations::sendPosnetMobileRecords(char type) {
  CKomunikat groupMissing("W", kGroupMissing, 0, true);
  CKomunikat nonUnique("W", kNonUnique, 0, true);
  CKomunikat packagingMissing("W", kPackagingMissing, 0, true);
  sterUni->TwIterReset(SortNone, type);
  sterUni->SetUnikNazwRule(UniRemoveChars, kUniqueNameIgnored);
  const CDateTime today = getCurrentDate();
  while (!sterUni->TwIterEmpty()) {
    const CTowar& towar = sterUni->TwIterGetNext();
    if (sterUni->SprawdzUnikNazw(towar.Na(), towar.Id()) != 0) {
      nonUnique.DodajTowar(towar.Id());
      continue;
    }
    CBufor record(kRecordFrame);
    appendRecord(record, towar, today);
    const int status = m_link.posnetMobileTransact("#p", record, "");
    if (status == 0) {
      progKom->DodajTowar(towar.Id());
      dob::plugin::reportNameAsSent(towar, kNameLength, nameChange);
      continue;
    }
    if (status != kErrDevice) return status;
    switch (m_link.pendingDeviceError()) {
      case kGroupUnknown: groupMissing.DodajTowar(towar.Id()); break;
      case kNameTaken: nonUnique.DodajTowar(towar.Id()); break;
      case kPackagingUnknown: packagingMissing.DodajTowar(towar.Id()); break;
      case kBarcodeTaken: m_link.reportPosnetMobileError(towar.Id()); break;
      default: return m_link.reportPosnetMobileError(towar.Id());  // the sending stops here
    }
    m_link.clearPendingDeviceError();
  }
  writeIfAny(groupMissing);
  writeIfAny(nonUnique);
  writeIfAny(packagingMissing);
  return GetErrorNum();
}

int PosnetMobileOperations::endSession() {
  CBufor buffer(kShortFrame);
  appendNumber(buffer, 1, kTab);
  if (m_link.posnetMobileTransact("$w", buffer, "R$W") == kErrDevice) m_link.clearPendingDeviceError();
  return GetErrorNum();
}

// ---------------------------------------------------------------------------------------------
// Price changes

int PosnetMobileOperations::zmianaCenTowarow() {
  CKomunikat notProgrammed("W", kNotProgrammed, 0, true);
  sterUni->TwIterReset();
  while (!sterUni->TwIterEmpty()) {
    const CTowar& towar = sterUni->TwIterGetNext();
    const bool packaging = towar.Ty() == 'O';
    CBufor reply(kRecordFrame);
    appendRecordKey(reply, towar.Ty(), towar.KP());
    const int status = m_link.posnetMobileTransact("$r", reply, "R$R");
    if (status == kErrDevice) {
      const int code = m_link.pendingDeviceError();
      if (code != kNoSuchGoods && code != kNoSuchRecord) return m_link.reportPosnetMobileError(towar.Id());
      notProgrammed.DodajTowar(towar.Id());
      m_link.clearPendingDeviceError();
      continue;
    }
    if (status != 0) return GetErrorNum();

    // The register's record with the new price in place of its own.
    CBufor record(kRecordFrame);
    appendNumber(record, recordKind(towar.Ty()), kFieldEnd);
    appendNumber(record, 1, kFieldEnd);
    appendNumber(record, towar.KP(), kTab);
    ReplyFields fields(reply);
    fields.copyFieldUntil(record, kLf);
    if (!packaging) fields.copyFieldUntil(record, kLf);
    appendField(record, wireAmount(towar.Ce(0), 2), kTab);
    fields.readFieldUntil(kTab);
    const std::string rest = fields.rest();
    record.Append(rest.data(), static_cast<uint32_t>(rest.size()));
    if (fields.malformed() || record.Overflowed()) return malformedReply();

    const int changed = m_link.posnetMobileTransact("#p", record, "");
    if (changed == kErrDevice) return m_link.reportPosnetMobileError(towar.Id());
    if (changed != 0) return GetErrorNum();
    progKom->DodajTowar(towar.Id());
  }
  writeIfAny(notProgrammed);
  return GetErrorNum();
}

// ---------------------------------------------------------------------------------------------
// Deletion

int PosnetMobileOperations::usuwanieTowarow() {
  m_freeRecords.clear();
  if (!isDeleteAllOperation() && findFreeRecords() != 0) return GetErrorNum();
  const bool deleted = (!hasRecords('T') || deletePosnetMobileRecords('T') == 0) &&
                       (!hasRecords('O') || deletePosnetMobileRecords('O') == 0);
  // What the register did not hold is said whether or not the deletion went on to the end: those goods are done.
  m_goodsNotHeld.write();
  m_packagesNotHeld.write();
  m_vanished.write();
  if (!deleted) return GetErrorNum();
  endSession();
  return GetErrorNum();
}

int PosnetMobileOperations::findFreeRecords() {
  sterUni->TwIterReset(SortNone, 'T');
  while (!sterUni->TwIterEmpty()) {
    const CTowar& towar = sterUni->TwIterGetNext();
    CBufor buffer(kShortFrame);
    appendNumber(buffer, towar.KP(), kTab);
    const int status = m_link.posnetMobileTransact("$w", buffer, "R$W");
    if (status == kErrDevice) return failOnDeviceError(towar.Id());
    if (status != 0) return status;
    ReplyFields fields(buffer);
    const std::string free = fields.readFieldUntil(kFieldEnd);
    if (fields.malformed()) return malformedReply();
    if (free != "1") continue;
    m_freeRecords.insert(&towar);  // nothing to delete: done
    m_goodsNotHeld.add(towar.Id());
  }
  sterUni->TwIterReset(SortNone, 'O');
  while (!sterUni->TwIterEmpty()) {
    const CTowar& towar = sterUni->TwIterGetNext();
    CBufor buffer(kRecordFrame);
    appendRecordKey(buffer, 'O', towar.KP());
    const int status = m_link.posnetMobileTransact("$r", buffer, "R$R");
    if (status == kErrDevice && m_link.pendingDeviceError() == kNoSuchRecord) {
      m_link.clearPendingDeviceError();
      m_freeRecords.insert(&towar);
      m_packagesNotHeld.add(towar.Id());
      continue;
    }
    if (status == kErrDevice) return failOnDeviceError(towar.Id());
    if (status != 0) return status;
  }
  return 0;
}

int PosnetMobileOperations::deletePosnetMobileRecords(char type) {
  const bool deleteAll = isDeleteAllOperation();
  sterUni->TwIterReset(SortNone, type);
  while (!sterUni->TwIterEmpty()) {
    const CTowar& towar = sterUni->TwIterGetNext();
    if (!deleteAll && m_freeRecords.count(&towar) != 0) continue;
    CBufor buffer(kShortFrame);
    appendRecordKey(buffer, type, towar.KP());
    const int status = m_link.posnetMobileTransact("#d", buffer, "");
    if (status == 0) {
      if (!deleteAll) progKom->DodajTowar(towar.Id());
      continue;
    }
    // "No such goods" confirms the deletion of a request repeated after a lost answer: the register deleted the goods
    // on the first send. To a request sent once, of a record the register said it held a moment before, it confirms
    // nothing and the goods is named: what the register holds now is for the user to see.
    if (status == kErrDevice && m_link.pendingDeviceError() == kNoSuchGoods) {
      m_link.clearPendingDeviceError();
      if (deleteAll) continue;
      if (m_link.lastExchangeRepeated()) {
        progKom->DodajTowar(towar.Id());
      } else {
        m_vanished.add(towar.Id());
      }
      continue;
    }
    if (status == kErrDevice) return failOnDeviceError(towar.Id());
    return status;
  }
  return 0;
}

int PosnetMobileOperations::usuwanieWszystkichTowarow() {
  if (importRecords(false, true) != 0) return GetErrorNum();
  if (progKom->Close() != 0) return GetErrorNum();
  if (!hasRecords(' ')) {
    raport->DodajKomunikat("W", kNothingToDelete, 0, true);
    return GetErrorNum();
  }
  return usuwanieTowarow();
}

// ---------------------------------------------------------------------------------------------
// Import

int PosnetMobileOperations::importTowarow() {
  importRecords(false, false);
  return GetErrorNum();
}

int PosnetMobileOperations::importRecords(bool sales, bool all) {
  int status = importPackaging(sales, all);
  if (status == 0) status = importGoods(sales, all);
  // A register refusal cuts the list short: it is reported, never left as a silent partial list.
  if (status == kErrDevice) return failOnDeviceError(0);
  return status;
}

int PosnetMobileOperations::importPackaging(bool sales, bool all) {
  for (int number = 1; number <= kPackagingNumbers; ++number) {
    CBufor buffer(kRecordFrame);
    appendRecordKey(buffer, 'O', static_cast<uint32_t>(number));
    const int status = m_link.posnetMobileTransact("$r", buffer, "R$R");
    if (status == kErrDevice && m_link.pendingDeviceError() == kNoSuchRecord) {
      m_link.clearPendingDeviceError();
      continue;
    }
    if (status != 0) return status;
    ReplyFields fields(buffer);
    CTowar record;
    record.Ty() = 'O';
    record.KP() = static_cast<uint32_t>(number);
    record.Na() = internalName(fields.readFieldUntil(kLf));
    record.Ce(0) = str2currency(fields.readFieldUntil(kTab), 2, INT64_MIN, INT64_MAX);
    const CUfCurrency issued = str2currency(fields.readFieldUntil(kTab), 2, INT64_MIN, INT64_MAX);
    const CUfCurrency returned = str2currency(fields.readFieldUntil(kTab), 2, INT64_MIN, INT64_MAX);
    if (GetErrorNum() != 0) return GetErrorNum();
    if (fields.malformed()) return malformedReply();
    if (sales) {
      record.IdUF() = std::to_string(number);
      addPackagingTurnover(record, issued, m_salesLines);
      addPackagingTurnover(record, -returned, m_salesLines);
      continue;
    }
    progKom->DodajTowar(record);
    if (all) sterUni->DodajTowar(record);
  }
  return 0;
}

int PosnetMobileOperations::importGoods(bool sales, bool all) {
  uint32_t number = 0;
  for (int browsed = 0; browsed < kMaxBrowsedRecords; ++browsed) {
    CBufor buffer(kRecordFrame);
    appendNumber(buffer, number, kTab);
    const int status = m_link.posnetMobileTransact("$b", buffer, "R$B");
    if (status == kErrDevice && browsed == 0 && m_link.pendingDeviceError() == kNoSuchGoods) {
      m_link.clearPendingDeviceError();  // no goods programmed
      return 0;
    }
    if (status != 0) return status;
    ReplyFields fields(buffer);
    CTowar record;
    record.Ty() = 'T';
    record.Na() = internalName(fields.readFieldUntil(kLf));
    if (const std::string code = withoutLeadingZeros(fields.readFieldUntil(kLf)); !code.empty()) record.KK() = code;
    record.Ce(0) = str2currency(fields.readFieldUntil(kTab), 2, INT64_MIN, INT64_MAX);
    record.Ilosc() = str2currency(fields.readFieldUntil(kTab), 3, INT64_MIN, INT64_MAX);
    record.Wartosc() = str2currency(fields.readFieldUntil(kTab), 2, INT64_MIN, INT64_MAX);
    record.CO() = leadingNumber(fields.readFieldUntil(kFieldEnd)) == 0;
    if (const std::string own = fields.readFieldUntil(kFieldEnd); own != "0") record.Wl(0) = own;
    const std::string group = fields.readFieldUntil(kFieldEnd);
    for (int date = 0; date < 3; ++date) fields.readFieldUntil(kFieldEnd);
    if (const std::string code = withoutLeadingZeros(fields.readFieldUntil(kFieldEnd)); !code.empty()) record.KO() = code;
    const std::string vat = fields.readFieldUntil(kFieldEnd);
    const std::string id = trimmed(fields.readFieldUntil(kTab));
    const std::string next = fields.readFieldUntil(kTab, kNextNumberLength);
    if (fields.malformed()) return malformedReply();
    record.Gr() = str2i(group, INT32_MIN, INT32_MAX);
    record.Va() = str2i(vat, INT32_MIN, INT32_MAX);
    record.IdUF() = id;
    record.KP() = str2u(id, 0, UINT32_MAX);
    number = str2u(next, 0, UINT32_MAX);
    if (GetErrorNum() != 0) return GetErrorNum();
    if (sales) {
      if (record.Wartosc().GetRaw() != 0) m_salesLines.push_back(record);
    } else {
      progKom->DodajTowar(record);
      if (all) sterUni->DodajTowar(record);
    }
    if (number == 0) return 0;
  }
  // A register that never names a last record.
  return malformedReply();
}

// ---------------------------------------------------------------------------------------------
// Sales

// The sales counters of goods and packaging, as lines (nothing written yet).
int PosnetMobileOperations::readSales(std::vector<CTowar>& lines) {
  m_salesLines.clear();
  const int status = importRecords(true, false);
  lines = std::move(m_salesLines);
  m_salesLines.clear();
  return status != 0 ? status : GetErrorNum();
}

int PosnetMobileOperations::odbiorSprzedazy() {
  dob::plugin::SalesHandover handover;
  handover.clearingTellsNothing();  // "$d" clears whatever the counters hold when it comes
  std::vector<CTowar> lines;
  if (readSales(lines) != 0) {
    if (!lines.empty()) raport->DodajKomunikat("I", dob::plugin::kSalesIncompleteText, 0, false);
    return handover.failed(failureText());
  }
  for (const CTowar& line : lines) handover.add(line);
  // Cleared only once every sale read is safe in the closed result file.
  if (handover.writeResults() != 0) return GetErrorNum();
  clearSales(handover);
  return handover.finish();
}

int PosnetMobileOperations::usuwanieSprzedazy() {
  dob::plugin::SalesHandover handover(dob::plugin::SalesHandover::Purpose::clearOnly);
  // What an earlier read that ended before its report cleared is told apart from what this clearing deletes.
  if (dob::plugin::settleEarlierRead([this](std::vector<CTowar>& lines) { return readSales(lines); }) != 0) {
    return handover.failed(failureText());
  }
  clearSales(handover);
  return handover.finish();
}

// Goods first, then packaging, each by "$d" of its kind. A refusal (the register's error) keeps that kind and what
// follows it; a reply that does not come is settled by reading the counters again.
void PosnetMobileOperations::clearSales(dob::plugin::SalesHandover& handover) {
  for (const char kind : {'T', 'O'}) {
    const std::string kinds(1, kind);
    const int status = clearPosnetMobileSales(kind);
    if (status == 0) {
      handover.cleared(kinds);
      continue;
    }
    if (status == kErrDevice) {
      m_link.reportPosnetMobileError(0);
      m_refusal = m_link.lastReportedError();
      handover.refused(kinds, m_refusal);
      return;
    }
    handover.lost(kinds, GetErrorMsg());
    const auto counters = dob::plugin::askAgain([this](std::vector<CTowar>& now) { return readSales(now); }, m_reopen);
    if (counters) handover.recheck(*counters);
    return;
  }
}

int PosnetMobileOperations::clearPosnetMobileSales(char type) {
  CBufor buffer(kClearFrame);
  appendNumber(buffer, recordKind(type), kFieldEnd);
  return m_link.posnetMobileTransact("$d", buffer, "");
}

}  // namespace plugposnetmobile
