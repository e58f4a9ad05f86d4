// Splitting a line of text into its fields and reading a field as a number, for the line-based files and tables the
// programs read (journals, lock tables, fault scripts); and the other way round, a text as one word of a command line
// a user pastes into a shell.
#pragma once

#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace dob::text {

// The parts of `text` between the separators, empty ones too: "a::b" gives "a", "", "b"; "" gives one empty part.
std::vector<std::string_view> splitAt(std::string_view text, char separator);

// The words of `line`: the runs of characters between blanks, tabs and carriage returns (none empty).
std::vector<std::string_view> words(std::string_view line);

// `text` as one word of a POSIX shell's command line, read back by the shell as it stands whatever it holds: as it is
// where it holds nothing but letters, digits and "_@%+=:,./-" (and is not empty), else between single quotes, each
// single quote in it written as '\'' - so that no quote, '$', backquote, backslash, blank or line break in a name a
// program offers in a command changes what the command does.
std::string shellWord(std::string_view text);

// The whole of `text` as a number, as std::from_chars reads it (no blanks, no '+', no sign for an unsigned type, no
// "0x"; a real number in any form it reads back, an integer in `base`); none for anything else or one out of range.
template <class Number>
std::optional<Number> wholeNumber(std::string_view text) {
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}
template <class Number>
std::optional<Number> wholeNumber(std::string_view text, int base) {
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace dob::text
