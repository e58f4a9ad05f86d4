// GUID, BSTR, CURRENCY and DATE.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/com/com.h"

namespace {

// Widens each byte to one `char16_t`, which gives the right text only for the ASCII strings these
// tests use.
std::u16string wide(const char* text) { return std::u16string(text, text + std::strlen(text)); }

// ---- GUID ----

TEST(Guid, TextRoundTripKeepsEveryField) {
  // The cases cover all zeros, all F's, a known interface id, and a pattern in which every field
  // and byte differs.
  const char* cases[] = {
      "{7A4870FF-D1E1-11D5-ACB2-0000E8ECB447}",
      "{00000000-0000-0000-C000-000000000046}",
      "{FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF}",
      "{00000001-0002-0003-0405-060708090A0B}",
  };
  for (const char* text : cases) {
    CLSID clsid{};
    const std::u16string input = wide(text);
    ASSERT_EQ(S_OK, CLSIDFromString(input.c_str(), &clsid)) << text;
    // Room for 38 characters of braced text plus the NUL. `StringFromGUID2` returns that count of
    // 39, including the NUL.
    OLECHAR buffer[39];
    ASSERT_EQ(39, StringFromGUID2(clsid, buffer, 39)) << text;
    EXPECT_EQ(input, std::u16string(buffer)) << text;
    EXPECT_EQ(text, dob::com::guidToString(clsid));
  }
}

TEST(Guid, FieldsReadInTheRegistryOrder) {
  constexpr GUID g = dob::com::guid("{00000001-0002-0003-0405-060708090A0B}");
  EXPECT_EQ(1u, g.Data1);
  EXPECT_EQ(2u, g.Data2);
  EXPECT_EQ(3u, g.Data3);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(i + 4, g.Data4[i]);
}

TEST(Guid, LowerCaseHexAcceptedAndWrittenUpper) {
  CLSID clsid{};
  const std::u16string input = wide("{fed75243-388c-11d9-aae0-000c2963bed9}");
  ASSERT_EQ(S_OK, CLSIDFromString(input.c_str(), &clsid));
  EXPECT_TRUE(IsEqualGUID(clsid, dob::com::guid("FED75243-388C-11D9-AAE0-000C2963BED9")));
}

// Every form is refused by both parsers, each with its own error code. `parseGuid` refuses text
// missing its closing brace.
TEST(Guid, MalformedTextIsRefused) {
  const char* cases[] = {
      "",
      "7A4870FF-D1E1-11D5-ACB2-0000E8ECB447",     // no braces
      "{7A4870FF-D1E1-11D5-ACB2-0000E8ECB44}",    // short
      "{7A4870FF-D1E1-11D5-ACB2-0000E8ECB4477}",  // long
      "{7A4870FFD-1E1-11D5-ACB2-0000E8ECB447}",   // dash misplaced
      "{7A4870FG-D1E1-11D5-ACB2-0000E8ECB447}",   // not hex
      "(7A4870FF-D1E1-11D5-ACB2-0000E8ECB447)",
  };
  for (const char* text : cases) {
    CLSID clsid{};
    EXPECT_EQ(CO_E_CLASSSTRING, CLSIDFromString(wide(text).c_str(), &clsid)) << text;
    IID iid{};
    EXPECT_EQ(CO_E_IIDSTRING, IIDFromString(wide(text).c_str(), &iid)) << text;
  }
  CLSID clsid{};
  // Null text counts as a bad class string, while a null output pointer gives `E_POINTER`.
  EXPECT_EQ(CO_E_CLASSSTRING, CLSIDFromString(nullptr, &clsid));
  EXPECT_EQ(E_POINTER, CLSIDFromString(u"{00000000-0000-0000-C000-000000000046}", nullptr));
  EXPECT_FALSE(dob::com::parseGuid("{7A4870FF-D1E1-11D5-ACB2-0000E8ECB447").has_value());
}

// A buffer of 38 is one short for the NUL, so nothing is written and 0 is returned.
TEST(Guid, StringFromGuid2NeedsRoomForTheNul) {
  OLECHAR buffer[39];
  EXPECT_EQ(0, StringFromGUID2(IID_IUnknown, buffer, 38));
  EXPECT_EQ(39, StringFromGUID2(IID_IUnknown, buffer, 39));
}

// Flipping the lowest bit of the last byte is enough to break equality under both `IsEqualGUID`
// and ==.
TEST(Guid, EqualityComparesEveryByte) {
  GUID a = IID_IUnknown;
  GUID b = IID_IUnknown;
  EXPECT_TRUE(IsEqualGUID(a, b));
  b.Data4[7] ^= 1;
  EXPECT_FALSE(IsEqualGUID(a, b));
  EXPECT_FALSE(a == b);
}

// ---- BSTR ----

TEST(Bstr, NullBstrHasZeroLength) {
  // A null BSTR reads as length 0 in characters and bytes, allocating from null gives null, and
  // freeing null is allowed.
  EXPECT_EQ(0u, SysStringLen(nullptr));
  EXPECT_EQ(0u, SysStringByteLen(nullptr));
  EXPECT_EQ(nullptr, SysAllocString(nullptr));
  SysFreeString(nullptr);
}

TEST(Bstr, EmptyBstrIsNotNull) {
  BSTR empty = SysAllocString(u"");
  ASSERT_NE(nullptr, empty);
  EXPECT_EQ(0u, SysStringLen(empty));
  EXPECT_EQ(0u, SysStringByteLen(empty));
  EXPECT_EQ(0, empty[0]);
  SysFreeString(empty);
}

// `SysStringLen` is the byte length halved and rounded down: 1 byte gives 0, 3 give 1, 6 give 3
// and 128 give 64. The bytes are kept unchanged with a terminator after them, and none of the
// cases holds a zero byte.
TEST(Bstr, ByteLengthTextSurvivesAsEightBitText) {
  struct Case {
    std::string bytes;
    UINT chars;
  };
  std::string high;
  for (int b = 0x80; b <= 0xFF; ++b) high.push_back(static_cast<char>(b));
  const Case cases[] = {
      {"", 0},
      {"A", 0},                   // odd: one byte, no whole character
      {"abc", 1},                 // odd length
      {"Za\xBF\xF3\xB3\xE6", 3},  // code page 1250 letters
      {high, 64},                 // every byte 0x80-0xFF
  };
  for (const Case& c : cases) {
    BSTR b = SysAllocStringByteLen(c.bytes.data(), static_cast<UINT>(c.bytes.size()));
    ASSERT_NE(nullptr, b);
    EXPECT_EQ(c.bytes.size(), SysStringByteLen(b));
    EXPECT_EQ(c.chars, SysStringLen(b));
    // Readable from the string pointer as zero-terminated 8-bit text.
    EXPECT_EQ(c.bytes, std::string(reinterpret_cast<const char*>(b)));
    SysFreeString(b);
  }
}

TEST(Bstr, ByteLenWithoutSourceIsZeroFilled) {
  // With no source the five bytes are zero. Comparing six bytes also checks the terminator after
  // them.
  BSTR b = SysAllocStringByteLen(nullptr, 5);
  ASSERT_NE(nullptr, b);
  EXPECT_EQ(5u, SysStringByteLen(b));
  EXPECT_EQ(0, std::memcmp(b, "\0\0\0\0\0\0", 6));
  SysFreeString(b);
}

// A given length copies all 3 units, including the embedded NUL, making a byte length of 6 and
// placing the terminator at index 3.
TEST(Bstr, LengthGivenKeepsEmbeddedNuls) {
  const OLECHAR text[] = {u'a', 0, u'b'};
  BSTR b = SysAllocStringLen(text, 3);
  EXPECT_EQ(3u, SysStringLen(b));
  EXPECT_EQ(6u, SysStringByteLen(b));
  EXPECT_EQ(u'b', b[2]);
  EXPECT_EQ(0, b[3]);
  SysFreeString(b);
}

TEST(Bstr, ReAllocReplacesTheText) {
  BSTR b = SysAllocString(u"first");
  ASSERT_TRUE(SysReAllocString(&b, u"second text"));
  EXPECT_EQ(u"second text", std::u16string(b));
  // The source points into the BSTR being replaced (b + 7 is "text" in "second text"), so the text
  // must be copied before the old string is released.
  ASSERT_TRUE(SysReAllocString(&b, b + 7));  // from its own text
  EXPECT_EQ(u"text", std::u16string(b));
  SysFreeString(b);
}

// ---- CURRENCY ----

TEST(Currency, VarCyFromStrUnderLocale1033) {
  struct Case {
    const char16_t* text;
    HRESULT hr;
    long long value;
  };
  // `cy.int64` holds the value times 10000, so "9999.99" gives 99999900. Digits past the fourth
  // decimal round half to even: 0.00015 gives 1.5, rounded to 2, and 0.00025 gives 2.5, also
  // rounded to 2. Parentheses and a trailing minus both mean negative. The limits are the int64
  // limits divided by 10000.
  const Case cases[] = {
      {u"9999.99", S_OK, 99999900},
      {u"0", S_OK, 0},
      {u"-0", S_OK, 0},
      {u"  12.5  ", S_OK, 125000},
      {u"-1.5", S_OK, -15000},
      {u"+3", S_OK, 30000},
      {u".5", S_OK, 5000},
      {u"5.", S_OK, 50000},
      {u"1,234.5", S_OK, 12345000},
      {u"0.00005", S_OK, 0},        // half to even: 0.0000
      {u"0.00015", S_OK, 2},        // half to even: 0.0002
      {u"0.00025", S_OK, 2},        // half to even: 0.0002
      {u"0.000251", S_OK, 3},       // above half
      {u"-0.00015", S_OK, -2},
      {u"1.23456789", S_OK, 12346},
      {u"1e3", S_OK, 10000000},
      {u"2.5E-3", S_OK, 25},
      {u"(7)", S_OK, -70000},
      {u"7-", S_OK, -70000},
      {u"922337203685477.5807", S_OK, 9223372036854775807LL},
      {u"-922337203685477.5808", S_OK, static_cast<long long>(-9223372036854775807LL - 1)},
      {u"922337203685477.5808", DISP_E_OVERFLOW, 0},
      {u"1e30", DISP_E_OVERFLOW, 0},
      {u"", DISP_E_TYPEMISMATCH, 0},
      {u"abc", DISP_E_TYPEMISMATCH, 0},
      {u"1,5", S_OK, 150000},  // ',' groups digits under 1033: it is not a decimal comma
      {u"1.2.3", DISP_E_TYPEMISMATCH, 0},
      {u"12 34", DISP_E_TYPEMISMATCH, 0},
      {u"--1", DISP_E_TYPEMISMATCH, 0},
      {u"1e", DISP_E_TYPEMISMATCH, 0},
  };
  for (const Case& c : cases) {
    // Preset to -1, and its value is checked only when the call reports `S_OK`.
    CY cy{-1};
    // The text is narrowed only to label failures, which works because every case is ASCII.
    const std::string shown(c.text, c.text + std::char_traits<char16_t>::length(c.text));
    EXPECT_EQ(c.hr, VarCyFromStr(c.text, 1033, 0, &cy)) << shown;
    if (c.hr == S_OK) {
      EXPECT_EQ(c.value, cy.int64) << shown;
    }
  }
}

// Locale 1045 is refused outright with `E_INVALIDARG`. `LOCALE_INVARIANT` is accepted with '.' as
// the decimal point.
TEST(Currency, OtherLocalesAreRefused) {
  CY cy{};
  EXPECT_EQ(E_INVALIDARG, VarCyFromStr(u"1,5", 1045, 0, &cy));
  EXPECT_EQ(S_OK, VarCyFromStr(u"1.5", LOCALE_INVARIANT, 0, &cy));
  EXPECT_EQ(15000, cy.int64);
}

TEST(Currency, TextFormTrimsTrailingZeros) {
  struct Case {
    long long value;
    const char16_t* text;
  };
  // Only as many decimals as needed are written: 12345000 gives "1234.5", 10000 gives "1" and -1
  // gives "-0.0001". The most negative int64 is printed exactly.
  const Case cases[] = {{0, u"0"}, {12345000, u"1234.5"}, {-1, u"-0.0001"}, {10000, u"1"},
                        {static_cast<long long>(-9223372036854775807LL - 1), u"-922337203685477.5808"}};
  for (const Case& c : cases) {
    BSTR text = nullptr;
    ASSERT_EQ(S_OK, VarBstrFromCy(CY{c.value}, 1033, 0, &text));
    EXPECT_EQ(std::u16string(c.text), std::u16string(text));
    SysFreeString(text);
  }
}

TEST(Currency, FromDoubleRoundsToFourDecimals) {
  CY cy{};
  // 1.23456 times 10000 is 12345.6, which rounds to 12346. 1e300 is beyond the range of int64 and
  // overflows.
  ASSERT_EQ(S_OK, VarCyFromR8(1.23456, &cy));
  EXPECT_EQ(12346, cy.int64);
  EXPECT_EQ(DISP_E_OVERFLOW, VarCyFromR8(1e300, &cy));
  double back = 0;
  ASSERT_EQ(S_OK, VarR8FromCy(CY{-15000}, &back));
  EXPECT_DOUBLE_EQ(-1.5, back);
}

// ---- DATE ----

TEST(Date, CalendarConversionsBothWays) {
  struct Case {
    double date;
    WORD year, month, day, hour, minute, second, dayOfWeek;
  };
  // Day 0 is 1899-12-30, and the fraction is the time of day counted forward even for negative
  // dates: -1.25 is day -1 at 06:00, which is 1899-12-29. `dayOfWeek` counts from Sunday = 0. Days
  // 60 and 61 are 28 February and 1 March 1900, with no 29 February between them. The range runs
  // from the year 100 to 9999.
  const Case cases[] = {
      {0.0, 1899, 12, 30, 0, 0, 0, 6},
      {1.0, 1899, 12, 31, 0, 0, 0, 0},
      {2.0, 1900, 1, 1, 0, 0, 0, 1},
      {-1.25, 1899, 12, 29, 6, 0, 0, 5},  // negative day, positive time of day
      {-2.5, 1899, 12, 28, 12, 0, 0, 4},
      {36526.5, 2000, 1, 1, 12, 0, 0, 6},
      {45658.75, 2025, 1, 1, 18, 0, 0, 3},
      {60.0, 1900, 2, 28, 0, 0, 0, 3},  // no 29 February 1900
      {61.0, 1900, 3, 1, 0, 0, 0, 4},
      {2958465.0, 9999, 12, 31, 0, 0, 0, 5},
      {-657434.0, 100, 1, 1, 0, 0, 0, 5},
  };
  for (const Case& c : cases) {
    SYSTEMTIME t{};
    ASSERT_TRUE(VariantTimeToSystemTime(c.date, &t)) << c.date;
    EXPECT_EQ(c.year, t.wYear) << c.date;
    EXPECT_EQ(c.month, t.wMonth) << c.date;
    EXPECT_EQ(c.day, t.wDay) << c.date;
    EXPECT_EQ(c.hour, t.wHour) << c.date;
    EXPECT_EQ(c.minute, t.wMinute) << c.date;
    EXPECT_EQ(c.second, t.wSecond) << c.date;
    EXPECT_EQ(c.dayOfWeek, t.wDayOfWeek) << c.date;
    double back = 0;
    ASSERT_TRUE(SystemTimeToVariantTime(&t, &back));
    // Converting back must give exactly the starting number, negatives included.
    EXPECT_DOUBLE_EQ(c.date, back);
  }
}

TEST(Date, TimeRoundsToTheNearestSecond) {
  SYSTEMTIME t{};
  // 0.1 second before midnight rounds up to the next whole second, which carries over into the
  // next day at 00:00.
  ASSERT_TRUE(VariantTimeToSystemTime(1.0 - 0.1 / 86400.0, &t));  // 23:59:59.9 -> next midnight
  EXPECT_EQ(1899, t.wYear);
  EXPECT_EQ(31, t.wDay);
  EXPECT_EQ(0, t.wHour);
}

TEST(Date, InvalidCalendarFieldsAreRefused) {
  // `SYSTEMTIME` fields run year, month, dayOfWeek, day, hour, so {2023, 2, 0, 29} is 29 February
  // 2023. An hour of 24 and years outside 100 to 9999 are refused. The `dayOfWeek` field is given
  // as 0 in every input.
  const SYSTEMTIME cases[] = {
      {2023, 2, 0, 29, 0, 0, 0, 0},   // not a leap year
      {2024, 13, 0, 1, 0, 0, 0, 0},
      {2024, 1, 0, 1, 24, 0, 0, 0},
      {99, 1, 0, 1, 0, 0, 0, 0},
      {10000, 1, 0, 1, 0, 0, 0, 0},
  };
  for (SYSTEMTIME t : cases) {
    double date = 0;
    EXPECT_FALSE(SystemTimeToVariantTime(&t, &date)) << t.wYear << "-" << t.wMonth << "-" << t.wDay;
  }
  SYSTEMTIME leap{2024, 2, 0, 29, 0, 0, 0, 0};
  double date = 0;
  EXPECT_TRUE(SystemTimeToVariantTime(&leap, &date));
  SYSTEMTIME out{};
  // 1e9 days lies past 9999-12-31, so the conversion fails.
  EXPECT_FALSE(VariantTimeToSystemTime(1e9, &out));
}

TEST(Date, UdateCarriesTheDayOfYear) {
  UDATE u{};
  // 36526 is 2000-01-01, per the calendar cases above, so adding 59 days gives 29 February 2000.
  // Counting from 1, its day of year is 31 + 29 = 60.
  ASSERT_EQ(S_OK, VarUdateFromDate(36526.0 + 59, 0, &u));  // 29 February 2000
  EXPECT_EQ(2, u.st.wMonth);
  EXPECT_EQ(29, u.st.wDay);
  EXPECT_EQ(60, u.wDayOfYear);
  DATE back = 0;
  ASSERT_EQ(S_OK, VarDateFromUdate(&u, 0, &back));
  EXPECT_DOUBLE_EQ(36526.0 + 59, back);
}

}  // namespace
