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

// Bytes whose every byte beyond ASCII is a Polish letter in Windows-1250 ("ST\xD3\xA3", "P\xD3\xA3KA"): where they
// also pair up as UTF-8, the characters they make there are Latin extensions, IPA or Cyrillic signs no Polish text
// is written in, while in Windows-1250 they are the letters a Polish back office writes.
bool allPolishInWindows1250(std::string_view bytes) {
  for (const char b : bytes) {
    const auto byte = static_cast<unsigned char>(b);
    if (byte >= 0x80 && !dob::text::isPolishLetter1250(byte)) return false;
  }
  return true;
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

// The first run of characters beyond ASCII (a byte-order mark aside, which has its own refusal) in a text that is
// UTF-8 throughout: where it starts and its bytes, at most kRunShown characters of it. Nothing for a text that is not
// UTF-8, or holds no character beyond ASCII.
constexpr size_t kRunShown = 24;
struct Utf8Run {
  Place place;
  std::string written;
  // Where every byte beyond ASCII is also a Polish letter in Windows-1250: the script of the word `written` makes as
  // UTF-8, which tells that reading for the one written (wordOfOneScript).
  const char* script = nullptr;
};
std::optional<Utf8Run> firstRunOfUtf8(std::string_view bytes) {
  std::optional<Utf8Run> run;
  bool utf8 = true, open = false;
  size_t shown = 0;
  walkCharacters(bytes, [&](char32_t c, std::string_view written, const Place& place) {
    if (c == kInvalid) return utf8 = false;
    const bool beyondAscii = c >= 0x80 && c != kByteOrderMarkCharacter;
    if (beyondAscii && !run) run = Utf8Run{place, {}}, open = true;
    open = open && beyondAscii;
    if (open && shown < kRunShown) run->written += written, ++shown;
    return true;
  });
  return utf8 ? run : std::nullopt;
}

// The script of a letter that Polish letters in Windows-1250 pair up into as UTF-8 (Ć Ę Ń Ó ć ę ń ó before as many
// of Ą Ł Ś Ź Ż ą ł ś ź ż as the sequence takes), by the block it lies in: Latin (Latin Extended-B after Ć: Ə of
// Azerbaijani, Ư of Vietnamese), Cyrillic (after Ń and Ó: я, ь, ӣ), Han (after ć), and the Yi, Hangul and Meetei
// Mayek letters after ę. Nothing for what no word is written in: the phonetic signs and modifier letters after Ę
// (ʌ), the scholars' Latin letters, tone letters, marks and signs of the other blocks after ę, the characters beyond
// U+FFFF after ń and ó.
const char* pairedLetterScript(char32_t c) {
  struct Block {
    char32_t first, last;
    const char* script;
  };
  static constexpr Block kBlocks[] = {
      {0x0180, 0x024F, "Latin"},    {0x0400, 0x0481, "Cyrillic"}, {0x048A, 0x052F, "Cyrillic"},
      {0x3400, 0x4DBF, "Han"},      {0x4E00, 0x9FFF, "Han"},      {0xA000, 0xA48C, "Yi"},
      {0xA960, 0xA97C, "Hangul"},   {0xABC0, 0xABE2, "Meetei Mayek"}, {0xAC00, 0xD7A3, "Hangul"},
  };
  for (const Block& block : kBlocks) {
    if (c >= block.first && c <= block.last) return block.script;
  }
  return nullptr;
}

bool isAsciiLetter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiLetterOrDigit(char32_t c) { return isAsciiLetter(c) || (c >= '0' && c <= '9'); }

// Of bytes that are UTF-8 throughout and whose every byte beyond ASCII is also a Polish letter in Windows-1250 (both
// readings hold), the first word (a run of ASCII letters and digits and characters beyond ASCII) that as UTF-8 is
// written in one script beyond code page 1250: every character of it beyond ASCII a letter of that script, and, for
// a script other than Latin, no ASCII letter beside them ("я", "泣", "Əli"). Such a word is what somebody wrote in
// that script; its Windows-1250 reading ("ŃŹ", "ĆŹli") is no word. A word that mixes scripts ("STӣ" of "STÓŁ") or
// holds a sign no word is written in ("Gʌ" of "GĘŚ") is no word as UTF-8: the Windows-1250 reading stands.
std::optional<Utf8Run> wordOfOneScript(std::string_view bytes) {
  std::optional<Utf8Run> found;
  Utf8Run word;
  size_t characters = 0;
  bool asciiLetters = false, fits = true, beyondAscii = false;
  const auto endWord = [&] {
    const bool latin = word.script != nullptr && std::string_view(word.script) == "Latin";
    if (beyondAscii && fits && (latin || !asciiLetters)) found = word;
    word = Utf8Run{};
    characters = 0;
    asciiLetters = beyondAscii = false;
    fits = true;
  };
  walkCharacters(bytes, [&](char32_t c, std::string_view written, const Place& place) {
    if (c < 0x80 && !isAsciiLetterOrDigit(c)) {
      endWord();
      return !found;
    }
    if (characters == 0) word.place = place;
    if (characters++ < kRunShown) word.written += written;
    asciiLetters = asciiLetters || isAsciiLetter(c);
    if (c >= 0x80) {
      const char* script = pairedLetterScript(c);
      fits = fits && script != nullptr && (!beyondAscii || word.script == script);
      word.script = script;
      beyondAscii = true;
    }
    return true;
  });
  if (!found) endWord();
  return found;
}

// Whether bytes said to be Windows-1250 are taken for UTF-8 instead: UTF-8 throughout with a character beyond
// ASCII (its first run given), and not Polish letters alone in Windows-1250; or, where they are Polish letters
// alone, holding a word written in one script as UTF-8 (wordOfOneScript).
std::optional<Utf8Run> takenForUtf8(std::string_view bytes) {
  if (!firstRunOfUtf8(bytes)) return std::nullopt;
  if (allPolishInWindows1250(bytes)) return wordOfOneScript(bytes);
  return firstRunOfUtf8(bytes);
}

// Bytes as a Windows-1250 reader shows them, in UTF-8: the five bytes the code page leaves empty as "<0x81>".
std::string windows1250Reading(std::string_view bytes) {
  std::string shown;
  for (const char b : bytes) {
    const auto byte = static_cast<unsigned char>(b);
    const bool empty = byte >= 0x80 && dob::text::cp1250ToUnicode(byte) < 0xA0;
    shown += empty ? "<" + hexByte(byte) + ">" : dob::text::cp1250ToUtf8(std::string_view(&b, 1));
  }
  return shown;
}

// What a refusal of bytes in a text said to be UTF-8 adds when they read as letters in Windows-1250: that the file
// looks like Windows-1250 and the option takes it; or, for a file the option would take for UTF-8 too (UTF-8
// throughout, and not Polish letters alone in Windows-1250), that it would not.
std::string windows1250Hint(std::string_view written, const std::optional<Utf8Run>& optionRefuses) {
  const std::string reading = " (in Windows-1250 " + std::string(written.size() == 1 ? "it is" : "these bytes are") +
                              " '" + windows1250Reading(written) + "'";
  if (optionRefuses && optionRefuses->script != nullptr) {
    return reading + ", but --encoding cp1250 takes the file for UTF-8 too: every byte beyond ASCII in it reads both "
                     "ways, and '" + optionRefuses->written + "' is a word written in " + optionRefuses->script +
           " as UTF-8; a file in Windows-1250 that pairs up so is read once saved as UTF-8)";
  }
  if (optionRefuses) {
    return reading + ", but every byte beyond ASCII in the file pairs up as UTF-8, not all of them as Polish letters "
                     "in Windows-1250, so --encoding cp1250 takes it for UTF-8 too: a file in Windows-1250 that "
                     "pairs up so is read once saved as UTF-8)";
  }
  return reading + ": the file looks like Windows-1250; read it with --encoding cp1250, or save it as UTF-8)";
}

std::string byteOrderMarkFault(const Place& place) {
  return place.text() + ": a byte-order mark (U+FEFF), which is taken only before the first line; remove it";
}

bool checkUtf8(std::string_view bytes, std::string& error) {
  walkCharacters(bytes, [&bytes, &error](char32_t c, std::string_view written, const Place& place) {
    if (c == kInvalid) {
      const auto b = static_cast<unsigned char>(written[0]);
      error = place.text() + ": the byte " + hexByte(b) + " is not UTF-8";
      if (isCp1250Letter(b)) error += windows1250Hint(written, std::nullopt);
      return false;
    }
    if (c == kByteOrderMarkCharacter) {
      error = byteOrderMarkFault(place);
      return false;
    }
    if (dob::text::unicodeToCp1250(c) < 0) {
      error = place.text() + ": the character '" + std::string(written) +
              "' has no place in code page 1250, the devices' character set; write it otherwise";
      if (readsAsWindows1250Text(written)) error += windows1250Hint(written, takenForUtf8(bytes));
      return false;
    }
    return true;
  });
  return error.empty();
}

// Why bytes said to be Windows-1250 are taken for UTF-8: the first run of characters they make, or the word written
// in one script, in both readings.
std::string utf8Fault(const Utf8Run& run) {
  const std::string both = run.place.text() + ": '" + run.written + "' is UTF-8 (in Windows-1250 these bytes would read '" +
                           windows1250Reading(run.written) + "')";
  if (run.script != nullptr) {
    return both + ", a word written in " + run.script + "; every byte beyond ASCII in the file reads both ways, and "
                  "a word written so is taken for UTF-8, not Windows-1250";
  }
  return both + ", as is every byte beyond ASCII in the file, so it is taken for UTF-8, not Windows-1250";
}

// Bytes said to be Windows-1250 are refused when every byte beyond ASCII in them is part of a UTF-8 character and
// not all of them are Polish letters in Windows-1250 (taken as Windows-1250 they would reach the device as two or
// three letters for each character written), and where a byte-order mark stands after the start.
bool checkWindows1250(std::string_view bytes, std::string& error) {
  if (const std::optional<Utf8Run> run = takenForUtf8(bytes)) {
    // A word of one script beyond code page 1250 is refused as UTF-8 too: only writing it otherwise sends it.
    error = utf8Fault(*run) + (run->script != nullptr ? ": code page 1250, the devices' character set, has no place for "
                                                       "it; write it otherwise"
                                                     : ": leave out --encoding cp1250") +
            " (a file in Windows-1250 whose letters pair up so: save it as UTF-8)";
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
  if (encoding == FileEncoding::Cp1250) {
    if (const std::optional<Utf8Run> run = takenForUtf8(bytes)) {
      return error = file.string() + ": not written: written in Windows-1250 it would not read back as written (" +
                     utf8Fault(*run) + "); write it in UTF-8: leave out --encoding cp1250",
             false;
    }
  }
  if (!dob::os::writeWholeFile(file, bytes, ec)) return error = file.string() + ": " + ec.message(), false;
  return true;
}

}  // namespace dob::host
