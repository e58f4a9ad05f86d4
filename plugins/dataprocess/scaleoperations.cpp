/*
 * Runs the scale operations on a DataprocessLink: each command goes out with the address letter
 * and the two-digit scale number, and each reply's head and command echo are checked. Operations
 * on the goods list go through forEachUnprotected, which skips PLU 1 and 2 when they are kept.
 * Deleting all goods and the import instead walk the scale's memory with walkScale, asking "101"
 * from PLU 1 on and handing each answer to a ScaleWalk's callbacks. queryScaleStatus refreshes
 * m_goodsStored, which both walks read to decide when they may stop. The first non-zero error ends
 * an operation.
 */
#include "plugins/dataprocess/scaleoperations.h"

#include <climits>

#include "devbase/devbase.h"
#include "platform/text/format.h"
#include "plugins/dataprocess/scalerecord.h"
#include "plugins/skeleton/cutname.h"
#include "plugins/skeleton/limittext.h"
#include "plugins/skeleton/skippedgoods.h"

namespace plugdataprocess {

namespace {

// Used with the goods id attached; kSkippedPlu serves the delete-all walk, which knows only the
// PLU.
constexpr const char* kSkipped =
    "Towar zosta\xb3 pomini\xeaty zgodnie z ustawieniem w konfiguracji urz\xb9" "dzenia.";
constexpr const char* kSkippedPlu =
    "Towar o kodzie PLU=%d zosta\xb3 pomini\xeaty zgodnie z ustawieniem w konfiguracji urz\xb9" "dzenia.";
constexpr const char* kFieldTooWide =
    "Towar o kodzie PLU=%u nie zosta\xb3 wys\xb3" "any: warto\x9c\xe6 pola \"%s\" nie mie\x9c" "ci si\xea w rekordzie wagi%s.";
// The four numbers, in order: misses in a row, the last PLU asked, the status's count, and the
// goods met (see reportCutShort).
constexpr const char* kImportCutShort =
    "Import zako\xf1" "czony po %u kolejnych numerach PLU bez towaru (ostatni PLU=%u): waga podaje %u towar\xf3w, "
    "odczytano %u.";
constexpr const char* kDeleteAllCutShort =
    "Usuwanie zako\xf1" "czone po %u kolejnych numerach PLU bez towaru (ostatni PLU=%u): waga podaje %u towar\xf3w, "
    "usuni\xeato %u.";

constexpr const char* kCmdGoods = "100";
constexpr const char* kCmdAskFrom = "101";
constexpr const char* kCmdDelete = "120";
constexpr const char* kCmdKey = "000";
constexpr const char* kCmdStatus = "730";
// "ERR05" begins with "ERR", so walkScale must test for this reply before it tests for kNoGoods.
constexpr const char* kNoFurtherGoods = "ERR05";
constexpr const char* kNoGoods = "ERR";
constexpr const char* kNoGoodsAtPlu = "ERR04";
// During delete-all, the status is asked again after deleting a PLU that is a multiple of this.
constexpr uint32_t kEveryHundredth = 100;

// STX, the sequence and 'V' with the scale number: the head every reply starts with.
bool readHead(ReplyReader& reader) {
  const bool frame = reader.readFrameHead();
  const bool address = reader.expect(std::string(1, kAddressLetter));
  // The two digits of the scale number are skipped, not compared with m_scaleNumber.
  reader.skip(2);
  // Every step runs even after an earlier one fails, so the reader's position stays consistent;
  // only the combined result counts.
  return frame && address && !reader.malformed();
}

}  // namespace

int ScaleOperations::send(const std::string& commandAndData) {
  // For scale 3 and "730", this sends the address letter, then "03730".
  return m_link.sendFrame(dob::text::format("%c%02u", kAddressLetter, m_scaleNumber) + commandAndData);
}

int ScaleOperations::receive(DataprocessFrame& reply, const char* expected) {
  if (const int error = m_link.receiveReply(reply)) return error;
  // Without `expected`, only the link's result counts, and the caller parses the reply itself.
  if (expected == nullptr) return 0;
  ReplyReader reader(reply);
  const bool head = readHead(reader);
  const bool echo = reader.expect(expected);
  // Nothing may follow the echo, so this check fits only commands whose reply carries no data.
  return head && echo && reader.readFrameTail() ? 0 : badReply();
}

int ScaleOperations::exchange(const std::string& commandAndData, const char* expected, uint32_t replyCapacity) {
  if (const int error = send(commandAndData)) return error;
  DataprocessFrame reply(replyCapacity);
  return receive(reply, expected);
}

int ScaleOperations::queryScaleStatus() {
  if (const int error = send(kCmdStatus)) return error;
  DataprocessFrame reply(kScaleStatusReply);
  if (const int error = receive(reply)) return error;
  ReplyReader reader(reply);
  // Status reply: head, "730", 3 skipped characters, a four-digit count, 4 skipped characters,
  // then the tail.
  const bool head = readHead(reader) && reader.expect(kCmdStatus);
  reader.skip(3);
  const std::string count = reader.take(4);
  reader.skip(4);
  if (!head || !allDigits(count) || !reader.readFrameTail()) return badReply();
  // On a bad reply this is not reached, so m_goodsStored keeps its previous value; "0042" gives
  // 42.
  m_goodsStored = str2u(count, 0, 9999);
  return GetErrorNum();
}

int ScaleOperations::askFromPlu(uint32_t plu, DataprocessFrame& reply) {
  // PLU 1 gives "1010000001".
  if (const int error = send(dob::text::format("%s%07u", kCmdAskFrom, plu))) return error;
  if (const int error = receive(reply)) return error;
  ReplyReader reader(reply);
  // Only the head and the echo are checked here; the record, or the error text, is left to the
  // walk.
  if (!readHead(reader) || !reader.expect(kCmdAskFrom)) return badReply();
  return 0;
}

void ScaleOperations::reportProtected(uint32_t id) const {
  CKomunikat message("I", kSkipped, 0, false);
  message.DodajTowar(id);
  raport->DodajKomunikat(message);
}

void ScaleOperations::reportRefused(const CTowar& towar, const ScaleFieldTooWide& refusal) const {
  CKomunikat message("W",
                     dob::text::format(kFieldTooWide, towar.KP(), refusal.field,
                                       dob::plugin::highestText(refusal.highest).c_str())
                         .c_str(),
                     0, true);
  message.DodajTowar(towar.Id());
  raport->DodajKomunikat(message);
}

// ---------------------------------------------------------------------------------------------

int ScaleOperations::sprawdzeniePolaczenia() { return queryScaleStatus(); }

int ScaleOperations::forEachUnprotected(const std::function<int(const CTowar&)>& visit) {
  // Iterates unsorted, in the data file's order.
  sterUni->TwIterReset(SortNone, ' ');
  while (!sterUni->TwIterEmpty()) {
    const CTowar& towar = sterUni->TwIterGetNext();
    // A protected goods gets an informational message and is not sent; this is not an error.
    if (isProtected(towar.KP())) {
      reportProtected(towar.Id());
      continue;
    }
    // The first error of a visit ends the loop, and later goods are left untouched.
    if (const int error = visit(towar)) return error;
  }
  return GetErrorNum();
}

int ScaleOperations::przesylanieTowarow() {
  return forEachUnprotected([this](const CTowar& towar) {
    // A goods with a field too wide is warned about and skipped; returning 0 lets the loop go on.
    if (const std::optional<ScaleFieldTooWide> refusal = scaleFieldTooWide(towar)) {
      reportRefused(towar, *refusal);
      return 0;
    }
    if (const int error = exchange(kCmdGoods + scaleGoodsRecord(towar), kCmdGoods, kScaleGoodsReply)) return error;
    // Only after the scale accepted the record is the goods put into the result, and its cut name
    // reported.
    progKom->DodajTowar(towar.Id());
    dob::plugin::reportCutName(towar, kScaleNameWidth);
    // A direct-access key is only set for PLUs above 2 with own field 3 set; a key outside 1 to 99
    // is silently skipped.
    if (!towar.JestWl(3) || towar.KP() <= 2) return 0;
    const int32_t key = ownFieldNumber(towar.Wl(3));
    if (key < 1 || key > 99) return 0;
    // Key 5 for PLU 123 sends "0000050000123". An error here ends the operation, although the
    // goods is already in the result.
    return exchange(dob::text::format("%s%03d%07u", kCmdKey, key, towar.KP()), kCmdKey, kScaleGoodsReply);
  });
}

int ScaleOperations::usuwanieTowarow() {
  return forEachUnprotected([this](const CTowar& towar) {
    const int error = exchange(dob::text::format("%s%07u", kCmdDelete, towar.KP()), kCmdDelete, kScaleDeleteReply);
    // The goods enters the result only when the scale confirmed the deletion.
    if (error == 0) progKom->DodajTowar(towar.Id());
    return error;
  });
}

int ScaleOperations::walkScale(const ScaleWalk& walk, ScaleWalkEnd& end) {
  const std::string noGoodsHere = walk.noGoodsHere;
  uint32_t misses = 0;
  uint32_t plu = 1;
  // Stops after PLU 9,999,999 or once the misses in a row reach the bound; both of these are the
  // cut-short ends.
  for (; plu <= kHighestScalePlu && misses < m_importMissesInARow;) {
    DataprocessFrame reply(kScaleGoodsReply);
    if (const int error = askFromPlu(plu, reply)) return error;
    ReplyReader reader(reply);
    // This early return, and those after a callback's `done`, leave `end` at its default, which is
    // not cut short.
    if (reader.peek(5) == kNoFurtherGoods) return GetErrorNum();  // nothing at or above `plu`, whatever was counted
    bool done = false;
    if (reader.peek(static_cast<uint32_t>(noGoodsHere.size())) == noGoodsHere) {
      ++misses;
      // A miss moves on by exactly one PLU.
      ++plu;
      if (const int error = walk.missed ? walk.missed(done) : 0) return error;
      if (done) return GetErrorNum();
      continue;
    }
    uint32_t found = 0;
    if (!walk.read(reader, found)) return badReply();
    if (GetErrorNum() != 0) return GetErrorNum();
    if (found < plu) return badReply();  // the walk only moves on
    misses = 0;
    if (const int error = walk.take(found, done)) return error;
    if (done) return GetErrorNum();
    // The scale may skip empty PLUs: asked for 5, it answers 12; the next ask is then 13, and the
    // misses restart at 0.
    plu = found + 1;
  }
  // With a bound of 10000, a last goods at 200 and nothing after it, the walk ends with plu 10201,
  // lastAsked 10200 and misses 10000.
  end = ScaleWalkEnd{true, misses, plu - 1};
  return GetErrorNum();
}

void ScaleOperations::reportCutShort(const char* text, const ScaleWalkEnd& end, uint32_t met) const {
  const std::string warning = dob::text::format(text, end.misses, end.lastAsked, m_goodsStored, met);
  raport->DodajKomunikat("W", warning.c_str(), 0, true);
}

int ScaleOperations::usuwanieWszystkichTowarow() {
  if (const int error = queryScaleStatus()) return error;
  // An empty scale gives a warning instead of a walk.
  if (m_goodsStored == 0) {
    raport->DodajKomunikat("W", dob::plugin::kNothingToDeleteText, 0, true);
    return GetErrorNum();
  }
  // The count taken before deleting; the missed callback compares the goods met against it.
  const uint32_t counted = m_goodsStored;
  uint32_t protectedCount = 0;
  uint32_t deleted = 0;
  bool countChecked = false;
  ScaleWalk walk;
  walk.noGoodsHere = kNoGoodsAtPlu;
  walk.read = [](ReplyReader& reader, uint32_t& found) {
    // The reply record: a 20-character name, then a 7-character PLU, which is trimmed before it is
    // read.
    reader.skip(20);  // the name
    const std::string code = trimmed(reader.take(7), true);
    if (reader.malformed()) return false;
    found = str2u(code, 0, kHighestScalePlu);
    return true;
  };
  walk.take = [&](uint32_t found, bool& done) {
    // A protected PLU stays on the scale and is counted, so that the "only protected left" tests
    // hold.
    if (isProtected(found)) {
      raport->DodajKomunikat("I", dob::text::format(kSkippedPlu, static_cast<int>(found)).c_str(), 0, false);
      ++protectedCount;
      return 0;
    }
    if (const int error = exchange(dob::text::format("%s%07u", kCmdDelete, found), kCmdDelete, kScaleGoodsReply)) {
      return error;
    }
    ++deleted;
    // Only when the deleted PLU is a multiple of 100, for example 300: ask the status, and stop if
    // only the protected goods remain.
    if (found % kEveryHundredth != 0) return 0;
    if (const int error = queryScaleStatus()) return error;
    done = m_goodsStored == protectedCount;
    return 0;
  };
  // A scale answering only for the PLU asked never says it has nothing further: once the goods met reach the
  // status's count, the status is asked once more, and the walk ends when only the protected goods are left.
  walk.missed = [&](bool& done) {
    // Runs at most once, and only after the goods met reach the original count.
    if (countChecked || deleted + protectedCount < counted) return 0;
    countChecked = true;
    if (const int error = queryScaleStatus()) return error;
    done = m_goodsStored == protectedCount;
    return 0;
  };
  ScaleWalkEnd end;
  if (const int error = walkScale(walk, end)) return error;
  if (!end.cutShort) return GetErrorNum();
  // A walk cut short gets a warning only if the fresh status still shows goods besides the
  // protected ones.
  if (const int error = queryScaleStatus()) return error;
  if (m_goodsStored > protectedCount) reportCutShort(kDeleteAllCutShort, end, deleted);
  return GetErrorNum();
}

int ScaleOperations::walkImport() {
  // A count of 0 from the status means there is nothing to walk.
  if (m_goodsStored == 0) return GetErrorNum();
  uint32_t count = 0;
  CTowar towar;
  ScaleWalk walk;
  walk.noGoodsHere = kNoGoods;
  walk.read = [&towar](ReplyReader& reader, uint32_t& found) {
    // Each record is read into a fresh goods, so no field carries over from the previous one.
    towar = CTowar();
    if (!readScaleGoodsRecord(reader, towar)) return false;
    found = towar.KP();
    return true;
  };
  walk.take = [&](uint32_t, bool& done) {
    sterUni->DodajTowar(towar);
    // With a status count of 3, the walk ends right after the third goods.
    done = ++count >= m_goodsStored;
    return 0;
  };
  ScaleWalkEnd end;
  if (const int error = walkScale(walk, end)) return error;
  if (end.cutShort) reportCutShort(kImportCutShort, end, count);
  return GetErrorNum();
}

int ScaleOperations::importTowarow() {
  if (const int error = queryScaleStatus()) return error;
  if (const int error = walkImport()) return error;
  // An error recorded during the walk stops before the result is written.
  if (GetErrorNum() != 0) return GetErrorNum();
  // Every goods in the data file now goes to the result, the imported ones included.
  sterUni->TwIterReset(SortNone, ' ');
  while (!sterUni->TwIterEmpty()) progKom->DodajTowar(sterUni->TwIterGetNext());
  return GetErrorNum();
}

}  // namespace plugdataprocess
