// The transmission dump (see dump.h).
#include "devbase/dump.h"

#include <algorithm>
#include <cstring>
#include <ctime>

#include "platform/text/codepage.h"

namespace {

// A plain file name: no path separators, never "." or "..".
std::string plainFileName(const std::string& name) {
  // Every separator and NUL becomes '_'. An empty, "." or ".." name gets a leading '_', so ""
  // becomes "_" and ".." becomes "_..".
  std::string plain = name;
  std::replace(plain.begin(), plain.end(), '/', '_');
  std::replace(plain.begin(), plain.end(), '\\', '_');
  std::replace(plain.begin(), plain.end(), '\0', '_');
  if (plain.empty() || plain == "." || plain == "..") plain = "_" + plain;
  return plain;
}

}  // namespace

std::string GetDumpFileName(const std::string& name) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  // strftime returns 0 when the stamp does not fit; the 32 bytes hold the 13 stamp characters.
  const size_t length = std::strftime(stamp, sizeof stamp, "%y%m%d%H%M%S_", &local);
  return std::string(stamp, length) + name + ".dmp";
}

// Closing here ends the dump when the object goes away.
CDumpSComm::~CDumpSComm() { Close(); }

std::string CDumpSComm::FilePath() const {
  // The name is converted to UTF-8 before cleaning, so the separators are replaced in the name
  // used on disk.
  return plainFileName(dob::text::cp1250ToUtf8(m_fileName.empty() ? kDefaultDumpFileName : m_fileName));
}

bool CDumpSComm::Open() { return m_writer.open(FilePath()); }

void CDumpSComm::Close() { m_writer.close(); }

bool CDumpSComm::Read(uint8_t byte) { return m_writer.recordReceived(byte); }

bool CDumpSComm::Write(uint8_t byte) { return m_writer.recordSent(byte); }

bool CDumpSComm::Note(const std::string& text) { return m_writer.recordNote(text); }

bool CDumpSComm::Write(const char* text) {
  // Null text records an empty block instead of being read.
  return Write(text, text == nullptr ? 0u : static_cast<uint32_t>(std::strlen(text)));
}

bool CDumpSComm::Write(const void* bytes, uint32_t length) { return m_writer.recordBlock(bytes, length); }
