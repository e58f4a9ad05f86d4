// Who holds a terminal line: the process whose lock (flock) on the device the kernel lists in /proc/locks. A
// line opened by this layer is locked for its opener alone (termiosline.h), so the lock names the program that
// keeps a refused open out.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace dob::serial {

struct LineHolder {
  long pid = 0;
  std::string program;  // its name as /proc/<pid>/comm gives it; empty when that cannot be read
};

// The process id of the flock listed for the file `device`:`inode` in `locks`, the text of /proc/locks (lines
// "1: FLOCK  ADVISORY  WRITE 1234 00:19:7 0 EOF"; a waiter's line, "1: -> FLOCK ...", holds nothing). Locks of
// other kinds (POSIX, OFD, leases) do not keep a flock out and are not taken. Empty when none is listed.
std::optional<long> flockHolderPid(std::string_view locks, dev_t device, ino_t inode);

// The holder of the lock on the terminal at `path` (a device path, symbolic links followed), or on any other file
// locked so (a lock file), where it can be found: the flock listed for the file and a process of that id still there.
// Empty when the path cannot be looked at, no such lock is listed, or its process has gone (a lock passed on to a
// child names the parent that took it).
std::optional<LineHolder> findLineHolder(const std::string& path);

// A program name as a message can hold it, every byte of it told: printable ASCII as it is, a backslash doubled,
// any other byte (a line end, a control byte, a byte of another code page) as "\xNN".
std::string shownProgramName(const std::string& program);

}  // namespace dob::serial
