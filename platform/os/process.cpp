#include "platform/os/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "platform/os/clock.h"
#include "platform/os/faultpoint.h"

extern char** environ;

namespace dob::os {
namespace {

// Everything the child does between its fork and its program, made in the parent: after a fork of a process with
// threads the child may make async-signal-safe calls only (no allocation, no lock).
struct ChildSteps {
    const char* program = nullptr;
    char* const* argv = nullptr;
    const char* workingFolder = nullptr;  // nullptr: the parent's
    int streams[3] = {-1, -1, -1};        // the descriptors that become 0, 1 and 2; -1 keeps the parent's
    const int* inherited = nullptr;
    std::size_t inheritedCount = 0;
    bool ownSession = false;
    const ForkedFaultPoint* started = nullptr;
    sigset_t mask{};     // the parent's signal mask, which the program starts with
    int reportFd = -1;   // where the child writes its errno when the program cannot be run
};

[[noreturn]] void failInChild(const ChildSteps& steps, int code) {
    const ssize_t written = ::write(steps.reportFd, &code, sizeof code);
    (void)written;
    ::_exit(127);
}

// Signal dispositions as a program expects them: the parent's handlers go back to the default (the ignored stay
// ignored). With `dropPending`, a signal that arrived since the fork - while the child was still of the parent's
// process group, so one meant for that group (a terminal's Ctrl-C) - is dropped: setting it to be ignored discards
// it, then its disposition is put back. The child's signals are all blocked meanwhile, so none is delivered here.
void resetSignals(bool dropPending) {
    sigset_t pending;
    sigemptyset(&pending);
    if (dropPending) sigpending(&pending);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    for (int number = 1; number < NSIG; ++number) {
        if (number == SIGKILL || number == SIGSTOP) continue;
        struct sigaction current {};
        if (::sigaction(number, nullptr, &current) != 0) continue;  // one the C library keeps for itself
        const bool handled = (current.sa_flags & SA_SIGINFO) != 0 ||
                             (current.sa_handler != SIG_DFL && current.sa_handler != SIG_IGN);
        const bool drop = sigismember(&pending, number) == 1;
        if (drop) ::sigaction(number, &ignore, nullptr);
        if (handled) {
            struct sigaction standard {};
            standard.sa_handler = SIG_DFL;
            sigemptyset(&standard.sa_mask);
            ::sigaction(number, &standard, nullptr);
        } else if (drop) {
            ::sigaction(number, &current, nullptr);
        }
    }
}

[[noreturn]] void runChild(const ChildSteps& steps) {
    steps.started->reach();
    // A session of its own first of all: from here on nothing sent to the parent's process group reaches it.
    if (steps.ownSession && ::setsid() < 0) failInChild(steps, errno);
    resetSignals(steps.ownSession);
    if (steps.workingFolder != nullptr && ::chdir(steps.workingFolder) != 0) failInChild(steps, errno);
    for (int target = 0; target < 3; ++target) {
        const int source = steps.streams[target];
        if (source < 0) continue;
        // On the same number the descriptor is kept as it is, with close-on-exec cleared.
        const int rc = source == target ? ::fcntl(target, F_SETFD, 0) : ::dup2(source, target);
        if (rc < 0) failInChild(steps, errno);
    }
    for (std::size_t i = 0; i < steps.inheritedCount; ++i) {
        if (steps.inherited[i] >= 0 && ::fcntl(steps.inherited[i], F_SETFD, 0) < 0) failInChild(steps, errno);
    }
    ::sigprocmask(SIG_SETMASK, &steps.mask, nullptr);
    ::execve(steps.program, steps.argv, environ);
    failInChild(steps, errno);
}

// Forks the child and waits until it runs its program: its pid, or -1 with `error` set when it could not be forked
// or its program could not be run (the child has then ended and is reaped). All signals are blocked across the fork,
// so the child runs its steps without any handler of the parent's.
pid_t forkChild(ChildSteps& steps, std::error_code& error) {
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        error = std::error_code(errno, std::generic_category());
        return -1;
    }
    steps.reportFd = report[1];
    sigset_t all;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &steps.mask);
    const pid_t pid = ::fork();
    if (pid == 0) runChild(steps);
    const int forkError = errno;
    ::pthread_sigmask(SIG_SETMASK, &steps.mask, nullptr);
    ::close(report[1]);
    if (pid < 0) {
        ::close(report[0]);
        error = std::error_code(forkError, std::generic_category());
        return -1;
    }
    // The pipe closes with the child's program starting (close-on-exec); an errno comes when it could not.
    int childError = 0;
    ssize_t count = -1;
    do {
        count = ::read(report[0], &childError, sizeof childError);
    } while (count < 0 && errno == EINTR);
    ::close(report[0]);
    if (count != static_cast<ssize_t>(sizeof childError)) return pid;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    error = std::error_code(childError, std::generic_category());
    return -1;
}

int exitCodeOf(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

bool isFolder(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

ChildProcess::~ChildProcess() { wait(); }

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), exitCode_(std::exchange(other.exitCode_, std::nullopt)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        wait();
        pid_ = std::exchange(other.pid_, -1);
        exitCode_ = std::exchange(other.exitCode_, std::nullopt);
    }
    return *this;
}

bool ChildProcess::start(const ProcessOptions& options, std::error_code& error) {
    error.clear();
    wait();
    exitCode_.reset();
    // The child would fail after the fork to change its folder; say so here, with the parent's error.
    if (!options.workingFolder.empty() && !isFolder(options.workingFolder)) {
        error = std::make_error_code(std::errc::no_such_file_or_directory);
        return false;
    }
    // A relative program path is taken from the parent's folder, never from the child's new one.
    std::error_code absoluteError;
    const std::filesystem::path program = std::filesystem::absolute(options.program, absoluteError);
    if (absoluteError || ::access(program.c_str(), X_OK) != 0) {
        error = absoluteError ? absoluteError : std::error_code(errno, std::generic_category());
        return false;
    }
    std::string programText = program.string();
    std::vector<char*> argv;
    argv.push_back(programText.data());
    std::vector<std::string> arguments = options.arguments;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const ForkedFaultPoint started("process:forked");
    ChildSteps steps;
    steps.program = programText.c_str();
    steps.argv = argv.data();
    steps.workingFolder = options.workingFolder.empty() ? nullptr : options.workingFolder.c_str();
    steps.streams[0] = options.standardInput;
    steps.streams[1] = options.standardOutput;
    steps.streams[2] = options.standardError;
    steps.inherited = options.inheritedDescriptors.data();
    steps.inheritedCount = options.inheritedDescriptors.size();
    steps.ownSession = options.ownSession;
    steps.started = &started;
    const pid_t pid = forkChild(steps, error);
    if (pid < 0) return false;
    pid_ = pid;
    return true;
}

std::optional<int> ChildProcess::wait() {
    if (pid_ <= 0) return exitCode_;
    int status = 0;
    pid_t rc = -1;
    do {
        rc = ::waitpid(pid_, &status, 0);
    } while (rc < 0 && errno == EINTR);
    if (rc == pid_) {
        reap(status);
    } else {
        pid_ = -1;
    }
    return exitCode_;
}

bool ChildProcess::isRunning() {
    if (pid_ <= 0) return false;
    int status = 0;
    const pid_t rc = ::waitpid(pid_, &status, WNOHANG);
    if (rc == 0) return true;
    if (rc == pid_) reap(status);
    else pid_ = -1;
    return false;
}

bool ChildProcess::waitFor(std::chrono::milliseconds limit) {
    if (!isRunning()) return true;
    const auto real = std::chrono::duration_cast<std::chrono::milliseconds>(processClock().realTimeout(limit));
    // A descriptor of the child that becomes readable when it ends; a kernel without them waits the whole limit.
    const int descriptor = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    if (descriptor < 0) {
        processClock().sleepFor(limit);
        return !isRunning();
    }
    pollfd ended{descriptor, POLLIN, 0};
    int ready = 0;
    do {
        ready = ::poll(&ended, 1, static_cast<int>(std::max<long long>(real.count(), 0)));
    } while (ready < 0 && errno == EINTR);
    ::close(descriptor);
    if (ready == 0) processClock().timedOut(limit);
    return !isRunning();
}

void ChildProcess::kill() {
    if (pid_ > 0) ::kill(pid_, SIGKILL);
}

void ChildProcess::reap(int status) {
    exitCode_ = exitCodeOf(status);
    pid_ = -1;
}

std::optional<int> runProcess(const ProcessOptions& options, std::error_code& error) {
    ChildProcess child;
    if (!child.start(options, error)) return std::nullopt;
    return child.wait();
}

namespace {

// A small file of /proc whole, at most `bound` bytes; empty when it cannot be read. Whole, not up to a line end: a
// program's name may hold any byte but zero, a line end too.
std::string readProcFile(long pid, const char* file, std::size_t bound) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%ld/%s", pid, file);
    std::FILE* stream = std::fopen(path, "re");
    if (stream == nullptr) return {};
    std::string text(bound, '\0');
    text.resize(std::fread(text.data(), 1, text.size(), stream));
    std::fclose(stream);
    return text;
}

}  // namespace

bool processRunning(long pid) {
    if (pid <= 0) return false;
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return false;
    const std::optional<ProcessStatus> status = processStatus(pid);
    return !status || !status->ended;  // it exists; where its entry cannot be read nothing more can be told
}

std::optional<ProcessStatus> processStatus(long pid) {
    if (pid <= 0) return std::nullopt;
    // "1234 (name) S 1 ...": the state and the parent follow the last ')' (a name may hold one, and a line end).
    const std::string stat = readProcFile(pid, "stat", 1024);
    const std::size_t open = stat.find('(');
    const std::size_t close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open || close + 4 > stat.size()) {
        return std::nullopt;
    }
    ProcessStatus status;
    status.name = stat.substr(open + 1, close - open - 1);
    const char state = stat[close + 2];
    status.ended = state == 'Z' || state == 'X';
    status.parent = std::strtol(stat.c_str() + close + 4, nullptr, 10);
    return status;
}

std::vector<long> childrenNamed(long parent, const std::string& name) {
    std::vector<long> children;
    DIR* processes = ::opendir("/proc");
    if (processes == nullptr) return children;
    const std::string kept = name.substr(0, 15);
    while (const dirent* entry = ::readdir(processes)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0') continue;
        const std::optional<ProcessStatus> status = processStatus(pid);
        if (status && status->parent == parent && status->name == kept) children.push_back(pid);
    }
    ::closedir(processes);
    return children;
}

std::string processName(long pid) {
    if (pid <= 0) return {};
    // The name and the line end the kernel puts after it (the name may hold line ends of its own).
    std::string name = readProcFile(pid, "comm", 64);
    if (!name.empty() && name.back() == '\n') name.pop_back();
    return name;
}

}  // namespace dob::os
