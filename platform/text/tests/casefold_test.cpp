#include "platform/text/casefold.h"

#include "platform/text/codepage.h"

#include <gtest/gtest.h>
#include <locale.h>
#include <wctype.h>

#include <string>
#include <vector>

namespace dob::text {
namespace {

struct CasePair {
  unsigned char upper;
  unsigned char lower;
};

// The nine pairs of Polish letters in code page 1250.
const std::vector<CasePair> kPolishPairs = {
    {0xA5, 0xB9},  // A ogonek
    {0xC6, 0xE6},  // C acute
    {0xCA, 0xEA},  // E ogonek
    {0xA3, 0xB3},  // L stroke
    {0xD1, 0xF1},  // N acute
    {0xD3, 0xF3},  // O acute
    {0x8C, 0x9C},  // S acute
    {0x8F, 0x9F},  // Z acute
    {0xAF, 0xBF},  // Z dot above
};

char ch(unsigned char b) { return static_cast<char>(b); }

TEST(Casefold, PolishLettersFoldBothWays) {
  for (const CasePair& p : kPolishPairs) {
    EXPECT_EQ(toUpper1250(ch(p.lower)), ch(p.upper)) << int(p.lower);
    EXPECT_EQ(toLower1250(ch(p.upper)), ch(p.lower)) << int(p.upper);
    EXPECT_EQ(toUpper1250(ch(p.upper)), ch(p.upper)) << int(p.upper);
    EXPECT_EQ(toLower1250(ch(p.lower)), ch(p.lower)) << int(p.lower);
    EXPECT_TRUE(equalsNoCase1250(std::string(1, ch(p.upper)), std::string(1, ch(p.lower)))) << int(p.upper);
  }
}

// Unicode's simple case mapping, taken from the C library under a UTF-8 locale, restricted
// to code page 1250: a byte changes only when the mapped character has a byte of its own.
class UnicodeCase {
 public:
  UnicodeCase() : locale_(newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0))) {}
  ~UnicodeCase() {
    if (locale_) freelocale(locale_);
  }
  UnicodeCase(const UnicodeCase&) = delete;
  UnicodeCase& operator=(const UnicodeCase&) = delete;

  bool available() const { return locale_ != static_cast<locale_t>(0); }

  unsigned char upper(unsigned char b) const { return mapped(b, towupper_l(unicodeOf(b), locale_)); }
  unsigned char lower(unsigned char b) const { return mapped(b, towlower_l(unicodeOf(b), locale_)); }

 private:
  static wint_t unicodeOf(unsigned char b) { return cp1250ToUnicode(b); }
  static unsigned char mapped(unsigned char b, wint_t c) {
    const int byte = unicodeToCp1250(static_cast<char32_t>(c));
    return byte < 0 ? b : static_cast<unsigned char>(byte);
  }

  locale_t locale_;
};

TEST(Casefold, EveryByteFoldsAsUnicodeSaysWithinTheCodePage) {
  UnicodeCase unicode;
  if (!unicode.available()) GTEST_SKIP() << "no C.UTF-8 locale";
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<unsigned char>(b);
    EXPECT_EQ(static_cast<unsigned char>(toUpper1250(ch(byte))), unicode.upper(byte)) << "byte " << b;
    EXPECT_EQ(static_cast<unsigned char>(toLower1250(ch(byte))), unicode.lower(byte)) << "byte " << b;
  }
}

TEST(Casefold, BytesWithoutACasePairStay) {
  for (unsigned char b : {0x00, 0x30, 0x5F, 0x80, 0xB5, 0xD7, 0xDF, 0xF7, 0xFF}) {
    EXPECT_EQ(toUpper1250(ch(b)), ch(b)) << int(b);
    EXPECT_EQ(toLower1250(ch(b)), ch(b)) << int(b);
  }
}

TEST(Casefold, WholeTextsFold) {
  const std::string lower = utf8ToCp1250("za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87 g\xC4\x99\xC5\x9Bl\xC4\x85 ja\xC5\xBA\xC5\x84 1250!");
  const std::string upper = utf8ToCp1250("ZA\xC5\xBB\xC3\x93\xC5\x81\xC4\x86 G\xC4\x98\xC5\x9AL\xC4\x84 JA\xC5\xB9\xC5\x83 1250!");
  EXPECT_EQ(upper1250(lower), upper);
  EXPECT_EQ(lower1250(upper), lower);
  EXPECT_EQ(upper1250(""), "");
  EXPECT_EQ(upper1250(std::string("a\0b", 3)), std::string("A\0B", 3));
}

struct CompareCase {
  std::string a;
  std::string b;
  int sign;  // expected sign of compareNoCase1250(a, b)
};

int signOf(int v) { return (v > 0) - (v < 0); }

TEST(Casefold, CompareIgnoresCaseAndOrdersByFoldedBytes) {
  const std::string ZDot(1, ch(0xAF));
  const std::string zDot(1, ch(0xBF));
  const std::vector<CompareCase> cases = {
      {"ster_uni.xml", "STER_UNI.XML", 0},
      {"Kasa" + ZDot, "KASA" + zDot, 0},
      {"", "", 0},
      {"abc", "abd", -1},
      {"ABD", "abc", 1},
      {"ab", "abc", -1},
      {"abc", "AB", 1},
      {"a", "_", 1},  // folded to lower case first, as _stricmp does: 'a' (0x61) > '_' (0x5F)
      {"z", zDot, -1},  // bytes above 0x7F order after ASCII
      {std::string(1, ch(0xD7)), std::string(1, ch(0xF7)), -1},  // multiplication and division signs differ
      {std::string("a\0b", 3), std::string("A\0B", 3), 0},
      {std::string("a\0b", 3), std::string("a\0c", 3), -1},
  };
  for (const CompareCase& c : cases) {
    EXPECT_EQ(signOf(compareNoCase1250(c.a, c.b)), c.sign) << '"' << c.a << "\" vs \"" << c.b << '"';
    EXPECT_EQ(signOf(compareNoCase1250(c.b, c.a)), -c.sign) << '"' << c.b << "\" vs \"" << c.a << '"';
    EXPECT_EQ(equalsNoCase1250(c.a, c.b), c.sign == 0) << '"' << c.a << "\" vs \"" << c.b << '"';
  }
}

}  // namespace
}  // namespace dob::text
