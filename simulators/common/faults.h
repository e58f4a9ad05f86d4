// Faults a test scripts into a simulated device's answers.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "simulators/common/device.h"

namespace dob::sim {

struct Fault {
  enum class Kind {
    delay,       // the answer leaves after `delay` (later answers wait behind it)
    silence,     // the answer is never sent
    badCheck,    // the answer's check code is spoiled (DeviceModel::corruptCheck)
    extraBytes,  // `bytes` go out before or after the answer
    truncate,    // only the first `keep` bytes of the answer go out
  };
  Kind kind = Kind::delay;
  std::chrono::milliseconds delay{0};
  std::vector<std::uint8_t> bytes;
  bool before = false;
  std::size_t keep = 0;

  static Fault delayBy(std::chrono::milliseconds delay);
  static Fault silence();
  static Fault badCheck();
  static Fault extraBytes(std::vector<std::uint8_t> bytes, bool before = false);
  static Fault truncate(std::size_t keep);
};

// The faults for answers by number (1 for the device's first answer). Not locked: the simulator guards it.
class FaultScript {
 public:
  void add(std::size_t replyNumber, Fault fault);
  // Takes (and forgets) the faults of one answer.
  std::vector<Fault> take(std::size_t replyNumber);
  bool empty() const { return faults_.empty(); }

 private:
  std::multimap<std::size_t, Fault> faults_;
};

// What the faults make of one answer: the bytes to send (none for silence) and the delay before them.
struct FaultedReply {
  std::vector<std::uint8_t> bytes;
  std::chrono::milliseconds delay{0};
  bool silenced = false;
};
FaultedReply applyFaults(Reply reply, const std::vector<Fault>& faults, const DeviceModel& model);

}  // namespace dob::sim
