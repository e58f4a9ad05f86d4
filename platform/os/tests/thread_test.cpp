/*
 * Exercises the Thread wrapper, the per-thread pointer with fallback and the replaceable process
 * clock. The thread tests drive one Thread through start, the running checks, join and a second
 * start, and check its exit code, its isCurrent answer and the per-thread nice value set through
 * setpriority. The clock tests install a ManualClock with ScopedClock, so sleepMs only records
 * durations and advances time.
 */
#include "platform/os/thread.h"

#include "platform/os/clock.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include <thread>

namespace dob::os {
namespace {

// The body blocks on the event so the running state can be checked before it ends; a joined Thread
// can then be started again.
TEST(ThreadTest, StartWatchJoinAndStartAgain) {
    Thread thread;
    EXPECT_FALSE(thread.isRunning());
    EXPECT_FALSE(thread.exitCode());
    thread.join();  // never started: returns at once

    AutoResetEvent release;
    ASSERT_TRUE(thread.start([&] {
        waitFor(release, INFINITE);
        return DWORD{1};
    }));
    EXPECT_TRUE(thread.isRunning());
    // start sets STILL_ACTIVE itself before the new thread runs, so this holds without waiting.
    EXPECT_EQ(thread.exitCode(), STILL_ACTIVE);
    EXPECT_FALSE(thread.start([] { return DWORD{0}; }));  // already started
    release.set();
    thread.join();
    EXPECT_FALSE(thread.isRunning());
    EXPECT_EQ(thread.exitCode(), 1u);
    thread.join();  // twice: at once

    ASSERT_TRUE(thread.start([] { return DWORD{0}; }));
    EXPECT_TRUE(thread.waitForEnd(INFINITE));
    thread.join();
    EXPECT_EQ(thread.exitCode(), 0u);
}

TEST(ThreadTest, ABodyThatThrowsEndsTheThreadWithAFailureCode) {
    Thread thread;
    ASSERT_TRUE(thread.start([]() -> DWORD { throw std::runtime_error("failed"); }));
    thread.join();
    // The body's exception is caught inside the thread, and the failure code preset there is kept.
    EXPECT_EQ(thread.exitCode(), 0xFFFFFFFFu);
}

TEST(ThreadTest, OnlyItsOwnThreadIsCurrentAndOnlyWhileItsBodyRuns) {
    Thread thread;
    EXPECT_FALSE(thread.isCurrent());
    std::atomic<bool> inside{false};
    ASSERT_TRUE(thread.start([&] {
        inside = thread.isCurrent();
        return DWORD{0};
    }));
    thread.join();
    EXPECT_TRUE(inside.load());
    // The body clears the thread's id before it ends, so after the join no thread matches, this
    // one included.
    EXPECT_FALSE(thread.isCurrent());
    Thread other;
    std::atomic<bool> otherSeesFirst{true};
    ASSERT_TRUE(other.start([&] {
        otherSeesFirst = thread.isCurrent();
        return DWORD{0};
    }));
    other.join();
    EXPECT_FALSE(otherSeesFirst.load());
}

// The body sleeps so the scope ends while it is still running; finished being true shows that the
// destructor waited.
TEST(ThreadTest, DestructorJoinsARunningThread) {
    std::atomic<bool> finished{false};
    {
        Thread thread;
        ASSERT_TRUE(thread.start([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            finished = true;
            return DWORD{0};
        }));
    }
    EXPECT_TRUE(finished.load());
}

int niceOfThread(pid_t thread) {
    // getpriority can legitimately return -1, so errno is cleared first to let a caller tell that
    // value from a failure.
    errno = 0;
    // On Linux, PRIO_PROCESS with a thread id reads that one thread's nice value, not the whole
    // process's.
    return ::getpriority(PRIO_PROCESS, static_cast<id_t>(thread));
}

pid_t currentThreadId() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

TEST(ThreadTest, PriorityIsSetForTheCallingThreadAloneAndARefusalChangesNothing) {
    const int processNice = niceOfThread(currentThreadId());
    // The body lowers itself to nice 10; from a nicer start that would be a raise, which may be
    // refused.
    if (processNice > 10) GTEST_SKIP() << "the test runs below the lowest priority it sets";
    Thread thread;
    int lowered = 99;
    int raised = 99;
    bool raiseTaken = false;
    ASSERT_TRUE(thread.start([&] {
        // Lowering is always allowed; raising may be refused without privileges and then changes nothing.
        if (!setCurrentThreadPriority(ThreadPriority::Lowest)) return DWORD{1};
        lowered = niceOfThread(currentThreadId());
        raiseTaken = setCurrentThreadPriority(ThreadPriority::Highest);
        raised = niceOfThread(currentThreadId());
        return DWORD{0};
    }));
    thread.join();
    ASSERT_EQ(thread.exitCode(), 0u);
    EXPECT_EQ(lowered, 10);
    // Highest maps to nice -10; when the raise is refused, the thread keeps the 10 it was lowered
    // to.
    EXPECT_EQ(raised, raiseTaken ? -10 : 10);
    EXPECT_EQ(niceOfThread(currentThreadId()), processNice);  // the other threads keep theirs
}

TEST(ThreadLocal, ThreadsSeeTheirOwnValueOrTheLastSetByAnyThread) {
    ThreadLocalWithFallback<int> proxy;
    int comThread = 1;
    int worker = 2;
    EXPECT_EQ(proxy.get(), nullptr);
    proxy.set(&comThread);
    int* seenByWorker = nullptr;
    int* workerOwn = nullptr;
    std::thread([&] {
        seenByWorker = proxy.get();  // never set here: the fallback
        proxy.set(&worker);
        workerOwn = proxy.get();
    }).join();
    EXPECT_EQ(seenByWorker, &comThread);
    EXPECT_EQ(workerOwn, &worker);
    // This thread's own entry still holds comThread; the worker's set changed only the fallback.
    EXPECT_EQ(proxy.get(), &comThread);  // this thread's own value
    proxy.set(nullptr);                  // end of operation
    EXPECT_EQ(proxy.get(), nullptr);
    // A fresh thread has no entry of its own, and set(nullptr) above cleared the fallback, so it
    // sees null.
    std::thread([&] { seenByWorker = proxy.get(); }).join();
    EXPECT_EQ(seenByWorker, nullptr);
}

TEST(ThreadLocal, SeparateInstancesDoNotShareValues) {
    ThreadLocalWithFallback<int> first;
    ThreadLocalWithFallback<int> second;
    int value = 5;
    first.set(&value);
    EXPECT_EQ(second.get(), nullptr);
    EXPECT_EQ(second.getOwn(), nullptr);
}

TEST(Clocks, ManualClockRecordsSleepsWithoutWaiting) {
    ManualClock clock;
    ScopedClock installed(clock);
    const auto before = clock.now();
    sleepMs(1000);
    sleepMs(100);
    // Both sleeps only advanced the manual clock, 1000 + 100 = 1100 ms, with no real waiting.
    EXPECT_EQ(clock.now() - before, std::chrono::milliseconds(1100));
    EXPECT_EQ(clock.sleeps(), (std::vector<Clock::Duration>{Clock::Duration(1000), Clock::Duration(100)}));
    clock.advance(Clock::Duration(5));
    EXPECT_EQ(clock.now() - before, std::chrono::milliseconds(1105));
}

TEST(Clocks, ScopedClockRestoresTheSystemClock) {
    Clock* system = &processClock();
    {
        ManualClock clock;
        ScopedClock installed(clock);
        EXPECT_EQ(&processClock(), &clock);
    }
    EXPECT_EQ(&processClock(), system);
}

}  // namespace
}  // namespace dob::os
