// Ends objects whose threads must be waited for when the caller cannot wait: an in-process driver object may lose
// its last reference on one of its own threads (a host that lets go of the driver inside a callback), and a thread
// cannot wait for itself. Such an end (stop the threads, wait for them, delete what owns them) is handed to the
// module's ending thread, which runs the ends one after another; the calling thread returns at once.
//
// Each module has its own ending thread (hidden, like the module's lock count). While an end waits or runs the
// module holds one lock, so it is not unloaded under it; unloading the module (or ending the process) waits for
// the ending thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/com/module.h"

namespace dob::engine {

class EndingThread {
 public:
  EndingThread() = default;
  EndingThread(const EndingThread&) = delete;
  EndingThread& operator=(const EndingThread&) = delete;
  // Runs the ends still handed over, then ends the thread.
  ~EndingThread() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  // Runs `end` on the ending thread after the ends handed over before it. What `end` throws is dropped.
  void hand(std::function<void()> end) {
    dob::com::thisModule().lock();
    {
      std::lock_guard lock(mutex_);
      ends_.push_back(std::move(end));
      if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    }
    changed_.notify_all();
  }

  // No end waits or runs.
  bool idle() const {
    std::lock_guard lock(mutex_);
    return ends_.empty() && !running_;
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return stopping_ || !ends_.empty(); });
      if (ends_.empty()) return;
      std::function<void()> end = std::move(ends_.front());
      ends_.pop_front();
      running_ = true;
      lock.unlock();
      try {
        end();
      } catch (...) {
      }
      end = nullptr;
      lock.lock();
      running_ = false;
      dob::com::thisModule().unlock();
    }
  }

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> ends_;
  bool running_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

// The ending thread of the module that calls this.
__attribute__((visibility("hidden"))) inline EndingThread& moduleEndingThread() {
  static EndingThread thread;
  return thread;
}

}  // namespace dob::engine
