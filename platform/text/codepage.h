// Conversions between Windows code page 1250 (Central European) and Unicode, and the DOS code page 852
// (Central European) that devices use for their texts.
//
// Every one of the 256 bytes has a defined mapping. The five bytes that code page 1250
// leaves undefined (0x81, 0x83, 0x88, 0x90, 0x98) map to the C1 control characters of
// the same value (U+0081, U+0083, U+0088, U+0090, U+0098), so that any byte string
// round-trips through UTF-16 and UTF-8 without loss.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace dob::text {

// The Unicode character of one code page 1250 byte (never fails).
char16_t cp1250ToUnicode(unsigned char b);

// The code page 1250 byte of a Unicode character, or -1 when code page 1250 has none.
int unicodeToCp1250(char32_t c);

// Code page 1250 text to UTF-16 (lossless).
std::u16string cp1250ToUtf16(std::string_view text);

// The character at text[pos] of UTF-16 text, pos moved past it: a surrogate pair makes one character, an unpaired
// surrogate is U+FFFD. pos must lie within the text.
char32_t decodeUtf16(std::u16string_view text, std::size_t& pos);

// UTF-16 text to code page 1250. A character without a 1250 byte (and an unpaired
// surrogate) becomes `fallback`; *lossy is set to true when that happened, false otherwise.
std::string utf16ToCp1250(std::u16string_view text, char fallback = '?', bool* lossy = nullptr);

// Code page 1250 text to UTF-8 (lossless).
std::string cp1250ToUtf8(std::string_view text);

// UTF-8 text to code page 1250. A character without a 1250 byte and every malformed
// UTF-8 sequence (one replacement per maximal invalid subpart) becomes `fallback`;
// *lossy is set to true when that happened, false otherwise.
std::string utf8ToCp1250(std::string_view text, char fallback = '?', bool* lossy = nullptr);

// The Unicode character of one code page 852 byte (never fails: every byte has one).
char16_t cp852ToUnicode(unsigned char b);

// The code page 852 byte of a Unicode character, or -1 when code page 852 has none.
int unicodeToCp852(char32_t c);

// Code page 1250 text to code page 852 and back, byte for byte. A character that the target code page lacks
// becomes `fallback`; *lossy is set to true when that happened, false otherwise.
std::string cp1250ToCp852(std::string_view text, char fallback = '?', bool* lossy = nullptr);
std::string cp852ToCp1250(std::string_view text, char fallback = '?', bool* lossy = nullptr);

}  // namespace dob::text
