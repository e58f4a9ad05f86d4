#include "platform/os/faultpoint.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/clock.h"

namespace dob::os {
namespace {

struct Target {
    std::string step;
    long count = 1;
    long reached = 0;
};

using Targets = std::vector<Target>;

// "step[@N]", or several of them separated by commas.
Targets* parse(const char* variable) {
    const char* text = std::getenv(variable);
    if (text == nullptr || *text == '\0') return nullptr;
    auto* result = new Targets;
    std::string_view rest(text);
    while (!rest.empty()) {
        const size_t comma = rest.find(',');
        Target target;
        target.step = std::string(rest.substr(0, comma));
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        if (const size_t at = target.step.rfind('@'); at != std::string::npos) {
            target.count = std::strtol(target.step.c_str() + at + 1, nullptr, 10);
            target.step.resize(at);
            if (target.count < 1) target.count = 1;
        }
        if (!target.step.empty()) result->push_back(std::move(target));
    }
    return result;
}

// Read once: the settings a process was started with.
Targets* killTargets() {
    static Targets* const parsed = parse("DOB_KILL_AT");
    return parsed;
}

Targets* holdTargets() {
    static Targets* const parsed = parse("DOB_HOLD_AT");
    return parsed;
}

std::mutex& countMutex() {
    static std::mutex mutex;
    return mutex;
}

// Whether this is the time one of the targets waits for.
bool due(Targets* targets, const char* step) {
    if (targets == nullptr) return false;
    bool now = false;
    for (Target& target : *targets) {
        if (target.step != step) continue;
        const std::lock_guard<std::mutex> guard(countMutex());
        now = ++target.reached == target.count || now;
    }
    return now;
}

int openRetrying(const char* path, int flags) {
    int fd = -1;
    while ((fd = ::open(path, flags | O_CLOEXEC)) < 0 && errno == EINTR) {
    }
    return fd;
}

int openRetrying(const std::string& path, int flags) { return openRetrying(path.c_str(), flags); }

// Ends the process as a crash would: async-signal-safe.
[[noreturn]] void killSelf() noexcept {
    ::kill(::getpid(), SIGKILL);
    for (;;) ::pause();
}

// The hold with the FIFOs' paths made: async-signal-safe. Returns the milliseconds the release said passed while the
// process was held (0 where it said none).
long holdAt(const char* reachedPath, const char* releasePath) noexcept {
    // The release end is open before the step is told, so that a test may let go at once after learning it.
    const int release = openRetrying(releasePath, O_RDONLY | O_NONBLOCK);
    // Opening the FIFO for writing waits for the test's reader; the byte tells the test the step is reached.
    if (const int reached = openRetrying(reachedPath, O_WRONLY); reached >= 0) {
        const char mark = '1';
        const ssize_t written = ::write(reached, &mark, 1);
        (void)written;
        ::close(reached);
    }
    if (release < 0) return 0;
    // The test's writer opening and closing the release FIFO ends the wait (hang-up after a writer came); the digits
    // it wrote before are the time that passed.
    constexpr long kMostPassed = 24L * 60 * 60 * 1000;
    long passed = 0;
    pollfd watch{release, POLLIN, 0};
    for (;;) {
        const int rc = ::poll(&watch, 1, -1);
        if (rc < 0 && errno == EINTR) continue;
        if (rc < 0) break;
        char buffer[16];
        const ssize_t count = (watch.revents & POLLIN) != 0 ? ::read(release, buffer, sizeof buffer) : 0;
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        for (ssize_t i = 0; i < count; ++i) {
            if (buffer[i] >= '0' && buffer[i] <= '9' && passed <= kMostPassed) passed = passed * 10 + (buffer[i] - '0');
        }
    }
    ::close(release);
    return passed;
}

// The folder of the hold's FIFOs, as the environment names it.
const char* holdFolder() { return std::getenv("DOB_HOLD_FOLDER"); }

void hold() {
    const char* folder = holdFolder();
    if (folder == nullptr) return;
    const std::string base(folder);
    const long passed = holdAt((base + "/reached").c_str(), (base + "/release").c_str());
    if (passed > 0) processClock().sleepFor(Clock::Duration(passed));
}

}  // namespace

void faultPoint(const char* step) {
    if (due(killTargets(), step)) killSelf();
    if (due(holdTargets(), step)) hold();
}

bool stepLogged() {
    const char* log = std::getenv("DOB_STEP_LOG");
    return log != nullptr && *log != '\0';
}

void logStep(const char* step, std::string_view detail) {
    const char* log = std::getenv("DOB_STEP_LOG");
    if (log == nullptr || *log == '\0') return;
    std::string line = std::string(step) + " " + std::string(detail);
    for (char& c : line) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    line.push_back('\n');
    int fd = -1;
    while ((fd = ::open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600)) < 0 && errno == EINTR) {
    }
    if (fd < 0) return;
    for (ssize_t count = -1; count < 0;) {
        count = ::write(fd, line.data(), line.size());
        if (count < 0 && errno != EINTR) break;
    }
    ::close(fd);
}

ForkedFaultPoint::ForkedFaultPoint(const char* step)
    : kill_(due(killTargets(), step)), hold_(due(holdTargets(), step) && holdFolder() != nullptr) {
    if (!hold_) return;
    const std::string base(holdFolder());
    reached_ = base + "/reached";
    release_ = base + "/release";
}

void ForkedFaultPoint::reach() const noexcept {
    if (kill_) killSelf();
    if (hold_) holdAt(reached_.c_str(), release_.c_str());  // the child's clock is the program's to start
}

bool makeHoldFolder(const std::filesystem::path& folder) {
    for (const char* name : {"reached", "release"}) {
        const std::string path = (folder / name).string();
        ::unlink(path.c_str());
        if (::mkfifo(path.c_str(), 0600) != 0) return false;
    }
    return true;
}

bool waitUntilHeld(const std::filesystem::path& folder, int limitMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    for (;;) {
        const int fd = openRetrying((folder / "reached").string(), O_RDONLY | O_NONBLOCK);
        if (fd < 0) return false;
        // A non-blocking reader sees the writer's byte, or its end of file after the byte, once the step is reached.
        pollfd watch{fd, POLLIN, 0};
        int rc = 0;
        do {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            rc = ::poll(&watch, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
        } while (rc < 0 && errno == EINTR);
        char mark = 0;
        const ssize_t got = rc > 0 ? ::read(fd, &mark, 1) : -1;
        ::close(fd);
        if (got == 1) return true;
        // An end of file without the byte is the hang-up of the writer of an earlier hold that closed its end only
        // after this reader opened (the test learnt of that hold before its writer was gone): look again, with a
        // reader that waits for the next writer.
        if (got != 0 || std::chrono::steady_clock::now() >= deadline) return false;
    }
}

void releaseHeld(const std::filesystem::path& folder, std::chrono::milliseconds passed) {
    // Without a waiting process (it ended before its step) there is no reader, and nothing to wait for.
    const int fd = openRetrying((folder / "release").string(), O_WRONLY | O_NONBLOCK);
    if (fd < 0) return;
    if (passed.count() > 0) {
        const std::string digits = std::to_string(passed.count());
        const ssize_t written = ::write(fd, digits.data(), digits.size());  // a FIFO takes a few bytes whole
        (void)written;
    }
    ::close(fd);
}

}  // namespace dob::os
