#include "plugins/sharp/operations.h"

#include <cstdint>
#include <optional>
#include <string>

#include "devbase/devbase.h"
#include "platform/os/faultpoint.h"
#include "platform/text/format.h"
#include "plugins/sharp/lines.h"
#include "plugins/skeleton/cutname.h"
#include "plugins/skeleton/limittext.h"
#include "plugins/skeleton/refusedgoods.h"
#include "plugins/skeleton/saleshandover.h"
#include "plugins/skeleton/skippedgoods.h"

namespace plugsharp {

namespace {

using dob::plugin::SkippedGoods;

constexpr const char* kDepartmentMissing =
    "Niezaprogramowana w kasie grupa towarowa - towary zosta\xb3y odrzucone";
constexpr const char* kNonUnique = "Towary o nieunikalnych nazwach nie zosta\xb3y przes\xb3" "ane";
constexpr const char* kNotProgrammed = "Towar niezaprogramowany w kasie zosta\xb3 pomini\xeaty";
constexpr const char* kChangeRefused =
    "Nie mo\xbfna zmieni\xe6 danych towaru - niezerowe liczniki sprzeda\xbfy, nieunikalna nazwa, brak raportu "
    "dobowego itp.";
constexpr const char* kDeletionRefused =
    "Nie mo\xbfna usun\xb9\xe6 danych towaru - niezerowe liczniki sprzeda\xbfy, brak raportu dobowego itp.";
constexpr const char* kTooLongKey =
    ": za d\xb3ugi identyfikator. Kod PLU nie mo\xbf" "e by\xe6 identyfikatorem towaru - b\xb3\xb9" "d w konfiguracji "
    "urz\xb9" "dzenia";
constexpr const char* kPackagingZReport =
    "Kasa ER-A227P nie pozwala na zerowanie obrot\xf3w opakowa\xf1. Aby zachowa\xe6 sp\xf3jno\x9c\xe6 danych "
    "nale\xbfy NIEZW\xa3OCZNIE wykona\xe6 raport \"Z\" dla opakowa\xf1.";
constexpr const char* kPackagingName = "Opakowanie%d";

constexpr const char* kPriceChangeOperation = "ZmianaCenTowar\xf3w";
constexpr const char* kDeleteAllOperation = "UsuwanieWszystkichTowar\xf3w";
constexpr const char* kPluIdentification = "KodPLU";
// Characters left out when names are compared for uniqueness: space and the punctuation of a keyboard.
constexpr const char* kUniqueNameIgnored = " ~!@#$%^&*()_+`-={}|[]\\:\";'<>?";
constexpr uint32_t kHighestPackagingPlu = 99;
constexpr size_t kLongestPluCode = 5;

bool identifiedByPlu() { return sterUni->GetIdTowaru() == kPluIdentification; }

// The goods code field of a record. A deletion of all goods sends back the code the register listed: a PLU code
// (kept as the PLU) or a bar code; a PLU code of six digits or more sent as a bar code would name other goods.
std::string codeField(const CTowar& towar, bool deleteAll) {
  if (deleteAll) return towar.Jest(CTowar::pKP) ? pluCodeField(towar.KP()) : barcodeCodeField(towar.KK());
  return identifiedByPlu() ? pluCodeField(towar.KP()) : barcodeCodeField(towar.KK());
}

std::string withoutTrailingSpaces(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
  return text;
}

// A code of digits as a number; an empty code is 0.
uint32_t codeNumber(const std::string& code) { return code.empty() ? 0 : str2u(code, 0, UINT32_MAX); }

int badLine() { return SetError(kErrBadAnswer, ""); }

// A packaging whose number lies beyond the register's packaging table is left out with a warning that names the
// table's highest number.
bool beyondPackagingTable(const CTowar& towar) {
  if (towar.KP() <= kHighestPackagingPlu) return false;
  Warning_pluPozaZakresem(towar, dob::plugin::highestText(std::to_string(kHighestPackagingPlu)));
  return true;
}

// The field of a goods the register's line would not hold: a price wider than the line's eight digits of
// hundredths. Nothing when it lands. (A name longer than 16 characters is sent cut, and a name with a character the
// register shows as another one is sent, each with a warning: see sendGoodsRecords.)
std::optional<dob::plugin::FieldRefusal> recordFieldRefusal(const CTowar& towar) {
  if (towar.Ce(0).GetString(2).size() > 8) {
    return dob::plugin::FieldRefusal{"Cena", dob::plugin::FieldFault::tooWide, 0, dob::plugin::highestText("999999.99")};
  }
  return std::nullopt;
}

// The text of a goods line the register refused (NAK): the goods, its place among the lines of the transfer and
// the register's reasons.
std::string refusedGoodsLineText(const CTowar& towar, uint32_t line) {
  return dob::text::format("Kasa nie przyj\xea\xb3" "a towaru o kodzie PLU=%u (wiersz %u transmisji): %s", towar.KP(),
                           line, kChangeRefused);
}

}  // namespace

bool isPriceChangeOperation() { return sterUni != nullptr && sterUni->GetOperacja() == kPriceChangeOperation; }
bool isDeleteAllOperation() { return sterUni != nullptr && sterUni->GetOperacja() == kDeleteAllOperation; }

// ---------------------------------------------------------------------------------------------
// Connection test and departments

int SharpOperations::sprawdzeniePolaczenia() {
  if (m_link.sendCommand(kCmdConnectionTest) == 0) m_link.receiveLines([](const std::string&) { return 0; });
  return GetErrorNum();
}

int SharpOperations::readDepartments() {
  m_departments.fill(0);
  if (const int status = m_link.sendCommand(kCmdReadDepartments)) return status;
  return m_link.receiveLines([this](const std::string& content) {
    const auto line = readDepartmentLine(content);
    if (!line) return badLine();
    const uint32_t number = str2u(line->number, 0, 99);
    if (GetErrorNum() != 0) return GetErrorNum();
    const char flag = line->status[1];
    if (flag > '0' && flag <= '9') m_departments[number <= 9 ? number : 0] = flag - '0';
    return 0;
  });
}

bool SharpOperations::departmentUsable(int32_t department) const {
  if (department < 0 || department > 99) return false;  // not a two-digit department
  return m_departments[static_cast<size_t>(department <= 9 ? department : 0)] != 0;
}

// ---------------------------------------------------------------------------------------------
// Sending goods and price changes

int SharpOperations::przesylanieTowarow() {
  const int status = sendGoods(false);
  return status != 0 ? status : GetErrorNum();
}

int SharpOperations::zmianaCenTowarow() {
  if (importGoods(ImportMode::priceChange) != 0 || GetErrorNum() != 0) return GetErrorNum();
  const int status = sendGoods(true);
  return status != 0 ? status : GetErrorNum();
}

int SharpOperations::sendGoods(bool priceChange) {
  if (m_packaging && sterUni->IleOpk() > 0) {
    if (const int status = sendPackagingRecords(priceChange)) return status;
  }
  if (sterUni->IleTow() > 0) return sendGoodsRecords(priceChange);
  return 0;
}

int SharpOperations::sendPackagingRecords(bool priceChange) {
  if (const int status = m_link.sendCommand(kCmdWritePackaging)) return status;
  SkippedGoods notProgrammed(kNotProgrammed);
  sterUni->TwIterReset(SortNone, 'O');
  while (!sterUni->TwIterEmpty()) {
    const CTowar& towar = sterUni->TwIterGetNext();
    if (priceChange && !towar.Jest(CTowar::pNa)) {
      notProgrammed.add(towar.Id());
      continue;
    }
    if (beyondPackagingTable(towar)) continue;
    const int status = m_link.sendLine(packagingRecordLine(towar.KP(), towar.Ce(0)));
    if (status == kErrRefused) return SetError(kErrRefused, "");
    if (status != 0) return status;
    progKom->DodajTowar(towar.Id());
  }
  if (const int status = m_link.endData(true)) return status;
  notProgrammed.write();
  return 0;
}

int SharpOperations::sendGoodsRecords(bool priceChange) {
  // In a price change the departments are checked for the goods the register does not hold yet.
  if (const int status = readDepartments()) return status;
  SkippedGoods departmentMissing(kDepartmentMissing);
  SkippedGoods nonUnique(kNonUnique);
  SkippedGoods notProgrammed(kNotProgrammed);
  sterUni->SetUnikNazwRule(UniRemoveChars, kUniqueNameIgnored);
  if (const int status = m_link.sendCommand(kCmdWriteGoods)) return status;
  sterUni->TwIterReset(SortNone, 'T');
  uint32_t linesSent = 0;
  while (!sterUni->TwIterEmpty()) {
    const CTowar& towar = sterUni->TwIterGetNext();
    if (priceChange && !towar.Jest(CTowar::pNa)) {
      notProgrammed.add(towar.Id());
      continue;
    }
    const bool held = priceChange && m_knownToRegister.count(towar.Id()) != 0;
    if (!held && !departmentUsable(towar.Va())) {
      departmentMissing.add(towar.Id());
      continue;
    }
    if (sterUni->SprawdzUnikNazw(towar.Na(), towar.Id()) != 0) {
      nonUnique.add(towar.Id());
      continue;
    }
    if (const std::optional<dob::plugin::FieldRefusal> refusal = recordFieldRefusal(towar)) {
      dob::plugin::reportRefusedGoods(towar, *refusal);
      continue;
    }
    const int status = m_link.sendLine(goodsRecordLine(codeField(towar, false), towar.Ce(0), towar.Na(), towar.Va()));
    ++linesSent;
    // A refused line ends the transfer: the goods not sent yet are not confirmed, so the host counts them failed.
    if (status == kErrRefused) return goodsRefused(refusedGoodsLineText(towar, linesSent).c_str());
    if (status != 0) return status;
    progKom->DodajTowar(towar.Id());
    dob::plugin::reportNameAsSent(towar, kNameWidth, [](const std::string& sent) {
      return dob::plugin::nameChangeThrough(sent, sharpEncoding());
    });
  }
  if (const int status = m_link.endData(true)) return status;
  departmentMissing.write();
  nonUnique.write();
  notProgrammed.write();
  return 0;
}

int SharpOperations::goodsRefused(const char* text) {
  SetError(text);
  m_link.endData(false);
  return kErrRefused;
}

// ---------------------------------------------------------------------------------------------
// Deletion

int SharpOperations::usuwanieTowarow() {
  const bool deleteAll = isDeleteAllOperation();
  const int status = deleteGoods(!deleteAll, deleteAll);
  return status != 0 ? status : GetErrorNum();
}

int SharpOperations::usuwanieWszystkichTowarow() {
  if (importGoods(ImportMode::deleteAll) != 0 || GetErrorNum() != 0) return GetErrorNum();
  // What is deleted is on record first: nothing is deleted unless the list of it was written whole.
  if (progKom->Close() != 0 || GetErrorNum() != 0) return GetErrorNum();
  const int status = deleteGoods(false, true);
  return status != 0 ? status : GetErrorNum();
}

int SharpOperations::deleteGoods(bool confirm, bool deleteAll) {
  if (sterUni->IleTow() > 0) {
    if (const int status = deleteGoodsRecords(confirm, deleteAll)) return status;
  }
  if (m_packaging && sterUni->IleOpk() > 0) return deletePackagingRecords(confirm);
  return 0;
}

int SharpOperations::deleteGoodsRecords(bool confirm, bool deleteAll) {
  if (const int status = m_link.sendCommand(kCmdWriteGoods)) return status;
  sterUni->TwIterReset(SortNone, 'T');
  while (!sterUni->TwIterEmpty()) {
    const CTowar& towar = sterUni->TwIterGetNext();
    const int status = m_link.sendLine(goodsDeletionLine(codeField(towar, deleteAll)));
    if (status == kErrRefused) return goodsRefused(kDeletionRefused);
    if (status != 0) return status;
    if (confirm) progKom->DodajTowar(towar.Id());
  }
  return m_link.endData(true);
}

int SharpOperations::deletePackagingRecords(bool confirm) {
  if (const int status = m_link.sendCommand(kCmdWritePackaging)) return status;
  sterUni->TwIterReset(SortNone, 'O');
  while (!sterUni->TwIterEmpty()) {
    const CTowar& towar = sterUni->TwIterGetNext();
    if (beyondPackagingTable(towar)) continue;
    const int status = m_link.sendLine(packagingDeletionLine(towar.KP()));
    if (status == kErrRefused) return SetError(kErrRefused, "");
    if (status != 0) return status;
    if (confirm) progKom->DodajTowar(towar.Id());
  }
  return m_link.endData(true);
}

// ---------------------------------------------------------------------------------------------
// Import

int SharpOperations::importTowarow() {
  ImportMode mode = ImportMode::plain;
  if (isPriceChangeOperation()) mode = ImportMode::priceChange;
  if (isDeleteAllOperation()) mode = ImportMode::deleteAll;
  importGoods(mode);
  return GetErrorNum();
}

int SharpOperations::importGoods(ImportMode mode) {
  if (const int status = importGoodsRecords(mode)) return status;
  return m_packaging ? importPackagingRecords(mode) : 0;
}

int SharpOperations::importGoodsRecords(ImportMode mode) {
  sterUni->SetSortTypeTwType('T');
  if (const int status = m_link.sendCommand(kCmdReadGoods)) return status;
  const bool byPlu = identifiedByPlu();
  return m_link.receiveLines([&](const std::string& content) {
    const auto line = readGoodsLine(content);
    if (!line) return badLine();
    const std::string& code = line->code.code;
    CTowar towar;
    towar.Ty() = 'T';
    if (line->code.barcode) {
      if (mode == ImportMode::deleteAll) {
        towar.KK() = std::string(kBarcodeWidth - std::min(code.size(), kBarcodeWidth), '0') + code;
      } else if (!byPlu) {
        towar.KK() = code;
      } else if (code.size() <= kLongestPluCode) {
        towar.KP() = codeNumber(code);
      } else {
        raport->DodajKomunikat("W", dob::plugin::withLimit(code + kTooLongKey, kLongestPluCode).c_str(), 0, true);
        return 0;
      }
    } else if (byPlu && mode != ImportMode::deleteAll) {
      towar.KP() = codeNumber(code);
    } else {
      towar.KK() = code;
    }
    towar.Ce(0) = str2currency(line->price, 2, INT64_MIN, INT64_MAX);
    towar.Na() = dev2internal(withoutTrailingSpaces(line->name), sharpEncoding(), kNameWidth);
    towar.Va() = static_cast<int32_t>(str2u(line->department, 0, 99) & 0x0F);
    if (GetErrorNum() != 0) return GetErrorNum();
    if (mode == ImportMode::priceChange) {
      // The register's name and department for the record the price change re-programs.
      sterUni->SetSortType(towar.Jest(CTowar::pKK) ? SortKK : SortKP);
      if (const CTowar* found = sterUni->SearchTowar(towar)) {
        CTowar* record = sterUni->TwIterGetReadWrite(*found);
        record->Na() = towar.Na();
        record->Va() = towar.Va();
        m_knownToRegister.insert(record->Id());
      }
      return 0;
    }
    progKom->DodajTowar(towar);
    if (mode != ImportMode::deleteAll) return 0;
    // The deletion list keeps what kind of code the register listed (the result file lists both as the code).
    if (!line->code.barcode) towar.KP() = codeNumber(code);
    if (GetErrorNum() != 0) return GetErrorNum();
    sterUni->DodajTowar(towar);
    return 0;
  });
}

int SharpOperations::importPackagingRecords(ImportMode mode) {
  sterUni->SetSortTypeTwType('O');
  if (const int status = m_link.sendCommand(kCmdReadPackaging)) return status;
  return m_link.receiveLines([&](const std::string& content) {
    const auto line = readPackagingLine(content);
    if (!line) return badLine();
    CTowar towar;
    towar.Ty() = 'O';
    towar.KP() = str2u(line->plu, 0, kHighestPackagingPlu);
    const CUfCurrency price = str2currency(line->price, 2, INT64_MIN, INT64_MAX);
    if (GetErrorNum() != 0) return GetErrorNum();
    if (price.GetRaw() <= 0) return 0;  // a free place of the packaging table
    if (mode == ImportMode::priceChange) {
      sterUni->SetSortType(SortKP);
      if (const CTowar* found = sterUni->SearchTowar(towar)) {
        CTowar* record = sterUni->TwIterGetReadWrite(*found);
        record->Na() = std::string();  // present: the send includes it
        m_knownToRegister.insert(record->Id());
      }
      return 0;
    }
    towar.Na() = dob::text::format(kPackagingName, static_cast<int>(towar.KP()));
    towar.Ce(0) = price;
    progKom->DodajTowar(towar);
    if (mode == ImportMode::deleteAll) sterUni->DodajTowar(towar);
    return 0;
  });
}

// ---------------------------------------------------------------------------------------------
// Sales

int SharpOperations::odbiorSprzedazy() {
  dob::plugin::SalesHandover handover;
  if (m_packaging) handover.clearedOnlyByReport('O', kPackagingZReport);
  handover.clearingTellsNothing();
  std::vector<CTowar> lines;
  if (readSalesCounters(lines) != 0 || GetErrorNum() != 0) return handover.failed();
  for (const CTowar& line : lines) handover.add(line);
  // The counters are cleared only once what was read is safely in the closed result file.
  if (handover.writeResults() != 0) return GetErrorNum();
  // 'P' clears whatever the goods counters hold when it comes and says nothing of what that was: the goods
  // counters read once more just before it give the sales the register took since the read. Nothing but 'P'
  // follows the last of those reads: where what grew had to be journaled, they are read again.
  dob::plugin::SalesSinceReadCheck since;
  if (since.check(handover, lines, [this](std::vector<CTowar>& now) { return readGoodsSales(now); }) != 0) {
    handover.refused("T", GetErrorMsg());  // not journaled: not cleared
    return handover.finish();
  }
  const dob::plugin::ClearingStep clearing = clearSales(handover);
  handover.finish();
  return since.handOver(clearing);
}

int SharpOperations::usuwanieSprzedazy() {
  dob::plugin::SalesHandover handover(dob::plugin::SalesHandover::Purpose::clearOnly);
  if (m_packaging) handover.clearedOnlyByReport('O', kPackagingZReport);
  // What an earlier read that ended before its report cleared is told apart from what this clearing deletes.
  if (dob::plugin::settleEarlierRead([this](std::vector<CTowar>& lines) { return readSalesCounters(lines); }) != 0) {
    return handover.failed();
  }
  clearSales(handover);
  return handover.finish();
}

// Every counter a read hands over: the goods, and the packaging when the register keeps it.
int SharpOperations::readSalesCounters(std::vector<CTowar>& lines) {
  if (const int status = readGoodsSales(lines)) return status;
  return m_packaging ? readPackagingSales(lines) : 0;
}

// 'P' clears the goods counters (the packaging counters wait for the register's own report). A refusal keeps
// them; an answer that does not come leaves them unknown until the counters are read again.
dob::plugin::ClearingStep SharpOperations::clearSales(dob::plugin::SalesHandover& handover) {
  const int status = m_link.sendCommand(kCmdClearSales);
  dob::os::faultPoint("plugin:sales-cleared");
  dob::plugin::ClearingStep clearing;
  if (status == 0) {
    handover.cleared("T");
    clearing.cleared = true;
    return clearing;
  }
  if (status == kErrRefused) {
    handover.refused("T");
    return clearing;
  }
  handover.lost("T");
  clearing.lost = true;
  clearing.after =
      dob::plugin::askAgain([this](std::vector<CTowar>& lines) { return readGoodsSales(lines); }, m_reopen);
  if (clearing.after) handover.recheck(*clearing.after);
  return clearing;
}

int SharpOperations::readGoodsSales(std::vector<CTowar>& lines) {
  if (const int status = m_link.sendCommand(kCmdReadGoodsSales)) return status;
  return m_link.receiveLines([&lines](const std::string& content) {
    const auto line = readGoodsSalesLine(content);
    if (!line) return badLine();
    CTowar towar;
    towar.Ty() = 'T';
    towar.IdUF() = line->code.code;
    towar.Wartosc() = str2currency(line->value, 2, INT64_MIN, INT64_MAX);
    towar.Ilosc() = str2currency(line->quantity, 0, INT64_MIN, INT64_MAX);
    if (GetErrorNum() != 0) return GetErrorNum();
    lines.push_back(towar);
    return 0;
  });
}

int SharpOperations::readPackagingSales(std::vector<CTowar>& lines) {
  if (const int status = m_link.sendCommand(kCmdReadPackagingSales)) return status;
  return m_link.receiveLines([&lines](const std::string& content) {
    const auto line = readPackagingSalesLine(content);
    if (!line) return badLine();
    const uint32_t plu = str2u(line->plu, 0, kHighestPackagingPlu);
    for (int pair = 0; pair < 2; ++pair) {
      const CUfCurrency value = str2currency(line->value[pair], 2, INT64_MIN, INT64_MAX);
      const CUfCurrency quantity = str2currency(line->quantity[pair], 0, INT64_MIN, INT64_MAX);
      if (GetErrorNum() != 0) return GetErrorNum();
      if (value.GetRaw() == 0 || quantity.GetRaw() == 0) continue;
      CTowar towar;
      towar.Ty() = 'O';
      towar.IdUF() = std::to_string(plu);
      towar.Wartosc() = value;
      towar.Ilosc() = quantity;
      lines.push_back(towar);
    }
    return 0;
  });
}

}  // namespace plugsharp
