// Starting programs: an argument vector (never a shell), a working folder for the child alone, waiting and
// the exit code.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <sys/types.h>

namespace dob::os {

struct ProcessOptions {
    std::filesystem::path program;        // the file to run (a path; no search of PATH)
    std::vector<std::string> arguments;   // argv[1..]; argv[0] is the program path
    std::filesystem::path workingFolder;  // the child's current folder; empty keeps the parent's
    int standardInput = -1;               // a descriptor the child gets as its standard input; -1 keeps the parent's
    int standardOutput = -1;              // the same for its standard output
    int standardError = -1;               // and for its standard error
    // Descriptors the child keeps under the same numbers (close-on-exec cleared in the child only), such as the
    // descriptor of a device lock that the child must hold as long as it runs.
    std::vector<int> inheritedDescriptors{};
    // The child starts a session (and a process group) of its own, without a controlling terminal: a terminal's
    // Ctrl-C or hang-up, or a signal sent to the parent's process group, never reaches it, and it lives on when the
    // parent dies. For a program whose work must not be cut short by what happens to the program that started it.
    // The session is the child's first step; what reached it before (while it was still of the parent's process
    // group) is dropped.
    bool ownSession = false;
};

// A started child process. Move-only; the destructor waits for a child still running so that no zombie
// stays behind.
class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts the program and returns once it runs. False with `error` set when it cannot start (missing program,
    // not executable, missing working folder).
    bool start(const ProcessOptions& options, std::error_code& error);
    // Waits for the end; the exit code, or 128 + signal number for a child ended by a signal. Nothing when no
    // child was started.
    std::optional<int> wait();
    // Zero-wait test.
    bool isRunning();
    // Waits for the end at most `limit` (through the process clock's real time-out): true when the child has
    // ended (or none runs). The wait ends as soon as the child does, not at the end of a polling period.
    bool waitFor(std::chrono::milliseconds limit);
    // The exit code once ended (after wait() or a isRunning() that saw the end).
    std::optional<int> exitCode() const { return exitCode_; }
    pid_t pid() const { return pid_; }
    // Sends SIGKILL to a child still running.
    void kill();

private:
    void reap(int status);

    pid_t pid_ = -1;
    std::optional<int> exitCode_;
};

// Starts a program, waits for it and returns its exit code; nothing with `error` set when it did not start.
std::optional<int> runProcess(const ProcessOptions& options, std::error_code& error);

// Whether a process runs: it exists and has not ended (one that has ended and waits for its parent to collect it
// runs no more; an orphan whose new parent never collects it stays so).
bool processRunning(long pid);
// The name the kernel keeps of a process's program (/proc/<pid>/comm: its file name, cut to 15 bytes), every byte of
// it (a name may hold a line end or any other byte but zero); empty when it cannot be read.
std::string processName(long pid);

// What the kernel tells of a process (/proc/<pid>/stat, read whole): its program name (cut to 15 bytes and holding
// any byte, as for processName), its parent and whether it has ended (a zombie its parent has not collected, or
// dead). Nothing when it is gone or its entry cannot be read: a process may end at any moment between two reads of
// /proc, and that is no error.
struct ProcessStatus {
    std::string name;
    long parent = 0;
    bool ended = false;
};
std::optional<ProcessStatus> processStatus(long pid);
// The processes, running or ended but not yet collected, whose parent is `parent` and whose program name is `name`
// (compared cut to 15 bytes, as the kernel keeps it).
std::vector<long> childrenNamed(long parent, const std::string& name);

}  // namespace dob::os
