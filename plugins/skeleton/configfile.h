// The plug-in configuration file PROG_KOM.CFG of the data folder: a 4-byte check value (signed 32-bit,
// little-endian), then the plug-in's configuration record byte for byte.
//
// Errors (set through SetError with the detail "PROG_KOM.CFG"): 1 the file cannot be created,
// 2 missing (when the defaults are not wanted), 3 damaged (wrong check, shorter than 4 bytes, empty),
// 4 write error, 5 read error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace dob::plugin {

inline constexpr const char* kConfigFileName = "PROG_KOM.CFG";

// One step of the check: the byte as a signed 8-bit value c, shifted left by ((c % 24) & 31), XORed in.
constexpr uint32_t configChecksumStep(uint32_t check, uint8_t byte) {
  const int32_t c = static_cast<int8_t>(byte);
  const int32_t shift = (c % 24) & 31;
  return check ^ (static_cast<uint32_t>(c) << shift);
}

uint32_t configChecksum(std::span<const uint8_t> bytes);

// Fills `record` from the file. A missing file gives `setDefaults()` when `useDefaults`, else error 2.
// A file longer than the record is accepted when its check covers all its bytes (the first record-size
// bytes are taken); a shorter one fills only the bytes it holds. Returns GetErrorNum() (or the result of
// setDefaults).
int readConfigBytes(std::span<uint8_t> record, bool useDefaults, const std::function<int()>& setDefaults);

// The file's bytes for a record: the check value (little-endian), then the record.
std::vector<uint8_t> configFileContent(std::span<const uint8_t> record);

// True when the data folder holds PROG_KOM.CFG (as any kind of entry: a link or a folder is read as an error).
bool configFileExists();

// Writes the check and the record, replacing the whole file (it is exactly 4 + record size bytes after).
// Returns GetErrorNum().
int saveConfigBytes(std::span<const uint8_t> record);

template <class Record>
std::span<uint8_t> recordBytes(Record& record) {
  return {reinterpret_cast<uint8_t*>(&record), sizeof record};
}
template <class Record>
std::span<const uint8_t> recordBytes(const Record& record) {
  return {reinterpret_cast<const uint8_t*>(&record), sizeof record};
}

}  // namespace dob::plugin
