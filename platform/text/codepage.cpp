/*
 * Converts text between code page 1250, code page 852, UTF-16 and UTF-8 by way of Unicode code
 * points. Each code page has a forward table for its upper half, and a reverse table built from it
 * at compile time and sorted by Unicode, which byteOf searches. Bytes below 0x80 pass through as
 * ASCII in both directions. The two code-page-to-code-page conversions share recode, while the two
 * Unicode-to-1250 conversions decode one character at a time and hand it to appendCp1250, which
 * substitutes the fallback and records the loss.
 */
#include "platform/text/codepage.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

namespace dob::text {
namespace {

// Unicode of the bytes 0x80..0xFF. Bytes 0x00..0x7F are ASCII. The five bytes that the
// code page leaves undefined map to the C1 control of the same value (marked below).
constexpr std::array<char16_t, 128> kUpperHalf = {
    0x20AC, 0x0081 /*undefined*/, 0x201A, 0x0083 /*undefined*/, 0x201E, 0x2026, 0x2020, 0x2021,
    0x0088 /*undefined*/, 0x2030, 0x0160, 0x2039, 0x015A, 0x0164, 0x017D, 0x0179,
    0x0090 /*undefined*/, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0098 /*undefined*/, 0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A,
    0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6, 0x00A7,
    0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B,
    0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7,
    0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C,
    0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7,
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E,
    0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7,
    0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF,
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7,
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F,
    0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7,
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,
};

// Code page 852 (DOS Central European), bytes 0x80..0xFF; every byte has a character.
constexpr std::array<char16_t, 128> kUpperHalf852 = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x016F, 0x0107, 0x00E7,
    0x0142, 0x00EB, 0x0150, 0x0151, 0x00EE, 0x0179, 0x00C4, 0x0106,
    0x00C9, 0x0139, 0x013A, 0x00F4, 0x00F6, 0x013D, 0x013E, 0x015A,
    0x015B, 0x00D6, 0x00DC, 0x0164, 0x0165, 0x0141, 0x00D7, 0x010D,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x0104, 0x0105, 0x017D, 0x017E,
    0x0118, 0x0119, 0x00AC, 0x017A, 0x010C, 0x015F, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x011A,
    0x015E, 0x2563, 0x2551, 0x2557, 0x255D, 0x017B, 0x017C, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x0102, 0x0103,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4,
    0x0111, 0x0110, 0x010E, 0x00CB, 0x010F, 0x0147, 0x00CD, 0x00CE,
    0x011B, 0x2518, 0x250C, 0x2588, 0x2584, 0x0162, 0x016E, 0x2580,
    0x00D3, 0x00DF, 0x00D4, 0x0143, 0x0144, 0x0148, 0x0160, 0x0161,
    0x0154, 0x00DA, 0x0155, 0x0170, 0x00FD, 0x00DD, 0x0163, 0x00B4,
    0x00AD, 0x02DD, 0x02DB, 0x02C7, 0x02D8, 0x00A7, 0x00F7, 0x00B8,
    0x00B0, 0x00A8, 0x02D9, 0x0171, 0x0158, 0x0159, 0x25A0, 0x00A0,
};

using ReverseEntry = std::pair<char16_t, unsigned char>;
using ReverseTable = std::array<ReverseEntry, 128>;

// (Unicode, byte) for an upper half, sorted by Unicode for binary search.
constexpr ReverseTable buildReverseTable(const std::array<char16_t, 128>& upperHalf) {
  // Entry i pairs the character of byte 0x80+i with that byte. Sorting pairs orders them by
  // Unicode and then by byte, so if two bytes shared a character, lower_bound would find the lower
  // byte.
  ReverseTable table{};
  for (std::size_t i = 0; i < table.size(); ++i) {
    table[i] = {upperHalf[i], static_cast<unsigned char>(0x80 + i)};
  }
  std::sort(table.begin(), table.end());
  return table;
}

constexpr ReverseTable kReverse = buildReverseTable(kUpperHalf);
constexpr ReverseTable kReverse852 = buildReverseTable(kUpperHalf852);

// The byte of a character in a code page whose lower half is ASCII, or -1.
int byteOf(const ReverseTable& reverse, char32_t c) {
  // Characters below 0x80 map to themselves without a search. Anything past 0xFFFF is rejected
  // before the cast: 0x10142 would otherwise truncate to 0x0142 and match a table entry.
  if (c < 0x80) return static_cast<int>(c);
  if (c > 0xFFFF) return -1;
  const auto key = static_cast<char16_t>(c);
  const auto it = std::lower_bound(reverse.begin(), reverse.end(), key,
                                   [](const ReverseEntry& e, char16_t k) { return e.first < k; });
  // lower_bound yields the first entry not below the key; if that entry differs from the key, no
  // byte has this character.
  if (it == reverse.end() || it->first != key) return -1;
  return it->second;
}

// Every byte of `text` through one code page's characters into another's.
std::string recode(std::string_view text, char16_t (*toUnicode)(unsigned char), const ReverseTable& target,
                   char fallback, bool* lossy) {
  std::string out;
  out.reserve(text.size());
  bool lost = false;
  for (char c : text) {
    // Each input byte gives exactly one output byte. lost stays true once any byte lacked a
    // counterpart, and *lossy is written only after the whole text.
    const int byte = byteOf(target, toUnicode(static_cast<unsigned char>(c)));
    lost = lost || byte < 0;
    out.push_back(byte < 0 ? fallback : static_cast<char>(byte));
  }
  if (lossy) *lossy = lost;
  return out;
}

constexpr char32_t kReplacement = 0xFFFD;  // stands for any malformed input sequence

// For example, 0x20AC takes the three-byte branch: 0xE0|2, 0x80|0x02 and 0x80|0x2C give E2 82 AC.
void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    // Every character of the code page lies in the Basic Multilingual Plane.
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

bool isContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Decodes one UTF-8 character at text[pos] and advances pos. A malformed sequence
// yields kReplacement and consumes its maximal valid prefix (at least one byte).
char32_t decodeUtf8(std::string_view text, std::size_t& pos) {
  // The caller keeps pos below text.size(). The lead byte is always consumed, so a caller's loop
  // always advances.
  const auto lead = static_cast<unsigned char>(text[pos++]);
  if (lead < 0x80) return lead;

  std::size_t extra = 0;
  char32_t value = 0;
  unsigned char low = 0x80;   // allowed range of the second byte
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    extra = 1;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    extra = 2;
    value = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    extra = 3;
    value = lead & 0x07;
    if (lead == 0xF0) low = 0x90;   // no overlong forms
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    // Leads 0x80..0xC1 and 0xF5..0xFF start no valid sequence; 0xC0 and 0xC1 could only begin
    // overlong forms.
    return kReplacement;
  }

  // Only the first continuation byte has the narrowed range. A rejected byte is not consumed and
  // is read again as the next lead, so E0 80 80 gives three replacements: 0x80 lies outside E0's
  // range A0..BF, and each lone 0x80 then fails as a lead.
  for (std::size_t i = 0; i < extra; ++i) {
    if (pos >= text.size()) return kReplacement;
    const auto b = static_cast<unsigned char>(text[pos]);
    const bool inRange = (i == 0) ? (b >= low && b <= high) : isContinuation(b);
    if (!inRange) return kReplacement;
    // For example, C5 82 starts at 0x05 and becomes (0x05 << 6) | 0x02 = 0x142.
    value = (value << 6) | (b & 0x3F);
    ++pos;
  }
  return value;
}

bool isHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Appends the 1250 byte of c, or the fallback when c has none.
void appendCp1250(std::string& out, char32_t c, char fallback, bool& lossy) {
  // A U+FFFD always becomes the fallback without a lookup, whether it came from a malformed
  // sequence or from the input itself. lossy is only ever set here, so the callers start it at
  // false.
  const int byte = (c == kReplacement) ? -1 : unicodeToCp1250(c);
  if (byte < 0) {
    out.push_back(fallback);
    lossy = true;
  } else {
    out.push_back(static_cast<char>(byte));
  }
}

}  // namespace

char32_t decodeUtf16(std::u16string_view text, std::size_t& pos) {
  const char16_t unit = text[pos++];
  // A high surrogate joins only a low one that follows it at once: D83D DE00 gives 0x10000 + (0x3D
  // << 10) + 0x200 = 0x1F600, which code page 1250 lacks. A lone surrogate consumes one unit.
  if (isHighSurrogate(unit) && pos < text.size() && isLowSurrogate(text[pos])) {
    const char16_t low = text[pos++];
    return 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (low - 0xDC00);
  }
  if (isHighSurrogate(unit) || isLowSurrogate(unit)) return kReplacement;
  return unit;
}

char16_t cp1250ToUnicode(unsigned char b) {
  return b < 0x80 ? static_cast<char16_t>(b) : kUpperHalf[b - 0x80];
}

int unicodeToCp1250(char32_t c) { return byteOf(kReverse, c); }

char16_t cp852ToUnicode(unsigned char b) {
  return b < 0x80 ? static_cast<char16_t>(b) : kUpperHalf852[b - 0x80];
}

int unicodeToCp852(char32_t c) { return byteOf(kReverse852, c); }

// The text goes through Unicode, so a character both code pages have keeps its meaning even where
// its byte differs.
std::string cp1250ToCp852(std::string_view text, char fallback, bool* lossy) {
  return recode(text, cp1250ToUnicode, kReverse852, fallback, lossy);
}

std::string cp852ToCp1250(std::string_view text, char fallback, bool* lossy) {
  return recode(text, cp852ToUnicode, kReverse, fallback, lossy);
}

std::u16string cp1250ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  // Each byte gives one UTF-16 unit, so the reservation is exact.
  for (char c : text) out.push_back(cp1250ToUnicode(static_cast<unsigned char>(c)));
  return out;
}

std::string utf16ToCp1250(std::u16string_view text, char fallback, bool* lossy) {
  std::string out;
  out.reserve(text.size());
  bool lost = false;
  for (std::size_t pos = 0; pos < text.size();) appendCp1250(out, decodeUtf16(text, pos), fallback, lost);
  if (lossy) *lossy = lost;
  return out;
}

std::string cp1250ToUtf8(std::string_view text) {
  std::string out;
  // Upper-half characters take two or three bytes, so this reservation is only an estimate.
  out.reserve(text.size() + text.size() / 2);
  for (char c : text) appendUtf8(out, cp1250ToUnicode(static_cast<unsigned char>(c)));
  return out;
}

std::string utf8ToCp1250(std::string_view text, char fallback, bool* lossy) {
  std::string out;
  out.reserve(text.size());
  bool lost = false;
  for (std::size_t pos = 0; pos < text.size();) appendCp1250(out, decodeUtf8(text, pos), fallback, lost);
  if (lossy) *lossy = lost;
  return out;
}

}  // namespace dob::text
