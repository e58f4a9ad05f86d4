// Amounts and quantities as text in the printer's frames, written and read.
#include <gtest/gtest.h>

#include <iomanip>
#include <limits>
#include <sstream>

#include "directprinter/amount.h"

namespace {

// Puts the '.' character into bits 16 to 23 of the characters word; the plus case below adds '+'
// in bits 8 to 15.
constexpr uint32_t kDot = uint32_t{'.'} << 16;

// The raw values carry four decimals, as the cases show: raw 123450 is 12.3450, which is written
// at precision 2 as "12.35".
CFormatKwoty amountOf(int64_t raw, uint32_t characters, uint32_t flags) {
  CFormatKwoty amount;
  amount.Ustaw(CUfCurrency::FromRaw(raw), characters, flags);
  return amount;
}

TEST(AmountText, Writing) {
  struct Case {
    int64_t raw;
    uint32_t characters;
    uint32_t flags;
    int precision;
    int width;  // of the record
    const char* text;
  };
  const uint32_t sep = CFormatKwoty::kSeparator;
  const uint32_t freeScale = CFormatKwoty::kFreeScale | sep;
  const uint32_t plus = CFormatKwoty::kPlus | sep;
  const int64_t smallest = std::numeric_limits<int64_t>::min();
  for (const Case& c : {
           Case{123450, kDot, sep, 2, 0, "12.35"},      // rounded half away from zero
           Case{-5000, kDot, sep, 2, 0, "-0.50"},
           Case{123450, 0, 0, 2, 0, "1235"},            // no separator
           Case{20000, kDot, sep, 3, 0, "2.000"},
           Case{0, 0, 0, 2, 0, "000"},                  // five zeros, cut to the precision
           Case{500, 0, 0, 2, 0, "5"},
           Case{-500, 0, 0, 2, 0, "-5"},
           Case{5, kDot, sep, 4, 0, "0.0005"},
           Case{5, kDot, sep, 6, 0, "0.000500"},
           Case{125000, kDot, sep, 0, 0, "13"},
           Case{-125000, kDot, sep, 0, 0, "-13"},
           Case{125000, kDot, freeScale, 2, 0, "12.5"},
           Case{30000, kDot, freeScale, 2, 0, "3"},
           Case{15000, kDot | ('+' << 8), plus, 2, 0, "+1.50"},
           Case{smallest, kDot, sep, 4, 0, "-922337203685477.5808"},
           Case{1234567800, kDot, sep, 2, 9, "123456.78"},
       }) {
    std::ostringstream out;
    // The stream's precision sets the decimals written. m_width is the record width, and 0 in
    // these cases means no limit; width 9 exactly fits "123456.78".
    out.precision(c.precision);
    CFormatKwoty amount = amountOf(c.raw, c.characters, c.flags);
    amount.m_width = static_cast<uint32_t>(c.width);
    out << amount;
    EXPECT_TRUE(out.good()) << c.raw;
    EXPECT_EQ(out.str(), c.text) << c.raw << " p=" << c.precision;
  }
}

// "123456.78" needs 9 characters but the width is 5, so the stream fails and not even part of the
// text is written.
TEST(AmountText, TooLongForTheWidthWritesNothingAndFails) {
  std::ostringstream out;
  out.precision(2);
  CFormatKwoty amount = amountOf(1234567800, kDot, CFormatKwoty::kSeparator);
  amount.m_width = 5;
  out << amount;
  EXPECT_TRUE(out.fail());
  EXPECT_EQ(out.str(), "");
}

// The stream's setw, setfill and left pad the finished text: "12.35" is 5 characters padded to 8
// with '*' on the left, and after std::left, "1.00" is padded to 6 on the right.
TEST(AmountText, TheStreamsWidthFillAndAdjustmentApply) {
  std::ostringstream out;
  out.precision(2);
  out << std::setw(8) << std::setfill('*') << amountOf(123450, kDot, CFormatKwoty::kSeparator) << '|'
      << std::left << std::setw(6) << amountOf(10000, kDot, CFormatKwoty::kSeparator) << '|';
  EXPECT_EQ(out.str(), "***12.35|1.00**|");
}

// One read case: the text, the stream precision, the separator character word, the flags, the
// record width, whether skipws stays on, the raw value expected and the text left unread.
struct ReadCase {
  const char* text;
  int precision;
  uint32_t characters;
  uint32_t flags;
  int width;
  bool skipWhiteSpace;
  int64_t raw;
  const char* rest;  // what the stream still holds
};

TEST(AmountText, Reading) {
  const uint32_t sep = CFormatKwoty::kSeparator;
  const uint32_t freeScale = CFormatKwoty::kFreeScale;
  for (const ReadCase& c : {
           ReadCase{"12.5", 2, kDot, sep, 0, false, 125000, ""},
           ReadCase{"12.345", 2, kDot, sep, 0, false, 123500, ""},      // rounded to the precision
           ReadCase{"1234", 2, kDot, sep, 0, false, 123400, ""},        // no separator: the last p digits
           ReadCase{"  7", 0, kDot, sep, 3, false, 70000, ""},          // fill skipped within the width
           ReadCase{"1.23456", 4, kDot, sep, 0, false, 12345, ""},      // cut, not rounded
           ReadCase{"-3.25x", 2, kDot, sep, 0, false, -32500, "x"},    // the end is put back
           ReadCase{"-3.25;9", 2, kDot, sep, 0, true, -32500, "9"},    // ... or consumed
           ReadCase{"12345", 2, 0, 0, 3, false, 12300, "45"},         // the width ends it
           ReadCase{"12", 2, kDot, freeScale, 0, false, 120000, ""},    // free scale: a whole amount
           ReadCase{"12.5", 2, kDot, freeScale | sep, 0, false, 125000, ""},
           ReadCase{"1.2.3", 2, kDot, sep, 0, false, 12000, ".3"},     // one separator only
           ReadCase{"--1", 2, kDot, sep, 0, false, 0, "-1"},           // one minus only
       }) {
    std::istringstream in(c.text);
    in.precision(c.precision);
    // With skipws left on, the character that ends the amount is consumed (the ';' case); with
    // noskipws it stays in the stream.
    if (!c.skipWhiteSpace) in >> std::noskipws;
    CFormatKwoty amount;
    amount.Ustaw(CUfCurrency(), c.characters, c.flags);
    amount.m_width = static_cast<uint32_t>(c.width);
    in >> amount;
    EXPECT_FALSE(in.fail()) << c.text;
    EXPECT_EQ(amount.value(), CUfCurrency::FromRaw(c.raw)) << c.text << " got " << amount.value().GetRaw();
    // Reading may have set eofbit, which would make the iterator below see nothing; clearing it
    // lets the rest be compared.
    in.clear();
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.rest) << c.text;
  }
}

TEST(AmountText, TooManyDigitsMakeTheValueInvalid) {
  // Every text has more digits than are accepted, leading zeros included: the third one is just 1,
  // yet it fails on its length.
  for (const char* text : {"1234567890123456789012345678", "99999999999999999999", "00000000000000000000000000001"}) {
    std::istringstream in(text);
    in.precision(2);
    CFormatKwoty amount;
    in >> amount;
    EXPECT_TRUE(in.fail()) << text;
    EXPECT_FALSE(amount.value().IsValid()) << text;
  }
  // With a width above 18 a significant digit among the first width - 18 characters is too long.
  std::istringstream wide("01000000000000000000");
  wide.precision(0);
  CFormatKwoty amount;
  // Width 20 leaves 2 leading characters that must not hold a significant digit, and the second
  // one holds '1'.
  amount.m_width = 20;
  wide >> amount;
  EXPECT_TRUE(wide.fail());
  EXPECT_FALSE(amount.value().IsValid());
}

TEST(AmountText, WrittenTextReadsBackAsTheRoundedValue) {
  // Raw 49 is 0.0049 and is written as "0.00"; raw 50 is 0.0050 and becomes "0.01". Reading the
  // text back must give the value after Round(2).
  for (int64_t raw : {0ll, 1ll, 49ll, 50ll, 123456789ll, -987654321ll}) {
    std::stringstream text;
    text.precision(2);
    text << amountOf(raw, kDot, CFormatKwoty::kSeparator);
    CFormatKwoty back;
    back.Ustaw(CUfCurrency(), kDot, CFormatKwoty::kSeparator);
    text >> back;
    CUfCurrency expected = CUfCurrency::FromRaw(raw);
    expected.Round(2);
    EXPECT_EQ(back.value(), expected) << raw << " as " << text.str();
  }
}

}  // namespace
