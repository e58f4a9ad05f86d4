/*
 * Tests Journal, which keeps the bytes received and sent in arrival order, merges consecutive
 * transfers in one direction, and drops the oldest bytes beyond a capacity. Its waits, which
 * another thread can satisfy, compare running totals that include dropped bytes.
 */
#include "simulators/common/journal.h"

#include <gtest/gtest.h>

#include <thread>

namespace dob::sim {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

TEST(JournalTest, KeepsTheOrderAndJoinsNeighbouringTransfers) {
  Journal journal;
  journal.record(Journal::Direction::received, Bytes{1, 2});
  journal.record(Journal::Direction::received, Bytes{3});
  journal.record(Journal::Direction::sent, Bytes{6});
  // An empty transfer adds no entry.
  journal.record(Journal::Direction::sent, Bytes{});
  journal.record(Journal::Direction::received, Bytes{4});
  EXPECT_EQ(journal.received(), (Bytes{1, 2, 3, 4}));
  EXPECT_EQ(journal.sent(), Bytes{6});
  auto entries = journal.entries();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].bytes, (Bytes{1, 2, 3}));
  EXPECT_EQ(entries[1].direction, Journal::Direction::sent);
  EXPECT_EQ(entries[2].bytes, Bytes{4});
  journal.clear();
  EXPECT_TRUE(journal.entries().empty());
}

TEST(JournalTest, DropsTheOldestBytesBeyondItsCapacity) {
  // With a capacity of 4 bytes, 3 + 2 + 1 = 6 bytes arrive, so the two oldest, 1 and 2, are
  // dropped.
  Journal journal(4);
  journal.record(Journal::Direction::received, Bytes{1, 2, 3});
  journal.record(Journal::Direction::sent, Bytes{7, 8});
  journal.record(Journal::Direction::received, Bytes{4});
  EXPECT_EQ(journal.received(), (Bytes{3, 4}));
  EXPECT_EQ(journal.sent(), (Bytes{7, 8}));
  EXPECT_EQ(journal.droppedBytes(), 2u);
  // 4 bytes were received in all, though only 3 and 4 are still kept.
  EXPECT_TRUE(journal.waitForReceived(4, 0ms)) << "the totals count dropped bytes too";
}

TEST(JournalTest, WaitsForBytesFromAnotherThread) {
  Journal journal;
  // With a zero timeout the wait only checks the current total.
  EXPECT_FALSE(journal.waitForReceived(1, 0ms));
  std::thread device([&journal] {
    journal.record(Journal::Direction::received, Bytes{9});
    journal.record(Journal::Direction::sent, Bytes{8, 7});
  });
  EXPECT_TRUE(journal.waitForReceived(1, 10s));
  EXPECT_TRUE(journal.waitForSent(2, 10s));
  device.join();
  EXPECT_FALSE(journal.waitForSent(3, 0ms));
}

}  // namespace
}  // namespace dob::sim
