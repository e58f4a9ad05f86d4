/*
 * Sits between the simulator and a device model and collects each frame the driver sends before
 * passing it on whole. It counts the frames of the armed step's name, and at the chosen occurrence
 * either cuts the line or arms the Answers link to drop, hold or cut on one of the device's later
 * answers. A held answer is released when the next byte arrives. All state is under one recursive
 * mutex, which onByte holds while the device and its answers run.
 */
#include "simulators/common/stepfaults.h"

#include <algorithm>
#include <utility>

namespace dob::sim {

// The device's answers as the line lets them through.
class StepFaultLine::Answers final : public DeviceLink {
 public:
  Answers(StepFaultLine& line, DeviceLink& link) : line_(line), link_(link) {}
  void reply(Reply reply) override {
    if (line_.cut_) return;
    // Example: with answer 3, answersToPass_ is 2; the first two replies pass and count it down to
    // 0, and the third meets the fault.
    if (!line_.answerArmed_ || line_.answersToPass_ > 0) {
      if (line_.answerArmed_) --line_.answersToPass_;
      link_.reply(std::move(reply));
      return;
    }
    line_.answerArmed_ = false;
    switch (line_.fault_->kind) {
      case StepFault::Kind::dropAnswer:
        return;
      case StepFault::Kind::delayAnswer:
        line_.held_ = std::move(reply);
        return;
      case StepFault::Kind::cutAfterFrame:
        line_.startCut(line_.fault_->cutBytes);
        return;
      case StepFault::Kind::cutBeforeFrame:
        link_.reply(std::move(reply));
        return;
    }
  }
  using DeviceLink::reply;
  void send(std::vector<std::uint8_t> bytes, std::chrono::milliseconds delay) override {
    if (!line_.cut_) link_.send(std::move(bytes), delay);
  }

 private:
  StepFaultLine& line_;
  DeviceLink& link_;
};

void StepFaultLine::arm(StepFault fault) {
  std::lock_guard lock(mutex_);
  fault_ = std::move(fault);
  seen_ = 0;
  met_ = false;
  answerArmed_ = false;
  answersToPass_ = 0;
}

void StepFaultLine::onStep(std::function<void()> hook) {
  std::lock_guard lock(mutex_);
  hook_ = std::move(hook);
}

bool StepFaultLine::met() const {
  std::lock_guard lock(mutex_);
  return met_;
}

bool StepFaultLine::isCut() const {
  std::lock_guard lock(mutex_);
  return cut_;
}

void StepFaultLine::restore() {
  std::lock_guard lock(mutex_);
  cut_ = false;
  cutLeft_ = 0;
}

void StepFaultLine::startCut(std::size_t bytes) {
  cut_ = true;
  cutLeft_ = bytes;
}

void StepFaultLine::onByte(std::uint8_t byte, DeviceLink& link) {
  std::lock_guard lock(mutex_);
  // A held answer goes out before the new byte is handled, so the driver sees it only after it has
  // given up waiting and sent more.
  if (held_) {
    link.reply(std::move(*held_));
    held_.reset();
  }
  if (cut_) {
    // With cutLeft_ 3, three bytes are swallowed and the third ends the cut; with 0 the line stays
    // cut until restore().
    if (cutLeft_ > 0 && --cutLeft_ == 0) cut_ = false;
    return;
  }
  if (!inFrame_ && !frames_.startsFrame(byte)) {
    forward(byte, link);
    return;
  }
  inFrame_ = true;
  frame_.push_back(byte);
  if (frames_.isWhole(frame_)) frameComplete(link);
}

void StepFaultLine::forward(std::uint8_t byte, DeviceLink& link) {
  Answers answers(*this, link);
  device_.onByte(byte, answers);
}

void StepFaultLine::frameComplete(DeviceLink& link) {
  std::vector<std::uint8_t> frame = std::move(frame_);
  frame_.clear();
  inFrame_ = false;
  bool step = false;
  if (fault_ && !met_) {
    const std::optional<std::string> name = frames_.stepOf(frame);
    // seen_ counts only frames named by the armed fault while it is unmet, because ++seen_ runs
    // only after the name matches.
    step = name && *name == fault_->mnemonic && ++seen_ == fault_->occurrence;
  }
  if (step) {
    met_ = true;
    // For a cut before the frame, the function returns before forwarding, so the device never gets
    // the frame's bytes.
    if (fault_->kind == StepFault::Kind::cutBeforeFrame) {
      startCut(fault_->cutBytes);
      if (hook_) hook_();
      return;
    }
    answerArmed_ = true;
    // An answer below 1 is treated as 1.
    answersToPass_ = std::max(0, fault_->answer - 1);
  }
  for (std::uint8_t byte : frame) forward(byte, link);
  if (step && hook_) hook_();
}

}  // namespace dob::sim
