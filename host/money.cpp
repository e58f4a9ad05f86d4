/*
 * Converts between text and the host's money amounts and days. Amounts are int64 counts of
 * ten-thousandths, the CURRENCY scale. Days are OLE DATE values, counted from 1899-12-30.
 * parseAmount and formatAmount convert an amount each way, and parseDate and formatDate do the
 * same for a day in the form YYYY-MM-DD. parseInt checks the digits of each date field.
 */
#include "host/money.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace dob::host {

std::optional<int64_t> parseAmount(std::string_view text) {
  bool negative = false;
  // Only one sign is taken. A lone "-" or "+" leaves empty text, which the check below rejects.
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  // Either '.' or ',' is the decimal point. A second point stays in the fraction and fails the
  // digit check.
  const size_t point = text.find_first_of(".,");
  const std::string_view whole = text.substr(0, point);
  const std::string_view fraction = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  // "5." and ".5" are amounts, while "" and "." are not. More than four fraction digits are
  // refused, not rounded.
  if ((whole.empty() && fraction.empty()) || fraction.size() > 4) return std::nullopt;
  // Digit by digit in ten-thousandths: an amount beyond the largest a CURRENCY holds (922337203685477.5807, either
  // sign) is no amount, however close to it.
  int64_t raw = 0;
  const auto addDigit = [&raw](char c) {
    return c >= '0' && c <= '9' && !__builtin_mul_overflow(raw, 10, &raw) && !__builtin_add_overflow(raw, c - '0', &raw);
  };
  for (const char c : whole) {
    if (!addDigit(c)) return std::nullopt;
  }
  // The fraction is padded to four digits: "12,5" reads the digits 1, 2, 5, 0, 0, which is 125000.
  for (size_t i = 0; i < 4; ++i) {
    if (!addDigit(i < fraction.size() ? fraction[i] : '0')) return std::nullopt;
  }
  // raw is never negative here, so negating it cannot overflow.
  return negative ? -raw : raw;
}

std::string formatAmount(int64_t raw) {
  const bool negative = raw < 0;
  // The magnitude is taken in unsigned arithmetic, so INT64_MIN does not overflow.
  const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(raw) : static_cast<uint64_t>(raw);
  std::string fraction = std::to_string(magnitude % 10000);
  fraction.insert(0, 4 - fraction.size(), '0');
  while (fraction.size() > 2 && fraction.back() == '0') fraction.pop_back();
  return (negative ? "-" : "") + std::to_string(magnitude / 10000) + "." + fraction;
}

namespace {

// Days from 1899-12-30 (OLE day 0) of a civil date (proleptic Gregorian).
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Months are counted from March, so a leap day falls at the end of the counted year; doy is the
  // day within that year.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;  // days from 1970-01-01
}

constexpr int64_t kOleEpochFromUnix = -25569;  // 1899-12-30 counted from 1970-01-01

bool isLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

}  // namespace

std::optional<DATE> parseDate(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  const auto y = parseInt(text.substr(0, 4));
  const auto m = parseInt(text.substr(5, 2));
  const auto d = parseInt(text.substr(8, 2));
  // Years before 1900 are refused. A negative year fails this check as well.
  if (!y || !m || !d || *y < 1900 || *m < 1 || *m > 12 || *d < 1) return std::nullopt;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const int monthDays = kDays[*m - 1] + (*m == 2 && isLeap(*y) ? 1 : 0);
  if (*d > monthDays) return std::nullopt;
  // For example, 1970-01-01 gives 0 days from the Unix epoch, so the DATE is 25569.
  return static_cast<DATE>(daysFromCivil(*y, static_cast<unsigned>(*m), static_cast<unsigned>(*d)) - kOleEpochFromUnix);
}

std::string formatDate(DATE date) {
  // 1 January 100 to 31 December 9999, the days a DATE holds: a number beyond them (a COM caller's, a hand-edited
  // file's) is no day, and is never taken to an integer it cannot be.
  constexpr DATE kFirstDay = -657434.0, kAfterLastDay = 2958466.0;
  // Day 0, 1899-12-30, is treated as no date and gives an empty string. NaN fails the range
  // comparison as well.
  if (date == 0 || !(date >= kFirstDay && date < kAfterLastDay)) return std::string();
  // floor, unlike a cast, drops the time of day and moves a negative value down to the day below.
  int64_t z = static_cast<int64_t>(std::floor(date)) + kOleEpochFromUnix + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  // This turns the March-based month back into a civil month. January and February belong to the
  // next year, hence the + 1 for them below.
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  const int64_t y = static_cast<int64_t>(yoe) + era * 400 + (m <= 2);
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04lld-%02u-%02u", static_cast<long long>(y), m, d);
  return buffer;
}

std::optional<int32_t> parseInt(std::string_view text) {
  int32_t value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // The whole text must be taken. A leading '+', a space, or a value out of int32 range fails.
  if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

}  // namespace dob::host
