/*
 * Keeps length-prefixed records in an unnamed temporary file that the first append opens, handing
 * back a logical offset for each: bytes already in the file come first, then bytes still pending
 * in memory. Pending bytes are written in batches once 64 KiB gather. A read of a pending record
 * is served from memory; a read of a written one goes through a window of up to 64 KiB read from
 * the file. If the file cannot be opened or refuses a write, every later record stays in memory.
 */
#include "devbase/recordfile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <system_error>

namespace {

constexpr size_t kFlushBytes = 64 * 1024;
constexpr size_t kWindowBytes = 64 * 1024;
// The length prefix is a `uint32_t` in the machine's own byte order.
constexpr size_t kLengthBytes = sizeof(uint32_t);

// `memcpy` reads the length without needing an aligned address.
uint32_t lengthAt(const char* at) {
  uint32_t length = 0;
  std::memcpy(&length, at, kLengthBytes);
  return length;
}

}  // namespace

RecordFile::~RecordFile() { clear(); }

// `O_TMPFILE` makes a file with no name in the folder, gone once it is closed. `m_opened` is set
// even when that fails, so the open is tried only once until `clear`.
void RecordFile::open() {
  m_opened = true;
  const std::filesystem::path folder = m_folder.empty() ? std::filesystem::path(".") : m_folder;
  m_fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  m_writable = m_fd >= 0;
}

// Example: with 65600 bytes in the file and 100 pending, the record's offset is 65700. A length
// above 32 bits would be cut.
uint64_t RecordFile::append(std::string_view bytes) {
  if (!m_opened) open();
  const uint64_t offset = m_inFile + m_pending.size();
  const auto length = static_cast<uint32_t>(bytes.size());
  m_pending.append(reinterpret_cast<const char*>(&length), kLengthBytes);
  m_pending.append(bytes);
  if (m_writable && m_pending.size() >= kFlushBytes) flush();
  return offset;
}

// Writes the pending bytes to the file; when the file refuses them they stay in memory, and so do all later ones
// (what part of them reached the file is never read).
void RecordFile::flush() {
  size_t done = 0;
  while (done < m_pending.size()) {
    const ssize_t n = ::pwrite(m_fd, m_pending.data() + done, m_pending.size() - done,
                               static_cast<off_t>(m_inFile + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      m_writable = false;
      return;
    }
    done += static_cast<size_t>(n);
  }
  // Only a complete write moves the boundary and empties the buffer.
  m_inFile += m_pending.size();
  m_pending.clear();
}

// Offsets at or past `m_inFile` lie in the pending buffer. The view points into the buffer or the
// window and is valid only until the next append or read.
std::string_view RecordFile::read(uint64_t offset) {
  if (offset >= m_inFile) {
    const size_t at = static_cast<size_t>(offset - m_inFile);
    return std::string_view(m_pending).substr(at + kLengthBytes, lengthAt(m_pending.data() + at));
  }
  return readFile(offset);
}

// The window is kept when both the prefix and the whole record lie inside it; the second test
// reads the length only after the first has passed. Otherwise the window is reloaded from the
// record's offset.
std::string_view RecordFile::readFile(uint64_t offset) {
  const auto inWindow = [this](uint64_t at, size_t bytes) {
    return at >= m_windowAt && at + bytes <= m_windowAt + m_window.size();
  };
  if (!inWindow(offset, kLengthBytes) ||
      !inWindow(offset, kLengthBytes + lengthAt(m_window.data() + (offset - m_windowAt)))) {
    // Example: a record of 100000 bytes at offset 0, with 200000 bytes in the file, first fills
    // 65536 bytes; the whole size, 100004, is larger, so the window grows and the fill goes on
    // from 65536 to 100004.
    const size_t want = static_cast<size_t>(std::min<uint64_t>(kWindowBytes, m_inFile - offset));
    m_window.resize(std::max(want, kLengthBytes));
    size_t got = 0;
    const auto fill = [&](size_t bytes) {
      while (got < bytes) {
        const ssize_t n = ::pread(m_fd, m_window.data() + got, bytes - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR) continue;
        // An end of file comes out as `EIO`, since `pread` then gives 0 with no error number.
        if (n <= 0) throw std::system_error(n < 0 ? errno : EIO, std::generic_category(), "goods list file");
        got += static_cast<size_t>(n);
      }
    };
    fill(std::max(want, kLengthBytes));
    m_windowAt = offset;
    const size_t whole = kLengthBytes + lengthAt(m_window.data());
    if (whole > m_window.size()) {
      m_window.resize(whole);
      fill(whole);
    }
  }
  const size_t at = static_cast<size_t>(offset - m_windowAt);
  return std::string_view(m_window).substr(at + kLengthBytes, lengthAt(m_window.data() + at));
}

// Closes the file and frees both buffers by swapping them with empty strings; the next append
// opens a new file.
void RecordFile::clear() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
  m_opened = false;
  m_writable = false;
  m_inFile = 0;
  std::string().swap(m_pending);
  std::string().swap(m_window);
  m_windowAt = 0;
}
