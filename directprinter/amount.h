// The text form of amounts and quantities in the printer's frames. A CFormatKwoty holds a value and the rules of
// its text; the stream operators write and read it. The stream's precision gives the number of decimals, its
// width the default width of the field, its fill character the padding.
#pragma once

#include <cstdint>
#include <istream>
#include <ostream>
#include <string>

#include "framework/currency/currency.h"

class CFormatKwoty {
 public:
  // Flags of Ustaw.
  static constexpr uint32_t kMinus = 1;       // bits 0-7 of the characters: the minus sign
  static constexpr uint32_t kPlus = 2;        // bits 8-15: a plus sign, written before non-negative values
  static constexpr uint32_t kSeparator = 4;   // bits 16-23: the decimal separator
  static constexpr uint32_t kFreeScale = 8;   // the value is not cut or padded to the stream's precision
  // The longest run of digits taken when reading.
  static constexpr std::size_t kDigitBuffer = 27;

  CFormatKwoty() = default;
  explicit CFormatKwoty(const CUfCurrency& value) : m_value(value) {}
  // The value and the rules the flags name.
  CFormatKwoty& Ustaw(const CUfCurrency& value, uint32_t characters, uint32_t flags);

  const CUfCurrency& value() const { return m_value; }
  CUfCurrency& value() { return m_value; }

  uint32_t m_width = 0;  // characters of the field; 0: the stream's width
  bool m_hasSeparator = false;
  char m_separator = 0;
  bool m_hasPlus = false;
  char m_plus = 0;
  char m_minus = '-';
  bool m_fixedScale = true;

 private:
  friend std::ostream& operator<<(std::ostream& out, const CFormatKwoty& amount);
  friend std::istream& operator>>(std::istream& in, CFormatKwoty& amount);

  // The text of the value in ten-thousandths before it is fitted to the precision.
  std::string rawText(const CUfCurrency& value) const;

  CUfCurrency m_value;
};

// Writes the amount. With the fixed scale and a precision below 4 the value is first rounded (half away from
// zero) to that many decimals, and the text gets exactly that many. A text that would be longer than the width
// sets the stream's fail state and nothing is written.
std::ostream& operator<<(std::ostream& out, const CFormatKwoty& amount);

// Reads an amount: fill characters before it are skipped (with a width), then an optional sign, digits and one
// separator. A character that is none of these ends the amount and is put back (unless the stream skips white
// space). Without a separator the last `precision` digits are the decimals. More decimals than the precision
// (0 to 3) are rounded away. Too many digits make the value invalid and set the fail state.
std::istream& operator>>(std::istream& in, CFormatKwoty& amount);
