#include "platform/os/process.h"

#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <utility>

#include "platform/os/clock.h"

extern char** environ;

namespace dob::os {
namespace {

// posix_spawn file actions, released on scope exit.
class FileActions {
public:
    FileActions() { ok_ = posix_spawn_file_actions_init(&actions_) == 0; }
    ~FileActions() {
        if (ok_) posix_spawn_file_actions_destroy(&actions_);
    }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    bool ok() const { return ok_; }
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_{};
    bool ok_ = false;
};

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
    FileActions actions;
    if (!actions.ok()) {
        error = std::make_error_code(std::errc::not_enough_memory);
        return false;
    }
    if (!options.workingFolder.empty()) {
        const int rc = posix_spawn_file_actions_addchdir_np(actions.get(), options.workingFolder.c_str());
        if (rc != 0) {
            error = std::error_code(rc, std::generic_category());
            return false;
        }
    }
    for (const auto& [source, target] : {std::pair{options.standardInput, 0}, std::pair{options.standardOutput, 1},
                                           std::pair{options.standardError, 2}}) {
        if (source < 0) continue;
        // On the same number too: the child then inherits it with close-on-exec cleared (glibc 2.29 and later).
        const int rc = posix_spawn_file_actions_adddup2(actions.get(), source, target);
        if (rc != 0) {
            error = std::error_code(rc, std::generic_category());
            return false;
        }
    }
    for (const int descriptor : options.inheritedDescriptors) {
        if (descriptor < 0) continue;
        // The same number: the child inherits it with close-on-exec cleared (glibc 2.29 and later).
        const int rc = posix_spawn_file_actions_adddup2(actions.get(), descriptor, descriptor);
        if (rc != 0) {
            error = std::error_code(rc, std::generic_category());
            return false;
        }
    }
    std::string programText = program.string();
    std::vector<char*> argv;
    argv.push_back(programText.data());
    std::vector<std::string> arguments = options.arguments;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawnattr_t attributes;
    if (posix_spawnattr_init(&attributes) != 0) {
        error = std::make_error_code(std::errc::not_enough_memory);
        return false;
    }
    if (options.ownSession) posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, programText.c_str(), actions.get(), &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    if (rc != 0) {
        error = std::error_code(rc, std::generic_category());
        return false;
    }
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

}  // namespace dob::os
