// The pipeline queues between the COM thread and the operation thread, and the consumer loops.
#include "registerserver/core/pipeline.h"

#include <gtest/gtest.h>

#include <thread>

#include "registerserver/core/tests/testsupport.h"

using namespace unicoretest;

namespace {

// Records what the consumer does with the exchange object: "open", "write <id>", "close".
class RecordingExchange final : public CTransmisjaEksport {
 public:
  // Stands for opening a batch. Setting openResult to false makes the open fail, which ends the
  // consumer before anything is written.
  bool Wyzeruj() override {
    log.push_back("open");
    return openResult;
  }
  bool NaPrzekroczenieCzasu() override { return true; }
  // Logged as the batch close; the tests expect one close for each pass.
  void WyslijIOdbierz() override { log.push_back("close"); }
  bool NaPrzerwanie() override { return true; }
  // Fails only for failingId. The consumer counts that as one Niepowodzenie and still moves the
  // progress on.
  bool ZapiszTowar(CTowarUni& towar) override {
    log.push_back("write " + std::to_string(towar.m_id));
    return failingId != towar.m_id;
  }
  // Keeps every pass number that the consumer sets before a batch, so a test can see 0 followed by
  // 1.
  void UstawNumerPartii(int32_t number) override { passes.push_back(number); }
  void WyzerujKodKonca() override { log.push_back("reset end code"); }

  std::vector<std::string> log;
  std::vector<int32_t> passes;
  bool openResult = true;
  // -1 means no record fails unless a test sets an id.
  int32_t failingId = -1;
};

// Built without a configuration, since the pipeline looks only at the id and the kind.
CTowarUni goods(int32_t id, unsigned char kind) {
  CTowarUni towar;
  towar.m_id = id;
  towar.m_typ = kind;
  return towar;
}

// Ends every known kind. The queue itself ends only when the last kind in the operation's order
// ends.
void endAllKinds(CPipelineQueues& queues) {
  for (unsigned char kind : {rodzajOpakowanie, rodzajTowar, rodzajUsluga, rodzajKomplet}) queues.EndOfKind(kind);
}

class Pipeline : public ::testing::Test {
 protected:
  ConsumerContext context() { return ConsumerContext{status, progress, exchange, result}; }

  CPipelineQueues queues;
  RecordingStatus status;
  RecordingProgress progress;
  RecordingExchange exchange;
  unsigned char result = 0;
};

// The operation code chooses the kind order. For 0x102 goods come first and packaging fourth; for
// 0x101 packaging comes first and sets fourth. Kind 3 has no position and kind 16 has no queue.
TEST_F(Pipeline, KindOrderDependsOnTheOperation) {
  queues.ResetForOperation(0x102);
  EXPECT_EQ(queues.KindAt(1), rodzajTowar);
  EXPECT_EQ(queues.KindAt(4), rodzajOpakowanie);
  EXPECT_EQ(queues.KindPosition(rodzajKomplet), 3);
  queues.ResetForOperation(0x101);
  EXPECT_EQ(queues.KindAt(1), rodzajOpakowanie);
  EXPECT_EQ(queues.KindPosition(rodzajKomplet), 4);
  EXPECT_EQ(queues.KindPosition(3), 0);
  EXPECT_EQ(queues.KindQueue(rodzajUsluga), 1);
  EXPECT_EQ(queues.KindQueue(16), -1);
}

TEST_F(Pipeline, OnlyTheEndOfTheLastKindEndsTheQueue) {
  queues.ResetForOperation(0x101);
  CPipelineQueue& queue = queues.Queue(1);
  // Under 0x101, sets are the last kind, so ending packaging, goods, services or the unknown kind
  // 7 leaves the end event unset.
  for (int kind : {int(rodzajOpakowanie), int(rodzajTowar), int(rodzajUsluga), 7}) {
    queues.EndOfKind(static_cast<unsigned char>(kind));
    EXPECT_FALSE(queue.EndEvent().isSet()) << kind;
  }
  queues.EndOfKind(rodzajKomplet);
  EXPECT_TRUE(queue.EndEvent().isSet());
}

TEST_F(Pipeline, RecordsOfAnUnknownKindAreDropped) {
  queues.ResetForOperation(0x101);
  // Kind 3 has no queue, so only the service record is counted.
  queues.Push(goods(1, 3));
  queues.Push(goods(2, rodzajUsluga));
  EXPECT_EQ(queues.Queue(1).Count(), 1);
}

TEST_F(Pipeline, ConsumerWritesEveryRecordInPushOrderThenClosesTheBatchOnce) {
  queues.ResetForOperation(0x101);
  for (int32_t id = 1; id <= 3; ++id) queues.Push(goods(id, rodzajTowar));
  endAllKinds(queues);  // end and items both set: the records are written first
  auto ctx = context();
  queues.ConsumeQueue(ctx);
  // The end code is reset before the batch opens, and each record is written once before the
  // single close.
  EXPECT_EQ(exchange.log, (std::vector<std::string>{"reset end code", "open", "write 1", "write 2", "write 3", "close"}));
  EXPECT_EQ(result, 0);
  // One progress step for each record taken.
  EXPECT_EQ(progress.rosnijTotal(), 3);
  EXPECT_EQ(queues.Queue(1).Count(), 0);
}

TEST_F(Pipeline, AFailedWriteCountsAFailureAndStillAdvancesTheProgress) {
  queues.ResetForOperation(0x101);
  queues.Push(goods(1, rodzajTowar));
  queues.Push(goods(2, rodzajTowar));
  endAllKinds(queues);
  // The failing record is still taken off the queue and stepped in the progress: 2 steps for 2
  // records.
  exchange.failingId = 1;
  auto ctx = context();
  queues.ConsumeQueue(ctx);
  EXPECT_EQ(status.calls(), (std::vector<std::string>{"Niepowodzenie(1)"}));
  EXPECT_EQ(progress.rosnijTotal(), 2);
}

TEST_F(Pipeline, ARecordPushedWhileTheConsumerWaitsWakesIt) {
  queues.ResetForOperation(0x101);
  auto ctx = context();
  // The consumer starts on an empty queue and waits for items or the end. The pushes from this
  // thread wake it.
  std::thread consumer([&] { queues.ConsumeQueue(ctx); });
  queues.Push(goods(5, rodzajTowar));
  queues.Push(goods(6, rodzajOpakowanie));
  endAllKinds(queues);
  consumer.join();
  EXPECT_EQ(exchange.log, (std::vector<std::string>{"reset end code", "open", "write 5", "write 6", "close"}));
}

TEST_F(Pipeline, AFailedBatchOpenEndsTheConsumer) {
  queues.ResetForOperation(0x101);
  queues.Push(goods(1, rodzajTowar));
  exchange.openResult = false;
  auto ctx = context();
  queues.ConsumeQueue(ctx);
  // A failed open ends the consumer with no write and no close.
  EXPECT_EQ(exchange.log, (std::vector<std::string>{"reset end code", "open"}));
}

TEST_F(Pipeline, AnAbortClosesTheBatchWithTheRecordsWrittenSoFar) {
  queues.ResetForOperation(0x101);
  for (int32_t id = 1; id <= 4; ++id) queues.Push(goods(id, rodzajTowar));
  // The abort takes effect from the status's second call. Records 1 and 2 are written, the batch
  // is still closed, the result is 4 and the two records not taken stay queued.
  status.abortFromCall = 2;
  auto ctx = context();
  queues.ConsumeQueue(ctx);
  EXPECT_EQ(exchange.log, (std::vector<std::string>{"reset end code", "open", "write 1", "write 2", "close"}));
  EXPECT_EQ(result, 4);
  EXPECT_EQ(queues.Queue(1).Count(), 2);
}

TEST_F(Pipeline, AnAbortAtTheEndStillClosesTheBatchAndEndsAsAborted) {
  queues.ResetForOperation(0x101);
  queues.Push(goods(1, rodzajTowar));
  status.abortFromCall = 1;  // the first record is taken, then the host aborts and the producer ends every kind
  auto ctx = context();
  std::thread consumer([&] { queues.ConsumeQueue(ctx); });
  while (progress.rosnijTotal() < 1) std::this_thread::yield();
  endAllKinds(queues);
  consumer.join();
  EXPECT_EQ(exchange.log, (std::vector<std::string>{"reset end code", "open", "write 1", "close"}));
  EXPECT_EQ(result, 4);
}

TEST_F(Pipeline, AbortedRecordsAndTheEndMarkNeverReachTheNextOperation) {
  queues.ResetForOperation(0x101);
  for (int32_t id = 1; id <= 3; ++id) queues.Push(goods(id, rodzajTowar));
  endAllKinds(queues);
  status.abortFromCall = 1;
  auto ctx = context();
  queues.ConsumeQueue(ctx);
  ASSERT_EQ(result, 4);
  // Leftover records and a set end event are what the reset below must discard.
  ASSERT_GT(queues.Queue(1).Count(), 0);

  // The next operation, a deletion of goods 50: the COM thread starts it before its first Push.
  RecordingStatus nextStatus;
  RecordingExchange nextExchange;
  unsigned char nextResult = 0;
  // The reset must drop the aborted run's records and clear its end event. If it did not, the new
  // consumer would write ids 2 and 3 or stop at once.
  queues.ResetForOperation(0x102);
  EXPECT_FALSE(queues.Queue(1).EndEvent().isSet());
  ConsumerContext next{nextStatus, progress, nextExchange, nextResult};
  std::thread consumer([&] { queues.ConsumeQueue(next); });
  queues.Push(goods(50, rodzajTowar));
  for (unsigned char kind : {rodzajTowar, rodzajUsluga, rodzajKomplet, rodzajOpakowanie}) queues.EndOfKind(kind);
  consumer.join();
  // Only goods 50 is written, and the aborted run's abort does not carry over: the result stays 0.
  EXPECT_EQ(nextExchange.log, (std::vector<std::string>{"reset end code", "open", "write 50", "close"}));
  EXPECT_EQ(nextResult, 0);
}

TEST_F(Pipeline, AbortedSendLeaksNothingIntoALaterDeletionsDataFile) {
  TempFolder folder;
  TestConfig config;
  config.katalogDanych = folder.text();
  config.plikExe = "/nonexistent/devbase.exe";
  queues.ResetForOperation(0x101);
  for (int32_t id = 1; id <= 3; ++id) queues.Push(goods(id, rodzajTowar));
  endAllKinds(queues);
  {
    CTransmisjaXml send(0x101, -1, dob::unicore::OperationContext{status, progress, nullptr, config});
    send.Rozpocznij();
    // The abort is set only after the start, so the send's start itself is not aborted.
    status.abortFromCall = 1;
    ConsumerContext ctx{status, progress, send, result};
    queues.ConsumeQueue(ctx);
    ASSERT_EQ(result, 4);
  }
  RecordingStatus deletionStatus;
  unsigned char deletionResult = 0;
  // The deletion starts after the aborted send's exchange object has been destroyed, as the COM
  // thread would do.
  queues.ResetForOperation(0x102);
  CTransmisjaXml deletion(0x102, -1, dob::unicore::OperationContext{deletionStatus, progress, nullptr, config});
  deletion.Rozpocznij();
  queues.Push(goods(50, rodzajTowar));
  for (unsigned char kind : {rodzajTowar, rodzajUsluga, rodzajKomplet, rodzajOpakowanie}) queues.EndOfKind(kind);
  ConsumerContext ctx{deletionStatus, progress, deletion, deletionResult};
  queues.ConsumeQueue(ctx);
  // The deletion's data file must hold only goods 50. Ids 2 and 3, which the abort left queued,
  // would appear here if the reset kept them.
  const std::string file = folder.read("ster_uni.xml");
  EXPECT_NE(file.find("<Towar><Id>50</Id></Towar>"), std::string::npos) << file;
  EXPECT_EQ(file.find("<Id>2</Id>"), std::string::npos) << file;
  EXPECT_EQ(file.find("<Id>3</Id>"), std::string::npos) << file;
}

// A queue owner that leaves odd ids for a later pass.
class LaterPassQueues final : public CPipelineQueues {
 public:
  // In pass 0 only even ids are accepted; from pass 1 on, every record is. The refused records
  // wait in the queue for the next pass.
  bool Accept(const CTowarUni& towar) override { return Queue(1).PassCounter() > 0 || towar.m_id % 2 == 0; }
};

TEST(PipelinePasses, RecordsLeftForALaterPassGoInAFurtherBatch) {
  LaterPassQueues queues;
  RecordingStatus status;
  RecordingProgress progress;
  RecordingExchange exchange;
  unsigned char result = 0;
  queues.ResetForOperation(0x101);
  for (int32_t id = 1; id <= 4; ++id) queues.Push(goods(id, rodzajTowar));
  endAllKinds(queues);
  ConsumerContext ctx{status, progress, exchange, result};
  queues.ConsumeQueue(ctx);
  // Pass 0 writes 2 and 4 and closes. A second batch for pass 1 then writes 1 and 3.
  EXPECT_EQ(exchange.log, (std::vector<std::string>{"reset end code", "open", "write 2", "write 4", "close", "open",
                                                    "write 1", "write 3", "close"}));
  EXPECT_EQ(exchange.passes, (std::vector<int32_t>{0, 1}));
}

TEST_F(Pipeline, CheckConsumerCountsFailuresWhileStreamingAndClosesOnce) {
  queues.ResetForOperation(0x108);
  queues.Push(goods(1, rodzajTowar));
  queues.Push(goods(2, rodzajTowar));
  endAllKinds(queues);
  exchange.failingId = 2;
  auto ctx = context();
  queues.ConsumeCheck(ctx);
  // Unlike ConsumeQueue, the check consumer does not reset the end code. The failed write of id 2
  // is counted, and the batch is closed once.
  EXPECT_EQ(exchange.log, (std::vector<std::string>{"open", "write 1", "write 2", "close"}));
  EXPECT_EQ(status.calls(), (std::vector<std::string>{"Niepowodzenie(1)"}));
  EXPECT_EQ(progress.rosnijTotal(), 2);
}

TEST_F(Pipeline, CheckConsumerStopsOnAbortWithoutClosing) {
  queues.ResetForOperation(0x108);
  queues.Push(goods(1, rodzajTowar));
  status.abort = true;
  auto ctx = context();
  queues.ConsumeCheck(ctx);
  // An abort stops the check consumer right after the open, with result 4 and no close.
  EXPECT_EQ(exchange.log, (std::vector<std::string>{"open"}));
  EXPECT_EQ(result, 4);
}

TEST(PipelineQueue, TakeRemoveAndPassesFollowTheCursor) {
  CPipelineQueues owner;
  CPipelineQueue& queue = owner.Queue(0);
  CTowarUni out;
  // Take on an empty queue fails and leaves the items event unset.
  EXPECT_FALSE(queue.Take(out));
  EXPECT_FALSE(queue.ItemsEvent().isSet());
  queue.Push(goods(1, rodzajTowar));
  queue.Push(goods(2, rodzajTowar));
  EXPECT_TRUE(queue.ItemsEvent().isSet());
  ASSERT_TRUE(queue.Take(out));
  EXPECT_EQ(out.m_id, 1);
  ASSERT_TRUE(queue.Take(out));  // not removed: the cursor stays on it
  EXPECT_EQ(out.m_id, 1);
  queue.Remove();
  ASSERT_TRUE(queue.Take(out));
  EXPECT_EQ(out.m_id, 2);
  queue.Remove();
  // Removing the last record clears the items event.
  EXPECT_FALSE(queue.ItemsEvent().isSet());
  EXPECT_EQ(queue.Count(), 0);
  queue.StartPass(nullptr);
  EXPECT_FALSE(queue.ItemsEvent().isSet());
  // A pass started with no argument on an empty queue leaves the pass counter at 0 and the items
  // event unset.
  EXPECT_EQ(queue.PassCounter(), 0);
  queue.Push(goods(3, rodzajTowar));
  queue.SetEnd();
  // Clear drops the records and resets both the items and the end event, even after SetEnd.
  queue.Clear();
  EXPECT_EQ(queue.Count(), 0);
  EXPECT_FALSE(queue.ItemsEvent().isSet());
  EXPECT_FALSE(queue.EndEvent().isSet());
}

}  // namespace
