#include "platform/com/numparse.h"

#include <cstdlib>
#include <limits>

namespace dob::com::detail {

namespace {

bool isBlank(OLECHAR c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == 0xA0; }
bool isDigit(OLECHAR c) { return c >= u'0' && c <= u'9'; }

// Callers call next only after peek has shown a wanted character, so the pointer never passes the
// terminating zero.
class Scanner {
 public:
  explicit Scanner(const OLECHAR* text) : p_(text) {}
  void skipBlanks() {
    while (isBlank(*p_)) ++p_;
  }
  bool take(OLECHAR c) {
    if (*p_ != c) return false;
    ++p_;
    return true;
  }
  OLECHAR peek() const { return *p_; }
  OLECHAR next() { return *p_++; }
  bool atEnd() const { return *p_ == 0; }

 private:
  const OLECHAR* p_;
};

// Exponents beyond this make every value overflow or vanish; clamping keeps the arithmetic bounded.
constexpr int kExponentLimit = 10000;

// Magnitude is clamped at kExponentLimit while reading, so a very long exponent cannot overflow
// int. Fails when no digit follows the optional sign, so "1e+" is rejected.
bool readExponent(Scanner& in, int* exponent) {
  bool negative = in.take(u'-');
  if (!negative) in.take(u'+');
  if (!isDigit(in.peek())) return false;
  int value = 0;
  while (isDigit(in.peek())) {
    value = std::min(kExponentLimit, value * 10 + (in.next() - u'0'));
  }
  *exponent = negative ? -value : value;
  return true;
}

}  // namespace

std::optional<DecimalNumber> parseDecimal(const OLECHAR* text) {
  if (text == nullptr) return std::nullopt;
  Scanner in(text);
  DecimalNumber number;
  in.skipBlanks();
  // Parentheses mean negative. A sign inside them is rejected further down.
  const bool parenthesised = in.take(u'(');
  if (parenthesised) in.skipBlanks();
  bool signSeen = false;
  if (in.take(u'-')) {
    number.negative = signSeen = true;
  } else if (in.take(u'+')) {
    signSeen = true;
  }
  in.take(u'$');
  std::string digits;
  int decimals = 0;
  bool anyDigit = false;
  // A comma is accepted only after a digit, so ",5" fails, while "1,,2" reads as 12.
  while (isDigit(in.peek()) || (in.peek() == u',' && anyDigit)) {
    const OLECHAR c = in.next();
    if (c == u',') continue;
    digits.push_back(static_cast<char>(c));
    anyDigit = true;
  }
  // Decimals alone count as digits, so ".5" parses; "5." parses too.
  if (in.take(u'.')) {
    while (isDigit(in.peek())) {
      digits.push_back(static_cast<char>(in.next()));
      ++decimals;
      anyDigit = true;
    }
  }
  if (!anyDigit) return std::nullopt;
  int exponent = 0;
  if (in.peek() == u'e' || in.peek() == u'E') {
    in.next();
    if (!readExponent(in, &exponent)) return std::nullopt;
  }
  in.skipBlanks();
  // A trailing sign is read only when there was no leading sign or parentheses, so "12-" is
  // negative.
  if (!signSeen && !parenthesised) {
    if (in.take(u'-')) {
      number.negative = true;
    } else {
      in.take(u'+');
    }
    in.skipBlanks();
  }
  if (parenthesised) {
    if (signSeen || !in.take(u')')) return std::nullopt;
    number.negative = true;
    in.skipBlanks();
  }
  if (!in.atEnd()) return std::nullopt;
  // "0012.50" gives digits "001250" and decimals 2. That becomes digits "1250", exponent -2;
  // trailing zeros are kept.
  const std::size_t firstNonZero = digits.find_first_not_of('0');
  number.digits = firstNonZero == std::string::npos ? "0" : digits.substr(firstNonZero);
  number.exponent = exponent - decimals;
  // Keeps zero from being negative, as in "-0".
  if (number.digits == "0") number.negative = false;
  return number;
}

std::optional<std::int64_t> scaledInteger(const DecimalNumber& number, int scale) {
  const int shift = number.exponent + scale;  // value * 10^scale = digits * 10^shift
  const std::string& d = number.digits;
  if (d == "0") return 0;
  // Split into the integer part and the dropped fraction.
  std::string integerPart;
  std::string fraction;
  if (shift >= 0) {
    // int64 magnitudes have at most 19 digits, so anything longer than 20 is an overflow.
    if (d.size() + static_cast<std::size_t>(shift) > 20) return std::nullopt;
    integerPart = d + std::string(static_cast<std::size_t>(shift), '0');
  } else {
    const std::size_t cut = static_cast<std::size_t>(-shift);
    // The whole value is below one: digits "5" with shift -2 give fraction "05", which rounds to
    // 0.
    if (cut >= d.size()) {
      integerPart = "0";
      fraction = std::string(cut - d.size(), '0') + d;
    } else {
      integerPart = d.substr(0, d.size() - cut);
      fraction = d.substr(d.size() - cut);
    }
  }
  if (integerPart.size() > 20) return std::nullopt;
  unsigned __int128 magnitude = 0;
  for (char c : integerPart) magnitude = magnitude * 10 + static_cast<unsigned>(c - '0');
  if (!fraction.empty()) {
    // Half to even: "25" at shift -1 keeps 2, while "35" becomes 4.
    const bool aboveHalf = fraction[0] > '5' || (fraction[0] == '5' && fraction.find_first_not_of('0', 1) != std::string::npos);
    const bool exactlyHalf = fraction[0] == '5' && !aboveHalf;
    if (aboveHalf || (exactlyHalf && (magnitude & 1) != 0)) ++magnitude;
  }
  // The negative limit is one larger so INT64_MIN fits; negation is done in __int128 to avoid
  // int64 overflow.
  const unsigned __int128 limit =
      number.negative ? static_cast<unsigned __int128>(std::numeric_limits<std::int64_t>::max()) + 1
                      : static_cast<unsigned __int128>(std::numeric_limits<std::int64_t>::max());
  if (magnitude > limit) return std::nullopt;
  if (number.negative) return static_cast<std::int64_t>(-static_cast<__int128>(magnitude));
  return static_cast<std::int64_t>(magnitude);
}

double toDouble(const DecimalNumber& number) {
  // Builds text such as "-1250e-2" so strtod does the rounding to the nearest double.
  std::string text = (number.negative ? "-" : "") + number.digits + "e" + std::to_string(number.exponent);
  return std::strtod(text.c_str(), nullptr);
}

}  // namespace dob::com::detail
