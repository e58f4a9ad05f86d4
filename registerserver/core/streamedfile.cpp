/*
 * Writes a file under a hidden name beside its target and renames it into place only once every
 * byte is written and synced, so the target is either unchanged or whole. Open creates and locks
 * the hidden file, Append writes with the first error remembered, Finish syncs, renames and syncs
 * the folder, and Discard drops the hidden file. DeleteLeftovers removes hidden files of a name
 * that no writer still holds locked.
 */
#include "registerserver/core/streamedfile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/os/files.h"

namespace fs = std::filesystem;

namespace dob::unicore {

namespace {

std::error_code lastError() { return {errno, std::generic_category()}; }

std::string hiddenPrefix(const std::string& name) { return "." + name + "."; }

// Deletes a hidden file that no writer holds locked any more.
void deleteUnlessWritten(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  // The lock is granted only when no open writer holds the file, so a live writer's file is left
  // in place.
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) ::unlink(file.c_str());
  ::close(fd);
}

}  // namespace

bool StreamedFile::Open(const fs::path& path, std::error_code& error) {
  Discard();
  error.clear();
  m_error.clear();
  // The hidden name is "." + name + "." and six characters that mkostemp fills in, e.g.
  // ".obroty.xml.XXXXXX"; DeleteLeftovers matches exactly that length.
  std::string pattern = (path.parent_path() / (hiddenPrefix(path.filename().string()) + "XXXXXX")).string();
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) {
    error = lastError();
    return false;
  }
  // A writer holds its file locked, so that no other start (a nested one in this process included) takes it
  // for a leftover; the lock is new and cannot be refused.
  ::flock(fd, LOCK_EX | LOCK_NB);
  m_path = path;
  m_hidden = std::move(pattern);
  m_fd = fd;
  return true;
}

void StreamedFile::Append(std::string_view bytes) {
  // Once a write has failed, later appends are ignored, so Finish reports that first error.
  if (m_fd < 0 || m_error) return;
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t count = ::write(m_fd, bytes.data() + done, bytes.size() - done);
    if (count < 0 && errno == EINTR) continue;
    // A write that returns zero bytes would loop forever, so it is reported as a full device.
    if (count <= 0) {
      m_error = count < 0 ? lastError() : std::make_error_code(std::errc::no_space_on_device);
      return;
    }
    done += static_cast<std::size_t>(count);
  }
}

bool StreamedFile::Finish(std::error_code& error) {
  error = m_error;
  if (m_fd < 0) {
    if (!error) error = std::make_error_code(std::errc::bad_file_descriptor);
    return false;
  }
  if (!error && ::fsync(m_fd) != 0) error = lastError();
  ::close(m_fd);
  m_fd = -1;
  struct stat info {};
  // lstat does not follow a symlink, so a target that is a symlink or folder refuses the rename.
  if (!error && ::lstat(m_path.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
    error = std::make_error_code(std::errc::invalid_argument);
  if (!error && ::rename(m_hidden.c_str(), m_path.c_str()) != 0) error = lastError();
  // On any failure the hidden file is unlinked, so no partial copy stays behind.
  if (error) {
    ::unlink(m_hidden.c_str());
    m_hidden.clear();
    return false;
  }
  m_hidden.clear();
  // The new name itself must survive a power cut as the bytes do.
  dob::os::syncFolder(m_path.parent_path().empty() ? fs::path(".") : m_path.parent_path());
  return true;
}

void StreamedFile::Discard() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
  if (!m_hidden.empty()) ::unlink(m_hidden.c_str());
  m_hidden.clear();
  m_error.clear();
}

void StreamedFile::DeleteLeftovers(const fs::path& folder, const std::string& name) {
  const std::string prefix = hiddenPrefix(name);
  std::error_code error;
  // A folder that cannot be read, or an entry error, ends the scan quietly.
  for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
    const std::string file = entry->path().filename().string();
    if (file.size() == prefix.size() + 6 && file.compare(0, prefix.size(), prefix) == 0 &&
        entry->is_regular_file(error) && !entry->is_symlink(error)) {
      deleteUnlessWritten(entry->path());
    }
  }
}

}  // namespace dob::unicore
