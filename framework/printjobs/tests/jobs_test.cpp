/*
 * Tests the job queue, the request queue and what a job releases when it is destroyed.
 * FakeConfiguration records its close and its deletion into Events, and Record counts its
 * deletions. statusOver binds a status proxy to a recording sink, so a test sees what reaches the
 * host. The failing-allocation helper checks that a job the queue cannot take stays with the
 * caller.
 */
#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <string>
#include <vector>

#include "framework/engine/tests/recordingsinks.h"
#include "framework/printjobs/jobs.h"
#include "framework/printjobs/requests.h"
#include "framework/printjobs/tests/failingnew.h"

using dob::engine::testing::RecordingStatusSink;

namespace {

// What the job's configuration and status sink saw, in order.
struct Events {
  std::vector<std::string> list;
};

class FakeConfiguration final : public dob::engine::EngineConfiguration {
 public:
  explicit FakeConfiguration(Events& events) : events_(events) {}
  CConfigUF* ConfigUF() override { return nullptr; }
  std::string OstatniBlad() override { return {}; }
  int32_t KodOstatniegoBledu() override { return 0; }
  bool CzyBrakZmianyCen() override { return false; }
  void ZapiszDoHosta() override {}
  // Logged separately from the destructor, so a test can see that the close comes before the
  // deletion.
  void Zwolnij() override { events_.list.push_back("configuration closed"); }
  ~FakeConfiguration() override { events_.list.push_back("configuration deleted"); }

 private:
  Events& events_;
};

struct Record {
  explicit Record(int* deleted) : deleted_(deleted) {}
  ~Record() { ++*deleted_; }
  int* deleted_;
};

std::unique_ptr<CUfStatusProxy> statusOver(const std::shared_ptr<RecordingStatusSink>& sink) {
  auto proxy = std::make_unique<CUfStatusProxy>();
  proxy->Bind(sink);
  return proxy;
}

// The job's destructor closes the configuration, then deletes it. The status proxy hands its
// stored Koniec call to the sink when it is destroyed, with no pump running.
TEST(JobsTest, AJobClosesItsConfigurationBeforeItsProxiesFlushTheirLast) {
  Events events;
  auto sink = std::make_shared<RecordingStatusSink>();
  {
    CZadanieDF job(0x210, statusOver(sink), std::make_unique<CUfPasekPostepuProxy>(),
                   std::make_unique<FakeConfiguration>(events));
    job.Status().Koniec(0, std::string("gotowe"));
    // No dispatcher ran, so the complete event stays unset.
    EXPECT_FALSE(job.Kompletne().isSet());
  }
  EXPECT_EQ(events.list, (std::vector<std::string>{"configuration closed", "configuration deleted"}));
  EXPECT_EQ(sink->log.calls(), (std::vector<std::string>{"Koniec(0,gotowe)"}));
}

// A job the queue cannot take (memory) stays with the caller, which can still tell the host why.
TEST(JobsTest, AJobTheQueueCannotTakeStaysWithTheCaller) {
  Events events;
  CKolejkaZadanDF queue;
  bool failedOnce = false;
  // The deque needs memory only when its last block is full, so most armed tries allocate nothing.
  // Each such try queues the job and leaves the caller's pointer null. The loop goes on until an
  // armed failure hits.
  for (int i = 0; i < 10000 && !failedOnce; ++i) {
    std::unique_ptr<CZadanieDF> job = std::make_unique<CZadanieDF>(
        0x401, statusOver(std::make_shared<RecordingStatusSink>()), std::make_unique<CUfPasekPostepuProxy>(),
        std::make_unique<FakeConfiguration>(events));
    const size_t before = queue.Ilosc();
    try {
      dob::testing::FailingNextAllocation failing;
      queue.Przyjmij(job);
    } catch (const std::bad_alloc&) {
      failedOnce = true;
    }
    if (!failedOnce) {
      EXPECT_EQ(job, nullptr);
      continue;
    }
    // After the failure, the caller still holds the whole job and the queue count is unchanged.
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(job->Kod(), 0x401);
    EXPECT_EQ(queue.Ilosc(), before);
  }
  EXPECT_TRUE(failedOnce) << "the queue never needed memory for a job";
}

TEST(JobsTest, AGoodsCheckNeverRunDeletesItsQueuedRecords) {
  Events events;
  int deleted = 0;
  {
    CZadanieSprawdzeniaDF<Record> job(0x108, statusOver(std::make_shared<RecordingStatusSink>()),
                                      std::make_unique<CUfPasekPostepuProxy>(),
                                      std::make_unique<FakeConfiguration>(events), nullptr);
    // Four records are queued and never taken; the job's destructor drains its item queue and
    // deletes all four.
    for (int i = 0; i < 4; ++i) job.Towary().Dodaj(std::make_unique<Record>(&deleted));
  }
  EXPECT_EQ(deleted, 4);
}

TEST(JobsTest, TheJobQueueHandsJobsOutInOrderAndDeletesThoseLeft) {
  Events events;
  CKolejkaZadanDF queue;
  EXPECT_FALSE(queue.Gotowe().isSet());
  for (int32_t code : {0x401, 0x210, 0x402}) {
    queue.Dodaj(std::make_unique<CZadanieDF>(code, statusOver(std::make_shared<RecordingStatusSink>()),
                                             std::make_unique<CUfPasekPostepuProxy>(),
                                             std::make_unique<FakeConfiguration>(events)));
  }
  EXPECT_EQ(queue.Ilosc(), 3u);
  // Jobs come out first in, first out: 0x401, then 0x210. Each returned job is deleted at the end
  // of its statement.
  EXPECT_EQ(queue.Pobierz()->Kod(), 0x401);
  // One job still waits, so ready stays set.
  EXPECT_TRUE(queue.Gotowe().isSet());
  EXPECT_EQ(queue.Pobierz()->Kod(), 0x210);
  EXPECT_TRUE(queue.Gotowe().isSet());
  events.list.clear();
  {
    CKolejkaZadanDF other;
    // The last job moves to another queue. Taking it empties the first queue, whose ready event is
    // reset.
    other.Dodaj(queue.Pobierz());
    EXPECT_FALSE(queue.Gotowe().isSet());
    EXPECT_EQ(queue.Pobierz(), nullptr);
  }
  // The other queue is destroyed while holding the job, which closes and deletes its
  // configuration. The earlier jobs' entries were cleared, so only this job's close and delete
  // show.
  EXPECT_EQ(events.list, (std::vector<std::string>{"configuration closed", "configuration deleted"}));
}

TEST(JobsTest, TheRequestQueueSignalsWhileARequestWaits) {
  CKolejkaZlecenDF queue;
  // The queue accepts null links; only the ZakolejkujZlecenie template refuses them, with
  // E_POINTER.
  queue.Dodaj(std::make_unique<CZlecenieLinkDF<DobUFLink>>(0x401, nullptr));
  queue.Dodaj(std::make_unique<CZlecenieLinkDF<DobUFLink>>(0x402, nullptr, 35));
  EXPECT_TRUE(queue.Oczekujace().isSet());
  // Pierwszy leaves the request queued, so UsunPierwszy returns the same one.
  EXPECT_EQ(queue.Pierwszy()->Kod(), 0x401);
  EXPECT_EQ(queue.UsunPierwszy()->Kod(), 0x401);
  EXPECT_TRUE(queue.Oczekujace().isSet());
  EXPECT_EQ(queue.Pierwszy()->Nr(), 35);
  queue.UsunPierwszy();
  // The event resets only when the last request is removed.
  EXPECT_FALSE(queue.Oczekujace().isSet());
  EXPECT_EQ(queue.Pierwszy(), nullptr);
}

}  // namespace
