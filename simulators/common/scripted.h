// A device that answers by script: each step waits for its request and then gives its answer; the steps
// run in order. Bytes that match no step are kept only in the simulator's journal.
#pragma once

#include "simulators/common/device.h"

#include <atomic>
#include <string_view>
#include <vector>

namespace dob::sim {

class ScriptedDevice final : public DeviceModel {
 public:
  // Adds a step (before start): when the bytes received since the previous step end with `request`,
  // `reply` goes out. An empty reply answers nothing.
  ScriptedDevice& expect(std::vector<std::uint8_t> request, Reply reply);
  ScriptedDevice& expect(std::string_view request, std::string_view reply);

  // Steps completed so far (readable from any thread).
  std::size_t stepsDone() const { return stepsDone_.load(); }
  bool finished() const { return stepsDone() == steps_.size(); }

  void onByte(std::uint8_t byte, DeviceLink& link) override;

 private:
  struct Step {
    std::vector<std::uint8_t> request;
    Reply reply;
  };
  std::vector<Step> steps_;
  std::vector<std::uint8_t> pending_;
  std::atomic<std::size_t> stepsDone_{0};
};

}  // namespace dob::sim
