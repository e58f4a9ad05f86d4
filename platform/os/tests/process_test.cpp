#include "platform/os/process.h"

#include "platform/os/faultpoint.h"

#include "platform/os/tests/testutil.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <string>
#include <unistd.h>

namespace dob::os {
namespace {

using testing::TempFolder;

const char* kTouch = "/usr/bin/touch";
const char* kShell = "/bin/sh";  // only to make exit codes in the tests; the service itself never uses one

TEST(Process, ChildRunsInItsOwnFolderWhileTheParentStays) {
    TempFolder temp;
    const auto parentFolder = std::filesystem::current_path();
    std::error_code error;
    const auto code = runProcess({kTouch, {"marker file", "second"}, temp.path()}, error);
    ASSERT_EQ(code, 0) << error.message();
    EXPECT_TRUE(std::filesystem::exists(temp / "marker file"));  // one argument with a blank, no shell
    EXPECT_TRUE(std::filesystem::exists(temp / "second"));
    EXPECT_FALSE(std::filesystem::exists(parentFolder / "marker file"));
    EXPECT_EQ(std::filesystem::current_path(), parentFolder);
}

TEST(Process, ExitCodesAndSignals) {
    std::error_code error;
    EXPECT_EQ(runProcess({kShell, {"-c", "exit 7"}, {}}, error), 7);
    EXPECT_EQ(runProcess({kShell, {"-c", "kill -9 $$"}, {}}, error), 128 + 9);
}

TEST(Process, RelativeProgramIsTakenFromTheParentsFolder) {
    TempFolder temp;
    std::error_code error;
    const auto saved = std::filesystem::current_path();
    std::filesystem::current_path("/usr/bin");
    const auto code = runProcess({"touch", {"x"}, temp.path()}, error);
    std::filesystem::current_path(saved);
    EXPECT_EQ(code, 0) << error.message();
    EXPECT_TRUE(std::filesystem::exists(temp / "x"));
}

TEST(Process, FailuresToStartAreReported) {
    TempFolder temp;
    std::error_code error;
    EXPECT_FALSE(runProcess({temp / "missing", {}, {}}, error));
    EXPECT_EQ(error, std::errc::no_such_file_or_directory);
    EXPECT_FALSE(runProcess({kTouch, {"x"}, temp / "nofolder"}, error));
    EXPECT_TRUE(error);
    ChildProcess never;
    EXPECT_FALSE(never.wait());
    EXPECT_FALSE(never.isRunning());
}

TEST(Process, ZeroWaitTestAndKill) {
    ChildProcess child;
    std::error_code error;
    ASSERT_TRUE(child.start({kShell, {"-c", "exec sleep 60"}, {}}, error));  // blocks whatever stdin is
    child.kill();
    EXPECT_EQ(child.wait(), 128 + 9);
    EXPECT_FALSE(child.isRunning());
    EXPECT_EQ(child.exitCode(), 128 + 9);
}

TEST(Process, AChildIsFoundByItsNameAndSeenToEndUntilItIsCollected) {
    ChildProcess child;
    std::error_code error;
    ASSERT_TRUE(child.start({"/usr/bin/sleep", {"60"}, {}}, error)) << error.message();
    const std::optional<ProcessStatus> running = processStatus(child.pid());
    ASSERT_TRUE(running);
    EXPECT_EQ(running->name, "sleep");
    EXPECT_EQ(running->parent, ::getpid());
    EXPECT_FALSE(running->ended);
    EXPECT_EQ(childrenNamed(::getpid(), "sleep"), std::vector<long>{child.pid()});
    EXPECT_TRUE(childrenNamed(::getpid(), "sleeper").empty());

    ::kill(child.pid(), SIGKILL);  // not collected yet: a zombie, still a child, ended
    siginfo_t info{};
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(child.pid()), &info, WEXITED | WNOWAIT), 0);
    const std::optional<ProcessStatus> zombie = processStatus(child.pid());
    ASSERT_TRUE(zombie);
    EXPECT_TRUE(zombie->ended);
    EXPECT_FALSE(processRunning(child.pid()));
    EXPECT_EQ(childrenNamed(::getpid(), "sleep"), std::vector<long>{child.pid()});

    const pid_t pid = child.pid();
    child.wait();
    EXPECT_FALSE(processStatus(pid));
    EXPECT_TRUE(childrenNamed(::getpid(), "sleep").empty());
    EXPECT_FALSE(processStatus(0));
}

// A program whose name holds a line end, and after it what a state and a parent look like: read up to the line end,
// its entry would say "ended, parent 1".
TEST(Process, ANameHoldingALineEndIsReadWholeAndItsProcessRunning) {
    TempFolder temp;
    const std::string name = "s) Z 1 1\nleep";
    std::filesystem::create_symlink("/usr/bin/sleep", temp / name);
    ChildProcess child;
    std::error_code error;
    ASSERT_TRUE(child.start({temp / name, {"60"}, {}}, error)) << error.message();
    const std::optional<ProcessStatus> status = processStatus(child.pid());
    ASSERT_TRUE(status);
    EXPECT_EQ(status->name, name);
    EXPECT_EQ(status->parent, ::getpid());
    EXPECT_FALSE(status->ended);
    EXPECT_TRUE(processRunning(child.pid()));
    EXPECT_EQ(processName(child.pid()), name);
    EXPECT_EQ(childrenNamed(::getpid(), name), std::vector<long>{child.pid()});
    child.kill();
    child.wait();
}

TEST(Process, AWaitWithALimitEndsWithTheChildOrAtTheLimit) {
    ChildProcess running;
    std::error_code error;
    ASSERT_TRUE(running.start({kShell, {"-c", "exec sleep 60"}, {}}, error));
    EXPECT_FALSE(running.waitFor(std::chrono::milliseconds(1))) << "the child still runs at the limit";
    running.kill();
    EXPECT_TRUE(running.waitFor(std::chrono::hours(1))) << "the wait ends with the child, not at the limit";
    EXPECT_EQ(running.exitCode(), 128 + 9);
    ChildProcess ended;
    ASSERT_TRUE(ended.start({kShell, {"-c", "exit 3"}, {}}, error));
    EXPECT_TRUE(ended.waitFor(std::chrono::hours(1)));
    EXPECT_EQ(ended.exitCode(), 3);
    ChildProcess never;
    EXPECT_TRUE(never.waitFor(std::chrono::hours(1))) << "no child: nothing to wait for";
}

TEST(Process, StandardStreamsCanBeGiven) {
    int toChild[2];
    int fromChild[2];
    ASSERT_EQ(::pipe2(toChild, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(fromChild, O_CLOEXEC), 0);
    ChildProcess child;
    std::error_code error;
    ProcessOptions options{"/bin/cat", {"-", "/nonexistent/file"}, {}};
    options.standardInput = toChild[0];
    options.standardOutput = fromChild[1];
    options.standardError = fromChild[1];
    ASSERT_TRUE(child.start(options, error)) << error.message();
    ::close(toChild[0]);
    ::close(fromChild[1]);
    ASSERT_EQ(::write(toChild[1], "ramka", 5), 5);
    ::close(toChild[1]);
    char buffer[256] = {};
    std::size_t got = 0;
    for (ssize_t n; (n = ::read(fromChild[0], buffer + got, sizeof buffer - 1 - got)) > 0;) got += n;
    ::close(fromChild[0]);
    EXPECT_EQ(std::string(buffer).rfind("ramka", 0), 0u) << buffer;  // then cat's complaint about the missing file
    EXPECT_NE(std::string(buffer).find("cat:"), std::string::npos) << buffer;
    EXPECT_EQ(child.wait(), 1);
}

// A terminal's Ctrl-C goes to its foreground job, the process group of the program the user started. A child that
// program starts in a session of its own is no longer of that group: the SIGINT ends the job and its ordinary
// child, and the child of its own session works on after its parent died.
TEST(Process, AChildOfItsOwnSessionOutlivesTheCtrlCOfItsParentsJob) {
    // The test process takes the job's orphans, so that it can tell how each ended.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    int pids[2];
    ASSERT_EQ(::pipe2(pids, O_CLOEXEC), 0);
    const pid_t job = ::fork();
    ASSERT_GE(job, 0);
    if (job == 0) {
        ::setpgid(0, 0);  // what a shell does for a job it starts
        // A test run started in the background of a script inherits SIGINT ignored; a job takes its Ctrl-C.
        ::signal(SIGINT, SIG_DFL);
        ChildProcess ordinary;
        ChildProcess own;
        std::error_code error;
        ProcessOptions options{"/bin/sleep", {"60"}, {}};
        if (!ordinary.start(options, error)) ::_exit(2);
        options.ownSession = true;
        if (!own.start(options, error)) ::_exit(2);
        const pid_t started[2] = {ordinary.pid(), own.pid()};
        if (::write(pids[1], started, sizeof started) != static_cast<ssize_t>(sizeof started)) ::_exit(2);
        for (;;) ::pause();
    }
    ::close(pids[1]);
    pid_t started[2] = {-1, -1};
    ASSERT_EQ(::read(pids[0], started, sizeof started), static_cast<ssize_t>(sizeof started));
    ::close(pids[0]);
    const auto [ordinary, own] = started;
    EXPECT_EQ(::getpgid(ordinary), job);
    EXPECT_EQ(::getsid(own), own) << "the child leads a session of its own";
    EXPECT_EQ(::getpgid(own), own);

    ASSERT_EQ(::kill(-job, SIGINT), 0);  // Ctrl-C in the job's terminal
    int status = 0;
    ASSERT_EQ(::waitpid(job, &status, 0), job);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT);
    ASSERT_EQ(::waitpid(ordinary, &status, 0), ordinary);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << "the ordinary child is of the job";
    EXPECT_EQ(::waitpid(own, &status, WNOHANG), 0) << "the child of its own session still works";
    ::kill(own, SIGKILL);
    EXPECT_EQ(::waitpid(own, &status, 0), own);
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

// A Ctrl-C can come while a child is on its way to its own session: started, but still of its parent's process
// group. The child is held just there; the SIGINT to the job (which takes it itself) finds it in the group, and is
// dropped once the child has its session: the program runs and ends as it would have.
TEST(Process, ACtrlCBeforeTheChildsOwnSessionDoesNotEndIt) {
    TempFolder temp;
    ASSERT_TRUE(makeHoldFolder(temp.path()));
    ChildProcess job;
    std::error_code error;
    // The job in a session and process group of its own, so that the SIGINT goes to nobody else.
    ProcessOptions options{"/usr/bin/env",
                           {"DOB_HOLD_AT=process:forked", "DOB_HOLD_FOLDER=" + temp.path().string(),
                            DOB_OS_SESSION_PROBE, kShell, "-c", "exit 5"},
                           {}};
    options.ownSession = true;
    ASSERT_TRUE(job.start(options, error)) << error.message();
    ASSERT_TRUE(waitUntilHeld(temp.path(), 10000)) << "the job's child reached its step";
    ASSERT_EQ(::kill(-job.pid(), SIGINT), 0);  // Ctrl-C in the job's terminal
    releaseHeld(temp.path());
    EXPECT_EQ(job.wait(), 5) << "99: the job saw no SIGINT; 130: its child ended by it";
}

}  // namespace
}  // namespace dob::os
