// Loaded into every process of a road (LD_PRELOAD, inherited along the road as the fault points' variables are):
// writes the log of records.h. Each sync of a watched file or folder copies what reached the disk before the sync
// returns; a sync of a whole file system copies every watched folder; each write to a terminal is a device frame.
// When DOB_POWERCUT_AT is set, the Nth writing of the frame DOB_POWERCUT_FRAME (of any frame, without it; counted over
// all the road's processes) is the power cut: once the frame went out, every process of the road ends at once (SIGKILL), with
// nothing written, synced or sent after it. A process that ends itself with SIGKILL (a fault point's DOB_KILL_AT)
// is a power cut too: a step of the road that is no frame on a line (a maker's library acting on the device).
// The cutting process marks the cut (kCutMark) before it writes the cut line and kills the road one process after
// another: a process of the road that writes to its line after the mark ends there, with nothing sent, so the
// device never acts on a frame whose syncs before it the cut does not count.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "host/tests/powercut/records.h"

namespace dob::powercut {
namespace {

using WriteCall = ssize_t (*)(int, const void*, size_t);
using SyncCall = int (*)(int);
using SyncAllCall = void (*)();

template <class Call>
Call next(const char* name) {
  return reinterpret_cast<Call>(::dlsym(RTLD_NEXT, name));
}

WriteCall realWrite() {
  static const WriteCall call = next<WriteCall>("write");
  return call;
}

using KillCall = int (*)(pid_t, int);
KillCall realKill() {
  static const KillCall call = next<KillCall>("kill");
  return call;
}

struct Settings {
  std::string watched;
  std::string frame;  // hex
  long at = 0;
  LogWriter writer;
};

// Set up once the library is initialised; until then (and without the log's variable) every call passes through.
Settings* settings = nullptr;

std::string descriptorPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

std::string pathOf(int fd) {
  char target[4096];
  const ssize_t size = ::readlink(descriptorPath(fd).c_str(), target, sizeof target - 1);
  return size > 0 ? std::string(target, static_cast<size_t>(size)) : std::string();
}

// The count of writings of the awaited frame so far, over every process of the road, with this one added.
long countFrame() {
  const int fd = ::open((settings->writer.folder() + "/frames").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return 0;
  ::flock(fd, LOCK_EX);
  char text[32] = {};
  const ssize_t got = ::pread(fd, text, sizeof text - 1, 0);
  const long count = (got > 0 ? std::strtol(text, nullptr, 10) : 0) + 1;
  const std::string written = std::to_string(count);
  if (::pwrite(fd, written.data(), written.size(), 0) < 0) {
  }
  ::close(fd);  // the lock goes with it
  return count;
}

// Whether a process still runs with this road's log (not a stranger that took a pid of an ended one).
bool ofThisRoad(pid_t pid) {
  std::string environment;
  if (!readFile("/proc/" + std::to_string(pid) + "/environ", environment)) return false;
  const std::string mark = std::string(kLogVariable) + "=" + settings->writer.folder();
  for (size_t start = 0; start < environment.size();) {
    const size_t end = environment.find('\0', start);
    if (environment.compare(start, (end == std::string::npos ? environment.size() : end) - start, mark) == 0)
      return true;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return false;
}

// Kills every process whose environment names this road's log but that never logged its start: a device program
// between its fork and its start, or one that started after the log was last read. Looked for until a look finds
// none that was not killed already, so that a process forked meanwhile by one not yet killed ends too.
void killTheUnlogged() {
  std::vector<pid_t> killed;
  for (bool found = true; found;) {
    found = false;
    DIR* processes = ::opendir("/proc");
    if (processes == nullptr) return;
    while (const dirent* entry = ::readdir(processes)) {
      char* end = nullptr;
      const long number = std::strtol(entry->d_name, &end, 10);
      const pid_t pid = static_cast<pid_t>(number);
      if (number <= 0 || *end != '\0' || pid == ::getpid() || !ofThisRoad(pid)) continue;
      realKill()(pid, SIGKILL);
      if (std::find(killed.begin(), killed.end(), pid) == killed.end()) {
        killed.push_back(pid);
        found = true;
      }
    }
    ::closedir(processes);
  }
}

std::string cutMark() { return settings->writer.folder() + "/" + kCutMark; }

[[noreturn]] void powerCut() {
  const int mark = ::open(cutMark().c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (mark >= 0) ::close(mark);
  settings->writer.line("C " + std::to_string(::getpid()));
  std::string log;
  readFile(settings->writer.folder() + "/" + kLogFile, log);
  for (size_t start = 0; start < log.size();) {
    size_t end = log.find('\n', start);
    if (end == std::string::npos) end = log.size();
    if (log.compare(start, 2, "P ") == 0) {
      const pid_t pid = static_cast<pid_t>(std::strtol(log.c_str() + start + 2, nullptr, 10));
      if (pid > 0 && pid != ::getpid() && ofThisRoad(pid)) realKill()(pid, SIGKILL);
    }
    start = end + 1;
  }
  killTheUnlogged();
  realKill()(::getpid(), SIGKILL);
  for (;;) ::pause();
}

void afterTerminalWrite(const void* bytes, ssize_t written) {
  const std::string hex = toHex(bytes, static_cast<size_t>(written));
  settings->writer.line("T " + std::to_string(::getpid()) + " " + hex);
  if (settings->at > 0 && (settings->frame.empty() || hex == settings->frame) && countFrame() == settings->at)
    powerCut();
}

int recordSync(int fd, SyncCall call) {
  std::string record;
  bool copied = false;
  if (settings != nullptr && underOneOf(pathOf(fd), settings->watched)) {
    struct stat info {};
    if (::fstat(fd, &info) == 0 && (S_ISREG(info.st_mode) || S_ISDIR(info.st_mode)))
      copied = settings->writer.copy(descriptorPath(fd), keyOfDescriptor(fd), S_ISDIR(info.st_mode) ? 'D' : 'F', record);
  }
  const int rc = call(fd);
  const int error = errno;
  if (rc == 0 && copied) settings->writer.line(record);
  errno = error;
  return rc;
}

// Every watched folder copied, then the whole sync, then the records.
template <class Sync>
auto recordSyncAll(Sync sync) {
  std::vector<std::string> records;
  if (settings != nullptr) {
    size_t start = 0;
    const std::string& watched = settings->watched;
    while (start < watched.size()) {
      size_t end = watched.find(':', start);
      if (end == std::string::npos) end = watched.size();
      if (end > start) settings->writer.copyTree(watched.substr(start, end - start), records);
      start = end + 1;
    }
  }
  const auto rc = sync();
  for (const std::string& record : records) settings->writer.line(record);
  return rc;
}

__attribute__((constructor)) void start() {
  const char* folder = std::getenv(kLogVariable);
  if (folder == nullptr || *folder == '\0') return;
  const char* watched = std::getenv(kWatchVariable);
  const char* frame = std::getenv(kFrameVariable);
  const char* at = std::getenv(kAtVariable);
  auto* made = new Settings{watched != nullptr ? watched : "", frame != nullptr ? frame : "",
                            at != nullptr ? std::strtol(at, nullptr, 10) : 0, LogWriter(folder, realWrite())};
  made->writer.line("P " + std::to_string(::getpid()));
  settings = made;
}

}  // namespace
}  // namespace dob::powercut

using namespace dob::powercut;

extern "C" {

ssize_t write(int fd, const void* bytes, size_t size) {
  if (settings != nullptr && ::isatty(fd) && ::access(cutMark().c_str(), F_OK) == 0) {
    realKill()(::getpid(), SIGKILL);
    for (;;) ::pause();
  }
  const ssize_t written = realWrite()(fd, bytes, size);
  const int error = errno;
  if (settings != nullptr && written > 0 && ::isatty(fd)) afterTerminalWrite(bytes, written);
  errno = error;
  return written;
}

int kill(pid_t pid, int signal) {
  if (settings != nullptr && signal == SIGKILL && pid == ::getpid()) powerCut();
  return realKill()(pid, signal);
}

int fsync(int fd) {
  static const SyncCall call = next<SyncCall>("fsync");
  return recordSync(fd, call);
}

int fdatasync(int fd) {
  static const SyncCall call = next<SyncCall>("fdatasync");
  return recordSync(fd, call);
}

int syncfs(int fd) {
  static const SyncCall call = next<SyncCall>("syncfs");
  return recordSyncAll([fd] { return call(fd); });
}

void sync() {
  static const SyncAllCall call = next<SyncAllCall>("sync");
  recordSyncAll([] {
    call();
    return 0;
  });
}

}  // extern "C"
