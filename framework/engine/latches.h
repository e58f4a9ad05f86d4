#pragma once
// Taking stored values out of a proxy for its replay: each take holds the proxy's lock only while it reads and
// clears, so that the host call that follows runs without it.

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace dob::engine::latch {

// True once when the flag was set; the flag is cleared.
inline bool takeFlag(std::mutex& lock, bool& flag) {
  std::lock_guard guard(lock);
  return std::exchange(flag, false);
}

// The value when it is not 0; the value becomes 0.
inline int32_t takeValue(std::mutex& lock, int32_t& value) {
  std::lock_guard guard(lock);
  return std::exchange(value, 0);
}

// A copy of the value when its pending flag was set; the flag is cleared.
template <typename T>
std::optional<T> takePending(std::mutex& lock, bool& pending, const T& value) {
  std::lock_guard guard(lock);
  if (!std::exchange(pending, false)) return std::nullopt;
  return value;
}

// The oldest item of a queue, taken out.
template <typename T>
std::optional<T> takeFront(std::mutex& lock, std::deque<T>& queue) {
  std::lock_guard guard(lock);
  if (queue.empty()) return std::nullopt;
  std::optional<T> front(std::move(queue.front()));
  queue.pop_front();
  return front;
}

}  // namespace dob::engine::latch
