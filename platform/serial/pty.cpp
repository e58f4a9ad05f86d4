#include "platform/serial/pty.h"

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>

namespace dob::serial {

namespace {

[[noreturn]] void fail(const char* what) { throw std::system_error(errno, std::system_category(), what); }

}  // namespace

// Both ends are opened close-on-exec from the start: a child that another thread of this process starts meanwhile
// must not take a descriptor of the line along (a master kept in a child would hide every hang-up of the line).
PseudoTerminal::PseudoTerminal() {
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0) {
    fail("posix_openpt");
  }
  std::array<char, 128> name{};
  if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0 || ::ptsname_r(master_, name.data(), name.size()) != 0) {
    const int error = errno;
    closeMaster();
    errno = error;
    fail("unlockpt");
  }
  slavePath_ = name.data();
  keptSlave_ = ::open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios raw{};
  ::cfmakeraw(&raw);
  ::cfsetspeed(&raw, B9600);
  if (keptSlave_ < 0 || ::tcsetattr(keptSlave_, TCSAFLUSH, &raw) != 0) {
    const int error = errno;
    closeKeptSlave();
    closeMaster();
    errno = error;
    fail("open the slave");
  }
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
