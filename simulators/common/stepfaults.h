// The line to a simulated device with a fault at one step of a driver's work, for the fault tables of the drivers.
// A step is the Nth whole frame of a given name (a command's mnemonic) that the driver sends. At that step:
//  - dropAnswer: the device carries the frame out and its answer to the next request is lost (or, with `answer`
//    above 1, the answer it gives that many answers after the frame: the ones before it pass);
//  - delayAnswer: that answer comes late, after the driver gave up waiting and just before its next byte reaches
//    the device;
//  - cutAfterFrame: the device carries the frame out, then the line is cut as that answer comes: neither way passes
//    anything until the driver has sent `cutBytes` more bytes into it (0: until restore());
//  - cutBeforeFrame: the line is cut as the frame goes out: the device never receives it.
// Frames are handed to the device whole once their last byte came (a driver waits for no answer inside a frame);
// bytes outside a frame pass one by one. Where a frame starts and ends and what its step is named, the device's
// FrameSteps say.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "simulators/common/device.h"

namespace dob::sim {

struct StepFault {
  enum class Kind { dropAnswer, delayAnswer, cutAfterFrame, cutBeforeFrame };
  Kind kind = Kind::dropAnswer;
  std::string mnemonic;  // the step's name
  int occurrence = 1;
  std::size_t cutBytes = 0;
  int answer = 1;  // which of the device's answers after the frame meets the fault (1: the first)
};

// A device's frames on the line, as the faulty line tells them apart.
class FrameSteps {
 public:
  virtual ~FrameSteps() = default;
  // A byte outside a frame that starts one.
  virtual bool startsFrame(std::uint8_t byte) const = 0;
  // The frame, with the byte just added, is whole (or too long to be one).
  virtual bool isWhole(const std::vector<std::uint8_t>& frame) const = 0;
  // The name of a whole frame's step; nothing for a frame that is none.
  virtual std::optional<std::string> stepOf(const std::vector<std::uint8_t>& frame) const = 0;
};

// Runs on the simulator's thread (or in the writer's, on a fake line), as the device does; a test arms, restores
// and reads it from its own thread while that runs (one lock; the hook runs under it and may use the line).
class StepFaultLine : public DeviceModel {
 public:
  StepFaultLine(DeviceModel& device, const FrameSteps& frames) : device_(device), frames_(frames) {}

  // The fault for the steps to come (one at a time; arming again replaces one not yet met).
  void arm(StepFault fault);
  // Called when the armed step is met, once its frame has been handed to the device (or lost, for a cut before it).
  void onStep(std::function<void()> hook);
  // Ends a cut.
  void restore();
  // The armed fault's step has been met.
  bool met() const;
  bool isCut() const;

  void onByte(std::uint8_t byte, DeviceLink& link) override;
  void corruptCheck(Reply& reply) const override { device_.corruptCheck(reply); }

 private:
  class Answers;
  void forward(std::uint8_t byte, DeviceLink& link);
  void frameComplete(DeviceLink& link);
  void startCut(std::size_t bytes);

  DeviceModel& device_;
  const FrameSteps& frames_;
  mutable std::recursive_mutex mutex_;  // guards everything below
  std::optional<StepFault> fault_;
  std::function<void()> hook_;
  int seen_ = 0;
  bool met_ = false;
  bool answerArmed_ = false;  // an answer after the step meets the fault
  int answersToPass_ = 0;     // answers that pass before the one that meets it
  std::optional<Reply> held_;
  bool cut_ = false;
  std::size_t cutLeft_ = 0;  // 0 while cut: until restore()
  std::vector<std::uint8_t> frame_;
  bool inFrame_ = false;
};

}  // namespace dob::sim
