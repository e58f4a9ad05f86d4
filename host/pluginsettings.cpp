#include "host/pluginsettings.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "platform/os/files.h"
#include "platform/serial/portname.h"
#include "platform/text/codepage.h"

namespace dob::host {

std::filesystem::path deviceDataFolder(const DeviceConfiguration& device) {
  if (device.dataFolder.empty()) return {};
  return std::filesystem::path(dob::text::cp1250ToUtf8(device.dataFolder)) / std::to_string(device.id);
}

bool checkPluginSettings(const std::vector<std::string>& settings, std::string& error) {
  for (const std::string& setting : settings) {
    const size_t equals = setting.find('=');
    if (equals == std::string::npos || equals == 0 || setting.find_first_of("\r\n") != std::string::npos) {
      error = "--set: expected NAME=VALUE (a field of the plug-in's configuration), not '" + setting + "'";
      return false;
    }
  }
  return true;
}

namespace {

// Whether the name `file` stands for the file of `device` and `inode`.
bool namesFile(const std::filesystem::path& file, dev_t device, ino_t inode) {
  struct stat named {};
  return ::lstat(file.c_str(), &named) == 0 && named.st_dev == device && named.st_ino == inode;
}

}  // namespace

PluginSettingsFile::Written PluginSettingsFile::write(const std::filesystem::path& folder,
                                                      const std::vector<std::string>& settings,
                                                      dob::os::LockHolder& holder, std::string& error) {
  remove();
  std::error_code ec;
  // The device's data folder will hold its journals: it is on the disk before anything goes into it.
  if (!dob::os::createFolderChainDurably(folder, ec) || ec) {
    error = folder.string() + ": the device's data folder cannot be made: " + ec.message();
    return Written::Failed;
  }
  const dob::os::DeviceLock deviceLock = dob::os::DeviceLock::take(folder / dob::os::kDeviceLockFile, ec, &holder);
  if (!deviceLock.held()) {
    if (dob::os::isDeviceBusy(ec)) return Written::DeviceBusy;
    error = (folder / dob::os::kDeviceLockFile).string() + ": " + ec.message();
    return Written::Failed;
  }
  const std::filesystem::path file = folder / kPluginSettingsFile;
  const auto failed = [&](int code) {
    error = file.string() + ": " + std::generic_category().message(code);
    remove();  // the file, once it is this command's, goes with what was written of it
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    return Written::Failed;
  };
  struct stat opened {};
  for (int attempt = 0;; ++attempt) {
    fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0) return failed(errno);
    int rc = 0;
    while ((rc = ::flock(fd_, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (rc != 0) {
      const int code = errno;
      ::close(fd_);
      fd_ = -1;
      return code == EWOULDBLOCK ? Written::SettingsBusy : failed(code);
    }
    if (::fstat(fd_, &opened) != 0) return failed(errno);
    // A file another command's plug-in took away between the open and the lock: the name is free again.
    if (namesFile(file, opened.st_dev, opened.st_ino)) break;
    ::close(fd_);
    fd_ = -1;
    if (attempt == 2) return failed(EAGAIN);
  }
  file_ = file;
  device_ = opened.st_dev;
  inode_ = opened.st_ino;
  std::string text;
  for (const std::string& setting : settings) text += dob::text::utf8ToCp1250(setting) + "\n";
  // A file a killed command left is written over; what reaches the disk is this command's alone.
  if (::ftruncate(fd_, 0) != 0) return failed(errno);
  if (!dob::os::writeAllTo(fd_, text, ec)) return failed(ec.value());
  if (::fsync(fd_) != 0 || !dob::os::syncFolder(folder)) return failed(errno != 0 ? errno : EIO);
  return Written::Yes;
}

bool PluginSettingsFile::remove() {
  if (fd_ < 0) return false;
  std::error_code ec;
  // A file a power cut brought back would set its fields again at the device's next configuration.
  const bool left = namesFile(file_, device_, inode_) && dob::os::removeFileDurably(file_, ec);
  ::close(fd_);
  fd_ = -1;
  return left;
}

std::vector<std::string> portNamesListed(const std::vector<StatusLine>& lines) {
  std::vector<std::string> names;
  for (const StatusLine& line : lines) {
    const size_t equals = line.text.find(" = ");
    if (equals == std::string::npos) continue;
    const size_t start = equals + 3;
    const size_t end = line.text.find(' ', start);
    const std::string value = line.text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!dob::serial::comPortNumber(value)) continue;
    if (std::find(names.begin(), names.end(), value) == names.end()) names.push_back(value);
  }
  return names;
}

}  // namespace dob::host
