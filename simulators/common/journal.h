// What a simulated device received and sent, in order; safe to read from the test's thread while the
// device runs.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

namespace dob::sim {

class Journal {
 public:
  enum class Direction { received, sent };
  struct Entry {
    Direction direction;
    std::vector<std::uint8_t> bytes;
  };

  // Keeps at most `capacity` bytes (16 MiB unless set); the oldest transfers go first. The totals that
  // waitForReceived and waitForSent count keep growing.
  explicit Journal(std::size_t capacity = std::size_t{16} << 20);

  void record(Direction direction, std::span<const std::uint8_t> bytes);
  void clear();
  std::size_t droppedBytes() const;

  std::vector<std::uint8_t> received() const;
  std::vector<std::uint8_t> sent() const;
  std::vector<Entry> entries() const;  // neighbouring transfers of one direction joined

  // Waits until the device has received at least `count` bytes in all (true), or the time-out passes.
  bool waitForReceived(std::size_t count, std::chrono::milliseconds timeout) const;
  // The same for bytes the device has sent.
  bool waitForSent(std::size_t count, std::chrono::milliseconds timeout) const;

 private:
  std::vector<std::uint8_t> collect(Direction direction) const;
  bool waitFor(Direction direction, std::size_t count, std::chrono::milliseconds timeout) const;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::size_t capacity_;
  std::vector<Entry> entries_;
  std::size_t stored_ = 0;
  std::size_t dropped_ = 0;
  std::size_t receivedCount_ = 0;
  std::size_t sentCount_ = 0;
};

}  // namespace dob::sim
