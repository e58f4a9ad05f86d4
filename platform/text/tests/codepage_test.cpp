/*
 * Checks the code page conversions against the system's iconv tables and against fixed
 * expectations. SystemCodepage converts one byte at a time through iconv to UTF-16LE, so each byte
 * of code page 1250 or 852 can be compared with cp1250ToUnicode or cp852ToUnicode; the tests that
 * use it skip when iconv lacks the code page. The other tests need no system support. They check
 * round trips of all 256 bytes through UTF-16 and UTF-8, and the Polish letters in both code
 * pages. They also check that malformed UTF-8, unpaired surrogates and characters a code page
 * lacks become the given fallback and set the lossy flag.
 */
#include "platform/text/codepage.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cerrno>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace dob::text {
namespace {

// These are the bytes iconv must reject in WINDOWS-1250. The library instead maps each of them to
// the code point of the same value, which keeps its mapping one to one over all 256 bytes.
const std::set<int> kUndefinedBytes = {0x81, 0x83, 0x88, 0x90, 0x98};

// Every byte value from 0 to 255 in order, including the nul at position 0, so the round trips
// also cover an embedded nul.
std::string allBytes() {
  std::string bytes;
  for (int b = 0; b < 256; ++b) bytes.push_back(static_cast<char>(b));
  return bytes;
}

// The system's iconv conversion of one byte from a code page (WINDOWS-1250 unless told) to UTF-16LE, or
// nothing when iconv rejects the byte.
class SystemCodepage {
 public:
  // iconv_open returns (iconv_t)-1 on failure. The object keeps that value instead of throwing, so
  // available() can report it and the test can skip.
  explicit SystemCodepage(const char* codepage = "WINDOWS-1250") : cd_(iconv_open("UTF-16LE", codepage)) {}
  ~SystemCodepage() {
    // Only a descriptor that actually opened is closed.
    if (available()) iconv_close(cd_);
  }
  // Copying is deleted because two copies would both close the same descriptor.
  SystemCodepage(const SystemCodepage&) = delete;
  SystemCodepage& operator=(const SystemCodepage&) = delete;

  bool available() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Returns the single UTF-16 unit iconv produces for one byte, or nothing when iconv fails or
  // produces other than exactly one unit.
  std::optional<char16_t> convert(unsigned char byte) {
    // Calling iconv with all null arguments resets the shift state, so each byte is converted
    // independently of the one before.
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char in = static_cast<char>(byte);
    // The four bytes leave room to notice output longer than one unit.
    unsigned char out[4] = {};
    char* inPtr = &in;
    char* outPtr = reinterpret_cast<char*>(out);
    size_t inLeft = 1;
    size_t outLeft = sizeof out;
    // iconv returns (size_t)-1 when the byte is not valid in the source code page; this is how the
    // undefined bytes appear.
    if (iconv(cd_, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1)) return std::nullopt;
    if (sizeof out - outLeft != 2) return std::nullopt;
    // UTF-16LE stores the low byte first, so out {0x04, 0x01} gives 0x0104.
    return static_cast<char16_t>(out[0] | (out[1] << 8));
  }

 private:
  iconv_t cd_;
};

TEST(Codepage, EveryDefinedByteMatchesTheSystemWindows1250Table) {
  SystemCodepage system;
  if (!system.available()) GTEST_SKIP() << "iconv has no WINDOWS-1250";
  for (int b = 0; b < 256; ++b) {
    const auto expected = system.convert(static_cast<unsigned char>(b));
    if (kUndefinedBytes.count(b)) {
      EXPECT_FALSE(expected.has_value()) << "byte " << b;
      continue;
    }
    // ASSERT stops at the first byte iconv cannot convert, because dereferencing an empty optional
    // below would be undefined.
    ASSERT_TRUE(expected.has_value()) << "byte " << b;
    EXPECT_EQ(static_cast<int>(cp1250ToUnicode(static_cast<unsigned char>(b))), static_cast<int>(*expected))
        << "byte " << b;
  }
}

// The library does not reject the undefined bytes: 0x81 maps to U+0081 and U+0081 maps back to
// 0x81.
TEST(Codepage, UndefinedBytesMapToTheC1ControlOfTheSameValue) {
  for (int b : kUndefinedBytes) {
    EXPECT_EQ(static_cast<int>(cp1250ToUnicode(static_cast<unsigned char>(b))), b);
    EXPECT_EQ(unicodeToCp1250(static_cast<char32_t>(b)), b);
  }
}

TEST(Codepage, AllBytesRoundTripThroughUtf16) {
  const std::string bytes = allBytes();
  const std::u16string wide = cp1250ToUtf16(bytes);
  // There is one UTF-16 unit per byte, because cp1250ToUnicode yields a single char16_t for each
  // byte.
  ASSERT_EQ(wide.size(), 256u);
  // lossy starts true, so EXPECT_FALSE proves the conversion cleared it rather than leaving it
  // untouched.
  bool lossy = true;
  EXPECT_EQ(utf16ToCp1250(wide, '?', &lossy), bytes);
  EXPECT_FALSE(lossy);
  // The single-character functions must also round trip every byte, including the undefined ones.
  for (int b = 0; b < 256; ++b) {
    EXPECT_EQ(unicodeToCp1250(cp1250ToUnicode(static_cast<unsigned char>(b))), b) << "byte " << b;
  }
}

TEST(Codepage, AllBytesRoundTripThroughUtf8) {
  const std::string bytes = allBytes();
  // UTF-8 lengths vary from byte to byte, so only the whole text is compared after the round trip.
  const std::string utf8 = cp1250ToUtf8(bytes);
  bool lossy = true;
  EXPECT_EQ(utf8ToCp1250(utf8, '?', &lossy), bytes);
  EXPECT_FALSE(lossy);
}

// 256 distinct code points for 256 bytes means no two bytes share a character, which the round
// trips above depend on.
TEST(Codepage, TheMappingIsOneToOne) {
  std::set<char16_t> seen;
  for (int b = 0; b < 256; ++b) seen.insert(cp1250ToUnicode(static_cast<unsigned char>(b)));
  EXPECT_EQ(seen.size(), 256u);
}

struct Letter {
  unsigned char byte;
  char16_t unicode;
  const char* utf8;
};

// The eighteen Polish letters with their bytes, code points and UTF-8 forms.
const std::vector<Letter> kPolishLetters = {
    {0xA5, 0x0104, "\xC4\x84"}, {0xB9, 0x0105, "\xC4\x85"},  // A ogonek
    {0xC6, 0x0106, "\xC4\x86"}, {0xE6, 0x0107, "\xC4\x87"},  // C acute
    {0xCA, 0x0118, "\xC4\x98"}, {0xEA, 0x0119, "\xC4\x99"},  // E ogonek
    {0xA3, 0x0141, "\xC5\x81"}, {0xB3, 0x0142, "\xC5\x82"},  // L stroke
    {0xD1, 0x0143, "\xC5\x83"}, {0xF1, 0x0144, "\xC5\x84"},  // N acute
    {0xD3, 0x00D3, "\xC3\x93"}, {0xF3, 0x00F3, "\xC3\xB3"},  // O acute
    {0x8C, 0x015A, "\xC5\x9A"}, {0x9C, 0x015B, "\xC5\x9B"},  // S acute
    {0x8F, 0x0179, "\xC5\xB9"}, {0x9F, 0x017A, "\xC5\xBA"},  // Z acute
    {0xAF, 0x017B, "\xC5\xBB"}, {0xBF, 0x017C, "\xC5\xBC"},  // Z dot above
};

TEST(Codepage, PolishLettersConvertBothWays) {
  for (const Letter& l : kPolishLetters) {
    const std::string byte(1, static_cast<char>(l.byte));
    EXPECT_EQ(cp1250ToUnicode(l.byte), l.unicode) << int(l.byte);
    EXPECT_EQ(unicodeToCp1250(l.unicode), l.byte) << int(l.byte);
    EXPECT_EQ(cp1250ToUtf8(byte), l.utf8) << int(l.byte);
    EXPECT_EQ(utf8ToCp1250(l.utf8), byte) << int(l.byte);
    EXPECT_EQ(utf16ToCp1250(std::u16string(1, l.unicode)), byte) << int(l.byte);
  }
}

// Each of these code points must give -1. U+0080 has no byte because 0x80 carries the euro sign,
// and 0x110000 lies above the Unicode range.
TEST(Codepage, CharactersOutsideTheCodePageHaveNoByte) {
  for (char32_t c : {char32_t{0x0080}, char32_t{0x0100}, char32_t{0x00FF}, char32_t{0x20AD}, char32_t{0xFFFD},
                     char32_t{0xFFFF}, char32_t{0x1F600}, char32_t{0x110000}}) {
    EXPECT_EQ(unicodeToCp1250(c), -1) << std::hex << static_cast<unsigned>(c);
  }
}

struct Utf8Case {
  const char* name;
  std::string input;
  std::string expected;  // with '#' as the fallback
  bool lossy;
};

// A well-formed character outside the code page gives one fallback, even when it is four bytes
// long. Malformed input gives one fallback per rejected unit: the overlong slash gives two '#'. A
// truncated sequence gives one '#' for the whole prefix, and the conversion resumes at the next
// ASCII byte, as in "\xE2\x82z" -> "#z".
TEST(Codepage, Utf8InputIsCheckedAndEveryFaultBecomesTheFallback) {
  const std::vector<Utf8Case> cases = {
      {"plain ascii", "PLU 12", "PLU 12", false},
      {"euro sign", "\xE2\x82\xAC", "\x80", false},
      {"character outside 1250", "a\xC4\x80z", "a#z", true},
      {"four-byte character", "\xF0\x9F\x98\x80", "#", true},
      {"overlong slash", "\xC0\xAF", "##", true},
      {"overlong three-byte", "\xE0\x80\xAF", "###", true},
      {"encoded surrogate", "\xED\xA0\x80", "###", true},
      {"above U+10FFFF", "\xF4\x90\x80\x80", "####", true},
      {"lone continuation", "a\x80z", "a#z", true},
      {"truncated at end", "ab\xC5", "ab#", true},
      {"truncated three-byte before ascii", "\xE2\x82z", "#z", true},
      {"invalid lead byte", "\xFF", "#", true},
      {"embedded nul kept", std::string("a\0b", 3), std::string("a\0b", 3), false},
  };
  for (const Utf8Case& c : cases) {
    // lossy starts as the opposite of the expected value, so the check proves the function wrote
    // the flag in both directions.
    bool lossy = !c.lossy;
    EXPECT_EQ(utf8ToCp1250(c.input, '#', &lossy), c.expected) << c.name;
    EXPECT_EQ(lossy, c.lossy) << c.name;
  }
}

struct Utf16Case {
  const char* name;
  std::u16string input;
  std::string expected;
  bool lossy;
};

TEST(Codepage, Utf16InputWithUnpairedSurrogatesBecomesTheFallback) {
  // A valid surrogate pair counts as one character and yields a single '?', while each unpaired
  // surrogate yields its own '?'.
  const std::vector<Utf16Case> cases = {
      {"polish word", u"\u017C\u00F3\u0142w", "\xBF\xF3\xB3w", false},
      {"surrogate pair is one character", u"a\U0001F600b", "a?b", true},
      {"lone high surrogate", std::u16string{u'a', char16_t{0xD800}, u'b'}, "a?b", true},
      {"lone low surrogate", std::u16string{char16_t{0xDC00}}, "?", true},
      {"high surrogate at end", std::u16string{u'x', char16_t{0xDBFF}}, "x?", true},
      {"character outside 1250", u"\u4E2D", "?", true},
  };
  for (const Utf16Case& c : cases) {
    bool lossy = !c.lossy;
    EXPECT_EQ(utf16ToCp1250(c.input, '?', &lossy), c.expected) << c.name;
    EXPECT_EQ(lossy, c.lossy) << c.name;
  }
}

// Each converter is called with the text alone, so these calls rely on the default fallback and
// flag arguments.
TEST(Codepage, EmptyTextsStayEmpty) {
  EXPECT_EQ(cp1250ToUtf16(""), u"");
  EXPECT_EQ(cp1250ToUtf8(""), "");
  EXPECT_EQ(utf16ToCp1250(u""), "");
  EXPECT_EQ(utf8ToCp1250(""), "");
}

// --- Code page 852 ----------------------------------------------------------------------------

TEST(Codepage852, EveryByteMatchesTheSystemTable) {
  // CP852 defines all 256 bytes, so unlike the 1250 test every byte must convert.
  SystemCodepage system("CP852");
  if (!system.available()) GTEST_SKIP() << "iconv has no CP852";
  for (int b = 0; b < 256; ++b) {
    const auto expected = system.convert(static_cast<unsigned char>(b));
    ASSERT_TRUE(expected.has_value()) << "byte " << b;
    EXPECT_EQ(static_cast<int>(cp852ToUnicode(static_cast<unsigned char>(b))), static_cast<int>(*expected))
        << "byte " << b;
  }
}

// Needs no iconv: every byte must map to a distinct character and come back to the same byte,
// making the 852 mapping a bijection.
TEST(Codepage852, EveryByteHasItsOwnCharacterAndComesBack) {
  std::set<char16_t> seen;
  for (int b = 0; b < 256; ++b) {
    const char16_t c = cp852ToUnicode(static_cast<unsigned char>(b));
    seen.insert(c);
    EXPECT_EQ(unicodeToCp852(c), b) << "byte " << b;
  }
  EXPECT_EQ(seen.size(), 256u);
}

TEST(Codepage852, PolishLettersConvertBothWaysWithCodePage1250) {
  // In the order of kPolishLetters: A ogonek, a ogonek, C acute, c acute, ...
  const unsigned char k852[] = {0xA4, 0xA5, 0x8F, 0x86, 0xA8, 0xA9, 0x9D, 0x88, 0xE3,
                                0xE4, 0xE0, 0xA2, 0x97, 0x98, 0x8D, 0xAB, 0xBD, 0xBE};
  std::string text1250;
  std::string text852;
  // k852[i] and kPolishLetters[i] name the same letter, so text1250 and text852 hold the same
  // eighteen letters in the same order.
  for (size_t i = 0; i < kPolishLetters.size(); ++i) {
    const Letter& l = kPolishLetters[i];
    EXPECT_EQ(cp852ToUnicode(k852[i]), l.unicode) << int(l.byte);
    EXPECT_EQ(unicodeToCp852(l.unicode), k852[i]) << int(l.byte);
    text1250.push_back(static_cast<char>(l.byte));
    text852.push_back(static_cast<char>(k852[i]));
  }
  bool lossy = true;
  // The surrounding ASCII must pass through unchanged in both directions, with lossy cleared.
  EXPECT_EQ(cp1250ToCp852("Zupa " + text1250 + " 1,5l", '?', &lossy), "Zupa " + text852 + " 1,5l");
  EXPECT_FALSE(lossy);
  lossy = true;
  EXPECT_EQ(cp852ToCp1250("Zupa " + text852 + " 1,5l", '?', &lossy), "Zupa " + text1250 + " 1,5l");
  EXPECT_FALSE(lossy);
}

TEST(Codepage852, CharactersTheOtherCodePageLacksBecomeTheFallback) {
  struct Case {
    const char* name;
    // Both converters take the text, the fallback and the lossy flag, so one table drives both
    // directions.
    std::string (*convert)(std::string_view, char, bool*);
    std::string input;
    std::string expected;
    bool lossy;
  };
  const Case cases[] = {
      // Characters both code pages hold, at other bytes: degree sign, section sign, u umlaut, no-break space.
      {"shared signs", cp1250ToCp852, "\xb0\xa7\xfc\xa0", "\xf8\xf5\x81\xff", false},
      {"shared signs back", cp852ToCp1250, "\xf8\xf5\x81\xff", "\xb0\xa7\xfc\xa0", false},
      // The euro sign, a dagger and an undefined byte of 1250 have no 852 byte.
      {"euro, dagger, undefined", cp1250ToCp852, "a\x80\x86\x81z", "a???z", true},
      // Box drawing and shades of 852 have no 1250 byte.
      {"box drawing", cp852ToCp1250, "\xc9\xcd\xbb\xb0", "____", true},
  };
  for (const Case& c : cases) {
    bool lossy = !c.lossy;
    // Only "box drawing" starts with 'b', so that case uses '_' and the others use '?'. This shows
    // the fallback argument is honoured rather than a fixed '?'.
    EXPECT_EQ(c.convert(c.input, c.name[0] == 'b' ? '_' : '?', &lossy), c.expected) << c.name;
    EXPECT_EQ(lossy, c.lossy) << c.name;
  }
  EXPECT_EQ(cp1250ToCp852(""), "");
  EXPECT_EQ(cp852ToCp1250(""), "");
}

}  // namespace
}  // namespace dob::text
