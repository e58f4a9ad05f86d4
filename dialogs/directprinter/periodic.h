// The periodic reports of the direct printer (special functions 59, full, and 60, short): the period the user
// chooses, and the dates as the printer's configuration holds them, signed 32-bit counts of seconds since
// 1970-01-01 00:00 UTC. A date the user may choose is one whose local midnight such a count can hold: from
// 1 January 1970 to January 2038.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace dob::dialogs::thermaldlg {

struct PeriodicReportRequest {
  int32_t number = 0;  // the special function
  int32_t from = 0;    // seconds since 1970-01-01 UTC
  int32_t to = 0;
};

// The local calendar date of a moment.
std::chrono::year_month_day localDateOf(int32_t seconds);
// The moment of a date's local midnight (daylight saving as the system knows it); none when the date is not
// a valid one or its moment does not fit the printer's count.
std::optional<int32_t> secondsOfLocalDate(std::chrono::year_month_day date);

struct DateRange {
  std::chrono::year_month_day first;
  std::chrono::year_month_day last;
};
// The dates the printer's count can hold.
DateRange reportDateLimits();

// Asks the user for the period (the period dialog, titled by the report); false when cancelled. The request's
// dates are replaced by the chosen ones only on OK.
bool choosePeriod(PeriodicReportRequest& request);

}  // namespace dob::dialogs::thermaldlg
