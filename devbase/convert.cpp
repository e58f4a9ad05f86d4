/*
 * Turns the text fields of the exchange files into checked integers, currency amounts, dates, type
 * letters and booleans. The str2 converters report a bad field through SetError with its text and
 * still return a clamped or fallback value. Integer and currency parsing share one leading-integer
 * reader that works in 128-bit arithmetic, so a value past the 32-bit or 64-bit range is reported
 * as below or above it and never wraps. CDateTime goes to and from seconds through the C library's
 * time functions. CEncoding and the internal2dev/dev2internal pair map the eighteen Polish letters
 * by position between code page 1250 and a device's set, with extra character pairs as a fallback.
 */
#include "devbase/convert.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <limits>

#include "devbase/errors.h"
#include "platform/text/codepage.h"
#include "platform/text/devicexml.h"

namespace {

using i128 = __int128;

// The order of these letters defines the positions that every CEncoding letter set follows; only
// the first kPolishLetterCount of them are searched.
constexpr const char* kPolishLetters = dob::text::kPolishLetters1250.data();
constexpr int kPolishLetterCount = 18;

// Process-wide switch read by beep and set by beep_on and beep_off; it starts on.
bool g_beepOn = true;

// The cast keeps code page 1250 bytes above 127 from reaching isspace as negative values, which
// the C library does not accept.
bool isBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// The leading decimal integer of a text as the C library's base-10 conversions read it:
// leading white space, an optional sign, digits. `end` is 0 when no digit was found.
struct LeadingInteger {
  bool negative = false;
  bool tooLong = false;  // more than fits into the magnitude below
  // Capped at 2^100, so the multiply below cannot overflow i128. Any capped value is still far
  // outside int64, so the range checks classify it correctly.
  i128 magnitude = 0;
  size_t end = 0;
};

LeadingInteger parseLeadingInteger(const std::string& text) {
  LeadingInteger result;
  size_t i = 0;
  while (i < text.size() && isBlank(text[i])) ++i;
  // The sign is taken even when no digit follows, so "-" gives end 0.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) result.negative = text[i++] == '-';
  const size_t firstDigit = i;
  constexpr i128 kCap = i128{1} << 100;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    if (result.magnitude < kCap) {
      result.magnitude = result.magnitude * 10 + (text[i] - '0');
    } else {
      result.tooLong = true;
    }
  }
  // An empty text gives end 0 == size 0, so "" passes as 0 and is checked only against the limits.
  // "  " gives end 0 != 2 and fails.
  result.end = i == firstDigit ? 0 : i;
  if (result.tooLong) result.magnitude = kCap;
  return result;
}

i128 signedValue(const LeadingInteger& n) { return n.negative ? -n.magnitude : n.magnitude; }

// Checks an integer against its limits: 9 when anything follows, 10 below the minimum, 11
// above the maximum (a maximum of 0 is no bound within the type's range).
int checkInteger(const std::string& text, i128 typeMin, i128 typeMax, i128 minimum, i128 maximum, i128* value) {
  const LeadingInteger n = parseLeadingInteger(text);
  const i128 v = signedValue(n);
  *value = v < typeMin ? typeMin : (v > typeMax ? typeMax : v);
  // Trailing text is checked before the range, so "99999999999x" reports 9, not 11.
  if (n.end != text.size()) return 9;
  if (v < typeMin || v < minimum) return 10;
  if (v > typeMax || (maximum != 0 && v > maximum)) return 11;
  return 0;
}

int parseU(const std::string& text, uint32_t minimum, uint32_t maximum, uint32_t* out) {
  i128 v = 0;
  const int code = checkInteger(text, 0, std::numeric_limits<uint32_t>::max(), minimum, maximum, &v);
  *out = static_cast<uint32_t>(v);
  return code;
}

// Because a maximum of 0 means no bound, a caller cannot cap a signed value at 0.
int parseI(const std::string& text, int32_t minimum, int32_t maximum, int32_t* out) {
  i128 v = 0;
  const int code = checkInteger(text, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(),
                                minimum, maximum, &v);
  *out = static_cast<int32_t>(v);
  return code;
}

std::string trimmed(const std::string& text) {
  size_t first = 0;
  size_t last = text.size();
  while (first < last && isBlank(text[first])) ++first;
  while (last > first && isBlank(text[last - 1])) --last;
  return text.substr(first, last - first);
}

std::string part(const std::string& text, size_t pos, size_t count) {
  // substr would throw for a position past the end. Here a short text yields "", which then parses
  // as 0 and usually fails the minimum.
  return pos >= text.size() ? std::string() : text.substr(pos, count);
}

i128 pow10(int n) {
  i128 p = 1;
  while (n-- > 0) p *= 10;
  return p;
}

// Ten-thousandths of the digits after a decimal point ("05" -> 500), truncated after four digits.
bool fractionValue(std::string digits, i128* value) {
  while (!digits.empty() && isBlank(digits.back())) digits.pop_back();
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  // Only trailing blanks and zeros are stripped, so "5 " is accepted and " 5" is rejected.
  for (char c : digits) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  const int k = static_cast<int>(digits.size());
  i128 v = 0;
  for (int i = 0; i < k && i < 4; ++i) v = v * 10 + (digits[static_cast<size_t>(i)] - '0');
  *value = k <= 4 ? v * pow10(4 - k) : v;
  return true;
}

// The value in ten-thousandths; 12 for a malformed text.
int parseCurrency(const std::string& text, int decimals, i128* value) {
  const LeadingInteger n = parseLeadingInteger(text);
  *value = signedValue(n) * 10000;
  if (decimals < 0) return 12;
  // With implied decimals the text must be a bare integer: "1234" with 2 decimals gives 12340000 /
  // 100 = 123400, which is 12.34. More than 4 decimals truncate.
  if (decimals > 0) {
    *value /= pow10(decimals);
    return n.end == text.size() ? 0 : 12;
  }
  if (n.end == text.size()) return 0;
  // With no digits, end is 0, so ".5" passes this test and gives 5000.
  if (text[n.end] != '.') return 12;
  i128 fraction = 0;
  if (!fractionValue(text.substr(n.end + 1), &fraction)) return 12;
  const std::string start = trimmed(text);
  *value += (!start.empty() && start[0] == '-') ? -fraction : fraction;
  return 0;
}

char oneOf(const std::string& text, const char* allowed, int errorCode, char fallback) {
  const std::string t = trimmed(text);
  // Exactly one allowed letter, with blanks around it allowed; case counts, so "t" fails str2typ.
  if (t.size() == 1 && std::strchr(allowed, t[0]) != nullptr) return t[0];
  SetError(errorCode, text.c_str());
  return fallback;
}

int internalLetterIndex(char c, int count) {
  for (int i = 0; i < count; ++i) {
    if (kPolishLetters[i] == c) return i;
  }
  return -1;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// CDateTime

CDateTime::CDateTime(int year, int month, int day, int hour, int minute, int second) {
  // Each setter narrows: the year to int16 and the rest to uint8, so a month of 300 is stored as
  // 44.
  SetYear(year);
  SetMonth(month);
  SetDay(day);
  SetHour(hour);
  SetMinute(minute);
  SetSecond(second);
}

int64_t CDateTime::Code() const {
  std::tm broken{};
  broken.tm_year = m_date.year - 1900;
  broken.tm_mon = m_date.month - 1;
  broken.tm_mday = m_date.day;
  broken.tm_hour = m_time.hour;
  broken.tm_min = m_time.minute;
  broken.tm_sec = m_time.second;
  // Summer time is never applied. mktime normalises overflowing fields, so day 32 of a month rolls
  // into the next month.
  broken.tm_isdst = 0;
  const std::time_t t = std::mktime(&broken);
  return t == static_cast<std::time_t>(-1) ? -1 : static_cast<int64_t>(t);
}

void CDateTime::Decode(int64_t seconds) {
  const auto t = static_cast<std::time_t>(seconds);
  std::tm broken{};
  // When gmtime_r fails, every field is left unchanged. The hundredths and the number are never
  // touched.
  if (gmtime_r(&t, &broken) == nullptr) return;
  SetYear(broken.tm_year + 1900);
  SetMonth(broken.tm_mon + 1);
  SetDay(broken.tm_mday);
  SetHour(broken.tm_hour);
  SetMinute(broken.tm_min);
  SetSecond(broken.tm_sec);
}

int CDateTime::compare(const CDateTime& o) const {
  // Two dates whose conversion fails both give −1 and compare equal here, so the number alone
  // decides.
  const int64_t a = Code();
  const int64_t b = o.Code();
  if (a != b) return a < b ? -1 : 1;
  if (m_number != o.m_number) return m_number < o.m_number ? -1 : 1;
  return 0;
}

CDateTime& CDateTime::operator++() {
  // Calendar arithmetic in UTC, so the step is one day in every time zone and season.
  std::tm broken{};
  broken.tm_year = m_date.year - 1900;
  broken.tm_mon = m_date.month - 1;
  // Adding one to the day relies on timegm to normalise the overflow: day 31 of a 30-day month
  // becomes day 1 of the next.
  broken.tm_mday = m_date.day + 1;
  broken.tm_hour = m_time.hour;
  broken.tm_min = m_time.minute;
  broken.tm_sec = m_time.second;
  Decode(static_cast<int64_t>(timegm(&broken)));
  return *this;
}

std::string CDateTime::GetString() const {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", GetYear(), GetMonth(), GetDay());
  return buffer;
}

CDateTime getCurrentDate() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return CDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                   local.tm_sec);
}

// ---------------------------------------------------------------------------------------------
// Converters

uint32_t str2u(const std::string& text, uint32_t minimum, uint32_t maximum) {
  uint32_t value = 0;
  // On error the clamped value is still returned, so a caller that ignores the report gets a
  // bounded number.
  if (const int code = parseU(text, minimum, maximum, &value)) SetError(code, text.c_str());
  return value;
}

int32_t str2i(const std::string& text, int32_t minimum, int32_t maximum) {
  int32_t value = 0;
  if (const int code = parseI(text, minimum, maximum, &value)) SetError(code, text.c_str());
  return value;
}

CY str2currency(const std::string& text, int decimals, int64_t minimum, int64_t maximum) {
  i128 v = 0;
  int code = parseCurrency(text, decimals, &v);
  // Limits apply only after a clean parse, so malformed text reports 12 alone. Unlike the
  // integers, a maximum of 0 is a real bound: "1" gives 10000 > 0, which is code 14.
  if (code == 0 && (v < std::numeric_limits<int64_t>::min() || v < minimum)) code = 13;
  if (code == 0 && (v > std::numeric_limits<int64_t>::max() || v > maximum)) code = 14;
  if (code != 0) SetError(code, text.c_str());
  // Clamped to int64 only after the checks, so the checks see the true size.
  if (v < std::numeric_limits<int64_t>::min()) v = std::numeric_limits<int64_t>::min();
  if (v > std::numeric_limits<int64_t>::max()) v = std::numeric_limits<int64_t>::max();
  CY cy;
  cy.int64 = static_cast<int64_t>(v);
  return cy;
}

// Each letter converter returns ' ' when the field is not one of its letters.
char str2typ(const std::string& text) { return oneOf(text, "TO", 15, ' '); }
char str2typDok(const std::string& text) { return oneOf(text, "PFR", 16, ' '); }
char str2typRab(const std::string& text) { return oneOf(text, "PW", 17, ' '); }

bool str2b(const std::string& text) {
  const std::string t = trimmed(text);
  // After trimming, the match is exact: "TRUE" and "yes" are rejected with code 18.
  if (t == "1" || t == "true") return true;
  if (t == "0" || t == "false") return false;
  SetError(18, text.c_str());
  return false;
}

CDateTime str2date(const std::string& text) {
  const std::string t = trimmed(text);
  CDateTime date;
  int32_t year = 0;
  uint32_t month = 0;
  uint32_t day = 0;
  // Fields are read at fixed offsets 0–3, 5–6 and 8–9, and the separators are never checked. The
  // day is not checked against the month, so day 31 passes in any month.
  int code = parseI(part(t, 0, 4), 1900, 3000, &year);
  std::string failed = part(t, 0, 4);
  if (code == 0) {
    code = parseU(part(t, 5, 2), 1, 12, &month);
    failed = part(t, 5, 2);
  }
  if (code == 0) {
    code = parseU(part(t, 8, 2), 1, 31, &day);
    failed = part(t, 8, 2);
  }
  // The first failing field is reported with its own text, then code 19 with the whole text. The
  // returned date stays zero, so IsZero holds.
  if (code != 0) {
    SetError(code, failed.c_str());
    SetError(19, text.c_str());
    return date;
  }
  date.SetYear(year);
  date.SetMonth(static_cast<int>(month));
  date.SetDay(static_cast<int>(day));
  return date;
}

std::string i2str(int32_t value) { return std::to_string(value); }

void strCopy(char* destination, const char* source, size_t size) {
  if (destination == nullptr || size == 0) return;
  // The whole destination is zero-filled first; a null destination or zero size does nothing.
  std::memset(destination, 0, size);
  copyBounded(destination, size, source);
}

std::string utf2cp1250(const std::string& text, size_t max_chars) {
  std::string converted = dob::text::utf8ToCp1250(text, '?');
  // Truncation happens after conversion, so max_chars counts code page 1250 bytes, one per
  // character.
  if (converted.size() > max_chars) converted.resize(max_chars);
  return converted;
}

// ---------------------------------------------------------------------------------------------
// CEncoding

CEncoding::CEncoding(const char* letters, const char* devList, const char* intList)
    : m_letters(letters ? letters : ""), m_devList(devList ? devList : ""), m_intList(intList ? intList : "") {}

char CEncoding::operator[](int position) const {
  return position >= 0 && position < GetLength() ? m_letters[static_cast<size_t>(position)] : '\0';
}

char CEncoding::GetMapDev(int position) const {
  return position >= 0 && static_cast<size_t>(position) < m_devList.size() ? m_devList[static_cast<size_t>(position)]
                                                                             : '\0';
}

char CEncoding::GetMapInt(int position) const {
  return position >= 0 && static_cast<size_t>(position) < m_intList.size() ? m_intList[static_cast<size_t>(position)]
                                                                             : '\0';
}

char CEncoding::GetMapDev2Int(char c) const {
  const size_t pos = m_devList.find(c);
  // The first match in the device list selects the same index in the internal list. A character
  // without a pair passes through unchanged.
  return pos != std::string::npos && pos < m_intList.size() ? m_intList[pos] : c;
}

char CEncoding::GetMapInt2Dev(char c) const {
  const size_t pos = m_intList.find(c);
  return pos != std::string::npos && pos < m_devList.size() ? m_devList[pos] : c;
}

int CEncoding::Find(char c, int start) const {
  // The letters are searched only when start is within them. Otherwise, or on a miss, the result
  // is an index into the internal pair list, or −1.
  if (start >= 0 && static_cast<size_t>(start) <= m_letters.size()) {
    const size_t pos = m_letters.find(c, static_cast<size_t>(start));
    if (pos != std::string::npos) return static_cast<int>(pos);
  }
  const size_t pos = m_intList.find(c);
  return pos == std::string::npos ? -1 : static_cast<int>(pos);
}

const CEncoding& internalEncoding() {
  // Built once on first call; its letter count is the whole length of kPolishLetters.
  static const CEncoding encoding(kPolishLetters, "", "");
  return encoding;
}

std::string internal2dev(const std::string& text, const CEncoding& encoding, size_t max_chars) {
  // A device set with fewer letters maps only its first ones. Characters beyond it go through the
  // pair map.
  const int count = encoding.GetLength() < kPolishLetterCount ? encoding.GetLength() : kPolishLetterCount;
  // The text is cut to max_chars before mapping; each character is then mapped one to one.
  std::string result = text.substr(0, max_chars);
  for (char& c : result) {
    const int letter = internalLetterIndex(c, count);
    c = letter >= 0 ? encoding[letter] : encoding.GetMapInt2Dev(c);
  }
  return result;
}

std::string dev2internal(const std::string& text, const CEncoding& encoding, size_t max_chars) {
  const int count = encoding.GetLength() < kPolishLetterCount ? encoding.GetLength() : kPolishLetterCount;
  std::string result = text.substr(0, max_chars);
  for (char& c : result) {
    int letter = -1;
    // When a device set repeats a character, the lowest position wins.
    for (int i = 0; i < count && letter < 0; ++i) {
      if (encoding[i] == c) letter = i;
    }
    c = letter >= 0 ? kPolishLetters[letter] : encoding.GetMapDev2Int(c);
  }
  return result;
}

// ---------------------------------------------------------------------------------------------
// Beep

void beep_on() { g_beepOn = true; }
void beep_off() { g_beepOn = false; }

void beep() {
  // No sound device is assumed: the terminal bell stands for the 3000 Hz, 50 ms tone.
  if (g_beepOn && isatty(STDERR_FILENO)) (void)!write(STDERR_FILENO, "\a", 1);
}
