#include "platform/serial/pty.h"

#include "platform/os/process.h"

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <string>
#include <thread>

namespace dob::serial {
namespace {

// What a program started now finds open beyond its standard streams that belongs to a pseudo-terminal.
std::string terminalDescriptorsOfAChild() {
  int out[2] = {-1, -1};
  if (::pipe2(out, O_CLOEXEC) != 0) return "no pipe";
  os::ProcessOptions options{"/bin/ls", {"-l", "/proc/self/fd"}, {}};
  options.standardOutput = out[1];
  std::error_code error;
  os::ChildProcess child;
  const bool started = child.start(options, error);
  ::close(out[1]);
  std::string listing;
  char chunk[4096];
  for (ssize_t got = 0; started && (got = ::read(out[0], chunk, sizeof chunk)) > 0;) listing.append(chunk, got);
  ::close(out[0]);
  child.wait();
  if (!started) return "not started: " + error.message();
  std::string found;
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    const size_t arrow = line.find(" -> ");
    if (arrow == std::string::npos) continue;
    const size_t number = line.rfind(' ', arrow - 1);
    const int descriptor = std::stoi(line.substr(number + 1, arrow - number - 1));
    const std::string target = line.substr(arrow + 4);
    if (descriptor > 2 && (target.find("ptmx") != std::string::npos || target.rfind("/dev/pts/", 0) == 0)) {
      found += line + "\n";
    }
  }
  return found;
}

// The descriptors of a pseudo-terminal are close-on-exec from the moment they exist: programs that another thread
// starts while pairs are being made take none of them along (a master kept open in a child would keep the line from
// ever hanging up).
TEST(PseudoTerminalTest, APairBeingMadeLeavesNoDescriptorToAProgramStartedMeanwhile) {
  std::atomic<bool> done{false};
  std::thread maker([&done] {
    while (!done) {
      PseudoTerminal pair;
    }
  });
  std::string leaked;
  for (int start = 0; start < 40 && leaked.empty(); ++start) leaked = terminalDescriptorsOfAChild();
  done = true;
  maker.join();
  EXPECT_EQ(leaked, "");
}

TEST(PseudoTerminalTest, TheSlaveStartsRawAndItsPathNamesIt) {
  PseudoTerminal pair;
  termios settings{};
  ASSERT_EQ(::tcgetattr(pair.keptSlave(), &settings), 0);
  EXPECT_EQ(settings.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(::cfgetospeed(&settings), B9600);
  EXPECT_EQ(std::string(::ptsname(pair.master())), pair.slavePath());
  EXPECT_NE(::fcntl(pair.master(), F_GETFD) & FD_CLOEXEC, 0);
  EXPECT_NE(::fcntl(pair.keptSlave(), F_GETFD) & FD_CLOEXEC, 0);
}

}  // namespace
}  // namespace dob::serial
