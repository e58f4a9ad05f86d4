/*
 * Writes the power-cut log and its payloads and gives the helpers both sides share: keys of device
 * and inode, hex text, whole-file reads and a test of a path against a colon-separated list of
 * folders. A LogWriter appends each record as one line to kLogFile in its folder through the write
 * call it was handed, and stores each copy (a file's bytes or a folder's listing) as a payload
 * file of its own. The record is "<kind> <key> <payload>". copyTree records a folder before
 * anything in it, then its subfolders' trees and its files.
 */
#include "host/tests/powercut/records.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace dob::powercut {
namespace {

// Shared by every LogWriter of a process; together with the pid it keeps payload names apart
// across all the road's processes.
std::atomic<unsigned long> payloadCount{0};

// Device and inode, so a file keeps its key through renames and in-place writes: st_dev 2049 and
// st_ino 12 give "2049:12".
std::string keyOf(const struct stat& info) {
  return std::to_string(static_cast<unsigned long long>(info.st_dev)) + ":" +
         std::to_string(static_cast<unsigned long long>(info.st_ino));
}

// The entries of a folder: "<key> <d|f> <hex name>" lines (files and folders only).
bool listFolder(const std::string& path, std::string& listing) {
  DIR* folder = ::opendir(path.c_str());
  if (folder == nullptr) return false;
  // Names go out as hex, so a name holding a space or a newline cannot break the listing's
  // space-separated, one-per-line form.
  while (const dirent* entry = ::readdir(folder)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    struct stat info {};
    // AT_SYMLINK_NOFOLLOW keeps a link out of the listing instead of listing its target.
    if (::fstatat(::dirfd(folder), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISDIR(info.st_mode) && !S_ISREG(info.st_mode)) continue;
    listing += keyOf(info) + (S_ISDIR(info.st_mode) ? " d " : " f ") + toHex(entry->d_name, std::strlen(entry->d_name)) +
               "\n";
  }
  ::closedir(folder);
  return true;
}

}  // namespace

std::string keyOf(const std::string& path) {
  struct stat info {};
  // An empty key on failure, which copy refuses.
  if (::lstat(path.c_str(), &info) != 0) return {};
  return keyOf(info);
}

std::string toHex(const void* bytes, size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(size * 2);
  const auto* data = static_cast<const unsigned char*>(bytes);
  for (size_t i = 0; i < size; ++i) {
    // The high nibble first: byte 0x4a gives "4a".
    hex += digits[data[i] >> 4];
    hex += digits[data[i] & 15];
  }
  return hex;
}

// Only lowercase digits are taken, as toHex writes them; "4A" or an odd length fails.
bool fromHex(const std::string& hex, std::string& bytes) {
  if (hex.size() % 2 != 0) return false;
  bytes.clear();
  auto value = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int high = value(hex[i]), low = value(hex[i + 1]);
    if (high < 0 || low < 0) return false;
    bytes += static_cast<char>(high * 16 + low);
  }
  return true;
}

bool readFile(const std::string& path, std::string& bytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bytes.clear();
  char buffer[65536];
  ssize_t got = 0;
  // True only when the reads ended at end of file; a read error after some bytes gives false, with
  // those bytes kept.
  while ((got = ::read(fd, buffer, sizeof buffer)) != 0) {
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) break;
    bytes.append(buffer, static_cast<size_t>(got));
  }
  ::close(fd);
  return got == 0;
}

bool underOneOf(const std::string& path, const std::string& folders) {
  size_t start = 0;
  while (start <= folders.size()) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    const std::string folder = folders.substr(start, end - start);
    // The next character must be '/' or the end: "/a/b/x" is under "/a/b", but "/a/bc" is not.
    if (!folder.empty() && path.compare(0, folder.size(), folder) == 0 &&
        (path.size() == folder.size() || path[folder.size()] == '/'))
      return true;
    start = end + 1;
  }
  return false;
}

std::string keyOfDescriptor(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return {};
  return keyOf(info);
}

bool LogWriter::line(const std::string& text) const {
  // Opened anew in append mode for each line, so lines from the road's processes never overwrite
  // one another.
  const int fd = ::open((folder_ + "/" + kLogFile).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const std::string whole = text + "\n";
  const ssize_t put = write_(fd, whole.data(), whole.size());
  ::close(fd);
  return put == static_cast<ssize_t>(whole.size());
}

std::string LogWriter::newPayloadName() const {
  return "p" + std::to_string(::getpid()) + "-" + std::to_string(++payloadCount);
}

bool LogWriter::writeFile(const std::string& path, const std::string& bytes) const {
  // O_EXCL makes a clash of payload names fail, not overwrite.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = write_(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    // A write of zero bytes ends the loop instead of spinning.
    if (put <= 0) break;
    done += static_cast<size_t>(put);
  }
  ::close(fd);
  return done == bytes.size();
}

bool LogWriter::copy(const std::string& path, const std::string& key, char kind, std::string& record) const {
  std::string bytes;
  const bool read = kind == 'D' ? listFolder(path, bytes) : readFile(path, bytes);
  // Without bytes or a key there is no payload and no record, so the caller logs nothing.
  if (!read || key.empty()) return false;
  const std::string payload = newPayloadName();
  if (!writeFile(folder_ + "/" + payload, bytes)) return false;
  record = std::string(1, kind) + " " + key + " " + payload;
  return true;
}

void LogWriter::copyTree(const std::string& root, std::vector<std::string>& records) const {
  std::string record;
  if (!copy(root, keyOf(root), 'D', record)) return;
  records.push_back(record);
  DIR* folder = ::opendir(root.c_str());
  if (folder == nullptr) return;
  std::vector<std::pair<std::string, bool>> entries;
  // The entries are gathered and the folder closed before any recursion, so only one folder handle
  // stays open at a time.
  while (const dirent* entry = ::readdir(folder)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    struct stat info {};
    if (::fstatat(::dirfd(folder), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(info.st_mode) || S_ISREG(info.st_mode)) entries.emplace_back(entry->d_name, S_ISDIR(info.st_mode));
  }
  ::closedir(folder);
  for (const auto& [name, isFolder] : entries) {
    const std::string path = root + "/" + name;
    if (isFolder) {
      copyTree(path, records);
    } else if (copy(path, keyOf(path), 'F', record)) {
      records.push_back(record);
    }
  }
}

}  // namespace dob::powercut
