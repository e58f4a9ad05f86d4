#include "bench/road/ptytransport.h"

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string_view>

#include "platform/serial/pty.h"

namespace roadbench {

using dob::bench::Exchange;
using dob::bench::Transfers;

namespace {

// ---- the replay ----

bool writeAll(int port, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(port, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

// Reads exactly `size` bytes and drops them.
bool readExactly(int port, std::size_t size) {
  std::array<std::uint8_t, 4096> scratch;
  while (size > 0) {
    const ssize_t got = ::read(port, scratch.data(), std::min(size, scratch.size()));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

// The program's side: writes what the device received, reads exactly what it answered.
bool playProgram(int port, const Transfers& transfers) {
  const std::uint8_t* next = transfers.bytes.data();
  for (const Exchange& exchange : transfers.exchanges) {
    if (!writeAll(port, next, exchange.received) || !readExactly(port, exchange.sent)) return false;
    next += exchange.received + exchange.sent;
  }
  return true;
}

// The device's side, in the child: reads exactly what it received, writes what it sent. Only read and write
// (async-signal-safe), as the child of a process with threads must.
int playDevice(int port, const Transfers& transfers) {
  const std::uint8_t* next = transfers.bytes.data();
  for (const Exchange& exchange : transfers.exchanges) {
    next += exchange.received;
    if (!readExactly(port, exchange.received) || !writeAll(port, next, exchange.sent)) return 1;
    next += exchange.sent;
  }
  return 0;
}

// The child: tells the parent it runs, plays the device, and then keeps the master open until the parent closes
// the control socket, because a master closed at once may drop the last answer before the slave side reads it.
// On a failure it ends at once, which ends the parent's reads.
[[noreturn]] void runDevice(dob::serial::PseudoTerminal& pair, int control, const Transfers& transfers) {
  pair.closeKeptSlave();
  const char started = 1;
  if (::write(control, &started, 1) != 1) ::_exit(1);
  if (playDevice(pair.master(), transfers) != 0) ::_exit(1);
  char ignored = 0;
  for (ssize_t got = 1; got != 0;) {
    got = ::read(control, &ignored, 1);
    if (got < 0 && errno != EINTR) break;
  }
  ::_exit(0);
}

bool childSucceeded(pid_t child) {
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

[[noreturn]] void failReplay(const char* what) {
  throw std::runtime_error(std::string("the pseudo-terminal replay: ") + what + ": " + std::strerror(errno));
}

}  // namespace

double replayOverPseudoTerminal(const Transfers& transfers) {
  dob::serial::PseudoTerminal pair;
  int control[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, control) != 0) failReplay("socketpair");
  const pid_t child = ::fork();
  if (child < 0) failReplay("fork");
  if (child == 0) {
    ::close(control[0]);
    runDevice(pair, control[1], transfers);
  }
  ::close(control[1]);
  pair.closeMaster();  // the child's end alone: when it ends, this side's reads end too
  char started = 0;
  const bool childReady = ::read(control[0], &started, 1) == 1;
  const auto start = std::chrono::steady_clock::now();
  const bool played = childReady && playProgram(pair.keptSlave(), transfers);
  const auto end = std::chrono::steady_clock::now();
  pair.closeKeptSlave();  // on a failure here the child's reads end
  ::close(control[0]);    // the child may end
  if (!childSucceeded(child) || !played) throw std::runtime_error("the pseudo-terminal replay: a side failed");
  return std::chrono::duration<double>(end - start).count();
}

}  // namespace roadbench
