// The transmission dump file (see dumpfile.h).
#include "platform/serial/dumpfile.h"

#include <algorithm>
#include <string>
#include <system_error>
#include <utility>

#include "platform/os/files.h"
#include "platform/os/registry.h"

namespace dob::serial {

namespace {

// The built-in key, used when the registry value is missing or empty.
constexpr char kDefaultKeyText[] = "7c21e9d4-0f5a-4b8e-93c6-d2a1f0e8b574";
// Written unenciphered; the keystream starts at the first record after it.
constexpr std::uint8_t kHeader[4] = {'D', 'M', 'P', 0x01};
constexpr std::uint8_t kKindReceived = 1;
constexpr std::uint8_t kKindSentByte = 2;
constexpr std::uint8_t kKindSentBlock = 4;
constexpr std::uint8_t kKindNote = 8;
constexpr std::size_t kLongestKey = 256;

}  // namespace

const char* const kDefaultDumpFileName = "Binarny zapis transmisji z urz\xb9" "dzeniem.dmp";

std::vector<std::uint8_t> dumpKey() {
  std::string text =
      os::readStringValue(HKEY_LOCAL_MACHINE, kDumpKeyRegistryKey, kDumpKeyValueName, kLongestKey).value_or("");
  if (text.empty()) text = kDefaultKeyText;
  std::vector<std::uint8_t> key(text.begin(), text.end());
  // A ten-character setting therefore gives an eleven-byte key.
  key.push_back(0);  // the terminating zero belongs to the key
  return key;
}

void DumpCipher::key(const std::uint8_t* key, std::size_t length) {
  // Key scheduling: s_ starts as the identity permutation, and each step swaps in the entry chosen
  // by the running sum j plus the key byte, with the key repeating every length bytes.
  for (int k = 0; k < 256; ++k) s_[k] = static_cast<std::uint8_t>(k);
  std::uint8_t j = 0;
  for (int k = 0; k < 256; ++k) {
    j = static_cast<std::uint8_t>(j + s_[k] + key[static_cast<std::size_t>(k) % length]);
    std::swap(s_[k], s_[j]);
  }
  // i and j are kept one step ahead of their use.
  i_ = 1;
  // next swaps before it advances, so i starts at 1 and j at s_[1]; the first byte then uses the
  // same pair as a standard first step.
  j_ = s_[1];
}

std::uint8_t DumpCipher::next(std::uint8_t byte) {
  std::swap(s_[i_], s_[j_]);
  const auto out = static_cast<std::uint8_t>(byte ^ s_[static_cast<std::uint8_t>(s_[i_] + s_[j_])]);
  ++i_;
  j_ = static_cast<std::uint8_t>(j_ + s_[i_]);
  return out;
}

void DumpCipher::wipe() {
  // The writes go through volatile so the zeroing of the state is not optimised away.
  volatile std::uint8_t* state = s_.data();
  for (std::size_t k = 0; k < s_.size(); ++k) state[k] = 0;
  i_ = 0;
  j_ = 0;
}

DumpFileWriter::~DumpFileWriter() {
  close();
  cipher_.wipe();
  std::fill(block_.begin(), block_.end(), std::uint8_t{0});
}

bool DumpFileWriter::open(const std::filesystem::path& path) {
  close();
  const std::vector<std::uint8_t> key = dumpKey();
  // Keying afresh on every open restarts the keystream, so each file can be read from its first
  // record alone.
  cipher_.key(key.data(), key.size());
  std::error_code error;
  file_ = os::openFile(path, os::OpenMode::CreateTruncate, error);
  // A successful open also clears a failure left from an earlier file.
  bad_ = file_ == nullptr;
  if (file_ != nullptr) emit(kHeader, sizeof kHeader);
  return good();
}

bool DumpFileWriter::close() {
  if (file_ == nullptr) return !bad_;
  // file_ is cleared before fclose, so even a failed close leaves no file open.
  if (std::fclose(std::exchange(file_, nullptr)) != 0) bad_ = true;
  return !bad_;
}

bool DumpFileWriter::recordReceived(std::uint8_t byte) { return record(kKindReceived, byte); }

bool DumpFileWriter::recordSent(std::uint8_t byte) { return record(kKindSentByte, byte); }

bool DumpFileWriter::recordBlock(const void* bytes, std::uint32_t length) {
  return recordWithLength(kKindSentBlock, bytes, length);
}

bool DumpFileWriter::recordNote(std::string_view text) {
  // A 1500-byte text is recorded as its first 1024 bytes.
  const auto length = static_cast<std::uint32_t>(std::min<std::size_t>(text.size(), kLongestNote));
  return recordWithLength(kKindNote, text.data(), length);
}

bool DumpFileWriter::recordWithLength(std::uint8_t kind, const void* bytes, std::uint32_t length) {
  // An empty block writes nothing and uses no keystream; the result is just the file's state.
  if (length == 0 || bytes == nullptr) return good();
  if (!good()) return false;
  // The length is stored little-endian, so 300 becomes 0x2C, 0x01, 0, 0.
  std::uint8_t head[5] = {kind, static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8),
                          static_cast<std::uint8_t>(length >> 16), static_cast<std::uint8_t>(length >> 24)};
  for (std::uint8_t& b : head) b = cipher_.next(b);
  if (!emit(head, sizeof head)) return false;
  // block_ only grows and is reused across records; the destructor zeroes it.
  if (block_.size() < length) block_.resize(length);
  const auto* plain = static_cast<const std::uint8_t*>(bytes);
  for (std::uint32_t k = 0; k < length; ++k) block_[k] = cipher_.next(plain[k]);
  return emit(block_.data(), length);
}

bool DumpFileWriter::record(std::uint8_t kind, std::uint8_t byte) {
  if (!good()) return false;
  const std::uint8_t enciphered[2] = {cipher_.next(kind), cipher_.next(byte)};
  return emit(enciphered, sizeof enciphered);
}

bool DumpFileWriter::emit(const std::uint8_t* bytes, std::size_t length) {
  if (!good()) return false;
  // A short write or a failed flush marks the file bad, and every later record is refused.
  if (std::fwrite(bytes, 1, length, file_) != length || std::fflush(file_) != 0) bad_ = true;
  return good();
}

}  // namespace dob::serial
