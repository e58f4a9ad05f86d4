#include "platform/serial/pty.h"

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>

namespace dob::serial {

namespace {

void closeOnExec(int descriptor) { ::fcntl(descriptor, F_SETFD, FD_CLOEXEC); }

[[noreturn]] void fail(const char* what) { throw std::system_error(errno, std::system_category(), what); }

}  // namespace

PseudoTerminal::PseudoTerminal() {
  std::array<char, 128> name{};
  termios raw{};
  ::cfmakeraw(&raw);
  ::cfsetspeed(&raw, B9600);
  if (::openpty(&master_, &keptSlave_, name.data(), &raw, nullptr) != 0) {
    fail("openpty");
  }
  closeOnExec(master_);
  closeOnExec(keptSlave_);
  slavePath_ = name.data();
}

PseudoTerminal::~PseudoTerminal() {
  closeKeptSlave();
  closeMaster();
}

void PseudoTerminal::closeMaster() {
  if (master_ >= 0) {
    ::close(master_);
    master_ = -1;
  }
}

void PseudoTerminal::closeKeptSlave() {
  if (keptSlave_ >= 0) {
    ::close(keptSlave_);
    keptSlave_ = -1;
  }
}

}  // namespace dob::serial
