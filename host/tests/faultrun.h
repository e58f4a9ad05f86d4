// Runs of dobhost under faults, for the tests of interrupted operations and of two hosts on one device: the
// environment that puts the fault points of the road to work for one run (platform/os/faultpoint.h), a run in the
// background beside the test, and the wait until a device is free again.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "host/tests/runcaptured.h"
#include "platform/os/devicelock.h"
#include "platform/os/faultpoint.h"
#include "platform/os/tests/scopedenvironment.h"

extern char** environ;

namespace dob::host::testing {

// Environment variables for the runs started while it lives (dobhost passes them on to the driver server and the
// device program).
using dob::os::testing::ScopedEnvironment;

// A program running beside the test, its output going to files named after `name` in `folder`; with
// `ownProcessGroup`, in a process group of its own, as a terminal's foreground job.
class BackgroundRun {
 public:
  BackgroundRun(const std::string& program, const std::vector<std::string>& arguments,
                const std::filesystem::path& folder, const std::string& name, bool ownProcessGroup = false)
      : out_(folder / (name + ".out")), err_(folder / (name + ".err")),
        pid_(startCaptured(program, arguments, out_, err_, ownProcessGroup)) {}
  ~BackgroundRun() { finish(); }
  BackgroundRun(const BackgroundRun&) = delete;
  BackgroundRun& operator=(const BackgroundRun&) = delete;

  bool started() const { return pid_ > 0; }
  // Its process id; -1 when it did not start or has been waited for.
  pid_t pid() const { return pid_; }
  // Sends the signal to the program, or (`toGroup`) to its whole process group, as a terminal's Ctrl-C does.
  void signal(int number, bool toGroup = false) const {
    if (pid_ > 0) ::kill(toGroup ? -pid_ : pid_, number);
  }
  // Waits for its end.
  Outcome finish() {
    if (pid_ > 0) {
      outcome_ = waitCaptured(pid_, out_, err_);
      pid_ = -1;
    }
    return outcome_;
  }

 private:
  std::filesystem::path out_, err_;
  pid_t pid_ = -1;
  Outcome outcome_;
};

struct TwoHosts {
  bool held = false;  // the first run reached its step (else the second ran alone)
  Outcome first, second;
};

// Two dobhost runs on one device at once: the first (`firstArguments`) stops at the step `holdAt` (a step after it
// took the device), the second (`secondArguments`) runs to its end meanwhile, then the first goes on. The store
// option is added to both; the hold's FIFOs and the first run's output go to `folder`/hold.
inline TwoHosts twoHostsAtOnce(const std::string& program, const std::filesystem::path& folder,
                               const std::filesystem::path& store, std::vector<std::string> firstArguments,
                               std::vector<std::string> secondArguments, const std::string& holdAt) {
  const std::filesystem::path hold = folder / "hold";
  std::filesystem::create_directories(hold);
  TwoHosts result;
  if (!dob::os::makeHoldFolder(hold)) return result;
  firstArguments.push_back("--store=" + store.string());
  std::unique_ptr<BackgroundRun> first;
  {
    const ScopedEnvironment environment({{"DOB_HOLD_AT", holdAt}, {"DOB_HOLD_FOLDER", hold.string()}});
    first = std::make_unique<BackgroundRun>(program, firstArguments, hold, "first");
  }
  result.held = dob::os::waitUntilHeld(hold, 60000);
  if (result.held) result.second = runDobhost(program, folder, store, std::move(secondArguments));
  dob::os::releaseHeld(hold);
  result.first = first->finish();
  return result;
}

// A print of `document` on device 1 while a connection test holds the device (stopped at `holdAt`): the driver
// refuses the print before it starts, its final status says that the device is busy, and nothing is said of the
// document's registration. Both runs' outcomes (the test first).
inline TwoHosts printWhileATestHoldsTheDevice(const std::string& program, const std::filesystem::path& folder,
                                              const std::filesystem::path& store, const std::string& document,
                                              const std::string& holdAt) {
  TwoHosts both = twoHostsAtOnce(program, folder, store, {"test", "--device", "1"},
                                 {"print", "--device", "1", "--document", document}, holdAt);
  EXPECT_TRUE(both.held);
  const Outcome& refused = both.second;
  EXPECT_EQ(refused.status, 1) << refused.out << refused.err;
  EXPECT_NE(refused.out.find("Urz\xC4\x85" "dzenie jest zaj\xC4\x99te: trwa na nim inna operacja"), std::string::npos)
      << refused.out;
  EXPECT_EQ(refused.out.find("zarejestrowany fiskalnie"), std::string::npos) << refused.out;
  EXPECT_EQ(refused.out.find("Rejestracja fiskalna"), std::string::npos) << refused.out;
  EXPECT_EQ(both.first.status, 0) << both.first.out << both.first.err;
  return both;
}

// The files of a folder by name, each with what it holds: what a command that does not get the device must leave
// as it is in the device's data folder.
using FolderContents = std::map<std::string, std::string>;

inline FolderContents contentsOf(const std::filesystem::path& folder) {
  FolderContents contents;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    contents[entry.path().filename().string()] = entry.is_regular_file() ? readText(entry.path()) : "(not a file)";
  }
  return contents;
}

inline std::set<std::string> namesOf(const FolderContents& contents) {
  std::set<std::string> names;
  for (const auto& entry : contents) names.insert(entry.first);
  return names;
}

// A file as it is: its bytes, and the file itself (a store written is replaced by a new file, even with the same
// bytes).
struct FileState {
  std::string bytes;
  ino_t inode = 0;
  bool operator==(const FileState&) const = default;
};

inline FileState fileState(const std::filesystem::path& file) {
  struct stat status {};
  if (::stat(file.c_str(), &status) != 0) return {};
  return {readText(file), status.st_ino};
}

// Waits until no process holds the lock file any more: the driver of an interrupted operation, and a device
// program it left running, have ended.
inline void waitUntilFree(const std::filesystem::path& lockFile) {
  const int fd = ::open(lockFile.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
  ::close(fd);
}

// A folder of the test whose file system the test can make read-only or full (a small tmpfs mounted there).
class MountedFolder {
 public:
  explicit MountedFolder(std::filesystem::path folder) : folder_(std::move(folder)) {
    std::filesystem::create_directories(folder_);
    mounted_ = ::mount("tmpfs", folder_.c_str(), "tmpfs", 0, "size=4m,mode=0700") == 0;
  }
  ~MountedFolder() {
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
  }
  MountedFolder(const MountedFolder&) = delete;
  MountedFolder& operator=(const MountedFolder&) = delete;

  bool mounted() const { return mounted_; }
  bool readOnly(bool on) {
    const unsigned long flags = MS_REMOUNT | (on ? MS_RDONLY : 0);
    return ::mount("tmpfs", folder_.c_str(), "tmpfs", flags, "size=4m,mode=0700") == 0;
  }
  // Fills the file system to its last byte (a file beside what it holds); false when it could not.
  bool fill() {
    const int fd = ::open((folder_ / ".filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const std::string block(4096, 'x');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    while (::write(fd, block.data(), 1) > 0) {
    }
    ::close(fd);
    return true;
  }
  // Fills the file system but for about `bytes` (whole blocks): room for a small file, not for much more.
  bool fillLeaving(off_t bytes) {
    if (!fill()) return false;
    std::error_code error;
    const auto size = std::filesystem::file_size(folder_ / ".filler", error);
    return !error && ::truncate((folder_ / ".filler").c_str(), static_cast<off_t>(size) - bytes) == 0;
  }
  void empty() { std::filesystem::remove(folder_ / ".filler"); }

 private:
  std::filesystem::path folder_;
  bool mounted_ = false;
};

// While it lives, a file that this process or a program it starts writes cannot grow past `bytes` (the soft file-size
// limit, RLIMIT_FSIZE, which children inherit), and such a write fails with EFBIG rather than ending its writer
// (SIGXFSZ ignored, which children inherit too): a file system that takes no more of a large file, with no file
// system to mount. Both are put back as they were.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &savedAction_);
    if (::getrlimit(RLIMIT_FSIZE, &saved_) != 0) return;
    struct rlimit limit = saved_;
    limit.rlim_cur = saved_.rlim_max == RLIM_INFINITY ? bytes : std::min(bytes, saved_.rlim_max);
    set_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  ~FileSizeLimit() {
    if (set_) ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::sigaction(SIGXFSZ, &savedAction_, nullptr);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  bool set() const { return set_; }

 private:
  struct rlimit saved_ {};
  struct sigaction savedAction_ {};
  bool set_ = false;
};

// A text as a test's name: every sign that is not a letter or digit made '_'.
inline std::string testName(std::string name) {
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

// The name of a fault table's row: its fault point (`step`).
template <class Row>
std::string stepRowName(const ::testing::TestParamInfo<Row>& info) {
  return testName(info.param.step);
}

}  // namespace dob::host::testing
