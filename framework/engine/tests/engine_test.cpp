/*
 * Tests the driver engine with recording sinks in place of the host's COM objects. A fixture
 * builds the engine around recording steps and a fake configuration, and each run goes through
 * StartOperation, SetOperation and RunOperation as a COM handler does. The steps trace which of
 * Begin, the work step and End ran, and a step body given by a test reports through the global
 * proxies or writes into the steps' outcome. Teardown checks that no sink was called off the COM
 * thread and that the operation context was cleared, so every test also checks that the engine
 * forwards calls and cleans up its globals.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "framework/engine/driverengine.h"
#include "framework/engine/opcontext.h"
#include "framework/engine/tests/recordingsinks.h"
#include "platform/com/comerror.h"
#include "platform/os/clock.h"

using dob::engine::testing::RecordingDialogSink;
using dob::engine::testing::RecordingProgressSink;
using dob::engine::testing::RecordingStatusSink;
using Calls = std::vector<std::string>;

namespace {

// The engine's own final text for a configuration that failed to load, in the byte form the steps
// use.
const std::string bladKonfiguracji = "B\xB3\xB9" "d konfiguracji";

class FakeExchange final : public dob::engine::OperationExchange {
 public:
  explicit FakeExchange(bool startResult) : startResult_(startResult) {}
  bool Rozpocznij() override { return startResult_; }
  // Keeps the outcome pointers so that a step body can write the result, code and text through the
  // exchange object.
  void UstawWyniki(unsigned char* result, int32_t* code, std::string* text) override {
    result_ = result;
    code_ = code;
    text_ = text;
  }
  unsigned char* result_ = nullptr;
  int32_t* code_ = nullptr;
  std::string* text_ = nullptr;

 private:
  bool startResult_;
};

class FakeConfiguration final : public dob::engine::EngineConfiguration {
 public:
  // The pointer is only compared with what the operation context returns, never dereferenced.
  CConfigUF* ConfigUF() override { return reinterpret_cast<CConfigUF*>(this); }
  std::string OstatniBlad() override { return lastError; }
  int32_t KodOstatniegoBledu() override { return lastErrorCode; }
  bool CzyBrakZmianyCen() override { return noPriceChange; }
  void ZapiszDoHosta() override { ++writtenBack; }
  void Zwolnij() override { ++released; }

  std::string lastError;
  int32_t lastErrorCode = 0;
  bool noPriceChange = true;
  int writtenBack = 0;
  int released = 0;
};

// Steps that record which of them ran; the body of a step can be given by the test.
class RecordingSteps final : public COperationSteps {
 public:
  std::function<void(RecordingSteps&)> body;  // runs inside every work step
  bool exchangeStarts = true;
  bool createExchangeThrows = false;
  FakeExchange* exchange = nullptr;  // the running operation's
  std::atomic<int> exchangesCreated{0};

  // The trace is written on the operation thread and read on the test's thread, hence the mutex.
  std::string trace() {
    std::lock_guard guard(mutex_);
    return trace_;
  }

  // Clears the pointer before the base class deletes the exchange object, so it never points at a
  // deleted object between runs.
  bool ThreadEnd() override {
    exchange = nullptr;
    return COperationSteps::ThreadEnd();
  }
  bool Begin() override { return record("Begin"), COperationSteps::Begin(); }
  bool End() override { return record("End"), COperationSteps::End(); }
  bool PrzeslijTowary() override { return work("PrzeslijTowary"); }
  bool ZmienTowary() override { return work("ZmienTowary"); }
  bool UsunTowary() override { return work("UsunTowary"); }
  bool SprawdzTowary() override { return work("SprawdzTowary"); }
  bool ImportujTowary() override { return work("ImportujTowary"); }
  bool OdbierzSprzedaz() override { return work("OdbierzSprzedaz"); }
  bool UsunSprzedaz() override { return work("UsunSprzedaz"); }
  bool AnulujOdbiorSprzedazy() override { return work("AnulujOdbiorSprzedazy"); }
  bool TestujPolaczenie() override { return work("TestujPolaczenie"); }
  bool FunkcjaSpecjalna() override { return work("FunkcjaSpecjalna"); }
  bool Autokonfiguracja() override { return work("Autokonfiguracja"); }
  bool OdczytajParam() override { return work("OdczytajParam"); }

 protected:
  std::unique_ptr<dob::engine::OperationExchange> CreateExchange(int32_t, int32_t) override {
    // Makes the thread's start throw, which must end the operation with result 128 and no work.
    if (createExchangeThrows) _com_issue_error(E_OUTOFMEMORY);
    auto created = std::make_unique<FakeExchange>(exchangeStarts);
    exchange = created.get();
    ++exchangesCreated;
    return created;
  }

 private:
  void record(const char* step) {
    std::lock_guard guard(mutex_);
    trace_ += trace_.empty() ? step : std::string(",") + step;
  }
  bool work(const char* step) {
    record(step);
    if (body) body(*this);
    return true;
  }
  std::mutex mutex_;
  std::string trace_;
};

class EngineTest : public ::testing::Test {
 protected:
  EngineTest() {
    auto ownedSteps = std::make_unique<RecordingSteps>();
    auto ownedConfig = std::make_unique<FakeConfiguration>();
    steps = ownedSteps.get();
    config = ownedConfig.get();
    engine = std::make_unique<CDriverEngine>(std::move(ownedSteps), std::move(ownedConfig));
  }
  // Runs after the engine has finished each operation; an offThreadCalls count above zero means a
  // sink was called directly from the worker.
  void TearDown() override {
    EXPECT_EQ(status->log.offThreadCalls(), 0) << "the host's status sink was called off the COM thread";
    EXPECT_EQ(progress->log.offThreadCalls(), 0);
    EXPECT_EQ(dialog->log.offThreadCalls(), 0);
    EXPECT_EQ(getStatusProxy(), nullptr) << "the operation context outlived the operation";
    EXPECT_EQ(getCurrentConfig(), nullptr);
  }

  dob::engine::OperationSinks sinks() const { return {status, progress, dialog}; }
  // The loader lambda stands for reading the configuration; false makes StartOperation fail.
  bool start(bool configurationLoads = true) {
    return engine->StartOperation(sinks(), [configurationLoads] { return configurationLoads; });
  }
  // One whole operation as a COM entry handler runs it.
  void run(int32_t code, int32_t specialFunction = -1) {
    ASSERT_TRUE(start());
    engine->SetOperation(code, specialFunction);
    engine->RunOperation();
  }

  dob::os::ScaledClock fastClock{0.001};
  dob::os::ScopedClock clockGuard{fastClock};
  std::shared_ptr<RecordingStatusSink> status = std::make_shared<RecordingStatusSink>();
  std::shared_ptr<RecordingProgressSink> progress = std::make_shared<RecordingProgressSink>();
  std::shared_ptr<RecordingDialogSink> dialog = std::make_shared<RecordingDialogSink>();
  RecordingSteps* steps = nullptr;
  FakeConfiguration* config = nullptr;
  std::unique_ptr<CDriverEngine> engine;
};

struct DispatchCase {
  int32_t code;
  bool noPriceChange;
  const char* trace;
  unsigned char result;
  friend std::ostream& operator<<(std::ostream& out, const DispatchCase& c) {
    return out << c.code << (c.noPriceChange ? "" : " with price change");
  }
};

class EngineDispatchTest : public EngineTest, public ::testing::WithParamInterface<DispatchCase> {};

TEST_P(EngineDispatchTest, RunsTheStepsTheOperationCodeSelects) {
  const DispatchCase& c = GetParam();
  config->noPriceChange = c.noPriceChange;
  run(c.code);
  EXPECT_EQ(steps->trace(), c.trace);
  EXPECT_EQ(steps->result, c.result);
  // With finalCode 0 the engine reports the final status as text, so each case ends with one
  // Koniec call carrying its result and an empty text.
  EXPECT_EQ(status->log.calls(), (Calls{"Koniec(" + std::to_string(c.result) + ",)"}));
}

// 260 is 0x104: with noPriceChange set the model changes prices by sending goods again, so
// PrzeslijTowary runs instead of ZmienTowary. Codes 264 and 1025 to 1032 run their step without
// Begin and End. 0x208 and 0 match no operation code and fail with 128 without any step.
INSTANTIATE_TEST_SUITE_P(
    Codes, EngineDispatchTest,
    ::testing::Values(DispatchCase{257, true, "Begin,PrzeslijTowary,End", 0},
                      DispatchCase{258, true, "Begin,UsunTowary,End", 0},
                      DispatchCase{260, true, "Begin,PrzeslijTowary,End", 0},
                      DispatchCase{260, false, "Begin,ZmienTowary,End", 0},
                      DispatchCase{264, true, "SprawdzTowary", 0},
                      DispatchCase{272, true, "Begin,ImportujTowary,End", 0},
                      DispatchCase{513, true, "Begin,OdbierzSprzedaz,End", 0},
                      DispatchCase{514, true, "Begin,UsunSprzedaz,End", 0},
                      DispatchCase{516, true, "Begin,AnulujOdbiorSprzedazy,End", 0},
                      DispatchCase{1025, true, "TestujPolaczenie", 0},
                      DispatchCase{1026, true, "FunkcjaSpecjalna", 0},
                      DispatchCase{1028, true, "Autokonfiguracja", 0},
                      DispatchCase{1032, true, "OdczytajParam", 0},
                      DispatchCase{0x208, true, "", 128},
                      DispatchCase{0, true, "", 128}));

// Begin sees the abort, sets result 4 and returns false, so neither the work step nor End runs.
TEST_F(EngineTest, AnAbortBeforeTheWorkStartsGivesResult4AndNoWorkStep) {
  status->przerwij = true;
  run(257);
  EXPECT_EQ(steps->trace(), "Begin");
  EXPECT_EQ(status->log.calls(), (Calls{"Koniec(4,)"}));
}

TEST_F(EngineTest, AConfigurationFailureReportsTheErrorAndStartsNoThread) {
  config->lastError = "Brak sterownika";
  // By the status code layout this is kind 8 (error) with number 60; the engine passes it on
  // unchanged in Opis2 before the final status.
  config->lastErrorCode = int32_t(0x8000003C);
  EXPECT_FALSE(start(false));
  EXPECT_EQ(status->log.calls(),
            (Calls{"Opis2(Brak sterownika," + std::to_string(int32_t(0x8000003C)) + ",0,-1,0)",
                   "Koniec(128," + bladKonfiguracji + ")"}));
  EXPECT_EQ(steps->exchangesCreated, 0) << "an operation thread ran";
  EXPECT_FALSE(engine->IsOperationRunning());
  // The configuration is released even though no operation ran.
  EXPECT_EQ(config->released, 1);
}

TEST_F(EngineTest, AConfigurationFailureWithoutATextSendsOnlyTheFinalStatus) {
  EXPECT_FALSE(start(false));
  EXPECT_EQ(status->log.calls(), (Calls{"Koniec(128," + bladKonfiguracji + ")"}));
}

TEST_F(EngineTest, AnOperationReportsThroughTheProxiesAndEndsWithItsFinalCode) {
  steps->body = [](RecordingSteps& s) {
    getStatusProxy()->KodOperacja(17);
    getStatusProxy()->KodStatus(0x10000005);
    getProgressProxy()->Rosnij(3);
    s.finalCode = 50;
  };
  run(1025);
  // 0x10000005 is kind 1 (information) shifted by 28 plus number 5, logged in decimal as
  // 268435461; a nonzero finalCode makes the final call KodKoniec(0, 50).
  EXPECT_EQ(status->log.calls(), (Calls{"KodOperacja(17)", "KodStatus(268435461)", "KodKoniec(0,50)"}));
  const Calls progressCalls = progress->log.calls();
  ASSERT_FALSE(progressCalls.empty());
  EXPECT_EQ(progressCalls.back(), "Dopelnij");
  // A completed operation writes the configuration back once and releases it once.
  EXPECT_EQ(config->writtenBack, 1);
  EXPECT_EQ(config->released, 1);
  EXPECT_EQ(engine->Steps().Exchange(), nullptr) << "the exchange object outlived the operation thread";
}

TEST_F(EngineTest, TheExchangeObjectCanSetTheOutcome) {
  steps->body = [](RecordingSteps& s) {
    *s.exchange->result_ = 2;
    *s.exchange->text_ = "uwaga";
  };
  // The special function number 38 is stored on the steps, and result 2 with the text written
  // through the exchange object becomes Koniec(2, uwaga).
  run(1026, 38);
  EXPECT_EQ(steps->specialFunction, 38);
  EXPECT_EQ(status->log.calls(), (Calls{"Koniec(2,uwaga)"}));
}

TEST_F(EngineTest, AFinalStatusSentByTheStepsWinsOverTheEnginesOwn) {
  // 0x40000071 is kind 4 (warning) with number 113; once the steps sent a final status the engine
  // sends none of its own.
  steps->body = [](RecordingSteps&) { getStatusProxy()->KodKoniec(2, 0x40000071); };
  run(272);
  EXPECT_EQ(status->log.calls(), (Calls{"KodKoniec(2,1073741937)"}));
}

TEST_F(EngineTest, TwoOperationsInARowEachReachTheHostWithTheirOwnFinalStatus) {
  steps->body = [](RecordingSteps& s) { s.finalCode = 50; };
  run(1025);
  // The third run has no body and ends with Koniec(0,), so the second run's result 128 and
  // finalCode did not carry over.
  steps->body = [](RecordingSteps& s) { s.result = 128, s.finalCode = int32_t(0x80000037); };
  run(1032);
  steps->body = nullptr;
  run(257);
  EXPECT_EQ(status->log.calls(), (Calls{"KodKoniec(0,50)", "KodKoniec(128," + std::to_string(int32_t(0x80000037)) + ")",
                                        "Koniec(0,)"}));
}

// Questions asked on the operation thread wait for the COM thread, which answers them from the
// sinks while RunOperation runs.
TEST_F(EngineTest, AWorkersQuestionsAreAnsweredWhileTheOperationRuns) {
  status->ileNiepowodzen = 5;
  dialog->button = 6;
  std::atomic<int32_t> failures{-1}, button{-1};
  steps->body = [&](RecordingSteps&) {
    failures = getStatusProxy()->IleNiepowodzen();
    button = getDialogProxy()->MessageBox("Czy?", "Tytul", 4);
  };
  run(1025);
  EXPECT_EQ(failures, 5);
  EXPECT_EQ(button, 6);
  EXPECT_EQ(dialog->log.calls(), (Calls{"MessageBox(Czy?,Tytul,4)"}));
}

// Both a start returning false and a throwing CreateExchange skip the work step and end with
// result 128.
TEST_F(EngineTest, AnExchangeObjectThatCannotStartSkipsTheWork) {
  steps->exchangeStarts = false;
  run(1025);
  EXPECT_EQ(steps->trace(), "");
  steps->createExchangeThrows = true;
  run(1025);
  EXPECT_EQ(steps->trace(), "");
  // A start that failed is a failed operation, never one reported done.
  EXPECT_EQ(status->log.calls(), (Calls{"Koniec(128,)", "Koniec(128,)"}));
}

TEST_F(EngineTest, AHostFailureDuringTheRunReleasesTheWorkerAndClearsTheOperation) {
  // The sink throws on KodOperacja; RunOperation must rethrow it, answer the worker's pending
  // question with 0 so it can end, release the configuration and skip writing it back.
  status->log.failingCall = "KodOperacja";
  std::atomic<int32_t> answer{-1};
  steps->body = [&](RecordingSteps&) {
    getStatusProxy()->KodOperacja(17);
    answer = getStatusProxy()->IlePowodzen();  // would wait for ever without the release
  };
  ASSERT_TRUE(start());
  engine->SetOperation(1025);
  EXPECT_THROW(engine->RunOperation(), _com_error);
  EXPECT_FALSE(engine->IsOperationRunning());
  EXPECT_EQ(answer, 0);
  EXPECT_EQ(config->released, 1);
  EXPECT_EQ(config->writtenBack, 0);
}

TEST_F(EngineTest, WithoutAStatusSinkNoOperationStarts) {
  // StartOperation throws without a status sink but still releases the configuration; a fresh sink
  // is put back so TearDown can read its log.
  status = nullptr;
  EXPECT_THROW(start(), _com_error);
  EXPECT_EQ(config->released, 1);
  status = std::make_shared<RecordingStatusSink>();
}

TEST_F(EngineTest, TheContextNamesTheEnginesObjectsDuringTheOperationOnly) {
  std::atomic<CUfStatusBase*> seenStatus{nullptr};
  std::atomic<CConfigUF*> seenConfig{nullptr};
  steps->body = [&](RecordingSteps&) {
    seenStatus = getStatusProxy();
    seenConfig = getCurrentConfig();
  };
  run(1025);
  // During the operation the global proxy is the engine's own status proxy and the current
  // configuration is the fake's ConfigUF.
  EXPECT_EQ(seenStatus, &engine->StatusProxy());
  EXPECT_EQ(seenConfig, config->ConfigUF());
}

// The thread is started without RunOperation, so nothing on this thread answers the worker's
// question and destroying the engine has to release it.
TEST_F(EngineTest, DestroyingTheEngineReleasesAWorkerWaitingForAnAnswer) {
  std::atomic<bool> asking{false};
  steps->body = [&](RecordingSteps&) {
    asking = true;
    getStatusProxy()->IlePowodzen();
  };
  ASSERT_TRUE(start());
  engine->SetOperation(1025);
  ASSERT_TRUE(engine->StartOperationThread());
  while (!asking) std::this_thread::yield();
  engine.reset();  // must not wait for ever
  // RunOperation never ran to clear the context, so it is cleared here before TearDown checks it.
  clearOperationContext();
}

TEST(Czekaj, ALongPauseTellsTheHostFirst) {
  // ManualClock records each requested sleep, so the pauses take no real time.
  dob::os::ManualClock clock;
  dob::os::ScopedClock guard(clock);
  auto sink = std::make_shared<RecordingStatusSink>();
  CUfStatusProxy proxy;
  proxy.Bind(sink);
  proxy.BeginOperation();
  setStatusProxy(&proxy);
  COperationSteps steps;
  // 1000 ms is not above 1000, so only the second pause first sends KodOperacja(80) and
  // KodStatus(0x10000005), which is 268435461 in decimal; both pauses still sleep their full
  // length.
  steps.Czekaj(1000);
  steps.Czekaj(1500);
  setStatusProxy(nullptr);
  // The proxy's calls are checked in the sink's log only after this Flush.
  proxy.Flush();
  EXPECT_EQ(sink->log.calls(), (Calls{"KodOperacja(80)", "KodStatus(268435461)"}));
  EXPECT_EQ(clock.sleeps(), (std::vector<dob::os::Clock::Duration>{std::chrono::milliseconds(1000),
                                                                    std::chrono::milliseconds(1500)}));
}

}  // namespace
