// Counts and times the calls a driver makes into this process's host objects. Every method call that arrives
// from another process runs through the stub of its interface; installCallCounters() wraps the stubs of the
// host-side interfaces in counting ones (through the marshaller registry, which lets a later registration
// replace an earlier one). QueryInterface and Release messages do not run through stubs and are not counted.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace roadbench {

struct InterfaceCalls {
  std::string name;
  uint64_t calls = 0;
  double hostSeconds = 0;  // time spent in the stub: unpacking, the host object's work, packing the reply
  int64_t firstNs = 0;     // steady clock of the first call's start and the last call's end
  int64_t lastNs = 0;
};

// Wraps the stubs; call after the interfaces' marshallers are registered, before any connection.
void installCallCounters();
void resetCallCounters();
// The interfaces that were called since the last reset, in a fixed order.
std::vector<InterfaceCalls> callCounts();

}  // namespace roadbench
