// Test helpers for configuration records: a record's bytes, and 32-bit numbers as a record stores them.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

namespace dob::plugin::testing {

template <class Record>
std::string recordText(const Record& record) {
  return std::string(reinterpret_cast<const char*>(&record), sizeof record);
}

// The numbers one after the other, each in four bytes, least significant first.
inline std::string littleEndian(std::initializer_list<uint32_t> values) {
  std::string bytes;
  for (uint32_t value : values) {
    for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<char>(value >> (8 * k)));
  }
  return bytes;
}

inline std::string littleEndian(uint32_t value) { return littleEndian({value}); }

}  // namespace dob::plugin::testing
