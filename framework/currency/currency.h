// Money values: a signed 64-bit count of ten-thousandths (the OLE currency layout) with a
// validity status. Arithmetic that overflows, or that is fed an invalid operand, yields an
// invalid value instead of failing.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "platform/com/oleauto.h"

// The raw OLE currency value (CY of the COM layer).
using tagCY = CY;

enum UfCurrencyStatus : int32_t { valid = 0, invalid = 1 };

// Thrown on an overflow of an addition (operation 0), subtraction (1) or multiplication (2), and on a
// rounding that cannot be done (4: the value and the number of decimals as operands), only while
// CUfCurrency::SetThrowOnOverflow(true) is in force (off by default).
class CUfCurrencyException : public std::runtime_error {
public:
  CUfCurrencyException(long operation, CY first, CY second);
  long m_operation;
  long m_reserved = 0;
  CY m_first;
  CY m_second;
};

// Rounds a value in ten-thousandths to n decimals (-3..3), half away from zero. Returns 0 and
// stores the result in *out on success; a negative number (out untouched) for another n or when
// the rounded value does not fit.
int roundCurrency(int64_t value, int n, int64_t* out);

class CUfCurrency {
public:
  CUfCurrency() = default;
  CUfCurrency(const tagCY& cy) : m_value(cy.int64) {}                  // NOLINT: implicit as in OLE
  CUfCurrency(int64_t units);                                          // NOLINT: units x 10000
  CUfCurrency(int32_t units, int32_t fraction) { SetCurrency(units, fraction); }

  CUfCurrency& operator=(const tagCY& cy);
  CUfCurrency& operator=(int64_t units);

  // The raw value with an explicit status (no scaling).
  static CUfCurrency FromRaw(int64_t raw, UfCurrencyStatus status = valid);

  void SetCurrency(int32_t units, int32_t fraction);
  tagCY GetCurrency() const;
  operator tagCY() const { return GetCurrency(); }                     // NOLINT
  explicit operator double() const { return static_cast<double>(m_value) * 0.0001; }

  int64_t GetRaw() const { return m_value; }
  int64_t GetUnits() const { return m_value / 10000; }
  int64_t GetFractionalUnits() const { return m_value % 10000; }
  UfCurrencyStatus GetStatus() const { return m_status; }
  void SetStatus(UfCurrencyStatus status) { m_status = status; }
  bool IsValid() const { return m_status == valid; }

  CUfCurrency operator+(const CUfCurrency& other) const;
  CUfCurrency operator-(const CUfCurrency& other) const;
  CUfCurrency operator*(const CUfCurrency& other) const;
  CUfCurrency operator/(const CUfCurrency& other) const;
  CUfCurrency& operator+=(const CUfCurrency& other) { return *this = *this + other; }
  CUfCurrency& operator-=(const CUfCurrency& other) { return *this = *this - other; }
  CUfCurrency& operator*=(const CUfCurrency& other) { return *this = *this * other; }
  CUfCurrency& operator/=(const CUfCurrency& other) { return *this = *this / other; }
  CUfCurrency operator-() const;

  bool operator==(const CUfCurrency& other) const {
    return m_status == other.m_status && m_value == other.m_value;
  }
  bool operator!=(const CUfCurrency& other) const { return !(*this == other); }
  bool operator<(const CUfCurrency& other) const { return m_value < other.m_value; }
  bool operator>(const CUfCurrency& other) const { return m_value > other.m_value; }
  bool operator<=(const CUfCurrency& other) const { return m_value <= other.m_value; }
  bool operator>=(const CUfCurrency& other) const { return m_value >= other.m_value; }

  // Rounds to n decimals (-3..3), half away from zero. False (value kept) when n is out of
  // range or the rounded value does not fit.
  bool Round(int decimals);
  // A negative value multiplied by -1 (the smallest value thus becomes invalid); others unchanged.
  CUfCurrency& Abs();

  // Text form: n < 0 "12.5" (no trailing zeros), n = 0 whole units, n > 0 the value in units
  // of 10^-n, truncated, without a point ("1250" for 12.5 with n = 2; at most four digits).
  std::string GetString(int n) const;

  // Process-wide switch for CUfCurrencyException (off when the process starts).
  static void SetThrowOnOverflow(bool on);
  static bool ThrowOnOverflow();

private:
  int64_t m_value = 0;
  UfCurrencyStatus m_status = valid;
};
