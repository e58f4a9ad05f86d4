/*
 * Converts a goods between the host's CTowar and the scale's fixed-width record text.
 * scaleFieldTooWide is asked first because the format pads numbers but never cuts them.
 * scaleGoodsRecord writes the fields in layout order, thirty zero characters, the description and
 * kRecordEnd. readScaleGoodsRecord walks the same layout with a ReplyReader and checks the end
 * mark, the ETX and that nothing is left. Only then does it convert the numeric texts.
 */
#include "plugins/dataprocess/scalerecord.h"

#include <climits>
#include <string_view>

#include "devbase/devbase.h"
#include "platform/text/format.h"

namespace plugdataprocess {

namespace {

constexpr const char* kCrMark = "[CR]";
constexpr const char* kScaleSigns = "@[\\]^_{|}";
constexpr int kDefaultLabelFormat = 11;
constexpr int kDefaultGroup = 1;

// The search resumes after the inserted text, so a `to` that contains `from` is not replaced
// again. For example, "a[CR][CR]" with "[CR]" replaced by a carriage return gives "a", CR, CR.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Signs are replaced before internal2dev, so only signs typed in the host name become full stops.
// Letters that the encoding later writes as these same signs keep them.
std::string scaleName(const std::string& name) {
  std::string text = withoutControlBytes(name);
  for (char& c : text) {
    if (std::string_view(kScaleSigns).find(c) != std::string_view::npos) c = '.';
  }
  return internal2dev(text, scaleEncoding(), kScaleNameWidth);
}

// Op and Uw are joined before "[CR]" is replaced, so a marker split across the two also becomes a
// carriage return.
std::string scaleDescription(const CTowar& towar) {
  const std::string text = replaced(withoutControlBytes(towar.Op()) + withoutControlBytes(towar.Uw()), kCrMark,
                                    std::string(1, kCr));
  return internal2dev(text, scaleEncoding(), kLongestDescription);
}

int unitOf(const CTowar& towar) {
  if (towar.Jest(CTowar::pJM)) return towar.JM();
  return towar.Wa() ? 0 : 2;
}

bool fits(int64_t value, int64_t highest) { return value >= 0 && value <= highest; }

}  // namespace

std::optional<ScaleFieldTooWide> scaleFieldTooWide(const CTowar& towar) {
  // The price text has no point (12.50 is written 001250), so six characters hold at most 9999.99.
  // A minus sign would take a digit's place.
  const std::string price = towar.Ce(0).GetString(2);
  const struct {
    bool fits;
    ScaleFieldTooWide field;
  } fields[] = {
      {fits(towar.KP(), 9999999), {"Kod PLU", "9999999"}},
      {price.size() <= 6 && price.find('-') == std::string::npos, {"Cena", "9999.99"}},
      {fits(unitOf(towar), 9), {"Jednostka miary", "9"}},
      {!towar.JestWl(0) || fits(ownFieldNumber(towar.Wl(0)), 99), {"Format etykiety", "99"}},
      {!towar.Jest(CTowar::pGr) || fits(towar.Gr(), 99), {"Grupa", "99"}},
      {!towar.JestWl(2) || fits(ownFieldNumber(towar.Wl(2)), 99), {"Numer tary", "99"}},
      {fits(towar.OW(), 9999), {"Okres wa\xbfno\x9c" "ci", "9999"}},
  };
  // Table order decides which field is reported: a PLU of 10000000 together with a shelf life of
  // 10000 reports the PLU.
  for (const auto& field : fields) {
    if (!field.fits) return field.field;
  }
  return std::nullopt;
}

// The widths match scaleFieldTooWide's limits. An absent label format, group or tare takes 11, 1
// or 0. Only a Wl(1) of exactly "8" selects EAN-8.
std::string scaleGoodsRecord(const CTowar& towar) {
  const std::string barcode = withoutControlBytes(towar.KK()).substr(0, kScaleBarcodeWidth);
  std::string record = dob::text::format(
      "%-20s%07u%06s%01d%02d%c%07s%02d%02d+%04u+%04s%d", scaleName(towar.Na()).c_str(), towar.KP(),
      towar.Ce(0).GetString(2).c_str(), unitOf(towar),
      towar.JestWl(0) ? ownFieldNumber(towar.Wl(0)) : kDefaultLabelFormat,
      towar.JestWl(1) && towar.Wl(1) == "8" ? kBarcodeEan8 : kBarcodeEan13, barcode.c_str(),
      towar.Jest(CTowar::pGr) ? towar.Gr() : kDefaultGroup, towar.JestWl(2) ? ownFieldNumber(towar.Wl(2)) : 0,
      towar.OW(), "", towar.CO() ? 1 : 0);
  record += dob::text::format("%06d%02d%05d%06d%05d%06d", 0, 0, 0, 0, 0, 0);
  record += scaleDescription(towar);
  record += kRecordEnd;
  return record;
}

bool readScaleGoodsRecord(ReplyReader& reader, CTowar& towar) {
  towar.Na() = dev2internal(trimmed(reader.take(20), false), scaleEncoding(), kScaleNameWidth);
  const std::string plu = trimmed(reader.take(7), true);
  const std::string price = reader.take(6);
  const std::string unit = reader.take(1);
  towar.Wl(0) = reader.take(2);
  towar.Wl(1) = reader.take(1) == std::string(1, kBarcodeEan8) ? "8" : "13";
  towar.KK() = reader.take(7);
  const std::string group = reader.take(2);
  towar.Wl(2) = reader.take(2);
  reader.skip(1);
  const std::string shelfLife = reader.take(4);
  reader.skip(5);
  towar.CO() = reader.take(1) != "0";
  reader.skip(30);
  const std::string description = reader.takeUntil(kRecordEnd);
  reader.skip(2);
  // Text fields are already stored when this fails; numeric fields are converted only for a whole
  // record.
  if (reader.malformed() || reader.take(1) != std::string(1, kEtx) || reader.remaining() != 0) return false;
  towar.KP() = str2u(plu, 0, UINT32_MAX);
  towar.Ce(0) = str2currency(price, 2, INT64_MIN, INT64_MAX);
  towar.JM() = str2i(unit, INT32_MIN, INT32_MAX);
  towar.Gr() = str2i(group, INT32_MIN, INT32_MAX);
  towar.OW() = str2u(shelfLife, 0, UINT32_MAX);
  // Carriage returns go back to "[CR]". The remarks appended on sending stay at the end of Op.
  towar.Op() = replaced(dev2internal(description, scaleEncoding(), description.size()), std::string(1, kCr), kCrMark);
  return true;
}

}  // namespace plugdataprocess
