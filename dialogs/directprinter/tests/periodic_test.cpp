// The dates of the periodic reports: what the printer's count of seconds since 1970 can hold.
#include "dialogs/directprinter/periodic.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace {

using namespace std::chrono;
using namespace dob::dialogs::thermaldlg;

// Runs a test in a time zone and puts the one before back.
class ZoneScope {
public:
  // Keeps any existing TZ value before replacing it, then calls tzset so the C library's
  // local-time conversions use the new zone at once.
  explicit ZoneScope(const char* zone) {
    if (const char* old = std::getenv("TZ")) m_old = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~ZoneScope() {
    // An empty m_old means TZ was unset on entry, so it is unset again rather than set to an empty
    // zone.
    if (m_old) {
      ::setenv("TZ", m_old->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

private:
  std::optional<std::string> m_old;
};

TEST(PeriodicDates, TheLimitsAreWhatTheCountHolds) {
  // One zone with no summer time, one east and one west of UTC with summer-time rules, so the
  // limits are checked on both sides of UTC.
  for (const char* zone : {"UTC0", "CET-1CEST,M3.5.0,M10.5.0/3", "EST5EDT,M3.2.0,M11.1.0"}) {
    ZoneScope scope(zone);
    SCOPED_TRACE(zone);
    const DateRange limits = reportDateLimits();
    EXPECT_EQ(limits.first, year{1970} / January / 1) << "never the zero date of 1899";
    ASSERT_TRUE(secondsOfLocalDate(limits.first));
    ASSERT_TRUE(secondsOfLocalDate(limits.last));
    // The day after the last limit must not convert, so `last` is the very last date the count can
    // hold.
    EXPECT_FALSE(secondsOfLocalDate(year_month_day{sys_days(limits.last) + days{1}}));
    EXPECT_GE(limits.last, year{2038} / January / 18);
  }
  EXPECT_FALSE(secondsOfLocalDate(year{1899} / December / 30));
  // 2023 is not a leap year, so an invalid calendar date is refused as well as one before the
  // count's start.
  EXPECT_FALSE(secondsOfLocalDate(year{2023} / February / 29));
}

TEST(PeriodicDates, ADateGoesToItsLocalMidnightAndBack) {
  ZoneScope scope("CET-1CEST,M3.5.0,M10.5.0/3");
  // Local midnight under summer time is two hours before UTC midnight: 1782864000 - 7200.
  EXPECT_EQ(secondsOfLocalDate(year{2026} / July / 1), 1782856800) << "summer time";
  EXPECT_EQ(secondsOfLocalDate(year{2026} / January / 1), 1767222000);
  EXPECT_EQ(localDateOf(1767222000), year{2026} / January / 1);
  // One second before local midnight of 2026-01-01 still falls on the previous day.
  EXPECT_EQ(localDateOf(1767221999), year{2025} / December / 31);
  EXPECT_EQ(localDateOf(0), year{1970} / January / 1);
}

}  // namespace
