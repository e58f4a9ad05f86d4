/*
 * Holds a script of request and reply steps and matches incoming bytes against the current step
 * only. A completed match sends the step's reply and moves the atomic step count on.
 */
#include "simulators/common/scripted.h"

#include <algorithm>

namespace dob::sim {

ScriptedDevice& ScriptedDevice::expect(std::vector<std::uint8_t> request, Reply reply) {
  steps_.push_back({std::move(request), std::move(reply)});
  return *this;
}

ScriptedDevice& ScriptedDevice::expect(std::string_view request, std::string_view reply) {
  return expect(std::vector<std::uint8_t>(request.begin(), request.end()), Reply::of(reply));
}

void ScriptedDevice::onByte(std::uint8_t byte, DeviceLink& link) {
  std::size_t done = stepsDone_.load();
  if (done >= steps_.size()) {
    return;
  }
  const Step& step = steps_[done];
  pending_.push_back(byte);
  // Trims the buffer from the front to the request's length, so only the latest bytes are
  // compared: with request "AB", receiving X, A, B leaves A, B and matches. An empty request
  // matches on the first byte.
  if (pending_.size() > step.request.size()) {
    pending_.erase(pending_.begin(), pending_.end() - static_cast<std::ptrdiff_t>(step.request.size()));
  }
  if (!std::equal(pending_.begin(), pending_.end(), step.request.begin(), step.request.end())) {
    return;
  }
  pending_.clear();
  if (!step.reply.bytes.empty()) {
    link.reply(step.reply);
  }
  stepsDone_.store(done + 1);
}

}  // namespace dob::sim
