/*
 * Tests auto-reset and manual-reset events, waitFor and waitForAny, substitution of the process
 * clock (ManualClock, ScaledClock, ShortSleepClock through ScopedClock), the DOB_SLEEP_SCALE,
 * DOB_TIMEOUT_SCALE and DOB_PAUSE_LOG environment variables, threads as waitables, and the
 * recursive critical section. Clock tests first install a ManualClock as "outer". A
 * SleepScaleFromEnvironment then stacks on top of it while the object lives, and processClock()
 * must be back to outer afterwards.
 */
#include "platform/os/sync.h"

#include "platform/os/clock.h"
#include "platform/os/thread.h"
#include "platform/os/tests/testutil.h"

#include <gtest/gtest.h>

#include <errno.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include <mutex>
#include <optional>
#include <thread>

namespace dob::os {
namespace {

TEST(Events, AutoResetZeroWaitConsumesTheSignal) {
    AutoResetEvent event;
    // tryConsume returns at once; it gives false when no signal is pending.
    EXPECT_FALSE(event.tryConsume());
    event.set();
    event.set();  // not counted: one signal
    // A zero time-out wait still consumes the auto-reset signal, so the next wait times out.
    EXPECT_EQ(waitFor(event, 0), WAIT_OBJECT_0);
    EXPECT_EQ(waitFor(event, 0), WAIT_TIMEOUT);
    // Passing true starts the event signalled.
    AutoResetEvent initially(true);
    EXPECT_TRUE(initially.tryConsume());
    EXPECT_FALSE(initially.tryConsume());
    initially.set();
    // reset drops a pending signal before anyone consumes it.
    initially.reset();
    EXPECT_FALSE(initially.tryConsume());
}

TEST(Events, ManualResetStaysSignalledUntilReset) {
    ManualResetEvent event;
    EXPECT_EQ(waitFor(event, 0), WAIT_TIMEOUT);
    event.set();
    EXPECT_EQ(waitFor(event, 0), WAIT_OBJECT_0);
    // A successful wait leaves a manual-reset event signalled.
    EXPECT_EQ(waitFor(event, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(event.isSet());
    event.reset();
    EXPECT_FALSE(event.isSet());
    EXPECT_EQ(waitFor(event, 0), WAIT_TIMEOUT);
}

TEST(Events, WaitForAnyReturnsTheLowestSignalledIndex) {
    ManualResetEvent stop;
    AutoResetEvent work;
    ManualResetEvent other;
    work.set();
    other.set();
    // The result is WAIT_OBJECT_0 plus the lowest signalled index: stop at 0 is clear and work at
    // 1 is set, so the result is +1.
    EXPECT_EQ(waitForAny({&stop, &work, &other}, 0), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(waitForAny({&stop, &work, &other}, 0), WAIT_OBJECT_0 + 2);  // work's signal was consumed
    stop.set();
    work.set();
    EXPECT_EQ(waitForAny({&stop, &work, &other}, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(work.tryConsume());  // a lower index won, so work kept its signal
}

TEST(Events, WaitForAnyRejectsBadLists) {
    ManualResetEvent event;
    // An empty list and a list holding nullptr both give WAIT_FAILED, not a time-out.
    EXPECT_EQ(waitForAny(std::span<Waitable* const>(), 0), WAIT_FAILED);
    EXPECT_EQ(waitForAny({&event, nullptr}, 0), WAIT_FAILED);
}

TEST(Events, WaitForAnyWakesWhenAnotherThreadSignals) {
    AutoResetEvent work;
    ManualResetEvent stop;
    std::thread signaller([&] { work.set(); });
    // The set may come before or after the wait starts; either way the pending signal is found.
    EXPECT_EQ(waitForAny({&stop, &work}, INFINITE), WAIT_OBJECT_0 + 1);
    signaller.join();
}

TEST(Events, OneAutoResetSignalReleasesExactlyOneWaiter) {
    AutoResetEvent event;
    ManualResetEvent done;
    std::atomic<int> released{0};
    auto waiter = [&] {
        // Each waiter also watches done, so the waiter that gets no signal can still return.
        if (waitForAny({&done, &event}, INFINITE) == WAIT_OBJECT_0 + 1) ++released;
    };
    std::thread a(waiter), b(waiter);
    event.set();
    while (released.load() == 0) std::this_thread::yield();
    done.set();
    a.join();
    b.join();
    EXPECT_EQ(released.load(), 1);
}

TEST(Events, TimeOutGoesThroughTheProcessClock) {
    ManualClock clock;
    ScopedClock installed(clock);
    ManualResetEvent never;
    const auto before = clock.now();
    // With a ManualClock, 600000 ms (ten minutes) times out at once and moves the clock by the
    // full length.
    EXPECT_EQ(waitFor(never, 600000), WAIT_TIMEOUT);  // ten minutes, at once
    EXPECT_EQ(clock.now() - before, std::chrono::minutes(10));
}

TEST(Events, ScaledClockShortensRealWaits) {
    // 0.001 × 5000 ms is about 5 ms of real waiting.
    ScaledClock clock(0.001);
    ScopedClock installed(clock);
    ManualResetEvent never;
    EXPECT_EQ(waitFor(never, 5000), WAIT_TIMEOUT);  // about 5 ms of real time
}

TEST(Events, ShortSleepClockShortensSleepsButNotTimeOuts) {
    ShortSleepClock clock(0.001);
    const auto before = clock.now();
    const auto realBefore = std::chrono::steady_clock::now();
    clock.sleepFor(std::chrono::seconds(10));
    // A 10 s sleep at 0.001 lasts about 10 ms; the 5 s bound leaves room for a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - realBefore, std::chrono::seconds(5));
    // now() still advances by the full requested 10 s.
    EXPECT_GE(clock.now() - before, std::chrono::seconds(10));
    EXPECT_EQ(clock.realTimeout(std::chrono::milliseconds(250)), std::chrono::milliseconds(250));
}

TEST(Events, SleepScaleComesFromTheEnvironmentWhenItIsAFactorUpToOne) {
    const struct {
        const char* text;
        std::optional<double> factor;
    } cases[] = {{"0.01", 0.01}, {"1", 1.0}, {"", std::nullopt}, {"0", std::nullopt}, {"2", std::nullopt},
                 {"-0.5", std::nullopt}, {"0.1x", std::nullopt}, {"abc", std::nullopt}};
    for (const auto& c : cases) {
        setenv("DOB_SLEEP_SCALE", c.text, 1);
        EXPECT_EQ(sleepScaleFromEnvironment(), c.factor) << c.text;
    }
    unsetenv("DOB_SLEEP_SCALE");
    EXPECT_EQ(sleepScaleFromEnvironment(), std::nullopt);
}

TEST(Events, SleepScaleFromTheEnvironmentShortensTheProcessClocksSleepsWhileItLives) {
    ManualClock outer;
    ScopedClock installed(outer);
    unsetenv("DOB_SLEEP_SCALE");
    {
        // With no variable set, the object is inactive and leaves the outer clock in place.
        SleepScaleFromEnvironment none;
        EXPECT_FALSE(none.active());
        EXPECT_EQ(&processClock(), &outer);
    }
    setenv("DOB_SLEEP_SCALE", "0.001", 1);
    {
        SleepScaleFromEnvironment scaled;
        EXPECT_TRUE(scaled.active());
        Clock& clock = processClock();
        // While active, the process clock is a ShortSleepClock.
        ASSERT_NE(dynamic_cast<ShortSleepClock*>(&clock), nullptr);
        EXPECT_EQ(clock.realTimeout(std::chrono::milliseconds(250)), std::chrono::milliseconds(250));
        const auto before = clock.now();
        // sleepMs goes through processClock(), so the clock's time moves by the full 10 s.
        sleepMs(10000);
        EXPECT_GE(clock.now() - before, std::chrono::seconds(10));
    }
    unsetenv("DOB_SLEEP_SCALE");
    EXPECT_EQ(&processClock(), &outer);
    // The scaled sleep never reached the outer ManualClock.
    EXPECT_TRUE(outer.sleeps().empty());
}

// A benchmark sets a command's fixed pauses apart by name: DOB_PAUSE_LOG notes each, after the shortening the
// sleep scale asks for, in the file it names (an absolute path; anything else notes nothing).
TEST(Events, ThePauseLogNotesEveryFixedPauseWithTheProgramsName) {
    testing::TempFolder folder;
    const std::filesystem::path log = folder / "pauses.log";
    ManualClock outer;
    ScopedClock installed(outer);
    setenv("DOB_PAUSE_LOG", log.c_str(), 1);
    {
        // The pause log alone makes the object active; sleeps still reach outer unshortened.
        SleepScaleFromEnvironment logged;
        EXPECT_TRUE(logged.active());
        sleepMs(1000);
        sleepMs(50);
    }
    setenv("DOB_SLEEP_SCALE", "0.001", 1);
    {
        SleepScaleFromEnvironment scaledAndLogged;
        // Even with scale 0.001, the log line records 1000, the requested length.
        sleepMs(1000);
    }
    setenv("DOB_PAUSE_LOG", "pauses.log", 1);  // relative: no log
    unsetenv("DOB_SLEEP_SCALE");
    {
        SleepScaleFromEnvironment none;
        EXPECT_FALSE(none.active());
        // The 7 ms sleep reaches outer, but no log is written.
        sleepMs(7);
    }
    unsetenv("DOB_PAUSE_LOG");
    EXPECT_EQ(&processClock(), &outer);
    // Outer saw only the unscaled sleeps: 1000 and 50 from the logged block, then 7.
    EXPECT_EQ(outer.sleeps(), (std::vector<Clock::Duration>{Clock::Duration(1000), Clock::Duration(50),
                                                             Clock::Duration(7)}));
    std::ifstream in(log);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::string program = program_invocation_short_name;
    // Each line is the program's short name, a space and the milliseconds, in call order.
    EXPECT_EQ(text, program + " 1000\n" + program + " 50\n" + program + " 1000\n");
}

TEST(Events, TimeOutScaleFromTheEnvironmentShortensTheWaitsWithATimeOutAsWell) {
    ManualClock outer;
    ScopedClock installed(outer);
    unsetenv("DOB_SLEEP_SCALE");
    // The time-out scale alone activates the object, with no sleep scale.
    setenv("DOB_TIMEOUT_SCALE", "0.1", 1);
    {
        SleepScaleFromEnvironment scaled;
        EXPECT_TRUE(scaled.active());
        Clock& clock = processClock();
        // 250 ms × 0.1 = 25 ms of real waiting.
        EXPECT_EQ(clock.realTimeout(std::chrono::milliseconds(250)), std::chrono::milliseconds(25));
        const auto before = clock.now();
        clock.timedOut(std::chrono::milliseconds(250));  // the time-out's full length counts for now()
        EXPECT_GE(clock.now() - before, std::chrono::milliseconds(225));
    }
    setenv("DOB_TIMEOUT_SCALE", "2", 1);  // not a factor up to one: nothing changes
    {
        SleepScaleFromEnvironment none;
        EXPECT_FALSE(none.active());
    }
    unsetenv("DOB_TIMEOUT_SCALE");
    EXPECT_EQ(&processClock(), &outer);
}

TEST(Events, ThreadEndIsWaitable) {
    Thread thread;
    AutoResetEvent go;
    ManualResetEvent stop;
    ASSERT_TRUE(thread.start([&] {
        waitFor(go, INFINITE);
        return DWORD{3};
    }));
    // A Thread is waitable; it stays unsignalled while its function is blocked on go.
    EXPECT_EQ(waitForAny({&stop, &thread}, 0), WAIT_TIMEOUT);
    go.set();
    // The thread at index 1 becomes signalled when its function returns.
    EXPECT_EQ(waitForAny({&stop, &thread}, INFINITE), WAIT_OBJECT_0 + 1);
    thread.join();
    // The function's return value, 3, becomes the thread's exit code.
    EXPECT_EQ(thread.exitCode(), 3u);
}

TEST(CriticalSectionTest, IsRecursiveAndExcludesOtherThreads) {
    CriticalSection section;
    int counter = 0;
    auto work = [&] {
        for (int i = 0; i < 1000; ++i) {
            CriticalSectionLock outer(section);
            CriticalSectionLock inner(section);  // the same thread enters again
            ++counter;
        }
    };
    std::thread a(work), b(work);
    a.join();
    b.join();
    // Two threads each add 1000, so 2000 shows that no increment was lost and that re-entry did
    // not deadlock.
    EXPECT_EQ(counter, 2000);
}

}  // namespace
}  // namespace dob::os
