/*
 * Converts goods, packaging and counter records between the host's CTowar and money types and the
 * register's byte layout. Field encoders (packed BCD bar codes, name fields, unit, flags and VAT
 * bytes, hundredths) feed buildElcomGoodsFrame, which appends them between beginFrame and endFrame
 * in the record's fixed order. elcomFieldRefusal checks for values those bytes cannot hold. The
 * readers walk a FrameData cursor through a received record in the same order, skipping unused
 * bytes, so each read or skip must consume exactly its field's width for the fields after it to
 * line up.
 */
#include "plugins/elcom/records.h"
#include "plugins/skeleton/hosttext.h"

#include <cmath>

#include "devbase/devbase.h"
#include "platform/text/format.h"

namespace plugelcom {

namespace {

// Indexed by a nibble (0 to 15), so readElcomBcd turns every byte into two characters, with A to F
// for nibbles above 9.
constexpr const char* kHexDigits = "0123456789ABCDEF";
// Bit layouts of the flags and VAT bytes: elcomFlagsByte and readElcomGoods both use bit 7 and the
// low 7 bits, and elcomVatByte and readElcomGoods both use the low bit and the VAT number times 16
// added to kVatBase.
constexpr uint8_t kOpenPriceFlag = 0x80;
constexpr uint8_t kPackagingMask = 0x7F;
constexpr uint8_t kPriceGivenFlag = 0x01;
constexpr uint8_t kUnitBase = 0x18;
constexpr uint8_t kVatBase = 0x0E;
// Unused bytes: after a received goods record, inside and after a counter record.
constexpr uint32_t kGoodsTrailer = 4;
constexpr uint32_t kCounterGap = 3;
constexpr uint32_t kCounterTrailer = 4;
// Hundredths beyond this do not fit a money value (ten-thousandths in 64 bits).
constexpr double kLargestHundredths = 9.2e16;

// Returns -1 for anything but a hexadecimal digit; the BCD writer then packs 0, and fitsElcomBcd
// refuses the text.
int nibbleOf(char digit) {
  if (digit >= '0' && digit <= '9') return digit - '0';
  if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
  if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
  return -1;
}

// The leading decimal digits of a text as a number (stops at 9 digits).
uint32_t leadingNumber(const std::string& text) {
  uint32_t value = 0;
  // Stopping at 9 digits keeps the value below 10^9, so it cannot overflow 32 bits. "12abc" gives
  // 12, and a text starting with a non-digit gives 0.
  for (size_t i = 0; i < text.size() && i < 9 && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + static_cast<uint32_t>(text[i] - '0');
  }
  return value;
}

// Strips only space, tab, CR and LF from the end; leading white space stays.
std::string withoutTrailingWhiteSpace(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
    text.pop_back();
  }
  return text;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Fields

std::string writeElcomBcd(const std::string& digits, size_t bytes) {
  std::string packed(bytes, '\0');
  // Fills nibbles from the last one backwards, so the text is right-aligned. For "123" in 2 bytes,
  // '3' goes low in byte 1 and '2' high in byte 1 (0x23), then '1' low in byte 0 (0x01), giving
  // 0x01 0x23. Digits beyond 2 x bytes on the left are dropped.
  size_t nibble = 2 * bytes;
  for (size_t i = digits.size(); i-- > 0 && nibble > 0;) {
    --nibble;
    const int value = nibbleOf(digits[i]);
    const int bits = value < 0 ? 0 : value;
    char& byte = packed[nibble / 2];
    // Even nibble positions are high halves and odd ones low halves; the string starts zeroed, so
    // OR only adds bits.
    byte = static_cast<char>(nibble % 2 == 0 ? (byte | (bits << 4)) : (byte | bits));
  }
  return packed;
}

std::string readElcomBcd(const std::string& bytes) {
  std::string digits;
  for (const char byte : bytes) {
    const auto value = static_cast<uint8_t>(byte);
    digits.push_back(kHexDigits[value >> 4]);
    digits.push_back(kHexDigits[value & 0x0F]);
  }
  return digits;
}

// Length is checked first. An empty text fits, and writeElcomBcd then packs it as all zero
// nibbles.
bool fitsElcomBcd(const std::string& digits, size_t bytes) {
  if (digits.size() > 2 * bytes) return false;
  for (const char digit : digits) {
    if (nibbleOf(digit) < 0) return false;
  }
  return true;
}

uint8_t elcomUnitByte(const CTowar& towar) {
  const int64_t unit = towar.Jest(CTowar::pJM) ? towar.JM() : 1;
  // Unit 1 gives 0x18, 2 gives 0x38, 8 gives 0xF8. readElcomGoods reverses it as (byte >> 5) + 1,
  // so only units 1 to 8 survive, which elcomFieldRefusal enforces.
  return static_cast<uint8_t>(kUnitBase + 32 * (unit - 1));
}

uint8_t elcomFlagsByte(const CTowar& towar) {
  uint8_t flags = towar.CO() ? kOpenPriceFlag : 0;
  // The packaging number is the leading digits of KO, so "12" and "12a" both set 12. Values above
  // 127 are cut by the mask here, which is why elcomFieldRefusal refuses them first.
  if (towar.Jest(CTowar::pKO) && !towar.KO().empty()) flags |= static_cast<uint8_t>(leadingNumber(towar.KO()) & kPackagingMask);
  return flags;
}

uint8_t elcomVatByte(const CTowar& towar) {
  int64_t vat = kVatBase;
  if (towar.Jest(CTowar::pVa)) vat += 16 * static_cast<int64_t>(towar.Va());
  // Example: VAT 1 with a non-zero price gives 0x0E + 16 + 1 = 0x1F; with price 0 it gives 0x1E.
  if (towar.JestCe(0) && towar.Ce(0).GetRaw() != 0) vat += kPriceGivenFlag;
  return static_cast<uint8_t>(vat);
}

uint32_t elcomHundredths(const CUfCurrency& value) {
  // The raw value is in ten-thousandths, so dividing by 100 truncates to hundredths: a raw 34900
  // gives 349. Negative values become 0 and anything above 32 bits becomes UINT32_MAX.
  const int64_t hundredths = value.GetRaw() / 100;
  if (hundredths < 0) return 0;
  return hundredths > int64_t{UINT32_MAX} ? UINT32_MAX : static_cast<uint32_t>(hundredths);
}

std::string elcomNameField(const CTowar& towar, size_t bytes) {
  // A goods without a name gets a text built from its PLU code, so the register always receives a
  // non-empty name.
  const std::string name =
      towar.Na().empty() ? dob::text::format("%uusuni\xeaty", static_cast<unsigned>(towar.KP())) : towar.Na();
  // The name is converted to the register's encoding limited to `bytes`, then resized: shorter
  // names are padded with zero bytes and the field is always exactly `bytes` long.
  std::string field = dob::plugin::withoutControlBytes(internal2dev(name, elcomEncoding(), bytes));
  field.resize(bytes, '\0');
  return field;
}

std::string elcomNameFromDevice(const std::string& field) {
  std::string name;
  // Drops zero bytes wherever they stand, not only the padding at the end.
  for (const char c : field) {
    if (c != '\0') name.push_back(c);
  }
  return withoutTrailingWhiteSpace(dev2internal(name, elcomEncoding(), name.size()));
}

bool elcomValueToMoney(double hundredths, CUfCurrency& money) {
  // The bound keeps hundredths x 100 below the int64 limit: 9.2e16 x 100 = 9.2e18 < 9.22e18. The
  // cast truncates toward zero, so 349.9 becomes 349 hundredths.
  if (!std::isfinite(hundredths) || std::fabs(hundredths) >= kLargestHundredths) return false;
  money = CUfCurrency::FromRaw(static_cast<int64_t>(hundredths) * 100);
  return true;
}

std::optional<dob::plugin::FieldRefusal> elcomFieldRefusal(const CTowar& towar) {
  using dob::plugin::FieldFault;
  using dob::plugin::FieldRefusal;
  using dob::plugin::highestText;
  // Checked in this order, and only the first fault found is returned, so a goods with several bad
  // fields names the unit before the VAT, the price or the packaging.
  if (towar.Jest(CTowar::pJM) && (towar.JM() < 1 || towar.JM() > 8)) {
    return FieldRefusal{"Jednostka miary", FieldFault::tooWide, 0, dob::plugin::rangeText("1", "8")};
  }
  if (towar.Jest(CTowar::pVa) && (towar.Va() < 0 || towar.Va() > 15)) {
    return FieldRefusal{"VAT", FieldFault::tooWide, 0, highestText("15")};
  }
  // The same hundredths as elcomHundredths: 42949672.95 is 4294967295 hundredths, the largest that
  // fits, and one hundredth more is refused instead of clamped.
  if (towar.JestCe(0) && (towar.Ce(0).GetRaw() < 0 || towar.Ce(0).GetRaw() / 100 > int64_t{UINT32_MAX})) {
    return FieldRefusal{"Cena", FieldFault::tooWide, 0, highestText("42949672.95")};
  }
  if (towar.Jest(CTowar::pKO) && leadingNumber(towar.KO()) > kPackagingMask) {
    return FieldRefusal{"Kod opakowania", FieldFault::tooWide, 0, highestText(std::to_string(kPackagingMask))};
  }
  return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// Frames

void buildElcomGoodsFrame(ElcomFrame& frame, const ElcomModel& model, const CTowar& towar, uint16_t sequence,
                          bool deletion) {
  // The length given to beginFrame is the model's record width. The appends below must add up to
  // it, since barcode and name are already sized by the model.
  beginFrame(frame, kDataFrame, static_cast<uint16_t>(model.sentGoodsRecordBytes()));
  putU16(frame, sequence);
  // KP is narrowed to 16 bits here; a PLU above 65535 would wrap, so it must be excluded before
  // this call.
  putU16(frame, static_cast<uint16_t>(towar.KP()));
  const std::string barcode = writeElcomBcd(towar.KK(), model.barcodeBytes());
  frame.Append(barcode.data(), static_cast<uint32_t>(barcode.size()));
  const std::string name = elcomNameField(towar, model.nameBytes());
  frame.Append(name.data(), static_cast<uint32_t>(name.size()));
  frame.Put(elcomUnitByte(towar));
  // A deletion still sends the unit byte and the price, but zero flags and VAT bytes.
  frame.Put(deletion ? 0 : elcomFlagsByte(towar));
  frame.Put(deletion ? 0 : elcomVatByte(towar));
  putU32(frame, towar.JestCe(0) ? elcomHundredths(towar.Ce(0)) : 0);
  endFrame(frame);
}

void buildElcomPackagingFrame(ElcomFrame& frame, const std::array<uint32_t, kPackagingCount>& prices) {
  beginFrame(frame, kDataFrame, static_cast<uint16_t>(4 * kPackagingCount));
  for (const uint32_t price : prices) putU32(frame, price);
  endFrame(frame);
}

// The PLU comes from the caller because the record does not carry it. Fields are read in the order
// buildElcomGoodsFrame writes them.
ReceivedGoods readElcomGoods(FrameData& data, const ElcomModel& model, uint32_t plu) {
  ReceivedGoods received;
  CTowar& towar = received.towar;
  towar.Ty() = 'T';
  towar.KP() = plu;
  const std::string digits = readElcomBcd(data.bytes(static_cast<uint32_t>(model.barcodeBytes())));
  // Leading zeros from right-alignment are stripped; an all-zero field leaves KK unset.
  const size_t significant = digits.find_first_not_of('0');
  if (significant != std::string::npos) towar.KK() = digits.substr(significant);
  towar.Na() = elcomNameFromDevice(data.bytes(static_cast<uint32_t>(model.nameBytes())));
  const uint8_t unit = data.u8();
  const uint8_t flags = data.u8();
  const uint8_t vat = data.u8();
  towar.JM() = (unit >> 5) + 1;
  towar.CO() = (flags & kOpenPriceFlag) != 0;
  if ((flags & kPackagingMask) != 0) towar.KO() = std::to_string(flags & kPackagingMask);
  towar.Va() = vat >> 4;
  // Hundredths times 100 gives the raw ten-thousandths.
  towar.Ce(0) = CUfCurrency::FromRaw(int64_t{data.u32()} * 100);
  data.skip(kGoodsTrailer);
  // A record counts as programmed if its price flag or its open-price bit is set.
  received.programmed = (vat & kPriceGivenFlag) != 0 || (flags & kOpenPriceFlag) != 0;
  return received;
}

ReceivedCounters readElcomCounters(FrameData& data, const ElcomModel& model) {
  ReceivedCounters counters;
  // The counter record carries a bar code field that is skipped, so only its width matters here.
  data.skip(static_cast<uint32_t>(model.barcodeBytes()));
  counters.name = elcomNameFromDevice(data.bytes(static_cast<uint32_t>(model.nameBytes())));
  data.skip(kCounterGap);
  counters.price = CUfCurrency::FromRaw(int64_t{data.u32()} * 100);
  counters.valueValid = elcomValueToMoney(data.f64(), counters.value);
  // The quantity arrives in thousandths, and times 10 gives ten-thousandths: 2000 becomes raw
  // 20000, that is 2.
  counters.quantity = CUfCurrency::FromRaw(int64_t{data.u32()} * 10);
  data.skip(kCounterTrailer);
  return counters;
}

}  // namespace plugelcom
