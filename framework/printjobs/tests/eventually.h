// Waiting in tests for something other threads do: the condition is looked at every millisecond, for at most
// ten seconds.
#pragma once

#include <chrono>
#include <thread>

namespace dob::testing {

// False when the condition never held.
template <class Condition>
bool eventually(Condition condition) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace dob::testing
