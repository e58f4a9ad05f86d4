/*
 * Tests a pump that, on a thread of its own, flushes calls held in registered status and progress
 * proxies to their host sinks, here recording sinks. Each proxy is bound to its sink before every
 * test, and the pump is stopped and awaited after it, so a test that starts the thread need not
 * end it. The tests pin down the pump's rules. Registrations are counted per proxy, and a proxy is
 * flushed until all are withdrawn. Withdrawing flushes once on the caller's thread. A stopped pump
 * goes on while a proxy is still registered.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "framework/engine/tests/recordingsinks.h"
#include "framework/printjobs/statuspump.h"
#include "framework/printjobs/tests/eventually.h"

using dob::engine::testing::RecordingProgressSink;
using dob::engine::testing::RecordingStatusSink;

namespace {

using dob::testing::eventually;

class StatusPumpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    status.Bind(sink);
    progress.SetSink(progressSink);
  }
  void TearDown() override {
    // On a pump that was never started this returns at once, as the last test relies on.
    pump.ZatrzymajIZaczekaj();
  }
  // Waits for a few more flushes of the pump (polls of the host's abort request).
  bool flushesGoOn() {
    // The count is taken relative to now, so three more polls prove the pump thread still loops;
    // for example, 7 polls seen waits for 10.
    const int seen = sink->przerwijPolls;
    return eventually([&] { return sink->przerwijPolls >= seen + 3; });
  }

  std::shared_ptr<RecordingStatusSink> sink = std::make_shared<RecordingStatusSink>();
  std::shared_ptr<RecordingProgressSink> progressSink = std::make_shared<RecordingProgressSink>();
  CUfStatusProxy status;
  CUfPasekPostepuProxy progress;
  CWatekStatusuDF pump{1};
};

TEST_F(StatusPumpTest, FlushesRegisteredProxiesOnItsOwnThread) {
  ASSERT_TRUE(pump.CreateThread());
  // The calls wait in the proxies before they are registered, so the first flush finds both steps together.
  status.KodStatus(0x10000005);
  progress.Rosnij(2);
  progress.Rosnij(3);
  pump.DodajStatus(&status);
  pump.DodajPostep(&progress);
  EXPECT_TRUE(eventually([&] { return sink->log.calls().size() == 1 && progressSink->log.calls().size() == 1; }));
  // 0x10000005 is 268435461 in decimal, the form in which the recording sink logs the code.
  EXPECT_EQ(sink->log.calls(), (std::vector<std::string>{"KodStatus(268435461)"}));
  // Growths of 2 and 3 reach the host as one call of 5, since both waited for the same flush.
  EXPECT_EQ(progressSink->log.calls(), (std::vector<std::string>{"Rosnij(5)"}));
  pump.UsunStatus(&status);
  pump.UsunPostep(&progress);
}

TEST_F(StatusPumpTest, AProxyRegisteredByTwoPartiesIsFlushedUntilBothWithdraw) {
  ASSERT_TRUE(pump.CreateThread());
  pump.DodajStatus(&status);  // the dispatcher, while it reads a document
  pump.DodajStatus(&status);  // the job thread, for the whole job
  pump.UsunStatus(&status);   // the dispatcher is done
  // Two registrations less one withdrawal leave one, so the pump must keep flushing this proxy.
  EXPECT_EQ(pump.LiczbaRejestracji(&status), 1);
  sink->przerwij = true;  // the user asks to stop after that
  // The host's abort request reaches the proxy only through a flush, so this shows flushing went
  // on after the first withdrawal.
  EXPECT_TRUE(eventually([&] { return status.Przerwij(); })) << "the abort never reached the job";
  pump.UsunStatus(&status);
  EXPECT_EQ(pump.LiczbaRejestracji(&status), 0);
  EXPECT_TRUE(pump.CzyPuste());
}

TEST_F(StatusPumpTest, WithdrawingFlushesOnceOnTheWithdrawingThreadEvenWhenNotRegistered) {
  status.Koniec(128, std::string("koniec"));
  pump.UsunStatus(&status);
  // No thread was started, and the log is checked without waiting, so the flush ran inside
  // UsunStatus itself.
  EXPECT_EQ(sink->log.calls(), (std::vector<std::string>{"Koniec(128,koniec)"}));
  progress.Dopelnij();
  pump.UsunPostep(&progress);
  EXPECT_EQ(progressSink->log.calls(), (std::vector<std::string>{"Dopelnij"}));
}

TEST_F(StatusPumpTest, AfterStopARegisteredProxyIsStillFlushedAndThePumpEndsOnlyWhenItIsWithdrawn) {
  ASSERT_TRUE(pump.CreateThread());
  pump.DodajStatus(&status);
  pump.Zatrzymaj();
  // Zatrzymaj alone does not end the pump while a proxy is registered.
  EXPECT_TRUE(flushesGoOn());
  EXPECT_TRUE(pump.IsRunning());
  status.KodKoniec(0, 50);
  EXPECT_TRUE(eventually([&] { return sink->log.calls().size() == 1; }));
  pump.UsunStatus(&status);
  // Withdrawing the last proxy is what lets the stopped pump exit.
  pump.WaitForExit();
  EXPECT_FALSE(pump.IsRunning());
  EXPECT_EQ(sink->log.calls(), (std::vector<std::string>{"KodKoniec(0,50)"}));
}

TEST_F(StatusPumpTest, AFailingHostSinkDoesNotStopThePump) {
  ASSERT_TRUE(pump.CreateThread());
  sink->log.failingCall = "KodStatus";
  pump.DodajStatus(&status);
  status.KodStatus(5);
  // The failing call is still logged once, and further polls then show the thread survived it.
  EXPECT_TRUE(eventually([&] { return sink->log.calls().size() == 1; }));
  EXPECT_TRUE(flushesGoOn());
  sink->log.failingCall.clear();
  status.KodStatus(6);
  EXPECT_TRUE(eventually([&] { return sink->log.calls().size() == 2; }));
  pump.UsunStatus(&status);
}

TEST_F(StatusPumpTest, StoppingAnIdlePumpEndsItAndItCanStartAgain) {
  ASSERT_TRUE(pump.CreateThread());
  pump.ZatrzymajIZaczekaj();
  EXPECT_FALSE(pump.IsRunning());
  pump.ZatrzymajIZaczekaj();  // not running: returns at once and leaves no stop request behind
  // A pump stopped while idle can be started again on the same object.
  ASSERT_TRUE(pump.CreateThread());
  pump.DodajStatus(&status);
  EXPECT_TRUE(flushesGoOn());
  pump.UsunStatus(&status);
}

}  // namespace
