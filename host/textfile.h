// The host's text files as the user hands them over (goods files, document files): UTF-8 unless the user says the
// file is in Windows-1250, as a Windows back office writes it. Every text in them ends up in code page 1250 (the
// drivers' and the devices' texts), so a file is taken only when each of its characters has a byte there: a file
// that is not what it is said to be is refused whole, naming the line and the column, rather than read with
// replacement characters that would reach a device or fiscal paper.
//
// Which of the two a file is gets decided on its whole text, not on its first letter beyond ASCII: Polish letters
// written in Windows-1250 can pair up as UTF-8 ("GĘŚ" holds the bytes of 'ʌ', "Ó°" those of 'Ӱ'), but never into a
// character code page 1250 has, while UTF-8 Polish letters are such characters. So only such a character written in
// UTF-8 shows that a file said to be Windows-1250 is not; any other file said to be so is read as it. A byte-order
// mark is taken before the first line only (editors and spreadsheets write one, before Windows-1250 text too);
// anywhere else it is refused.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace dob::host {

enum class FileEncoding { Utf8, Cp1250 };

// The option's word ("utf8", "cp1250"; "utf-8", "windows-1250" too, letter case aside), or nothing.
std::optional<FileEncoding> parseFileEncoding(std::string_view word);
inline constexpr const char* kFileEncodingWords = "utf8 (the default) or cp1250 (Windows-1250)";

// The byte-order mark as editors and spreadsheets write it before a file's first line (UTF-8 bytes, also before
// Windows-1250 text).
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The text without the byte-order mark it starts with: the one place where the host's readers drop it.
std::string_view withoutByteOrderMark(std::string_view text);

// The text of bytes in `encoding`, as UTF-8, without a byte-order mark it starts with. False with `error` ("line L,
// column C: ...", counted after that mark) when a byte sequence is not UTF-8 or a character has no code page 1250
// byte (said to look like Windows-1250 when the bytes read as text there and the text is not UTF-8), when bytes
// said to be Windows-1250 are UTF-8 throughout and hold a character code page 1250 has beyond ASCII (which the
// error names), or when a byte-order mark stands after the start.
bool decodeHostText(std::string_view bytes, FileEncoding encoding, std::string& utf8, std::string& error);

// Reads the file and decodes it; `error` starts with the file's name.
bool readHostTextFile(const std::filesystem::path& file, FileEncoding encoding, std::string& utf8,
                      std::string& error);

// Writes a text (UTF-8 whose every character has a code page 1250 byte, as the host's texts are) into the file in
// `encoding`, so that readHostTextFile reads it back with the same encoding; `error` starts with the file's name.
bool writeHostTextFile(const std::filesystem::path& file, FileEncoding encoding, std::string_view utf8,
                       std::string& error);

}  // namespace dob::host
