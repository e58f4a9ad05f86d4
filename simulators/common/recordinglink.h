// A device link for tests that drive a device model byte by byte: it keeps everything the device sends (answers
// and bytes of its own) until taken.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "simulators/common/device.h"

namespace dob::sim {

class RecordingLink final : public DeviceLink {
public:
  void reply(Reply reply) override { sent.append(reply.bytes.begin(), reply.bytes.end()); }
  using DeviceLink::reply;
  void send(std::vector<std::uint8_t> bytes, std::chrono::milliseconds) override {
    sent.append(bytes.begin(), bytes.end());
  }
  // What the device sent since the last take.
  std::string take() { return std::exchange(sent, std::string()); }

  std::string sent;
};

}  // namespace dob::sim
