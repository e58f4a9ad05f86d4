#include "simulators/thermal/linefault.h"

#include <utility>

namespace dob::sim::thermal {

// The printer's answers as the line lets them through.
class FaultyLine::Answers final : public DeviceLink {
 public:
  Answers(FaultyLine& line, DeviceLink& link) : line_(line), link_(link) {}
  void reply(Reply reply) override {
    if (line_.cut_) return;
    if (!std::exchange(line_.answerArmed_, false)) {
      link_.reply(std::move(reply));
      return;
    }
    switch (line_.fault_->kind) {
      case LineFault::Kind::dropAnswer:
        return;
      case LineFault::Kind::delayAnswer:
        line_.held_ = std::move(reply);
        return;
      case LineFault::Kind::cutAfterFrame:
        line_.startCut(line_.fault_->cutBytes);
        return;
      case LineFault::Kind::cutBeforeFrame:
        link_.reply(std::move(reply));
        return;
    }
  }
  using DeviceLink::reply;
  void send(std::vector<std::uint8_t> bytes, std::chrono::milliseconds delay) override {
    if (!line_.cut_) link_.send(std::move(bytes), delay);
  }

 private:
  FaultyLine& line_;
  DeviceLink& link_;
};

void FaultyLine::arm(LineFault fault) {
  std::lock_guard lock(mutex_);
  fault_ = std::move(fault);
  seen_ = 0;
  met_ = false;
  answerArmed_ = false;
}

void FaultyLine::onStep(std::function<void()> hook) {
  std::lock_guard lock(mutex_);
  hook_ = std::move(hook);
}

bool FaultyLine::met() const {
  std::lock_guard lock(mutex_);
  return met_;
}

bool FaultyLine::isCut() const {
  std::lock_guard lock(mutex_);
  return cut_;
}

void FaultyLine::restore() {
  std::lock_guard lock(mutex_);
  cut_ = false;
  cutLeft_ = 0;
}

void FaultyLine::startCut(std::size_t bytes) {
  cut_ = true;
  cutLeft_ = bytes;
}

void FaultyLine::onByte(std::uint8_t byte, DeviceLink& link) {
  std::lock_guard lock(mutex_);
  if (held_) {
    link.reply(std::move(*held_));
    held_.reset();
  }
  if (cut_) {
    if (cutLeft_ > 0 && --cutLeft_ == 0) cut_ = false;
    return;
  }
  if (!inFrame_ && byte != static_cast<std::uint8_t>(kEsc)) {
    forward(byte, link);
    return;
  }
  const bool closing = inFrame_ && !frame_.empty() && frame_.back() == static_cast<std::uint8_t>(kEsc) && byte == '\\';
  inFrame_ = true;
  frame_.push_back(byte);
  if (closing || frame_.size() > kLongestFrame + 4) frameComplete(link);
}

void FaultyLine::forward(std::uint8_t byte, DeviceLink& link) {
  Answers answers(*this, link);
  printer_.onByte(byte, answers);
}

void FaultyLine::frameComplete(DeviceLink& link) {
  std::vector<std::uint8_t> frame = std::move(frame_);
  frame_.clear();
  inFrame_ = false;
  bool step = false;
  if (fault_ && !met_ && frame.size() >= 4) {
    const std::string body(frame.begin() + 2, frame.end() - 2);
    const std::optional<Command> command = parseBody(body);
    step = command && command->mnemonic == fault_->mnemonic && ++seen_ == fault_->occurrence;
  }
  if (step) {
    met_ = true;
    if (fault_->kind == LineFault::Kind::cutBeforeFrame) {
      startCut(fault_->cutBytes);
      if (hook_) hook_();
      return;
    }
    answerArmed_ = true;
  }
  for (std::uint8_t byte : frame) forward(byte, link);
  if (step && hook_) hook_();
}

}  // namespace dob::sim::thermal
