/*
 * Breaks lines into string_view pieces that point into the caller's text, which must therefore
 * outlive the result, and quotes a text as a single POSIX shell word.
 */
#include "platform/text/fields.h"

#include <algorithm>

namespace dob::text {

std::vector<std::string_view> splitAt(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find(separator, start);
    // When no separator is left, npos as the length takes the rest, so "a:" ends with an empty
    // part.
    parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

std::vector<std::string_view> words(std::string_view line) {
  constexpr std::string_view kBlanks = " \t\r";
  std::vector<std::string_view> found;
  for (std::size_t start = line.find_first_not_of(kBlanks); start != std::string_view::npos;) {
    // find_first_of gives npos after the last word; min turns that into the line's end.
    const std::size_t end = std::min(line.find_first_of(kBlanks, start), line.size());
    found.push_back(line.substr(start, end - start));
    start = line.find_first_not_of(kBlanks, end);
  }
  return found;
}

std::string shellWord(std::string_view text) {
  const auto plain = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("_@%+=:,./-").find(c) != std::string_view::npos;
  };
  if (!text.empty() && std::all_of(text.begin(), text.end(), plain)) return std::string(text);
  std::string word = "'";
  // For example, it's becomes 'it'\''s', and an empty text gives ''.
  for (const char c : text) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return word + "'";
}

}  // namespace dob::text
