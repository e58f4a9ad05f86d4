// A process of a pair that contends for one device lock: it waits until its standard input ends (the start, given to
// both at once), takes the lock of the file its first argument names and writes one line: "took <pid>", or "busy
// <pid> <running> <program>" with the holder the refusal names. One that took the lock keeps it until the
// descriptor its second argument names ends.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "platform/os/devicelock.h"

namespace {

void waitForTheEnd(int fd) {
  char byte = 0;
  while (::read(fd, &byte, 1) > 0) {
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  waitForTheEnd(0);
  std::error_code error;
  dob::os::LockHolder holder;
  dob::os::DeviceLock lock = dob::os::DeviceLock::take(argv[1], error, &holder);
  if (lock.held()) {
    std::printf("took %ld\n", static_cast<long>(::getpid()));
    std::fflush(stdout);
    waitForTheEnd(std::atoi(argv[2]));
    return 0;
  }
  if (!dob::os::isDeviceBusy(error)) {
    std::printf("error %s\n", error.message().c_str());
    return 1;
  }
  std::printf("busy %ld %d %s\n", holder.pid, holder.running ? 1 : 0, holder.program.c_str());
  return 0;
}
