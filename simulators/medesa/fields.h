// Reading the lines of the scale's files: words between blanks, whole numbers.
#pragma once

#include <algorithm>
#include <charconv>
#include <string_view>
#include <vector>

namespace dob::sim::medesa {

// The words of a line, split at blanks, tabs and carriage returns.
inline std::vector<std::string_view> splitWords(std::string_view line) {
  std::vector<std::string_view> words;
  for (size_t at = 0; at < line.size();) {
    const size_t start = line.find_first_not_of(" \t\r", at);
    if (start == std::string_view::npos) break;
    const size_t end = std::min(line.find_first_of(" \t\r", start), line.size());
    words.push_back(line.substr(start, end - start));
    at = end;
  }
  return words;
}

// A text that is a whole number and nothing else.
template <class Number>
bool wholeNumber(std::string_view text, Number& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

}  // namespace dob::sim::medesa
