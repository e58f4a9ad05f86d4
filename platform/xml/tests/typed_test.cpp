/*
 * Checks the typed conversions: integers, booleans, currency amounts, dates and OLE dates.
 * `codeOf` runs a call and returns the hresult of the `XmlError` it throws, or 0 when it returns
 * normally, so each failing case is compared by its code. Well-formed text outside the type's
 * range must give `kXmlOverflow`, and text that is not of the type must give `kXmlTypeMismatch`.
 */
#include "platform/xml/typed.h"
#include "platform/xml/error.h"

#include <gtest/gtest.h>

#include <functional>

namespace dob::xml {
namespace {

// Exceptions other than `XmlError` are not caught, so they escape and fail the test.
std::int32_t codeOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const XmlError& error) {
        return error.hresult();
    }
    return 0;
}

TEST(XmlTyped, Integers) {
    // Both 32-bit bounds are accepted exactly; surrounding XML white space and a leading '+' are
    // allowed.
    EXPECT_EQ(toInt32("2147483647"), 2147483647);
    EXPECT_EQ(toInt32(" -2147483648\n"), INT32_MIN);
    EXPECT_EQ(toInt32("+7"), 7);
    EXPECT_EQ(toInt16("-32768"), -32768);
    EXPECT_EQ(toUInt32("4294967295"), 4294967295u);
    struct Case {
        std::function<void()> call;
        std::int32_t code;
    };
    const Case cases[] = {
        {[] { toInt32("2147483648"); }, kXmlOverflow},
        {[] { toInt32("-2147483649"); }, kXmlOverflow},
        {[] { toInt32("99999999999999999999999999"); }, kXmlOverflow},
        {[] { toInt16("32768"); }, kXmlOverflow},
        {[] { toUInt32("-1"); }, kXmlOverflow},
        {[] { toInt32(""); }, kXmlTypeMismatch},
        {[] { toInt32("12a"); }, kXmlTypeMismatch},
        {[] { toInt32("1 2"); }, kXmlTypeMismatch},
        {[] { toInt32("-"); }, kXmlTypeMismatch},
        {[] { toInt16("1.5"); }, kXmlTypeMismatch},
    };
    for (const Case& c : cases) EXPECT_EQ(codeOf(c.call), c.code);
}

TEST(XmlTyped, Booleans) {
    EXPECT_TRUE(toBool("true"));
    EXPECT_TRUE(toBool("1"));
    EXPECT_TRUE(toBool(" true "));
    EXPECT_FALSE(toBool("false"));
    EXPECT_FALSE(toBool("0"));
    // Matching is case-sensitive, so "TRUE" is refused even though " true " with spaces is
    // accepted.
    EXPECT_EQ(codeOf([] { toBool("TRUE"); }), kXmlTypeMismatch);
    EXPECT_EQ(codeOf([] { toBool("yes"); }), kXmlTypeMismatch);
    EXPECT_EQ(codeOf([] { toBool(""); }), kXmlTypeMismatch);
}

TEST(XmlTyped, CurrencyInTenThousandths) {
    struct Case {
        const char* text;
        std::int64_t value;
    };
    // "1.00005": the first four decimals give 10000 and the fifth digit 5 rounds away from zero to
    // 10001, while "1.00004" drops to 10000. "1e3" is 1000 units, 10000000 ten-thousandths. Only
    // the first dropped digit counts, so "0.00000000001" is 0.
    const Case cases[] = {
        {"9999.99", 99999900},        {"0", 0},           {"-0.25", -2500},     {"12.5", 125000},
        {"1.00005", 10001},           {"1.00004", 10000}, {"-1.00005", -10001}, {".5", 5000},
        {"3.", 30000},                {"1e3", 10000000},  {"1.5E-2", 150},      {" 2 ", 20000},
        {"922337203685477.5807", INT64_MAX},
        {"-922337203685477.5808", INT64_MIN},
        {"0.00000000001", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(toCurrency(c.text), c.value) << c.text;
    EXPECT_EQ(codeOf([] { toCurrency("922337203685477.5808"); }), kXmlOverflow);
    EXPECT_EQ(codeOf([] { toCurrency("1e20"); }), kXmlOverflow);
    // Rounding up the fifth decimal pushes the value past INT64_MAX.
    EXPECT_EQ(codeOf([] { toCurrency("922337203685477.58075"); }), kXmlOverflow);
    EXPECT_EQ(codeOf([] { toCurrency("1,5"); }), kXmlTypeMismatch);
    EXPECT_EQ(codeOf([] { toCurrency("1.2.3"); }), kXmlTypeMismatch);
    EXPECT_EQ(codeOf([] { toCurrency("abc"); }), kXmlTypeMismatch);
    EXPECT_EQ(codeOf([] { toCurrency("."); }), kXmlTypeMismatch);
    EXPECT_EQ(codeOf([] { toCurrency("1e"); }), kXmlTypeMismatch);
}

TEST(XmlTyped, Dates) {
    EXPECT_EQ(toDateTime("2024-02-29"), (DateTime{2024, 2, 29, 0, 0, 0}));
    EXPECT_EQ(toDateTime("2024-02-29T13:45:10", "dateTime"), (DateTime{2024, 2, 29, 13, 45, 10}));
    // The fractional seconds and the time-zone suffix are accepted and dropped.
    EXPECT_EQ(toDateTime("2024-02-29T13:45:10.5+01:00", "xs:dateTime"), (DateTime{2024, 2, 29, 13, 45, 10}));
    EXPECT_EQ(toDateTime("2024-02-29Z", "date"), (DateTime{2024, 2, 29, 0, 0, 0}));
    // A pure time is placed on 1899-12-30, OLE day zero.
    EXPECT_EQ(toDateTime("06:00:00", "time"), (DateTime{1899, 12, 30, 6, 0, 0}));
    // A well-formed but impossible date (2023 is not a leap year, month 13) is an overflow, while
    // a wrong shape such as a one-digit month is a mismatch.
    EXPECT_EQ(codeOf([] { toDateTime("2023-02-29"); }), kXmlOverflow);
    EXPECT_EQ(codeOf([] { toDateTime("2023-13-01"); }), kXmlOverflow);
    EXPECT_EQ(codeOf([] { toDateTime("2023-1-01"); }), kXmlTypeMismatch);
    EXPECT_EQ(codeOf([] { toDateTime("2023-01-01x"); }), kXmlTypeMismatch);
    // An unknown type name gives E_INVALIDARG even though the text is a valid date.
    EXPECT_EQ(codeOf([] { toDateTime("2023-01-01", "int"); }), kXmlEInvalidArg);

    EXPECT_DOUBLE_EQ(toOleDate({1899, 12, 30, 0, 0, 0}), 0.0);
    // 1900-01-01 is day 2 and noon adds 0.5.
    EXPECT_DOUBLE_EQ(toOleDate({1900, 1, 1, 12, 0, 0}), 2.5);
    // Before the epoch the fraction is subtracted: day -1 with a quarter day gives -1.25.
    EXPECT_DOUBLE_EQ(toOleDate({1899, 12, 29, 6, 0, 0}), -1.25);
    EXPECT_DOUBLE_EQ(toOleDate({2000, 1, 1, 0, 0, 0}), 36526.0);
}

}  // namespace
}  // namespace dob::xml
