// The periodic reports of the direct printer (see periodic.h).
#include "dialogs/directprinter/periodic.h"

#include <ctime>
#include <limits>

namespace dob::dialogs::thermaldlg {

namespace {

using namespace std::chrono;

constexpr year_month_day kFirstDate{year{1970}, January, day{1}};

}  // namespace

year_month_day localDateOf(int32_t seconds) {
  const std::time_t moment = seconds;
  std::tm local{};
  if (::localtime_r(&moment, &local) == nullptr) return kFirstDate;
  return year_month_day{year{local.tm_year + 1900}, month{static_cast<unsigned>(local.tm_mon + 1)},
                        day{static_cast<unsigned>(local.tm_mday)}};
}

std::optional<int32_t> secondsOfLocalDate(year_month_day date) {
  if (!date.ok()) return std::nullopt;
  std::tm local{};
  local.tm_year = static_cast<int>(date.year()) - 1900;
  local.tm_mon = static_cast<int>(static_cast<unsigned>(date.month())) - 1;
  local.tm_mday = static_cast<int>(static_cast<unsigned>(date.day()));
  local.tm_isdst = -1;  // as the system knows it for that day
  const std::time_t moment = std::mktime(&local);
  if (moment == static_cast<std::time_t>(-1) && local.tm_year != 69) return std::nullopt;
  if (moment < std::numeric_limits<int32_t>::min() || moment > std::numeric_limits<int32_t>::max()) return std::nullopt;
  return static_cast<int32_t>(moment);
}

// The last date is the count's last moment's local date, stepped back while its midnight does not fit (in
// zones west of Greenwich the last day of the count starts after the count ends).
DateRange reportDateLimits() {
  year_month_day last = localDateOf(std::numeric_limits<int32_t>::max());
  while (!secondsOfLocalDate(last) && sys_days(last) > sys_days(kFirstDate))
    last = year_month_day{sys_days(last) - days{1}};
  return {kFirstDate, last};
}

}  // namespace dob::dialogs::thermaldlg
