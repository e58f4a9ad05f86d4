#include "platform/os/devicelock.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "platform/os/faultpoint.h"
#include "platform/os/files.h"
#include "platform/os/process.h"
#include "platform/os/tests/testutil.h"

namespace dob::os {
namespace {

using testing::TempFolder;

// Whether a descriptor of its own (as another process would have) can lock the file now.
bool freeForOthers(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return true;
  const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return free;
}

// A child that holds the lock's descriptor until its standard input closes.
struct Holder {
  int input[2] = {-1, -1};
  ChildProcess child;
  explicit Holder(int lockDescriptor) {
    EXPECT_EQ(::pipe2(input, O_CLOEXEC), 0);
    ProcessOptions options{"/bin/cat", {}, {}};
    options.standardInput = input[0];
    options.standardOutput = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    options.inheritedDescriptors = {lockDescriptor};
    std::error_code error;
    EXPECT_TRUE(child.start(options, error)) << error.message();
    ::close(options.standardOutput);
    ::close(input[0]);
  }
  void end() {
    if (input[1] >= 0) ::close(input[1]);
    input[1] = -1;
    child.wait();
  }
  ~Holder() { end(); }
};

TEST(DeviceLock, SharesWithinTheProcessAndGoesWithTheLastShare) {
  TempFolder temp;
  const auto file = temp / kDeviceLockFile;
  std::error_code error;
  DeviceLock first = DeviceLock::take(file, error);
  ASSERT_TRUE(first.held()) << error.message();
  DeviceLock second = DeviceLock::take(temp.path() / "." / kDeviceLockFile, error);
  ASSERT_TRUE(second.held()) << error.message();
  EXPECT_EQ(first.descriptor(), second.descriptor());
  EXPECT_EQ(DeviceLock::heldDescriptor(file), first.descriptor());
  EXPECT_FALSE(freeForOthers(file));
  first.release();
  EXPECT_FALSE(freeForOthers(file));
  second.release();
  EXPECT_TRUE(freeForOthers(file));
  EXPECT_EQ(DeviceLock::heldDescriptor(file), -1);
}

// Within one process the lock is the operation's: its threads share it, a thread of another operation is refused
// as busy (naming this process), and takes it once the operation has let go.
TEST(DeviceLock, AnotherOperationOfTheProcessIsRefusedLikeAnotherProcess) {
  TempFolder temp;
  const auto file = temp / kDeviceLockFile;
  int first = 0, second = 0;
  std::error_code error;
  DeviceLock configuration, exchange;
  {
    const DeviceLockOwner owner(&first);
    configuration = DeviceLock::take(file, error);
    ASSERT_TRUE(configuration.held()) << error.message();
  }
  std::thread([&] {  // the same operation's exchange, on a thread of its own
    const DeviceLockOwner owner(&first);
    exchange = DeviceLock::take(file, error);
  }).join();
  ASSERT_TRUE(exchange.held()) << error.message();
  EXPECT_EQ(exchange.descriptor(), configuration.descriptor());

  const auto takeFor = [&](const void* operation, LockHolder* holder) {
    DeviceLock lock;
    std::thread([&] {
      const DeviceLockOwner owner(operation);
      lock = DeviceLock::take(file, error, holder);
    }).join();
    return lock;
  };
  LockHolder holder;
  EXPECT_FALSE(takeFor(&second, &holder).held());
  EXPECT_TRUE(isDeviceBusy(error)) << error.message();
  EXPECT_EQ(holder.pid, ::getpid());
  EXPECT_TRUE(holder.running);
  EXPECT_FALSE(takeFor(nullptr, nullptr).held());  // a thread that names no operation is another one too
  EXPECT_TRUE(isDeviceBusy(error));

  configuration.release();
  EXPECT_FALSE(takeFor(&second, nullptr).held());  // the exchange still holds it
  exchange.release();
  DeviceLock after = takeFor(&second, nullptr);
  EXPECT_TRUE(after.held()) << error.message();
  EXPECT_EQ(DeviceLockOwner::current(), nullptr);  // the owner ends with its scope
}

TEST(DeviceLock, AnotherHolderIsRefusedAtOnceAndNamed) {
  TempFolder temp;
  const auto file = temp / kDeviceLockFile;
  std::error_code error;
  DeviceLock lock = DeviceLock::take(file, error);
  ASSERT_TRUE(lock.held());
  Holder other(lock.descriptor());  // the child keeps the lock as another process would hold it
  lock.release();
  ASSERT_FALSE(freeForOthers(file));
  LockHolder holder;
  DeviceLock refused = DeviceLock::take(file, error, &holder);
  EXPECT_FALSE(refused.held());
  EXPECT_TRUE(isDeviceBusy(error)) << error.message();
  // The lock file names the process that took the lock: this one, still running.
  EXPECT_EQ(holder.pid, ::getpid());
  EXPECT_EQ(holder.program, programPath().filename().string());
  EXPECT_TRUE(holder.running);
  other.end();
  DeviceLock after = DeviceLock::take(file, error);
  EXPECT_TRUE(after.held()) << error.message();
}

// One line from a pipe, up to its end or the pipe's.
std::string lineFrom(int fd) {
  std::string line;
  char c = 0;
  while (::read(fd, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

// Rounds of processes take one lock file at the same moment, round after round: one of each round takes it, and
// each of the others is refused naming that one, running - never a holder of an earlier round that has ended, never
// nobody.
TEST(DeviceLock, ARefusalNamesTheProcessThatHoldsTheLock) {
  constexpr size_t kContenders = 4;
  TempFolder temp;
  const std::string file = (temp / kDeviceLockFile).string();
  const std::string probe = std::filesystem::path(DOB_OS_LOCK_PROBE).filename().string();
  for (int round = 1; round <= 50; ++round) {
    SCOPED_TRACE(round);
    int start[2], release[2];
    ASSERT_EQ(::pipe2(start, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(release, O_CLOEXEC), 0);
    ChildProcess children[kContenders];
    int outputs[kContenders];
    for (size_t i = 0; i < kContenders; ++i) {
      int output[2];
      ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
      ProcessOptions options{DOB_OS_LOCK_PROBE, {file, std::to_string(release[0])}, {}};
      options.standardInput = start[0];
      options.standardOutput = output[1];
      options.inheritedDescriptors = {release[0]};
      std::error_code error;
      ASSERT_TRUE(children[i].start(options, error)) << error.message();
      ::close(output[1]);
      outputs[i] = output[0];
    }
    ::close(start[0]);
    ::close(release[0]);
    ::close(start[1]);  // all go
    std::string lines[kContenders];
    std::string holder;
    for (size_t i = 0; i < kContenders; ++i) {
      lines[i] = lineFrom(outputs[i]);
      if (lines[i].rfind("took ", 0) == 0) holder = std::to_string(children[i].pid());
    }
    ASSERT_FALSE(holder.empty());
    size_t took = 0;
    for (const std::string& line : lines) {
      if (line == "took " + holder) {
        ++took;
      } else {
        EXPECT_EQ(line, "busy " + holder + " 1 " + probe);
      }
    }
    EXPECT_EQ(took, 1u);
    ::close(release[1]);  // the holder lets go
    for (size_t i = 0; i < kContenders; ++i) {
      EXPECT_EQ(children[i].wait(), 0);
      ::close(outputs[i]);
    }
  }
}

// A holder that passed its lock to a child and ended, and that its parent has not collected (as an orphan whose
// new parent never collects it stays): it runs no more, and the refusal says so - the lock is its child's.
TEST(DeviceLock, AHolderThatEndedUncollectedIsNotRunning) {
  TempFolder temp;
  const auto file = temp / kDeviceLockFile;
  int input[2];  // the standard input of the holder's child; it keeps the lock until the input ends
  ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
  const pid_t holderPid = ::fork();
  ASSERT_GE(holderPid, 0);
  if (holderPid == 0) {
    std::error_code error;
    DeviceLock lock = DeviceLock::take(file, error);
    ProcessOptions options{"/bin/cat", {}, {}};
    options.standardInput = input[0];
    options.standardOutput = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    options.inheritedDescriptors = {lock.descriptor()};
    ChildProcess child;
    ::_exit(lock.held() && child.start(options, error) ? 0 : 1);
  }
  ::close(input[0]);
  siginfo_t ended{};
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(holderPid), &ended, WEXITED | WNOWAIT), 0);  // ended, not collected
  ASSERT_EQ(ended.si_status, 0);
  std::error_code error;
  LockHolder holder;
  EXPECT_FALSE(DeviceLock::take(file, error, &holder).held());
  EXPECT_TRUE(isDeviceBusy(error)) << error.message();
  EXPECT_EQ(holder.pid, holderPid);
  EXPECT_FALSE(holder.running);
  ::close(input[1]);
  int status = 0;
  EXPECT_EQ(::waitpid(holderPid, &status, 0), holderPid);
}

TEST(DeviceLock, AKilledHolderLetsGo) {
  TempFolder temp;
  const auto file = temp / kDeviceLockFile;
  std::error_code error;
  DeviceLock lock = DeviceLock::take(file, error);
  Holder other(lock.descriptor());
  lock.release();
  ASSERT_FALSE(freeForOthers(file));
  ::kill(other.child.pid(), SIGKILL);
  other.child.wait();
  EXPECT_TRUE(DeviceLock::take(file, error).held()) << error.message();
}

TEST(DeviceLock, AFolderThatDoesNotExistIsAnErrorNotABusyDevice) {
  TempFolder temp;
  std::error_code error;
  LockHolder holder{7, "stale", false};
  EXPECT_FALSE(DeviceLock::take(temp / "missing" / kDeviceLockFile, error, &holder).held());
  EXPECT_TRUE(error);
  EXPECT_FALSE(isDeviceBusy(error));
  EXPECT_EQ(holder.pid, 0);
}

// A folder that cannot be written: an existing lock file still locks; without one the reason is the folder's.
TEST(DeviceLock, AReadOnlyFolderKeepsItsReason) {
  TempFolder temp;
  const auto folder = temp / "ro";
  std::filesystem::create_directories(folder);
  if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k") != 0) GTEST_SKIP() << "cannot mount here";
  std::error_code error;
  DeviceLock::take(folder / "with.lck", error).release();
  ASSERT_FALSE(error) << error.message();
  ASSERT_EQ(::mount("tmpfs", folder.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=64k"), 0);
  EXPECT_TRUE(DeviceLock::take(folder / "with.lck", error).held()) << error.message();
  EXPECT_FALSE(DeviceLock::take(folder / "without.lck", error).held());
  EXPECT_EQ(error, std::errc::read_only_file_system);
  ::umount2(folder.c_str(), MNT_DETACH);
}

TEST(DeviceLock, ASymbolicLinkIsNotFollowed) {
  TempFolder temp;
  std::filesystem::create_symlink(temp / "elsewhere", temp / kDeviceLockFile);
  std::error_code error;
  EXPECT_FALSE(DeviceLock::take(temp / kDeviceLockFile, error).held());
  EXPECT_FALSE(std::filesystem::exists(temp / "elsewhere"));
}

TEST(DeviceLock, PortsLockByTheirDevicePath) {
  TempFolder temp;
  std::error_code error;
  DeviceLock port = DeviceLock::takePort("/dev/pts/7", error, nullptr, temp.path());
  ASSERT_TRUE(port.held()) << error.message();
  EXPECT_TRUE(std::filesystem::exists(temp / "port_dev_pts_7.lck"));
  DeviceLock other = DeviceLock::takePort("/dev/pts/8", error, nullptr, temp.path());
  EXPECT_TRUE(other.held());
  EXPECT_NE(port.descriptor(), other.descriptor());
}

// The probe's output file, read after it ended.
ProcessOptions probe(const std::filesystem::path& out, const char* times) {
  ProcessOptions options{DOB_OS_FAULTPOINT_PROBE, {times}, {}};
  options.standardOutput = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  return options;
}

// The probe run to its end with DOB_KILL_AT=`killAt`: its exit code.
std::optional<int> runKilledProbe(const std::filesystem::path& out, const char* killAt, const char* times) {
  ::setenv("DOB_KILL_AT", killAt, 1);
  ProcessOptions killed = probe(out, times);
  std::error_code error;
  const auto code = runProcess(killed, error);
  ::close(killed.standardOutput);
  ::unsetenv("DOB_KILL_AT");
  return code;
}

// The probe started beside the test with DOB_HOLD_AT=`holdAt`, the hold's FIFOs made in `folder`.
bool startHeldProbe(const std::filesystem::path& folder, const std::filesystem::path& out, const char* holdAt,
                    const char* times, ChildProcess& child) {
  if (!makeHoldFolder(folder)) return false;
  ::setenv("DOB_HOLD_AT", holdAt, 1);
  ::setenv("DOB_HOLD_FOLDER", folder.c_str(), 1);
  ProcessOptions held = probe(out, times);
  std::error_code error;
  const bool started = child.start(held, error);
  ::close(held.standardOutput);
  ::unsetenv("DOB_HOLD_AT");
  ::unsetenv("DOB_HOLD_FOLDER");
  EXPECT_TRUE(started) << error.message();
  return started;
}

TEST(FaultPoint, TheNamedStepEndsTheProcessAtTheCountGiven) {
  TempFolder temp;
  const auto out = temp / "out.txt";
  EXPECT_EQ(runKilledProbe(out, "test:step@3", "5"), 128 + SIGKILL);
  std::error_code error;
  EXPECT_EQ(*readWholeFile(out, error), "1\n2\n3\n");
  ProcessOptions plain = probe(out, "2");
  EXPECT_EQ(runProcess(plain, error), 0);  // without the setting nothing happens
  ::close(plain.standardOutput);
  EXPECT_EQ(*readWholeFile(out, error), "1\n2\n");
}

TEST(FaultPoint, AHeldProcessWaitsAtItsStepUntilReleased) {
  TempFolder temp;
  const auto out = temp / "out.txt";
  ChildProcess child;
  ASSERT_TRUE(startHeldProbe(temp.path(), out, "test:step@2", "3", child));
  ASSERT_TRUE(waitUntilHeld(temp.path(), 60000));
  EXPECT_TRUE(child.isRunning());
  std::error_code error;
  EXPECT_EQ(*readWholeFile(out, error), "1\n2\n");  // stopped at the second time
  releaseHeld(temp.path());
  EXPECT_EQ(child.wait(), 0);
  EXPECT_EQ(*readWholeFile(out, error), "1\n2\n3\n");
  releaseHeld(temp.path());  // nobody waits: returns at once
}

// A held process let go with a time that passed goes on as after a pause of that time on its clock: one of its fixed
// pauses, shortened as they are (here to a thousandth) and noted as they are.
TEST(FaultPoint, AHeldProcessTakesTheTimeTheReleaseSaysPassed) {
  TempFolder temp;
  const auto out = temp / "out.txt";
  const auto pauses = temp / "pauses.log";
  ASSERT_TRUE(makeHoldFolder(temp.path()));
  ::setenv("DOB_HOLD_AT", "test:step", 1);
  ::setenv("DOB_HOLD_FOLDER", temp.path().c_str(), 1);
  ::setenv("DOB_SLEEP_SCALE", "0.001", 1);
  ::setenv("DOB_PAUSE_LOG", pauses.c_str(), 1);
  ProcessOptions held = probe(out, "2");
  ChildProcess child;
  std::error_code error;
  ASSERT_TRUE(child.start(held, error)) << error.message();
  ::close(held.standardOutput);
  for (const char* name : {"DOB_HOLD_AT", "DOB_HOLD_FOLDER", "DOB_SLEEP_SCALE", "DOB_PAUSE_LOG"}) ::unsetenv(name);
  ASSERT_TRUE(waitUntilHeld(temp.path(), 60000));
  EXPECT_FALSE(std::filesystem::exists(pauses));
  releaseHeld(temp.path(), std::chrono::milliseconds(2500));
  EXPECT_EQ(child.wait(), 0);
  EXPECT_EQ(*readWholeFile(out, error), "1\n2\n");
  EXPECT_EQ(*readWholeFile(pauses, error), "dob_os_faultpoint_probe 2500\n");
}

// Several steps named in one variable, each with its own count: the process stops at each in turn, and a step named
// for a kill ends it wherever it stands in the list.
TEST(FaultPoint, EveryStepOfAListHoldsInTurn) {
  TempFolder temp;
  const auto out = temp / "out.txt";
  ChildProcess child;
  ASSERT_TRUE(startHeldProbe(temp.path(), out, "test:other,test:step@1,test:step@3", "4", child));
  std::error_code error;
  for (const char* seen : {"1\n", "1\n2\n3\n"}) {
    ASSERT_TRUE(waitUntilHeld(temp.path(), 60000)) << seen;
    EXPECT_EQ(*readWholeFile(out, error), seen);
    releaseHeld(temp.path());
  }
  EXPECT_EQ(child.wait(), 0);
  EXPECT_EQ(*readWholeFile(out, error), "1\n2\n3\n4\n");

  EXPECT_EQ(runKilledProbe(out, "test:other@1,test:step@2", "3"), 128 + SIGKILL);
  EXPECT_EQ(*readWholeFile(out, error), "1\n2\n");
}

}  // namespace
}  // namespace dob::os
