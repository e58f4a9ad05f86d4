/*
 * Tests CUfStatusProxy, which stores status calls that workers make through CUfStatusBase and
 * replays them to a RecordingStatusSink when the binding thread calls Flush. Each test starts with
 * a freshly bound sink and an operation already begun. The tests fix the replay order and the
 * merge rules: latches, saturating sums, worst type, and a first final status that closes the
 * proxy. They also cover the fallback for a first-version host, requests that block a worker until
 * a flush answers them, the bounded queue of success reports, Abandon and failing host calls. The
 * last tests cover texts given by resource id and the status code helpers.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "framework/engine/tests/recordingsinks.h"
#include "framework/engine/ufstatus.h"
#include "platform/com/comerror.h"
#include "platform/os/resources.h"
#include "platform/os/sync.h"

using dob::engine::testing::RecordingStatusSink;
using Calls = std::vector<std::string>;

namespace {

class StatusProxyTest : public ::testing::Test {
 protected:
  void SetUp() override { bind(std::make_shared<RecordingStatusSink>()); }
  void TearDown() override { EXPECT_EQ(sink->log.offThreadCalls(), 0) << "the host was called off the COM thread"; }

  void bind(std::shared_ptr<RecordingStatusSink> newSink) {
    sink = std::move(newSink);
    // Bind must come before BeginOperation; BeginOperation fails with E_POINTER when the sink is
    // null and reads the abort request at once.
    proxy.Bind(sink);
    proxy.BeginOperation();
  }

  template <typename Work>
  static void onWorker(Work&& work) {
    std::thread worker(std::forward<Work>(work));
    worker.join();
  }

  // Blocks until a worker has stored something, leaving the "changed" signal set for the next Flush.
  void waitUntilStored() {
    dob::os::waitFor(proxy.ChangedEvent(), INFINITE);
    proxy.ChangedEvent().set();
  }

  Calls flushed() {
    proxy.Flush();
    return sink->log.take();
  }

  std::shared_ptr<RecordingStatusSink> sink;
  CUfStatusProxy proxy;
};

TEST_F(StatusProxyTest, ReplaysEveryKindOfCallInTheFixedOrder) {
  onWorker([&] {
    // The calls go through the base reference to reach the proxy's overrides. They are made
    // roughly in the reverse of the replay order.
    CUfStatusBase& status = proxy;
    status.UstawPowodzenie(5, "A5");
    status.OpisOperacji(std::string("opis"));
    status.StatusOpis(std::string("so"), 3);
    status.KodStatusOpis(0x40000071);
    status.KodOpis(0x10000005, 2, 11, 12);
    status.Opis(std::string("msg"), 9);
    status.WyzerujSzum();
    status.Szum(4);
    status.Niepowodzenie(2);
    status.Powodzenie(1);
    status.KodStatus(50);
    status.Status(std::string("st"));
    status.KodOperacja(17);
    status.Operacja(std::string("op"));
    status.Wiatraczek();
    status.ZablokujPrzerwanie(1);
    status.Typ(2);
    status.KodKoniec(1, 0x32);
  });
  // KodOpis with context type 2 keeps its context as KodOpis2, while Opis with no context type
  // becomes Opis2(msg,9,0,-1,0). KodKoniec(1, 0x32) is sent as type 2, raised by the earlier
  // Typ(2), with 0x32 shown as 50.
  EXPECT_EQ(flushed(), (Calls{"ZablokujPrzerwanie=1", "Wiatraczek", "Operacja=op", "KodOperacja(17)", "Status=st",
                              "KodStatus(50)", "Powodzenie(1)", "Niepowodzenie(2)", "Szum(4)", "WyzerujSzum",
                              "KodOpis2(268435461,2,11,12)", "Opis2(msg,9,0,-1,0)", "StatusOpis(so,3)",
                              "KodStatusOpis(1073741937)", "Typ=2", "KodKoniec(2,50)", "OpisOperacji=opis",
                              "UstawPowodzenie(5,A5)"}));
}

TEST_F(StatusProxyTest, LatchesKeepTheLastValueAndZeroCancels) {
  proxy.KodOperacja(17);
  proxy.KodOperacja(18);
  proxy.KodStatus(5);
  // KodStatus(0) cancels the pending KodStatus(5).
  proxy.KodStatus(0);
  EXPECT_EQ(flushed(), (Calls{"KodOperacja(18)"}));
  EXPECT_EQ(flushed(), Calls{}) << "a replayed latch is not sent again";
}

TEST_F(StatusProxyTest, CountersAreSummedAndZeroSumsAreNotSent) {
  proxy.Powodzenie(1);
  proxy.Powodzenie(1);
  proxy.Powodzenie(1);
  proxy.Niepowodzenie(2);
  // 2 + (-2) sums to zero, so Niepowodzenie is not sent. Szum is replayed before WyzerujSzum even
  // though WyzerujSzum was called first.
  proxy.Niepowodzenie(-2);
  proxy.WyzerujSzum();
  proxy.Szum(5);
  EXPECT_EQ(flushed(), (Calls{"Powodzenie(3)", "Szum(5)", "WyzerujSzum"}));
}

TEST_F(StatusProxyTest, CountersStopAtTheEndOfTheRangeInsteadOfOverflowing) {
  proxy.Powodzenie(INT32_MAX);
  // INT32_MAX + 10 saturates at INT32_MAX instead of wrapping.
  proxy.Powodzenie(10);
  EXPECT_EQ(flushed(), (Calls{"Powodzenie(" + std::to_string(INT32_MAX) + ")"}));
}

TEST_F(StatusProxyTest, TheFinalTypeIsTheWorstOfAllTypesGiven) {
  proxy.Typ(4);
  // The lower Typ(2) does not replace the stored 4.
  proxy.Typ(2);
  EXPECT_EQ(flushed(), (Calls{"Typ=4"}));
  proxy.Typ(128);
  // KodKoniec asks for type 0 but is sent with 128, the worst type given so far.
  proxy.KodKoniec(0, 0x80000033);
  EXPECT_EQ(flushed(), (Calls{"Typ=128", "KodKoniec(128," + std::to_string(int32_t(0x80000033)) + ")"}));
}

TEST_F(StatusProxyTest, TheFirstFinalStatusWinsAndClosesTheProxy) {
  EXPECT_FALSE(proxy.CzyKoniec());
  // The first Koniec closes the proxy, and the final status, latch and message that follow it are
  // dropped.
  proxy.Koniec(0, std::string("first"));
  EXPECT_TRUE(proxy.CzyKoniec());
  proxy.KodKoniec(128, 0x80000033);
  proxy.KodOperacja(5);
  proxy.Opis(std::string("late"), 1);
  EXPECT_EQ(flushed(), (Calls{"Koniec(0,first)"}));
  EXPECT_EQ(flushed(), Calls{});
}

TEST_F(StatusProxyTest, APendingStatusTextIsReplayedWithTheFinalText) {
  proxy.Status(std::string("first"));
  // The pending "first" is replaced, so the status text is sent with the final text, "second",
  // before Koniec.
  proxy.Koniec(2, std::string("second"));
  EXPECT_EQ(flushed(), (Calls{"Status=second", "Koniec(2,second)"}));
}

TEST_F(StatusProxyTest, MessagesKeepTheirContextOnlyWhenAContextTypeIsGiven) {
  // With context type 0, KodOpis's 5,6 become -1,0; with context type 1, Opis keeps 20,21.
  proxy.KodOpis(7, 0, 5, 6);
  proxy.Opis(std::string("t"), 3, 1, 20, 21);
  EXPECT_EQ(flushed(), (Calls{"KodOpis2(7,0,-1,0)", "Opis2(t,3,1,20,21)"}));
}

TEST_F(StatusProxyTest, AnOlderHostGetsTheFirstVersionCallsAndNothingThatNeedsTheSecond) {
  // On a host without version 2, UstawPowodzenie still reports true when stored but is never sent,
  // OpisOperacji is dropped, and both messages fall back to KodOpis and Opis without their
  // context.
  bind(std::make_shared<RecordingStatusSink>(false));
  EXPECT_TRUE(proxy.UstawPowodzenie(1, "X"));
  proxy.OpisOperacji(std::string("d"));
  proxy.KodOpis(7, 1, 2, 3);
  proxy.Opis(std::string("t"), 3, 1, 20, 21);
  EXPECT_EQ(flushed(), (Calls{"KodOpis(7)", "Opis(t,3)"}));
  EXPECT_FALSE(proxy.CUfStatus::UstawPowodzenie(1, "X")) << "the direct call reports that nothing was sent";
}

TEST_F(StatusProxyTest, FlushWithNothingStoredOnlyPollsTheAbortRequest) {
  const int pollsBefore = sink->przerwijPolls;
  sink->przerwij = true;
  // Przerwij returns the value read at the last poll, so it stays false until Flush polls the host
  // once, even though Flush has nothing to send and returns false.
  EXPECT_FALSE(proxy.Przerwij());
  EXPECT_FALSE(proxy.Flush());
  EXPECT_EQ(sink->przerwijPolls, pollsBefore + 1);
  EXPECT_TRUE(proxy.Przerwij());
  EXPECT_EQ(sink->log.calls(), Calls{});
}

TEST_F(StatusProxyTest, StartingAnOperationReadsTheAbortRequestAtOnce) {
  sink->przerwij = true;
  proxy.BeginOperation();
  EXPECT_TRUE(proxy.Przerwij());
}

TEST_F(StatusProxyTest, AWorkersRequestIsAnsweredByTheNextFlush) {
  sink->ileNiepowodzen = 42;
  std::atomic<int32_t> answer{-1};
  // On a worker, IleNiepowodzen blocks until a Flush asks the host. That Flush returns true
  // because it did work.
  std::thread worker([&] { answer = proxy.IleNiepowodzen(); });
  waitUntilStored();
  EXPECT_TRUE(proxy.Flush());
  worker.join();
  EXPECT_EQ(answer, 42);
  EXPECT_EQ(sink->log.take(), (Calls{"IleNiepowodzen"}));
}

TEST_F(StatusProxyTest, TheSameRequestOnTheComThreadGoesToTheHostAtOnce) {
  sink->ilePowodzen = 7;
  // On the owner thread, requests go straight to the host. OpuscTyp(4) against typ 2 returns 4.
  EXPECT_EQ(proxy.IlePowodzen(), 7);
  sink->typ = 2;
  EXPECT_EQ(proxy.OpuscTyp(4), 4);
  EXPECT_EQ(sink->log.take(), (Calls{"IlePowodzen", "OpuscTyp(4)"}));
}

TEST_F(StatusProxyTest, RequestsAreAnsweredAfterTheProxyIsClosed) {
  // Once the proxy is closed, stored calls are dropped, but requests are still passed on and
  // answered.
  proxy.Koniec(0, std::string("done"));
  EXPECT_EQ(flushed(), (Calls{"Koniec(0,done)"}));
  std::atomic<int> answer{-1};
  std::thread worker([&] { answer = proxy.OpuscTyp(2); });
  waitUntilStored();
  proxy.Flush();
  worker.join();
  EXPECT_EQ(answer, 2);
  EXPECT_EQ(sink->log.take(), (Calls{"OpuscTyp(2)"}));
}

TEST_F(StatusProxyTest, TwoWorkersAskingDifferentQuestionsEachGetTheirAnswer) {
  sink->ilePowodzen = 3;
  sink->typ = 2;
  std::atomic<int32_t> successes{-1}, type{-1};
  std::thread first([&] { successes = proxy.IlePowodzen(); });
  std::thread second([&] { type = proxy.Typ(); });
  // A single Flush may answer only one of the two requests, so the test keeps flushing and
  // yielding until both answers are in.
  while (successes == -1 || type == -1) {
    proxy.Flush();
    std::this_thread::yield();
  }
  first.join();
  second.join();
  EXPECT_EQ(successes, 3);
  EXPECT_EQ(type, 2);
}

TEST_F(StatusProxyTest, AbandoningReleasesAWaitingWorkerAndTurnsTheAbortOn) {
  std::atomic<int32_t> answer{-1};
  std::thread worker([&] { answer = proxy.IlePowodzen(); });
  waitUntilStored();
  // Abandon releases the waiting worker with 0 and turns on both Przerwij and CzyKoniec. Calls on
  // the owner thread still reach the host, while a later worker request returns 0 without waiting.
  proxy.Abandon();
  worker.join();
  EXPECT_EQ(answer, 0);
  EXPECT_TRUE(proxy.Przerwij());
  EXPECT_TRUE(proxy.CzyKoniec());
  EXPECT_EQ(proxy.IleNiepowodzen(), 0) << "on the COM thread the host still answers";
  std::thread later([&] { answer = proxy.IlePowodzen(); });
  later.join();
  EXPECT_EQ(answer, 0) << "later requests do not wait";
}

TEST_F(StatusProxyTest, AWorkersSuccessReportsWaitForRoomAndAllReachTheHostInOrder) {
  // Five full queues plus 7 makes the worker wait for room several times and ends with a partial
  // batch.
  constexpr int32_t kReports = 5 * static_cast<int32_t>(CUfStatusProxy::kPowodzenieBound) + 7;
  std::atomic<int32_t> stored{0};
  std::thread worker([&] {
    for (int32_t id = 1; id <= kReports; ++id) {
      proxy.UstawPowodzenie(id, "T" + std::to_string(id));
      stored = id;
    }
  });
  // A host that takes nothing for a while: the worker fills the queue and waits.
  while (stored < static_cast<int32_t>(CUfStatusProxy::kPowodzenieBound)) std::this_thread::yield();
  // Giving the worker extra time shows that it stops at the bound instead of storing more.
  for (int i = 0; i < 1000; ++i) std::this_thread::yield();
  EXPECT_EQ(stored, static_cast<int32_t>(CUfStatusProxy::kPowodzenieBound));
  Calls delivered;
  while (delivered.size() < static_cast<size_t>(kReports)) {
    proxy.Flush();
    for (std::string& call : sink->log.take()) delivered.push_back(std::move(call));
    // After every flush, reports stored but not yet delivered never exceed the bound.
    ASSERT_LE(stored - static_cast<int32_t>(delivered.size()), static_cast<int32_t>(CUfStatusProxy::kPowodzenieBound));
  }
  worker.join();
  Calls expected;
  for (int32_t id = 1; id <= kReports; ++id)
    expected.push_back("UstawPowodzenie(" + std::to_string(id) + ",T" + std::to_string(id) + ")");
  EXPECT_EQ(delivered, expected);
}

TEST_F(StatusProxyTest, AbandoningReleasesAWorkerWaitingForRoomForItsReports) {
  std::atomic<int32_t> stored{0};
  std::thread worker([&] {
    // The report numbered bound+1 has to wait for room, and only Abandon lets the loop finish.
    for (int32_t id = 1; id <= static_cast<int32_t>(CUfStatusProxy::kPowodzenieBound) + 1; ++id) {
      proxy.UstawPowodzenie(id, "T");
      stored = id;
    }
  });
  while (stored < static_cast<int32_t>(CUfStatusProxy::kPowodzenieBound)) std::this_thread::yield();
  proxy.Abandon();
  worker.join();
  EXPECT_EQ(stored, static_cast<int32_t>(CUfStatusProxy::kPowodzenieBound) + 1);
}

TEST_F(StatusProxyTest, EachOperationReportsItsOwnFinalStatus) {
  proxy.Typ(4);
  proxy.Koniec(0, std::string("one"));
  // The earlier Typ(4) raises Koniec's type from 0 to 4.
  EXPECT_EQ(flushed(), (Calls{"Typ=4", "Koniec(4,one)"}));

  // Binding again and beginning a new operation reopens the proxy and resets the worst type to 0.
  proxy.Bind(sink);
  proxy.BeginOperation();
  EXPECT_FALSE(proxy.CzyKoniec());
  proxy.KodKoniec(0, 50);
  EXPECT_EQ(flushed(), (Calls{"KodKoniec(0,50)"})) << "the second operation starts again from type 0";
}

TEST_F(StatusProxyTest, WithoutAHostSinkTheOperationCannotStart) {
  CUfStatusProxy unbound;
  unbound.Bind(nullptr);
  try {
    unbound.BeginOperation();
    FAIL() << "no error raised";
  } catch (const _com_error& error) {
    EXPECT_EQ(error.Error(), E_POINTER);
  }
  // Flush also raises an error while no sink is bound.
  EXPECT_THROW(unbound.Flush(), _com_error);
}

TEST_F(StatusProxyTest, AFailedHostCallPropagatesFromFlushAndWhatWasTakenIsNotReplayedAgain) {
  // The first Flush sends KodOperacja, and KodStatus is logged as it fails. Powodzenie(1) has not
  // been taken yet, so the next Flush sends it after Wiatraczek, and each of the first two calls
  // appears only once.
  sink->log.failingCall = "KodStatus";
  proxy.KodOperacja(3);
  proxy.KodStatus(4);
  proxy.Powodzenie(1);
  EXPECT_THROW(proxy.Flush(), _com_error);
  sink->log.failingCall.clear();
  proxy.Wiatraczek();
  EXPECT_EQ(flushed(), (Calls{"KodOperacja(3)", "KodStatus(4)", "Wiatraczek", "Powodzenie(1)"}));
}

// Success reports go to the host in runs; a report the host refuses fails the flush, and the reports after it
// in its run are replayed by the next flush, once each and in their order.
TEST_F(StatusProxyTest, AReportRefusedPartWayThroughARunLeavesTheRestForTheNextFlush) {
  for (int32_t id = 1; id <= 4; ++id) proxy.UstawPowodzenie(id, "T" + std::to_string(id));
  // Only the report with id 2 is refused. It is logged after id 1, and ids 3 and 4 stay stored for
  // the next flush.
  sink->log.failingCall = "UstawPowodzenie(2,";
  EXPECT_THROW(proxy.Flush(), _com_error);
  sink->log.failingCall.clear();
  proxy.UstawPowodzenie(5, "T5");
  EXPECT_EQ(flushed(), (Calls{"UstawPowodzenie(1,T1)", "UstawPowodzenie(2,T2)", "UstawPowodzenie(3,T3)",
                              "UstawPowodzenie(4,T4)", "UstawPowodzenie(5,T5)"}));
}

TEST_F(StatusProxyTest, ManyWorkersLoseNoCount) {
  // Four workers each storing 500 increments and 500 messages must add up to 2000 of each, however
  // the flushes interleave.
  constexpr int workers = 4, perWorker = 500;
  std::atomic<int> done{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < workers; ++i)
    threads.emplace_back([&] {
      for (int n = 0; n < perWorker; ++n) {
        proxy.Powodzenie(1);
        proxy.Opis(std::string("m"), n);
      }
      ++done;
    });
  int64_t successes = 0, messages = 0;
  const auto count = [&] {
    for (const std::string& call : sink->log.take()) {
      // substr(11) skips the 11 characters of "Powodzenie(", and stoi stops at the closing
      // parenthesis. A "Niepowodzenie(" call fails the prefix test and is not counted.
      if (call.rfind("Powodzenie(", 0) == 0) successes += std::stoi(call.substr(11));
      if (call.rfind("Opis2(", 0) == 0) ++messages;
    }
  };
  // Flushing while the workers store tests merging under contention; the flush after the joins
  // collects what is left.
  while (done < workers) {
    proxy.Flush();
    count();
  }
  for (auto& thread : threads) thread.join();
  proxy.Flush();
  count();
  EXPECT_EQ(successes, workers * perWorker);
  EXPECT_EQ(messages, workers * perWorker);
}

}  // namespace

namespace {

// Texts given by resource id are loaded from the module resource chain on the calling thread.
const dob::os::StringResource testStrings[] = {{5050, "Po\xB3\xB9" "czenie OK", 13}, {6018, "Testowanie", 10}};
const dob::os::ResourceTable testTable{testStrings, 2, nullptr, 0};

TEST_F(StatusProxyTest, TextsGivenByResourceIdAreLoadedWhenCalled) {
  dob::os::ResourceModule module(testTable);
  dob::os::addResourceModule(module);
  onWorker([&] {
    CUfStatusBase& status = proxy;
    status.Operacja(6018);
    status.Status(5050);
    status.Opis(9999, 4);  // no such string: an empty text
  });
  // The module is removed before the flush, yet the texts still arrive, which shows they were
  // resolved when the worker called.
  dob::os::removeResourceModule(module);
  EXPECT_EQ(flushed(), (Calls{"Operacja=Testowanie", "Status=Po\xB3\xB9" "czenie OK", "Opis2(,4,0,-1,0)"}));
}

struct CodeCase {
  dob::status::Kind kind;
  uint32_t number;
  int32_t code;
  int32_t textId;
};

// Each case checks that makeCode and its inverses kindOf and numberOf agree, and that statusTextId
// maps the code to the expected text id. For example, warning with 0x71 gives 0x40000071 and back.
TEST(StatusCodes, KindAndNumberMakeTheCodeAndItsText) {
  using dob::status::Kind;
  const CodeCase cases[] = {{Kind::plain, 50, 50, 5050},
                            {Kind::information, 5, 0x10000005, 5005},
                            {Kind::information, 0xC6, 0x100000C6, 5198},
                            {Kind::warning, 0x71, 0x40000071, 5113},
                            {Kind::error, 0x33, int32_t(0x80000033), 5051}};
  for (const CodeCase& c : cases) {
    EXPECT_EQ(dob::status::makeCode(c.kind, c.number), c.code);
    EXPECT_EQ(dob::status::kindOf(c.code), c.kind);
    EXPECT_EQ(dob::status::numberOf(c.code), c.number);
    EXPECT_EQ(dob::status::statusTextId(c.code), c.textId);
  }
  EXPECT_EQ(dob::status::operationTextId(17), 6018);
  // worseOf returns the worse of the two values whichever order they come in.
  EXPECT_EQ(dob::status::worseOf(dob::status::rtcdWarning, dob::status::rtcdAborted), dob::status::rtcdAborted);
  EXPECT_EQ(dob::status::worseOf(dob::status::rtcdError, dob::status::rtcdInformation), dob::status::rtcdError);
}

}  // namespace
