/*
 * Tests the worker thread base and the per-thread operation context. A scripted worker records
 * which of its hooks ran, so a run shows that OnStart, CanWork, DoWork and OnEnd are called in
 * order, that a refused start or a refused CanWork skips the work, and which exit code each case
 * ends with. A promise held inside DoWork keeps the thread running long enough to check IsRunning
 * and a refused second start. The context tests read the proxies from fresh threads to show that a
 * thread with no value of its own falls back to the last value set by any thread, while the
 * current configuration is one process-wide value.
 */
#include <gtest/gtest.h>

#include <future>
#include <ostream>
#include <string>
#include <thread>

#include "framework/engine/dobthread.h"
#include "framework/engine/opcontext.h"
#include "framework/engine/ufprogress.h"
#include "framework/engine/ufstatus.h"

namespace {

// A worker that records which of its operations ran, in order.
class ScriptedWorker final : public CDobWorkerThread {
 public:
  ScriptedWorker(bool start, bool canWork) : start_(start), canWork_(canWork) {}
  ~ScriptedWorker() override { WaitForExit(); }

  bool OnStart() override { return trace("start"), start_; }
  bool CanWork() override { return trace("can"), canWork_; }
  bool DoWork() override {
    trace("work");
    // Blocks DoWork until the test releases the gate, so the thread is known to be still running.
    if (gate_) gate_->get_future().wait();
    return true;
  }
  bool OnEnd() override { return trace("end"), true; }

  std::string trace_;
  std::promise<void>* gate_ = nullptr;

 private:
  void trace(const char* step) { trace_ += trace_.empty() ? step : std::string(",") + step; }
  bool start_, canWork_;
};

struct WorkerCase {
  bool start, canWork;
  const char* trace;
  DWORD exitCode;
  friend std::ostream& operator<<(std::ostream& out, const WorkerCase& c) { return out << c.trace; }
};

class WorkerRunTest : public ::testing::TestWithParam<WorkerCase> {};

TEST_P(WorkerRunTest, RunsItsStepsAndEndsWithTheExitCode) {
  const WorkerCase& c = GetParam();
  ScriptedWorker worker(c.start, c.canWork);
  ASSERT_TRUE(worker.CreateThread());
  dob::os::waitFor(worker.EndSignal(), INFINITE);
  EXPECT_EQ(worker.ExitCode(), c.exitCode);
  worker.WaitForExit();
  EXPECT_EQ(worker.trace_, c.trace);
  EXPECT_FALSE(worker.IsRunning());
}

// OnEnd runs even when CanWork refuses, and the exit code is 1 whenever OnStart succeeded and 0
// when it failed.
INSTANTIATE_TEST_SUITE_P(Cases, WorkerRunTest,
                         ::testing::Values(WorkerCase{true, true, "start,can,work,end", 1},
                                           WorkerCase{true, false, "start,can,end", 1},
                                           WorkerCase{false, true, "start,end", 0}));

TEST(DobThread, RunningTestFollowsTheThreadAndTheObjectCanBeStartedAgain) {
  ScriptedWorker worker(true, true);
  EXPECT_FALSE(worker.IsRunning());
  worker.WaitForExit();  // never started: returns at once
  worker.WaitForExit();

  std::promise<void> gate;
  worker.gate_ = &gate;
  ASSERT_TRUE(worker.CreateThread());
  EXPECT_TRUE(worker.IsRunning());
  // CreateThread refuses while the earlier thread has not ended, and the same object can be
  // started again once it has.
  EXPECT_FALSE(worker.CreateThread()) << "a second start while running is refused";
  gate.set_value();
  worker.WaitForExit();
  EXPECT_FALSE(worker.IsRunning());

  worker.gate_ = nullptr;
  worker.trace_.clear();
  ASSERT_TRUE(worker.CreateThread());
  worker.WaitForExit();
  worker.WaitForExit();
  EXPECT_EQ(worker.trace_, "start,can,work,end");
}

class OperationContextTest : public ::testing::Test {
 protected:
  // Clears every global so a fallback value set in one test cannot be seen by the next.
  void TearDown() override {
    setStatusProxy(nullptr);
    setProgressProxy(nullptr);
    setDialogProxy(nullptr);
    setCurrentConfig(nullptr);
  }
  template <typename Read>
  static auto onFreshThread(Read&& read) {
    decltype(read()) value{};
    std::thread thread([&] { value = read(); });
    thread.join();
    return value;
  }
};

TEST_F(OperationContextTest, AThreadThatSetNothingSeesTheLastValuesSetByAnyThread) {
  CUfStatusProxy status;
  CUfPasekPostepuProxy progress;
  CUfDialogProxy dialog;
  setStatusProxy(&status);
  setProgressProxy(&progress);
  setDialogProxy(&dialog);
  EXPECT_EQ(onFreshThread([] { return getStatusProxy(); }), &status);
  EXPECT_EQ(onFreshThread([] { return getProgressProxy(); }), &progress);
  EXPECT_EQ(onFreshThread([] { return getDialogProxy(); }), &dialog);

  setStatusProxy(nullptr);
  setProgressProxy(nullptr);
  setDialogProxy(nullptr);
  EXPECT_EQ(onFreshThread([] { return getStatusProxy(); }), nullptr);
  // After every thread cleared its values the calling thread, which also set them, reads null as
  // well.
  EXPECT_EQ(getProgressProxy(), nullptr);
  EXPECT_EQ(onFreshThread([] { return getDialogProxy(); }), nullptr);
}

TEST_F(OperationContextTest, AThreadsOwnValueWinsOverTheFallback) {
  CUfStatusProxy mine, theirs;
  setStatusProxy(&mine);
  std::thread other([&] { setStatusProxy(&theirs); });
  other.join();
  EXPECT_EQ(getStatusProxy(), &mine);
  EXPECT_EQ(onFreshThread([] { return getStatusProxy(); }), &theirs);
}

TEST_F(OperationContextTest, TheCurrentConfigurationIsOneValueForTheProcess) {
  // The pointer is only stored and compared, never used.
  auto* config = reinterpret_cast<CConfigUF*>(0x1000);
  setCurrentConfig(config);
  EXPECT_EQ(getCurrentConfig(), config);
  EXPECT_EQ(onFreshThread([] { return getCurrentConfig(); }), config);
  std::thread other([] { setCurrentConfig(nullptr); });
  other.join();
  EXPECT_EQ(getCurrentConfig(), nullptr);
}

}  // namespace
