#include "host/textfile.h"

#include <cstdio>

#include "platform/os/files.h"
#include "platform/text/casefold.h"
#include "platform/text/codepage.h"

namespace dob::host {

namespace {

constexpr char32_t kInvalid = 0xFFFFFFFF;
constexpr char32_t kByteOrderMark = 0xFEFF;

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
};

// A byte of code page 1250 that stands for a letter beyond ASCII (the Polish ones among them): one with a case.
bool isCp1250Letter(unsigned char b) {
  const std::string one(1, static_cast<char>(b));
  return b >= 0x80 && dob::text::upper1250(one) != dob::text::lower1250(one);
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
    if (c == '\n') {
      ++place.line;
      place.column = 1;
    } else {
      ++place.column;
    }
  }
}

bool checkUtf8(std::string_view bytes, std::string& error) {
  walkCharacters(bytes, [&error](char32_t c, std::string_view written, const Place& place) {
    if (c == kInvalid) {
      const auto b = static_cast<unsigned char>(written[0]);
      error = place.text() + ": the byte " + hexByte(b) + " is not UTF-8";
      if (isCp1250Letter(b)) {
        error += " (in Windows-1250 it is '" + dob::text::cp1250ToUtf8(written) +
                 "': the file looks like Windows-1250; read it with --encoding cp1250, or save it as UTF-8)";
      }
      return false;
    }
    if (c != kByteOrderMark && dob::text::unicodeToCp1250(c) < 0) {
      error = place.text() + ": the character '" + std::string(written) +
              "' has no place in code page 1250, the devices' character set; write it otherwise";
      return false;
    }
    return true;
  });
  return error.empty();
}

// Bytes said to be Windows-1250 that read as UTF-8 letters beyond ASCII are UTF-8: taken as Windows-1250 they
// would reach the device as two letters each.
bool checkNotUtf8(std::string_view bytes, std::string& error) {
  walkCharacters(bytes, [&error](char32_t c, std::string_view written, const Place& place) {
    if (c == kInvalid) return false;  // not UTF-8: Windows-1250 as said
    if (c < 0x80 || c == kByteOrderMark) return true;
    error = place.text() + ": '" + std::string(written) +
            "' is written in UTF-8, not in Windows-1250; leave out --encoding cp1250";
    return false;
  });
  return error.empty();
}

}  // namespace

std::optional<FileEncoding> parseFileEncoding(std::string_view word) {
  const std::string lower = dob::text::lower1250(word);
  if (lower == "utf8" || lower == "utf-8") return FileEncoding::Utf8;
  if (lower == "cp1250" || lower == "windows-1250") return FileEncoding::Cp1250;
  return std::nullopt;
}

bool decodeHostText(std::string_view bytes, FileEncoding encoding, std::string& utf8, std::string& error) {
  error.clear();
  if (encoding == FileEncoding::Utf8) {
    if (!checkUtf8(bytes, error)) return false;
    utf8.assign(bytes);
    return true;
  }
  if (!checkNotUtf8(bytes, error)) return false;
  utf8 = dob::text::cp1250ToUtf8(bytes);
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
