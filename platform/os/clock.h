// The clock every fixed wait goes through, so that tests can run the production waits fast.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace dob::os {

// A clock: the time now, sleeping, and the real time a wait with a given time-out lasts.
class Clock {
public:
    using Duration = std::chrono::milliseconds;
    using TimePoint = std::chrono::time_point<std::chrono::steady_clock, std::chrono::nanoseconds>;

    virtual ~Clock() = default;
    virtual TimePoint now() const = 0;
    virtual void sleepFor(Duration duration) = 0;
    // How long, in real time, a wait with this time-out lasts before it times out.
    virtual std::chrono::nanoseconds realTimeout(Duration timeout) const = 0;
    // Called when a wait with this time-out timed out (a manual clock moves on by the time-out).
    virtual void timedOut(Duration /*timeout*/) {}
};

// The steady clock of the system.
class SystemClock final : public Clock {
public:
    TimePoint now() const override;
    void sleepFor(Duration duration) override;
    std::chrono::nanoseconds realTimeout(Duration timeout) const override;
};

// Real time scaled by a factor: sleepFor(1000 ms) with factor 0.001 sleeps 1 ms; now() reports the time
// as the scaled waits see it (real time elapsed divided by the factor).
class ScaledClock final : public Clock {
public:
    explicit ScaledClock(double factor);
    TimePoint now() const override;
    void sleepFor(Duration duration) override;
    std::chrono::nanoseconds realTimeout(Duration timeout) const override;

private:
    double factor_;
    std::chrono::steady_clock::time_point start_;
};

// Real time in which only sleeps are shortened: sleepFor(1000 ms) with factor 0.01 sleeps 10 ms and moves now()
// on by the full second; waits with a time-out keep their real length unless `timeoutFactor` shortens them too
// (a wait that times out then also moves now() on by its full time-out). For runs whose fixed pauses (settling
// after a close, waits between repeats) would dominate, while a peer's answers must still have their real time.
class ShortSleepClock final : public Clock {
public:
    explicit ShortSleepClock(double factor, double timeoutFactor = 1.0);
    TimePoint now() const override;
    void sleepFor(Duration duration) override;
    std::chrono::nanoseconds realTimeout(Duration timeout) const override;
    void timedOut(Duration timeout) override;

private:
    double factor_;
    double timeoutFactor_;
    std::atomic<std::int64_t> skippedNs_{0};
};

// The factor of the environment variable DOB_SLEEP_SCALE, a number above 0 and at most 1; nullopt when it is
// unset or not such a number. Test runs set it to shorten the fixed pauses of the programs they start.
std::optional<double> sleepScaleFromEnvironment();
// The same for DOB_TIMEOUT_SCALE, which shortens the waits with a time-out (a silent peer's, a lost answer's)
// in test runs whose peer answers at once, so that a fault that ends in a time-out costs little.
std::optional<double> timeoutScaleFromEnvironment();

// A clock that moves only when told, or when something sleeps on it (the sleep returns at once and moves the
// time on). Waits with a time-out time out at once in real time. Records every sleep.
class ManualClock final : public Clock {
public:
    TimePoint now() const override;
    void sleepFor(Duration duration) override;
    std::chrono::nanoseconds realTimeout(Duration timeout) const override;
    void timedOut(Duration timeout) override;
    void advance(Duration duration);
    std::vector<Duration> sleeps() const;

private:
    mutable std::mutex mutex_;
    std::chrono::nanoseconds elapsed_{0};
    std::vector<Duration> sleeps_;
};

// The process-wide clock (the system clock unless a test installed another). setProcessClock(nullptr)
// restores the system clock. The caller keeps the clock alive while it is installed.
Clock& processClock();
void setProcessClock(Clock* clock);

// Installs a clock for the lifetime of the object and restores the previous one after.
class ScopedClock {
public:
    explicit ScopedClock(Clock& clock);
    ~ScopedClock();
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;

private:
    Clock* previous_;
};

// Passes everything to another clock and notes every sleep, after it, as one line "<program> <milliseconds>"
// appended to a file (one write a line, so that the programs of one command can share the file). For benchmarks
// that time a whole command and set its fixed pauses apart by name. A file that cannot be written notes nothing.
class PauseLogClock final : public Clock {
public:
    PauseLogClock(Clock& inner, std::string file, std::string program);
    TimePoint now() const override { return inner_.now(); }
    void sleepFor(Duration duration) override;
    std::chrono::nanoseconds realTimeout(Duration timeout) const override { return inner_.realTimeout(timeout); }
    void timedOut(Duration timeout) override { inner_.timedOut(timeout); }

private:
    Clock& inner_;
    std::string file_;
    std::string program_;
};

// Shortens the process's fixed pauses by the factor of DOB_SLEEP_SCALE for its lifetime: when the variable holds
// a factor, a ShortSleepClock with it is the process clock (time-outs keep their length, unless DOB_TIMEOUT_SCALE
// holds a factor for them) and the previous clock comes back at the end; otherwise nothing changes. When
// DOB_PAUSE_LOG names a file by its absolute path, every fixed pause is also noted there (PauseLogClock). Programs
// that test runs and benchmarks start (the device program, dobhost with its in-process drivers) make one at the
// start of main.
class SleepScaleFromEnvironment {
public:
    SleepScaleFromEnvironment();
    SleepScaleFromEnvironment(const SleepScaleFromEnvironment&) = delete;
    SleepScaleFromEnvironment& operator=(const SleepScaleFromEnvironment&) = delete;
    bool active() const { return installed_.has_value(); }

private:
    std::optional<ShortSleepClock> clock_;
    std::optional<PauseLogClock> log_;
    std::optional<ScopedClock> installed_;  // after the clocks, so it is restored before they go
};

// Sleeps through the process clock (the Win32 Sleep of the drivers).
void sleepMs(std::uint32_t milliseconds);

// A moment of the wall clock as the local time zone shows it: "2026-12-14 12:00:01".
std::string localTimeText(std::time_t moment);

}  // namespace dob::os
