/*
 * Tests the item queue (CKolejkaPozycjiDF) and CzekajNaPozycje, which drives a consumer's steps
 * over it. The queue has a cursor, a data-ready event, an end-of-data mark and a time limit.
 * RecordingConsumer logs each step, so a test can compare the exact order of calls. Item counts
 * its own deletions, so a test can see what the queue deletes.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "framework/printjobs/consumer.h"
#include "framework/printjobs/itemqueue.h"
#include "platform/os/clock.h"

namespace {

struct Item {
  // `deleted` is optional; when it is given, each destruction adds one to it.
  explicit Item(int v, int* deleted = nullptr) : value(v), deletedCounter(deleted) {}
  ~Item() {
    if (deletedCounter) ++*deletedCounter;
  }
  int value;
  int* deletedCounter;
};

using Queue = CKolejkaPozycjiDF<Item>;

// A consumer that removes each item it takes and writes down what it did.
class RecordingConsumer final : public CKrokiKonsumentaDF {
 public:
  explicit RecordingConsumer(Queue& queue) : queue_(queue) {}
  bool Rozpocznij() override {
    log.push_back("begin");
    return beginResult;
  }
  void Pozycja() override {
    // Takes the item at the cursor and removes it. A null take logs nothing and removes nothing.
    if (Item* item = queue_.Pobierz()) {
      log.push_back(std::to_string(item->value));
      if (item->value == failOn) failed = true;
      queue_.Usun();
    }
  }
  bool Zakoncz() override {
    log.push_back("end");
    return true;
  }
  bool PrzekroczenieCzasu() override {
    log.push_back("time-out");
    // Post-decrement: with timeOutsToGoOn = 2 the calls return true, true, then false, so three
    // time-outs are logged before the run gives up.
    return timeOutsToGoOn-- > 0;
  }
  // failOn marks the job failed once that value is taken. The test below shows the run stopping
  // right after that item, with no end step.
  bool CzyPrzerwane() override { return failed; }
  void Blad() override { log.push_back("failed"); }

  std::vector<std::string> log;
  bool beginResult = true;
  int failOn = -1;
  bool failed = false;
  int timeOutsToGoOn = 0;

 private:
  Queue& queue_;
};

TEST(ItemQueueTest, AProducerThatEndsWithoutItemsEndsTheConsumerAtOnce) {
  Queue queue;
  // No items, only the end mark: the consumer begins and ends with no item step.
  queue.UstawKoniecDanych();
  RecordingConsumer consumer(queue);
  EXPECT_TRUE(CzekajNaPozycje(queue, consumer));
  EXPECT_EQ(consumer.log, (std::vector<std::string>{"begin", "end"}));
}

TEST(ItemQueueTest, ItemsAddedAfterTheConsumerReachedTheEndAreStillTaken) {
  Queue queue;
  queue.Dodaj(std::make_unique<Item>(1));
  EXPECT_EQ(queue.Pobierz()->value, 1);
  queue.Przesun();
  // Past the last item, Pobierz gives null and resets data ready.
  EXPECT_EQ(queue.Pobierz(), nullptr);
  EXPECT_FALSE(queue.DaneGotowe().isSet());
  queue.Dodaj(std::make_unique<Item>(2));  // the cursor stood at the end: it moves onto the new item
  EXPECT_TRUE(queue.DaneGotowe().isSet());
  ASSERT_NE(queue.Pobierz(), nullptr);
  EXPECT_EQ(queue.Pobierz()->value, 2);
}

TEST(ItemQueueTest, TakingFromAnEmptyQueueResetsDataReadyAndRemovingAtTheEndRemovesNothing) {
  Queue queue;
  queue.DaneGotowe().set();
  EXPECT_EQ(queue.Pobierz(), nullptr);
  EXPECT_FALSE(queue.DaneGotowe().isSet());
  EXPECT_EQ(queue.Usun(), nullptr);
  queue.Dodaj(std::make_unique<Item>(1));
  queue.Przesun();
  // The cursor stands past the only item, so nothing is removed and the count stays 1.
  EXPECT_EQ(queue.Usun(), nullptr);
  EXPECT_EQ(queue.Ilosc(), 1u);
}

TEST(ItemQueueTest, RemovingTheLastItemResetsDataReady) {
  Queue queue;
  queue.Dodaj(std::make_unique<Item>(1));
  queue.Dodaj(std::make_unique<Item>(2));
  // Usun removes the first item. The second is still queued, so data ready stays set until it goes
  // too.
  EXPECT_EQ(queue.Usun()->value, 1);
  EXPECT_TRUE(queue.DaneGotowe().isSet());
  EXPECT_EQ(queue.Usun()->value, 2);
  EXPECT_FALSE(queue.DaneGotowe().isSet());
}

TEST(ItemQueueTest, DrainingAndDestructionDeleteEveryItemLeft) {
  int deleted = 0;
  {
    Queue queue;
    for (int i = 0; i < 3; ++i) queue.Dodaj(std::make_unique<Item>(i, &deleted));
    queue.Przesun();  // the drain starts from the first item, wherever the cursor stood
    queue.Oproznij();
    EXPECT_EQ(deleted, 3);
    EXPECT_EQ(queue.Ilosc(), 0u);
    // Draining also sets the limit back to -1, which PozostalyCzas answers with INFINITE (see
    // below).
    EXPECT_EQ(queue.Limit(), -1);
    queue.Dodaj(std::make_unique<Item>(9, &deleted));
  }
  // The item added after the drain is deleted with the queue: 3 + 1 = 4.
  EXPECT_EQ(deleted, 4);
}

TEST(ItemQueueTest, TheConsumerStopsWhenTheBeginStepFailsOrAnItemFailsTheJob) {
  Queue queue;
  for (int i = 1; i <= 3; ++i) queue.Dodaj(std::make_unique<Item>(i));
  queue.UstawKoniecDanych();
  RecordingConsumer refused(queue);
  refused.beginResult = false;
  // A refused begin ends the run at once, returning false with no item step and no end step.
  EXPECT_FALSE(CzekajNaPozycje(queue, refused));
  EXPECT_EQ(refused.log, (std::vector<std::string>{"begin"}));

  // The same queue still holds all three items, because the refused run took none.
  RecordingConsumer failing(queue);
  failing.failOn = 2;
  EXPECT_FALSE(CzekajNaPozycje(queue, failing));
  EXPECT_EQ(failing.log, (std::vector<std::string>{"begin", "1", "2"}));
}

TEST(ItemQueueTest, ALimitThatRunsOutCallsTheTimeOutStep) {
  struct Case {
    int timeOutsToGoOn;
    std::vector<std::string> log;
    bool result;
  };
  // With 0, the first time-out gives up. With 2, two time-outs go on and the third gives up. Each
  // run ends with the failure step and false.
  const Case cases[] = {
      {0, {"begin", "time-out", "failed"}, false},
      {2, {"begin", "time-out", "time-out", "time-out", "failed"}, false},
  };
  for (const Case& c : cases) {
    Queue queue;
    queue.UstawLimit(0);  // used up at once: a time-out without waiting
    RecordingConsumer consumer(queue);
    consumer.timeOutsToGoOn = c.timeOutsToGoOn;
    EXPECT_EQ(CzekajNaPozycje(queue, consumer), c.result);
    EXPECT_EQ(consumer.log, c.log);
  }
}

TEST(ItemQueueTest, ALimitCountsFromTheStampThroughTheProcessClock) {
  dob::os::ManualClock clock;
  dob::os::ScopedClock scoped(clock);
  Queue queue;
  // Limit 1000 from the stamp: after 400 ms, 600 remain; after 1100 ms, the answer is 0 rather
  // than a wrapped-around value.
  queue.UstawLimit(1000);
  queue.UstawZnacznik();
  EXPECT_EQ(queue.PozostalyCzas(), 1000u);
  clock.advance(std::chrono::milliseconds(400));
  EXPECT_EQ(queue.PozostalyCzas(), 600u);
  clock.advance(std::chrono::milliseconds(700));
  EXPECT_EQ(queue.PozostalyCzas(), 0u);
  queue.UstawLimit(-1);
  EXPECT_EQ(queue.PozostalyCzas(), INFINITE);
}

// Runs a producer and a consumer against each other five times with 2000 items. The log must hold
// begin, every value in order, then end, so the end mark never overtakes an added item.
TEST(ItemQueueTest, TheConsumerSeesTheEndOnlyAfterEveryItemTheProducerAdded) {
  constexpr int kItems = 2000;
  for (int round = 0; round < 5; ++round) {
    Queue queue;
    RecordingConsumer consumer(queue);
    std::thread producer([&] {
      for (int i = 0; i < kItems; ++i) queue.Dodaj(std::make_unique<Item>(i));
      queue.UstawKoniecDanych();
    });
    EXPECT_TRUE(CzekajNaPozycje(queue, consumer));
    producer.join();
    // 2000 items plus two entries for begin and end.
    ASSERT_EQ(consumer.log.size(), static_cast<size_t>(kItems) + 2);
    for (int i = 0; i < kItems; ++i) ASSERT_EQ(consumer.log[static_cast<size_t>(i) + 1], std::to_string(i));
    EXPECT_EQ(consumer.log.back(), "end");
    EXPECT_EQ(queue.Ilosc(), 0u);
  }
}

}  // namespace
