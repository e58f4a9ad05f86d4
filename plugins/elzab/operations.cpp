// The operations of the Elzab plug-in (see operations.h).
#include "plugins/elzab/operations.h"

#include <vector>

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include "devbase/devbase.h"
#include "platform/os/faultpoint.h"
#include "plugins/elzab/files.h"
#include "plugins/skeleton/cutname.h"
#include "plugins/skeleton/saleshandover.h"
#include "plugins/skeleton/skeleton.h"
#include "plugins/skeleton/skippedgoods.h"
#include "plugins/skeleton/failuretext.h"

namespace plugelzab {

namespace {

constexpr const char* kNotProgrammed = "Towar niezaprogramowany w kasie zosta\xb3 pomini\xeaty";
constexpr const char* kImportOperation = "ImportTowar\xf3w";
constexpr uint8_t kNoSuchGoods = 202;

bool failedBelowDataStatuses(int error) { return error != 0 && error < kFirstDataStatus; }

std::string withoutLeadingZeros(const std::string& text) {
  const size_t first = text.find_first_not_of('0');
  return first == std::string::npos ? std::string() : text.substr(first);
}

// A PLU number as the register's files give it (leading zeros kept or not).
uint32_t pluNumber(const std::string& text) { return str2u(text, 0, UINT32_MAX); }

// Calls `handle` for every data line of an output file until it or the reading fails. The error number.
template <typename Handle>
int forEachDataLine(const char* name, Handle handle) {
  CElzabTextFile file;
  if (file.Open(name) != 0) return GetErrorNum();
  while (GetErrorNum() == 0 && file.NextDataLine()) {
    if (handle(file) != 0) break;
  }
  return GetErrorNum();
}

// The goods of the reader with a PLU number (under the reader's current type filter), or nothing.
CTowar* readerGoods(uint32_t plu) {
  CTowar key;
  key.KP() = plu;
  const CTowar* found = sterUni->SearchTowar(key);
  return found != nullptr ? sterUni->TwIterGetReadWrite(*found) : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Calls

bool ElzabOperations::callWith(const char* function, std::string_view data, const CTowar* towar, bool report2425) {
  if (openElzabInput(m_config.registerNumber, data) != 0) return false;
  std::error_code ignored;
  std::filesystem::remove(kOutputFile, ignored);  // what is read afterwards is this call's output or nothing
  m_link.call(function, towar, report2425);
  return true;
}

bool ElzabOperations::callRepeatingNak(const char* function, std::string_view data, const CTowar& towar,
                                       uint8_t handledStatus) {
  if (openElzabInput(m_config.registerNumber, data) != 0) return false;
  m_link.callRepeatingNak(function, towar, handledStatus);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Session and connection

int ElzabOperations::driverInit() {
  if (m_config.modemEnabled == 0 || m_session.modemSessionOpen) return GetErrorNum();
  if (callWith("ModStart", {}, nullptr, true) && m_link.lastStatus() == 0) m_session.modemSessionOpen = true;
  // A sales operation that cannot reach the register leaves its sales there, and says so.
  if (GetErrorNum() != 0 && dob::plugin::isSalesOperation()) dob::plugin::SalesHandover().failed(failureText());
  return GetErrorNum();
}

int ElzabOperations::driverFree() {
  if (m_config.modemEnabled == 0 || !m_session.modemSessionOpen) return GetErrorNum();
  // The session ends whatever the register says: the next load opens a new one.
  m_session.modemSessionOpen = false;
  callWith("ModStop", {}, nullptr, true);
  return GetErrorNum();
}

int ElzabOperations::sprawdzeniePolaczenia() {
  callWith("OBajty", {}, nullptr, true);
  return GetErrorNum();
}

// ---------------------------------------------------------------------------------------------
// Sending goods

void ElzabOperations::deleteExtraCodes(const CTowar& towar) {
  if (!m_session.extraCodesSupported) return;
  if (!callWith("KTBarkod", pluLine(towar.KP()), &towar, false)) return;
  const uint8_t status = m_link.lastStatus();
  if (status == kStatusNak || status == kStatusNotAvailable) m_session.extraCodesSupported = false;
}

void ElzabOperations::sendExtraCodes(const CTowar& towar) {
  deleteExtraCodes(towar);
  if (GetErrorNum() != 0 || !m_session.extraCodesSupported || towar.GetDK(0).empty()) return;
  callWith("ZDBarkod", extraBarcodeLines(towar), &towar, false);
}

void ElzabOperations::deleteLinks(const CTowar& towar) {
  if (!m_session.linksSupported) return;
  if (!callWith("KWiaz", pluLine(towar.KP()), &towar, false)) return;
  const uint8_t status = m_link.lastStatus();
  if (status == kStatusNak || status == kStatusNotAvailable) m_session.linksSupported = false;
}

void ElzabOperations::sendLink(const CTowar& towar) {
  deleteLinks(towar);
  if (GetErrorNum() != 0 || !m_session.linksSupported || towar.KO().empty()) return;
  const uint32_t package = pluNumber(towar.KO());
  if (GetErrorNum() != 0) return;
  callWith("ZWiaz", linkLine(towar.KP(), package), &towar, false);
}

int ElzabOperations::przesylanieTowarow() {
  sterUni->TwIterReset(SortNone, '2');  // packages first, then goods
  while (!sterUni->TwIterEmpty() && GetErrorNum() == 0) {
    const CTowar& towar = sterUni->TwIterGetNext();
    if (!callRepeatingNak("ZBPTowar", goodsLine(towar), towar)) return GetErrorNum();
    const int error = GetErrorNum();
    if (failedBelowDataStatuses(error)) return error;
    if (isGoodsLevelStatus(error)) {
      SetErrorNum(0);  // this goods was refused and reported; the others go on
      continue;
    }
    if (error == 0) {
      progKom->DodajTowar(towar.Id());
      dob::plugin::reportNameAsSent(towar, kNameWidth, nameChange);
    }
    sendExtraCodes(towar);
    if (failedBelowDataStatuses(GetErrorNum())) return GetErrorNum();
    sendLink(towar);
    if (failedBelowDataStatuses(GetErrorNum())) return GetErrorNum();
  }
  return GetErrorNum();
}

// ---------------------------------------------------------------------------------------------
// Price change

int ElzabOperations::zmianaCenTowarow() {
  if (importGoods(true) != 0) return GetErrorNum();
  dob::plugin::SkippedGoods notProgrammed(kNotProgrammed);
  bool sending = true;
  sterUni->TwIterReset(SortNone, '2');
  while (!sterUni->TwIterEmpty()) {
    const CTowar& towar = sterUni->TwIterGetNext();
    if (!towar.Jest(CTowar::pNa)) {  // the register does not hold it
      notProgrammed.add(towar.Id());
      continue;
    }
    if (!sending || GetErrorNum() != 0) continue;
    if (!callRepeatingNak("ZCTowar", goodsLine(towar), towar)) return GetErrorNum();
    const int error = GetErrorNum();
    if (error == 0) {
      progKom->DodajTowar(towar.Id());
    } else if (error == kNoSuchGoods) {
      SetErrorNum(0);
    } else if (error == kStatusNak || error >= kFirstDataStatus) {
      sending = false;  // no further price; the rest is still checked for the list
    } else {
      return error;
    }
  }
  notProgrammed.write();
  return GetErrorNum();
}

// ---------------------------------------------------------------------------------------------
// Deletion

int ElzabOperations::usuwanieTowarow() {
  // A goods the register holds no data of has nothing to delete and nothing refused it: confirmed and named.
  dob::plugin::GoodsNotHeld notHeld(dob::plugin::kGoodsNotHeldText);
  sterUni->TwIterReset(SortNone, ' ');
  while (!sterUni->TwIterEmpty() && GetErrorNum() == 0) {
    const CTowar& towar = sterUni->TwIterGetNext();
    if (!callRepeatingNak("KTowar", pluLine(towar.KP()), towar, kNoSuchGoods)) break;
    const int error = GetErrorNum();
    if (failedBelowDataStatuses(error)) break;
    // The extra bar codes and links go only with a goods the register no longer holds: a goods it keeps
    // (refused, or not reached after a refusal) keeps them too.
    if (error != 0) break;
    if (m_link.lastStatus() == kNoSuchGoods) {
      notHeld.add(towar.Id());
    } else {
      progKom->DodajTowar(towar.Id());
    }
    deleteExtraCodes(towar);
    if (failedBelowDataStatuses(GetErrorNum())) break;
    deleteLinks(towar);
    if (failedBelowDataStatuses(GetErrorNum())) break;
  }
  notHeld.write();
  return GetErrorNum();
}

int ElzabOperations::usuwanieWszystkichTowarow() {
  if (callWith("KDBarMax", {}, nullptr, false) && GetErrorNum() == 0) callWith("KTowMax", {}, nullptr, true);
  return GetErrorNum();
}

// ---------------------------------------------------------------------------------------------
// Import

int ElzabOperations::importTowarow() {
  const bool merge = sterUni->GetOperacja() != kImportOperation;
  if (importGoods(merge) != 0 || merge) return GetErrorNum();
  sterUni->SetSortType(SortKP);
  sterUni->SetSortTypeTwType('T');
  if (callWith("OWiaz", {}, nullptr, false) && GetErrorNum() == 0 && m_link.lastStatus() == 0) readLinks();
  if (GetErrorNum() != 0) return GetErrorNum();
  if (callWith("ODBarkod", {}, nullptr, false) && GetErrorNum() == 0 && m_link.lastStatus() == 0) readExtraCodes();
  if (GetErrorNum() != 0) return GetErrorNum();
  sterUni->TwIterReset(SortNone, ' ');
  while (!sterUni->TwIterEmpty()) progKom->DodajTowar(sterUni->TwIterGetNext());
  return GetErrorNum();
}

int ElzabOperations::importGoods(bool merge) {
  if (!callWith("TowarMax", {}, nullptr, true) || GetErrorNum() != 0) return GetErrorNum();
  if (merge) {
    sterUni->SetSortType(SortKP);
    sterUni->SetSortTypeTwType(' ');
  }
  return readGoods(merge);
}

int ElzabOperations::readGoods(bool merge) {
  return forEachDataLine(kOutputFile, [merge](CElzabTextFile& file) {
    CTowar line;
    line.KP() = pluNumber(file.FirstField());
    line.Na() = internalText(file.NextField());
    line.Va() = str2i(file.NextField(), INT32_MIN, INT32_MAX);
    line.Gr() = str2i(file.NextField(), INT32_MIN, INT32_MAX);
    file.NextField();  // the constant 3
    line.JM() = str2i(file.NextField(), INT32_MIN, INT32_MAX);
    file.NextField();  // the constant 0
    const std::string barcode = withoutLeadingZeros(file.NextField());
    line.Ce(0) = str2currency(file.NextField(), 2, INT64_MIN, INT64_MAX);
    line.Ty() = file.NextField() == "1" ? 'O' : 'T';
    if (!barcode.empty()) line.KK() = barcode;
    if (GetErrorNum() != 0) return GetErrorNum();
    if (!merge) {
      sterUni->DodajTowar(line);
      return 0;
    }
    if (CTowar* record = readerGoods(line.KP())) {
      record->KP() = line.KP();
      record->Na() = line.Na();
      record->Va() = line.Va();
      record->Gr() = line.Gr();
      record->JM() = line.JM();
      record->Ty() = line.Ty();
      if (!barcode.empty()) record->KK() = barcode;
    }
    return 0;
  });
}

int ElzabOperations::readLinks() {
  return forEachDataLine(kOutputFile, [](CElzabTextFile& file) {
    const uint32_t first = pluNumber(file.FirstField());
    const uint32_t second = pluNumber(file.NextField());
    if (GetErrorNum() != 0) return GetErrorNum();
    if (CTowar* goods = readerGoods(first)) {
      goods->KO() = std::to_string(second);
    } else if (CTowar* other = readerGoods(second)) {
      other->KO() = std::to_string(first);
    }
    return 0;
  });
}

int ElzabOperations::readExtraCodes() {
  return forEachDataLine(kOutputFile, [](CElzabTextFile& file) {
    const uint32_t plu = pluNumber(file.FirstField());
    const std::string code = withoutLeadingZeros(file.NextField());
    if (GetErrorNum() != 0) return GetErrorNum();
    CTowar* goods = readerGoods(plu);
    if (goods != nullptr && !code.empty()) goods->DodajDK(code);
    return 0;
  });
}

// ---------------------------------------------------------------------------------------------
// Sales

int ElzabOperations::odbiorSprzedazy() {
  dob::plugin::SalesHandover handover;
  handover.clearingTellsNothing();  // closing the period clears whatever the counters hold when it comes
  std::vector<CTowar> lines;
  if (readSales(lines) != 0 || GetErrorNum() != 0) return handover.failed(failureText());
  // A read that ended before its report may have closed the period: the counters just read tell which of its sales
  // left the register.
  if (dob::plugin::settleEarlierRead(lines) != 0) return handover.failed(failureText());
  for (const CTowar& line : lines) handover.add(line);
  // The register's period is closed only once every sale it gave is safely in the closed result file.
  if (handover.writeResults() != 0) return GetErrorNum();
  closePeriod(handover);
  return handover.finish();
}

// ZDataAkt closes the register's sales period, which clears every counter. A status of the register or of the
// library before it reached the register keeps them; an answer that does not come is settled by reading the
// counters again (every call of the library is a new link).
void ElzabOperations::closePeriod(dob::plugin::SalesHandover& handover) {
  if (!callWith("ZDataAkt", {}, nullptr, true)) return handover.refused("TO", failureText());
  const uint8_t status = m_link.lastStatus();
  dob::os::faultPoint("plugin:period-closed");
  if (status == 0 && GetErrorNum() == 0) return handover.cleared("TO");
  if (!isAnswerLost(status)) return handover.refused("TO", failureText());
  handover.lost("TO", failureText());
  const auto counters =
      dob::plugin::askAgain([this](std::vector<CTowar>& now) { return readSales(now); }, [] { return 0; });
  if (counters) handover.recheck(*counters);
}

int ElzabOperations::readSales(std::vector<CTowar>& lines) {
  if (openElzabInput(m_config.registerNumber, salesFilesLine()) != 0) return GetErrorNum();
  std::error_code ignored;
  for (const char* name : kSalesFiles) std::filesystem::remove(name, ignored);
  m_link.call("OSpOpMax", nullptr, true);
  if (GetErrorNum() != 0 || readPackagingSales(lines) != 0) return GetErrorNum();
  return readGoodsSales(lines);
}

namespace {

// A turnover line of a sales file: PLU, quantity (whole units), value (hundredths).
CTowar turnoverLine(CElzabTextFile& file) {
  CTowar towar;
  std::string plu = withoutLeadingZeros(file.FirstField());
  if (plu.empty()) plu.push_back('0');
  towar.IdUF() = plu;
  towar.KP() = pluNumber(plu);
  towar.Ilosc() = str2currency(file.NextField(), 0, INT64_MIN, INT64_MAX);
  towar.Wartosc() = str2currency(file.NextField(), 2, INT64_MIN, INT64_MAX);
  return towar;
}

}  // namespace

int ElzabOperations::readPackagingSales(std::vector<CTowar>& lines) {
  return forEachDataLine(kSalesFiles[2], [&lines](CElzabTextFile& file) {
    CTowar package = turnoverLine(file);
    if (GetErrorNum() != 0) return GetErrorNum();
    package.Ty() = 'O';
    package.Wartosc() = -package.Wartosc();  // returns: money paid back
    if (package.Wartosc().GetRaw() != 0) lines.push_back(package);
    sterUni->DodajTowar(package);
    return 0;
  });
}

int ElzabOperations::readGoodsSales(std::vector<CTowar>& lines) {
  sterUni->SetSortType(SortKP);
  sterUni->SetSortTypeTwType('O');
  return forEachDataLine(kSalesFiles[1], [&lines](CElzabTextFile& file) {
    CTowar goods = turnoverLine(file);
    if (GetErrorNum() != 0) return GetErrorNum();
    goods.Ty() = readerGoods(goods.KP()) != nullptr ? 'O' : 'T';
    lines.push_back(goods);
    return 0;
  });
}

std::string ElzabOperations::failureText() const {
  // A status sets only devbase's error number: its text is the one the link reported.
  std::string text = dob::plugin::libraryFailureText(GetErrorNum() == m_link.lastStatus(), m_link.lastReportedText());
  while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();  // the status adds ". "
  return text;
}

}  // namespace plugelzab
