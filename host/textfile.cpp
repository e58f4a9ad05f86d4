#include "host/textfile.h"

#include <cstdio>
#include <optional>

#include "platform/os/files.h"
#include "platform/text/casefold.h"
#include "platform/text/codepage.h"
#include "platform/text/devicexml.h"

namespace dob::host {

namespace {

constexpr char32_t kInvalid = 0xFFFFFFFF;
constexpr char32_t kByteOrderMarkCharacter = 0xFEFF;

// The character at bytes[pos] and its length; kInvalid with length 1 for a byte that starts no UTF-8 sequence, an
// overlong form, a surrogate or a value beyond U+10FFFF.
char32_t decodeUtf8(std::string_view bytes, size_t pos, size_t& length) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(bytes[pos + k]); };
  const unsigned char lead = byte(0);
  length = 1;
  if (lead < 0x80) return lead;
  size_t count = 0;
  char32_t value = 0;
  char32_t least = 0;
  if ((lead & 0xE0) == 0xC0) {
    count = 2, value = lead & 0x1F, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    count = 3, value = lead & 0x0F, least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    count = 4, value = lead & 0x07, least = 0x10000;
  } else {
    return kInvalid;
  }
  if (pos + count > bytes.size()) return kInvalid;
  for (size_t k = 1; k < count; ++k) {
    if ((byte(k) & 0xC0) != 0x80) return kInvalid;
    value = (value << 6) | (byte(k) & 0x3F);
  }
  if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return kInvalid;
  length = count;
  return value;
}

// Where a byte lies, as a user's editor counts: lines from 1, columns in characters from 1.
struct Place {
  int line = 1;
  int column = 1;
  std::string text() const { return "line " + std::to_string(line) + ", column " + std::to_string(column); }
  void passOver(char32_t c) {
    if (c == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
};

// A byte of code page 1250 that stands for a letter beyond ASCII (the Polish ones among them): one with a case.
bool isCp1250Letter(unsigned char b) {
  const std::string one(1, static_cast<char>(b));
  return b >= 0x80 && dob::text::upper1250(one) != dob::text::lower1250(one);
}

// A byte that stands for a printable character in Windows-1250 (none of the places the code page leaves empty).
bool isCp1250Character(unsigned char b) {
  return b >= 0x80 ? dob::text::cp1250ToUnicode(b) >= 0xA0 : b >= 0x20 && b != 0x7F;
}

// Bytes that read as text in Windows-1250: letters throughout, or a Polish letter and the signs or letters after it
// ("\xD3\xB0", 'Ó°', pairs up as the UTF-8 of a Cyrillic letter). Polish text written there, whatever it pairs up
// into as UTF-8.
bool readsAsWindows1250Text(std::string_view bytes) {
  bool letters = true, characters = true;
  for (const char b : bytes) {
    letters = letters && isCp1250Letter(static_cast<unsigned char>(b));
    characters = characters && isCp1250Character(static_cast<unsigned char>(b));
  }
  return letters || (characters && dob::text::isPolishLetter1250(static_cast<unsigned char>(bytes.front())));
}

std::string hexByte(unsigned char b) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", b);
  return text;
}

// Walks the characters of the bytes (a byte that starts no UTF-8 character is kInvalid) with their places, while
// `visit` answers true.
template <typename Visit>
void walkCharacters(std::string_view bytes, Visit visit) {
  Place place;
  for (size_t pos = 0; pos < bytes.size();) {
    size_t length = 1;
    const char32_t c = decodeUtf8(bytes, pos, length);
    if (!visit(c, bytes.substr(pos, length), place)) return;
    pos += length;
    place.passOver(c);
  }
}

// The first character of a text that shows it is UTF-8: the text is UTF-8 throughout, and the character is one code
// page 1250 has, beyond ASCII and the controls. Nothing for a text that is not UTF-8, or whose characters beyond
// ASCII are none code page 1250 has: Windows-1250 text whose bytes happen to pair up (Polish letters, or a Polish
// letter before a sign such as '°' or '–') makes only such characters, never one the devices know, while Polish
// text in UTF-8 is made of them.
struct Utf8Sign {
  Place place;
  std::string written;
};
std::optional<Utf8Sign> signOfUtf8(std::string_view bytes) {
  std::optional<Utf8Sign> sign;
  bool utf8 = true;
  walkCharacters(bytes, [&](char32_t c, std::string_view written, const Place& place) {
    if (c == kInvalid) {
      utf8 = false;
      return false;
    }
    const bool shows = c >= 0xA0 && c != kByteOrderMarkCharacter && dob::text::unicodeToCp1250(c) >= 0;
    if (shows && !sign) sign = Utf8Sign{place, std::string(written)};
    return true;
  });
  return utf8 ? sign : std::nullopt;
}

// What a refusal of bytes in a text said to be UTF-8 adds when they read as letters in Windows-1250 and the text as
// a whole is not UTF-8.
std::string windows1250Hint(std::string_view written) {
  return " (in Windows-1250 " + std::string(written.size() == 1 ? "it is" : "these bytes are") + " '" +
         dob::text::cp1250ToUtf8(written) +
         "': the file looks like Windows-1250; read it with --encoding cp1250, or save it as UTF-8)";
}

std::string byteOrderMarkFault(const Place& place) {
  return place.text() + ": a byte-order mark (U+FEFF), which is taken only before the first line; remove it";
}

bool checkUtf8(std::string_view bytes, std::string& error) {
  walkCharacters(bytes, [&bytes, &error](char32_t c, std::string_view written, const Place& place) {
    if (c == kInvalid) {
      const auto b = static_cast<unsigned char>(written[0]);
      error = place.text() + ": the byte " + hexByte(b) + " is not UTF-8";
      if (isCp1250Letter(b)) error += windows1250Hint(written);
      return false;
    }
    if (c == kByteOrderMarkCharacter) {
      error = byteOrderMarkFault(place);
      return false;
    }
    if (dob::text::unicodeToCp1250(c) < 0) {
      error = place.text() + ": the character '" + std::string(written) +
              "' has no place in code page 1250, the devices' character set; write it otherwise";
      if (readsAsWindows1250Text(written) && !signOfUtf8(bytes)) error += windows1250Hint(written);
      return false;
    }
    return true;
  });
  return error.empty();
}

// Bytes said to be Windows-1250 are refused when the text shows it is UTF-8 (taken as Windows-1250 it would reach
// the device with two letters for each Polish one), and where a byte-order mark stands after the start.
bool checkWindows1250(std::string_view bytes, std::string& error) {
  if (const std::optional<Utf8Sign> sign = signOfUtf8(bytes)) {
    error = sign->place.text() + ": '" + sign->written +
            "' is written in UTF-8, not in Windows-1250; leave out --encoding cp1250";
    return false;
  }
  Place place;
  for (size_t pos = 0; pos < bytes.size(); ++pos) {
    if (bytes.substr(pos).starts_with(kByteOrderMark)) {
      error = byteOrderMarkFault(place);
      return false;
    }
    place.passOver(static_cast<unsigned char>(bytes[pos]));
  }
  return true;
}

}  // namespace

std::optional<FileEncoding> parseFileEncoding(std::string_view word) {
  const std::string lower = dob::text::lower1250(word);
  if (lower == "utf8" || lower == "utf-8") return FileEncoding::Utf8;
  if (lower == "cp1250" || lower == "windows-1250") return FileEncoding::Cp1250;
  return std::nullopt;
}

std::string_view withoutByteOrderMark(std::string_view text) {
  return text.starts_with(kByteOrderMark) ? text.substr(kByteOrderMark.size()) : text;
}

bool decodeHostText(std::string_view bytes, FileEncoding encoding, std::string& utf8, std::string& error) {
  error.clear();
  const std::string_view text = withoutByteOrderMark(bytes);
  if (encoding == FileEncoding::Utf8) {
    if (!checkUtf8(text, error)) return false;
    utf8.assign(text);
    return true;
  }
  if (!checkWindows1250(text, error)) return false;
  utf8 = dob::text::cp1250ToUtf8(text);
  return true;
}

bool readHostTextFile(const std::filesystem::path& file, FileEncoding encoding, std::string& utf8,
                      std::string& error) {
  std::error_code ec;
  const auto bytes = dob::os::readWholeFile(file, ec);
  if (!bytes) return error = file.string() + ": " + ec.message(), false;
  if (!decodeHostText(*bytes, encoding, utf8, error)) return error = file.string() + ": " + error, false;
  return true;
}

bool writeHostTextFile(const std::filesystem::path& file, FileEncoding encoding, std::string_view utf8,
                       std::string& error) {
  std::error_code ec;
  const std::string bytes = encoding == FileEncoding::Cp1250 ? dob::text::utf8ToCp1250(utf8) : std::string(utf8);
  if (!dob::os::writeWholeFile(file, bytes, ec)) return error = file.string() + ": " + ec.message(), false;
  return true;
}

}  // namespace dob::host
