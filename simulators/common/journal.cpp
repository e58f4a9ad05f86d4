/*
 * Keeps a bounded, thread-safe log of the bytes a device received and sent. record merges each
 * transfer into the last entry when the direction matches, trims the oldest bytes when over
 * capacity and wakes waiters; readers copy under the same mutex. The running totals per direction
 * are kept apart from the trimmed store, so waits still count every byte.
 */
#include "simulators/common/journal.h"

#include <algorithm>

namespace dob::sim {

Journal::Journal(std::size_t capacity) : capacity_(capacity) {}

void Journal::record(Direction direction, std::span<const std::uint8_t> bytes) {
  // Empty transfers return early, so they neither open an entry nor wake waiters.
  if (bytes.empty()) {
    return;
  }
  {
    std::lock_guard lock(mutex_);
    if (entries_.empty() || entries_.back().direction != direction) {
      entries_.push_back({direction, {}});
    }
    auto& target = entries_.back().bytes;
    target.insert(target.end(), bytes.begin(), bytes.end());
    (direction == Direction::received ? receivedCount_ : sentCount_) += bytes.size();
    stored_ += bytes.size();
    // Trims from the front of the oldest entries: with capacity 10 and 8 bytes stored, a 5-byte
    // record drops 3 bytes, which are counted in dropped_; an entry left empty is removed.
    while (stored_ > capacity_ && !entries_.empty()) {
      auto& oldest = entries_.front().bytes;
      std::size_t drop = std::min(oldest.size(), stored_ - capacity_);
      oldest.erase(oldest.begin(), oldest.begin() + static_cast<std::ptrdiff_t>(drop));
      stored_ -= drop;
      dropped_ += drop;
      if (oldest.empty()) {
        entries_.erase(entries_.begin());
      }
    }
  }
  // Notified after the lock is released, so woken waiters do not block again on the mutex.
  changed_.notify_all();
}

void Journal::clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
  receivedCount_ = 0;
  sentCount_ = 0;
  stored_ = 0;
  dropped_ = 0;
}

std::size_t Journal::droppedBytes() const {
  std::lock_guard lock(mutex_);
  return dropped_;
}

std::vector<std::uint8_t> Journal::collect(Direction direction) const {
  std::lock_guard lock(mutex_);
  std::vector<std::uint8_t> bytes;
  for (const Entry& entry : entries_) {
    if (entry.direction == direction) {
      bytes.insert(bytes.end(), entry.bytes.begin(), entry.bytes.end());
    }
  }
  return bytes;
}

std::vector<std::uint8_t> Journal::received() const { return collect(Direction::received); }
std::vector<std::uint8_t> Journal::sent() const { return collect(Direction::sent); }

std::vector<Journal::Entry> Journal::entries() const {
  std::lock_guard lock(mutex_);
  return entries_;
}

bool Journal::waitFor(Direction direction, std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // The predicate reads the chosen counter by reference under the lock, so each wakeup checks the
  // latest total.
  const std::size_t& counter = direction == Direction::received ? receivedCount_ : sentCount_;
  return changed_.wait_for(lock, timeout, [&] { return counter >= count; });
}

bool Journal::waitForReceived(std::size_t count, std::chrono::milliseconds timeout) const {
  return waitFor(Direction::received, count, timeout);
}

bool Journal::waitForSent(std::size_t count, std::chrono::milliseconds timeout) const {
  return waitFor(Direction::sent, count, timeout);
}

}  // namespace dob::sim
