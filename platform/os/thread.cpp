/*
 * Runs a Thread body on a std::thread and publishes its state under the Waitable shared mutex. It
 * also sets the calling thread's nice value, and backs each per-thread pointer with one
 * thread_local map per thread, keyed by a process-wide slot number.
 */
#include "platform/os/thread.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <system_error>
#include <unordered_map>

namespace dob::os {
namespace {

// Exit code of a thread whose body ended with an exception.
constexpr DWORD kBodyFailedExitCode = 0xFFFFFFFFu;

// Lower nice values get more CPU; a value outside the enum gets 0, the Normal level.
int niceLevel(ThreadPriority priority) {
    switch (priority) {
        case ThreadPriority::Idle: return 19;
        case ThreadPriority::Lowest: return 10;
        case ThreadPriority::BelowNormal: return 5;
        case ThreadPriority::Normal: return 0;
        case ThreadPriority::AboveNormal: return -5;
        case ThreadPriority::Highest: return -10;
        case ThreadPriority::TimeCritical: return -20;
    }
    return 0;
}

std::unordered_map<std::uint64_t, void*>& threadValues() {
    thread_local std::unordered_map<std::uint64_t, void*> values;
    return values;
}

}  // namespace

bool setCurrentThreadPriority(ThreadPriority priority) {
    // On Linux, setpriority with PRIO_PROCESS and a thread id changes only that thread, so the id
    // comes from gettid.
    const auto threadId = static_cast<id_t>(::syscall(SYS_gettid));
    return ::setpriority(PRIO_PROCESS, threadId, niceLevel(priority)) == 0;
}

Thread::~Thread() { join(); }

bool Thread::start(Body body) {
    if (started_ || !body) return false;
    {
        // These are published before the thread exists, so isRunning is true as soon as start
        // returns, and the body's own end cannot be overwritten afterwards.
        std::lock_guard lock(sharedMutex());
        running_ = true;
        exitCode_ = STILL_ACTIVE;
    }
    try {
        thread_ = std::thread([this, body = std::move(body)] {
            runningId_.store(std::this_thread::get_id());
            // Preset to the failure code, so a body that throws leaves it in place.
            DWORD code = kBodyFailedExitCode;
            try {
                code = body();
            } catch (...) {
            }
            // Cleared before running_ goes false, so once a join or a waiter sees the end,
            // isCurrent is false everywhere.
            runningId_.store(std::thread::id());
            {
                std::lock_guard lock(sharedMutex());
                exitCode_ = code;
                running_ = false;
            }
            notifyAll();
        });
    } catch (const std::system_error&) {
        std::lock_guard lock(sharedMutex());
        running_ = false;
        exitCode_.reset();
        return false;
    }
    started_ = true;
    return true;
}

void Thread::join() {
    if (thread_.joinable()) thread_.join();
    // Clearing started_ is what lets start succeed again.
    started_ = false;
}

bool Thread::isRunning() const {
    std::lock_guard lock(sharedMutex());
    return running_;
}

bool Thread::isStarted() const { return started_; }

std::optional<DWORD> Thread::exitCode() const {
    std::lock_guard lock(sharedMutex());
    return exitCode_;
}

bool Thread::isCurrent() const { return runningId_.load() == std::this_thread::get_id(); }

bool Thread::waitForEnd(DWORD timeoutMs) { return waitFor(*this, timeoutMs) == WAIT_OBJECT_0; }

namespace detail {

std::uint64_t newThreadLocalSlot() {
    static std::atomic<std::uint64_t> next{1};
    // Numbering starts at 1, and relaxed order is enough because only uniqueness matters.
    return next.fetch_add(1, std::memory_order_relaxed);
}

void* threadLocalGet(std::uint64_t slot) {
    const auto& values = threadValues();
    const auto found = values.find(slot);
    return found == values.end() ? nullptr : found->second;
}

void threadLocalSet(std::uint64_t slot, void* value) { threadValues()[slot] = value; }

}  // namespace detail
}  // namespace dob::os
