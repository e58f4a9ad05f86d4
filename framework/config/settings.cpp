/*
 * Manages the settings record: a fixed header followed by a tail holding the device program's
 * record. When usesFile_ is set the tail is moved into prog_kom.cfg in the data folder, otherwise
 * it stays in the byte array. Parse reads the header and may write the tail out, ReadProgKomCfg
 * and ResetHeader bring the file back behind the header, and TakeFile rewrites it. deferred_ stops
 * the write during Parse, taken_ lets DeleteProgKomCfg remove the file in deferred mode, and
 * fileError_ keeps the last file error for the caller.
 */
#include "framework/config/settings.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <system_error>

#include "framework/config/propertyarray.h"
#include "framework/util/textpath.h"
#include "platform/os/files.h"

namespace {

// Only the two size fields are written, headerSize at offset 0 and tailLength at offset 4; the
// other header bytes are left as they are. The vector must already hold a full header.
void storeSizes(std::vector<uint8_t>& bytes, const CCzConfigDataUni& header) {
  std::memcpy(bytes.data(), &header.headerSize, sizeof header.headerSize);
  std::memcpy(bytes.data() + 4, &header.tailLength, sizeof header.tailLength);
}

// Reads at most `limit` bytes of the file; nothing when it does not exist or cannot be opened, an error when
// reading fails.
struct FileRead {
  bool failed = false;
  std::vector<uint8_t> bytes;
};

// A file that cannot be opened gives an empty, non-failed result, and the open error is dropped; a
// short file simply trims the buffer to the bytes read.
FileRead readFileStart(const std::filesystem::path& path, size_t limit) {
  FileRead result;
  std::error_code error;
  dob::os::UniqueFile file = dob::os::openUniqueFile(path, dob::os::OpenMode::Read, error);
  if (!file) return result;
  result.bytes.resize(limit);
  const size_t count = std::fread(result.bytes.data(), 1, limit, file.get());
  if (std::ferror(file.get()) != 0) {
    result.failed = true;
    result.bytes.clear();
    return result;
  }
  result.bytes.resize(count);
  return result;
}

}  // namespace

CCzConfigDataUni CCzConfigDataUni::FromBytes(const uint8_t* bytes) {
  CCzConfigDataUni header;
  // The caller must supply at least kSize bytes; the header is copied byte for byte.
  std::memcpy(&header, bytes, kSize);
  return header;
}

void CCzConfigDataUni::ToBytes(uint8_t* out) const { std::memcpy(out, this, kSize); }

DATE currentOleDate() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&seconds, &local);
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  // Builds a SYSTEMTIME from the local time with the current millisecond.
  SYSTEMTIME time{static_cast<WORD>(local.tm_year + 1900), static_cast<WORD>(local.tm_mon + 1),
                  static_cast<WORD>(local.tm_wday),        static_cast<WORD>(local.tm_mday),
                  static_cast<WORD>(local.tm_hour),        static_cast<WORD>(local.tm_min),
                  static_cast<WORD>(local.tm_sec),         static_cast<WORD>(millis)};
  DOUBLE date = 0;
  // The conversion result is not checked; if it fails the date stays 0.
  SystemTimeToVariantTime(&time, &date);
  return date;
}

std::filesystem::path SettingsRecord::FilePath() const {
  return dob::util::toFileSystemPath(dataFolder_ + kFileName);
}

bool SettingsRecord::SetDefaultHeader(uint16_t identification, DATE now) {
  header_ = CCzConfigDataUni{};
  // The low byte is the goods identification and the high byte the packaging one, so 0x0102 gives
  // goods 2 and packaging 1.
  header_.goodsIdent = static_cast<uint8_t>(identification & 0xFF);
  header_.packagingIdent = static_cast<uint8_t>(identification >> 8);
  header_.created1 = now;
  header_.created2 = now;
  return true;
}

bool SettingsRecord::Parse(uint16_t identification, DATE now, bool& created) {
  // A record shorter than a header counts as new: default header, created set to true.
  if (bytes_.size() < CCzConfigDataUni::kSize) {
    created = true;
    return SetDefaultHeader(identification, now);
  }
  header_ = CCzConfigDataUni::FromBytes(bytes_.data());
  // The tail goes to the file only when there is one and writing is neither deferred nor disabled.
  if (bytes_.size() == CCzConfigDataUni::kSize || header_.tailLength == 0 || deferred_ || !usesFile_) return true;
  return WriteProgKomCfg();
}

bool SettingsRecord::WriteProgKomCfg() {
  fileError_.clear();
  // Returns false only when there is no tail at all.
  if (bytes_.size() <= CCzConfigDataUni::kSize || header_.tailLength == 0) return false;
  const uint64_t tail = header_.tailLength;
  const uint64_t available = bytes_.size();
  // Both the fixed size and the announced headerSize must leave room for the tail, but the tail is
  // always written from offset kSize; a mismatch is reported and treated as success with nothing
  // written.
  if (CCzConfigDataUni::kSize + tail > available || uint64_t{header_.headerSize} + tail > available) {
    reportHostDataProblem("the settings header announces " + std::to_string(tail) + " bytes of the device program's "
                          "record, but the array holds " + std::to_string(available) + " bytes: no prog_kom.cfg written");
    return true;
  }
  if (dataFolder_.empty() || !usesFile_) return true;
  std::error_code error;
  dob::os::UniqueFile file = dob::os::openUniqueFile(FilePath(), dob::os::OpenMode::CreateTruncate, error);
  // Failing to open the file is kept in fileError_ but still returns true, so parsing does not
  // fail on it.
  if (!file) {
    fileError_ = error;
    return true;
  }
  const size_t written = std::fwrite(bytes_.data() + CCzConfigDataUni::kSize, 1, tail, file.get());
  const bool flushed = std::fflush(file.get()) == 0;
  // When errno is 0 after a short write or failed flush, EIO stands in as the error.
  if (written != tail || !flushed) fileError_ = std::error_code(errno != 0 ? errno : EIO, std::generic_category());
  return written == tail && flushed;
}

bool SettingsRecord::ReadProgKomCfg() {
  if (!usesFile_) return keepRecordInArray();
  FileRead file;
  if (!dataFolder_.empty()) file = readFileStart(FilePath(), kMaxTail);
  // A read error leaves the record untouched; a missing file only means a tail of length 0.
  if (file.failed) return false;
  CCzConfigDataUni header = header_;
  header.headerSize = CCzConfigDataUni::kSize;
  header.tailLength = static_cast<uint32_t>(file.bytes.size());
  const size_t length = CCzConfigDataUni::kSize + file.bytes.size();
  // The array becomes header plus file bytes (at most kMaxTail); only the size fields of the
  // header bytes are rewritten.
  if (bytes_.size() != length) bytes_.resize(length, 0);
  storeSizes(bytes_, header);
  std::copy(file.bytes.begin(), file.bytes.end(), bytes_.begin() + CCzConfigDataUni::kSize);
  header_ = header;
  return true;
}

bool SettingsRecord::ResetHeader() {
  if (!usesFile_) return keepRecordInArray();
  // Snapshots for rollback: on a failed read the previous bytes and header are restored.
  const std::vector<uint8_t> previousBytes = bytes_;
  const CCzConfigDataUni previousHeader = header_;
  header_.tailLength = 0;
  header_.headerSize = CCzConfigDataUni::kSize;
  bytes_.resize(CCzConfigDataUni::kSize, 0);
  header_.ToBytes(bytes_.data());
  if (ReadProgKomCfg()) return true;
  bytes_ = previousBytes;
  header_ = previousHeader;
  return false;
}

bool SettingsRecord::TakeFile() {
  fileError_.clear();
  if (!usesFile_) return true;
  // taken_ is set even when no folder is set, so DeleteProgKomCfg may remove the file later in
  // deferred mode.
  taken_ = true;
  if (dataFolder_.empty()) return true;
  std::error_code error;
  // The old file is removed first; a file that is not there is not an error for remove with an
  // error code.
  std::filesystem::remove(FilePath(), error);
  if (error) {
    fileError_ = error;
    return false;
  }
  if (bytes_.size() <= CCzConfigDataUni::kSize || header_.tailLength == 0) return true;
  return WriteProgKomCfg() && !fileError_;
}

bool SettingsRecord::DeleteLeftoverProgKomCfg(std::error_code& error) {
  error.clear();
  // Returns true when there is nothing to delete and false only when exists or remove reports an
  // error.
  if (dataFolder_.empty() || !usesFile_ || !std::filesystem::exists(FilePath(), error)) return !error;
  return std::filesystem::remove(FilePath(), error) || !error;
}

void SettingsRecord::DeleteProgKomCfg() {
  // In deferred mode the file stays until TakeFile has run; removal errors are ignored.
  if (dataFolder_.empty() || !usesFile_ || (deferred_ && !taken_)) return;
  std::error_code error;
  std::filesystem::remove(FilePath(), error);
}

bool SettingsRecord::keepRecordInArray() {
  constexpr size_t kHeader = CCzConfigDataUni::kSize;
  const uint64_t tail = header_.tailLength;
  const uint64_t available = bytes_.size();
  std::vector<uint8_t> record;
  // The tail is kept only when both size fields fit the array, and is capped at kMaxTail;
  // otherwise it is dropped and tailLength becomes 0.
  if (available > kHeader && tail != 0 && kHeader + tail <= available && uint64_t{header_.headerSize} + tail <= available) {
    const auto from = bytes_.begin() + static_cast<std::ptrdiff_t>(kHeader);
    record.assign(from, from + static_cast<std::ptrdiff_t>(std::min<uint64_t>(tail, kMaxTail)));
  }
  header_.headerSize = kHeader;
  header_.tailLength = static_cast<uint32_t>(record.size());
  // The array is rebuilt as a fresh header followed by the kept tail, so it always ends in a
  // consistent layout.
  bytes_.assign(kHeader, 0);
  header_.ToBytes(bytes_.data());
  bytes_.insert(bytes_.end(), record.begin(), record.end());
  return true;
}
