#include "platform/serial/lineholder.h"

#include "platform/os/process.h"
#include "platform/text/fields.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdio>
#include <vector>

namespace dob::serial {

namespace {

// The lock table is read in full up to this bound: a system holding more locks than that is not searched further.
constexpr std::size_t kLockTableBound = 4 << 20;

// "00:19:7": the device's major and minor numbers in hexadecimal, the inode in decimal.
bool namesFile(std::string_view file, dev_t device, ino_t inode) {
  const std::vector<std::string_view> parts = dob::text::splitAt(file, ':');
  if (parts.size() != 3) {
    return false;
  }
  const auto major = dob::text::wholeNumber<unsigned long long>(parts[0], 16);
  const auto minor = dob::text::wholeNumber<unsigned long long>(parts[1], 16);
  const auto number = dob::text::wholeNumber<unsigned long long>(parts[2]);
  return major && minor && number && *major == ::major(device) && *minor == ::minor(device) && *number == inode;
}

// The holder of a line of the table "1: FLOCK  ADVISORY  WRITE 1234 00:19:7 0 EOF" on the file; empty otherwise.
std::optional<long> lineHolderPid(std::string_view line, dev_t device, ino_t inode) {
  const std::vector<std::string_view> parts = dob::text::words(line);
  // The number, the kind, ADVISORY, the access, the process, the file.
  if (parts.size() < 6 || parts[1] != "FLOCK" || !namesFile(parts[5], device, inode)) {
    return std::nullopt;
  }
  const auto pid = dob::text::wholeNumber<unsigned long long>(parts[4]);
  if (!pid || *pid == 0) {
    return std::nullopt;
  }
  return static_cast<long>(*pid);
}

std::string readLockTable() {
  std::FILE* stream = std::fopen("/proc/locks", "re");
  if (stream == nullptr) {
    return {};
  }
  std::string table;
  char chunk[8192];
  std::size_t got = 0;
  while (table.size() < kLockTableBound && (got = std::fread(chunk, 1, sizeof chunk, stream)) > 0) {
    table.append(chunk, got);
  }
  std::fclose(stream);
  return table;
}

}  // namespace

std::optional<long> flockHolderPid(std::string_view locks, dev_t device, ino_t inode) {
  std::size_t at = 0;
  while (at < locks.size()) {
    const std::size_t end = std::min(locks.find('\n', at), locks.size());
    if (auto pid = lineHolderPid(locks.substr(at, end - at), device, inode)) {
      return pid;
    }
    at = end + 1;
  }
  return std::nullopt;
}

std::string shownProgramName(const std::string& program) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string shown;
  for (const char c : program) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '\\') {
      shown += "\\\\";
    } else if (byte >= 0x20 && byte <= 0x7E) {
      shown += c;
    } else {
      shown += {'\\', 'x', kDigits[byte >> 4], kDigits[byte & 0x0F]};
    }
  }
  return shown;
}

std::optional<LineHolder> findLineHolder(const std::string& path) {
  struct stat info{};
  if (path.empty() || ::stat(path.c_str(), &info) != 0) {
    return std::nullopt;
  }
  const auto pid = flockHolderPid(readLockTable(), info.st_dev, info.st_ino);
  if (!pid || !os::processRunning(*pid)) {
    return std::nullopt;
  }
  return LineHolder{*pid, os::processName(*pid)};
}

}  // namespace dob::serial
