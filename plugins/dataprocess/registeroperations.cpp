/*
 * Carries out each operation of the register plug-in over a DataprocessLink: entering and leaving
 * the register's communication mode, sending goods and packages record by record, importing them
 * PLU by PLU, and reading and clearing sales. Every command goes through exchange, which puts the
 * address letter in front, sends the frame and reads the reply. Replies are parsed with
 * ReplyReader, and a reply of the wrong shape gives 1007. Sending and import open the link first
 * and close it at the end, except that sendRecords for delete-all runs inside the link
 * usuwanieWszystkichTowarow already opened. Errors collect in devbase's error number, so most
 * operations end by returning GetErrorNum.
 */
#include "plugins/dataprocess/registeroperations.h"

#include <algorithm>
#include <climits>

#include "devbase/devbase.h"
#include "devbase/rs232.h"
#include "platform/os/clock.h"
#include "platform/os/faultpoint.h"
#include "platform/text/format.h"
#include "plugins/dataprocess/registerrecords.h"
#include "plugins/skeleton/cutname.h"
#include "plugins/skeleton/limittext.h"
#include "plugins/skeleton/saleshandover.h"
#include "plugins/skeleton/skippedgoods.h"

namespace plugdataprocess {

namespace {

// Operation names compared with sterUni's current operation by the two predicates below.
constexpr const char* kDeleteAllOperation = "UsuwanieWszystkichTowar\xf3w";
constexpr const char* kSalesReadOperation = "Odbi\xf3rSprzeda\xbfy";

// Texts for the report: the open receipt that stops openLink, the packages skipped by
// configuration, and the notices added during a sales read or clearing while packages are switched
// on.
constexpr const char* kReceiptOpen = "Otwarty paragon uniemo\xbfliwia rozpocz\xea" "cie komunikacji z kas\xb9.";
constexpr const char* kPackagesOff =
    "Obs\xb3uga opakowa\xf1 zwrotnych jest wy\xb3\xb9" "czona w konfiguracji kasy - opakowania zosta\xb3y "
    "pomini\xea" "te";
constexpr const char* kPackagesNotRead =
    "Producent kasy fiskalnej nie przewidzia\xb3 mo\xbfliwo\x9c" "ci odbioru obrot\xf3w opakowa\xf1. Wydania i "
    "przyj\xea" "cia opakowa\xf1 zwrotnych nie zosta\xb3y uj\xea" "te na paragonie.";
constexpr const char* kPackagesNotCleared =
    "Producent kasy fiskalnej nie przewidzia\xb3 mo\xbfliwo\x9c" "ci usuni\xea" "cia obrot\xf3w opakowa\xf1. Wydania i "
    "przyj\xea" "cia opakowa\xf1 zwrotnych nie zosta\xb3y usuni\xea" "te.";

// The register's refusals by operation: goods, package.
struct RefusalTexts {
  // The member used is picked by whether the refused record is a package.
  const char* goods;
  const char* package;
};
constexpr RefusalTexts kProgramRefused = {
    "Towar nie zosta\xb3 zaprogramowany. Prawdopodobnie ma nieunikaln\xb9 nazw\xea.",
    "Opakowanie nie zosta\xb3o zaprogramowane. Prawdopodobnie ma niezerowe obroty."};
constexpr RefusalTexts kPriceRefused = {"Nie zmieniono ceny towaru.", "Nie zmieniono ceny opakowania."};
constexpr RefusalTexts kDeletionRefused = {"Towar nie zosta\xb3 usuni\xea" "ty.",
                                           "Opakowanie nie zosta\xb3o usuni\xea" "te."};

// Link commands.
constexpr const char* kWake = "420600";
// kSetUpFirst and kSetUpSecond are the steps openLink sends after kWake. They go out as written,
// behind the address letter.
constexpr const char* kSetUpFirst = "400605000";
constexpr const char* kSetUpSecond = "400606005";
constexpr const char* kReceiptQuery = "4200";
// A reply to kReceiptQuery whose six bytes after the frame head equal kReceiptClosed lets the link
// open.
constexpr const char* kReceiptClosed = "V42001";
constexpr const char* kEnterCommunication = "406100";
constexpr const char* kLeaveCommunication = "406200";
constexpr const char* kGoodsChanged = "406600";
constexpr const char* kReadSales = "205100";
constexpr const char* kClearSales = "305500";
// kRefusal is matched against the first four of the five bytes after the frame head. kEndOfSales
// is the number field that ends a sales stream.
constexpr const char* kRefusal = "VERR";
constexpr const char* kEndOfSales = "9999";

// Type 'O' marks a package. Imported goods are given 'T'.
bool isPackage(const CTowar& towar) { return towar.Ty() == 'O'; }

}  // namespace

// When there is no steering object, neither predicate holds.
bool isDeleteAllOperation() { return sterUni != nullptr && sterUni->GetOperacja() == kDeleteAllOperation; }
bool isSalesReadOperation() { return sterUni != nullptr && sterUni->GetOperacja() == kSalesReadOperation; }

RegisterOperations::RegisterOperations(DataprocessLink& link, RegisterSettings settings,
                                       std::function<int()> closeResults, std::function<int()> reopen)
    : m_link(link), m_settings(settings), m_closeResults(std::move(closeResults)), m_reopen(std::move(reopen)) {
  // Without a given callback, results are closed through progKom. Both delete-all and the sales
  // handover depend on this step.
  if (!m_closeResults) m_closeResults = [] { return progKom->Close(); };
}

int RegisterOperations::exchange(const std::string& command, DataprocessFrame& reply) {
  // A sending error stops the exchange before any reply is read. Every command gets 'V' in front,
  // so kWake goes out as the body "V420600".
  if (const int error = m_link.sendFrame(kAddressLetter + command)) return error;
  return m_link.receiveReply(reply);
}

int RegisterOperations::exchange(const std::string& command) {
  // The reply goes into a buffer of kRegisterLinkReply bytes that is then dropped; only the error
  // number counts.
  DataprocessFrame reply(kRegisterLinkReply);
  return exchange(command, reply);
}

// ---------------------------------------------------------------------------------------------
// The link

int RegisterOperations::openLink() {
  // A register that sleeps may let the first frame go unanswered: it is sent once more. Any other outcome of
  // the first exchange stands, so that an error it set ends the opening at the next frame.
  DataprocessFrame reply(kRegisterLinkReply);
  m_link.sendFrame(kAddressLetter + std::string(kWake));
  if (m_link.receiveReply(reply) == kErrTimedOut) {
    // The time-out is cleared so that the second wake is judged on its own. An error it sets stays
    // and stops kSetUpFirst.
    ClearError("");
    exchange(kWake);
  }
  if (const int error = exchange(kSetUpFirst)) return error;
  if (const int error = exchange(kSetUpSecond)) return error;
  if (const int error = checkReceiptClosed()) return error;
  return exchange(kEnterCommunication);
}

int RegisterOperations::checkReceiptClosed() {
  // Polls up to kReceiptChecks times and sleeps between polls but not after the last. With three
  // checks there are two waits. A short reply makes take yield fewer bytes, so it counts as an
  // open receipt, not as a bad reply.
  for (int check = 1; check <= kReceiptChecks; ++check) {
    DataprocessFrame reply(kRegisterLinkReply);
    if (const int error = exchange(kReceiptQuery, reply)) return error;
    ReplyReader reader(reply);
    if (!reader.readFrameHead()) return badReply();
    if (reader.take(6) == kReceiptClosed) return 0;
    if (check < kReceiptChecks) dob::os::sleepMs(kReceiptCheckWaitMs);
  }
  // Set only after every poll saw an open receipt.
  return SetError(kReceiptOpen);
}

// The result is ignored here; any error stays in the error number for the caller.
void RegisterOperations::closeLink() { exchange(kLeaveCommunication); }

// The connection check sends only the leave command and reports its outcome through the error
// number.
int RegisterOperations::sprawdzeniePolaczenia() {
  exchange(kLeaveCommunication);
  return GetErrorNum();
}

// ---------------------------------------------------------------------------------------------
// Goods and packages

int RegisterOperations::przesylanieTowarow() { return sendRecords(RecordCommand::program, false); }
int RegisterOperations::zmianaCenTowarow() { return sendRecords(RecordCommand::priceChange, false); }
int RegisterOperations::usuwanieTowarow() { return sendRecords(RecordCommand::deletion, false); }

// deleteAll means the caller already opened the link and filled sterUni from the import. Then
// accepted records are not added to progKom, and the link stays open.
int RegisterOperations::sendRecords(RecordCommand command, bool deleteAll) {
  if (!deleteAll) {
    if (const int error = openLink()) return error;
  }
  // Packages are skipped while the configuration leaves them out, and named in one warning.
  dob::plugin::SkippedGoods packagesOff(kPackagesOff);
  sterUni->TwIterReset(SortNone, ' ');
  while (!sterUni->TwIterEmpty()) {
    const CTowar& towar = sterUni->TwIterGetNext();
    if (isPackage(towar) && !m_settings.returnablePackages) {
      packagesOff.add(towar.Id());
      continue;
    }
    // The warning is written before returning, so it names the packages skipped up to the failure.
    if (const int error = sendRecord(towar, command, deleteAll)) {
      packagesOff.write();
      return error;
    }
  }
  packagesOff.write();
  // kGoodsChanged follows programming and deletion, never price changes, and only when sterUni's
  // goods count is above zero.
  if (command != RecordCommand::priceChange && sterUni->IleTow() > 0) {
    if (const int error = exchange(kGoodsChanged)) return error;
  }
  // With deleteAll, usuwanieWszystkichTowarow closes the link itself.
  if (!deleteAll) closeLink();
  return GetErrorNum();
}

int RegisterOperations::sendRecord(const CTowar& towar, RecordCommand command, bool deleteAll) {
  const bool package = isPackage(towar);
  // Packages go up to kHighestPackagePlu; goods go up to the smaller of kHighestRegisterPlu and
  // the configured maxPlu. A record out of range gets a warning and returns 0, so the loop goes
  // on.
  const uint32_t highest = package ? kHighestPackagePlu : std::min(kHighestRegisterPlu, m_settings.maxPlu);
  if (towar.KP() > highest) {
    Warning_pluPozaZakresem(towar, dob::plugin::highestText(std::to_string(highest)));
    return 0;
  }
  // Deletion needs only the PLU, so field checks apply only to programming and price changes. A
  // refused field is reported and the record is skipped without an error.
  if (command != RecordCommand::deletion) {
    if (const std::optional<dob::plugin::FieldRefusal> refusal =
            registerFieldRefusal(towar, package, command == RecordCommand::priceChange)) {
      dob::plugin::reportRefusedGoods(towar, *refusal);
      return 0;
    }
  }
  std::string data;
  const RefusalTexts* refused = &kProgramRefused;
  switch (command) {
    case RecordCommand::program:
      data = package ? registerPackageRecord(towar) : registerGoodsRecord(towar);
      break;
    case RecordCommand::priceChange:
      // A package's price change sends the whole package record.
      data = package ? registerPackageRecord(towar) : registerGoodsPrice(towar);
      refused = &kPriceRefused;
      break;
    case RecordCommand::deletion:
      data = package ? registerPackageDeletion(towar.KP()) : registerGoodsDeletion(towar.KP());
      refused = &kDeletionRefused;
      break;
  }
  DataprocessFrame reply(kRegisterRecordReply);
  // Only link errors stop the loop; a refusal by the register becomes a warning below.
  if (const int error = exchange(data, reply)) return error;
  ReplyReader reader(reply);
  if (!reader.readFrameHead()) return badReply();
  // A refusal adds a warning tied to the goods id, chosen by operation and by package or goods.
  if (reader.take(5).substr(0, 4) == kRefusal) {
    CKomunikat message("W", package ? refused->package : refused->goods, 0, true);
    message.DodajTowar(towar.Id());
    raport->DodajKomunikat(message);
  } else if (!deleteAll) {
    progKom->DodajTowar(towar.Id());
    if (command == RecordCommand::program && !package) {
      // Only goods' names are reported, at the register's name width.
      dob::plugin::reportNameAsSent(towar, kRegisterNameWidth, registerNameChange);
    }
  }
  return 0;
}

int RegisterOperations::usuwanieWszystkichTowarow() {
  if (const int error = openLink()) return error;
  if (const int error = importRecords(true)) return error;
  // When nothing was imported, there is a warning and the link is closed without sending any
  // deletion.
  if (sterUni->IleTow() == 0 && sterUni->IleOpk() == 0) {
    raport->DodajKomunikat("W", dob::plugin::kNothingToDeleteText, 0, true);
    closeLink();
    return GetErrorNum();
  }
  // What is deleted is on record first: nothing is deleted unless the list of it was written whole.
  if (m_closeResults() != 0 || GetErrorNum() != 0) {
    closeLink();
    return GetErrorNum();
  }
  if (const int error = sendRecords(RecordCommand::deletion, true)) return error;
  closeLink();
  return GetErrorNum();
}

// ---------------------------------------------------------------------------------------------
// Import

int RegisterOperations::importTowarow() {
  if (const int error = openLink()) return error;
  if (const int error = importRecords(false)) return error;
  closeLink();
  return GetErrorNum();
}

int RegisterOperations::importRecords(bool deleteAll) {
  if (const int error = importGoods(deleteAll)) return error;
  // Packages are imported only when the configuration handles them, so otherwise delete-all
  // deletes no packages.
  return m_settings.returnablePackages ? importPackages(deleteAll) : 0;
}

void RegisterOperations::keepImported(const CTowar& towar, bool deleteAll) {
  // Imported records go to progKom's results. With deleteAll they also fill sterUni, which then
  // drives the deletions in sendRecords.
  progKom->DodajTowar(towar);
  if (deleteAll) sterUni->DodajTowar(towar);
}

int RegisterOperations::importGoods(bool deleteAll) {
  const uint32_t highest = std::min(m_settings.maxPlu, kHighestRegisterPlu);
  // Asks PLU by PLU from 1; the first refusal ends the import without an error. For PLU 7 the
  // command is "42020007".
  for (uint32_t plu = 1; plu <= highest; ++plu) {
    DataprocessFrame reply(kRegisterRecordReply);
    if (const int error = exchange(dob::text::format("4202%04u", plu), reply)) return error;
    ReplyReader reader(reply);
    if (!reader.readFrameHead()) return badReply();
    // After the head come the echo "V4202", the four-digit PLU, a 16-byte name, a 9-byte price, a
    // 2-byte VAT, 8 skipped bytes, the barcode and the tail. A short reply marks the reader
    // malformed, which readFrameTail reports.
    const std::string echo = reader.take(5);
    if (echo.substr(0, 4) == kRefusal) break;
    const std::string number = reader.take(4);
    const std::string name = reader.take(16);
    const std::string price = reader.take(9);
    const std::string vat = reader.take(2);
    reader.skip(1 + 7);
    const std::string barcode = trimmed(reader.take(kRegisterBarcodeWidth), true);
    // A wrong echo or number, or bytes left after the tail, fails the whole import with 1007.
    if (echo != "V4202" || number != dob::text::format("%04u", plu) || !reader.readFrameTail()) return badReply();
    CTowar towar;
    towar.Ty() = 'T';
    towar.KP() = plu;
    towar.Na() = dev2internal(trimmed(name, false), registerEncoding(), kRegisterNameWidth);
    towar.Ce(0) = str2currency(price, 2, INT64_MIN, INT64_MAX);
    towar.Va() = str2i(vat, 0, 99);
    if (!barcode.empty()) towar.KK() = barcode;
    // A conversion error in the price (two decimals) or the VAT (0 to 99) is set in the error
    // number and stops the import here.
    if (GetErrorNum() != 0) return GetErrorNum();
    // A PLU with an empty name is not kept.
    if (!towar.Na().empty()) keepImported(towar, deleteAll);
  }
  return 0;
}

int RegisterOperations::importPackages(bool deleteAll) {
  for (uint32_t plu = 1; plu <= kHighestPackagePlu; ++plu) {
    DataprocessFrame reply(kRegisterRecordReply);
    // Package numbers have two digits: PLU 3 is asked as "421803". The reply holds the echo
    // "V4218", the two-digit number and a 5-byte price.
    if (const int error = exchange(dob::text::format("4218%02u", plu), reply)) return error;
    ReplyReader reader(reply);
    if (!reader.readFrameHead()) return badReply();
    const std::string echo = reader.take(5);
    if (echo.substr(0, 4) == kRefusal) break;
    const std::string number = reader.take(2);
    const std::string price = reader.take(5);
    if (echo != "V4218" || number != dob::text::format("%02u", plu) || !reader.readFrameTail()) return badReply();
    CTowar towar;
    towar.Ty() = 'O';
    towar.KP() = plu;
    towar.Ce(0) = str2currency(price, 2, INT64_MIN, INT64_MAX);
    if (GetErrorNum() != 0) return GetErrorNum();
    // Only packages with a price above zero are kept.
    if (towar.Ce(0).GetRaw() > 0) keepImported(towar, deleteAll);
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Sales

int RegisterOperations::odbiorSprzedazy() { return sales(true); }
int RegisterOperations::usuwanieSprzedazy() { return sales(false); }

int RegisterOperations::salesStream(const char* command, const std::function<int(const CTowar&)>& line,
                                    bool* refused) {
  // The command is sent once. Reply frames are then read until one whose number is kEndOfSales
  // directly before the tail. With `refused` given, a refusal in the first reply sets it and gives
  // 1007.
  const std::string echo = std::string(1, kAddressLetter) + command;
  if (const int error = m_link.sendFrame(echo)) return error;
  for (int count = 0;; ++count) {
    DataprocessFrame reply(kRegisterRecordReply);
    if (const int error = m_link.receiveReply(reply)) return error;
    ReplyReader reader(reply);
    if (!reader.readFrameHead()) return badReply();
    if (count == 0 && refused != nullptr && reader.peek(4) == kRefusal) {
      *refused = true;
      return badReply();
    }
    if (!reader.expect(echo)) return badReply();
    const std::string number = reader.take(4);
    if (number == kEndOfSales && reader.readFrameTail()) return 0;
    const std::string quantity = reader.take(9);
    const std::string value = reader.take(9);
    // Each line needs a numeric number and an exact tail. The line at count kMaxSalesLines is
    // rejected, so at most kMaxSalesLines lines are taken.
    if (!allDigits(number) || !reader.readFrameTail() || count == kMaxSalesLines) return badReply();
    // Without a callback, lines are only checked, not converted, as in clearing without an earlier
    // read.
    if (!line) continue;
    CTowar turnover;
    turnover.Ty() = 'T';
    // The number becomes the id (0 to kHighestRegisterPlu), the quantity has three decimals and
    // the value two. Conversion errors stop the stream through the error number.
    turnover.IdUF() = std::to_string(str2u(number, 0, kHighestRegisterPlu));
    turnover.Ilosc() = str2currency(quantity, 3, INT64_MIN, INT64_MAX);
    turnover.Wartosc() = str2currency(value, 2, INT64_MIN, INT64_MAX);
    if (GetErrorNum() != 0) return GetErrorNum();
    if (const int error = line(turnover)) return error;
  }
}

int RegisterOperations::readSales(std::vector<CTowar>& lines) {
  // Collects every line of a read stream; there is no refusal flag here.
  return salesStream(kReadSales, [&lines](const CTowar& turnover) {
    lines.push_back(turnover);
    return 0;
  }, nullptr);
}

int RegisterOperations::sales(bool read) {
  dob::plugin::SalesHandover handover(read ? dob::plugin::SalesHandover::Purpose::read
                                           : dob::plugin::SalesHandover::Purpose::clearOnly);
  handover.closeResultsWith(m_closeResults);
  // Any failure before clearing is handed to handover.failed.
  if (openLink() != 0) return handover.failed();
  // Sales streams read with their own, separate time-out.
  m_link.port().SetTimeoutRead(kSalesReadTimeoutMs);
  // The clearing stream gives the counters as the register clears them: what it took beyond the read goes over too.
  dob::plugin::SalesSinceReadCheck clearing;
  if (read) {
    std::vector<CTowar> lines;
    if (readSales(lines) != 0) return handover.failed();
    for (const CTowar& line : lines) handover.add(line);
    // The register clears what it handed over only once the result file holding it was closed whole.
    if (handover.writeResults() != 0) {
      closeLink();
      return GetErrorNum();
    }
    // The read lines are given to the check, so that counters that grew between the read and the
    // clearing can be found.
    clearing.expect(lines);
  }
  // The check object is passed only for a read; clear-only streams are checked but not counted.
  const dob::plugin::ClearingStep step = clearSales(handover, read ? &clearing : nullptr);
  if (m_settings.returnablePackages) {
    raport->DodajKomunikat("I", read ? kPackagesNotRead : kPackagesNotCleared, 0, false);
  }
  const int status = handover.finish();
  // For a read, the result comes from the check of the clearing step; for clear-only, from the
  // handover's finish.
  return read ? clearing.handOver(step) : status;
}

// The clearing stream: the register sends its lines once more, and clears them once it has the computer's ACK of
// the end; the frame it sends after that shows that it had it. Without that frame the counters are read again.
// Each line of the stream that grew since the read is journaled before the next frame is taken, so before that ACK.
dob::plugin::ClearingStep RegisterOperations::clearSales(dob::plugin::SalesHandover& handover,
                                                         dob::plugin::SalesSinceReadCheck* clearing) {
  dob::plugin::ClearingStep step;
  bool refused = false;
  const auto counted = [clearing](const CTowar& line) { return clearing->counted(line); };
  if (salesStream(kClearSales, clearing != nullptr ? std::function<int(const CTowar&)>(counted) : nullptr,
                  &refused) == 0) {
    DataprocessFrame last(kRegisterRecordReply);
    // The frame the register sends after the end's ACK; receiving it is taken as proof that it
    // cleared.
    const int answered = m_link.receiveReply(last);
    // A named fault point between the register's clearing and its record in the handover.
    dob::os::faultPoint("plugin:sales-cleared");
    if (answered == 0) {
      handover.cleared("T");
      step.cleared = true;
      closeLink();
      return step;
    }
  } else if (refused) {
    handover.refused("T");
    ClearError("");
    closeLink();
    return step;
  }
  // Any other outcome leaves the clearing unknown. It is marked lost, and the counters are read
  // again through askAgain, which may reopen the port.
  handover.lost("T");
  step.lost = true;
  const auto readCounters = [this](std::vector<CTowar>& lines) { return readSales(lines); };
  const auto reopen = [this]() {
    // Without a reopen callback, reopening fails with the time-out error 1004.
    if (const int error = m_reopen ? m_reopen() : SetError(kErrTimedOut, "")) return error;
    if (const int error = openLink()) return error;
    m_link.port().SetTimeoutRead(kSalesReadTimeoutMs);
    return 0;
  };
  step.after = dob::plugin::askAgain(readCounters, reopen);
  // When nothing was read again, the step is returned without closing the link.
  if (!step.after) return step;
  handover.recheck(*step.after);
  closeLink();
  return step;
}

}  // namespace plugdataprocess
