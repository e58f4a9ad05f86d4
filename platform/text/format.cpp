#include "platform/text/format.h"

#include "platform/text/codepage.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string_view>

namespace dob::text {
namespace {

// The longest text a formatting call may produce (the result is an int).
constexpr std::uint64_t kMaxLength = INT_MAX;

// Receives the formatted text: either appends to a string or fills a bounded buffer,
// and in both cases counts the full length of the text.
class Sink {
 public:
  explicit Sink(std::string& target) : text_(&target) {}
  Sink(char* buffer, std::size_t capacity) : buffer_(buffer), capacity_(capacity) {}

  void put(std::string_view part) {
    if (!checkRoom(part.size())) return;
    length_ += part.size();
    if (text_) {
      text_->append(part);
      return;
    }
    const std::size_t n = fitting(part.size());
    if (n) std::memcpy(buffer_ + written_, part.data(), n);
    written_ += n;
  }

  void repeat(char c, std::size_t count) {
    if (!checkRoom(count)) return;
    length_ += count;
    if (text_) {
      text_->append(count, c);
      return;
    }
    const std::size_t n = fitting(count);
    if (n) std::memset(buffer_ + written_, c, n);
    written_ += n;
  }

  // Marks the output failed unless `count` more bytes keep the text within kMaxLength.
  bool checkRoom(std::uint64_t count) {
    if (failed_ || count > kMaxLength - length_) {
      failed_ = true;
      return false;
    }
    return true;
  }

  void fail() { failed_ = true; }
  bool failed() const { return failed_; }
  std::uint64_t length() const { return length_; }

 private:
  // How many of the next `count` bytes still fit the bounded buffer.
  std::size_t fitting(std::size_t count) const {
    const std::size_t room = capacity_ - written_;
    return count < room ? count : room;
  }

  std::string* text_ = nullptr;
  char* buffer_ = nullptr;
  std::size_t capacity_ = 0;
  std::size_t written_ = 0;
  std::uint64_t length_ = 0;
  bool failed_ = false;
};

enum class Length { None, Char, Short, Long, LongLong, LongDouble, Int32, Intmax, Size, Ptrdiff, Wide };

struct Spec {
  bool left = false;
  bool plus = false;
  bool space = false;
  bool alternate = false;
  bool zero = false;
  std::int64_t width = 0;
  std::int64_t precision = -1;  // -1: none given
  Length length = Length::None;
  char conversion = 0;

  bool zeroPad() const { return zero && !left; }
};

// Wraps the caller's argument list so that parsing helpers can take arguments in order.
struct Args {
  va_list list;
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads a decimal number, saturating above INT_MAX (such a field cannot be produced).
std::int64_t parseNumber(const char*& p) {
  constexpr std::int64_t kTooLarge = std::int64_t{INT_MAX} + 1;
  std::int64_t value = 0;
  while (isDigit(*p)) {
    value = value * 10 + (*p++ - '0');
    if (value > kTooLarge) value = kTooLarge;
  }
  return value;
}

void parseFlags(const char*& p, Spec& spec) {
  for (;; ++p) {
    switch (*p) {
      case '-': spec.left = true; break;
      case '+': spec.plus = true; break;
      case ' ': spec.space = true; break;
      case '#': spec.alternate = true; break;
      case '0': spec.zero = true; break;
      default: return;
    }
  }
}

void parseWidth(const char*& p, Spec& spec, Args& args) {
  if (*p == '*') {
    ++p;
    const int width = va_arg(args.list, int);
    if (width < 0) {
      spec.left = true;
      spec.width = -static_cast<std::int64_t>(width);
    } else {
      spec.width = width;
    }
  } else {
    spec.width = parseNumber(p);
  }
}

void parsePrecision(const char*& p, Spec& spec, Args& args) {
  if (*p != '.') return;
  ++p;
  if (*p == '*') {
    ++p;
    const int precision = va_arg(args.list, int);
    spec.precision = precision < 0 ? -1 : precision;
  } else {
    spec.precision = parseNumber(p);
  }
}

bool startsWith(const char* p, const char* prefix) {
  return std::strncmp(p, prefix, std::strlen(prefix)) == 0;
}

void parseLength(const char*& p, Spec& spec) {
  switch (*p) {
    case 'h':
      ++p;
      spec.length = Length::Short;
      if (*p == 'h') { ++p; spec.length = Length::Char; }
      break;
    case 'l':
      ++p;
      spec.length = Length::Long;
      if (*p == 'l') { ++p; spec.length = Length::LongLong; }
      break;
    case 'L': ++p; spec.length = Length::LongDouble; break;
    case 'j': ++p; spec.length = Length::Intmax; break;
    case 'z': ++p; spec.length = Length::Size; break;
    case 't': ++p; spec.length = Length::Ptrdiff; break;
    case 'w': ++p; spec.length = Length::Wide; break;
    case 'I':
      ++p;
      if (startsWith(p, "64")) {
        p += 2;
        spec.length = Length::LongLong;
      } else if (startsWith(p, "32")) {
        p += 2;
        spec.length = Length::Int32;
      } else {
        spec.length = Length::Size;
      }
      break;
    default: break;
  }
}

// Writes prefix, leading zeros and body inside the field width.
void emitField(Sink& out, const Spec& spec, std::string_view prefix, std::size_t zeros, std::string_view body) {
  const std::uint64_t content = prefix.size() + static_cast<std::uint64_t>(zeros) + body.size();
  const std::uint64_t width = static_cast<std::uint64_t>(spec.width);
  const std::size_t fill = width > content ? static_cast<std::size_t>(width - content) : 0;
  if (!out.checkRoom(content + fill)) return;
  if (fill && !spec.left && !spec.zeroPad()) out.repeat(' ', fill);
  out.put(prefix);
  out.repeat('0', zeros + (spec.zeroPad() ? fill : 0));
  out.put(body);
  if (fill && spec.left) out.repeat(' ', fill);
}

// ---- integers ----

std::int64_t takeSigned(const Spec& spec, Args& args) {
  switch (spec.length) {
    case Length::Char: return static_cast<signed char>(va_arg(args.list, int));
    case Length::Short: return static_cast<short>(va_arg(args.list, int));
    case Length::LongLong:
    case Length::LongDouble: return va_arg(args.list, long long);
    case Length::Intmax: return va_arg(args.list, std::intmax_t);
    case Length::Size:
    case Length::Ptrdiff: return va_arg(args.list, std::ptrdiff_t);
    default: return va_arg(args.list, int);  // none, l (32-bit long), I32
  }
}

std::uint64_t takeUnsigned(const Spec& spec, Args& args) {
  switch (spec.length) {
    case Length::Char: return static_cast<unsigned char>(va_arg(args.list, unsigned int));
    case Length::Short: return static_cast<unsigned short>(va_arg(args.list, unsigned int));
    case Length::LongLong:
    case Length::LongDouble: return va_arg(args.list, unsigned long long);
    case Length::Intmax: return va_arg(args.list, std::uintmax_t);
    case Length::Size:
    case Length::Ptrdiff: return va_arg(args.list, std::size_t);
    default: return va_arg(args.list, unsigned int);  // none, l (32-bit long), I32
  }
}

// Digits of value in the base, most significant first; "" for zero.
std::string_view toDigits(std::uint64_t value, unsigned base, bool upper, char (&buffer)[24]) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  char* end = buffer + sizeof buffer;
  char* p = end;
  while (value) {
    *--p = digits[value % base];
    value /= base;
  }
  return {p, static_cast<std::size_t>(end - p)};
}

void emitInteger(Sink& out, const Spec& spec, std::uint64_t magnitude, std::string_view prefix, unsigned base,
                 bool upper) {
  char buffer[24];
  const std::string_view digits = toDigits(magnitude, base, upper, buffer);
  const std::size_t minimum = spec.precision < 0 ? 1 : static_cast<std::size_t>(spec.precision);
  std::size_t zeros = minimum > digits.size() ? minimum - digits.size() : 0;
  if (base == 8 && spec.alternate && zeros == 0 && (digits.empty() || digits[0] != '0')) zeros = 1;
  Spec field = spec;
  if (spec.precision >= 0) field.zero = false;  // a precision turns off zero padding of numbers
  emitField(out, field, prefix, zeros, digits);
}

void formatSigned(Sink& out, const Spec& spec, Args& args) {
  const std::int64_t value = takeSigned(spec, args);
  const std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  std::string_view sign;
  if (value < 0) {
    sign = "-";
  } else if (spec.plus) {
    sign = "+";
  } else if (spec.space) {
    sign = " ";
  }
  emitInteger(out, spec, magnitude, sign, 10, false);
}

void formatUnsigned(Sink& out, const Spec& spec, Args& args) {
  const std::uint64_t value = takeUnsigned(spec, args);
  switch (spec.conversion) {
    case 'o': emitInteger(out, spec, value, "", 8, false); break;
    case 'x': emitInteger(out, spec, value, spec.alternate && value ? "0x" : "", 16, false); break;
    case 'X': emitInteger(out, spec, value, spec.alternate && value ? "0X" : "", 16, true); break;
    default: emitInteger(out, spec, value, "", 10, false); break;
  }
}

// A pointer: all its hexadecimal digits in upper case, without "0x".
void formatPointer(Sink& out, const Spec& spec, Args& args) {
  const auto value = reinterpret_cast<std::uintptr_t>(va_arg(args.list, void*));
  Spec digits = spec;
  digits.precision = static_cast<int>(2 * sizeof(void*));
  emitInteger(out, digits, value, "", 16, true);
}

// ---- floating point: the C library's conversion, which matches for these forms ----

// %g without '#' drops trailing zeros: no double or long double has more significant
// digits than this, so a larger precision gives the same text (and the C library would
// spend time and memory in proportion to the precision).
constexpr std::int64_t kMaxSignificantDigits = 12000;

bool dropsTrailingZeros(const Spec& spec) {
  return (spec.conversion == 'g' || spec.conversion == 'G') && !spec.alternate;
}

std::int64_t effectiveFloatPrecision(const Spec& spec) {
  if (dropsTrailingZeros(spec) && spec.precision > kMaxSignificantDigits) return kMaxSignificantDigits;
  return spec.precision;
}

// The text is at least as long as the width, and (but for %g) longer than the precision:
// refuse what cannot fit before the C library builds it.
bool floatFits(Sink& out, const Spec& spec) {
  if (!out.checkRoom(static_cast<std::uint64_t>(spec.width))) return false;
  if (dropsTrailingZeros(spec) || spec.precision < 0) return true;
  return out.checkRoom(static_cast<std::uint64_t>(spec.precision));
}

// The C library's format for the conversion, with width and precision taken as arguments.
void buildFloatFormat(const Spec& spec, char (&fmt)[16]) {
  char* f = fmt;
  *f++ = '%';
  if (spec.left) *f++ = '-';
  if (spec.plus) *f++ = '+';
  if (spec.space) *f++ = ' ';
  if (spec.alternate) *f++ = '#';
  if (spec.zero) *f++ = '0';
  *f++ = '*';
  *f++ = '.';
  *f++ = '*';
  if (spec.length == Length::LongDouble) *f++ = 'L';
  *f++ = spec.conversion;
  *f = '\0';
}

void formatFloat(Sink& out, const Spec& spec, Args& args) {
  const bool longDouble = spec.length == Length::LongDouble;
  if (!floatFits(out, spec)) {
    (void)(longDouble ? va_arg(args.list, long double) : va_arg(args.list, double));
    return;
  }
  const std::int64_t precision = effectiveFloatPrecision(spec);
  char fmt[16];
  buildFloatFormat(spec, fmt);

  std::string text;
  auto render = [&](auto value) {
    const int width = static_cast<int>(spec.width);
    const int n = std::snprintf(nullptr, 0, fmt, width, static_cast<int>(precision), value);
    if (n < 0) return false;
    text.resize(static_cast<std::size_t>(n) + 1);
    std::snprintf(text.data(), text.size(), fmt, width, static_cast<int>(precision), value);
    text.resize(static_cast<std::size_t>(n));
    return true;
  };
  const bool ok = longDouble ? render(va_arg(args.list, long double)) : render(va_arg(args.list, double));
  if (ok) {
    out.put(text);
  } else {
    out.fail();
  }
}

// ---- characters and texts ----

bool isWide(const Spec& spec) {
  if (spec.length == Length::Long || spec.length == Length::Wide) return true;
  if (spec.length == Length::Short) return false;
  return spec.conversion == 'C' || spec.conversion == 'S';  // wide unless 'h' is given
}

// Texts and characters take the 0 flag as numbers do: zeros on the left.
void emitText(Sink& out, const Spec& spec, std::string_view text) { emitField(out, spec, "", 0, text); }

void formatChar(Sink& out, const Spec& spec, Args& args) {
  char c;
  if (isWide(spec)) {
    const int byte = unicodeToCp1250(va_arg(args.list, unsigned int));
    c = byte < 0 ? '?' : static_cast<char>(byte);
  } else {
    c = static_cast<char>(va_arg(args.list, int));
  }
  emitText(out, spec, std::string_view(&c, 1));
}

constexpr std::string_view kNullText = "(null)";

std::string_view limitText(std::string_view text, const Spec& spec) {
  if (spec.precision >= 0 && text.size() > static_cast<std::size_t>(spec.precision)) {
    return text.substr(0, static_cast<std::size_t>(spec.precision));
  }
  return text;
}

void formatNarrowString(Sink& out, const Spec& spec, const char* s) {
  if (!s) {
    emitText(out, spec, limitText(kNullText, spec));
    return;
  }
  // With a precision the text need not be terminated: never read past it.
  const std::size_t n = spec.precision < 0 ? std::strlen(s) : strnlen(s, static_cast<std::size_t>(spec.precision));
  emitText(out, spec, std::string_view(s, n));
}

void formatWideString(Sink& out, const Spec& spec, const char16_t* s) {
  if (!s) {
    emitText(out, spec, limitText(kNullText, spec));
    return;
  }
  std::size_t n = 0;
  if (spec.precision < 0) {
    while (s[n]) ++n;
  } else {
    // Each UTF-16 unit gives at most one byte: read no more units than the precision
    // allows (the text need not be terminated).
    const auto limit = static_cast<std::size_t>(spec.precision);
    while (n < limit && s[n]) ++n;
  }
  const std::string text = utf16ToCp1250(std::u16string_view(s, n));
  emitText(out, spec, limitText(text, spec));
}

void formatString(Sink& out, const Spec& spec, Args& args) {
  if (isWide(spec)) {
    formatWideString(out, spec, va_arg(args.list, const char16_t*));
  } else {
    formatNarrowString(out, spec, va_arg(args.list, const char*));
  }
}

// ---- the conversion loop ----

// Formats one conversion; false when the conversion character is not known.
bool formatConversion(Sink& out, const Spec& spec, Args& args) {
  switch (spec.conversion) {
    case 'd':
    case 'i': formatSigned(out, spec, args); return true;
    case 'u':
    case 'o':
    case 'x':
    case 'X': formatUnsigned(out, spec, args); return true;
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
    case 'a':
    case 'A': formatFloat(out, spec, args); return true;
    case 'c':
    case 'C': formatChar(out, spec, args); return true;
    case 's':
    case 'S': formatString(out, spec, args); return true;
    case 'p': formatPointer(out, spec, args); return true;
    case 'n': (void)va_arg(args.list, void*); return true;  // refused: writes nothing
    case '%': out.put("%"); return true;
    default: return false;
  }
}

void formatAll(Sink& out, const char* fmt, Args& args) {
  const char* p = fmt;
  while (*p && !out.failed()) {
    const char* literal = p;
    while (*p && *p != '%') ++p;
    out.put(std::string_view(literal, static_cast<std::size_t>(p - literal)));
    if (!*p) break;

    const char* start = p++;
    Spec spec;
    parseFlags(p, spec);
    parseWidth(p, spec, args);
    parsePrecision(p, spec, args);
    parseLength(p, spec);
    spec.conversion = *p;
    if (*p) ++p;
    if (spec.width > INT_MAX || spec.precision > INT_MAX) {
      out.fail();
      break;
    }
    // An unknown or unfinished conversion is copied as it stands.
    if (!formatConversion(out, spec, args)) out.put(std::string_view(start, static_cast<std::size_t>(p - start)));
  }
}

}  // namespace

std::string vformat(const char* fmt, va_list args) {
  if (!fmt) throw std::invalid_argument("format: null format");
  std::string text;
  Sink out(text);
  Args copy;
  va_copy(copy.list, args);
  formatAll(out, fmt, copy);
  va_end(copy.list);
  if (out.failed()) throw std::length_error("format: text too long");
  return text;
}

std::string format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  try {
    std::string text = vformat(fmt, args);
    va_end(args);
    return text;
  } catch (...) {
    va_end(args);
    throw;
  }
}

int vsnprintfMsvc(char* buf, std::size_t count, const char* fmt, va_list args) {
  if (!fmt || (!buf && count != 0)) return -1;
  Sink out(buf, count);
  Args copy;
  va_copy(copy.list, args);
  formatAll(out, fmt, copy);
  va_end(copy.list);
  if (out.failed()) return -1;
  const std::uint64_t length = out.length();
  if (!buf) return static_cast<int>(length);  // measuring call: (nullptr, 0)
  if (length > count) return -1;
  if (length < count) buf[length] = '\0';
  return static_cast<int>(length);
}

int snprintfMsvc(char* buf, std::size_t count, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  const int result = vsnprintfMsvc(buf, count, fmt, args);
  va_end(args);
  return result;
}

}  // namespace dob::text
