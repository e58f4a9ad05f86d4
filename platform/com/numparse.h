// Decimal number text under locale 1033, shared by VarCyFromStr and VariantChangeType.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/com/guid.h"

namespace dob::com::detail {

// A parsed decimal number: value = (negative ? -1 : 1) * digits * 10^exponent, digits without leading zeros.
struct DecimalNumber {
  bool negative = false;
  std::string digits;  // at least one digit; "0" for zero
  int exponent = 0;
};

// Accepts: blanks around, a sign (leading, trailing, or parentheses), '$' after a leading sign, digits with ','
// group separators in the integer part, '.', decimals, an exponent "e"/"E" with sign. Nothing else.
std::optional<DecimalNumber> parseDecimal(const OLECHAR* text);

// The number scaled by 10^scale and rounded half to even to an integer; nullopt on overflow of int64.
std::optional<std::int64_t> scaledInteger(const DecimalNumber& number, int scale);

// The number as a double (nearest).
double toDouble(const DecimalNumber& number);

}  // namespace dob::com::detail
