/*
 * Implements CUfCurrency arithmetic on a raw signed count of ten-thousandths plus a valid/invalid
 * status. Sums and differences use checked builtins and, on overflow, return the wrapped value
 * marked invalid. Products and quotients work on magnitudes in 128 bits, round half away from zero
 * and then reapply the sign. Addition, subtraction, multiplication and Round call raise on
 * failure, which throws CUfCurrencyException only while the process-wide atomic switch is on;
 * otherwise the caller simply returns or reports the failure. Division and negation only mark the
 * result invalid.
 */
#include "framework/currency/currency.h"

#include <atomic>
#include <cstdio>
#include <limits>

namespace {

using u128 = unsigned __int128;

constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kScale = 10000;
// Magnitudes up to this value fit an int64 only when the result is negative.
constexpr uint64_t kMagnitudeLimit = uint64_t{1} << 63;  // |MIN|

std::atomic<bool> g_throwOnOverflow{false};

uint64_t magnitude(int64_t v) {
  // Negating in unsigned arithmetic lets kMin yield 2^63 without signed overflow.
  return v < 0 ? uint64_t{0} - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
}

CY toCy(int64_t v) {
  CY cy;
  cy.int64 = v;
  return cy;
}

// Applies the sign to a magnitude known to fit (at most 2^63 when negative).
int64_t signedFrom(u128 mag, bool negative) {
  const auto m = static_cast<uint64_t>(mag);
  // For m = 2^63 and a negative sign, 0 - m is again 2^63 as uint64, which converts to kMin.
  return negative ? static_cast<int64_t>(uint64_t{0} - m) : static_cast<int64_t>(m);
}

void raise(long operation, int64_t a, int64_t b) {
  // a and b are recorded as the exception's operands. Round passes the number of decimals as b.
  if (g_throwOnOverflow.load(std::memory_order_relaxed)) throw CUfCurrencyException(operation, toCy(a), toCy(b));
}

}  // namespace

CUfCurrencyException::CUfCurrencyException(long operation, CY first, CY second)
    : std::runtime_error("currency overflow"), m_operation(operation), m_first(first), m_second(second) {}

CUfCurrency::CUfCurrency(int64_t units) { *this = units; }

CUfCurrency& CUfCurrency::operator=(const tagCY& cy) {
  m_value = cy.int64;
  m_status = valid;
  return *this;
}

CUfCurrency& CUfCurrency::operator=(int64_t units) {
  int64_t raw = 0;
  // On overflow the builtin still stores the wrapped product, which is kept with status invalid;
  // for example, kMax / 1000 units overflows.
  const bool overflow = __builtin_mul_overflow(units, kScale, &raw);
  m_value = raw;
  m_status = overflow ? invalid : valid;
  return *this;
}

CUfCurrency CUfCurrency::FromRaw(int64_t raw, UfCurrencyStatus status) {
  CUfCurrency c;
  c.m_value = raw;
  c.m_status = status;
  return c;
}

void CUfCurrency::SetCurrency(int32_t units, int32_t fraction) {
  // Not checked for overflow, because an int32 times 10000 fits in int64. The fraction is added
  // with its own sign: (-1, 5000) gives -5000.
  m_value = static_cast<int64_t>(units) * kScale + fraction;
  m_status = valid;
}

tagCY CUfCurrency::GetCurrency() const { return toCy(m_value); }

CUfCurrency CUfCurrency::operator+(const CUfCurrency& other) const {
  if (!IsValid() || !other.IsValid()) return FromRaw(0, invalid);
  int64_t sum = 0;
  if (__builtin_add_overflow(m_value, other.m_value, &sum)) {
    raise(0, m_value, other.m_value);
    // Wrapping in uint64 gives a defined result: kMax + 1 becomes kMin.
    return FromRaw(static_cast<int64_t>(static_cast<uint64_t>(m_value) + static_cast<uint64_t>(other.m_value)),
                   invalid);
  }
  return FromRaw(sum);
}

CUfCurrency CUfCurrency::operator-(const CUfCurrency& other) const {
  if (!IsValid() || !other.IsValid()) return FromRaw(0, invalid);
  int64_t difference = 0;
  if (__builtin_sub_overflow(m_value, other.m_value, &difference)) {
    raise(1, m_value, other.m_value);
    // kMin - 1 wraps the same way, to kMax.
    return FromRaw(static_cast<int64_t>(static_cast<uint64_t>(m_value) - static_cast<uint64_t>(other.m_value)),
                   invalid);
  }
  return FromRaw(difference);
}

// An invalid operand gives an invalid result: a product or quotient of an invalid value must
// never pass as valid.
CUfCurrency CUfCurrency::operator*(const CUfCurrency& other) const {
  if (!IsValid() || !other.IsValid()) return FromRaw(0, invalid);
  const bool negative = (m_value < 0) != (other.m_value < 0);
  // Adding 5000 before dividing rounds the magnitude half up, which becomes half away from zero
  // once the sign is reapplied. For example, 1 × 5000 gives 5000 + 5000 = 10000, then / 10000 = 1.
  const u128 product = static_cast<u128>(magnitude(m_value)) * magnitude(other.m_value) + kScale / 2;
  const u128 rounded = product / kScale;
  if (rounded >= kMagnitudeLimit) {
    // kMin times 10000 yields exactly 2^63, negative. Only that pair is accepted; any other
    // magnitude of 2^63 or more, including kMin/2 × 20000, comes back as kMin invalid.
    const bool minTimesOne = (m_value == kMin && other.m_value == kScale) || (other.m_value == kMin && m_value == kScale);
    if (minTimesOne) return FromRaw(kMin);
    raise(2, m_value, other.m_value);
    return FromRaw(kMin, invalid);
  }
  return FromRaw(signedFrom(rounded, negative));
}

CUfCurrency CUfCurrency::operator/(const CUfCurrency& other) const {
  if (!IsValid() || !other.IsValid() || other.m_value == 0) return FromRaw(0, invalid);
  const bool negative = (m_value < 0) != (other.m_value < 0);
  // Twice the quotient, truncated; (twice + 1) / 2 then rounds half away. For example, 10000/30000
  // gives 6666, hence 3333; 20000/30000 gives 13333, hence 6667.
  const u128 twice = static_cast<u128>(magnitude(m_value)) * (2 * kScale) / magnitude(other.m_value);
  const u128 rounded = (twice + 1) / 2;
  // 2^63 passes only as a negative result, so kMin / 10000 gives kMin valid. No raise is made
  // here, so division never throws.
  if (rounded > kMagnitudeLimit || (rounded == kMagnitudeLimit && !negative)) return FromRaw(kMin, invalid);
  return FromRaw(signedFrom(rounded, negative));
}

CUfCurrency CUfCurrency::operator-() const {
  if (!IsValid()) return *this;
  // kMin has no positive counterpart, so it is kept but flagged invalid.
  if (m_value == kMin) return FromRaw(kMin, invalid);
  return FromRaw(-m_value);
}

int roundCurrency(int64_t value, int n, int64_t* out) {
  if (n < -3 || n > 3) return -1;
  int64_t unit = 1;
  // unit is 10^(4-n): n = 2 gives 100, n = -3 gives 10^7.
  for (int i = n; i < 4; ++i) unit *= 10;
  // % truncates toward zero, so the remainder has the sign of value and down lies toward zero.
  const int64_t remainder = value % unit;
  const int64_t down = value - remainder;
  int64_t rounded = down;
  // rounded stays at down unless the half is reached. When it is reached and the step fits, the
  // builtin leaves the away-from-zero value in rounded; on overflow -2 is returned and out is
  // untouched. For example, 23450 with n = 2: remainder 50, and 100 ≥ 100, so the result is 23500.
  if (magnitude(remainder) * 2 >= static_cast<uint64_t>(unit) &&
      __builtin_add_overflow(down, value < 0 ? -unit : unit, &rounded)) {
    return -2;
  }
  *out = rounded;
  return 0;
}

bool CUfCurrency::Round(int decimals) {
  // m_value is the output, so it is left unchanged on failure.
  if (roundCurrency(m_value, decimals, &m_value) >= 0) return true;
  raise(4, m_value, decimals);
  return false;
}

CUfCurrency& CUfCurrency::Abs() {
  // Multiplying by a raw -10000 (-1.0) sends kMin through operator*'s overflow path, giving kMin
  // invalid and raising code 2.
  if (m_value < 0) *this = *this * FromRaw(-kScale);
  return *this;
}

std::string CUfCurrency::GetString(int n) const {
  // Working on the magnitude lets kMin print. For example, -2500 with n = 2 gives units 0 and text
  // "-0", then digits "2500" append "25" to make "-025".
  const uint64_t mag = magnitude(m_value);
  const unsigned long long units = mag / kScale;
  const unsigned fraction = static_cast<unsigned>(mag % kScale);
  char buffer[48];
  int length = std::snprintf(buffer, sizeof buffer, "%s%llu", m_value < 0 ? "-" : "", units);
  std::string text(buffer, static_cast<size_t>(length));
  if (n == 0) return text;
  char digits[8];
  std::snprintf(digits, sizeof digits, "%04u", fraction);
  if (n > 0) return text.append(digits, static_cast<size_t>(n < 4 ? n : 4));
  if (fraction == 0) return text;
  std::string tail(digits);
  while (!tail.empty() && tail.back() == '0') tail.pop_back();
  return text + "." + tail;
}

void CUfCurrency::SetThrowOnOverflow(bool on) { g_throwOnOverflow.store(on, std::memory_order_relaxed); }
bool CUfCurrency::ThrowOnOverflow() { return g_throwOnOverflow.load(std::memory_order_relaxed); }
