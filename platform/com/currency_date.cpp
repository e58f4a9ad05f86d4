// CURRENCY conversions under locale 1033 and the OLE automation date.
#include <cmath>
#include <cstdio>
#include <string_view>
#include <string>

#include "platform/com/numparse.h"
#include "platform/com/oleauto.h"

namespace {

constexpr LCID kEnglishUs = 1033;

// The locales whose number format is the one this runtime reads: 1033 and the defaults that stand for it.
bool readsLikeEnglishUs(LCID lcid) {
  // Only the low 16 bits, the language part, are compared, so the higher bits do not change the
  // answer; 0 is accepted as well.
  const LCID language = lcid & 0xFFFF;
  return language == kEnglishUs || language == LOCALE_INVARIANT || language == LOCALE_USER_DEFAULT ||
         language == LOCALE_SYSTEM_DEFAULT || language == 0;
}

// ---- civil calendar (proleptic Gregorian) ----
long long daysFromCivil(long long year, unsigned month, unsigned day) {
  // Counts March as the first month so that a leap day falls at the end of the computed year;
  // January and February belong to the year before.
  year -= month <= 2;
  const long long era = (year >= 0 ? year : year - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(year - era * 400);
  const unsigned doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 146097 days make a 400-year Gregorian cycle. The offset makes 1 January 1970 day 0: year 1969,
  // era 4, yoe 369, doy 306, doe 135080, and 4*146097+135080 = 719468.
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

void civilFromDays(long long z, long long* year, unsigned* month, unsigned* day) {
  z += 719468;
  // Floor division for negative day numbers, so that eras before year 0 still give a doe in
  // 0..146096.
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *day = doy - (153 * mp + 2) / 5 + 1;
  *month = mp < 10 ? mp + 3 : mp - 9;
  *year = static_cast<long long>(yoe) + era * 400 + (*month <= 2);
}

bool isLeap(long long year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

unsigned daysInMonth(long long year, unsigned month) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // month must be 1..12 for the table index; validTime checks that before calling here.
  return month == 2 && isLeap(year) ? 29 : kDays[month - 1];
}

// Equals -25569, the day 30 December 1899 counted from 1970, which is the zero point of DATE.
const long long kEpochDays = daysFromCivil(1899, 12, 30);
constexpr double kSecondsPerDay = 86400.0;
// 1 January 100 and 31 December 9999, as DATE values.
constexpr double kMinDate = -657434.0;
constexpr double kMaxDate = 2958465.99999;

bool validTime(const SYSTEMTIME& t) {
  // The && order matters: wMonth is range-checked before daysInMonth indexes its table.
  // wMilliseconds is neither checked nor used.
  return t.wYear >= 100 && t.wYear <= 9999 && t.wMonth >= 1 && t.wMonth <= 12 && t.wDay >= 1 &&
         t.wDay <= daysInMonth(t.wYear, t.wMonth) && t.wHour < 24 && t.wMinute < 60 && t.wSecond < 60;
}

double dateOf(const SYSTEMTIME& t) {
  // Example: 29 December 1899 06:00 gives days -1, fraction 0.25 and DATE -1.25, not -0.75.
  const long long days = daysFromCivil(t.wYear, t.wMonth, t.wDay) - kEpochDays;
  const double fraction = (t.wHour * 3600.0 + t.wMinute * 60.0 + t.wSecond) / kSecondsPerDay;
  // The fraction is the time of day whatever the sign of the day number.
  return days >= 0 ? static_cast<double>(days) + fraction : static_cast<double>(days) - fraction;
}

bool timeOf(double date, SYSTEMTIME* out) {
  // Written as a negated range test so that NaN fails too; the extra day on each side lets
  // rounding land in range, and the year check below decides.
  if (!(date >= kMinDate - 1.0 && date <= kMaxDate + 1.0)) return false;
  long long days = static_cast<long long>(std::trunc(date));
  // The absolute value undoes dateOf's sign rule: -1.25 truncates to day -1 with fraction 0.25,
  // which is 06:00.
  const double fraction = std::fabs(date - static_cast<double>(days));
  long long seconds = std::llround(fraction * kSecondsPerDay);
  // Rounding to whole seconds can reach 86400, which carries into the next day as 00:00:00.
  if (seconds >= 86400) {
    seconds -= 86400;
    ++days;
  }
  long long year = 0;
  unsigned month = 0;
  unsigned day = 0;
  civilFromDays(days + kEpochDays, &year, &month, &day);
  if (year < 100 || year > 9999) return false;
  out->wYear = static_cast<WORD>(year);
  out->wMonth = static_cast<WORD>(month);
  out->wDay = static_cast<WORD>(day);
  // Sunday is 0, so day 0 gives 6. The outer +7 and % keep negative day numbers in 0..6; for
  // example, day -1 gives 5.
  out->wDayOfWeek = static_cast<WORD>(((days + 6) % 7 + 7) % 7);  // 30 December 1899 was a Saturday
  out->wHour = static_cast<WORD>(seconds / 3600);
  out->wMinute = static_cast<WORD>(seconds / 60 % 60);
  out->wSecond = static_cast<WORD>(seconds % 60);
  out->wMilliseconds = 0;
  return true;
}

}  // namespace

HRESULT VarCyFromStr(const OLECHAR* strIn, LCID lcid, ULONG /*dwFlags*/, CY* pcyOut) {
  if (pcyOut == nullptr) return E_INVALIDARG;
  if (!readsLikeEnglishUs(lcid)) return E_INVALIDARG;
  const auto number = dob::com::detail::parseDecimal(strIn);
  if (!number) return DISP_E_TYPEMISMATCH;
  // Four decimal places, because CY stores the value times 10000; an empty result from
  // scaledInteger is reported as overflow.
  const auto scaled = dob::com::detail::scaledInteger(*number, 4);
  if (!scaled) return DISP_E_OVERFLOW;
  pcyOut->int64 = *scaled;
  return S_OK;
}

HRESULT VarBstrFromCy(CY cyIn, LCID lcid, ULONG /*dwFlags*/, BSTR* pbstrOut) {
  if (pbstrOut == nullptr) return E_INVALIDARG;
  if (!readsLikeEnglishUs(lcid)) return E_INVALIDARG;
  const bool negative = cyIn.int64 < 0;
  // Negating in unsigned arithmetic also covers the most negative int64, whose magnitude has no
  // signed form.
  const unsigned long long magnitude =
      negative ? 0ULL - static_cast<unsigned long long>(cyIn.int64) : static_cast<unsigned long long>(cyIn.int64);
  std::string text(negative ? "-" : "");
  text += std::to_string(magnitude / 10000);
  const unsigned fraction = static_cast<unsigned>(magnitude % 10000);
  if (fraction != 0) {
    char decimals[8];
    std::snprintf(decimals, sizeof decimals, ".%04u", fraction);
    std::string_view trimmed(decimals);
    // Trailing zeros are dropped, and since fraction is non-zero the point never stands alone.
    // Example: -12345000 gives "-1234" and ".5000", which is trimmed to ".5".
    trimmed = trimmed.substr(0, trimmed.find_last_not_of('0') + 1);
    text.append(trimmed);
  }
  // Every character is ASCII, so widening each one gives the UTF-16 text.
  std::u16string wide(text.begin(), text.end());
  *pbstrOut = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
  return *pbstrOut == nullptr ? E_OUTOFMEMORY : S_OK;
}

HRESULT VarCyFromI4(LONG lIn, CY* pcyOut) {
  if (pcyOut == nullptr) return E_INVALIDARG;
  // Widened to 64 bits before multiplying, so any LONG times 10000 fits.
  pcyOut->int64 = LONGLONG{lIn} * 10000;
  return S_OK;
}

HRESULT VarCyFromR8(DOUBLE dblIn, CY* pcyOut) {
  if (pcyOut == nullptr) return E_INVALIDARG;
  const double scaled = std::nearbyint(dblIn * 10000.0);  // to nearest, ties to even
  // The negated test also rejects NaN; the top bound is exclusive because 2^63 itself does not fit
  // in LONGLONG.
  if (!(scaled >= -9223372036854775808.0 && scaled < 9223372036854775808.0)) return DISP_E_OVERFLOW;
  pcyOut->int64 = static_cast<LONGLONG>(scaled);
  return S_OK;
}

HRESULT VarR8FromCy(CY cyIn, DOUBLE* pdblOut) {
  if (pdblOut == nullptr) return E_INVALIDARG;
  *pdblOut = static_cast<double>(cyIn.int64) / 10000.0;
  return S_OK;
}

INT SystemTimeToVariantTime(LPSYSTEMTIME lpSystemTime, DOUBLE* pvtime) {
  if (lpSystemTime == nullptr || pvtime == nullptr || !validTime(*lpSystemTime)) return FALSE;
  *pvtime = dateOf(*lpSystemTime);
  return TRUE;
}

INT VariantTimeToSystemTime(DOUBLE vtime, LPSYSTEMTIME lpSystemTime) {
  if (lpSystemTime == nullptr) return FALSE;
  return timeOf(vtime, lpSystemTime) ? TRUE : FALSE;
}

HRESULT VarDateFromUdate(UDATE* pudateIn, ULONG /*dwFlags*/, DATE* pdateOut) {
  if (pudateIn == nullptr || pdateOut == nullptr) return E_INVALIDARG;
  if (!validTime(pudateIn->st)) return E_INVALIDARG;
  *pdateOut = dateOf(pudateIn->st);
  return S_OK;
}

HRESULT VarUdateFromDate(DATE dateIn, ULONG /*dwFlags*/, UDATE* pudateOut) {
  if (pudateOut == nullptr) return E_INVALIDARG;
  if (!timeOf(dateIn, &pudateOut->st)) return E_INVALIDARG;
  const SYSTEMTIME& t = pudateOut->st;
  // Day of year is counted from 1: 1 March 2024 is 60 days after 1 January, so it gives 61.
  pudateOut->wDayOfYear =
      static_cast<USHORT>(daysFromCivil(t.wYear, t.wMonth, t.wDay) - daysFromCivil(t.wYear, 1, 1) + 1);
  return S_OK;
}
