/*
 * Writes and reads CFormatKwoty amounts as text. Values are held as a raw integer of
 * ten-thousandths. rawText renders the raw value with its sign and an optional separator.
 * operator<< rounds that text, cuts or pads it to the stream's precision and checks the width.
 * operator>> collects a sign, digits and one separator from the stream buffer and scales the
 * digits to ten-thousandths. Ustaw sets the characters both operators use.
 */
#include "directprinter/amount.h"

#include <algorithm>
#include <limits>

namespace {

constexpr int kScaleDigits = 4;  // the value counts ten-thousandths

// The negation is done in unsigned arithmetic, so the most negative int64 gives 2^63 with no
// signed overflow.
uint64_t magnitude(int64_t value) {
  return value < 0 ? uint64_t{0} - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
}

// Multiplies by 10 `times` times; false on overflow.
bool scaleUp(int64_t& value, int times) {
  for (int k = 0; k < times; ++k) {
    if (__builtin_mul_overflow(value, int64_t{10}, &value)) return false;
  }
  return true;
}

// The decimal digits as a number; nothing when it does not fit.
bool digitsValue(const std::string& digits, int64_t& value) {
  value = 0;
  for (char digit : digits) {
    if (__builtin_mul_overflow(value, int64_t{10}, &value) || __builtin_add_overflow(value, digit - '0', &value)) {
      return false;
    }
  }
  return true;
}

int precisionOf(const std::ios_base& stream) {
  return static_cast<int>(std::clamp<std::streamsize>(stream.precision(), 0, 18));
}

}  // namespace

// The characters come packed one per byte, and a flag left out keeps its earlier setting. Ustaw
// never turns plus, separator or free scale back off. Example: ('.' << 16) | '-' with kSeparator |
// kMinus sets '-' and '.'.
CFormatKwoty& CFormatKwoty::Ustaw(const CUfCurrency& value, uint32_t characters, uint32_t flags) {
  m_value = value;
  if (flags & kMinus) m_minus = static_cast<char>(characters & 0xFF);
  if (flags & kPlus) {
    m_plus = static_cast<char>((characters >> 8) & 0xFF);
    m_hasPlus = true;
  }
  if (flags & kSeparator) {
    m_separator = static_cast<char>((characters >> 16) & 0xFF);
    m_hasSeparator = true;
  }
  if (flags & kFreeScale) m_fixedScale = false;
  return *this;
}

std::string CFormatKwoty::rawText(const CUfCurrency& value) const {
  const int64_t raw = value.GetRaw();
  std::string text;
  if (raw < 0) {
    text += m_minus;
  } else if (m_hasPlus) {
    text += m_plus;
  }
  const uint64_t units = magnitude(raw);
  // Without a separator, zero becomes "00000" so that cutting four scale digits leaves "0". With
  // '.', a raw 500 gives the fraction "0500" and the text "0.0500".
  if (!m_hasSeparator) return text + (units == 0 ? std::string(kScaleDigits + 1, '0') : std::to_string(units));
  std::string fraction = std::to_string(units % 10000);
  fraction.insert(0, kScaleDigits - fraction.size(), '0');
  return text + std::to_string(units / 10000) + m_separator + fraction;
}

std::ostream& operator<<(std::ostream& out, const CFormatKwoty& amount) {
  if (!out.good()) return out;
  const int p = precisionOf(out);
  const std::streamsize width = amount.m_width != 0 ? static_cast<std::streamsize>(amount.m_width) : out.width();
  CUfCurrency value = amount.m_value;
  if (amount.m_fixedScale && p < kScaleDigits) value.Round(p);
  std::string text = amount.rawText(value);
  const auto rawLength = static_cast<std::streamsize>(text.size());
  // This is the length after fitting. For 12.345 at p 2, the value rounds to raw 123500, giving
  // "12.3500", so the length is 7 + 2 - 4 = 5, for "12.35". At p 0, the separator and four digits
  // go: "12.0000" becomes "12".
  const std::streamsize finalLength =
      amount.m_hasSeparator && p == 0 ? rawLength - (kScaleDigits + 1) : rawLength + p - kScaleDigits;
  if (width != 0 && finalLength > width) {
    out.width(0);
    out.setstate(std::ios_base::failbit);
    return out;
  }
  // Fixed scale cuts or pads the four scale digits to p. Free scale with a separator instead
  // strips trailing zeros and then a bare separator, so "12.3000" prints as "12.3".
  if (amount.m_fixedScale) {
    if (p > kScaleDigits) {
      text.append(static_cast<size_t>(p - kScaleDigits), '0');
    } else {
      text.resize(text.size() - static_cast<size_t>(kScaleDigits - p));
      if (amount.m_hasSeparator && p == 0 && !text.empty() && text.back() == amount.m_separator) text.pop_back();
    }
  } else if (amount.m_hasSeparator) {
    while (!text.empty() && text.back() == '0') text.pop_back();
    if (!text.empty() && text.back() == amount.m_separator) text.pop_back();
  }
  // The chosen width goes back on the stream, so inserting the string pads it with the fill
  // character.
  out.width(width);
  return out << text;
}

std::istream& operator>>(std::istream& in, CFormatKwoty& amount) {
  // The value is reset first, so a stream that has already failed leaves a default amount.
  amount.m_value = CUfCurrency();
  if (!in.good()) return in;
  const int p = precisionOf(in);
  const std::streamsize width = amount.m_width != 0 ? static_cast<std::streamsize>(amount.m_width) : in.width();
  in.width(0);
  const bool skipsWhiteSpace = (in.flags() & std::ios_base::skipws) != 0;
  const auto fail = [&]() -> std::istream& {
    amount.m_value.SetStatus(invalid);
    in.setstate(std::ios_base::failbit);
    return in;
  };

  std::streambuf& source = *in.rdbuf();
  std::string digits;
  bool started = false;
  bool negative = false;
  bool minusSeen = false;
  bool plusSeen = false;
  bool separatorSeen = false;
  int decimalsRead = 0;
  std::streamsize taken = 0;
  while (width == 0 || taken < width) {
    const int next = source.sgetc();
    if (next == std::char_traits<char>::eof()) {
      in.setstate(std::ios_base::eofbit);
      break;
    }
    const char c = static_cast<char>(next);
    const bool digit = c >= '0' && c <= '9';
    // A sign counts only before the first digit, each kind only once, and a plus only when one was
    // set.
    const bool sign = !digits.empty() ? false
                      : c == amount.m_minus ? !minusSeen
                                           : amount.m_hasPlus && c == amount.m_plus && !plusSeen;
    const bool separator = amount.m_hasSeparator && c == amount.m_separator && !separatorSeen;
    const bool fill = !started && width != 0 && c == in.fill();
    if (!digit && !sign && !separator && !fill) {
      if (skipsWhiteSpace) source.sbumpc();  // the character that ends the number is consumed
      break;
    }
    source.sbumpc();
    if (fill) {
      ++taken;
      continue;
    }
    started = true;
    if (digit) {
      // With a width over 18, a non-zero digit in the first width - 18 positions fails. For
      // example, width 20 allows only zeros or fill in its first two places.
      if (width > 18 && c != '0' && taken < width - 18) return fail();
      if (digits.size() >= CFormatKwoty::kDigitBuffer) return fail();
      digits += c;
      if (separatorSeen) ++decimalsRead;
    } else if (separator) {
      separatorSeen = true;
      decimalsRead = 0;
    } else if (c == amount.m_minus && !minusSeen) {
      minusSeen = true;
      negative = true;
    } else {
      plusSeen = true;
    }
    ++taken;
  }

  int64_t value = 0;
  if (!digitsValue(digits, value)) return fail();
  // Without a separator, the last p digits are the decimals, so "1234" at p 2 becomes raw 123400
  // (12.34). "12.5" gives the digits 125 with 1 decimal, which scales to 125000.
  const int decimals = separatorSeen ? decimalsRead : p;
  bool fits = true;
  if (!skipsWhiteSpace && !amount.m_fixedScale && !separatorSeen) {
    fits = scaleUp(value, kScaleDigits);  // a whole amount
  } else if (decimals < kScaleDigits) {
    fits = scaleUp(value, kScaleDigits - decimals);
  } else {
    // Decimals beyond four are cut toward zero: "1.234567" gives 1234567 / 100 = raw 12345.
    for (int k = kScaleDigits; k < decimals; ++k) value /= 10;
  }
  if (!fits) return fail();
  amount.m_value = CUfCurrency::FromRaw(negative ? -value : value);
  // At p 2, "1.234" reads as raw 12340 and is then rounded to 1.23.
  if (separatorSeen && decimalsRead > p && p <= 3) amount.m_value.Round(p);
  return in;
}
