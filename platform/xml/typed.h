// Conversions of XML text values to typed values, with the checks of the Windows variant conversions:
// integers with overflow errors, booleans, money with a decimal point, dates.
// Each function takes the value's text (code page 1250; leading and trailing XML white space is ignored)
// and throws XmlError with DISP_E_TYPEMISMATCH for a text that is not of the type, DISP_E_OVERFLOW for a
// value outside the type's range.
#pragma once

#include <cstdint>
#include <string_view>

namespace dob::xml {

// A decimal integer with an optional sign.
std::int32_t toInt32(std::string_view text);
std::int16_t toInt16(std::string_view text);
std::uint32_t toUInt32(std::string_view text);

// "true" and "1" are true, "false" and "0" are false (the xs:boolean forms).
bool toBool(std::string_view text);

// A decimal number with '.' as the decimal point (and an optional exponent) as a count of ten-thousandths
// (the OLE CURRENCY), rounded to four decimals half away from zero: "9999.99" gives 99999900.
std::int64_t toCurrency(std::string_view text);

// A calendar date and time of day.
struct DateTime {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;

    bool operator==(const DateTime&) const = default;
};

// xs:date "YYYY-MM-DD", xs:dateTime "YYYY-MM-DDThh:mm:ss[.fff]" or xs:time "hh:mm:ss" (on 1899-12-30),
// as `typeName` says: "date", "dateTime", "dateTime.tz", "time" or "time.tz", with or without an "xs:"
// prefix. A time-zone suffix is accepted and ignored. Years 100 to 9999 only; any other type name throws
// E_INVALIDARG.
DateTime toDateTime(std::string_view text, std::string_view typeName = "date");

// The OLE DATE of a date and time: days since 1899-12-30 with the time as the fraction (the fraction's sign
// follows the OLE rule for dates before 1899-12-30).
double toOleDate(const DateTime& value);

}  // namespace dob::xml
