// Runs a device model on a fake line in the writer's thread, for tests of a driver's link without a
// pseudo-terminal: every block the driver writes goes to the model at once, and its answers, with the
// scripted faults, become the line's incoming bytes. Delays are not kept (the bytes are there at once, in
// order); a silenced answer is never sent, so the driver's next read times out at once on the line's clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/serial/fakeline.h"
#include "simulators/common/device.h"
#include "simulators/common/faults.h"

namespace dob::sim {

class FakeLineDevice final : public DeviceLink {
 public:
  // Installs the line's write hook; both must outlive the device.
  FakeLineDevice(DeviceModel& model, serial::FakeLine& line);

  // Faults for the answer with this number (1 for the first answer), or for the next one.
  void faultReply(std::size_t replyNumber, Fault fault);
  void faultNextReply(Fault fault);
  // The line hangs up in place of the answer with this number: that read and every later read and write fail.
  void hangUpAtReply(std::size_t replyNumber);
  std::size_t replyCount() const { return replies_; }

  void reply(Reply reply) override;
  using DeviceLink::reply;
  void send(std::vector<std::uint8_t> bytes, std::chrono::milliseconds delay) override;

 private:
  DeviceModel& model_;
  serial::FakeLine& line_;
  FaultScript faults_;
  std::size_t replies_ = 0;
  std::optional<std::size_t> hangUpAt_;
};

}  // namespace dob::sim
