// A simulated device: a model that answers the bytes a driver sends, and the link it answers through.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace dob::sim {

// One answer of the device. The check code (when the protocol has one) lies at checkOffset with
// checkLength bytes; with checkLength 0 the last byte stands for it.
struct Reply {
  std::vector<std::uint8_t> bytes;
  std::size_t checkOffset = 0;
  std::size_t checkLength = 0;

  static Reply of(std::string_view bytes);
};

class DeviceLink {
 public:
  virtual ~DeviceLink() = default;
  // Sends an answer; the scripted faults for it apply (delay, silence, bad check, extra bytes, truncation).
  virtual void reply(Reply reply) = 0;
  void reply(std::string_view bytes) { reply(Reply::of(bytes)); }
  // Bytes the device sends on its own (busy signals, data it offers) after `delay`. Not an answer: no
  // fault applies and the answer count stays. Everything leaves in the order it was queued.
  virtual void send(std::vector<std::uint8_t> bytes, std::chrono::milliseconds delay = {}) = 0;
};

// Runs on the simulator's thread only.
class DeviceModel {
 public:
  virtual ~DeviceModel() = default;
  // When the simulator starts (a device that speaks first).
  virtual void start(DeviceLink& /*link*/) {}
  virtual void onByte(std::uint8_t byte, DeviceLink& link) = 0;
  // A new line after a cut (Simulator::restoreLine), called on the test's thread while the simulator's thread
  // is stopped: a device drops the exchange the cut broke off, as a register does when its peer goes away.
  virtual void lineRestored() {}
  // Spoils the reply's check code for the bad-check fault. The default changes every check byte: a
  // hexadecimal digit into another digit of the same case, any other byte into its complement.
  virtual void corruptCheck(Reply& reply) const;
};

}  // namespace dob::sim
