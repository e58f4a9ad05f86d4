// Stands in the benchmark's driver folder for a program of the road: runs the real one (DOB_ROAD_REAL_PROGRAM)
// with the same arguments, working folder and environment, waits for it, and appends one line to the file named
// by DOB_ROAD_PROBE_LOG:
//
//   <name> <start ns> <end ns> <user CPU µs> <system CPU µs> <peak RSS kB> <exit status>
//
// (steady clock, comparable with the benchmark's). Its exit status is the program's.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>

extern char** environ;

namespace {

long long nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

long long microseconds(const timeval& t) { return static_cast<long long>(t.tv_sec) * 1000000 + t.tv_usec; }

void logRun(long long start, long long end, const rusage& usage, int status) {
  const char* log = std::getenv("DOB_ROAD_PROBE_LOG");
  if (log == nullptr) return;
  const int fd = ::open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  char line[256];
  const int length = std::snprintf(line, sizeof line, "%s %lld %lld %lld %lld %ld %d\n", DOB_ROAD_PROBE_NAME, start,
                                   end, microseconds(usage.ru_utime), microseconds(usage.ru_stime), usage.ru_maxrss,
                                   status);
  if (length > 0 && ::write(fd, line, static_cast<size_t>(length)) < 0) std::perror("probe log");
  ::close(fd);
}

}  // namespace

int main(int, char** argv) {
  char program[] = DOB_ROAD_REAL_PROGRAM;
  argv[0] = program;
  const long long start = nowNs();
  pid_t pid = -1;
  if (::posix_spawn(&pid, program, nullptr, nullptr, argv, environ) != 0) return 127;
  int status = 0;
  rusage usage{};
  while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  const int exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  logRun(start, nowNs(), usage, exitStatus);
  return exitStatus;
}
