// Exact decimal amounts of the host files ("12.34", "-0.5", "3,25"): CURRENCY values (ten-thousandths) without
// going through floating point. Dates as "YYYY-MM-DD" <-> OLE DATE.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/com/oleauto.h"

namespace dob::host {

// "12.34" -> 123400. A comma is taken as the decimal point. At most four decimals; nothing on anything else
// (empty text, letters, more decimals, a magnitude beyond 922337203685477.5807, the largest CURRENCY).
std::optional<int64_t> parseAmount(std::string_view text);
// 123400 -> "12.34": at least two decimals, trailing zeros beyond them dropped.
std::string formatAmount(int64_t tenThousandths);

inline CY toCy(int64_t raw) {
  CY cy;
  cy.int64 = raw;
  return cy;
}

// "2026-12-31" -> the OLE date of that day; nothing when malformed. An empty text is nothing too.
std::optional<DATE> parseDate(std::string_view text);
// The day of an OLE date as "YYYY-MM-DD"; empty for 0 (no date) and for a number beyond the days a DATE holds
// (before 100-01-01, after 9999-12-31, not finite).
std::string formatDate(DATE date);

// A decimal integer in the range of int32_t, or nothing.
std::optional<int32_t> parseInt(std::string_view text);

}  // namespace dob::host
