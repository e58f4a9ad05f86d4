/*
 * Tests the text-to-value converters with their range checks and error numbers, the CP1250 and
 * device-encoding conversions, and CDateTime. The converters report failures through the shared
 * error state, not through their return value. So each table case clears that state first, then
 * checks both the returned value and GetErrorNum. The date tests run in a fixture that sets TZ to
 * Europe/Warsaw and puts back the caller's TZ, or its absence, afterwards.
 */
#include "devbase/convert.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>

#include "devbase/errors.h"
#include "devbase/tests/testfolder.h"

namespace {

// Full-range bounds, so the currency and int tables can test parsing without a range check getting
// in the way.
constexpr int64_t kCyMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kCyMax = std::numeric_limits<int64_t>::max();
constexpr int32_t kIntMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kIntMax = std::numeric_limits<int32_t>::max();

// Detaches any report before ClearError, so clearing writes no message and every case starts from
// error number 0.
void resetErrors() {
  ErrorSetRaport(nullptr);
  ClearError("");
}

struct UCase {
  const char* text;
  uint32_t min, max;
  uint32_t value;
  int error;
};

// With min and max both 0 there is no range check ("4294967295" passes). Trailing junk, even one
// trailing space, gives 9, but a leading space is accepted. Below min, or a minus sign, gives 10,
// and above max gives 11. A value past 32 bits is clamped to 4294967295 with 11. On a failure the
// parsed prefix is still returned, for example 12 from "12a".
TEST(Str2u, Table) {
  for (const UCase& c : {UCase{"12", 1, 999999, 12, 0}, UCase{"12a", 1, 999999, 12, 9}, UCase{"", 0, 0, 0, 0},
                         UCase{"0", 1, 999999, 0, 10}, UCase{" 12 ", 1, 999999, 12, 9}, UCase{" 12", 1, 999999, 12, 0},
                         UCase{"1000000", 1, 999999, 1000000, 11}, UCase{"4294967295", 0, 0, 4294967295u, 0},
                         UCase{"4294967296", 0, 0, 4294967295u, 11}, UCase{"99999999999999999999999", 0, 0, 4294967295u, 11},
                         UCase{"-1", 0, 0, 0, 10}, UCase{"+7", 0, 0, 7, 0}, UCase{"abc", 0, 0, 0, 9}}) {
    resetErrors();
    EXPECT_EQ(str2u(c.text, c.min, c.max), c.value) << c.text;
    EXPECT_EQ(GetErrorNum(), c.error) << c.text;
  }
}

struct ICase {
  const char* text;
  int32_t min, max;
  int32_t value;
  int error;
};

// A max below min turns the range check off ("5" with 1, 0 gives no error), while an empty text is
// still 0 and fails min 1 with 10. A value past the int32 limits is clamped to the nearer limit
// with 11 above or 10 below.
TEST(Str2i, Table) {
  for (const ICase& c : {ICase{"", kIntMin, kIntMax, 0, 0}, ICase{"", 1, kIntMax, 0, 10}, ICase{"-5", kIntMin, kIntMax, -5, 0},
                         ICase{"2147483647", kIntMin, kIntMax, kIntMax, 0}, ICase{"2147483648", kIntMin, kIntMax, kIntMax, 11},
                         ICase{"-2147483649", kIntMin, kIntMax, kIntMin, 10}, ICase{"5", 1, 4, 5, 11},
                         ICase{"5", 1, 0, 5, 0}, ICase{"5x", 1, 4, 5, 9}}) {
    resetErrors();
    EXPECT_EQ(str2i(c.text, c.min, c.max), c.value) << c.text;
    EXPECT_EQ(GetErrorNum(), c.error) << c.text;
  }
}

struct CyCase {
  const char* text;
  int decimals;
  int64_t min, max;
  int64_t value;
  int error;
};

// Values are in units of 1/10000: "12.25" gives 122500, and digits past the fourth decimal are
// cut, not rounded. Trailing spaces pass after a fraction but give 12 after a bare integer. With
// decimals 2 the digits carry an implied point ("1250" is 12.50), and a written point is error 12,
// keeping only "12" as 0.12, which is 1200. A value outside min and max is returned unclamped with
// 14 above or 13 below; only int64 overflow is clamped.
TEST(Str2currency, Table) {
  for (const CyCase& c : {
           CyCase{"12.25", 0, kCyMin, kCyMax, 122500, 0},
           CyCase{"-0.5", 0, kCyMin, kCyMax, -5000, 0},
           CyCase{"-0.05", 0, kCyMin, kCyMax, -500, 0},
           CyCase{"1.23456", 0, kCyMin, kCyMax, 12345, 0},
           CyCase{"1.2345", 0, kCyMin, kCyMax, 12345, 0},
           CyCase{"12.50  ", 0, kCyMin, kCyMax, 125000, 0},
           CyCase{"3", 0, kCyMin, kCyMax, 30000, 0},
           CyCase{"", 0, kCyMin, kCyMax, 0, 0},
           CyCase{"1,5", 0, kCyMin, kCyMax, 10000, 12},
           CyCase{"1.5x", 0, kCyMin, kCyMax, 10000, 12},
           CyCase{"12 ", 0, kCyMin, kCyMax, 120000, 12},
           CyCase{"1250", 2, kCyMin, kCyMax, 125000, 0},
           CyCase{"12.5", 2, kCyMin, kCyMax, 1200, 12},
           CyCase{"5", -1, kCyMin, kCyMax, 50000, 12},
           CyCase{"5", 0, 0, 40000, 50000, 14},
           CyCase{"-5", 0, 0, 40000, -50000, 13},
           CyCase{"922337203685477", 0, kCyMin, kCyMax, 9223372036854770000, 0},
           CyCase{"922337203685478", 0, kCyMin, kCyMax, kCyMax, 14},
           CyCase{"-922337203685478", 0, kCyMin, kCyMax, kCyMin, 13},
           CyCase{"99999999999999999999999999", 0, kCyMin, kCyMax, kCyMax, 14},
           CyCase{"92233720368547758070", 4, kCyMin, kCyMax, kCyMax, 14},
       }) {
    resetErrors();
    EXPECT_EQ(str2currency(c.text, c.decimals, c.min, c.max).int64, c.value) << c.text;
    EXPECT_EQ(GetErrorNum(), c.error) << c.text;
  }
}

// Each converter trims whitespace, then accepts one exact, case-sensitive letter. Any other text
// returns ' ' with that converter's own error: 15, 16 or 17.
TEST(TypeConverters, TrimmedAndCaseSensitive) {
  struct Case {
    char (*convert)(const std::string&);
    const char* text;
    char value;
    int error;
  };
  for (const Case& c : {Case{str2typ, " T ", 'T', 0}, Case{str2typ, "O", 'O', 0}, Case{str2typ, "t", ' ', 15},
                        Case{str2typ, "TO", ' ', 15}, Case{str2typDok, "R", 'R', 0}, Case{str2typDok, "X", ' ', 16},
                        Case{str2typRab, "\tW\n", 'W', 0}, Case{str2typRab, "", ' ', 17}}) {
    resetErrors();
    EXPECT_EQ(c.convert(c.text), c.value) << c.text;
    EXPECT_EQ(GetErrorNum(), c.error) << c.text;
  }
}

// After trimming, only lower-case "true"/"false" and "1"/"0" are accepted; anything else returns
// false with error 18.
TEST(Str2b, Values) {
  struct Case { const char* text; bool value; int error; };
  for (const Case& c : {Case{"1", true, 0}, Case{" true ", true, 0}, Case{"false", false, 0}, Case{"0", false, 0},
                        Case{"TRUE", false, 18}, Case{"yes", false, 18}}) {
    resetErrors();
    EXPECT_EQ(str2b(c.text), c.value) << c.text;
    EXPECT_EQ(GetErrorNum(), c.error) << c.text;
  }
}

// A good date may be surrounded by spaces and comes back with hour 0. A faulty one gives error 19
// and a zero date, and reports exactly two messages. The first comes from the number check of the
// failing field, with the field text appended when there is one. The second carries the whole date
// text.
TEST(Str2date, ValidAndFaultyDates) {
  resetErrors();
  const CDateTime date = str2date(" 2024-02-29 ");
  EXPECT_EQ(GetErrorNum(), 0);
  EXPECT_EQ(date.GetString(), "2024-02-29");
  EXPECT_EQ(date.GetHour(), 0);

  struct Case { const char* text; const char* firstDetail; const char* firstText; };
  for (const Case& c : {Case{"3001-01-01", "3001", "Liczba ca\xb3kowita powy\xbf" "ej dopuszczalnego zakresu 3001"},
                        Case{"2024-13-01", "13", "Liczba ca\xb3kowita powy\xbf" "ej dopuszczalnego zakresu 13"},
                        Case{"2024-01-00", "00", "Liczba ca\xb3kowita poni\xbf" "ej dopuszczalnego zakresu 00"},
                        Case{"2024", "", "Liczba ca\xb3kowita poni\xbf" "ej dopuszczalnego zakresu"}}) {
    ReportCapture capture;
    const CDateTime bad = str2date(c.text);
    EXPECT_EQ(GetErrorNum(), 19) << c.text;
    EXPECT_TRUE(bad.IsZero());
    const auto messages = capture.messages();
    ASSERT_EQ(messages.size(), 2u) << c.text;
    EXPECT_EQ(messages[0], c.firstText);
    EXPECT_EQ(messages[1], std::string("Nieprawid\xb3owa data ") + c.text);
  }
}

// strCopy keeps at most size - 1 characters plus a terminator ("abcd" in 5 bytes). A shorter
// source zero-fills the rest of the buffer, so bytes 1 and 3 are both 0.
TEST(Texts, CopyAndNumbers) {
  EXPECT_EQ(i2str(-42), "-42");
  char buffer[5];
  strCopy(buffer, "abcdefgh", sizeof buffer);
  EXPECT_STREQ(buffer, "abcd");
  strCopy(buffer, "x", sizeof buffer);
  EXPECT_EQ(buffer[1], '\0');
  EXPECT_EQ(buffer[3], '\0');
}

// A character with no single CP1250 byte becomes '?'. The second argument caps the output in
// bytes, so three two-byte letters under a cap of 2 give two bytes.
TEST(Utf2cp1250, PolishAndOtherCharacters) {
  EXPECT_EQ(utf2cp1250("Za\xc5\xbc\xc3\xb3\xc5\x82\xc4\x87", 100), "Za\xbf\xf3\xb3\xe6");
  EXPECT_EQ(utf2cp1250("\xc2\xb0" "C \xe2\x80\x9e" "x", 100), "\xb0" "C \x84x");  // degree sign, low quote
  EXPECT_EQ(utf2cp1250("\xe2\x82\xac", 100), "\x80");                               // euro sign
  EXPECT_EQ(utf2cp1250("\xe4\xb8\xad", 100), "?");                                  // no 1250 byte
  EXPECT_EQ(utf2cp1250("\xc4\x85\xc4\x85\xc4\x85", 2), "\xb9\xb9");
}

// With a letter table and no pairs, internal2dev and dev2internal map letters position by position
// and pass other bytes through unchanged ('a'). GetLength is the table length, 18. Find searches
// from the given start index and returns -1 when the byte is not found at or after it.
TEST(Encoding, MazoviaLetters) {
  // Mazovia codes of the Polish letters in the internal order.
  const CEncoding mazovia("\x86\x8d\x91\x92\xa4\xa2\x9e\xa6\xa7\x8f\x95\x90\x9c\xa5\xa3\x98\xa0\xa1", "", "");
  const std::string word = "\xbf\xf3\xb3\xe6";  // four Polish letters
  EXPECT_EQ(internal2dev(word, mazovia, 100), "\xa7\xa2\x92\x8d");
  EXPECT_EQ(internal2dev(word, mazovia, 2), "\xa7\xa2");
  EXPECT_EQ(dev2internal("\xa7\xa2\x92\x8d" "a", mazovia, 100), word + "a");
  EXPECT_EQ(mazovia.GetLength(), 18);
  EXPECT_TRUE(mazovia.IsMapEmpty());
  EXPECT_EQ(mazovia.Find('\x92', 0), 3);
  EXPECT_EQ(mazovia.Find('\x92', 4), -1);
}

// The second and third strings pair up by position: device 'x' with internal 'p', and 'y' with
// 'q'. An unpaired byte maps to itself ('z'). One conversion applies both the pairs and the letter
// table, and indexing past the 3-byte table yields 0.
TEST(Encoding, CharacterPairs) {
  const CEncoding device("ABC", "xy", "pq");
  EXPECT_EQ(device.GetMapInt2Dev('p'), 'x');
  EXPECT_EQ(device.GetMapDev2Int('y'), 'q');
  EXPECT_EQ(device.GetMapDev2Int('z'), 'z');
  EXPECT_EQ(device.Find('q', 0), 1);
  EXPECT_EQ(internal2dev("pq\xb9", device, 10), "xyA");  // the first letter code stands for 0xB9
  EXPECT_EQ(dev2internal("xyB", device, 10), "pq\xe6");
  EXPECT_EQ(device[5], '\0');
}

// m_hadTz tells an unset TZ apart from an empty one, so TearDown can unset TZ instead of leaving
// it set to "".
class DateTimeTest : public ::testing::Test {
protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    m_savedTz = tz ? tz : "";
    m_hadTz = tz != nullptr;
    setenv("TZ", "Europe/Warsaw", 1);
    tzset();
  }
  void TearDown() override {
    if (m_hadTz) {
      setenv("TZ", m_savedTz.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  std::string m_savedTz;
  bool m_hadTz = false;
};

// Makes the protected Code and Decode callable from the tests.
class ExposedDateTime : public CDateTime {
public:
  using CDateTime::CDateTime;
  using CDateTime::Code;
  using CDateTime::Decode;
};

// 2024-07-15 12:00 codes to 1721041200, which is 11:00 UTC, the same one-hour offset as in
// January. Decode reads the number as UTC and gets hour 11.
TEST_F(DateTimeTest, CodeIsLocalStandardTimeEvenInSummer) {
  // Warsaw standard time is UTC+1; summer time is never applied.
  EXPECT_EQ(ExposedDateTime(2024, 1, 15, 12, 0, 0).Code(), 1705316400);
  EXPECT_EQ(ExposedDateTime(2024, 7, 15, 12, 0, 0).Code(), 1721041200);
  ExposedDateTime decoded;
  decoded.Decode(1721041200);
  EXPECT_EQ(decoded.GetHour(), 11);  // decoded as UTC
  EXPECT_EQ(decoded.GetDay(), 15);
}

// The number set by SetNumber breaks a tie between equal times, so c compares greater. Increment
// adds a calendar day and keeps the hour (23:30 stays in hour 23 across the March 31 clock change)
// and rolls over the year. A default date prints as all zeros.
TEST_F(DateTimeTest, ComparisonsAndNextDay) {
  CDateTime a(2024, 3, 30, 23, 30, 0);
  CDateTime b(2024, 3, 31, 0, 0, 0);
  EXPECT_LT(a, b);
  CDateTime c = a;
  c.SetNumber(1);
  EXPECT_LT(a, c);
  EXPECT_NE(a, c);
  ++a;  // across the spring change of clocks
  EXPECT_EQ(a.GetString(), "2024-03-31");
  EXPECT_EQ(a.GetHour(), 23);
  CDateTime endOfYear(2024, 12, 31, 10, 0, 0);
  ++endOfYear;
  EXPECT_EQ(endOfYear.GetString(), "2025-01-01");
  EXPECT_EQ(CDateTime().GetString(), "0000-00-00");
}

}  // namespace
