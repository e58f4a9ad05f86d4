/*
 * Converts XML text values to integers, booleans, currency amounts and dates. Malformed text
 * throws `XmlError` with a type-mismatch code, and an out-of-range value throws one with an
 * overflow code. The integer functions share `parseInteger`, which saturates the magnitude, and
 * `checkedInteger` then checks the result against each target type. `toCurrency` splits the text
 * into digits, a point position and an optional exponent, and builds the scaled magnitude in 128
 * bits with one rounding digit. `toDateTime` chooses its date and time readers from the type name
 * with any prefix stripped, then checks the zone suffix; `toOleDate` counts civil days from
 * 1899-12-30.
 */
#include "platform/xml/typed.h"

#include "platform/xml/error.h"

#include <cmath>
#include <limits>
#include <string>

namespace dob::xml {

namespace {

// Only these four characters count as white space; other control characters such as form feed are
// not trimmed and so make a mismatch.
bool isXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view trim(std::string_view text) {
    while (!text.empty() && isXmlSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isXmlSpace(text.back())) text.remove_suffix(1);
    return text;
}

[[noreturn]] void mismatch(std::string_view text, const char* type) {
    // The message quotes the untrimmed original text.
    throw XmlError(kXmlTypeMismatch, "\"" + std::string(text) + "\" is not " + type);
}

[[noreturn]] void overflow(std::string_view text, const char* type) {
    throw XmlError(kXmlOverflow, "\"" + std::string(text) + "\" is out of the range of " + type);
}

// Parses [+-]digits into a sign and a magnitude saturated just above every range we check.
std::int64_t parseInteger(std::string_view original, const char* type) {
    // Parsing works on the trimmed view, but errors report the original text.
    std::string_view text = trim(original);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // An empty text or a lone sign is a mismatch.
    if (text.empty()) mismatch(original, type);
    // Once the magnitude reaches 2^40, later digits are still checked but no longer added, so the
    // value stays below 2^44 and far inside int64. It is still above every range checked, so long
    // inputs report overflow rather than wrapping.
    constexpr std::int64_t kSaturation = std::int64_t{1} << 40;
    std::int64_t magnitude = 0;
    for (char c : text) {
        if (!isDigit(c)) mismatch(original, type);
        if (magnitude < kSaturation) magnitude = magnitude * 10 + (c - '0');
    }
    // "-0" gives 0.
    return negative ? -magnitude : magnitude;
}

template <typename Int>
Int checkedInteger(std::string_view text, const char* type) {
    std::int64_t value = parseInteger(text, type);
    // Compared in int64, so for uint32 the minimum is 0 and "-1" fails as overflow.
    if (value < std::numeric_limits<Int>::min() || value > std::numeric_limits<Int>::max()) overflow(text, type);
    return static_cast<Int>(value);
}

}  // namespace

std::int32_t toInt32(std::string_view text) { return checkedInteger<std::int32_t>(text, "a 32-bit integer"); }
std::int16_t toInt16(std::string_view text) { return checkedInteger<std::int16_t>(text, "a 16-bit integer"); }
std::uint32_t toUInt32(std::string_view text) {
    return checkedInteger<std::uint32_t>(text, "an unsigned 32-bit integer");
}

bool toBool(std::string_view original) {
    std::string_view text = trim(original);
    // Only the exact lowercase forms are accepted, after trimming.
    if (text == "true" || text == "1") return true;
    if (text == "false" || text == "0") return false;
    mismatch(original, "a boolean");
}

std::int64_t toCurrency(std::string_view original) {
    constexpr const char* kType = "a currency amount";
    std::string_view text = trim(original);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Collect the significant digits and the position of the decimal point.
    std::string digits;
    // -1 means no point seen yet; a second point makes "1.2.3" a mismatch.
    long pointPosition = -1;
    std::size_t i = 0;
    // Scanning stops at the first character that is neither a digit nor a point; whatever follows
    // must be an exponent or nothing.
    for (; i < text.size() && (isDigit(text[i]) || text[i] == '.'); ++i) {
        if (text[i] == '.') {
            if (pointPosition >= 0) mismatch(original, kType);
            pointPosition = static_cast<long>(digits.size());
        } else {
            digits.push_back(text[i]);
        }
    }
    // "." and "abc" have no digits and are refused, while ".5" and "3." each have one.
    if (digits.empty()) mismatch(original, kType);
    // Without a point, the point sits after the last digit.
    if (pointPosition < 0) pointPosition = static_cast<long>(digits.size());
    long exponent = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::string_view rest = text.substr(i + 1);
        if (rest.empty()) mismatch(original, kType);
        std::int64_t value = parseInteger(rest, kType);
        // An exponent outside plus or minus 1000 is an overflow, even a large negative one such as
        // "1e-2000".
        if (value > 1000 || value < -1000) overflow(original, kType);
        exponent = static_cast<long>(value);
        // `parseInteger` has consumed the rest of the text, so scanning ends here.
        i = text.size();
    }
    // Leftovers such as ",5" in "1,5" or a bare "e" already refused above leave the text a
    // mismatch.
    if (i != text.size()) mismatch(original, kType);
    // The value is 0.digits * 10^(pointPosition + exponent); scale to ten-thousandths.
    long integerDigits = pointPosition + exponent + 4;
    // 128 bits let each multiply by 10 complete before the check; `kLimit` is 2^63, the magnitude
    // of INT64_MIN.
    unsigned __int128 magnitude = 0;
    constexpr unsigned __int128 kLimit = static_cast<unsigned __int128>(std::numeric_limits<std::int64_t>::max()) + 1;
    bool roundUp = false;
    for (long k = 0; k < static_cast<long>(digits.size()); ++k) {
        int digit = digits[static_cast<std::size_t>(k)] - '0';
        if (k < integerDigits) {
            magnitude = magnitude * 10 + static_cast<unsigned>(digit);
            // Equality with `kLimit` is allowed here so that INT64_MIN can pass the sign-dependent
            // check at the end.
            if (magnitude > kLimit) overflow(original, kType);
        } else {
            // Only the first dropped digit decides the rounding. It is applied to the magnitude
            // before the sign, which gives half away from zero: "-1.00005" becomes -10001.
            roundUp = k == integerDigits && digit >= 5;
            break;
        }
    }
    // Pads missing places with zeros. A zero magnitude stays zero, so "0e1000" returns 0 without a
    // thousand multiplications.
    for (long k = static_cast<long>(digits.size()); k < integerDigits; ++k) {
        if (magnitude == 0) break;
        magnitude *= 10;
        if (magnitude > kLimit) overflow(original, kType);
    }
    if (roundUp) ++magnitude;
    // A positive value may reach at most 2^63-1 and a negative one 2^63, so "922337203685477.5808"
    // overflows while its negative gives INT64_MIN.
    if (negative ? magnitude > kLimit : magnitude >= kLimit) overflow(original, kType);
    // Negating in signed 128 bits lets 2^63 become INT64_MIN without int64 overflow.
    if (negative) return static_cast<std::int64_t>(-static_cast<__int128>(magnitude));
    return static_cast<std::int64_t>(magnitude);
}

namespace {

int twoDigits(std::string_view text, std::size_t at, std::string_view original) {
    // The length is checked before the characters are read.
    if (at + 2 > text.size() || !isDigit(text[at]) || !isDigit(text[at + 1])) mismatch(original, "a date");
    return (text[at] - '0') * 10 + (text[at + 1] - '0');
}

bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysInMonth(int year, int month) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Expects a month from 1 to 12; `readDate` checks the month first, so the index stays in
    // range.
    return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

// Reads "YYYY-MM-DD" at the start of text; returns the characters used.
std::size_t readDate(std::string_view text, DateTime& out, std::string_view original) {
    // "2023-1-01" is only nine characters long and fails here as a mismatch.
    if (text.size() < 10 || text[4] != '-' || text[7] != '-') mismatch(original, "a date");
    for (int k = 0; k < 4; ++k)
        if (!isDigit(text[static_cast<std::size_t>(k)])) mismatch(original, "a date");
    out.year = (text[0] - '0') * 1000 + (text[1] - '0') * 100 + (text[2] - '0') * 10 + (text[3] - '0');
    out.month = twoDigits(text, 5, original);
    out.day = twoDigits(text, 8, original);
    // Range errors are overflows. Years below 100 are refused, and the month is checked before
    // `daysInMonth` through short-circuit evaluation.
    if (out.year < 100 || out.month < 1 || out.month > 12 || out.day < 1 ||
        out.day > daysInMonth(out.year, out.month))
        overflow(original, "a date");
    return 10;
}

// Reads "hh:mm:ss[.fff]" at the start of text; returns the characters used.
std::size_t readTime(std::string_view text, DateTime& out, std::string_view original) {
    if (text.size() < 8 || text[2] != ':' || text[5] != ':') mismatch(original, "a time");
    out.hour = twoDigits(text, 0, original);
    out.minute = twoDigits(text, 3, original);
    out.second = twoDigits(text, 6, original);
    if (out.hour > 23 || out.minute > 59 || out.second > 59) overflow(original, "a time");
    std::size_t used = 8;
    // The fractional seconds are skipped, not stored, but at least one digit must follow the
    // point.
    if (used < text.size() && text[used] == '.') {
        ++used;
        if (used >= text.size() || !isDigit(text[used])) mismatch(original, "a time");
        while (used < text.size() && isDigit(text[used])) ++used;
    }
    return used;
}

// Accepts an optional time-zone suffix: "Z" or "+hh:mm" / "-hh:mm".
void readZone(std::string_view rest, std::string_view original) {
    // Anything else after the date or time, such as the "x" in "2023-01-01x", ends as a mismatch.
    if (rest.empty() || rest == "Z") return;
    if (rest.size() == 6 && (rest[0] == '+' || rest[0] == '-') && rest[3] == ':') {
        int hours = twoDigits(rest, 1, original);
        int minutes = twoDigits(rest, 4, original);
        // Zone offsets up to 14:59 are accepted; any other shape falls through to the mismatch.
        if (hours <= 14 && minutes <= 59) return;
    }
    mismatch(original, "a date");
}

std::string_view baseTypeName(std::string_view typeName) {
    // Everything up to the last colon is removed, so "xs:dateTime" becomes "dateTime".
    std::size_t colon = typeName.rfind(':');
    if (colon != std::string_view::npos) typeName.remove_prefix(colon + 1);
    return typeName;
}

}  // namespace

DateTime toDateTime(std::string_view original, std::string_view typeName) {
    std::string_view text = trim(original);
    std::string_view type = baseTypeName(typeName);
    DateTime result;
    // Time types never read a date; the date part is fixed to 1899-12-30, OLE day zero.
    if (type == "time" || type == "time.tz") {
        result.year = 1899;
        result.month = 12;
        result.day = 30;
        std::size_t used = readTime(text, result, original);
        readZone(text.substr(used), original);
        return result;
    }
    // The date is read before the type name is checked, so malformed text with an unknown type
    // reports a mismatch rather than E_INVALIDARG.
    std::size_t used = readDate(text, result, original);
    if (type == "dateTime" || type == "datetime" || type == "dateTime.tz") {
        if (used >= text.size() || text[used] != 'T') mismatch(original, "a date and time");
        // Moves past the 'T' and the characters the time reader used, so the zone check sees only
        // the suffix.
        used += 1 + readTime(text.substr(used + 1), result, original);
    } else if (type != "date") {
        throw XmlError(kXmlEInvalidArg, "unknown date type \"" + std::string(typeName) + "\"");
    }
    readZone(text.substr(used), original);
    return result;
}

double toOleDate(const DateTime& value) {
    // Days from the civil date (proleptic Gregorian), then relative to 1899-12-30.
    auto daysFromCivil = [](int year, int month, int day) {
        // Counts January and February as months of the year before, so the leap day falls at the
        // end of the counted year.
        year -= month <= 2 ? 1 : 0;
        // Rounds the 400-year era down for negative years as well.
        const int era = (year >= 0 ? year : year - 399) / 400;
        const int yearOfEra = year - era * 400;
        const int dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
        const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
        return static_cast<long>(era) * 146097 + dayOfEra - 719468;
    };
    // The difference from 1899-12-30 is the OLE day number: 2000-01-01 gives 36526.
    const long days = daysFromCivil(value.year, value.month, value.day) - daysFromCivil(1899, 12, 30);
    // The fraction is always in [0, 1) for valid times.
    const double fraction = (value.hour * 3600.0 + value.minute * 60.0 + value.second) / 86400.0;
    // OLE dates before the epoch keep the time as a positive fraction away from the day: -1.25 is
    // 1899-12-29 06:00.
    return days >= 0 ? static_cast<double>(days) + fraction : static_cast<double>(days) - fraction;
}

}  // namespace dob::xml
