// PROG_KOM.CFG (see configfile.h).
#include "plugins/skeleton/configfile.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "devbase/datafiles.h"
#include "devbase/errors.h"
#include "platform/os/files.h"

namespace dob::plugin {

namespace {

// The error numbers configfile.h documents; each reaches SetError through fail, with the file name
// as the detail.
constexpr int kErrorCreate = 1;
constexpr int kErrorMissing = 2;
constexpr int kErrorDamaged = 3;
constexpr int kErrorWrite = 4;
constexpr int kErrorRead = 5;
constexpr size_t kCheckSize = 4;

// Returns SetError's result, so a caller can end with return fail(...) in one step.
int fail(int code) { return SetError(code, kConfigFileName); }

// Assembles the stored check lowest byte first: the bytes 01 02 03 04 give 0x04030201.
uint32_t littleEndian32(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// What a pass over the file found: its size, the check of every byte after the first four, the stored
// check, and the first bytes of the body (at most the record's size).
struct FileScan {
  size_t size = 0;
  uint32_t check = 0;
  uint8_t stored[4] = {};
  std::vector<uint8_t> head;
};

// One pass over the file; false when it cannot be read. Memory stays bounded by the record size.
bool scanFile(std::FILE* file, size_t recordSize, FileScan& scan) {
  // Reads in 4096-byte blocks, while scan.size counts every byte read, including those past the
  // record size that head no longer keeps.
  uint8_t block[4096];
  size_t count = 0;
  while ((count = std::fread(block, 1, sizeof block, file)) > 0) {
    for (size_t k = 0; k < count; ++k, ++scan.size) {
      // The first four bytes are the stored check, so they enter neither the computed check nor
      // the head.
      if (scan.size < kCheckSize) {
        scan.stored[scan.size] = block[k];
        continue;
      }
      scan.check = configChecksumStep(scan.check, block[k]);
      // Bytes past the record size still feed the check, so a longer file passes only when its
      // check covers all of it, yet only recordSize bytes are kept.
      if (scan.head.size() < recordSize) scan.head.push_back(block[k]);
    }
  }
  // fread returns 0 both at the end and on an error; ferror tells the two apart.
  return std::ferror(file) == 0;
}

}  // namespace

uint32_t configChecksum(std::span<const uint8_t> bytes) {
  uint32_t check = 0;
  for (uint8_t b : bytes) check = configChecksumStep(check, b);
  return check;
}

int readConfigBytes(std::span<uint8_t> record, bool useDefaults, const std::function<int()>& setDefaults) {
  std::error_code error;
  dob::os::UniqueFile file(dob::os::openFile(exchangeFilePath({}, kConfigFileName), dob::os::OpenMode::Read, error));
  if (!file) {
    // Only a missing file leads to the defaults; any other failure to open is a read error.
    if (error == std::errc::no_such_file_or_directory) {
      return useDefaults ? setDefaults() : fail(kErrorMissing);
    }
    return fail(kErrorRead);
  }
  FileScan scan;
  if (!scanFile(file.get(), record.size(), scan)) return fail(kErrorRead);
  // An empty file, or one of one to three bytes, is reported as damaged.
  if (scan.size < kCheckSize) return fail(kErrorDamaged);  // no whole check value to compare with
  if (scan.check != littleEndian32(scan.stored)) return fail(kErrorDamaged);
  // head holds at most record.size() bytes, so the copy stays inside the record; with a shorter
  // file the record's remaining bytes keep what the caller had put there.
  std::copy(scan.head.begin(), scan.head.end(), record.begin());
  return GetErrorNum();
}

bool configFileExists() {
  std::error_code error;
  return std::filesystem::symlink_status(exchangeFilePath({}, kConfigFileName), error).type() !=
         std::filesystem::file_type::not_found;
}

std::vector<uint8_t> configFileContent(std::span<const uint8_t> record) {
  const uint32_t check = configChecksum(record);
  std::vector<uint8_t> bytes(4 + record.size());
  // The check is written lowest byte first, which is the order littleEndian32 expects when
  // reading.
  for (size_t k = 0; k < 4; ++k) bytes[k] = static_cast<uint8_t>(check >> (8 * k));
  std::copy(record.begin(), record.end(), bytes.begin() + 4);
  return bytes;
}

int saveConfigBytes(std::span<const uint8_t> record) {
  const std::vector<uint8_t> bytes = configFileContent(record);
  std::error_code error;
  dob::os::UniqueFile file(dob::os::openFile(exchangeFilePath({}, kConfigFileName), dob::os::OpenMode::CreateTruncate, error));
  if (!file) return fail(kErrorCreate);
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
  // release() hands the handle to fclose, so UniqueFile does not close it a second time; a failed
  // close counts as a write error, because buffered bytes are flushed at close.
  const bool closed = std::fclose(file.release()) == 0;
  if (!written || !closed) return fail(kErrorWrite);
  return GetErrorNum();
}

}  // namespace dob::plugin
