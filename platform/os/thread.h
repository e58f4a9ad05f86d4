// Threads with a Win32-like life: start, zero-wait "still running" test, join, exit code, priority, and
// thread-local values that fall back to the last value any thread set.
#pragma once

#include "platform/os/sync.h"
#include "platform/os/wintypes.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

namespace dob::os {

// Best-effort thread priorities (the Win32 THREAD_PRIORITY_* levels). On Linux a raise needs privileges;
// without them the call fails quietly and the thread keeps its priority.
enum class ThreadPriority { Idle, Lowest, BelowNormal, Normal, AboveNormal, Highest, TimeCritical };
// Sets the calling thread's priority; true when the system took it.
bool setCurrentThreadPriority(ThreadPriority priority);

// One thread of execution that an owner starts, watches and joins; startable again once joined.
// It is also a Waitable that is signalled while the thread has ended and not been joined (or ever since the
// last join: an idle thread counts as ended).
class Thread final : public Waitable {
public:
    using Body = std::function<DWORD()>;

    Thread() = default;
    // Joins a thread still running (never detaches it).
    ~Thread() override;

    // Starts the body on a new thread. False when a thread is already started and not joined, or the system
    // refused a thread.
    bool start(Body body);
    // Waits until the thread has ended and releases it; returns at once when none was started.
    void join();
    // Zero-wait test: a thread was started and has not ended yet.
    bool isRunning() const;
    // True between start() and join().
    bool isStarted() const;
    // The exit code: STILL_ACTIVE while running, the body's result once ended; nothing when never started.
    std::optional<DWORD> exitCode() const;
    // Waits for the end, with a time-out through the process clock: true when the thread has ended.
    bool waitForEnd(DWORD timeoutMs);
    // True on this object's thread while its body runs (an owner called back on its own thread cannot join it).
    bool isCurrent() const;

private:
    bool isSignalledLocked() const override { return !running_; }

    std::thread thread_;
    bool running_ = false;   // guarded by Waitable::sharedMutex()
    bool started_ = false;   // owner-side only
    std::optional<DWORD> exitCode_;  // guarded by Waitable::sharedMutex()
    std::atomic<std::thread::id> runningId_{};  // the thread's id while its body runs
};

namespace detail {
std::uint64_t newThreadLocalSlot();
void* threadLocalGet(std::uint64_t slot);
void threadLocalSet(std::uint64_t slot, void* value);
}  // namespace detail

// A pointer held per thread, with the process-wide fallback: get() returns this thread's pointer when it is
// not null, else the last pointer set by any thread. set() stores in both.
template <typename T>
class ThreadLocalWithFallback {
public:
    ThreadLocalWithFallback() : slot_(detail::newThreadLocalSlot()) {}
    ThreadLocalWithFallback(const ThreadLocalWithFallback&) = delete;
    ThreadLocalWithFallback& operator=(const ThreadLocalWithFallback&) = delete;

    T* get() const {
        if (auto* own = static_cast<T*>(detail::threadLocalGet(slot_))) return own;
        return lastSet_.load(std::memory_order_acquire);
    }
    void set(T* value) {
        detail::threadLocalSet(slot_, const_cast<void*>(static_cast<const void*>(value)));
        lastSet_.store(value, std::memory_order_release);
    }
    // This thread's own pointer, without the fallback.
    T* getOwn() const { return static_cast<T*>(detail::threadLocalGet(slot_)); }

private:
    std::uint64_t slot_;
    std::atomic<T*> lastSet_{nullptr};
};

}  // namespace dob::os
