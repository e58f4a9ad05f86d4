// A serial line as the device protocols use it: settings, byte transfer with per-byte time-outs, purge,
// break, modem lines. TermiosLine drives a real terminal device; FakeLine (fakeline.h) stands in for tests
// where a pseudo-terminal cannot show modem lines, break or line errors.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <system_error>

namespace dob::serial {

using std::chrono::milliseconds;

// Line codes keep the numbers the drivers' configuration records store.
enum class Parity : std::uint8_t { none = 0, odd = 1, even = 2, mark = 3, space = 4 };
enum class StopBits : std::uint8_t { one = 0, onePointFive = 1, two = 2 };
enum class DtrControl : std::uint8_t { off = 0, on = 1, handshake = 2 };
enum class RtsControl : std::uint8_t { off = 0, on = 1, handshake = 2, toggle = 3 };

struct LineSettings {
  std::uint32_t speed = 9600;  // bit/s; any rate the device accepts, standard or not
  std::uint8_t dataBits = 8;   // 5 to 8
  Parity parity = Parity::none;
  StopBits stopBits = StopBits::one;
  bool ctsOutputFlow = false;  // output waits for CTS
  bool dsrOutputFlow = false;  // output waits for DSR (no Linux equivalent: refused)
  DtrControl dtr = DtrControl::off;
  RtsControl rts = RtsControl::off;
  bool xonXoffOutput = false;  // output stops on XOFF received
  bool xonXoffInput = false;   // XOFF sent when the input queue fills
  std::uint8_t xonChar = 0x11;
  std::uint8_t xoffChar = 0x13;

  friend bool operator==(const LineSettings&, const LineSettings&) = default;
};

// Modem-status bits, numbered as the drivers read them.
inline constexpr std::uint8_t kModemCts = 0x10;
inline constexpr std::uint8_t kModemDsr = 0x20;
inline constexpr std::uint8_t kModemRing = 0x40;
inline constexpr std::uint8_t kModemDcd = 0x80;

// Line-error bits collected since the last takeLineErrors.
inline constexpr std::uint32_t kLineErrorInputOverflow = 0x01;  // the driver's input buffer overflowed
inline constexpr std::uint32_t kLineErrorOverrun = 0x02;        // the receiver lost a byte
inline constexpr std::uint32_t kLineErrorParity = 0x04;
inline constexpr std::uint32_t kLineErrorFraming = 0x08;
inline constexpr std::uint32_t kLineErrorBreak = 0x10;

// Which waiting bytes a purge drops.
enum class PurgeScope { input, output, both };

enum class IoStatus {
  ok,       // every byte transferred
  timeout,  // the time-out passed first
  ioError,  // the device failed or hung up; IoResult::error tells why
};

struct IoResult {
  IoStatus status = IoStatus::ok;
  std::size_t count = 0;   // bytes transferred (also on time-out or error)
  std::error_code error;   // set for ioError (errno value)

  bool ok() const { return status == IoStatus::ok; }
};

// How an open failed, in the classes the drivers report.
enum class OpenFailure {
  none,
  notFound,      // no such port, or the path is not a terminal
  accessDenied,  // the port is held by another user of it, or permissions refuse it
  other,         // anything else, also settings the line cannot take
};
OpenFailure classifyOpenError(std::error_code error);

class ISerialLine {
 public:
  virtual ~ISerialLine() = default;

  // Applies new settings to the open line (speed, framing, flow control, initial DTR/RTS state).
  virtual std::error_code configure(const LineSettings& settings) = 0;

  // Reads one byte, waiting at most `timeout` for it (0: only what has already arrived).
  virtual IoResult readByte(std::uint8_t& byte, milliseconds timeout) = 0;

  // Writes all bytes; the whole write may take up to `timeoutPerByte` for each byte.
  virtual IoResult write(std::span<const std::uint8_t> bytes, milliseconds timeoutPerByte) = 0;

  // Drops what waits: received and not yet read (input), written and not yet sent (output), or both.
  virtual std::error_code purge(PurgeScope scope = PurgeScope::both) = 0;

  // Waits until every written byte has left the line (ok), or the time-out passes (timeout).
  virtual IoResult drainOutput(milliseconds timeout) = 0;

  // Holds or ends the break condition on the transmit line.
  virtual std::error_code setBreak(bool on) = 0;

  virtual std::error_code setDtr(bool on) = 0;
  virtual std::error_code setRts(bool on) = 0;

  // The modem-status byte (kModem* bits); empty when the line cannot tell.
  virtual std::optional<std::uint8_t> modemStatus() = 0;

  // Line errors seen since the previous call (kLineError* bits); the call clears them.
  virtual std::uint32_t takeLineErrors() = 0;

  // Waits; every wait a protocol needs on this line goes through here so tests can replace the clock.
  virtual void sleep(milliseconds duration) = 0;

  // Break of the given length, then the pause (none when 0).
  std::error_code sendBreak(milliseconds length, milliseconds pauseAfter = milliseconds{0});

  IoResult write(std::uint8_t byte, milliseconds timeoutPerByte) {
    return write(std::span<const std::uint8_t>(&byte, 1), timeoutPerByte);
  }
};

}  // namespace dob::serial
