// The kernel's terminal settings record (termios2, speeds as plain numbers) and the mapping from
// LineSettings to it. Kept apart from <termios.h>, whose record has a different layout.
#pragma once

#include "platform/serial/line.h"

#include <array>
#include <cstdint>
#include <optional>
#include <system_error>

namespace dob::serial {

struct KernelTermios {
  std::uint32_t iflag = 0;
  std::uint32_t oflag = 0;
  std::uint32_t cflag = 0;
  std::uint32_t lflag = 0;
  std::uint8_t line = 0;
  std::array<std::uint8_t, 19> cc{};
  std::uint32_t ispeed = 0;
  std::uint32_t ospeed = 0;

  friend bool operator==(const KernelTermios&, const KernelTermios&) = default;
};

// The speed field value that says "the rate is in ispeed/ospeed".
inline constexpr std::uint32_t kSpeedOther = 0010000;
// The input flag that marks bad bytes (0xFF 0x00 byte) and doubles a good 0xFF.
inline constexpr std::uint32_t kInputMarking = 0000010;

// Builds the raw-mode record for the settings on top of `termios` (the line discipline and the
// hang-up-on-close flag are kept; everything else is set). Input parity checking is on whenever a parity
// is set, with bad bytes marked (0xFF 0x00 byte) rather than dropped; a literal 0xFF arrives doubled.
// invalid_argument: speed 0, data bits outside 5..8, unknown codes; not_supported: DSR output flow,
// DTR handshake or RTS toggle, which the platform cannot do.
std::error_code applyLineSettings(const LineSettings& settings, KernelTermios& termios);

// The speed code for a standard rate (B9600 ...), or kSpeedOther for any other rate.
std::uint32_t speedCode(std::uint32_t speed);

std::error_code readKernelTermios(int fd, KernelTermios& termios);
std::error_code writeKernelTermios(int fd, const KernelTermios& termios);

// The driver's counters of line errors; empty when the device keeps none (pseudo-terminals).
struct LineCounters {
  std::uint32_t frame = 0;
  std::uint32_t parity = 0;
  std::uint32_t overrun = 0;
  std::uint32_t breaks = 0;
  std::uint32_t bufferOverrun = 0;
};
std::optional<LineCounters> readLineCounters(int fd);

// The kLineError* bits for the counters' growth from `before` to `after`.
std::uint32_t lineErrorsBetween(const LineCounters& before, const LineCounters& after);

}  // namespace dob::serial
