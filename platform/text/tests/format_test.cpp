/*
 * Tests format, vformat, snprintfMsvc and vsnprintfMsvc against tables of cases, each row holding
 * the format, the expected text and the output computed while the table is built. Where glibc and
 * the Microsoft runtime agree, sameAsGlibc takes the expected text from the C library itself.
 * Where they differ, the tests fix the expected outputs: zero padding of texts, I64/I32/I length
 * modifiers, LONG values, %p as bare hex digits, wide texts converted to code page 1250, and
 * unknown conversions copied through. Lengths beyond an int are refused with std::length_error, or
 * with -1 from the bounded form. The bounded form writes into a buffer pre-filled with a marker
 * byte, so any byte it left alone shows up in the comparison.
 */
#include "platform/text/format.h"

#include "platform/os/wintypes.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace dob::text {
namespace {

// `format` serves only the failure message. `actual` is computed while the row is built, so an
// exception from format fails the whole test rather than the one row.
struct Case {
  std::string format;
  std::string expected;
  std::string actual;
};

// The index tells rows apart, because some formats appear twice (two "%p" rows, two "%I64d" rows).
void expectTable(const std::vector<Case>& cases) {
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(cases[i].actual, cases[i].expected) << "case " << i << ": \"" << cases[i].format << '"';
  }
}

// The C library's own output, for the forms where it and the Microsoft runtime agree.
std::string glibc(const char* fmt, ...) {
  // Two passes: vsnprintf with a null buffer measures the length n, then a second call fills n + 1
  // bytes. A va_list can be walked only once, so the second call gets the copy `again`. For
  // example, "%d" with 42 gives n = 2, fills "42\0" and is cut back to "42".
  va_list args;
  va_start(args, fmt);
  va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(nullptr, 0, fmt, args);
  std::string text(static_cast<std::size_t>(n) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), fmt, again);
  va_end(again);
  va_end(args);
  text.resize(static_cast<std::size_t>(n));
  return text;
}

// Both runtimes get the same arguments. The elements of the braced list are evaluated left to
// right, so glibc runs before format.
template <typename... A>
Case sameAsGlibc(const char* fmt, A... args) {
  return {fmt, glibc(fmt, args...), format(fmt, args...)};
}

// Objects passed through the variable argument list are refused when compiling.
template <typename T>
concept FormatAccepts = requires(T value, char* buffer) {
  format("%s", value);
  snprintfMsvc(buffer, 4, "%s", value);
};
enum class Kind { Plu };
static_assert(FormatAccepts<const char*>);
static_assert(FormatAccepts<int>);
static_assert(FormatAccepts<double>);
static_assert(FormatAccepts<Kind>);
static_assert(FormatAccepts<std::nullptr_t>);
// Strings are refused by value and by reference alike, so a missing .c_str() cannot slip through.
static_assert(!FormatAccepts<std::string>);
static_assert(!FormatAccepts<const std::string&>);
static_assert(!FormatAccepts<std::string_view>);

TEST(Format, AgreesWithGlibcWhereTheRuntimesAgree) {
  const std::vector<Case> cases = {
      sameAsGlibc("plain text"),
      sameAsGlibc("%d|%d|%d", 0, 42, -42),
      sameAsGlibc("%d %d", INT_MIN, INT_MAX),
      sameAsGlibc("%i", -1),
      sameAsGlibc("[%5d][%-5d][%05d]", 42, 42, -42),
      sameAsGlibc("[%+d][% d][%+ d][% d]", 42, 42, 42, -42),
      sameAsGlibc("[%.3d][%8.3d][%08.3d][%-08d]", 7, -7, 7, 7),
      sameAsGlibc("[%.0d][%5.0d][%.d]", 0, 0, 0),
      sameAsGlibc("%u %u", 0u, 4294967295u),
      sameAsGlibc("%x %X %o", 255u, 255u, 8u),
      sameAsGlibc("[%#x][%#X][%#o][%#o][%#.0o]", 255u, 0u, 8u, 0u, 0u),
      sameAsGlibc("[%#08x][%-#8x][%#8.4X]", 255u, 255u, 255u),
      sameAsGlibc("%+u % x", 5u, 5u),
      sameAsGlibc("%hd %hu %hhd %hhu", 70000, 65537u, 200, 257u),
      sameAsGlibc("%lld %llu %llx", LLONG_MIN, ULLONG_MAX, 0x123456789abcdefULL),
      sameAsGlibc("%zu %zd %jd", std::size_t{1} << 40, std::ptrdiff_t{-5}, INTMAX_MIN),
      sameAsGlibc("[%*d][%-*d][%*d]", 5, 42, 5, 42, -5, 42),
      sameAsGlibc("[%.*d][%.*d][%*.*d]", 4, 7, -1, 7, 6, 3, 7),
      sameAsGlibc("[%c][%3c][%-3c]", 'A', 'B', 'C'),
      sameAsGlibc("[%s][%5s][%-5s][%.2s][%5.1s][%s]", "abc", "abc", "abc", "abc", "abc", ""),
      sameAsGlibc("[%- 16s][% 13s][% 10d]", "Chleb", "5901234", 12),
      sameAsGlibc("%f %.2f %.3f", 3.14159, 2.5, -0.0005),
      sameAsGlibc("[%10.2f][%-10.2f][%010.2f][%+.1f][% .1f]", 1.5, 1.5, -3.5, 1.25, 1.25),
      sameAsGlibc("%e %E %.0e", 12345.678, 0.000123, 5e10),
      sameAsGlibc("%g %G %g %#g", 0.0001, 1e20, 100000.0, 1.5),
      sameAsGlibc("[%#.0f][%.0f][%.0f]", 3.0, 2.5, 3.5),
      sameAsGlibc("[%*.*f]", 9, 3, 2.0 / 3.0),
      sameAsGlibc("%Lf %.1Le", 1.5L, 2.25L),
      sameAsGlibc("%f %f %f", 1.0 / 0.0, -1.0 / 0.0, 0.0 / 0.0),
      sameAsGlibc("100%% [%5s] %%", "x"),
      sameAsGlibc("%s=%d;%c;%.2f", "PLU", 12, 'x', 9.999),
      sameAsGlibc("%.13000g|%.13000Lg|%.13000G", 0.1, 0.1L, 4.9e-324),
  };
  expectTable(cases);
}

// Unlike glibc, '0' pads %s and %c with zeros. Precision cuts first ("%06.2s" of "1250" gives
// "12", then "000012"). '-' wins over '0' and pads with spaces on the right. A sign inside the
// text stays where it is ("000000-12"). A width shorter than the text leaves the text whole.
TEST(Format, ZeroFlagPadsTextsWithZerosLikeNumbers) {
  const std::vector<Case> cases = {
      {"%06s", "001250", format("%06s", "1250")},
      {"%013s", "0000000000123", format("%013s", "123")},
      {"1%013s,", "10000000000123,", format("1%013s,", "123")},
      {"%04s", "0000", format("%04s", "")},
      {"%02s", "12345", format("%02s", "12345")},
      {"%09s", "000000-12", format("%09s", "-12")},
      {"%06.2s", "000012", format("%06.2s", "1250")},
      {"%0*s", "0007", format("%0*s", 4, "7")},
      {"%03c", "00A", format("%03c", 'A')},
      {"%-06s|", "1250  |", format("%-06s|", "1250")},
      {"%6s", "  1250", format("%6s", "1250")},
      {"%07s", "0000000", format("%07s", "0000000")},
  };
  expectTable(cases);
}

TEST(Format, MicrosoftLengthModifiers) {
  // 0x80004005 as a signed LONG is negative; "%08lX" must still print its 32 bits as "80004005".
  // `big` fits a DWORD but not a signed 32-bit value.
  const LONG hresult = static_cast<LONG>(0x80004005u);
  const DWORD big = 4000000000u;
  const std::vector<Case> cases = {
      {"%I64d", "-9223372036854775808", format("%I64d", INT64_MIN)},
      {"%I64d", "9223372036854775807", format("%I64d", INT64_MAX)},
      {"%s%I64d", "-1234", format("%s%I64d", "-", std::int64_t{1234})},
      {"%I64u", "18446744073709551615", format("%I64u", UINT64_MAX)},
      {"%I64X", "DEADBEEFCAFE", format("%I64X", std::uint64_t{0xDEADBEEFCAFE})},
      {"%010I64d", "-000000042", format("%010I64d", std::int64_t{-42})},
      {"%I32d", "-7", format("%I32d", -7)},
      {"%Iu", "1099511627776", format("%Iu", std::size_t{1} << 40)},
      {"%ld (32-bit long)", "-5", format("%ld", LONG{-5})},
      {"%08lX", "80004005", format("%08lX", hresult)},
      {"%lu", "4000000000", format("%lu", big)},
      {"%ld.%ld.%ld", "1.2.3", format("%ld.%ld.%ld", LONG{1}, LONG{2}, LONG{3})},
  };
  expectTable(cases);
}

// %p prints 16 upper-case hex digits with no prefix, and a width pads with spaces. A null text
// prints "(null)", which precision and width treat like any other text.
TEST(Format, PointersAndNullTexts) {
  const std::vector<Case> cases = {
      {"%p", "0000000000001234", format("%p", reinterpret_cast<void*>(0x1234))},
      {"%p", "0000000000000000", format("%p", static_cast<void*>(nullptr))},
      {"[%20p]", "[    00000000DEADBEEF]", format("[%20p]", reinterpret_cast<void*>(0xDEADBEEF))},
      {"%s of null", "(null)", format("%s", static_cast<const char*>(nullptr))},
      {"%.3s of null", "(nu", format("%.3s", static_cast<const char*>(nullptr))},
      {"%8s of null", "  (null)", format("%8s", static_cast<const char*>(nullptr))},
      {"%ls of null", "(null)", format("%ls", static_cast<const char16_t*>(nullptr))},
  };
  expectTable(cases);
}

// The bytes are the code page 1250 forms of the letters. A character outside the code page becomes
// one '?', and a surrogate pair counts as one character, so "%.1ls" keeps exactly that '?'. Zero
// padding is applied after conversion: four bytes, so "%06ls" adds two zeros. %lc and %C take the
// character promoted to unsigned.
TEST(Format, WideTextsAreConvertedToCodePage1250) {
  const char16_t* turtle = u"\u017C\u00F3\u0142w";  // "zolw" with Polish letters
  const std::vector<Case> cases = {
      {"%ls", "\xBF\xF3\xB3w", format("%ls", turtle)},
      {"%S", "\xBF\xF3\xB3w", format("%S", turtle)},
      {"%ws", "\xBF\xF3\xB3w", format("%ws", turtle)},
      {"%.2ls", "\xBF\xF3", format("%.2ls", turtle)},
      {"%06ls", "00\xBF\xF3\xB3w", format("%06ls", turtle)},
      {"%ls outside 1250", "a?b", format("%ls", u"a\u4E2Db")},
      {"%.1ls surrogate pair", "?", format("%.1ls", u"\U0001F600z")},
      {"%hs", "abc", format("%hs", "abc")},
      {"%hS", "abc", format("%hS", "abc")},
      {"%lc", "\xB3", format("%lc", static_cast<unsigned>(u'\u0142'))},
      {"%C", "\xA3", format("%C", static_cast<unsigned>(u'\u0141'))},
      {"%lc outside 1250", "?", format("%lc", 0x4E2Du)},
      {"%hc", "x", format("%hc", 'x')},
  };
  expectTable(cases);
}

// An unknown conversion is copied with its flags and width, and a trailing '%' or unfinished
// specification is kept as text. %n consumes its pointer, so the later %d still gets 2, but it
// stores nothing, which leaves `written` at -1.
TEST(Format, UnknownConversionsAreCopiedAndPercentNWritesNothing) {
  int written = -1;
  const std::vector<Case> cases = {
      {"%y", "%y", format("%y")},
      {"%5y then %d", "%5y then 3", format("%5y then %d", 3)},
      {"trailing %", "abc%", format("abc%")},
      {"trailing %-0", "abc%-0", format("abc%-0")},
      {"%d%n%d", "12", format("%d%n%d", 1, &written, 2)},
  };
  expectTable(cases);
  EXPECT_EQ(written, -1);
}

// A width of 70000 gives 69999 zeros followed by the '5'.
TEST(Format, LongTextsAreComplete) {
  const std::string longText(100000, 'x');
  EXPECT_EQ(format("<%s>", longText.c_str()), "<" + longText + ">");
  const std::string padded = format("%0*d", 70000, 5);
  ASSERT_EQ(padded.size(), 70000u);
  EXPECT_EQ(padded.find_first_not_of('0'), 69999u);
}

// The leading "x" plus a width or precision of INT_MAX makes the result one byte longer than an
// int can count. The bounded form returns -1 even when it only measures. The last format overflows
// while its width is being read.
TEST(Format, TextsLongerThanAnIntCanHoldAreRefused) {
  EXPECT_THROW(format("x%*d", INT_MAX, 1), std::length_error);
  EXPECT_THROW(format("x%*s", INT_MAX, "a"), std::length_error);
  EXPECT_THROW(format("x%.*d", INT_MAX, 1), std::length_error);
  EXPECT_THROW(format("x%2147483647f", 1.0), std::length_error);
  EXPECT_THROW(format("x%.2147483647e", 1.0), std::length_error);
  EXPECT_THROW(format("%99999999999999999999d", 1), std::length_error);
  char buffer[8];
  EXPECT_EQ(snprintfMsvc(buffer, sizeof buffer, "x%*d", INT_MAX, 1), -1);
  EXPECT_EQ(snprintfMsvc(nullptr, 0, "x%*d", INT_MAX, 1), -1);
}

// %g drops trailing zeros, so a precision of INT_MAX yields only the digits the double really has:
// 0.1 has far fewer than 1000, which is why "%.1000g" matches. No INT_MAX-long text is ever built.
TEST(Format, HugeGeneralPrecisionGivesAllDigitsWithoutBuildingTheZeros) {
  EXPECT_EQ(format("%.2147483647g", 0.5), "0.5");
  EXPECT_EQ(format("%.*g", INT_MAX, 0.1), glibc("%.1000g", 0.1));
}

// A null format throws std::invalid_argument from format, while the bounded form returns -1
// instead.
TEST(Format, NullFormatIsRefused) {
  EXPECT_THROW(format(nullptr), std::invalid_argument);
  char buffer[4];
  EXPECT_EQ(snprintfMsvc(buffer, sizeof buffer, nullptr), -1);
}

// ---- the bounded form ----

constexpr char kUntouched = '\x7F';

// `count` is the buffer size passed to snprintfMsvc, and `result` is its expected return value.
struct BoundedCase {
  const char* name;
  std::size_t count;
  int result;
  std::string bytes;  // the bytes at the start of the buffer afterwards (terminator included when written)
};

// "%06s" of "1250" is the 6 bytes "001250". A count of 7 also gets the terminator; a count of 6
// gets the text but no terminator. Any smaller count receives the first count bytes and returns
// -1.
TEST(Format, BoundedFormFollowsTheVsnprintfContract) {
  const std::vector<BoundedCase> cases = {
      {"fits with room for the terminator", 7, 6, std::string("001250\0", 7)},
      {"fits exactly: no terminator", 6, 6, "001250" + std::string(1, kUntouched)},
      {"one byte short: truncated, no terminator", 5, -1, "00125" + std::string(1, kUntouched)},
      {"cut inside the padding", 2, -1, "00" + std::string(1, kUntouched)},
      {"no room at all", 0, -1, std::string(1, kUntouched)},
  };
  for (const BoundedCase& c : cases) {
    char buffer[16];
    // The marker fill makes bytes that were not written distinguishable from written ones,
    // terminators included.
    std::memset(buffer, kUntouched, sizeof buffer);
    EXPECT_EQ(snprintfMsvc(buffer, c.count, "%06s", "1250"), c.result) << c.name;
    EXPECT_EQ(std::string(buffer, c.bytes.size()), c.bytes) << c.name;
  }
}

// A null buffer with count 0 measures: "12345-ab" is 8. A null buffer with a nonzero count is
// refused. Count 0 writes nothing even for an empty format; with room, the empty format writes
// just the terminator.
TEST(Format, BoundedFormMeasuresWithNullBufferAndRefusesBadArguments) {
  EXPECT_EQ(snprintfMsvc(nullptr, 0, "%d-%s", 12345, "ab"), 8);
  EXPECT_EQ(snprintfMsvc(nullptr, 5, "%d", 1), -1);
  char buffer[4];
  std::memset(buffer, kUntouched, sizeof buffer);
  EXPECT_EQ(snprintfMsvc(buffer, 0, ""), 0);
  EXPECT_EQ(buffer[0], kUntouched);
  EXPECT_EQ(snprintfMsvc(buffer, sizeof buffer, ""), 0);
  EXPECT_EQ(buffer[0], '\0');
}

// A caller that receives a va_list, as frame builders do.
int formatInto(char* buffer, std::size_t count, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  const int first = vsnprintfMsvc(buffer, count, fmt, args);
  const std::string again = vformat(fmt, args);  // the list may be used again: both copy it
  va_end(args);
  EXPECT_EQ(std::string(buffer), again);
  return first;
}

TEST(Format, VaListFormsAgreeWithEachOther) {
  char buffer[32];
  // "12,3,4,A,5,H" is 12 characters, the value the bounded form returns.
  EXPECT_EQ(formatInto(buffer, sizeof buffer, "%s,%d,%d,%c,%d,H", "12", 3, 4, 'A', 5), 12);
  EXPECT_STREQ(buffer, "12,3,4,A,5,H");
}

}  // namespace
}  // namespace dob::text
