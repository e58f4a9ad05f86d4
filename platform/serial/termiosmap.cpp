// This file alone uses the kernel's terminal headers: they cannot share a translation unit with <termios.h>.
#include "platform/serial/termiosmap.h"

#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <linux/serial.h>

#include <cerrno>
#include <cstddef>
#include <algorithm>
#include <iterator>
#include <utility>

// The C library's ioctl, declared by hand because this file includes only the kernel's headers,
// which give the requests and records but not the call.
extern "C" int ioctl(int fd, unsigned long request, ...) noexcept;

namespace dob::serial {

// These checks tie the header's own copies to the kernel's values: the control-character array
// matches c_cc in size, so the std::copy calls below neither overrun nor fall short, and
// kSpeedOther and kInputMarking match BOTHER and PARMRK.
static_assert(std::tuple_size_v<decltype(KernelTermios::cc)> == NCCS);
static_assert(kSpeedOther == BOTHER);
static_assert(kInputMarking == PARMRK);

namespace {

// Pairs each standard rate with its kernel speed code, searched in order by speedCode.
constexpr std::pair<std::uint32_t, std::uint32_t> kStandardSpeeds[] = {
    {50, B50},         {75, B75},         {110, B110},       {134, B134},       {150, B150},
    {200, B200},       {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
    {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600},   {115200, B115200}, {230400, B230400}, {460800, B460800}, {500000, B500000},
    {576000, B576000}, {921600, B921600}, {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};

// Reads errno, so it must be called right after the failing ioctl, before any other call can
// change it.
std::error_code lastError() { return {errno, std::system_category()}; }

// Range errors come before unsupported modes, so a call with speed 0 and DTR handshake gets
// invalid_argument. The enums are checked as unsigned codes against their highest allowed value.
std::error_code checkSettings(const LineSettings& settings) {
  if (settings.speed == 0 || settings.dataBits < 5 || settings.dataBits > 8 ||
      static_cast<unsigned>(settings.parity) > 4 || static_cast<unsigned>(settings.stopBits) > 2 ||
      static_cast<unsigned>(settings.dtr) > 2 || static_cast<unsigned>(settings.rts) > 3) {
    return std::make_error_code(std::errc::invalid_argument);
  }
  if (settings.dsrOutputFlow || settings.dtr == DtrControl::handshake || settings.rts == RtsControl::toggle) {
    return std::make_error_code(std::errc::not_supported);
  }
  return {};
}

// After checkSettings only 8 can reach the default.
std::uint32_t dataBitsFlag(std::uint8_t dataBits) {
  switch (dataBits) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    default: return CS8;
  }
}

std::uint32_t parityFlags(Parity parity) {
  switch (parity) {
    case Parity::odd: return PARENB | PARODD;
    case Parity::even: return PARENB;
    // Mark and space are stick parity (CMSPAR): PARODD chooses a parity bit that is always 1
    // (mark) rather than always 0 (space).
    case Parity::mark: return PARENB | CMSPAR | PARODD;
    case Parity::space: return PARENB | CMSPAR;
    default: return 0;
  }
}

}  // namespace

// For example, 9600 gives B9600 and 250000 gives BOTHER. applyLineSettings stores the plain rate
// in ispeed and ospeed in every case, and that is what takes effect when the code is BOTHER.
std::uint32_t speedCode(std::uint32_t speed) {
  for (const auto& [rate, code] : kStandardSpeeds) {
    if (rate == speed) {
      return code;
    }
  }
  return BOTHER;
}

std::error_code applyLineSettings(const LineSettings& settings, KernelTermios& termios) {
  if (auto error = checkSettings(settings)) {
    return error;
  }
  // Marking is always on. INPCK is added only with a parity, so without one nothing is checked,
  // but a literal 0xFF still arrives doubled.
  std::uint32_t iflag = kInputMarking;
  if (settings.parity != Parity::none) {
    iflag |= INPCK;
  }
  if (settings.xonXoffOutput) {
    iflag |= IXON;
  }
  if (settings.xonXoffInput) {
    iflag |= IXOFF;
  }
  // HUPCL is the only bit kept from the old cflag. CLOCAL ignores the modem control lines, CREAD
  // turns the receiver on, and the old speed code is replaced.
  std::uint32_t cflag = (termios.cflag & HUPCL) | CREAD | CLOCAL | speedCode(settings.speed);
  cflag |= dataBitsFlag(settings.dataBits) | parityFlags(settings.parity);
  // Any stop-bit code other than one sets CSTOPB.
  if (settings.stopBits != StopBits::one) {
    cflag |= CSTOPB;
  }
  if (settings.ctsOutputFlow || settings.rts == RtsControl::handshake) {
    cflag |= CRTSCTS;
  }
  termios.iflag = iflag;
  termios.oflag = 0;
  termios.lflag = 0;
  termios.cflag = cflag;
  // The line field is never assigned, so the line discipline read earlier stays. VMIN 1 and VTIME
  // 0 make a read block until at least one byte arrives.
  termios.cc.fill(0);
  termios.cc[VMIN] = 1;
  termios.cc[VTIME] = 0;
  termios.cc[VSTART] = settings.xonChar;
  termios.cc[VSTOP] = settings.xoffChar;
  termios.ispeed = settings.speed;
  termios.ospeed = settings.speed;
  return {};
}

std::error_code readKernelTermios(int fd, KernelTermios& termios) {
  termios2 record{};
  if (ioctl(fd, TCGETS2, &record) != 0) {
    return lastError();
  }
  termios.iflag = record.c_iflag;
  termios.oflag = record.c_oflag;
  termios.cflag = record.c_cflag;
  termios.lflag = record.c_lflag;
  termios.line = record.c_line;
  std::copy(std::begin(record.c_cc), std::end(record.c_cc), termios.cc.begin());
  termios.ispeed = record.c_ispeed;
  termios.ospeed = record.c_ospeed;
  return {};
}

std::error_code writeKernelTermios(int fd, const KernelTermios& termios) {
  termios2 record{};
  record.c_iflag = termios.iflag;
  record.c_oflag = termios.oflag;
  record.c_cflag = termios.cflag;
  record.c_lflag = termios.lflag;
  record.c_line = termios.line;
  std::copy(termios.cc.begin(), termios.cc.end(), std::begin(record.c_cc));
  record.c_ispeed = termios.ispeed;
  record.c_ospeed = termios.ospeed;
  // Retries only when interrupted; any other failure returns at once with its errno.
  while (ioctl(fd, TCSETS2, &record) != 0) {
    if (errno != EINTR) {
      return lastError();
    }
  }
  return {};
}

// Any ioctl failure gives an empty result, as on a device without counters. The driver's signed
// counts are cast to 32 bits.
std::optional<LineCounters> readLineCounters(int fd) {
  serial_icounter_struct counters{};
  if (ioctl(fd, TIOCGICOUNT, &counters) != 0) {
    return std::nullopt;
  }
  return LineCounters{static_cast<std::uint32_t>(counters.frame), static_cast<std::uint32_t>(counters.parity),
                      static_cast<std::uint32_t>(counters.overrun), static_cast<std::uint32_t>(counters.brk),
                      static_cast<std::uint32_t>(counters.buf_overrun)};
}

// Compares by inequality, so a counter that wrapped or was reset still counts. For example, frame
// 3 to 4 with the rest unchanged gives only kLineErrorFraming.
std::uint32_t lineErrorsBetween(const LineCounters& before, const LineCounters& after) {
  std::uint32_t errors = 0;
  if (after.bufferOverrun != before.bufferOverrun) errors |= kLineErrorInputOverflow;
  if (after.overrun != before.overrun) errors |= kLineErrorOverrun;
  if (after.parity != before.parity) errors |= kLineErrorParity;
  if (after.frame != before.frame) errors |= kLineErrorFraming;
  if (after.breaks != before.breaks) errors |= kLineErrorBreak;
  return errors;
}

}  // namespace dob::serial
