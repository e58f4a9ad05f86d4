#include "plugins/novitus/operations.h"

#include <algorithm>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "devbase/devbase.h"
#include "platform/os/faultpoint.h"
#include "platform/text/format.h"
#include "plugins/skeleton/cutname.h"
#include "plugins/skeleton/refusedgoods.h"
#include "plugins/skeleton/skippedgoods.h"
#include "plugins/skeleton/hosttext.h"
#include "plugins/skeleton/limittext.h"

namespace plugnovitus {

using dob::plugin::withoutControlBytes;

namespace {

using dob::plugin::SkippedGoods;

constexpr const char* kNonUnique = "Towary o nieunikalnych nazwach nie zosta\xb3y przes\xb3" "ane";
constexpr const char* kZeroPrice = "Towar z zerow\xb9 cen\xb9 i bez znacznika ceny otwartej zosta\xb3 pomini\xeaty";
constexpr const char* kLeadingZeros = "Nieznacz\xb9" "ce znaki '0' na pocz\xb9tku kodu kreskowego - towar nie zosta\xb3 przes\xb3" "any";
constexpr const char* kLeadingZerosPrice =
    "Nieznacz\xb9" "ce znaki '0' na pocz\xb9tku kodu kreskowego - cena nie zosta\xb3" "a zmieniona";
constexpr const char* kLeadingZerosDeletion =
    "Nieznacz\xb9" "ce znaki '0' na pocz\xb9tku kodu kreskowego - towar nie zosta\xb3 usuni\xeaty";
constexpr const char* kNotReachedDeletion = "Usuwanie przerwane odmow\xb9 kasy - towar nie zosta\xb3 usuni\xeaty";
constexpr const char* kPackageMissing = "Opakowanie zwi\xb9zane nie jest zaprogramowane - towar zosta\xb3 pomini\xeaty";
constexpr const char* kNotProgrammed = "Towar niezaprogramowany w kasie zosta\xb3 pomini\xeaty";
constexpr const char* kTooLongKey = ": za d\xb3ugi identyfikator. Kod PLU nie mo\xbf" "e by\xe6 identyfikatorem ";
constexpr const char* kGoodsWord = "towaru";
constexpr const char* kPackageWord = "opakowania";
constexpr const char* kConfigError = " - b\xb3\xb9" "d w konfiguracji urz\xb9" "dzenia";
constexpr const char* kNothingToDelete = "Brak towar\xf3w do usuni\xea" "cia";
constexpr const char* kClearedInJournalText =
    "%s. Kasa wyzerowa\xb3" "a liczniki odebranej sprzeda\xbfy, a plik z ni\xb9 nie zosta\xb3 zapisany - sprzeda\xbf "
    "jest zapisana w pliku zerowanie_sprzedazy.txt i zostanie przekazana przy nast\xeapnym odbiorze sprzeda\xbfy";

constexpr const char* kDeleteAllOperation = "UsuwanieWszystkichTowar\xf3w";
constexpr const char* kImportOperation = "ImportTowar\xf3w";
constexpr const char* kBarcodeIdentification = "KodKreskowy";
// Characters left out when names are compared for uniqueness: space and the punctuation of a
// keyboard's number row and brackets.
constexpr const char* kUniqueNameIgnored = " ~!@#$%^&*()_+`-={}|[]:\";'>?";
constexpr size_t kNameLength = 40;
// The register's error for a deletion record of a key it does not hold.
constexpr int kNoRecordToDelete = 8;
constexpr size_t kKeyLength = 18;
// The digits of a PLU code in a key (13 spaces and the PLU code); a longer key is a bar code.
constexpr size_t kPluDigits = 5;

std::string trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::string rightAligned(const std::string& text, size_t width) {
  const std::string cut = text.substr(0, width);
  return std::string(width - cut.size(), ' ') + cut;
}

std::string leftAligned(const std::string& text, size_t width) {
  const std::string cut = text.substr(0, width);
  return cut + std::string(width - cut.size(), ' ');
}

// "%02d" kept to its two characters.
std::string twoDigits(int32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d", static_cast<int>(value));
  const std::string all(text);
  return all.size() > 2 ? all.substr(all.size() - 2) : all;
}

std::string deviceName(const std::string& name) {
  return leftAligned(withoutControlBytes(internal2dev(name, novitusEncoding(), kNameLength)), kNameLength);
}

std::string internalName(std::string name) {
  for (char& c : name) {
    if (static_cast<unsigned char>(c) == 0x9C) c = static_cast<char>(0x98);
  }
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return dev2internal(name, novitusEncoding(), kNameLength);
}

std::string withoutLeadingZerosWhenShort(std::string code) {
  if (code.size() > 5) return code;
  const size_t first = code.find_first_not_of('0');
  return first == std::string::npos ? std::string() : code.substr(first);
}

bool isPackage(const CTowar& towar) { return towar.Ty() == 'O'; }

bool priceAboveZero(const CTowar& towar) { return towar.Ce(0).GetRaw() > 0; }

bool zeroPriceWithoutOpenPrice(const CTowar& towar) { return towar.Ce(0).GetRaw() == 0 && !towar.CO(); }

bool linkedPackageGiven(const CTowar& towar) { return towar.Jest(CTowar::pKO) && !trimmed(towar.KO()).empty(); }

void writeMessage(const char* typ, const std::string& text, bool setsStatus = true) {
  if (raport != nullptr) raport->DodajKomunikat(typ, text.c_str(), 0, setsStatus);
}

// Reads fixed-width fields of a received frame, from the byte after STX.
class FrameFields {
public:
  explicit FrameFields(CNovitusFrame& frame) : m_frame(frame) { m_frame.Skip(1); }
  std::string take(uint32_t width) { return m_frame.Get(width); }
  void skip(uint32_t width) { m_frame.Get(width); }
  // The frame ends here (ETX or ETB).
  bool atEnd() {
    const std::string end = m_frame.Get(1);
    return end.size() == 1 && (end[0] == kEtx || end[0] == kEtb);
  }

private:
  CNovitusFrame& m_frame;
};

// The received frame's bytes after its first byte (STX), for messages.
std::string textAfterStx(const CBufor& frame) {
  const std::string all(frame.GetData(), frame.Unread());
  return all.empty() ? all : all.substr(1);
}

bool startsAt(const std::string& record, size_t position, const char* text) {
  return record.size() >= position && record.compare(position, std::strlen(text), text) == 0;
}

int badRecord(const std::string& received) { return SetError(kErrBadAnswer, str2badAns(received.substr(0, 8))); }

// Sends a command the register answers with a run of record frames ended by EOT. Each record must start with the
// tag; the rest of it goes to handle(fields, received), whose non-zero result ends the run.
template <class Handle>
int readRecordRun(NovitusLink& link, const char* command, char kind, const std::string& tag, Handle&& handle) {
  if (const int status = link.sendCommand(command, kind)) return status;
  CNovitusFrame frame(kRecordFrame);
  for (;;) {
    if (const int status = link.readFrame(frame)) return status;
    if (isEotFrame(frame)) return 0;
    const std::string received = textAfterStx(frame);
    FrameFields fields(frame);
    if (fields.take(tag.size()) != tag) return badRecord(received);
    if (const int status = handle(fields, received)) return status;
  }
}

// A status that ends the operation with the register's refusal written for the goods.
int reportRefusal(NovitusLink& link, int status, uint32_t goodsId) {
  if (status == kErrDevice) link.reportDeviceError(goodsId);
  return status;
}

}  // namespace

bool isDeleteAllOperation() { return sterUni != nullptr && sterUni->GetOperacja() == kDeleteAllOperation; }
bool isImportOperation() { return sterUni != nullptr && sterUni->GetOperacja() == kImportOperation; }

bool identifiedByBarcode(const CTowar& towar) {
  if (sterUni == nullptr) return false;
  const std::string& identification = isPackage(towar) ? sterUni->GetIdOpakowania() : sterUni->GetIdTowaru();
  return identification == kBarcodeIdentification;
}

std::string goodsKey(const CTowar& towar, bool byBarcode) {
  if (byBarcode) return rightAligned(withoutControlBytes(trimmed(towar.KK())), kKeyLength);
  char plu[16];
  std::snprintf(plu, sizeof plu, "%05u", static_cast<unsigned>(towar.KP()));
  return rightAligned(plu, kKeyLength);
}

bool hasInsignificantZeros(const std::string& code) {
  const std::string t = trimmed(code);
  return t.size() < 6 && !t.empty() && t[0] == '0';
}

// ---------------------------------------------------------------------------------------------
// Connection test

int NovitusOperations::sprawdzeniePolaczenia() {
  m_link.testConnection();
  return GetErrorNum();
}

// ---------------------------------------------------------------------------------------------
// Sending goods

namespace {

bool twoDigitField(int32_t value) { return value >= 0 && value <= 99; }

// The field of a goods that would not land in the register's record: a price wider than its ten digits of
// hundredths, a VAT rate other than A to G, a group or unit beyond two digits, a key longer than 18 characters.
// Nothing when it lands. (A name longer than its 40 characters is sent cut, and a name with a character the
// register shows as another one is sent, each with a warning.)
std::optional<dob::plugin::FieldRefusal> recordFieldRefusal(const CTowar& towar, bool byBarcode) {
  using dob::plugin::FieldFault;
  using dob::plugin::FieldRefusal;
  using dob::plugin::highestText;
  if (towar.Ce(0).GetString(2).size() > 10) {
    return FieldRefusal{"Cena", FieldFault::tooWide, 0, highestText("99999999.99")};
  }
  if (byBarcode && trimmed(towar.KK()).size() > kKeyLength) return FieldRefusal{"Kod kreskowy", FieldFault::tooWide, kKeyLength};
  if (isPackage(towar)) return std::nullopt;
  if (towar.Va() < 1 || towar.Va() > 7) {
    return FieldRefusal{"VAT", FieldFault::tooWide, 0, dob::plugin::rangeText("1", "7")};
  }
  if (towar.Jest(CTowar::pGr) && !twoDigitField(towar.Gr())) {
    return FieldRefusal{"Grupa", FieldFault::tooWide, 0, highestText("99")};
  }
  if (towar.Jest(CTowar::pJM) && !twoDigitField(towar.JM())) {
    return FieldRefusal{"Jednostka miary", FieldFault::tooWide, 0, highestText("99")};
  }
  if (trimmed(towar.KO()).size() > kKeyLength) return FieldRefusal{"Kod opakowania", FieldFault::tooWide, kKeyLength};
  return std::nullopt;
}

void buildGoodsRecord(CNovitusFrame& frame, const CTowar& towar, const std::string& key) {
  const bool package = isPackage(towar);
  unsigned flags = 0;
  if (!package && towar.CO()) flags |= 0x10;
  if (package || priceAboveZero(towar)) flags |= 0x08;
  if (package) flags |= 0x02;
  char vat = '?';
  if (package) {
    vat = 'Z';
  } else if (towar.Va() >= 1 && towar.Va() <= 26) {
    vat = static_cast<char>('A' + towar.Va() - 1);
  }
  beginFrame(frame);
  frame.Append("DI#001");
  frame.Append(key.c_str());
  frame.Append("00000");
  frame.Append(deviceName(towar.Na()).c_str());
  frame.Append(rightAligned(towar.Ce(0).GetString(2), 10).c_str());
  frame.Put(static_cast<uint8_t>(vat));
  frame.Put(package || linkedPackageGiven(towar) ? '0' : '3');
  frame.Format("%04x", flags);
  frame.Append(twoDigits(towar.Jest(CTowar::pGr) ? towar.Gr() : 1).c_str());
  frame.Append("00");
  frame.Append(rightAligned(withoutControlBytes(trimmed(package ? std::string() : towar.KO())), kKeyLength).c_str());
  frame.Append(twoDigits(package || !towar.Jest(CTowar::pJM) ? 0 : towar.JM()).c_str());
  frame.Append(std::string(20, ' ').c_str());
  frame.Append("000");
  endFrame(frame);
}

void buildLinkedCodeRecord(CNovitusFrame& frame, const std::string& key, const std::string& code) {
  beginFrame(frame);
  frame.Append("Dh");
  frame.Append(key.c_str());
  frame.Append(rightAligned(withoutControlBytes(trimmed(code)), kKeyLength).c_str());
  endFrame(frame);
}

}  // namespace

int NovitusOperations::przesylanieTowarow() {
  sendGoods();
  return GetErrorNum();
}

int NovitusOperations::sendGoods() {
  if (const int status = m_link.sendCommand("I#00", kComputerSends)) return status;
  sterUni->SetUnikNazwRule(UniRemoveChars, kUniqueNameIgnored);
  sterUni->TwIterReset(SortNone, '2');

  SkippedGoods nonUnique(kNonUnique);
  SkippedGoods leadingZeros(kLeadingZeros);
  SkippedGoods packageMissing(kPackageMissing);
  SkippedGoods zeroPrice(kZeroPrice);
  bool linkedCodesFollow = false;
  CNovitusFrame frame(kRecordFrame);
  while (!sterUni->TwIterEmpty()) {
    const CTowar& towar = sterUni->TwIterGetNext();
    const bool byBarcode = identifiedByBarcode(towar);
    if (sterUni->SprawdzUnikNazw(towar.Na(), towar.Id()) != 0) {
      nonUnique.add(towar.Id());
      continue;
    }
    if (zeroPriceWithoutOpenPrice(towar)) {
      zeroPrice.add(towar.Id());
      continue;
    }
    if (byBarcode && hasInsignificantZeros(towar.KK())) {
      leadingZeros.add(towar.Id());
      continue;
    }
    if (const std::optional<dob::plugin::FieldRefusal> refusal = recordFieldRefusal(towar, byBarcode)) {
      dob::plugin::reportRefusedGoods(towar, *refusal);
      continue;
    }
    buildGoodsRecord(frame, towar, goodsKey(towar, byBarcode));
    const int status = m_link.sendDataFrame(frame);
    if (status == 0) {
      progKom->DodajTowar(towar.Id());
      dob::plugin::reportNameAsSent(towar, kNameLength, [](const std::string& sent) {
        return dob::plugin::nameChangeThrough(sent, novitusEncoding());
      });
      if (towar.Jest(CTowar::pDK) && !towar.GetDK(0).empty()) linkedCodesFollow = true;
      continue;
    }
    const int deviceError = m_link.pendingDeviceError();
    if (status != kErrDevice || (deviceError != 5 && deviceError != 32)) return reportRefusal(m_link, status, towar.Id());
    // The register ended the transmission: start it again and go on with the next record.
    if (const int restart = m_link.sendCommand("I#00", kComputerSends)) return restart;
    (deviceError == 5 ? nonUnique : packageMissing).add(towar.Id());
    m_link.clearPendingDeviceError();
  }
  const bool linkedCodesNext = GetErrorNum() == 0 && linkedCodesFollow;
  if (const int status = m_link.endTransmission(!linkedCodesNext)) return status;
  nonUnique.write();
  leadingZeros.write();
  packageMissing.write();
  zeroPrice.write();
  return linkedCodesNext ? sendLinkedCodes(true) : GetErrorNum();
}

int NovitusOperations::sendLinkedCodes(bool sendingGoods) {
  if (const int status = m_link.sendCommand("D", kComputerSends)) return status;
  const bool deleteAll = isDeleteAllOperation();
  sterUni->TwIterReset(SortNone, ' ');
  CNovitusFrame frame(kRecordFrame);
  while (!sterUni->TwIterEmpty()) {
    const CTowar& towar = sterUni->TwIterGetNext();
    const bool byBarcode = deleteAll || identifiedByBarcode(towar);
    if (!deleteAll && byBarcode && hasInsignificantZeros(towar.KK())) continue;
    const std::string key = goodsKey(towar, byBarcode);
    buildLinkedCodeRecord(frame, key, std::string());
    if (const int status = m_link.sendDataFrame(frame)) return reportRefusal(m_link, status, towar.Id());
    if (!sendingGoods || !towar.Jest(CTowar::pDK)) continue;
    for (uint32_t i = 0;; ++i) {
      const std::string code = towar.GetDK(i);
      if (code.empty()) break;
      if (hasInsignificantZeros(code)) continue;
      buildLinkedCodeRecord(frame, key, code);
      if (const int status = m_link.sendDataFrame(frame)) return reportRefusal(m_link, status, towar.Id());
    }
  }
  return m_link.endTransmission(true);
}

// ---------------------------------------------------------------------------------------------
// Price changes

int NovitusOperations::zmianaCenTowarow() {
  SkippedGoods notProgrammed(kNotProgrammed);
  SkippedGoods zeroPrice(kZeroPrice);
  SkippedGoods leadingZeros(kLeadingZerosPrice);
  sterUni->TwIterReset();
  while (!sterUni->TwIterEmpty()) {
    const CTowar& towar = sterUni->TwIterGetNext();
    if (zeroPriceWithoutOpenPrice(towar)) {
      zeroPrice.add(towar.Id());
      continue;
    }
    const bool byBarcode = identifiedByBarcode(towar);
    if (byBarcode && hasInsignificantZeros(towar.KK())) {
      leadingZeros.add(towar.Id());
      continue;
    }
    bool programmed = true;
    if (changePrice(towar, goodsKey(towar, byBarcode), programmed) != 0) return GetErrorNum();
    if (!programmed) notProgrammed.add(towar.Id());
  }
  notProgrammed.write();
  zeroPrice.write();
  leadingZeros.write();
  return GetErrorNum();
}

int NovitusOperations::changePrice(const CTowar& towar, const std::string& key, bool& programmed) {
  if (const int status = m_link.sendCommand("I", kRegisterSends, &key)) return reportRefusal(m_link, status, towar.Id());
  CNovitusFrame current(kRecordFrame);
  if (const int status = m_link.readFrame(current)) return status;
  if (isEotFrame(current)) {
    programmed = false;
    return 0;
  }
  if (const int status = m_link.discardFrame()) return status;
  // The register's record, positions counted from its STX: "DI0" at 1, fields copied from 51 to 78.
  const std::string record(current.GetData(), static_cast<size_t>(current.Unread()));
  if (record.size() < 80 || !startsAt(record, 1, "DI0")) return badRecord(textAfterStx(current));

  CNovitusFrame price(kRecordFrame);
  beginFrame(price);
  price.Append("Dr");
  price.Append(key.c_str());
  price.Append(rightAligned(towar.Ce(0).GetString(2), 10).c_str());
  price.Put(static_cast<uint8_t>(record[51]));
  price.Put(!isPackage(towar) && towar.CO() ? '1' : '0');
  price.Put(isPackage(towar) || priceAboveZero(towar) ? '1' : '0');
  price.Put(static_cast<uint8_t>(record[54]));
  price.Put(static_cast<uint8_t>(record[56]));
  price.Append(record.substr(57, 2).c_str());
  price.Append(record.substr(59, 2).c_str());
  price.Append(rightAligned(trimmed(record.substr(61, 18)), kKeyLength).c_str());
  endFrame(price);

  if (const int status = m_link.sendCommand("r", kComputerSends)) return reportRefusal(m_link, status, towar.Id());
  if (const int status = m_link.sendDataFrame(price)) return reportRefusal(m_link, status, towar.Id());
  progKom->DodajTowar(towar.Id());
  return m_link.endTransmission(false);
}

// ---------------------------------------------------------------------------------------------
// Deletion

int NovitusOperations::usuwanieTowarow() {
  deleteGoods();
  return GetErrorNum();
}

int NovitusOperations::deleteGoods() {
  if (const int status = m_link.sendCommand("I", kComputerSends)) return status;
  const bool deleteAll = isDeleteAllOperation();
  sterUni->TwIterReset();
  CNovitusFrame frame(kRecordFrame);
  bool refused = false;
  uint32_t refusedId = 0;
  SkippedGoods leadingZeros(kLeadingZerosDeletion);
  SkippedGoods notReached(kNotReachedDeletion);
  dob::plugin::GoodsNotHeld notHeld(dob::plugin::kGoodsNotHeldText);
  while (!sterUni->TwIterEmpty()) {
    const CTowar& towar = sterUni->TwIterGetNext();
    if (refused) {
      notReached.add(towar.Id());
      continue;
    }
    const bool byBarcode = deleteAll || identifiedByBarcode(towar);
    if (!deleteAll && byBarcode && hasInsignificantZeros(towar.KK())) {
      leadingZeros.add(towar.Id());
      continue;
    }
    beginFrame(frame);
    frame.Append("DI0");
    frame.Append(goodsKey(towar, byBarcode).c_str());
    frame.Append(std::string(18, ' ').c_str());
    frame.Format("% 10d", 0);
    frame.Append("Z00000001  ");
    frame.Append(std::string(18, ' ').c_str());
    endFrame(frame);
    const int status = m_link.sendDataFrame(frame);
    if (status == kErrDevice && m_link.pendingDeviceError() == kNoRecordToDelete) {
      // Nothing to delete and nothing refused: the register ended the transmission, which starts again for the next.
      m_link.clearPendingDeviceError();
      notHeld.add(towar.Id());
      if (const int restart = m_link.sendCommand("I", kComputerSends)) {
        notHeld.write();  // confirmed goods are named whatever ends the run; its error stays its status
        return restart;
      }
      continue;
    }
    if (status == kErrDevice) {
      refused = true;  // the goods after it are named as not reached
      refusedId = towar.Id();
      continue;
    }
    if (status != 0) {
      notHeld.write();
      return status;
    }
    if (progKom->IsOpen()) progKom->DodajTowar(towar.Id());
  }
  notHeld.write();
  leadingZeros.write();
  notReached.write();
  if (refused) m_link.reportDeviceError(refusedId);  // last: the refusal is the run's status
  if (const int status = m_link.endTransmission(refused)) return status;
  if (refused) return kErrDevice;
  return sendLinkedCodes(false);
}

int NovitusOperations::usuwanieWszystkichTowarow() {
  if (importGoods() != 0) return GetErrorNum();
  if (progKom->Close() != 0) return GetErrorNum();
  sterUni->TwIterReset(SortNone, ' ');
  if (sterUni->TwIterEmpty()) {
    writeMessage("W", kNothingToDelete);
    return GetErrorNum();
  }
  deleteGoods();
  return GetErrorNum();
}

// ---------------------------------------------------------------------------------------------
// Import

int NovitusOperations::importTowarow() {
  importGoods();
  return GetErrorNum();
}

int NovitusOperations::importGoods() {
  const bool import = isImportOperation();
  if (!isDeleteAllOperation()) {
    if (const int status = readVatRates()) return status;
  }
  if (const int status = readGoodsRecords()) return status;
  if (!import || GetErrorNum() != 0) return 0;
  CTowar goods;
  goods.Ty() = 'T';
  sterUni->SetSortType(identifiedByBarcode(goods) ? SortKK : SortKP);
  if (const int status = readLinkedCodes()) return status;
  if (GetErrorNum() != 0) return 0;
  sterUni->TwIterReset();
  while (!sterUni->TwIterEmpty()) progKom->DodajTowar(sterUni->TwIterGetNext());
  return 0;
}

int NovitusOperations::readVatRates() {
  if (const int status = m_link.sendCommand("0", kRegisterSends)) return status;
  CNovitusFrame frame(kShortFrame);
  if (const int status = m_link.readFrame(frame)) return status;
  if (isEotFrame(frame)) return badRecord(textAfterStx(frame));
  if (const int status = m_link.discardFrame()) return status;
  const std::string record(frame.GetData(), static_cast<size_t>(frame.Unread()));
  // "D0" follows STX; one byte more before it is taken as well.
  size_t rates = std::string::npos;
  if (startsAt(record, 1, "D0")) {
    rates = 3;
  } else if (startsAt(record, 2, "D0")) {
    rates = 4;
  }
  if (rates == std::string::npos || record.size() < rates + 7 * 4) return badRecord(textAfterStx(frame));
  for (int position = 1; position <= 7; ++position) {
    if (record.compare(rates + static_cast<size_t>(position - 1) * 4, 4, "FFFF") == 0) m_exemptRateIndex = position;
  }
  return 0;
}

int NovitusOperations::readGoodsRecords() {
  const bool import = isImportOperation();
  const bool deleteAll = isDeleteAllOperation();
  return readRecordRun(m_link, "I#00", kRegisterSends, "DI#000",
                       [&](FrameFields& fields, const std::string& received) {
    const std::string key = trimmed(fields.take(18));
    fields.skip(5);
    const std::string name = fields.take(40);
    const std::string price = fields.take(10);
    const std::string vat = fields.take(1);
    fields.skip(1);
    const std::string flagText = fields.take(4);
    const std::string group = fields.take(2);
    fields.skip(2);
    const std::string packageCode = trimmed(fields.take(18));
    const std::string unit = fields.take(2);
    fields.skip(20 + 3);
    if (!fields.atEnd() || vat.size() != 1) return badRecord(received);
    char* end = nullptr;
    const unsigned long flags = std::strtoul(flagText.c_str(), &end, 16);
    if (flagText.size() != 4 || end != flagText.c_str() + 4) return badRecord(received);

    CTowar towar;
    towar.Ty() = (flags & 0x02) != 0 ? 'O' : 'T';
    towar.Na() = internalName(name);
    towar.Ce(0) = str2currency(price, 2, INT64_MIN, INT64_MAX);
    towar.Va() = vat[0] == 'Z' ? m_exemptRateIndex : vat[0] - 'A' + 1;
    towar.CO() = (flags & 0x10) != 0;
    towar.Gr() = str2i(group, INT32_MIN, INT32_MAX);
    if (towar.Ty() == 'T' && !packageCode.empty()) towar.KO() = packageCode;
    towar.JM() = str2i(unit, INT32_MIN, INT32_MAX);
    if (GetErrorNum() != 0) return GetErrorNum();
    if (deleteAll || identifiedByBarcode(towar)) {
      towar.KK() = key;
    } else if (key.size() <= kPluDigits) {
      towar.KP() = str2u(key, 0, UINT32_MAX);
      if (GetErrorNum() != 0) return GetErrorNum();
    } else {
      writeMessage("W", dob::plugin::withLimit(
                            key + kTooLongKey + (towar.Ty() == 'T' ? kGoodsWord : kPackageWord) + kConfigError,
                            kPluDigits));
      return 0;
    }
    if (import) {
      sterUni->DodajTowar(towar);
    } else {
      progKom->DodajTowar(towar);
      if (deleteAll) sterUni->DodajTowar(towar);
    }
    return 0;
  });
}

int NovitusOperations::readLinkedCodes() {
  CTowar goods;
  goods.Ty() = 'T';
  const bool byBarcode = identifiedByBarcode(goods);
  return readRecordRun(m_link, "h", kRegisterSends, "Dh",
                       [&](FrameFields& fields, const std::string& received) {
    const std::string key = withoutLeadingZerosWhenShort(trimmed(fields.take(18)));
    const std::string code = withoutLeadingZerosWhenShort(trimmed(fields.take(18)));
    if (!fields.atEnd()) return badRecord(received);
    CTowar probe;
    if (byBarcode) {
      probe.KK() = key;
    } else if (key.size() <= kPluDigits) {
      probe.KP() = key.empty() ? 0 : str2u(key, 0, UINT32_MAX);
      if (GetErrorNum() != 0) return GetErrorNum();
    } else {
      return 0;
    }
    if (const CTowar* found = sterUni->SearchTowar(probe)) {
      if (CTowar* goodsRecord = sterUni->TwIterGetReadWrite(*found)) goodsRecord->DodajDK(code);
    }
    return 0;
  });
}

// ---------------------------------------------------------------------------------------------
// Sales

// The failure of a step: a register's refusal is written to the report now (its text), any other error stands.
std::string NovitusOperations::failureOf(int status) {
  if (status != kErrDevice || m_link.pendingDeviceError() == 0) return GetErrorMsg();
  const char* text = novitusErrorText(m_link.pendingDeviceError());
  const std::string failure = text[0] != '\0' ? text : err2msg(kErrDevice);
  m_link.reportDeviceError(0);
  return failure;
}

int NovitusOperations::readSales(char kind, std::vector<CTowar>& lines, const RecordHook& hook) {
  if (const int status = readSalesRun("U", kind, lines, hook)) return status;
  return readSalesRun("d", kind, lines, hook);
}

// What an earlier read that ended before its report cleared is told apart from what this run clears: the counters
// read without clearing.
int NovitusOperations::settleEarlierRead() {
  return dob::plugin::settleEarlierRead([this](std::vector<CTowar>& held) { return readSales(kRegisterSends, held); });
}

int NovitusOperations::odbiorSprzedazy() {
  dob::plugin::SalesHandover handover;
  std::vector<CTowar> lines;
  if (m_fastSalesRead) return fastSalesRead(handover);
  if (const int status = readSales(kRegisterSends, lines)) return handover.failed(failureOf(status));
  if (dob::plugin::settleEarlierRead(lines) != 0) return handover.failed();
  for (const CTowar& line : lines) handover.add(line);
  // The counters are cleared only once what was read is safely in the closed result file.
  if (handover.writeResults() != 0) return GetErrorNum();
  ClearingRun clearing;
  if (clearSalesGroup("U", 'T', handover, clearing)) clearSalesGroup("d", 'O', handover, clearing);
  settleClearing(handover);
  handover.finish();
  // The clearing run sends each counter as it stands when it clears it: a sale the register took after the counters
  // were read is in it, left the register with the rest, and is handed over with them.
  return dob::plugin::handOverSalesSinceRead(dob::plugin::salesSinceRead(lines, clearing.cleared));
}

// The register clears each record as the computer acknowledges it. A read broken off leaves the records it
// sent before cleared and the rest in the register: the counters read again tell them apart. Each record is
// journaled before its acknowledgement goes out, so that a read that ends before its report loses none of them.
int NovitusOperations::fastSalesRead(dob::plugin::SalesHandover& handover) {
  if (settleEarlierRead() != 0) return handover.failed(failureOf(GetErrorNum()));
  handover.journalWhatTheHostHolds();
  std::vector<CTowar> lines;
  ClearingRun clearing;
  const int status = readSales(kRegisterSendsAndClears, lines, clearing.hook());
  if (status == 0) clearing.finished();
  const std::string failure = status != 0 ? failureOf(status) : std::string();
  for (const CTowar& line : lines) handover.add(line);
  handover.clearedByReading();
  ClearError("");
  if (handover.writeResults() != 0) {
    // Every record cleared was journaled before its acknowledgement: the next read hands them over.
    if (!clearing.cleared.empty() && raport != nullptr) {
      const std::string failure = GetErrorMsg();
      raport->UstawStatus("E", dob::text::format(kClearedInJournalText, failure.c_str()).c_str());
    }
    return GetErrorNum();
  }
  if (status == 0) {
    handover.cleared("TO");
  } else {
    if (!lines.empty()) writeMessage("I", dob::plugin::kSalesIncompleteText, false);
    handover.lost("TO", failure);
    // Every record but the last one sent was acknowledged before the register went on: cleared.
    for (const CTowar& line : lines) {
      if (line.Ty() != lines.back().Ty() || line.IdUF() != lines.back().IdUF()) handover.clearedLine(line.Ty(), line.IdUF());
    }
    settleClearing(handover);
  }
  return handover.finish();
}

int NovitusOperations::usuwanieSprzedazy() {
  dob::plugin::SalesHandover handover(dob::plugin::SalesHandover::Purpose::clearOnly);
  // What an earlier read may have cleared is told apart from what this clearing deletes.
  if (settleEarlierRead() != 0) return handover.failed(failureOf(GetErrorNum()));
  ClearingRun clearing;
  if (clearSalesGroup("U", 'T', handover, clearing)) clearSalesGroup("d", 'O', handover, clearing);
  settleClearing(handover);
  return handover.finish();
}

// Reading with clearing sends every record once more, clearing each as it is acknowledged. A refusal of the command
// clears nothing; a run broken off after records went has cleared some of them.
bool NovitusOperations::clearSalesGroup(const char* command, char kind, dob::plugin::SalesHandover& handover,
                                        ClearingRun& clearing) {
  std::vector<CTowar> carried;
  const size_t before = clearing.sent.size();
  const int status = readSalesRun(command, kRegisterSendsAndClears, carried, clearing.hook());
  if (status == 0) clearing.finished();
  const std::vector<std::string> sent(clearing.sent.begin() + static_cast<std::ptrdiff_t>(before), clearing.sent.end());
  const std::string kinds(1, kind);
  if (status == 0) {
    handover.cleared(kinds);
  } else if (status == kErrDevice && sent.empty()) {
    handover.refused(kinds, failureOf(status));
  } else {
    // A record the register went on from had its acknowledgement: cleared. One it never sent was not. The last one
    // sent is what the clearing leaves unknown.
    handover.lost(kinds, failureOf(status));
    for (size_t i = 0; i + 1 < sent.size(); ++i) handover.clearedLine(kind, sent[i]);
    for (const CTowar& line : handover.lines()) {
      if (line.Ty() == kind && std::find(sent.begin(), sent.end(), line.IdUF()) == sent.end()) {
        handover.keptLine(kind, line.IdUF());
      }
    }
  }
  return status == 0;
}

// After a clearing that broke off: the counters read again (without clearing) on this link or a new one.
void NovitusOperations::settleClearing(dob::plugin::SalesHandover& handover) {
  if (!handover.clearingLost()) return;
  const auto counters = dob::plugin::askAgain(
      [this](std::vector<CTowar>& lines) {
        const int status = readSales(kRegisterSends, lines);
        if (status == kErrDevice) failureOf(status);
        return status;
      },
      m_reopen);
  if (counters) handover.recheck(*counters);
}

int NovitusOperations::readSalesRun(const char* command, char kind, std::vector<CTowar>& lines,
                                    const RecordHook& hook) {
  const bool goods = command[0] == 'U';
  return readRecordRun(m_link, command, kind, std::string("D") + command,
                       [&](FrameFields& fields, const std::string&) {
    CTowar towar;
    towar.Ty() = goods ? 'T' : 'O';
    towar.IdUF() = trimmed(fields.take(18));
    towar.Na() = internalName(fields.take(18));
    std::vector<CTowar> record;
    if (goods) {
      towar.Wartosc() = str2currency(fields.take(20), 2, INT64_MIN, INT64_MAX);
      towar.Ilosc() = str2currency(fields.take(20), 3, INT64_MIN, INT64_MAX);
      if (GetErrorNum() != 0) return GetErrorNum();
      if (towar.Ilosc().GetRaw() != 0) record.push_back(towar);
    } else {
      const CUfCurrency issuedValue = str2currency(fields.take(20), 2, INT64_MIN, INT64_MAX);
      const CUfCurrency issued = str2currency(fields.take(20), 0, INT64_MIN, INT64_MAX);
      const CUfCurrency returnedValue = str2currency(fields.take(20), 2, INT64_MIN, INT64_MAX);
      const CUfCurrency returned = str2currency(fields.take(20), 0, INT64_MIN, INT64_MAX);
      if (GetErrorNum() != 0) return GetErrorNum();
      if (issued.GetRaw() != 0) {
        towar.Wartosc() = issuedValue;
        towar.Ilosc() = issued;
        record.push_back(towar);
      }
      if (returned.GetRaw() != 0) {
        towar.Wartosc() = -returnedValue;
        towar.Ilosc() = returned;
        record.push_back(towar);
      }
    }
    if (hook) {
      if (const int status = hook(towar.IdUF(), record)) return status;
    }
    lines.insert(lines.end(), record.begin(), record.end());
    return 0;
  });
}

// ---------------------------------------------------------------------------------------------
// A run that clears as the computer acknowledges

NovitusOperations::RecordHook NovitusOperations::ClearingRun::hook() {
  return [this](const std::string& code, const std::vector<CTowar>& record) {
    dob::os::faultPoint("plugin:sales-record");
    // The record before was acknowledged when the register went on to this one: journaled as cleared, and this one
    // as pending, both on the disk before this one's acknowledgement goes out. One that cannot be journaled is not
    // acknowledged.
    const int journaled = salesJournal != nullptr ? salesJournal->clearing(waiting, record) : 0;
    acknowledged();
    sent.push_back(code);
    if (journaled != 0) return journaled;
    waiting = record;
    return 0;
  };
}

void NovitusOperations::ClearingRun::finished() {
  if (salesJournal != nullptr) salesJournal->clearing(waiting, {});
  acknowledged();
}

void NovitusOperations::ClearingRun::acknowledged() {
  cleared.insert(cleared.end(), waiting.begin(), waiting.end());
  waiting.clear();
}

}  // namespace plugnovitus
