/*
 * Connects a device model to a fake serial line in the writer's own thread. The line's write hook
 * hands each written byte to the model. The model's replies come back through reply, which numbers
 * them, applies the hang-up or the scripted faults for that number, and queues the result as the
 * line's incoming bytes.
 */
#include "simulators/common/fakelinedevice.h"

#include <cerrno>
#include <system_error>

namespace dob::sim {

FakeLineDevice::FakeLineDevice(DeviceModel& model, serial::FakeLine& line) : model_(model), line_(line) {
  line_.setWriteHook([this](std::span<const std::uint8_t> bytes) {
    for (std::uint8_t byte : bytes) model_.onByte(byte, *this);
  });
}

void FakeLineDevice::faultReply(std::size_t replyNumber, Fault fault) { faults_.add(replyNumber, std::move(fault)); }

void FakeLineDevice::faultNextReply(Fault fault) { faults_.add(replies_ + 1, std::move(fault)); }

void FakeLineDevice::hangUpAtReply(std::size_t replyNumber) { hangUpAt_ = replyNumber; }

void FakeLineDevice::reply(Reply reply) {
  ++replies_;
  // With a hang-up at 3, reply 3 queues the read failure and the write failure once; replies 4, 5
  // and later are dropped without touching the line.
  if (hangUpAt_ && replies_ >= *hangUpAt_) {
    if (replies_ == *hangUpAt_) {
      const std::error_code hungUp(EIO, std::generic_category());
      line_.queueReadFailure(hungUp);
      line_.failWrites(hungUp);
    }
    return;
  }
  const FaultedReply faulted = applyFaults(std::move(reply), faults_.take(replies_), model_);
  if (!faulted.silenced) line_.queueIncoming(faulted.bytes);
}

// The delay is not kept: the bytes are queued at once, behind any earlier ones.
void FakeLineDevice::send(std::vector<std::uint8_t> bytes, std::chrono::milliseconds) { line_.queueIncoming(bytes); }

}  // namespace dob::sim
