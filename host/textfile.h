// The host's text files as the user hands them over (goods files, document files): UTF-8 unless the user says the
// file is in Windows-1250, as a Windows back office writes it. Every text in them ends up in code page 1250 (the
// drivers' and the devices' texts), so a file is taken only when each of its characters has a byte there: a file
// that is not what it is said to be is refused whole, naming the line and the column, rather than read with
// replacement characters that would reach a device or fiscal paper.
//
// No rule on the bytes alone tells UTF-8 "Борщ" from the Windows-1250 "Đ‘ĐľŃ€Ń‰" of the same bytes, so one rule
// decides: a file said to be Windows-1250 in which every byte beyond ASCII is part of a UTF-8 character of two or
// more bytes is taken for UTF-8 and refused, naming the first such characters in both readings - unless every one
// of those bytes is a Polish letter in Windows-1250 ("STÓŁ", "PÓŁKA", "GĘŚ": Ó Ł is also the UTF-8 of a Cyrillic
// sign no Polish text holds), which is read as named, but for a file where a word is, as UTF-8, written in one script
// code page 1250 lacks ("Kawa я", "Əli", "泣": their Windows-1250 "ŃŹ", "ĆŹli", "ćłŁ" are no words), refused naming
// that word and its script; any other file said to be so is read as Windows-1250. A UTF-8
// file handed over with the option is the common mistake, and read as Windows-1250 it would put two or three
// letters for each character on a receipt: its Polish letters never read as Polish letters alone there (ł is
// "Ĺ‚"), nor do Cyrillic or signs ("½" is "Â˝"), so it is refused. The refusal that is left is the rarer loss:
// Windows-1250 whose letters pair up with signs after them ("GRZYB Ó°"), read once saved as UTF-8. A file read as
// UTF-8 (no option) is never guessed to be Windows-1250: one that the option takes is refused with both readings
// and the option named. A byte-order mark is taken before the first line only (editors and spreadsheets write one,
// before Windows-1250 text too); anywhere else it is refused.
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
// byte (with the Windows-1250 reading of bytes that read as text there), when bytes said to be Windows-1250 are
// UTF-8 throughout and hold a character beyond ASCII (the error names the first run of such characters as UTF-8
// and as Windows-1250, and the option to leave out), or when a byte-order mark stands after the start.
bool decodeHostText(std::string_view bytes, FileEncoding encoding, std::string& utf8, std::string& error);

// Reads the file and decodes it; `error` starts with the file's name.
bool readHostTextFile(const std::filesystem::path& file, FileEncoding encoding, std::string& utf8,
                      std::string& error);

// Writes a text (UTF-8 whose every character has a code page 1250 byte, as the host's texts are) into the file in
// `encoding`, so that readHostTextFile reads it back with the same encoding; `error` starts with the file's name.
// A text whose Windows-1250 bytes would be taken for UTF-8 (above) is not written in Windows-1250: false, the file
// as it was, and the error says to write it in UTF-8.
bool writeHostTextFile(const std::filesystem::path& file, FileEncoding encoding, std::string_view utf8,
                       std::string& error);

}  // namespace dob::host
