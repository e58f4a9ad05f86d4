/*
 * Carries out the plug-in's register operations over a PosnetLink: sending, repricing, deleting
 * and importing goods and packages, and reading and clearing sales. Each command goes through
 * m_link.run, or m_link.issue followed by wait and a getter. Statuses that mean one record was
 * refused are gathered into SkippedGoods lists, which are written after the loop; any other status
 * goes to m_link.reportError. A NEO register has its user logged out before and after changes.
 * Sales are read in full and written out before the statistics are cleared, and a lost clearing
 * answer is settled by reading again.
 */
#include "plugins/posnet/operations.h"

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "devbase/devbase.h"
#include "devbase/rs232.h"
#include "platform/os/clock.h"
#include "platform/text/format.h"
#include "plugins/posnet/errortexts.h"
#include "plugins/skeleton/changedname.h"
#include "plugins/skeleton/cutname.h"
#include "plugins/skeleton/saleshandover.h"
#include "plugins/skeleton/skippedgoods.h"
#include "plugins/skeleton/hosttext.h"
#include "plugins/skeleton/failuretext.h"

namespace plugposnet {

namespace {

using dob::plugin::SkippedGoods;
using Reporting = PosnetLink::Reporting;

// Warnings are kept as code page 1250 byte strings, the register's encoding, and are handed to the
// report as they are.
constexpr const char* kPackageSkipped =
    "Nazwa opakowania zawiera niedozwolony ci\xb9g znak\xf3w - opakowanie pomini\xeato.";
constexpr const char* kGoodsSkipped = "Nazwa towaru zawiera niedozwolony ci\xb9g znak\xf3w - towar pomini\xeato.";
constexpr const char* kPackageRange =
    "Kod PLU opakowania poza dopuszczalnym zakresem - opakowanie nie zosta\xb3o przes\xb3" "ane";
constexpr const char* kGoodsRange = "Kod PLU towaru poza dopuszczalnym zakresem - towar nie zosta\xb3 przes\xb3" "any";
constexpr const char* kPackageNames = "Opakowania o nieunikalnych nazwach nie zosta\xb3y przes\xb3" "ane";
constexpr const char* kGoodsNames = "Towary o nieunikalnych nazwach nie zosta\xb3y przes\xb3" "ane";
constexpr const char* kLinkedPackageMissing =
    "Opakowanie zwi\xb9zane nie jest zaprogramowane - towar zosta\xb3 pomini\xeaty";
constexpr const char* kLinkByteAmbiguous =
    "Towar o kodzie PLU=%u: kasa podaje kod opakowania zwi\xb9zanego w jednym bajcie (%u), a pasuj\xb9 do niego "
    "opakowania o kodach %s. Opakowanie zwi\xb9zane z towarem nale\xbfy sprawdzi\xe6 w kasie.";
constexpr const char* kGroupMissing = "Nie znaleziono grupy towarowej o numerze ";
constexpr const char* kGroupMissingEnd = " - towar pomini\xeato.";
constexpr const char* kBarcodesNotUnique = "Nieunikalne kody kreskowe nie zosta\xb3y przes\xb3" "ane";
constexpr const char* kPackageTurnover =
    "Opakowanie jest ju\xbf zaprogramowane i ma niezerowy obr\xf3t - nie zosta\xb3o przes\xb3" "ane";
constexpr const char* kGoodsSales =
    "Towar jest ju\xbf zaprogramowany i ma niezerow\xb9 sprzeda\xbf - nie zosta\xb3 przes\xb3" "any";
constexpr const char* kTooManyBarcodes =
    "Zbyt du\xbfo dodatkowych kod\xf3w kreskowych - zaprogramowano tylko 10 pierwszych";
constexpr const char* kNoPackage = "Nie ma takiego opakowania w kasie - cena nie zosta\xb3" "a zmieniona";
constexpr const char* kNoGoods = "Nie ma takiego towaru w kasie - cena nie zosta\xb3" "a zmieniona";
constexpr const char* kGoodsHasSales = "Towar ma niezerow\xb9 sprzeda\xbf - nie zosta\xb3 usuni\xeaty";
constexpr const char* kPackageHasTurnover = "Opakowanie ma niezerowy obr\xf3t - nie zosta\xb3o usuni\xeate";
constexpr const char* kPackageLinked = "Nie mozna usun\xb9\xe6 opakowania, kt\xf3re jest powi\xb9zane z towarem";
constexpr const char* kReadFailed =
    "B\xb3\xb9" "d odbioru danych. Nale\xbfy wykona\xe6 ponownie odbi\xf3r danych o sprzeda\xbfy.";
constexpr const char* kWriteFailed =
    "B\xb3\xb9" "d zapisu danych. Nale\xbfy wykona\xe6 ponownie odbi\xf3r danych o sprzeda\xbfy.";

// Names longer than this are cut before sending; reportNameAsSent is given the same length so it
// can report the cut.
constexpr size_t kNameLength = 40;
// The error set when a reading never ends, and the result of readSales when a reading failed
// without setting the error state.
constexpr int kErrBadAnswer = 1007;

// Constant arguments of the commands.
constexpr uint32_t kContextRecords = POSNET_CONTEXT_RECORDS;
constexpr uint32_t kContextStatistics = POSNET_CONTEXT_STATISTICS;
// Passed as they are as the mode arguments of the context-init and delete-all commands.
constexpr uint32_t kRecordsMode = 5;
constexpr uint32_t kStatisticsMode = 2;
constexpr uint32_t kPackageDeleteAllMode = 2;
constexpr uint32_t kGoodsVatMode = 3;

// A text the library fills: POSNET_TEXT_SIZE bytes, read up to its first zero byte or its end.
struct TextBuffer {
  // Zero-initialised, so text() yields an empty string when the library writes nothing.
  char bytes[POSNET_TEXT_SIZE] = {};
  // Converts implicitly, so a buffer can be passed where the command getters take a char*.
  operator char*() { return bytes; }
  // strnlen bounds the scan to the array, so a buffer with no zero byte still gives at most
  // POSNET_TEXT_SIZE characters.
  std::string text() const { return std::string(bytes, strnlen(bytes, sizeof bytes)); }
};

void warn(const char* text, uint32_t goodsId) {
  // Without a report object the warning is dropped.
  if (raport == nullptr) return;
  // Each warning carries the record's id, so the report ties it to the goods.
  CKomunikat message("W", text, 0, true);
  message.DodajTowar(goodsId);
  raport->DodajKomunikat(message);
}

// The number at the start of a text (0 when it holds none), as the package code names a package.
uint32_t leadingNumber(const std::string& text) {
  // strtoul stops at the first non-digit, so "12abc" gives 12 and "abc" gives 0; a value above
  // UINT32_MAX also gives 0.
  const unsigned long value = std::strtoul(text.c_str(), nullptr, 10);
  return value > UINT32_MAX ? 0 : static_cast<uint32_t>(value);
}

CUfCurrency amount(const std::string& text, int decimals) { return str2currency(text, decimals, INT64_MIN, INT64_MAX); }

// One reading of records: `readOne` issues the next read and takes its record, returning its status. The
// reading must end with the register's "no more records"; any other status is reported. False when the
// reading did not end so, or a value could not be taken (the error is set).
template <typename ReadOne>
bool readRecords(PosnetLink& link, ReadOne readOne) {
  // Capped at kMostRecordsRead reads, so a register that keeps answering cannot hold the plug-in
  // forever.
  for (uint32_t read = 0; read < kMostRecordsRead; ++read) {
    const uint32_t status = readOne();
    // A zero status with the error state set means readOne could not take a value; the reading
    // ends without a register error.
    if (GetErrorNum() != 0 && status == 0) return false;
    if (status == POSNET_STATUS_NO_MORE_RECORDS) return true;
    if (status != 0) {
      link.reportError(status);
      return false;
    }
  }
  // A register that never ends the reading.
  SetError(kErrBadAnswer, "");
  return false;
}

}  // namespace

// Every text sent to the register passes through here, so control bytes never reach it as they
// are.
std::string registerText(const std::string& text) { return dob::plugin::withoutControlBytes(text); }

// Cuts to kNameLength bytes first and handles control bytes afterwards, so the cut counts the
// original bytes.
std::string registerName(const std::string& name) { return registerText(name.substr(0, kNameLength)); }

// How a character of a name lands in the register: a control byte goes as a blank (registerText), every other byte
// as it is.
dob::plugin::Landing nameLanding(unsigned char byte) {
  // Bytes below 0x20 are the control bytes; a tab (0x09), for example, is reported as landing as a
  // blank.
  return byte < 0x20 ? dob::plugin::Landing::as(' ') : dob::plugin::Landing::given();
}

// True when an extra barcode exists at index kMostExtraBarcodes; since indexes start at 0, that
// means more than that many extras are held.
bool hasTooManyExtraBarcodes(const CTowar& towar) { return !towar.GetDK(kMostExtraBarcodes).empty(); }

std::string barcodeList(const CTowar& towar, uint32_t limit) {
  // The main barcode comes first, then the extras separated by newlines, stopping at the first
  // empty one; a limit of 0 means no limit. Main "A" with extras "B" and "C" and a limit of 1
  // gives "A\nB".
  std::string list = registerText(towar.KK());
  for (uint32_t index = 0; limit == 0 || index < limit; ++index) {
    const std::string code = towar.GetDK(index);
    if (code.empty()) break;
    list += '\n' + registerText(code);
  }
  return list;
}

// ---------------------------------------------------------------------------------------------
// The NEO registers: the user logged out and the register taken into communication

int PosnetOperations::prepareNeoRegister() {
  // Only the NEO model needs preparing; for other models, or with no controller, the current error
  // number is returned unchanged.
  if (sterUni == nullptr || sterUni->GetIdModelu() != kNeoModel) return GetErrorNum();
  bool loggedIn = false;
  if (readUserLoggedIn(loggedIn) != 0) return GetErrorNum();
  if (loggedIn) {
    // After the logout, the status is polled up to kLogoutPolls times, kLogoutPollMs apart, until
    // no user shows; if a user still shows after that, the code carries on to RepComm.
    if (m_link.run(Reporting::report, m_link.api().POSS_UserLogout, 0u) != 0) return GetErrorNum();
    for (int poll = 0; poll < kLogoutPolls && loggedIn; ++poll) {
      dob::os::sleepMs(kLogoutPollMs);
      if (readUserLoggedIn(loggedIn) != 0) return GetErrorNum();
    }
  }
  // The status of RepComm is not checked here; its outcome reaches the caller only through the
  // error state returned next.
  m_link.run(Reporting::report, m_link.api().POSS_NEO_RepComm, 0u);
  return GetErrorNum();
}

uint32_t PosnetOperations::readUserLoggedIn(bool& loggedIn) {
  const PosnetApi& api = m_link.api();
  const POSNET_REQUEST request = m_link.issue(api.POSS_CashregStatusGet, 0u);
  // A nonzero wait status is returned as it is, and the answer is not read.
  if (const uint32_t status = m_link.wait(request, false, true)) return status;
  uint8_t mode = 0;
  uint16_t user = 0;
  uint8_t flags[4] = {};
  TextBuffer name, texts[5];
  // Only the user number is used; the other outputs are read to fill the getter's arguments.
  const uint32_t status = api.POSG_CashRegStatusGet(request, &mode, name, &user, &flags[0], &flags[1], &flags[2],
                                                    &flags[3], texts[0], texts[1], texts[2], texts[3], texts[4]);
  // reportError is given whatever status the getter returned, zero included.
  m_link.reportError(status);
  // A user number of 0 means no one is logged in.
  loggedIn = user != 0;
  return status;
}

// ---------------------------------------------------------------------------------------------
// Connection test

int PosnetOperations::sprawdzeniePolaczenia() {
  // Reading the VAT rates serves as the test: any status it reports becomes the result.
  return static_cast<int>(m_link.run(Reporting::report, m_link.api().POSS_VATGet, 0u));
}

// ---------------------------------------------------------------------------------------------
// Sending goods and packages

struct PosnetOperations::SendLists {
  // Each list collects the records refused for one reason and writes its message once, after the
  // sending loop.
  SkippedGoods barcodes{kBarcodesNotUnique};
  SkippedGoods packageTurnover{kPackageTurnover};
  SkippedGoods goodsSales{kGoodsSales};
  SkippedGoods packageRange{kPackageRange};
  SkippedGoods goodsRange{kGoodsRange};
  SkippedGoods linkedPackage{kLinkedPackageMissing};
  SkippedGoods packageNames{kPackageNames};
  SkippedGoods goodsNames{kGoodsNames};

  void write() const {
    for (const SkippedGoods* list :
         {&barcodes, &packageTurnover, &goodsSales, &packageRange, &goodsRange, &linkedPackage, &packageNames,
          &goodsNames}) {
      list->write();
    }
  }
};

int PosnetOperations::przesylanieTowarow() {
  if (prepareNeoRegister() != 0) return GetErrorNum();
  SendLists lists;
  // Packages ('O') are sent before goods ('T'), so a goods that links to a package finds it
  // already programmed.
  for (const char type : {'O', 'T'}) {
    // The controller's iterator is reset for each kind, unsorted.
    sterUni->TwIterReset(SortNone, type);
    while (!sterUni->TwIterEmpty()) sendRecord(sterUni->TwIterGetNext(), lists);
  }
  // The lists are written before the closing NEO preparation, whose result is returned.
  lists.write();
  return prepareNeoRegister();
}

void PosnetOperations::sendRecord(const CTowar& towar, SendLists& lists) {
  const bool package = towar.Ty() == 'O';
  // The sequence would switch an MPX4s multiplexer away from the register in the middle of the name.
  if (m_link.config().muxType == kMuxMpx4s && towar.Na().find(kMpx4sSequence) != std::string::npos) {
    warn(package ? kPackageSkipped : kGoodsSkipped, towar.Id());
    return;
  }
  const PosnetApi& api = m_link.api();
  const std::string name = registerName(towar.Na());
  const std::string barcode = registerText(towar.KK());
  const std::string price = towar.Ce(0).GetString(2);
  // The inverse of CO(): 0 when CO() is set, 1 otherwise; the import maps it back the same way.
  const uint32_t fixedPrice = towar.CO() ? 0 : 1;
  // A goods without a group goes to group 1; if the register lacks that group, it is warned about
  // under NO_GROUP.
  const uint32_t group = towar.Jest(CTowar::pGr) ? static_cast<uint32_t>(towar.Gr()) : 1;
  uint32_t status = 0;
  if (package) {
    // Records are sent silently, so the switch below sorts the statuses into lists before anything
    // is reported.
    status = m_link.run(Reporting::silent, api.POSS_PackIns, towar.KP(), name.c_str(), barcode.c_str(), price.c_str(),
                        "0", fixedPrice, 1u, 0u, 0u);
  } else {
    // A goods without a unit is sent with unit 0.
    const uint32_t unit = towar.Jest(CTowar::pJM) ? static_cast<uint32_t>(towar.JM()) : 0;
    // The linked package's code is the leading number of KO(), which is 0 when it holds none.
    status = m_link.run(Reporting::silent, api.POSS_PLUIns, towar.KP(), name.c_str(), barcode.c_str(), price.c_str(),
                        "0", leadingNumber(towar.KO()), unit, 0u, group, static_cast<uint32_t>(towar.Va()),
                        kGoodsVatMode, fixedPrice, 0u, 0u, 1u, 0u, 0u);
  }
  switch (status) {
    case POSNET_STATUS_OK:
      // On success the record counts as sent, a cut or changed name is reported, and the extra
      // barcodes follow in a separate command.
      progKom->DodajTowar(towar.Id());
      dob::plugin::reportNameAsSent(towar, kNameLength, [](const std::string& sent) {
        return dob::plugin::firstNameChange(sent, nameLanding);
      });
      sendBarcodes(towar);
      return;
    case POSNET_STATUS_RECORD_NUMBER:
      (package ? lists.packageRange : lists.goodsRange).add(towar.Id());
      return;
    case POSNET_STATUS_NAME_NOT_UNIQUE:
      (package ? lists.packageNames : lists.goodsNames).add(towar.Id());
      return;
    case POSNET_STATUS_BARCODE_NOT_UNIQUE:
      lists.barcodes.add(towar.Id());
      return;
    case POSNET_STATUS_NONZERO_STATISTICS:
      (package ? lists.packageTurnover : lists.goodsSales).add(towar.Id());
      return;
    // NO_PACKAGE, and NO_GROUP below, are expected refusals only for goods; for a package they
    // break out to reportError.
    case POSNET_STATUS_NO_PACKAGE:
      if (!package) {
        lists.linkedPackage.add(towar.Id());
        return;
      }
      break;
    case POSNET_STATUS_NO_GROUP:
      if (!package) {
        warn((kGroupMissing + i2str(static_cast<int32_t>(group)) + kGroupMissingEnd).c_str(), towar.Id());
        return;
      }
      break;
    default:
      break;
  }
  // Reached for every status the switch does not handle as a refusal, including those two package
  // cases.
  m_link.reportError(status, towar.Id());
}

void PosnetOperations::sendBarcodes(const CTowar& towar) {
  const bool goods = towar.Ty() != 'O';
  // Only goods are limited to kMostExtraBarcodes extras and warned about; for packages every extra
  // barcode is sent.
  if (goods && hasTooManyExtraBarcodes(towar)) warn(kTooManyBarcodes, towar.Id());
  // Without extra barcodes there is nothing to send; the main one already went with the record.
  if (towar.GetDK(0).empty()) return;
  const std::string list = barcodeList(towar, goods ? kMostExtraBarcodes : 0);
  const uint32_t status = m_link.run(Reporting::silent, m_link.api().POSS_BarcodeIns, towar.KP(), list.c_str(), 0u);
  m_link.reportError(status, towar.Id());
}

// ---------------------------------------------------------------------------------------------
// Price changes

int PosnetOperations::zmianaCenTowarow() {
  const PosnetApi& api = m_link.api();
  SkippedGoods noGoods(kNoGoods);
  SkippedGoods noPackage(kNoPackage);
  // Unlike sending, a single pass covers both kinds in the controller's order.
  sterUni->TwIterReset();
  while (!sterUni->TwIterEmpty()) {
    const CTowar& towar = sterUni->TwIterGetNext();
    const bool package = towar.Ty() == 'O';
    const std::string price = towar.Ce(0).GetString(2);
    // The command is chosen by kind; the PLU, the price text and a trailing 0 are passed the same
    // way for both.
    const uint32_t status = m_link.run(Reporting::silent, package ? api.POSS_PackPriceUpdate : api.POSS_PluPriceUpdate,
                                       towar.KP(), price.c_str(), 0u);
    if (status == POSNET_STATUS_OK) {
      progKom->DodajTowar(towar.Id());
    } else if (status == POSNET_STATUS_NO_RECORD) {
      (package ? noPackage : noGoods).add(towar.Id());
    } else {
      m_link.reportError(status, towar.Id());
    }
  }
  noGoods.write();
  noPackage.write();
  return GetErrorNum();
}

// ---------------------------------------------------------------------------------------------
// Deletion

int PosnetOperations::usuwanieTowarow() {
  if (prepareNeoRegister() != 0) return GetErrorNum();
  const PosnetApi& api = m_link.api();
  SkippedGoods packageTurnover(kPackageHasTurnover);
  SkippedGoods goodsSales(kGoodsHasSales);
  SkippedGoods linked(kPackageLinked);
  dob::plugin::GoodsNotHeld goodsNotHeld(dob::plugin::kGoodsNotHeldText);
  dob::plugin::GoodsNotHeld packagesNotHeld(dob::plugin::kPackageNotHeldText);
  // Goods are deleted before packages, so a package whose goods were removed in this run is not
  // refused as linked to them.
  for (const char type : {'T', 'O'}) {
    const bool package = type == 'O';
    sterUni->TwIterReset(SortNone, type);
    while (!sterUni->TwIterEmpty()) {
      const CTowar& towar = sterUni->TwIterGetNext();
      const uint32_t status = m_link.run(Reporting::silent, package ? api.POSS_PackDel : api.POSS_PLUDel, towar.KP(),
                                         0u, package ? 0u : 1u, 0u);
      if (status == POSNET_STATUS_OK) {
        progKom->DodajTowar(towar.Id());
      } else if (status == POSNET_STATUS_NO_RECORD) {
        (package ? packagesNotHeld : goodsNotHeld).add(towar.Id());  // nothing to delete, nothing refused
      } else if (status == POSNET_STATUS_NONZERO_STATISTICS) {
        (package ? packageTurnover : goodsSales).add(towar.Id());
      } else if (status == POSNET_STATUS_LINKED_PACKAGE && package) {
        linked.add(towar.Id());
      } else {
        m_link.reportError(status, towar.Id());
      }
    }
  }
  goodsNotHeld.write();
  packagesNotHeld.write();
  packageTurnover.write();
  goodsSales.write();
  linked.write();
  return prepareNeoRegister();
}

int PosnetOperations::usuwanieWszystkichTowarow() {
  const PosnetApi& api = m_link.api();
  // Packages are deleted only after the goods were; a failed goods deletion leaves the packages in
  // place.
  if (m_link.run(Reporting::report, api.POSS_PLUDelAll, 0u, 0u) == 0) {
    m_link.run(Reporting::report, api.POSS_PackDelAll, kPackageDeleteAllMode, 0u);
  }
  return GetErrorNum();
}

// ---------------------------------------------------------------------------------------------
// Import

int PosnetOperations::importTowarow() {
  // Collects the PLU numbers of the imported packages, which are used to check the one-byte links
  // of the goods read next.
  std::set<uint32_t> packages;
  // Goods are imported only when the package reading ended properly and left no error.
  if (importPackages(packages) && GetErrorNum() == 0) importGoods(packages);
  return GetErrorNum();
}

std::vector<uint32_t> packagesMatchingLinkByte(uint8_t link, const std::set<uint32_t>& packages) {
  std::vector<uint32_t> matching;
  // A zero byte means no linked package, so nothing matches.
  if (link == 0) return matching;
  for (const uint32_t plu : packages) {
    // Only the low byte of a package PLU is compared: with link 5, packages 5, 261 and 517 all
    // match.
    if ((plu & 0xFFu) == link) matching.push_back(plu);
  }
  return matching;
}

namespace {

// A goods read back whose linked package the byte does not name for certain: packages of other PLU numbers share
// its low byte. The goods keeps the byte's number; the warning lists the packages it could stand for.
void warnAboutLinkByte(uint32_t goodsPlu, uint8_t link, const std::set<uint32_t>& packages) {
  const std::vector<uint32_t> matching = packagesMatchingLinkByte(link, packages);
  // Silent when nothing matches or the only match is the package with the byte's own number, since
  // then the link is certain.
  if (matching.empty() || matching == std::vector<uint32_t>{link} || raport == nullptr) return;
  std::string numbers;
  // The numbers are joined with ", ", for example "5, 261".
  for (const uint32_t plu : matching) numbers += (numbers.empty() ? "" : ", ") + std::to_string(plu);
  const std::string text = dob::text::format(kLinkByteAmbiguous, static_cast<unsigned>(goodsPlu),
                                             static_cast<unsigned>(link), numbers.c_str());
  raport->DodajKomunikat(CKomunikat("W", text.c_str(), 0, true));
}

}  // namespace

bool PosnetOperations::importPackages(std::set<uint32_t>& packages) {
  const PosnetApi& api = m_link.api();
  // A reading that cannot start is reported like one that stops: the import must not end as a success.
  if (m_link.run(Reporting::report, api.POSS_CntxPackInit, kContextRecords, kRecordsMode, 0u) != 0) return false;
  return readRecords(m_link, [&] {
    // Each call of the lambda issues one read of the next record in the context opened above.
    const POSNET_REQUEST request = m_link.issue(api.POSS_PackRead, 0u, 1u);
    if (const uint32_t status = m_link.wait(request, false, false)) return status;
    uint16_t plu = 0;
    uint8_t fixedPrice = 0;
    TextBuffer name, barcode, price, text;
    // A nonzero getter status, NO_MORE_RECORDS included, goes back to readRecords, which ends the
    // reading on it.
    if (const uint32_t status = api.POSG_PackRead(request, &plu, name, barcode, price, text, &fixedPrice)) {
      return status;
    }
    CTowar record;
    record.Ty() = 'O';
    record.KP() = plu;
    record.Na() = name.text();
    // An empty barcode leaves the record's barcode unset.
    if (!barcode.text().empty()) record.KK() = barcode.text();
    record.Ce(0) = amount(price.text(), 2);
    // A fixed-price flag of 0 marks the record as open-priced, the reverse of the mapping used
    // when sending.
    if (fixedPrice == 0) record.CO() = true;
    // With the error state set, the record is not handed over, but its PLU is still collected; the
    // lambda returns 0 and readRecords then stops.
    if (GetErrorNum() == 0) progKom->DodajTowar(record);
    packages.insert(plu);
    return 0u;
  });
}

bool PosnetOperations::importGoods(const std::set<uint32_t>& packages) {
  const PosnetApi& api = m_link.api();
  if (m_link.run(Reporting::report, api.POSS_CntxPLUInit, kContextRecords, kRecordsMode, 0u) != 0) return false;
  return readRecords(m_link, [&] {
    const POSNET_REQUEST request = m_link.issue(api.POSS_PLURead, 0u, 1u, 0u);
    if (const uint32_t status = m_link.wait(request, false, false)) return status;
    uint16_t plu = 0;
    uint8_t skip = 0, packagePlu = 0, unit = 0, vat = 0, flag1 = 0, fixedPrice = 0, flag2 = 0, flag3 = 0, group = 0;
    TextBuffer name, barcode, price, text, barcodes;
    if (const uint32_t status = api.POSG_PLURead(request, &plu, name, barcode, price, text, &skip, &packagePlu, &unit,
                                                 &vat, &flag1, &fixedPrice, &flag2, &flag3, &group, barcodes)) {
      return status;
    }
    // A record with a nonzero `skip` byte is passed over and not added.
    if (skip != 0) return 0u;
    CTowar record;
    record.Ty() = 'T';
    record.KP() = plu;
    record.Na() = name.text();
    if (!barcode.text().empty()) record.KK() = barcode.text();
    record.Ce(0) = amount(price.text(), 2);
    // The register gives the linked package only as one byte, so the code kept is that byte's
    // number; warnAboutLinkByte flags it when larger PLUs share that byte.
    if (packagePlu != 0) record.KO() = i2str(packagePlu);
    warnAboutLinkByte(plu, packagePlu, packages);
    record.JM() = unit;  // 0 too: the register's pieces, which the driver's unit mapping names like any other
    record.Va() = vat;
    if (fixedPrice == 0) record.CO() = true;
    record.Gr() = group;
    const std::string codes = barcodes.text();
    // Splits the newline-separated extras. `start <= size` lets the last piece, which has no
    // trailing newline, be taken, and empty pieces are dropped. For "A\nB" the pieces are "A" and
    // "B", and then start is 4 and the loop ends; an empty text adds nothing.
    for (size_t start = 0; start <= codes.size();) {
      const size_t end = std::min(codes.find('\n', start), codes.size());
      if (end > start) record.DodajDK(codes.substr(start, end - start));
      start = end + 1;
    }
    if (GetErrorNum() == 0) progKom->DodajTowar(record);
    return 0u;
  });
}

// ---------------------------------------------------------------------------------------------
// Sales

bool PosnetOperations::readGoodsSales(std::vector<CTowar>& lines) {
  const PosnetApi& api = m_link.api();
  // Opens the goods' statistics context, so the records read are sales counters, not goods
  // definitions.
  if (m_link.run(Reporting::report, api.POSS_CntxPLUInit, kContextStatistics, kStatisticsMode, 0u) != 0) return false;
  return readRecords(m_link, [&] {
    const POSNET_REQUEST request = m_link.issue(api.POSS_PLUStatRead, 0u, 0u, 0u);
    if (const uint32_t status = m_link.wait(request, false, false)) return status;
    uint16_t plu = 0;
    TextBuffer value, quantity, text1, text2;
    if (const uint32_t status = api.POSG_PLUStatRead(request, &plu, value, quantity, text1, text2)) return status;
    CTowar record;
    record.Ty() = 'T';
    // Sales lines carry the PLU number as text in IdUF.
    record.IdUF() = i2str(plu);
    // The value is parsed with two decimals and the quantity with three.
    record.Wartosc() = amount(value.text(), 2);
    record.Ilosc() = amount(quantity.text(), 3);
    if (GetErrorNum() == 0) lines.push_back(record);
    return 0u;
  });
}

bool PosnetOperations::readPackageSales(std::vector<CTowar>& lines) {
  const PosnetApi& api = m_link.api();
  if (m_link.run(Reporting::report, api.POSS_CntxPackInit, kContextStatistics, kStatisticsMode, 0u) != 0) {
    return false;
  }
  return readRecords(m_link, [&] {
    const POSNET_REQUEST request = m_link.issue(api.POSS_PackStatRead, 0u, 0u, 0u);
    if (const uint32_t status = m_link.wait(request, false, false)) return status;
    uint16_t plu = 0;
    TextBuffer issuedQuantity, returnedQuantity, issuedValue, returnedValue, text;
    if (const uint32_t status = api.POSG_PackStatRead(request, &plu, issuedQuantity, returnedQuantity, issuedValue,
                                                      returnedValue, text)) {
      return status;
    }
    // All four amounts are parsed before the error state is checked, so one check covers them; a
    // failed parse skips the record, and readRecords then stops.
    const CUfCurrency issued = amount(issuedQuantity.text(), 3);
    const CUfCurrency returned = amount(returnedQuantity.text(), 3);
    const CUfCurrency issuedWorth = amount(issuedValue.text(), 2);
    const CUfCurrency returnedWorth = amount(returnedValue.text(), 2);
    if (GetErrorNum() != 0) return 0u;
    CTowar record;
    record.Ty() = 'O';
    record.IdUF() = i2str(plu);
    // Issues and returns become separate lines, and returns are negated; a side with a zero
    // quantity yields no line. Issued 3 and returned 1 gives lines of 3 and -1.
    if (issued.GetRaw() != 0) {
      record.Wartosc() = issuedWorth;
      record.Ilosc() = issued;
      lines.push_back(record);
    }
    if (returned.GetRaw() != 0) {
      record.Wartosc() = -returnedWorth;
      record.Ilosc() = -returned;
      lines.push_back(record);
    }
    return 0u;
  });
}

int PosnetOperations::readSales(std::vector<CTowar>& lines) {
  // Package statistics are read only after the goods reading succeeded; lines from a successful
  // goods reading stay in `lines` when the package reading fails.
  if (!readGoodsSales(lines) || GetErrorNum() != 0 || !readPackageSales(lines) || GetErrorNum() != 0) {
    // A reading that failed without setting the error state still gives a nonzero result.
    return GetErrorNum() != 0 ? GetErrorNum() : kErrBadAnswer;
  }
  return 0;
}

int PosnetOperations::odbiorSprzedazy() {
  dob::plugin::SalesHandover handover;
  handover.clearingTellsNothing();  // clearing the statistics clears whatever they hold when it comes
  std::vector<CTowar> lines;
  if (readSales(lines) != 0) {
    const std::string failure = failureText();
    // The read-failure message is added only when some lines had been read before the failure.
    if (!lines.empty()) raport->DodajKomunikat("E", kReadFailed, 0, false);
    return handover.failed(failure);
  }
  for (const CTowar& line : lines) handover.add(line);
  // The statistics are cleared only once every sale read is safe in the closed result file.
  if (handover.writeResults() != 0) {
    raport->DodajKomunikat("E", kWriteFailed, 0, false);
    return handover.failed(failureText());
  }
  // Reached only after the results were written.
  clearSales(handover);
  return handover.finish();
}

int PosnetOperations::usuwanieSprzedazy() {
  dob::plugin::SalesHandover handover(dob::plugin::SalesHandover::Purpose::clearOnly);
  // What an earlier read that ended before its report cleared is told apart from what this clearing deletes.
  if (dob::plugin::settleEarlierRead([this](std::vector<CTowar>& lines) { return readSales(lines); }) != 0) {
    return handover.failed(failureText());
  }
  clearSales(handover);
  return handover.finish();
}

// The goods statistics, then the package statistics. A status of the register keeps that kind (and the packages
// after refused goods) in it; a request whose answer did not come is settled by reading the statistics again, on
// the device as it is and then on the device opened anew.
void PosnetOperations::clearSales(dob::plugin::SalesHandover& handover) {
  const PosnetApi& api = m_link.api();
  for (const char kind : {'T', 'O'}) {
    const std::string kinds(1, kind);
    // The two clear commands take different argument counts: three zeros for goods, two for
    // packages.
    const uint32_t status = kind == 'T' ? m_link.run(Reporting::report, api.POSS_PLUStatClearAll, 0u, 0u, 0u)
                                        : m_link.run(Reporting::report, api.POSS_PackStatClearAll, 0u, 0u);
    if (status == 0) {
      handover.cleared(kinds);
      continue;
    }
    // isAnswerLost tells a request whose answer did not come apart from a refusal; only a lost
    // answer is settled by reading again.
    if (!isAnswerLost(status)) return handover.refused(kinds, failureText());
    handover.lost(kinds, failureText());
    // askAgain gets a reader and a reopen step, and the reopen closes the link before opening it
    // again.
    const auto counters = dob::plugin::askAgain([this](std::vector<CTowar>& now) { return readSales(now); },
                                                [this] {
                                                  m_link.close();
                                                  return m_link.open();
                                                });
    // Without counters nothing is rechecked; either way the loop returns, so the packages are not
    // cleared after a lost goods answer.
    if (counters) handover.recheck(*counters);
    return;
  }
}

std::string PosnetOperations::failureText() const {
  // A status of the register or the libraries is not held by the error state: its text is the link's.
  const bool registerStatus = m_link.lastStatus() != 0 && GetErrorNum() == static_cast<int>(m_link.lastStatus());
  return dob::plugin::libraryFailureText(registerStatus, m_link.lastErrorText());
}

}  // namespace plugposnet
