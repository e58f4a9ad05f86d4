/*
 * Tests two proxies that let worker threads drive host sinks, which may only be called on the
 * thread that created them. Progress calls from any thread are stored in CUfPasekPostepuProxy and
 * sent to a RecordingProgressSink only when the test thread calls Flush. The tests fix the merge
 * rules and the replay order. A worker's CUfDialogProxy question blocks until the owner thread
 * sees RequestEvent and flushes, and then the worker gets the host's button. Each fixture's
 * TearDown fails the test if any sink call came from another thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "framework/engine/tests/recordingsinks.h"
#include "framework/engine/ufprogress.h"
#include "platform/com/comerror.h"
#include "platform/os/sync.h"

using dob::engine::testing::RecordingDialogSink;
using dob::engine::testing::RecordingProgressSink;
using Calls = std::vector<std::string>;

namespace {

class ProgressProxyTest : public ::testing::Test {
 protected:
  void SetUp() override { proxy.SetSink(sink); }
  // A non-zero offThreadCalls means the proxy called the sink from a worker instead of storing the
  // call.
  void TearDown() override { EXPECT_EQ(sink->log.offThreadCalls(), 0); }

  // Replays what is stored and returns the sink's calls in order, clearing the log so the next
  // flushed() sees only newer calls.
  Calls flushed() {
    proxy.Flush();
    return sink->log.take();
  }

  std::shared_ptr<RecordingProgressSink> sink = std::make_shared<RecordingProgressSink>();
  CUfPasekPostepuProxy proxy;
};

TEST_F(ProgressProxyTest, StepsAreSummedIntoOneCall) {
  // The five Rosnij(1) steps add up to one Rosnij(5).
  for (int i = 0; i < 5; ++i) proxy.Rosnij(1);
  EXPECT_EQ(flushed(), (Calls{"Rosnij(5)"}));
  // Once the sum has been replayed it is cleared, so a second flush sends nothing.
  EXPECT_EQ(flushed(), Calls{});
}

TEST_F(ProgressProxyTest, LatchesKeepTheLastValueAndZeroCancels) {
  proxy.Ostatni(100);
  proxy.Ostatni(200);
  proxy.Krok(3);
  // Krok(0) cancels the stored Krok(3), so only the last Ostatni value, 200, reaches the sink.
  proxy.Krok(0);
  EXPECT_EQ(flushed(), (Calls{"Ostatni=200"}));
}

TEST_F(ProgressProxyTest, ReplayOrderIsFixedWhateverOrderTheWorkersUsed) {
  // The worker calls in the reverse of the replay order, and the replay still comes out as
  // Inicjuj, Ostatni, Krok, Rosnij, Dopelnij.
  std::thread worker([&] {
    proxy.Dopelnij();
    proxy.Rosnij(2);
    proxy.Krok(1);
    proxy.Ostatni(10);
    proxy.Inicjuj();
  });
  worker.join();
  // TestChanged reports a store once and then clears the signal.
  EXPECT_TRUE(proxy.TestChanged());
  EXPECT_FALSE(proxy.TestChanged()) << "the test consumes the signal";
  EXPECT_EQ(flushed(), (Calls{"Inicjuj", "Ostatni=10", "Krok=1", "Rosnij(2)", "Dopelnij"}));
}

TEST_F(ProgressProxyTest, SettingThePositionDropsTheStepsBeforeIt) {
  proxy.Rosnij(4);
  // UstawNa discards the Rosnij(4) stored before it, but the Rosnij(2) after it is kept.
  proxy.UstawNa(50);
  proxy.Rosnij(2);
  EXPECT_EQ(flushed(), (Calls{"UstawNa(50)", "Rosnij(2)"}));
}

TEST_F(ProgressProxyTest, ResetForgetsWhatWasStored) {
  proxy.Rosnij(4);
  proxy.Inicjuj();
  proxy.Reset();
  EXPECT_FALSE(proxy.TestChanged());
  EXPECT_EQ(flushed(), Calls{});
}

TEST_F(ProgressProxyTest, WithoutAHostProgressBarStoredCallsAreDropped) {
  CUfPasekPostepuProxy unbound;
  // With a null sink, stored calls are dropped: Flush returns false and TestChanged stays false.
  unbound.SetSink(nullptr);
  unbound.Inicjuj();
  unbound.Rosnij(3);
  EXPECT_FALSE(unbound.Flush());
  EXPECT_FALSE(unbound.TestChanged());
  try {
    // The base-class call skips storing and needs a sink, so it raises E_POINTER here.
    unbound.CUfPasekPostepu::Inicjuj();
    FAIL() << "no error raised";
  } catch (const _com_error& error) {
    EXPECT_EQ(error.Error(), E_POINTER) << "a direct call still needs the sink";
  }
}

TEST_F(ProgressProxyTest, DirectCallsNeedTheOwnerThread) {
  std::thread other([&] {
    try {
      // A direct call from a thread other than the owner raises RPC_E_WRONG_THREAD instead of
      // reaching the sink.
      proxy.CUfPasekPostepu::Inicjuj();
      ADD_FAILURE() << "a direct call off the owner thread went through";
    } catch (const _com_error& error) {
      EXPECT_EQ(error.Error(), RPC_E_WRONG_THREAD);
    }
  });
  other.join();
}

class DialogProxyTest : public ::testing::Test {
 protected:
  void SetUp() override { proxy.SetSink(sink); }
  void TearDown() override { EXPECT_EQ(sink->log.offThreadCalls(), 0); }

  // Waits until a worker has asked, then shows the question once.
  void answerOnce() {
    // With an INFINITE wait, the test hangs if no worker ever asks.
    dob::os::waitFor(proxy.RequestEvent(), INFINITE);
    proxy.Flush();
  }

  std::shared_ptr<RecordingDialogSink> sink = std::make_shared<RecordingDialogSink>();
  CUfDialogProxy proxy;
};

constexpr int32_t mbYesNo = 0x4, idYes = 6;

TEST_F(DialogProxyTest, AWorkersQuestionReturnsTheHostsButton) {
  sink->button = idYes;
  std::atomic<int32_t> answer{-1};
  // The worker blocks inside MessageBox until answerOnce's Flush asks the sink on this thread and
  // hands back the button.
  std::thread worker([&] { answer = proxy.MessageBox("Czy?", "Tytul", mbYesNo); });
  answerOnce();
  worker.join();
  EXPECT_EQ(answer, idYes);
  EXPECT_EQ(sink->log.take(), (Calls{"MessageBox(Czy?,Tytul,4)"}));
  EXPECT_FALSE(proxy.Flush()) << "nothing is pending after the answer";
}

TEST_F(DialogProxyTest, OnTheComThreadTheQuestionGoesToTheHostAtOnce) {
  sink->button = 1;
  // On the owner thread MessageBox calls the sink directly, with no Flush needed.
  EXPECT_EQ(proxy.MessageBox("a", "b", 0), 1);
  EXPECT_EQ(sink->log.take(), (Calls{"MessageBox(a,b,0)"}));
}

TEST_F(DialogProxyTest, AFailingHostReleasesTheAskerWithNoButton) {
  sink->log.failingCall = "MessageBox";
  std::atomic<int32_t> answer{-1};
  std::thread worker([&] { answer = proxy.MessageBox("a", "b", 0); });
  dob::os::waitFor(proxy.RequestEvent(), INFINITE);
  // The sink's failure is rethrown from Flush on the test thread, and the waiting worker is
  // released with 0.
  EXPECT_THROW(proxy.Flush(), _com_error);
  worker.join();
  EXPECT_EQ(answer, 0);
}

TEST_F(DialogProxyTest, QuestionsFromTwoThreadsTakeTurns) {
  sink->button = idYes;
  std::atomic<int> answered{0};
  std::vector<std::thread> askers;
  for (int i = 0; i < 2; ++i)
    askers.emplace_back([&, i] {
      if (proxy.MessageBox("q" + std::to_string(i), "c", 0) == idYes) ++answered;
    });
  // Each Flush answers one question, so the second asker waits for the second RequestEvent, and
  // the log ends up with exactly two calls.
  answerOnce();
  answerOnce();
  for (auto& asker : askers) asker.join();
  EXPECT_EQ(answered, 2);
  EXPECT_EQ(sink->log.take().size(), 2u);
}

TEST_F(DialogProxyTest, AbandoningReleasesTheAskerAndLaterQuestionsDoNotWait) {
  std::atomic<int32_t> answer{-1};
  std::thread worker([&] { answer = proxy.MessageBox("a", "b", 0); });
  dob::os::waitFor(proxy.RequestEvent(), INFINITE);
  // Abandon releases the blocked worker with 0. After it, a worker's MessageBox returns 0 at once,
  // and nothing reaches the sink.
  proxy.Abandon();
  worker.join();
  EXPECT_EQ(answer, 0);
  std::thread later([&] { answer = proxy.MessageBox("c", "d", 0); });
  later.join();
  EXPECT_EQ(answer, 0);
  proxy.Reset();
  EXPECT_EQ(sink->log.calls(), Calls{});
}

}  // namespace
