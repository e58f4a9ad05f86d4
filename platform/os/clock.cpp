/*
 * Provides the clock that every wait goes through. One atomic pointer names the installed clock,
 * and processClock() falls back to a static system clock while it is null. ScopedClock and
 * SleepScaleFromEnvironment swap a clock in for a scope and put the previous one back; the
 * installed clock is not owned, so it must outlive its installation. The test clocks differ in how
 * far now() moves for a pause compared with how long the thread really waits: scaled real time,
 * shortened sleeps whose skipped time is added back to now(), or a manual time that moves without
 * any waiting. A logging clock wraps any other and appends each pause to a file.
 */
#include "platform/os/clock.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <thread>

namespace dob::os {
namespace {

// The pointer is a function-local static, so it is initialised on first use, even when reached
// from another static initialiser.
std::atomic<Clock*>& installedClock() {
    static std::atomic<Clock*> clock{nullptr};
    return clock;
}

SystemClock& systemClock() {
    static SystemClock clock;
    return clock;
}

}  // namespace

Clock::TimePoint SystemClock::now() const { return std::chrono::steady_clock::now(); }

void SystemClock::sleepFor(Duration duration) { std::this_thread::sleep_for(duration); }

std::chrono::nanoseconds SystemClock::realTimeout(Duration timeout) const { return timeout; }

// A non-positive factor becomes 0. With it, now() stays at the epoch and every sleep and time-out
// lasts 0 ns.
ScaledClock::ScaledClock(double factor) : factor_(factor > 0 ? factor : 0), start_(std::chrono::steady_clock::now()) {}

Clock::TimePoint ScaledClock::now() const {
    const auto real = std::chrono::steady_clock::now() - start_;
    // Real elapsed time is divided by the factor. With factor 0.001, 5 ms of real time reads as 5
    // s, which matches a sleepFor(5000 ms) that really took 5 ms.
    const double scaled = factor_ > 0 ? static_cast<double>(real.count()) / factor_ : 0.0;
    return TimePoint(std::chrono::nanoseconds(static_cast<std::int64_t>(scaled)));
}

void ScaledClock::sleepFor(Duration duration) { std::this_thread::sleep_for(realTimeout(duration)); }

std::chrono::nanoseconds ScaledClock::realTimeout(Duration timeout) const {
    const double real = static_cast<double>(std::chrono::nanoseconds(timeout).count()) * factor_;
    return std::chrono::nanoseconds(static_cast<std::int64_t>(real));
}

// Factors outside (0, 1] fall back to 1, so this clock can shorten a wait but never lengthen it.
ShortSleepClock::ShortSleepClock(double factor, double timeoutFactor)
    : factor_(factor > 0 && factor <= 1 ? factor : 1),
      timeoutFactor_(timeoutFactor > 0 && timeoutFactor <= 1 ? timeoutFactor : 1) {}

Clock::TimePoint ShortSleepClock::now() const {
    // The time is the steady clock's own time plus all time skipped so far. The skipped time is
    // read atomically, since sleeps on other threads add to it.
    const auto real = std::chrono::steady_clock::now().time_since_epoch();
    return TimePoint(std::chrono::duration_cast<std::chrono::nanoseconds>(real) +
                     std::chrono::nanoseconds(skippedNs_.load()));
}

void ShortSleepClock::sleepFor(Duration duration) {
    const auto full = std::chrono::nanoseconds(duration);
    const auto shortened = std::chrono::nanoseconds(static_cast<std::int64_t>(static_cast<double>(full.count()) * factor_));
    std::this_thread::sleep_for(shortened);
    // Only the part not slept is added. For example, sleepFor(1000 ms) with factor 0.01 sleeps 10
    // ms and adds 990 ms, so now() moves on by the full second.
    skippedNs_ += (full - shortened).count();
}

std::chrono::nanoseconds ShortSleepClock::realTimeout(Duration timeout) const {
    // With no time-out factor the wait has its real length, and timedOut then adds nothing.
    if (timeoutFactor_ == 1) return timeout;
    const auto full = std::chrono::nanoseconds(timeout);
    return std::chrono::nanoseconds(static_cast<std::int64_t>(static_cast<double>(full.count()) * timeoutFactor_));
}

// After a shortened wait times out, the part it did not wait is added to now(), just as for a
// sleep.
void ShortSleepClock::timedOut(Duration timeout) {
    skippedNs_ += (std::chrono::nanoseconds(timeout) - realTimeout(timeout)).count();
}

namespace {

std::optional<double> factorFromEnvironment(const char* name) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') return std::nullopt;
    char* end = nullptr;
    const double factor = std::strtod(text, &end);
    // The whole text must be a number in (0, 1]. "0.5x", "0" and "2" are rejected, and so is NaN,
    // since the comparison is false for it.
    if (end == text || *end != '\0' || !(factor > 0 && factor <= 1)) return std::nullopt;
    return factor;
}

}  // namespace

std::optional<double> sleepScaleFromEnvironment() { return factorFromEnvironment("DOB_SLEEP_SCALE"); }

std::optional<double> timeoutScaleFromEnvironment() { return factorFromEnvironment("DOB_TIMEOUT_SCALE"); }

Clock::TimePoint ManualClock::now() const {
    std::lock_guard lock(mutex_);
    return TimePoint(elapsed_);
}

void ManualClock::sleepFor(Duration duration) {
    std::lock_guard lock(mutex_);
    sleeps_.push_back(duration);
    elapsed_ += duration;
}

// Waits with a time-out return at once, and timedOut then moves the time on by the full time-out.
std::chrono::nanoseconds ManualClock::realTimeout(Duration) const { return std::chrono::nanoseconds(0); }

void ManualClock::timedOut(Duration timeout) { advance(timeout); }

void ManualClock::advance(Duration duration) {
    std::lock_guard lock(mutex_);
    elapsed_ += duration;
}

std::vector<Clock::Duration> ManualClock::sleeps() const {
    std::lock_guard lock(mutex_);
    return sleeps_;
}

Clock& processClock() {
    // The acquire pairs with the release in setProcessClock, so a clock set up before it was
    // installed is seen fully set up.
    Clock* clock = installedClock().load(std::memory_order_acquire);
    return clock ? *clock : systemClock();
}

void setProcessClock(Clock* clock) { installedClock().store(clock, std::memory_order_release); }

// exchange installs the new clock and keeps the old one in a single step, so nested scopes restore
// each other in reverse order.
ScopedClock::ScopedClock(Clock& clock) : previous_(installedClock().exchange(&clock)) {}

ScopedClock::~ScopedClock() { setProcessClock(previous_); }

PauseLogClock::PauseLogClock(Clock& inner, std::string file, std::string program)
    : inner_(inner), file_(std::move(file)), program_(std::move(program)) {}

void PauseLogClock::sleepFor(Duration duration) {
    inner_.sleepFor(duration);
    // The file is opened anew for each pause, and each line goes out in one append write.
    // O_NOFOLLOW refuses a symbolic link as the last part of the path. The %.64s below caps the
    // program name so that the line fits the 128-byte buffer.
    const int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return;
    char line[128];
    const int length = std::snprintf(line, sizeof line, "%.64s %lld\n", program_.c_str(),
                                     static_cast<long long>(duration.count()));
    if (length > 0 && ::write(fd, line, static_cast<size_t>(length)) < 0) {
        // a note lost: the pause itself was taken
    }
    ::close(fd);
}

SleepScaleFromEnvironment::SleepScaleFromEnvironment() {
    const auto sleeps = sleepScaleFromEnvironment();
    const auto timeouts = timeoutScaleFromEnvironment();
    Clock* clock = nullptr;
    // A ShortSleepClock is made only when at least one variable holds a factor. A missing variable
    // counts as 1, so its kind of wait keeps its real length.
    if (sleeps || timeouts) clock = &clock_.emplace(sleeps.value_or(1.0), timeouts.value_or(1.0));
    const char* pauseLog = std::getenv("DOB_PAUSE_LOG");
    // Only an absolute path is taken. The log wraps the new short clock when there is one, and
    // otherwise whichever clock is installed now.
    if (pauseLog != nullptr && *pauseLog == '/') {
        clock = &log_.emplace(clock != nullptr ? *clock : processClock(), pauseLog, program_invocation_short_name);
    }
    if (clock != nullptr) installed_.emplace(*clock);
}

void sleepMs(std::uint32_t milliseconds) { processClock().sleepFor(Clock::Duration(milliseconds)); }

std::string localTimeText(std::time_t moment) {
    std::tm local{};
    char text[32] = {};
    // When localtime_r fails, the text stays empty because the buffer starts zeroed.
    if (::localtime_r(&moment, &local) != nullptr) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

}  // namespace dob::os
