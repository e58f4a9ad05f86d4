// The transmission dump (see dump.h).
#include "devbase/dump.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <system_error>

#include "platform/os/files.h"
#include "platform/os/registry.h"
#include "platform/text/codepage.h"

namespace {

constexpr char kDefaultKeyText[] = "7c21e9d4-0f5a-4b8e-93c6-d2a1f0e8b574";
constexpr uint8_t kHeader[4] = {'D', 'M', 'P', 0x01};
constexpr uint8_t kTagReceived = 1;
constexpr uint8_t kTagSentByte = 2;
constexpr uint8_t kTagSentBlock = 4;
constexpr DWORD kLongestKey = 256;

// The configured key text; empty when none is configured (or it cannot be read).
std::string configuredKeyText() {
  return dob::os::readStringValue(HKEY_LOCAL_MACHINE, kDumpKeyRegistryKey, kDumpKeyValueName, kLongestKey)
      .value_or(std::string());
}

// A plain file name: no path separators, never "." or "..".
std::string plainFileName(const std::string& name) {
  std::string plain = name;
  std::replace(plain.begin(), plain.end(), '/', '_');
  std::replace(plain.begin(), plain.end(), '\\', '_');
  std::replace(plain.begin(), plain.end(), '\0', '_');
  if (plain.empty() || plain == "." || plain == "..") plain = "_" + plain;
  return plain;
}

}  // namespace

const char* const kDefaultDumpFileName = "Binarny zapis transmisji z urz\xb9" "dzeniem.dmp";

std::string GetDumpFileName(const std::string& name) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  const size_t length = std::strftime(stamp, sizeof stamp, "%y%m%d%H%M%S_", &local);
  return std::string(stamp, length) + name + ".dmp";
}

std::vector<uint8_t> dumpKey() {
  std::string text = configuredKeyText();
  if (text.empty()) text = kDefaultKeyText;
  std::vector<uint8_t> key(text.begin(), text.end());
  key.push_back(0);  // the terminating zero belongs to the key
  return key;
}

void CDumpCipher::Key(const uint8_t* key, size_t length) {
  for (int i = 0; i < 256; ++i) m_s[i] = static_cast<uint8_t>(i);
  uint8_t j = 0;
  for (int i = 0; i < 256; ++i) {
    j = static_cast<uint8_t>(j + m_s[i] + key[static_cast<size_t>(i) % length]);
    std::swap(m_s[i], m_s[j]);
  }
  m_i = 1;
  m_j = m_s[1];
}

uint8_t CDumpCipher::Next(uint8_t byte) {
  std::swap(m_s[m_i], m_s[m_j]);
  const uint8_t out = static_cast<uint8_t>(byte ^ m_s[static_cast<uint8_t>(m_s[m_i] + m_s[m_j])]);
  ++m_i;
  m_j = static_cast<uint8_t>(m_j + m_s[m_i]);
  return out;
}

void CDumpCipher::Wipe() {
  volatile uint8_t* state = m_s.data();
  for (size_t k = 0; k < m_s.size(); ++k) state[k] = 0;
  m_i = 0;
  m_j = 0;
}

CDumpSComm::~CDumpSComm() {
  Close();
  m_cipher.Wipe();
  std::fill(m_scratch.begin(), m_scratch.end(), uint8_t{0});
}

std::string CDumpSComm::FilePath() const {
  return plainFileName(dob::text::cp1250ToUtf8(m_fileName.empty() ? kDefaultDumpFileName : m_fileName));
}

bool CDumpSComm::Open() {
  Close();
  const std::vector<uint8_t> key = dumpKey();
  m_cipher.Key(key.data(), key.size());
  std::error_code error;
  m_file = dob::os::openFile(FilePath(), dob::os::OpenMode::CreateTruncate, error);
  m_bad = m_file == nullptr;
  if (m_file != nullptr) Emit(kHeader, sizeof kHeader);
  return Good();
}

void CDumpSComm::Close() {
  if (m_file == nullptr) return;
  if (std::fclose(m_file) != 0) m_bad = true;
  m_file = nullptr;
}

bool CDumpSComm::Read(uint8_t byte) { return Record(kTagReceived, byte); }

bool CDumpSComm::Write(uint8_t byte) { return Record(kTagSentByte, byte); }

bool CDumpSComm::Write(const char* text) {
  return Write(text, text == nullptr ? 0u : static_cast<uint32_t>(std::strlen(text)));
}

bool CDumpSComm::Write(const void* bytes, uint32_t length) {
  if (length == 0) return Good();
  uint8_t header[5] = {kTagSentBlock, static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
                       static_cast<uint8_t>(length >> 16), static_cast<uint8_t>(length >> 24)};
  if (!Good()) return false;
  for (uint8_t& b : header) b = m_cipher.Next(b);
  if (!Emit(header, sizeof header)) return false;
  if (m_scratch.size() < length) m_scratch.resize(length);
  const auto* plain = static_cast<const uint8_t*>(bytes);
  for (uint32_t k = 0; k < length; ++k) m_scratch[k] = m_cipher.Next(plain[k]);
  return Emit(m_scratch.data(), length);
}

bool CDumpSComm::Record(uint8_t tag, uint8_t byte) {
  if (!Good()) return false;
  const uint8_t enciphered[2] = {m_cipher.Next(tag), m_cipher.Next(byte)};
  return Emit(enciphered, sizeof enciphered);
}

bool CDumpSComm::Emit(const uint8_t* bytes, size_t length) {
  if (m_file == nullptr || m_bad) return false;
  if (std::fwrite(bytes, 1, length, m_file) != length || std::fflush(m_file) != 0) m_bad = true;
  return Good();
}
