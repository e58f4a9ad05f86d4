// A line that takes every byte and answers none, for a port nothing talks through: the makers' library stand-ins
// that keep the register in a data folder still ask who holds the port their configuration names, so a test makes
// that name stand for a silent line of its own, which no other test and no other program of the machine holds.
#pragma once

#include "platform/os/registry.h"
#include "platform/serial/portname.h"
#include "simulators/common/simulator.h"

#include <cstdint>
#include <string>

namespace dob::sim {

// A device that takes every byte and answers none.
class SilentModel final : public DeviceModel {
 public:
  void onByte(std::uint8_t, DeviceLink&) override {}
};

// A silent device running on a pseudo-terminal of its own for as long as the object lives.
class SilentLine {
 public:
  SilentLine() { simulator_.start(); }
  ~SilentLine() { simulator_.stop(); }
  SilentLine(const SilentLine&) = delete;
  SilentLine& operator=(const SilentLine&) = delete;
  // The terminal's path, for the port name to stand for.
  const std::string& path() const { return simulator_.portName(); }
  // Makes the port name `comName` ("COM1") stand for this line in the registry the process uses now (DOBMAR_REGISTRY),
  // which the programs it starts read too; false when the registry cannot be written.
  bool standFor(const std::string& comName) const {
    const bool stored = serial::storePortPath(comName, path()) == ERROR_SUCCESS;
    os::resetRegistryStore();
    return stored;
  }

 private:
  SilentModel model_;
  Simulator simulator_{model_};
};

}  // namespace dob::sim
