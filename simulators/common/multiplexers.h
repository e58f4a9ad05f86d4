// Simulated port multiplexers. The Elzab and FALWI switches are driven by the modem lines, so they sit on a
// FakeLine; the MPX4s switch is commanded by bytes, so it is a device model that routes to the devices on
// its channels.
#pragma once

#include "platform/serial/fakeline.h"
#include "simulators/common/device.h"

#include <array>
#include <atomic>
#include <optional>
#include <vector>

namespace dob::sim {

// The Elzab four-channel switch: DTR off, RTS on is 1; both on 2; both off 3; DTR on, RTS off 4.
unsigned elzabChannel(bool dtr, bool rts);

class ElzabSwitch {
 public:
  explicit ElzabSwitch(serial::FakeLine& line) : line_(line) {}
  unsigned channel() const { return elzabChannel(line_.dtr(), line_.rts()); }

 private:
  serial::FakeLine& line_;
};

// The FALWI switch of 15 channels. RTS falling while DTR is on starts a selection, RTS rising ends it; during
// a selection every rising edge of DTR steps to the next channel (15 is followed by 1). The modem-status
// byte shows the channel in its high four bits (CTS the lowest, then DSR, RI and DCD). Installs itself as
// the line's hooks.
class FalwiSwitch {
 public:
  explicit FalwiSwitch(serial::FakeLine& line, unsigned startChannel = 1);

  unsigned channel() const { return channel_; }
  bool selecting() const { return selecting_; }
  unsigned steps() const { return steps_; }
  // A stuck switch shows no channel at all (status 0) and never matches.
  void setStuck(bool stuck) { stuck_ = stuck; }

 private:
  void linesChanged();

  serial::FakeLine& line_;
  unsigned channel_;
  unsigned steps_ = 0;
  bool stuck_ = false;
  bool lastDtr_;
  bool lastRts_;
  bool selecting_ = false;
};

// Reads the MPX4s command "$$$" followed by a channel byte 1 to 8 out of a byte stream; other bytes pass.
class Mpx4sCommandParser {
 public:
  // The channel when `byte` completes a command; otherwise the bytes that pass on (none while a
  // command may be starting) are appended to `passed`.
  std::optional<unsigned> feed(std::uint8_t byte, std::vector<std::uint8_t>& passed);

 private:
  unsigned dollars_ = 0;
};

// The MPX4s switch of 8 channels as a device model: commands select the channel, every other byte goes to the
// device attached there (and is dropped when none is). Answers of the devices go out as their own.
class Mpx4sSwitch final : public DeviceModel {
 public:
  static constexpr unsigned kChannels = 8;

  // Before the simulator starts.
  void attach(unsigned channel, DeviceModel& device);
  unsigned channel() const { return channel_.load(); }  // 0 before the first command

  void onByte(std::uint8_t byte, DeviceLink& link) override;

 private:
  Mpx4sCommandParser parser_;
  std::array<DeviceModel*, kChannels + 1> devices_{};
  std::atomic<unsigned> channel_{0};
};

}  // namespace dob::sim
