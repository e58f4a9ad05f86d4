// A serial line on a Linux terminal device (serial port, USB adapter, pseudo-terminal). One thread at a
// time uses a line.
#pragma once

#include "platform/os/clock.h"
#include "platform/serial/line.h"
#include "platform/serial/markeddecoder.h"
#include "platform/serial/termiosmap.h"

#include <memory>
#include <optional>
#include <string>
#include <system_error>

namespace dob::serial {

// How long an open refused for the moment is tried again, and the pause between the tries. Real time: what is
// waited for is another process letting go of the line, which no clock of this process makes sooner.
inline constexpr milliseconds kOpenPatience{5000};
inline constexpr milliseconds kOpenRetryPause{50};

struct OpenOptions {
  // The clock of this line's waits and time-outs; the process clock (dob::os::processClock) when null.
  os::Clock* clock = nullptr;
  // How long a refusal that passes is tried again (open); kOpenPatience unless a caller needs a shorter bound.
  milliseconds patience = kOpenPatience;
};

class TermiosLine final : public ISerialLine {
 public:
  // Opens the terminal at `path` for this process alone (an advisory lock plus the terminal's exclusive mode),
  // saves its settings and modem lines, and applies `settings` in raw mode. The path is opened as it is; it
  // must name a character device that is a terminal. On failure returns null and sets `error` (errno values:
  // ENOENT no such device, ENOTTY not a terminal, EWOULDBLOCK or EBUSY held by another user, EACCES
  // permissions, EINVAL or ENOTSUP settings the line cannot take); nothing stays open.
  // A refusal that may pass (EWOULDBLOCK: another process holds the line's lock, as one that is ending still
  // does; EBUSY, EAGAIN, EINTR from the terminal) is tried again every kOpenRetryPause until the open succeeds or
  // `options.patience` has passed; the error is then the last try's. A lock that this process holds itself
  // (lineholder.h) is no refusal that passes.
  static std::unique_ptr<TermiosLine> open(const std::string& path, const LineSettings& settings,
                                           std::error_code& error, OpenOptions options = {});

  // Wraps a descriptor that someone else opened and keeps: its settings are not saved, applied or
  // restored, and close() leaves the descriptor open.
  static std::unique_ptr<TermiosLine> adopt(int descriptor, OpenOptions options = {});

  ~TermiosLine() override;
  TermiosLine(const TermiosLine&) = delete;
  TermiosLine& operator=(const TermiosLine&) = delete;

  // Puts back the settings and modem lines saved at open, ends exclusivity and closes the device.
  // Does nothing the second time, and nothing to an adopted descriptor but forget it.
  void close();

  bool isOpen() const { return descriptor_ >= 0; }
  int descriptor() const { return descriptor_; }
  const std::string& path() const { return path_; }

  std::error_code configure(const LineSettings& settings) override;
  IoResult readByte(std::uint8_t& byte, milliseconds timeout) override;
  IoResult write(std::span<const std::uint8_t> bytes, milliseconds timeoutPerByte) override;
  using ISerialLine::write;
  std::error_code purge(PurgeScope scope = PurgeScope::both) override;
  IoResult drainOutput(milliseconds timeout) override;
  std::error_code setBreak(bool on) override;
  std::error_code setDtr(bool on) override;
  std::error_code setRts(bool on) override;
  std::optional<std::uint8_t> modemStatus() override;
  std::uint32_t takeLineErrors() override;
  void sleep(milliseconds duration) override;

 private:
  TermiosLine(int descriptor, std::string path, bool foreign, OpenOptions options);
  static std::unique_ptr<TermiosLine> openOnce(const std::string& path, const LineSettings& settings,
                                               std::error_code& error, const OpenOptions& options);
  std::error_code saveDeviceState();
  void restoreDeviceState();
  std::error_code setModemLine(int line, bool on);
  std::error_code readAvailable(bool& nothingRead);
  os::Clock& clock() const;

  int descriptor_ = -1;
  std::string path_;
  bool foreign_ = false;
  bool exclusive_ = false;  // this line set the terminal's exclusive mode
  os::Clock* clock_ = nullptr;
  std::optional<KernelTermios> savedTermios_;
  std::optional<int> savedModemLines_;
  std::optional<LineCounters> counters_;
  MarkedInputDecoder decoder_;
};

}  // namespace dob::serial
