/*
 * Simulates port switches. One derives its channel from the DTR and RTS levels. One steps a
 * channel counter on DTR edges while an RTS selection is open and shows the channel in the
 * modem-status byte. One watches the byte stream for a '$$$' command with a channel byte and
 * forwards the other bytes to the device on the chosen channel.
 */
#include "simulators/common/multiplexers.h"

namespace dob::sim {

unsigned elzabChannel(bool dtr, bool rts) {
  if (rts) {
    return dtr ? 2 : 1;
  }
  return dtr ? 4 : 3;
}

FalwiSwitch::FalwiSwitch(serial::FakeLine& line, unsigned startChannel)
    : line_(line), channel_(startChannel), lastDtr_(line.dtr()), lastRts_(line.rts()) {
  line_.setLinesChangedHook([this] { linesChanged(); });
  // The channel sits in the high four bits, so channel 5 reads as 0x50; a stuck switch reads 0.
  line_.setModemStatusSource([this] { return static_cast<std::uint8_t>(stuck_ ? 0 : (channel_ & 0x0F) << 4); });
}

void FalwiSwitch::linesChanged() {
  bool dtr = line_.dtr();
  bool rts = line_.rts();
  if (lastRts_ && !rts && dtr) {
    selecting_ = true;
  } else if (rts) {
    selecting_ = false;
  }
  if (selecting_ && dtr && !lastDtr_) {
    // Wraps from 15 back to 1: 15 % 15 + 1 is 1, and 7 gives 8.
    channel_ = channel_ % 15 + 1;
    ++steps_;
  }
  lastDtr_ = dtr;
  lastRts_ = rts;
}

std::optional<unsigned> Mpx4sCommandParser::feed(std::uint8_t byte, std::vector<std::uint8_t>& passed) {
  constexpr std::uint8_t dollar = 0x24;
  // After three dollars, a byte from 1 to 8 completes the command; any other byte flushes the held
  // dollars as data, ahead of itself.
  if (dollars_ == 3 && byte >= 1 && byte <= Mpx4sSwitch::kChannels) {
    dollars_ = 0;
    return byte;
  }
  if (byte == dollar) {
    if (dollars_ == 3) {
      // A fourth dollar passes the oldest one on and keeps three held, so '$$$$' followed by byte
      // 2 passes one '$' and selects channel 2.
      passed.push_back(dollar);  // the last three '$' may still make a command
    } else {
      ++dollars_;
    }
    return std::nullopt;
  }
  passed.insert(passed.end(), dollars_, dollar);
  dollars_ = 0;
  passed.push_back(byte);
  return std::nullopt;
}

void Mpx4sSwitch::attach(unsigned channel, DeviceModel& device) {
  if (channel >= 1 && channel <= kChannels) {
    devices_[channel] = &device;
  }
}

void Mpx4sSwitch::onByte(std::uint8_t byte, DeviceLink& link) {
  std::vector<std::uint8_t> passed;
  // Command bytes select a channel and are never forwarded; until the first command the channel is
  // 0, where no device can be attached, so bytes are dropped.
  if (auto selected = parser_.feed(byte, passed)) {
    channel_.store(*selected);
    return;
  }
  DeviceModel* device = devices_[channel_.load()];
  if (device == nullptr) {
    return;
  }
  for (std::uint8_t forwarded : passed) {
    device->onByte(forwarded, link);
  }
}

}  // namespace dob::sim
