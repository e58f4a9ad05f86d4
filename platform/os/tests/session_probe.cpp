// A job that starts its arguments as a program of its own session (ProcessOptions::ownSession) and waits for it. It
// takes a SIGINT itself (a handler that notes it), as a host does that handles Ctrl-C. Its exit code: the program's,
// when a SIGINT came meanwhile; 99 when none came; 98 when the program could not start.
#include <signal.h>

#include <cstdio>
#include <system_error>

#include "platform/os/process.h"

namespace {

volatile sig_atomic_t interrupted = 0;

void noteInterrupt(int) { interrupted = 1; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 98;
  struct sigaction note {};
  note.sa_handler = noteInterrupt;
  sigemptyset(&note.sa_mask);
  ::sigaction(SIGINT, &note, nullptr);
  dob::os::ProcessOptions options{argv[1], {argv + 2, argv + argc}, {}};
  options.ownSession = true;
  dob::os::ChildProcess child;
  std::error_code error;
  if (!child.start(options, error)) {
    std::fprintf(stderr, "%s\n", error.message().c_str());
    return 98;
  }
  const int code = child.wait().value_or(97);
  return interrupted != 0 ? code : 99;
}
