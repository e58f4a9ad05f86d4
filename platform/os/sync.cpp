/*
 * Implements the events and waits of sync.h on one process-wide mutex and one condition variable
 * shared by every Waitable. A state change is made under the mutex and then wakes all waiters,
 * each of which rechecks all of its objects in index order. Time-outs are turned into real time by
 * the process clock, and a time-out is reported back to that clock.
 */
#include "platform/os/sync.h"

#include "platform/os/clock.h"

#include <condition_variable>
#include <utility>

namespace dob::os {
namespace {

// Paired with Waitable::sharedMutex(); all waiters sleep on this one condition, so a notify also
// wakes waiters of unrelated objects, which just check again.
std::condition_variable& sharedCondition() {
    static std::condition_variable condition;
    return condition;
}

}  // namespace

std::mutex& Waitable::sharedMutex() {
    static std::mutex mutex;
    return mutex;
}

void Waitable::notifyAll() { sharedCondition().notify_all(); }

DWORD waitForAny(std::span<Waitable* const> objects, DWORD timeoutMs) {
    if (objects.empty()) return WAIT_FAILED;
    for (const Waitable* object : objects) {
        if (!object) return WAIT_FAILED;
    }
    // The lowest signalled index, acquiring that object; -1 when none is signalled (lock held).
    const auto acquireFirstSignalled = [objects] {
        for (std::size_t i = 0; i < objects.size(); ++i) {
            if (objects[i]->isSignalledLocked()) {
                objects[i]->acquireLocked();
                return static_cast<int>(i);
            }
        }
        return -1;
    };

    Clock& clock = processClock();
    const bool forever = timeoutMs == INFINITE;
    // The clock sets the real length of the wait; INFINITE skips it, and its deadline is then
    // never used.
    const auto realTimeout = forever ? std::chrono::nanoseconds(0) : clock.realTimeout(Clock::Duration(timeoutMs));
    // A wait that times out at once only tests: it never sleeps.
    const bool testOnly = !forever && realTimeout <= std::chrono::nanoseconds(0);
    const auto deadline = std::chrono::steady_clock::now() + realTimeout;
    std::unique_lock lock(Waitable::sharedMutex());
    // Every wake, spurious ones included, rechecks from index 0, so the lowest signalled index
    // always wins.
    for (;;) {
        const int index = acquireFirstSignalled();
        if (index >= 0) return WAIT_OBJECT_0 + static_cast<DWORD>(index);
        if (forever) {
            sharedCondition().wait(lock);
        } else if (testOnly || sharedCondition().wait_until(lock, deadline) == std::cv_status::timeout) {
            // One last check after the deadline catches a signal set between the time-out and
            // getting the lock back.
            const int last = acquireFirstSignalled();
            if (last >= 0) return WAIT_OBJECT_0 + static_cast<DWORD>(last);
            // Released before the clock is told, and the clock gets the requested milliseconds
            // rather than the real time-out.
            lock.unlock();
            clock.timedOut(Clock::Duration(timeoutMs));
            return WAIT_TIMEOUT;
        }
    }
}

DWORD waitForAny(std::initializer_list<Waitable*> objects, DWORD timeoutMs) {
    return waitForAny(std::span<Waitable* const>(objects.begin(), objects.size()), timeoutMs);
}

DWORD waitFor(Waitable& object, DWORD timeoutMs) { return waitForAny({&object}, timeoutMs); }

ManualResetEvent::ManualResetEvent(bool initiallySignalled) : signalled_(initiallySignalled) {}

void ManualResetEvent::set() {
    {
        std::lock_guard lock(sharedMutex());
        // Already set: every waiter either saw it set or was woken when it became set.
        if (std::exchange(signalled_, true)) return;
    }
    // Notified after the lock is released, so woken waiters need not block on it straight away.
    notifyAll();
}

void ManualResetEvent::reset() {
    std::lock_guard lock(sharedMutex());
    // No notify: no waiter waits for an event to become unsignalled.
    signalled_ = false;
}

bool ManualResetEvent::isSet() const {
    std::lock_guard lock(sharedMutex());
    return signalled_;
}

AutoResetEvent::AutoResetEvent(bool initiallySignalled) : signalled_(initiallySignalled) {}

void AutoResetEvent::set() {
    {
        std::lock_guard lock(sharedMutex());
        // Already set: every waiter either saw it set or was woken when it became set.
        if (std::exchange(signalled_, true)) return;
    }
    notifyAll();
}

void AutoResetEvent::reset() {
    std::lock_guard lock(sharedMutex());
    signalled_ = false;
}

// Goes through waitForAny, so a found signal is consumed by acquireLocked under the shared lock.
bool AutoResetEvent::tryConsume() { return waitFor(*this, 0) == WAIT_OBJECT_0; }

}  // namespace dob::os
