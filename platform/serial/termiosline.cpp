/*
 * Implements the serial line on a terminal device with POSIX and Linux terminal calls. open
 * retries openOnce while a refusal may pass; openOnce checks the path, opens non-blocking, locks,
 * saves the device state and configures; close restores that state unless the descriptor was
 * adopted. Reads pass raw bytes through the marked-input decoder, and reads and writes wait with
 * poll against a steady-clock deadline whose length the clock object sets. Line errors are kernel
 * counter differences plus the decoder's marked count.
 */
#include "platform/serial/termiosline.h"

#include "platform/serial/lineholder.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <thread>
#include <utility>

namespace dob::serial {

namespace {

using SteadyClock = std::chrono::steady_clock;

std::error_code systemError(int value) { return {value, std::system_category()}; }
std::error_code lastError() { return systemError(errno); }

// Modem lines a pseudo-terminal does not have: not a failure of the line.
bool isMissingModemLines(const std::error_code& error) {
  // ENOTTY or EINVAL from a modem-line ioctl means the device lacks those lines, as a
  // pseudo-terminal does; configure then goes on.
  return error.value() == ENOTTY || error.value() == EINVAL;
}

int pollTimeout(SteadyClock::time_point deadline) {
  // Rounds up so a remaining fraction of a millisecond still polls for 1 ms instead of spinning
  // with 0; a passed deadline gives 0 and a huge one is capped at INT_MAX.
  auto remaining = std::chrono::ceil<milliseconds>(deadline - SteadyClock::now()).count();
  return static_cast<int>(std::clamp<long long>(remaining, 0, INT_MAX));
}

// Waits until the descriptor is ready for `events` or the deadline passes. Returns the ready events,
// 0 on time-out, -1 with errno on failure.
int waitReady(int descriptor, short events, SteadyClock::time_point deadline) {
  for (;;) {
    pollfd entry{descriptor, events, 0};
    int ready = ::poll(&entry, 1, pollTimeout(deadline));
    if (ready > 0) {
      return entry.revents;
    }
    if (ready == 0) {
      // A zero from poll counts as a time-out only once the deadline has passed; otherwise the
      // wait resumes with the time left.
      if (SteadyClock::now() >= deadline) {
        return 0;
      }
      continue;
    }
    if (errno != EINTR) {
      return -1;
    }
  }
}

// The whole time-out of `times` waits of `timeout` each, kept far from overflow.
milliseconds totalTimeout(milliseconds timeout, std::size_t times) {
  constexpr milliseconds limit = std::chrono::hours(24 * 365);
  if (timeout.count() <= 0 || times == 0) {
    return milliseconds{0};
  }
  // Dividing first keeps the product from overflowing: e.g. 100 ms for 10 bytes gives 1 s, while a
  // total above one year is cut to one year.
  if (static_cast<std::size_t>(limit / timeout) < times) {
    return limit;
  }
  return timeout * static_cast<long long>(times);
}

std::error_code checkIsTerminalPath(const std::string& path) {
  if (path.empty() || path.find('\0') != std::string::npos) {
    return systemError(ENOENT);
  }
  struct stat info{};
  if (::stat(path.c_str(), &info) != 0) {
    return lastError();
  }
  return S_ISCHR(info.st_mode) ? std::error_code{} : systemError(ENOTTY);
}

// A refusal that passes: another process holds the line's lock (EWOULDBLOCK, which is EAGAIN) or the terminal is
// busy for the moment (also while its last close is still being finished), or a signal broke the open off.
bool isPassingRefusal(const std::error_code& error) {
  // These errors make open retry until its patience is used up; any other error is returned at
  // once.
  return error.value() == EBUSY || error.value() == EAGAIN || error.value() == EINTR;
}

// A lock this process holds itself is let go by none of the tries.
bool heldByThisProcess(const std::string& path) {
  auto holder = findLineHolder(path);
  return holder && holder->pid == static_cast<long>(::getpid());
}

std::error_code checkIsTerminal(int descriptor) {
  struct stat info{};
  if (::fstat(descriptor, &info) != 0) {
    return lastError();
  }
  if (!S_ISCHR(info.st_mode) || !::isatty(descriptor)) {
    return systemError(ENOTTY);
  }
  return {};
}

}  // namespace

TermiosLine::TermiosLine(int descriptor, std::string path, bool foreign, OpenOptions options)
    : descriptor_(descriptor), path_(std::move(path)), foreign_(foreign),
      clock_(options.clock) {}

os::Clock& TermiosLine::clock() const { return clock_ ? *clock_ : os::processClock(); }

std::unique_ptr<TermiosLine> TermiosLine::open(const std::string& path, const LineSettings& settings,
                                               std::error_code& error, OpenOptions options) {
  // patience bounds the whole retry loop, measured on the steady clock, not through the line's
  // replaceable clock.
  const auto deadline = SteadyClock::now() + options.patience;
  for (;;) {
    auto line = openOnce(path, settings, error, options);
    if (line || !isPassingRefusal(error) || heldByThisProcess(path) || SteadyClock::now() >= deadline) {
      return line;
    }
    // The pause is cut to the time left and clamped at zero in case the deadline passed between
    // the two clock reads.
    auto pause = std::min<SteadyClock::duration>(kOpenRetryPause, deadline - SteadyClock::now());
    std::this_thread::sleep_for(std::max<SteadyClock::duration>(pause, SteadyClock::duration::zero()));
  }
}

std::unique_ptr<TermiosLine> TermiosLine::openOnce(const std::string& path, const LineSettings& settings,
                                                   std::error_code& error, const OpenOptions& options) {
  error = checkIsTerminalPath(path);
  if (error) {
    return nullptr;
  }
  // O_NONBLOCK keeps open from waiting for carrier and makes reads and writes return EAGAIN, so
  // every wait goes through poll with a deadline.
  int descriptor = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) {
    error = lastError();
    return nullptr;
  }
  // The line object owns the descriptor from here, so every failure below releases it through
  // close.
  std::unique_ptr<TermiosLine> line(new TermiosLine(descriptor, path, false, options));
  error = checkIsTerminal(descriptor);
  // A non-blocking exclusive flock: a second opener gets EWOULDBLOCK, which open treats as
  // passing, and lineholder can name this process as the holder.
  if (!error && ::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
    error = lastError();
  }
  if (!error) {
    // TIOCEXCL is best effort: if the ioctl fails, the open goes on and close does not try to
    // clear it.
    line->exclusive_ = ::ioctl(descriptor, TIOCEXCL) == 0;
    // The state is saved before configure changes it, so close can put back the settings and
    // DTR/RTS levels found at open.
    error = line->saveDeviceState();
  }
  if (!error) {
    error = line->configure(settings);
  }
  if (error) {
    line->close();
    return nullptr;
  }
  return line;
}

std::unique_ptr<TermiosLine> TermiosLine::adopt(int descriptor, OpenOptions options) {
  // An adopted descriptor is foreign: close neither restores its state nor closes it, and no lock
  // or saved state is taken.
  std::unique_ptr<TermiosLine> line(new TermiosLine(descriptor, std::string(), true, std::move(options)));
  KernelTermios termios;
  // Marking is decoded only if the terminal already has the marking flag set; if its settings
  // cannot be read, bytes pass unchanged.
  bool marked = !readKernelTermios(descriptor, termios) && (termios.iflag & kInputMarking) != 0;
  line->decoder_.setMarking(marked);
  return line;
}

TermiosLine::~TermiosLine() { close(); }

std::error_code TermiosLine::saveDeviceState() {
  KernelTermios termios;
  if (auto error = readKernelTermios(descriptor_, termios)) {
    return error;
  }
  savedTermios_ = termios;
  int lines = 0;
  if (::ioctl(descriptor_, TIOCMGET, &lines) == 0) {
    savedModemLines_ = lines;
  }
  counters_ = readLineCounters(descriptor_);
  return {};
}

void TermiosLine::restoreDeviceState() {
  if (savedTermios_) {
    writeKernelTermios(descriptor_, *savedTermios_);
  }
  if (savedModemLines_) {
    setModemLine(TIOCM_DTR, (*savedModemLines_ & TIOCM_DTR) != 0);
    setModemLine(TIOCM_RTS, (*savedModemLines_ & TIOCM_RTS) != 0);
  }
}

void TermiosLine::close() {
  if (descriptor_ < 0) {
    return;
  }
  if (!foreign_) {
    restoreDeviceState();
    if (exclusive_) {
      ::ioctl(descriptor_, TIOCNXCL);  // ours, so that the next opener is not refused
    }
    ::close(descriptor_);
  }
  exclusive_ = false;
  descriptor_ = -1;
  savedTermios_.reset();
  savedModemLines_.reset();
  decoder_.clear();
}

std::error_code TermiosLine::configure(const LineSettings& settings) {
  if (descriptor_ < 0) {
    return systemError(EBADF);
  }
  KernelTermios termios;
  if (auto error = readKernelTermios(descriptor_, termios)) {
    return error;
  }
  if (auto error = applyLineSettings(settings, termios)) {
    return error;
  }
  if (auto error = writeKernelTermios(descriptor_, termios)) {
    return error;
  }
  // After configure, input is always decoded as marked, unlike an adopted line, where the existing
  // flags decide.
  decoder_.setMarking(true);
  bool dtrOn = settings.dtr != DtrControl::off;
  bool rtsOn = settings.rts != RtsControl::off;
  // DTR and RTS are raised for every mode but off, handshake and toggle included; a missing modem
  // line is tolerated, and any other failure ends configure.
  for (auto [line, on] : {std::pair{TIOCM_DTR, dtrOn}, std::pair{TIOCM_RTS, rtsOn}}) {
    auto error = setModemLine(line, on);
    if (error && !isMissingModemLines(error)) {
      return error;
    }
  }
  return {};
}

std::error_code TermiosLine::readAvailable(bool& nothingRead) {
  std::array<std::uint8_t, 256> chunk{};
  ssize_t got = ::read(descriptor_, chunk.data(), chunk.size());
  nothingRead = false;
  if (got > 0) {
    decoder_.feed(std::span<const std::uint8_t>(chunk.data(), static_cast<std::size_t>(got)));
    return {};
  }
  if (got == 0) {
    // A zero-byte read after poll reported readiness is a hang-up, reported as EIO.
    return systemError(EIO);  // hang-up
  }
  if (errno == EAGAIN || errno == EINTR) {
    nothingRead = true;  // nothing there after all: wait again
    return {};
  }
  return lastError();
}

IoResult TermiosLine::readByte(std::uint8_t& byte, milliseconds timeout) {
  if (descriptor_ < 0) {
    return {IoStatus::ioError, 0, systemError(EBADF)};
  }
  // The deadline is fixed once, so bytes that turn out to be only an escape prefix, such as a lone
  // 0xFF, do not extend the wait.
  auto deadline = SteadyClock::now() + clock().realTimeout(timeout);
  while (!decoder_.hasByte()) {
    int ready = waitReady(descriptor_, POLLIN, deadline);
    if (ready == 0) {
      clock().timedOut(timeout);
      return {IoStatus::timeout, 0, {}};
    }
    if (ready < 0 || (ready & POLLNVAL)) {
      return {IoStatus::ioError, 0, ready < 0 ? lastError() : systemError(EBADF)};
    }
    bool nothingRead = false;
    if (auto error = readAvailable(nothingRead)) {
      return {IoStatus::ioError, 0, error};
    }
    // Hang-up or error with nothing left to read ends the wait; while POLLIN is still set, the
    // remaining data is read first.
    if (nothingRead && (ready & (POLLHUP | POLLERR)) && !(ready & POLLIN)) {
      return {IoStatus::ioError, 0, systemError(EIO)};
    }
  }
  byte = decoder_.take();
  return {IoStatus::ok, 1, {}};
}

IoResult TermiosLine::write(std::span<const std::uint8_t> bytes, milliseconds timeoutPerByte) {
  if (descriptor_ < 0) {
    return {IoStatus::ioError, 0, systemError(EBADF)};
  }
  // The deadline covers the whole span: e.g. 5 bytes at 20 ms each may take 100 ms in total, not
  // 20 ms per write call.
  auto timeout = totalTimeout(timeoutPerByte, bytes.size());
  auto deadline = SteadyClock::now() + clock().realTimeout(timeout);
  std::size_t written = 0;
  while (written < bytes.size()) {
    ssize_t put = ::write(descriptor_, bytes.data() + written, bytes.size() - written);
    if (put > 0) {
      written += static_cast<std::size_t>(put);
      continue;
    }
    if (put < 0 && errno == EINTR) {
      continue;
    }
    if (put < 0 && errno != EAGAIN) {
      return {IoStatus::ioError, written, lastError()};
    }
    int ready = waitReady(descriptor_, POLLOUT, deadline);
    if (ready == 0) {
      clock().timedOut(timeout);
      return {IoStatus::timeout, written, {}};
    }
    if (ready < 0) {
      return {IoStatus::ioError, written, lastError()};
    }
    if (!(ready & POLLOUT)) {
      // Ready without POLLOUT means hang-up or error: POLLNVAL becomes EBADF, the rest EIO.
      return {IoStatus::ioError, written, systemError((ready & POLLNVAL) ? EBADF : EIO)};
    }
  }
  return {IoStatus::ok, written, {}};
}

std::error_code TermiosLine::purge(PurgeScope scope) {
  // Bytes already decoded count as input, so they are dropped even when the descriptor is closed.
  if (scope != PurgeScope::output) {
    decoder_.clear();
  }
  if (descriptor_ < 0) {
    return systemError(EBADF);
  }
  int queues = scope == PurgeScope::input ? TCIFLUSH : scope == PurgeScope::output ? TCOFLUSH : TCIOFLUSH;
  return ::tcflush(descriptor_, queues) == 0 ? std::error_code{} : lastError();
}

IoResult TermiosLine::drainOutput(milliseconds timeout) {
  if (descriptor_ < 0) {
    return {IoStatus::ioError, 0, systemError(EBADF)};
  }
  constexpr milliseconds step{1};
  auto deadline = SteadyClock::now() + clock().realTimeout(timeout);
  for (;;) {
    int queued = 0;
    if (::ioctl(descriptor_, TIOCOUTQ, &queued) != 0) {
      return {IoStatus::ioError, 0, lastError()};
    }
    // tcdrain then blocks with no deadline until the transmitter has finished, so the time-out
    // bounds only the queue phase.
    if (queued == 0) {
      // What the driver holds is gone; the last byte may still be in the transmitter.
      return ::tcdrain(descriptor_) == 0 ? IoResult{} : IoResult{IoStatus::ioError, 0, lastError()};
    }
    if (SteadyClock::now() >= deadline) {
      clock().timedOut(timeout);
      return {IoStatus::timeout, 0, {}};
    }
    ::poll(nullptr, 0, static_cast<int>(step.count()));  // the queue gives no signal when it empties
  }
}

std::error_code TermiosLine::setBreak(bool on) {
  if (descriptor_ < 0) {
    return systemError(EBADF);
  }
  return ::ioctl(descriptor_, on ? TIOCSBRK : TIOCCBRK) == 0 ? std::error_code{} : lastError();
}

std::error_code TermiosLine::setModemLine(int line, bool on) {
  if (descriptor_ < 0) {
    return systemError(EBADF);
  }
  return ::ioctl(descriptor_, on ? TIOCMBIS : TIOCMBIC, &line) == 0 ? std::error_code{} : lastError();
}

std::error_code TermiosLine::setDtr(bool on) { return setModemLine(TIOCM_DTR, on); }
std::error_code TermiosLine::setRts(bool on) { return setModemLine(TIOCM_RTS, on); }

std::optional<std::uint8_t> TermiosLine::modemStatus() {
  int lines = 0;
  if (descriptor_ < 0 || ::ioctl(descriptor_, TIOCMGET, &lines) != 0) {
    return std::nullopt;
  }
  std::uint8_t status = 0;
  if (lines & TIOCM_CTS) status |= kModemCts;
  if (lines & TIOCM_DSR) status |= kModemDsr;
  if (lines & TIOCM_RI) status |= kModemRing;
  if (lines & TIOCM_CD) status |= kModemDcd;
  return status;
}

std::uint32_t TermiosLine::takeLineErrors() {
  std::uint32_t errors = 0;
  // Counters exist only where the snapshot at open succeeded; errors are the difference from the
  // previous snapshot, which then becomes the baseline.
  if (counters_ && descriptor_ >= 0) {
    if (auto now = readLineCounters(descriptor_)) {
      errors = lineErrorsBetween(*counters_, *now);
      counters_ = now;
    }
  }
  // Marked bytes show that a bad byte arrived; when the counters name none of parity, framing or
  // break, the error is reported as parity.
  if (decoder_.takeMarkedCount() > 0 && !(errors & (kLineErrorParity | kLineErrorFraming | kLineErrorBreak))) {
    errors |= kLineErrorParity;
  }
  return errors;
}

void TermiosLine::sleep(milliseconds duration) { clock().sleepFor(duration); }

}  // namespace dob::serial
