// Text fields of the configuration records: zero-terminated texts in fixed character arrays.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace dob::plugin {

// The field's text up to its first zero byte (the whole field when it holds none).
template <size_t N>
std::string fieldText(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

// The field's bytes up to its last non-zero byte: a scrambled text may hold zero bytes of its own.
template <size_t N>
std::string storedBytes(const char (&field)[N]) {
  size_t length = N;
  while (length > 0 && field[length - 1] == '\0') --length;
  return std::string(field, length);
}

// Zero-fills the field, then stores at most `longest` characters of the text; a zero byte always follows.
template <size_t N>
void storeText(char (&field)[N], std::string_view text, size_t longest = N - 1) {
  std::memset(field, 0, N);
  std::memcpy(field, text.data(), std::min({text.size(), longest, N - 1}));
}

}  // namespace dob::plugin
