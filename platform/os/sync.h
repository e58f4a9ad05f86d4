// Events, critical sections and waits on several objects, with the Win32 meanings.
#pragma once

#include "platform/os/wintypes.h"

#include <chrono>
#include <cstddef>
#include <initializer_list>
#include <mutex>
#include <span>

inline constexpr DWORD INFINITE = 0xFFFFFFFFu;
inline constexpr DWORD WAIT_OBJECT_0 = 0;
inline constexpr DWORD WAIT_TIMEOUT = 258;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;
inline constexpr DWORD STILL_ACTIVE = 259;

namespace dob::os {

// Something a thread can wait for: an event or the end of a thread. All waitable objects share one lock and
// one condition variable, so a wait on several objects sees every change.
class Waitable {
public:
    virtual ~Waitable() = default;

protected:
    Waitable() = default;
    Waitable(const Waitable&) = delete;
    Waitable& operator=(const Waitable&) = delete;

    // Called with the shared lock held.
    virtual bool isSignalledLocked() const = 0;
    // Called with the shared lock held when a wait returns because of this object (auto-reset consumes).
    virtual void acquireLocked() {}

    static std::mutex& sharedMutex();
    // Wakes every waiter; call after changing a state under sharedMutex() (the lock may be released first).
    static void notifyAll();

    friend DWORD waitForAny(std::span<Waitable* const> objects, DWORD timeoutMs);
};

// WaitForMultipleObjects with bWaitAll FALSE: returns WAIT_OBJECT_0 + i for the lowest signalled index i
// (consuming an auto-reset event's signal), WAIT_TIMEOUT when none is signalled within the time-out
// (INFINITE waits for ever; 0 only tests), WAIT_FAILED for an empty list or a null object.
// Time-outs go through the process clock (clock.h).
DWORD waitForAny(std::span<Waitable* const> objects, DWORD timeoutMs);
DWORD waitForAny(std::initializer_list<Waitable*> objects, DWORD timeoutMs);
// WaitForSingleObject.
DWORD waitFor(Waitable& object, DWORD timeoutMs);

// An event that stays signalled until reset.
class ManualResetEvent final : public Waitable {
public:
    explicit ManualResetEvent(bool initiallySignalled = false);
    void set();
    void reset();
    // Zero-wait test; does not change the state.
    bool isSet() const;

private:
    bool isSignalledLocked() const override { return signalled_; }
    bool signalled_;
};

// An event that releases one waiter and resets itself. A zero-timeout wait that finds it signalled
// consumes the signal.
class AutoResetEvent final : public Waitable {
public:
    explicit AutoResetEvent(bool initiallySignalled = false);
    void set();
    void reset();
    // Zero-timeout wait: true and the signal consumed when it was signalled.
    bool tryConsume();

private:
    bool isSignalledLocked() const override { return signalled_; }
    void acquireLocked() override { signalled_ = false; }
    bool signalled_;
};

// A critical section: a recursive lock (the same thread may enter again). Usable with std::lock_guard.
class CriticalSection {
public:
    void lock() { mutex_.lock(); }
    void unlock() { mutex_.unlock(); }
    bool try_lock() { return mutex_.try_lock(); }
    // The Win32 names.
    void Lock() { lock(); }
    void Unlock() { unlock(); }

private:
    std::recursive_mutex mutex_;
};

// Holds a critical section for a scope (CSingleLock with bInitialLock TRUE).
class CriticalSectionLock {
public:
    explicit CriticalSectionLock(CriticalSection& section) : section_(section) { section_.lock(); }
    ~CriticalSectionLock() { section_.unlock(); }
    CriticalSectionLock(const CriticalSectionLock&) = delete;
    CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;

private:
    CriticalSection& section_;
};

}  // namespace dob::os
