// The line layouts: what the plug-in sends byte for byte, and how it reads the register's lines.
#include "plugins/sharp/lines.h"

#include <gtest/gtest.h>

#include "devbase/convert.h"
#include "plugins/sharp/protocol.h"

namespace plugsharp {
namespace {

// Takes hundredths and multiplies them by 100 before FromRaw, so money(1234) passes 123400, and
// the goods line shows it as the price 00001234.
CUfCurrency money(int64_t hundredths) { return CUfCurrency::FromRaw(hundredths * 100); }

TEST(SharpLines, LinesSentAreByteExact) {
  struct Case {
    std::string line;
    std::string expected;
  };
  // Goods lines are a 14-character code field, an 8-digit price, a name padded to 16, the
  // department as two quoted digits, and a quoted "0". The deletion line keeps that layout with a
  // zero price, the code between dashes as the name, and department "00". Packaging lines are a
  // two-digit number and an 8-digit price, so 3 becomes "03".
  const Case cases[] = {
      {goodsRecordLine(pluCodeField(5), money(1234), "Ser", 2), "00000000000005,00001234,Ser             ,\"02\",\"0\""},
      {goodsRecordLine(barcodeCodeField("12345"), money(99), "A", 1), "00000000012345,00000099,A               ,\"01\",\"0\""},
      {goodsRecordLine(barcodeCodeField("5901234123457"), money(100), "B", 3),
       "15901234123457,00000100,B               ,\"03\",\"0\""},
      {goodsRecordLine(barcodeCodeField("123456"), money(100), "Nazwa d\xb3u\xbfsza ni\xbf szesna\x9c" "cie", 9),
       "10000000123456,00000100,Nazwa d\xc6u\xcbsza ni,\"09\",\"0\""},  // cut to 16 in the register's set
      {goodsRecordLine(pluCodeField(7), money(100), "Ser \"Gouda\"\r\n", 1),
       "00000000000007,00000100,Ser \"Gouda\"     ,\"01\",\"0\""},  // quotes in their place, no CR of the host's text
      {goodsDeletionLine(pluCodeField(12345)), "00000000012345,00000000,-00000000012345-,\"00\",\"0\""},
      {packagingRecordLine(99, money(50)), "99,00000050"},
      {packagingRecordLine(3, money(0)), "03,00000000"},
      {packagingDeletionLine(7), "07,00000000"},
  };
  // Each built line must match its expected text byte for byte, padding and quotes included.
  for (const Case& c : cases) EXPECT_EQ(c.line, c.expected);
}

// A PLU is zero-padded to 14 digits, and even the largest 32-bit value fits. A barcode of five
// characters or fewer is written as a plain number, so "00042" loses its zeros. From six
// characters on, the leading '1' marks a barcode and the code is right-aligned in the remaining 13
// digits, so a 14-character code keeps its first 13.
TEST(SharpLines, CodeFields) {
  EXPECT_EQ(pluCodeField(0), "00000000000000");
  EXPECT_EQ(pluCodeField(4294967295u), "00004294967295");
  EXPECT_EQ(barcodeCodeField("12345"), "00000000012345");  // 5 characters: a number
  EXPECT_EQ(barcodeCodeField("00042"), "00000000000042");
  EXPECT_EQ(barcodeCodeField("590123"), "10000000590123");
  EXPECT_EQ(barcodeCodeField("5901234123457"), "15901234123457");  // 13 characters
  EXPECT_EQ(barcodeCodeField("59012341234579"), "15901234123457");  // cut to its field
  EXPECT_EQ(barcodeCodeField(""), "00000000000000");

  // Reading reverses this: a leading '1' sets barcode and strips the zeros of the 13 digits after
  // it. Otherwise the leading zeros go, so an all-zero field gives an empty code.
  EXPECT_EQ(readCodeField("15901234123457").code, "5901234123457");
  EXPECT_TRUE(readCodeField("15901234123457").barcode);
  EXPECT_EQ(readCodeField("10000000590123").code, "590123");
  EXPECT_EQ(readCodeField("00000000000005").code, "5");
  EXPECT_FALSE(readCodeField("00000000000005").barcode);
  EXPECT_EQ(readCodeField("00000000000000").code, "");
}

// Readers keep each field's text unconverted, the name's padding and sign characters included, and
// return nothing for a line that breaks the layout.
TEST(SharpLines, ReadersTakeTheLayoutsAndRefuseOthers) {
  const auto goods = readGoodsLine("00000000000005,00001234,Ser             ,\"02\",\"0\"");
  ASSERT_TRUE(goods);
  EXPECT_EQ(goods->code.code, "5");
  EXPECT_EQ(goods->price, "00001234");
  EXPECT_EQ(goods->name, "Ser             ");
  EXPECT_EQ(goods->department, "02");

  const auto department = readDepartmentLine("03,99999999,DZIA\xcf 3         ,\"C  \",\"01\"");
  ASSERT_TRUE(department);
  EXPECT_EQ(department->number, "03");
  EXPECT_EQ(department->status, "01");

  const auto packaging = readPackagingLine("07,150");
  ASSERT_TRUE(packaging);
  EXPECT_EQ(packaging->plu, "07");
  EXPECT_EQ(packaging->price, "150");

  // A sales value may be negative and a quantity may carry a decimal point; both stay text.
  const auto sales = readGoodsSalesLine("15901234123457,-1495,-0.500");
  ASSERT_TRUE(sales);
  EXPECT_EQ(sales->code.code, "5901234123457");
  EXPECT_EQ(sales->value, "-1495");
  EXPECT_EQ(sales->quantity, "-0.500");

  // The line holds the PLU and then two value/quantity pairs; index 1 is the second pair, -100 and
  // -2.
  const auto packagingSales = readPackagingSalesLine("07,150,3,-100,-2");
  ASSERT_TRUE(packagingSales);
  EXPECT_EQ(packagingSales->value[1], "-100");
  EXPECT_EQ(packagingSales->quantity[1], "-2");

  // Separators out of place, fields longer than their widths, missing or extra fields.
  EXPECT_FALSE(readGoodsLine("00000000000005;00001234,Ser             ,\"02\",\"0\""));
  // The department must be quoted, and nothing may follow the last field.
  EXPECT_FALSE(readGoodsLine("00000000000005,00001234,Ser             ,02,\"0\""));
  EXPECT_FALSE(readGoodsLine("00000000000005,00001234,Ser             ,\"02\",\"0\"x"));
  EXPECT_FALSE(readGoodsLine(""));
  // This department line lacks its status field.
  EXPECT_FALSE(readDepartmentLine("03,99999999,DZIA\xcf 3         ,\"C  \""));
  // Nine digits overflow the 8-digit price, and an empty price is refused as well.
  EXPECT_FALSE(readPackagingLine("07,123456789"));
  EXPECT_FALSE(readPackagingLine("07,"));
  // The 15-digit value and the 11-character quantity are each longer than their fields; the third
  // line lacks its quantity.
  EXPECT_FALSE(readGoodsSalesLine("00000000000005,123456789012345,1"));
  EXPECT_FALSE(readGoodsSalesLine("00000000000005,1,12345678901"));
  EXPECT_FALSE(readGoodsSalesLine("00000000000005,1"));
  // The second pair lacks its quantity.
  EXPECT_FALSE(readPackagingSalesLine("07,150,3,-100"));
}

TEST(SharpLines, TheRegistersLettersBothWays) {
  const std::string internal = "\xb9\xe6\xea\xb3\xf1\xf3\x9c\x9f\xbf\xa5\xc6\xca\xa3\xd1\xd3\x8c\x8f\xaf";  // ąćęłńóśźżĄĆĘŁŃÓŚŹŻ
  std::string device;
  // The 18 device codes 0xC3..0xD4 in order, one for each letter of `internal` in its order.
  for (int code = 0xC3; code <= 0xD4; ++code) device.push_back(static_cast<char>(code));
  EXPECT_EQ(internal2dev(internal, sharpEncoding(), 100), device);
  EXPECT_EQ(dev2internal(device, sharpEncoding(), 100), internal);
  // Printable ASCII passes through unchanged.
  EXPECT_EQ(internal2dev("Zupa", sharpEncoding(), 100), "Zupa");
}

}  // namespace
}  // namespace plugsharp
