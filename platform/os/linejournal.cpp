#include "platform/os/linejournal.h"

#include <unistd.h>

#include <cerrno>

#include "platform/os/files.h"

namespace dob::os {

bool startLineJournal(const std::filesystem::path& file, const std::string& line, std::error_code& error) {
  return writeWholeFile(file, line + "\n", error);
}

bool appendLineJournal(const std::filesystem::path& file, const std::string& line, std::error_code& error) {
  const int fd = openFileDescriptor(file, OpenMode::CreateAppend, error);
  if (fd < 0) return false;
  const std::string bytes = line + "\n";
  bool written = true;
  for (std::size_t done = 0; written && done < bytes.size();) {
    const ssize_t count = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (count < 0 && errno == EINTR) continue;
    written = count > 0;
    if (written) done += static_cast<std::size_t>(count);
  }
  if (!written || ::fsync(fd) != 0) error = std::error_code(errno, std::generic_category());
  ::close(fd);
  return !error;
}

std::vector<std::string> readLineJournal(const std::filesystem::path& file) {
  std::vector<std::string> lines;
  std::error_code error;
  const std::optional<std::string> bytes = readWholeFile(file, error);
  if (!bytes) return lines;
  for (std::size_t start = 0, end; (end = bytes->find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(bytes->substr(start, end - start));
  }
  return lines;
}

}  // namespace dob::os
