// Another program on a terminal line: opens it as the drivers do (its lock and exclusive mode taken), writes
// "held" to its standard output once it holds it, and lets go after the given milliseconds, or, with "release",
// once its standard input ends (the test closes it).
//   dob_lineholder PATH MILLISECONDS|release
// Exit code 0 after letting go, 2 when the line did not open (its error on standard error), 125 for bad arguments.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/serial/termiosline.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: dob_lineholder PATH MILLISECONDS|release\n");
    return 125;
  }
  const bool untilReleased = std::strcmp(argv[2], "release") == 0;
  const long hold = untilReleased ? 0 : std::strtol(argv[2], nullptr, 10);
  std::error_code error;
  dob::serial::OpenOptions options;
  options.patience = std::chrono::milliseconds(0);  // the test starts it on a free line
  auto line = dob::serial::TermiosLine::open(argv[1], dob::serial::LineSettings{}, error, options);
  if (!line) {
    std::fprintf(stderr, "dob_lineholder: %s: %s\n", argv[1], error.message().c_str());
    return 2;
  }
  const char held[] = "held\n";
  if (::write(STDOUT_FILENO, held, sizeof held - 1) != static_cast<ssize_t>(sizeof held - 1)) return 2;
  if (untilReleased) {
    char byte = 0;
    while (::read(STDIN_FILENO, &byte, 1) > 0) {
    }
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(hold));
  }
  line->close();
  return 0;
}
