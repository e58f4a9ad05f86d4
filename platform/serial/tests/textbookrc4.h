// RC4 as published, written apart from the dump's cipher, for the tests that decipher transmission dumps.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace dob::serial::testing {

inline std::vector<std::uint8_t> textbookRc4(const std::vector<std::uint8_t>& key,
                                             const std::vector<std::uint8_t>& data) {
  unsigned char s[256];
  for (int i = 0; i < 256; ++i) s[i] = static_cast<unsigned char>(i);
  for (int i = 0, j = 0; i < 256; ++i) {
    j = (j + s[i] + key[static_cast<std::size_t>(i) % key.size()]) % 256;
    std::swap(s[i], s[j]);
  }
  std::vector<std::uint8_t> out;
  int a = 0;
  int b = 0;
  for (std::uint8_t byte : data) {
    a = (a + 1) % 256;
    b = (b + s[a]) % 256;
    std::swap(s[a], s[b]);
    out.push_back(static_cast<std::uint8_t>(byte ^ s[(s[a] + s[b]) % 256]));
  }
  return out;
}

// The default dump key with its terminating zero.
inline std::vector<std::uint8_t> defaultDumpKey() {
  const char text[] = "7c21e9d4-0f5a-4b8e-93c6-d2a1f0e8b574";
  return std::vector<std::uint8_t>(text, text + sizeof text);
}

}  // namespace dob::serial::testing
