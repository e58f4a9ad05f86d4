// The register's frames and records byte for byte: fixed frames, goods record frames, field bytes, packed
// BCD bar codes, names in the register's letters, and the records received.
#include "plugins/elcom/records.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "devbase/devbase.h"

namespace plugelcom {
namespace {

// The unread bytes of a buffer, which is the frame as it would be sent.
std::string bytesOf(const CBufor& frame) { return std::string(frame.GetData(), frame.Unread()); }

CTowar goods(uint32_t plu) {
  CTowar towar;
  towar.Ty() = 'T';
  towar.KP() = plu;
  return towar;
}

// Each fixed frame is 7 bytes: 0xFE, the type, a 16-bit little-endian length of 1, the data byte,
// and a two-byte sum. The sum covers the data only, so it repeats that byte: 99 gives 0x63 and
// then 0x63 0x00.
TEST(ElcomFrames, FixedFramesAreByteExact) {
  struct Case {
    uint8_t type;
    uint8_t byte;
    std::string bytes;
  };
  const Case cases[] = {
      {kOpenFrame, 1, std::string("\xFE\x00\x01\x00\x01\x01\x00", 7)},       // open, register number 1
      {kStatusFrame, 0, std::string("\xFE\x03\x01\x00\x00\x00\x00", 7)},     // acknowledge
      {kEndFrame, 0, std::string("\xFE\x04\x01\x00\x00\x00\x00", 7)},        // end
      {kOpenFrame, 99, std::string("\xFE\x00\x01\x00\x63\x63\x00", 7)},      // open, register number 99
      {kDataFrame, 1, std::string("\xFE\x02\x01\x00\x01\x01\x00", 7)},       // clearing the sales
  };
  for (const Case& c : cases) {
    ElcomFrame frame(kFixedFrameBytes);
    buildOneByteFrame(frame, c.type, c.byte);
    EXPECT_EQ(bytesOf(frame), c.bytes) << int{c.type};
  }
}

TEST(ElcomFrames, TheSumCoversTheDataOnly) {
  ElcomFrame frame(kShortReplyBytes);
  beginFrame(frame, kDataFrame, 300);
  for (int i = 0; i < 250; ++i) frame.Put(0xFF);
  // Only the bytes put after the header count toward the sum: 250 * 0xFF = 63750, which still fits
  // 16 bits. Starting a new frame resets the sum to zero.
  EXPECT_EQ(frame.Sum(), static_cast<uint16_t>(250 * 0xFF));
  beginFrame(frame, kCommandFrame, 6);  // the first byte of a frame starts the sum again
  EXPECT_EQ(frame.Sum(), 0);
}

TEST(ElcomFrames, GoodsRecordFrameShortFormat) {
  CTowar towar = goods(15);
  towar.KK() = "5901234123457";
  towar.Na() = "Chleb";
  towar.JM() = 3;
  towar.CO() = true;
  towar.KO() = "2";
  towar.Va() = 1;
  towar.Ce(0) = CUfCurrency::FromRaw(123400);
  ElcomFrame frame(kShortReplyBytes);
  buildElcomGoodsFrame(frame, detectElcomModel("devbase_Elcom_Euro500T2"), towar, 3, false);
  // The length 0x20 is the 32-byte short-format record. The 3 passed in goes out first, then KP
  // 15, both as 16-bit little-endian values. Next come the 7-byte packed bar code and the 14-byte
  // name padded with zeros. Then unit 0x58 for JM 3, flags 0x82 for open price with packaging 2,
  // VAT 0x1F, and the price 1234 in hundredths. The frame's sum ends it.
  const std::string expected = std::string("\xFE\x02\x20\x00" "\x03\x00" "\x0F\x00", 8) +
                               "\x05\x90\x12\x34\x12\x34\x57" + "Chleb" + std::string(9, '\0') +
                               "\x58\x82\x1F" + std::string("\xD2\x04\x00\x00", 4) + "\x37\x05";
  EXPECT_EQ(bytesOf(frame), expected);
}

TEST(ElcomFrames, DeletionSendsTheDeletedNameAndZeroFlagsAndVat) {
  CTowar towar = goods(15);
  towar.CO() = true;
  towar.Va() = 2;
  struct Case {
    const char* model;
    size_t nameBytes;
  };
  // A deleted item's name is its KP digits followed by a fixed text in the register's letters,
  // padded with zeros to the model's name width (14 or 20). The unit, flags and VAT bytes become
  // 0x18, 0, 0, even though CO and Va are set. The name starts after the two 16-bit fields and the
  // bar code.
  for (const Case c : {Case{"devbase_Elcom_EuroSmart", 14}, Case{"devbase_Elcom_Euro2100TX8", 20}}) {
    const ElcomModel& model = detectElcomModel(c.model);
    ElcomFrame frame(kShortReplyBytes);
    buildElcomGoodsFrame(frame, model, towar, 0, true);
    const std::string data = bytesOf(frame).substr(4, model.sentGoodsRecordBytes());
    const size_t name = 4 + model.barcodeBytes();
    EXPECT_EQ(data.substr(name, c.nameBytes), "15usuni\x80ty" + std::string(c.nameBytes - 10, '\0')) << c.model;
    EXPECT_EQ(data.substr(name + c.nameBytes, 3), std::string("\x18\x00\x00", 3)) << c.model;
  }
}

TEST(ElcomFields, UnitFlagsAndVatBytes) {
  struct Case {
    const char* what;
    void (*set)(CTowar&);
    uint8_t unit, flags, vat;
  };
  // The unit byte is (JM - 1) << 5 | 0x18, with no unit treated as 1: JM 3 gives 0x40 | 0x18 =
  // 0x58. The flags byte is 0x80 for open price ORed with the packaging number, so 12 gives 0x8C.
  // The VAT byte holds Va in the high nibble. Its low nibble is F when a nonzero price is set and
  // E otherwise, so price 0 counts as none.
  const Case cases[] = {
      {"nothing given", [](CTowar&) {}, 0x18, 0x00, 0x0E},
      {"unit 1", [](CTowar& t) { t.JM() = 1; }, 0x18, 0x00, 0x0E},
      {"unit 3", [](CTowar& t) { t.JM() = 3; }, 0x58, 0x00, 0x0E},
      {"unit 8", [](CTowar& t) { t.JM() = 8; }, 0xF8, 0x00, 0x0E},
      {"open price", [](CTowar& t) { t.CO() = true; }, 0x18, 0x80, 0x0E},
      {"packaging 5", [](CTowar& t) { t.KO() = "5"; }, 0x18, 0x05, 0x0E},
      {"open price, packaging 12", [](CTowar& t) { t.CO() = true; t.KO() = "12"; }, 0x18, 0x8C, 0x0E},
      {"VAT 2 with a price", [](CTowar& t) { t.Va() = 2; t.Ce(0) = CUfCurrency::FromRaw(10000); }, 0x18, 0x00, 0x2F},
      {"VAT 1, price 0", [](CTowar& t) { t.Va() = 1; t.Ce(0) = CUfCurrency::FromRaw(0); }, 0x18, 0x00, 0x1E},
      {"VAT 7", [](CTowar& t) { t.Va() = 7; }, 0x18, 0x00, 0x7E},
  };
  for (const Case& c : cases) {
    CTowar towar = goods(1);
    c.set(towar);
    EXPECT_EQ(elcomUnitByte(towar), c.unit) << c.what;
    EXPECT_EQ(elcomFlagsByte(towar), c.flags) << c.what;
    EXPECT_EQ(elcomVatByte(towar), c.vat) << c.what;
  }
}

TEST(ElcomFields, PricesInHundredths) {
  struct Case {
    int64_t raw;
    uint32_t hundredths;
  };
  // Raw currency is divided by 100 and truncated, then clamped to 0..UINT32_MAX. For example,
  // 123499 gives 1234.
  const Case cases[] = {
      {123400, 1234},                     // 12.34 goes out as D2 04 00 00
      {123499, 1234},                     // truncated
      {0, 0},
      {-10000, 0},                        // nothing below 0
      {int64_t{UINT32_MAX} * 100 + 100, UINT32_MAX},  // nothing beyond 32 bits
  };
  for (const Case& c : cases) EXPECT_EQ(elcomHundredths(CUfCurrency::FromRaw(c.raw)), c.hundredths) << c.raw;
}

TEST(ElcomFields, PackedBcdBarCodes) {
  struct Case {
    std::string digits;
    size_t bytes;
    std::string packed;
  };
  // Digits are right-aligned in two-digit nibble pairs with leading zero nibbles, so 13 digits
  // start with a 0 nibble. readElcomBcd returns every nibble, leading zeros included, so only its
  // tail is compared. fitsElcomBcd accepts at most twice as many digits as bytes, and never a
  // non-digit, yet writing and reading keep nibbles above 9 as letters.
  const Case cases[] = {
      {"5901234123457", 7, "\x05\x90\x12\x34\x12\x34\x57"},  // 13 digits: 0 and the first digit, then pairs
      {"12345678901234", 7, "\x12\x34\x56\x78\x90\x12\x34"},
      {"", 7, std::string(7, '\0')},
      {"42", 9, std::string(8, '\0') + "\x42"},
      {"123456789012345678", 9, "\x12\x34\x56\x78\x90\x12\x34\x56\x78"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(writeElcomBcd(c.digits, c.bytes), c.packed) << c.digits;
    EXPECT_TRUE(fitsElcomBcd(c.digits, c.bytes)) << c.digits;
    const std::string read = readElcomBcd(c.packed);
    EXPECT_EQ(read.substr(read.size() - c.digits.size()), c.digits);
  }
  EXPECT_EQ(readElcomBcd("\x05\x90"), "0590");
  EXPECT_EQ(readElcomBcd("\x1F"), "1F");               // a nibble above 9 is kept as a letter
  EXPECT_EQ(writeElcomBcd("1F", 1), "\x1F");           // and goes back the same
  EXPECT_FALSE(fitsElcomBcd("123456789012345", 7));    // 15 digits do not fit 7 bytes
  EXPECT_FALSE(fitsElcomBcd("12x4", 7));
}

TEST(ElcomFields, NamesInTheRegistersLetters) {
  // Each of the 18 letters maps to one register byte, both ways. The field is padded with zero
  // bytes to its width, and converting back restores the name.
  const std::string polish = "\xb9\xe6\xea\xb3\xf1\xf3\x9c\x9f\xbf\xa5\xc6\xca\xa3\xd1\xd3\x8c\x8f\xaf";
  const std::string device = "\x7c\x7e\x80\x82\x84\x86\x88\x8a\x8c\x7b\x7d\x7f\x81\x83\x85\x87\x89\x8b";
  CTowar towar = goods(1);
  towar.Na() = polish;
  EXPECT_EQ(elcomNameField(towar, 20), device + std::string(2, '\0'));
  EXPECT_EQ(elcomNameFromDevice(device + std::string(2, '\0')), polish);
  towar.Na() = "Za\xbf\xf3\xb3\x63 g\xea\x9cl\xb9 ja\x9f\xf1";
  EXPECT_EQ(elcomNameFromDevice(elcomNameField(towar, 20)), towar.Na());

  // Control bytes become spaces and the name is cut to the field width. On the way back, trailing
  // spaces and zero bytes are dropped, including a space after the zeros.
  towar.Na() = "Ser\x09\x0d\x0a\x02" "Gouda 1234567890";  // control bytes become spaces, the field cuts
  EXPECT_EQ(elcomNameField(towar, 14), "Ser    Gouda 1");
  EXPECT_EQ(elcomNameFromDevice(std::string("Mleko  \0\0 ", 10)), "Mleko");
}

void fill(ElcomFrame& frame, const std::string& data) { frame.Append(data.data(), static_cast<uint32_t>(data.size())); }

TEST(ElcomReceived, GoodsRecord) {
  const ElcomModel& model = detectElcomModel("devbase_Elcom_Euro500T10");
  // Short-format record of 7 + 14 + 3 + 4 + 4 = 32 bytes; the last four zero bytes are consumed
  // too. Leading zeros of the bar code are dropped, giving "420". Unit 0x58 reads back as JM 3,
  // flags 0x83 as open price with packaging 3, VAT 0x2F as Va 2, and 1234 hundredths as 12.34. KP
  // comes from the 77 passed in, not from the record.
  const std::string record = std::string("\x00\x00\x00\x00\x00\x04\x20", 7) + "Mas\x82o" + std::string(9, '\0') +
                             "\x58\x83\x2F" + std::string("\xD2\x04\x00\x00" "\0\0\0\0", 8);
  ASSERT_EQ(record.size(), model.goodsRecordBytes());
  ElcomFrame frame(kShortDataBytes);
  fill(frame, record);
  FrameData data(frame);
  const ReceivedGoods received = readElcomGoods(data, model, 77);
  EXPECT_TRUE(received.programmed);
  EXPECT_EQ(data.remaining(), 0u);
  const CTowar& towar = received.towar;
  EXPECT_EQ(towar.KP(), 77u);
  EXPECT_EQ(towar.KK(), "420");
  EXPECT_EQ(towar.Na(), "Mas\xb3o");
  EXPECT_EQ(towar.JM(), 3);
  EXPECT_TRUE(towar.CO());
  EXPECT_EQ(towar.KO(), "3");
  EXPECT_EQ(towar.Va(), 2);
  EXPECT_EQ(towar.Ce(0).GetString(-1), "12.34");
}

TEST(ElcomReceived, AnEmptyRecordIsNotProgrammed) {
  const ElcomModel& model = detectElcomModel("devbase_Elcom_Euro2100TX27");
  ElcomFrame frame(kShortDataBytes);
  // An all-zero record is not programmed and sets neither bar code nor packaging.
  fill(frame, std::string(model.goodsRecordBytes(), '\0'));
  FrameData data(frame);
  const ReceivedGoods received = readElcomGoods(data, model, 1);
  EXPECT_FALSE(received.programmed);
  EXPECT_FALSE(received.towar.Jest(CTowar::pKK));
  EXPECT_FALSE(received.towar.Jest(CTowar::pKO));
}

std::string counterRecord(const ElcomModel& model, double value, uint32_t quantity) {
  // A counter record: bar code, name, three zero field bytes, and a price of 50 hundredths. The
  // value follows as an 8-byte little-endian double, then a 32-bit quantity and four zero bytes.
  // For short format that is 7 + 14 + 3 + 4 + 8 + 4 + 4 = 44.
  std::string record(model.barcodeBytes(), '\0');
  record += "Woda" + std::string(model.nameBytes() - 4, '\0') + std::string(3, '\0');
  record += std::string("\x32\x00\x00\x00", 4);  // price 0.50
  uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  for (int i = 0; i < 8; ++i) record.push_back(static_cast<char>(bits >> (8 * i)));
  for (int i = 0; i < 4; ++i) record.push_back(static_cast<char>(quantity >> (8 * i)));
  return record + std::string(4, '\0');
}

TEST(ElcomReceived, CounterRecordValuesAndQuantities) {
  const ElcomModel& model = detectElcomModel("devbase_Elcom_Euro500T2");
  struct Case {
    double value;
    uint32_t quantity;
    bool valid;
    const char* valueText;
    const char* quantityText;
  };
  // The double holds hundredths and is truncated, so 1234.99 gives 12.34. The quantity holds
  // thousandths, so 1500 gives 1.5. Values beyond 32 bits stay exact, while NaN, infinity and 1e17
  // are marked invalid and read as 0.
  const Case cases[] = {
      {1234.0, 1500, true, "12.34", "1.5"},
      {1234.99, 1, true, "12.34", "0.001"},
      {-250.0, 0, true, "-2.5", "0"},
      {5e11, 4000000000u, true, "5000000000", "4000000"},  // beyond 32 bits, exact
      {std::nan(""), 1, false, "0", "0.001"},
      {std::numeric_limits<double>::infinity(), 1, false, "0", "0.001"},
      {1e17, 1, false, "0", "0.001"},
  };
  for (const Case& c : cases) {
    const std::string record = counterRecord(model, c.value, c.quantity);
    ASSERT_EQ(record.size(), model.counterRecordBytes());
    ElcomFrame frame(kShortDataBytes);
    fill(frame, record);
    FrameData data(frame);
    const ReceivedCounters counters = readElcomCounters(data, model);
    EXPECT_EQ(data.remaining(), 0u);
    EXPECT_FALSE(data.isShort());
    EXPECT_EQ(counters.valueValid, c.valid) << c.value;
    EXPECT_EQ(counters.value.GetString(-1), c.valueText) << c.value;
    EXPECT_EQ(counters.quantity.GetString(-1), c.quantityText) << c.value;
    EXPECT_EQ(counters.price.GetString(-1), "0.5");
    EXPECT_EQ(counters.name, "Woda");
  }
}

TEST(ElcomReceived, ReadingPastTheDataIsShort) {
  ElcomFrame frame(kShortDataBytes);
  fill(frame, "\x01");
  FrameData data(frame);
  // A two-byte read with one byte left still returns a value, but marks the data as short.
  EXPECT_EQ(data.u16(), 1);
  EXPECT_TRUE(data.isShort());
}

TEST(ElcomModels, TheTableAndAnUnknownModel) {
  struct Case {
    const char* id;
    int number;
    uint8_t code;
    uint32_t capacity;
    bool longFormat;
  };
  // The table gives number, code and capacity, with both Euro2100 models sharing code 23. An
  // unknown id gives number 0 and zeros. Long format means 40-byte goods records and 52-byte
  // counter records instead of 32 and 44. Only models 6 and 7 break the line before a transaction.
  const Case cases[] = {
      {"devbase_Elcom_Euro500T2", 1, 10, 2000, false},   {"devbase_Elcom_Euro500T10", 2, 11, 10000, false},
      {"devbase_Elcom_Euro500TX2", 3, 13, 2000, false},  {"devbase_Elcom_Euro500TX10", 4, 14, 10000, false},
      {"devbase_Elcom_EuroSmart", 5, 18, 2000, false},   {"devbase_Elcom_Euro2100TX8", 6, 23, 8000, true},
      {"devbase_Elcom_Euro2100TX27", 7, 23, 27000, true}, {"devbase_Elcom_Euro600", 0, 0, 0, false},
  };
  for (const Case& c : cases) {
    const ElcomModel& model = detectElcomModel(c.id);
    EXPECT_EQ(model.number, c.number) << c.id;
    EXPECT_EQ(model.code, c.code) << c.id;
    EXPECT_EQ(model.capacity, c.capacity) << c.id;
    EXPECT_EQ(model.longFormat, c.longFormat) << c.id;
    EXPECT_EQ(model.breakBeforeTransaction(), c.number >= 6) << c.id;
    EXPECT_EQ(model.sentGoodsRecordBytes(), c.longFormat ? 40u : 32u) << c.id;
    EXPECT_EQ(model.goodsRecordBytes(), c.longFormat ? 40u : 32u) << c.id;
    EXPECT_EQ(model.counterRecordBytes(), c.longFormat ? 52u : 44u) << c.id;
  }
}

TEST(ElcomErrors, TextsWithTheirCode) {
  // Each text ends with its code in the same parenthesised form. A code with no text of its own,
  // such as 20, still gets one.
  EXPECT_EQ(elcomErrorMessage(3), "Otwarty paragon uniemo\xbfliwia po\xb3\xb9" "czenie z kas\xb9 (b\xb3\xb9" "d nr 3)");
  EXPECT_EQ(elcomErrorMessage(18), "Zdublowana nazwa towaru (b\xb3\xb9" "d nr 18)");
  EXPECT_EQ(elcomErrorMessage(20), "Nieznany b\xb3\xb9" "d (b\xb3\xb9" "d nr 20)");
  EXPECT_EQ(elcomErrorMessage(26), "Nieprawid\xb3owy kod kreskowy (b\xb3\xb9" "d nr 26)");
}

}  // namespace
}  // namespace plugelcom
