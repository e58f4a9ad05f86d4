#include "simulators/common/faults.h"

#include <algorithm>

namespace dob::sim {

Fault Fault::delayBy(std::chrono::milliseconds delay) {
  Fault fault;
  fault.kind = Kind::delay;
  fault.delay = delay;
  return fault;
}

Fault Fault::silence() {
  Fault fault;
  fault.kind = Kind::silence;
  return fault;
}

Fault Fault::badCheck() {
  Fault fault;
  fault.kind = Kind::badCheck;
  return fault;
}

Fault Fault::extraBytes(std::vector<std::uint8_t> bytes, bool before) {
  Fault fault;
  fault.kind = Kind::extraBytes;
  fault.bytes = std::move(bytes);
  fault.before = before;
  return fault;
}

Fault Fault::truncate(std::size_t keep) {
  Fault fault;
  fault.kind = Kind::truncate;
  fault.keep = keep;
  return fault;
}

void FaultScript::add(std::size_t replyNumber, Fault fault) { faults_.emplace(replyNumber, std::move(fault)); }

std::vector<Fault> FaultScript::take(std::size_t replyNumber) {
  std::vector<Fault> taken;
  auto [first, last] = faults_.equal_range(replyNumber);
  for (auto it = first; it != last; ++it) {
    taken.push_back(std::move(it->second));
  }
  faults_.erase(first, last);
  return taken;
}

namespace {

bool has(const std::vector<Fault>& faults, Fault::Kind kind) {
  return std::any_of(faults.begin(), faults.end(), [kind](const Fault& fault) { return fault.kind == kind; });
}

}  // namespace

FaultedReply applyFaults(Reply reply, const std::vector<Fault>& faults, const DeviceModel& model) {
  FaultedReply result;
  if (has(faults, Fault::Kind::silence)) {
    result.silenced = true;
    return result;
  }
  if (has(faults, Fault::Kind::badCheck)) {
    model.corruptCheck(reply);
  }
  for (const Fault& fault : faults) {
    if (fault.kind == Fault::Kind::truncate && fault.keep < reply.bytes.size()) {
      reply.bytes.resize(fault.keep);
    }
  }
  std::vector<std::uint8_t> before;
  std::vector<std::uint8_t> after;
  for (const Fault& fault : faults) {
    if (fault.kind == Fault::Kind::extraBytes) {
      auto& target = fault.before ? before : after;
      target.insert(target.end(), fault.bytes.begin(), fault.bytes.end());
    }
    if (fault.kind == Fault::Kind::delay) {
      result.delay += fault.delay;
    }
  }
  result.bytes = std::move(before);
  result.bytes.insert(result.bytes.end(), reply.bytes.begin(), reply.bytes.end());
  result.bytes.insert(result.bytes.end(), after.begin(), after.end());
  return result;
}

}  // namespace dob::sim
