/*
 * Checks the scripted serial line FakeLine. Reads consume a queue of incoming bytes, silences,
 * failures and bad bytes. Writes, modem-line changes, breaks and purges are recorded along with
 * times from the line's own clock, which waits and time-outs advance. Hooks and limits shape how
 * writes and modem status respond. Each test builds its own FakeLine and checks what the queue,
 * the records and the clock show afterwards.
 */
#include "platform/serial/fakeline.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace dob::serial {
namespace {

using namespace std::chrono_literals;

// Stops at the first read that is not ok, so the result may be shorter than `count`.
std::vector<std::uint8_t> readAll(FakeLine& line, std::size_t count) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i < count; ++i) {
    std::uint8_t byte = 0;
    if (!line.readByte(byte, 100ms).ok()) {
      break;
    }
    bytes.push_back(byte);
  }
  return bytes;
}

// A queued silence costs one whole time-out. The next byte then arrives normally, and the failure
// is reported once.
TEST(FakeLineTest, ScriptedBytesSilenceAndFailureArriveInOrder) {
  FakeLine line;
  line.queueIncoming("AB");
  line.queueSilence();
  line.queueIncoming("C");
  line.queueReadFailure(std::error_code(EIO, std::system_category()));

  EXPECT_EQ(readAll(line, 2), (std::vector<std::uint8_t>{'A', 'B'}));
  std::uint8_t byte = 0;
  auto before = line.now();
  EXPECT_EQ(line.readByte(byte, 8000ms).status, IoStatus::timeout);
  EXPECT_EQ(line.now() - before, 8000ms) << "a time-out spends its time on the line's clock";
  ASSERT_TRUE(line.readByte(byte, 8000ms).ok());
  EXPECT_EQ(byte, 'C');
  IoResult failed = line.readByte(byte, 8000ms);
  EXPECT_EQ(failed.status, IoStatus::ioError);
  EXPECT_EQ(failed.error.value(), EIO);
  EXPECT_EQ(line.readByte(byte, 10ms).status, IoStatus::timeout) << "nothing left";
}

// Error bits build up only as bad bytes are read, so nothing is reported while they are still
// queued. takeLineErrors returns the union of those bits and clears it.
TEST(FakeLineTest, BadBytesAreDeliveredAndTheirErrorsReportedOnce) {
  FakeLine line;
  line.queueIncoming("x");
  line.queueBadByte(0x7F, kLineErrorParity);
  line.queueBadByte(0x00, kLineErrorBreak | kLineErrorFraming);
  EXPECT_EQ(readAll(line, 1), std::vector<std::uint8_t>{'x'});
  EXPECT_EQ(line.takeLineErrors(), 0u);
  EXPECT_EQ(readAll(line, 2), (std::vector<std::uint8_t>{0x7F, 0x00}));
  EXPECT_EQ(line.takeLineErrors(), kLineErrorParity | kLineErrorBreak | kLineErrorFraming);
  EXPECT_EQ(line.takeLineErrors(), 0u);
}

TEST(FakeLineTest, WritesAreRecordedAndAnsweredThroughTheHook) {
  FakeLine line;
  // The hook runs inside write, so a reply it queues can be read right after the write returns.
  line.setWriteHook([&line](std::span<const std::uint8_t> bytes) {
    if (bytes.size() == 1 && bytes[0] == 0x05) {
      line.queueIncoming("\x06");
    }
  });
  ASSERT_TRUE(line.write(0x05, 100ms).ok());
  EXPECT_EQ(readAll(line, 1), std::vector<std::uint8_t>{0x06});
  EXPECT_EQ(line.written(), std::vector<std::uint8_t>{0x05});
}

TEST(FakeLineTest, LimitedWritesTimeOutAndFailedWritesFail) {
  FakeLine line;
  // With a limit of 3, a 5-byte write takes 3 bytes and ends in timeout with count 3. nullopt
  // lifts the limit, and an empty error_code stops the failures.
  line.limitWrites(3);
  const std::vector<std::uint8_t> five{1, 2, 3, 4, 5};
  IoResult partial = line.write(five, 10ms);
  EXPECT_EQ(partial.status, IoStatus::timeout);
  EXPECT_EQ(partial.count, 3u);
  EXPECT_EQ(line.written(), (std::vector<std::uint8_t>{1, 2, 3}));
  line.limitWrites(std::nullopt);
  line.failWrites(std::error_code(EIO, std::system_category()));
  EXPECT_EQ(line.write(five, 10ms).status, IoStatus::ioError);
  line.failWrites({});
  EXPECT_TRUE(line.write(five, 10ms).ok());
}

// Expected times: DTR at 0, then 3 ms of sleep before RTS at 3. A 250 ms break with a 50 ms pause
// adds 300. A break given only its length adds just those 10 ms, for 313 in total.
TEST(FakeLineTest, BreakLengthAndLineChangesCarryTheirTimes) {
  FakeLine line;
  ASSERT_FALSE(line.setDtr(true));
  line.sleep(3ms);
  ASSERT_FALSE(line.setRts(true));
  ASSERT_FALSE(line.sendBreak(250ms, 50ms));
  ASSERT_FALSE(line.sendBreak(10ms));
  EXPECT_EQ(line.breakLengths(), (std::vector<milliseconds>{250ms, 10ms}));
  EXPECT_TRUE(line.dtr());
  EXPECT_TRUE(line.rts());
  EXPECT_FALSE(line.breakOn());
  const auto& events = line.events();
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[0].kind, FakeLine::EventKind::dtr);
  EXPECT_EQ(events[0].at, 0ms);
  EXPECT_EQ(events[1].kind, FakeLine::EventKind::rts);
  EXPECT_EQ(events[1].at, 3ms);
  EXPECT_EQ(line.now(), 3ms + 250ms + 50ms + 10ms);
}

// The source is asked again on each modemStatus call. The hook counts every line change, including
// setRts(false).
TEST(FakeLineTest, ModemStatusComesFromTheSourceAfterEachLineChange) {
  FakeLine line;
  int changes = 0;
  line.setLinesChangedHook([&] { ++changes; });
  line.setModemStatusSource([&line] { return static_cast<std::uint8_t>(line.dtr() ? kModemDsr : 0); });
  EXPECT_EQ(line.modemStatus(), 0);
  line.setDtr(true);
  EXPECT_EQ(line.modemStatus(), kModemDsr);
  line.setRts(false);
  EXPECT_EQ(changes, 2);
}

// Without modem lines, setDtr fails with ENOTTY and modemStatus is empty, while configure still
// succeeds.
TEST(FakeLineTest, WithoutModemLinesBehavesLikeAPseudoTerminal) {
  FakeLine line;
  line.setModemLinesAvailable(false);
  EXPECT_EQ(line.setDtr(true).value(), ENOTTY);
  EXPECT_FALSE(line.modemStatus().has_value());
  EXPECT_FALSE(line.configure(LineSettings{})) << "configure still works";
}

TEST(FakeLineTest, ConfigureRecordsSettingsAndSetsTheLines) {
  FakeLine line;
  LineSettings settings;
  settings.speed = 19200;
  settings.dtr = DtrControl::on;
  ASSERT_FALSE(line.configure(settings));
  EXPECT_EQ(line.settings(), settings);
  EXPECT_TRUE(line.dtr());
  EXPECT_FALSE(line.rts());
}

// Purge drops only the bytes that have arrived ("abc"). The silence and "d" stay as two pending
// entries, so the first read times out and the second gives 'd'.
TEST(FakeLineTest, PurgeDropsWhatHasArrivedButNotWhatComesAfterASilence) {
  FakeLine line;
  line.queueIncoming("abc");
  line.queueSilence();
  line.queueIncoming("d");
  ASSERT_FALSE(line.purge());
  EXPECT_EQ(line.pendingIncoming(), 2u);
  std::uint8_t byte = 0;
  EXPECT_EQ(line.readByte(byte, 10ms).status, IoStatus::timeout);
  ASSERT_TRUE(line.readByte(byte, 10ms).ok());
  EXPECT_EQ(byte, 'd');
  EXPECT_EQ(line.events().back().kind, FakeLine::EventKind::purge);
}

// An output purge leaves incoming bytes alone, and an input purge clears them. drainOutput
// succeeds at once unless output is held, in which case it spends its whole time-out.
TEST(FakeLineTest, OutputPurgeKeepsWhatArrivedAndHeldOutputDoesNotDrain) {
  FakeLine line;
  line.queueIncoming("ab");
  ASSERT_FALSE(line.purge(PurgeScope::output));
  EXPECT_EQ(line.pendingIncoming(), 2u);
  EXPECT_EQ(line.events().back().scope, PurgeScope::output);
  ASSERT_FALSE(line.purge(PurgeScope::input));
  EXPECT_EQ(line.pendingIncoming(), 0u);

  EXPECT_TRUE(line.drainOutput(100ms).ok());
  line.holdOutput(true);
  auto before = line.now();
  EXPECT_EQ(line.drainOutput(100ms).status, IoStatus::timeout);
  EXPECT_EQ(line.now() - before, 100ms);
}

}  // namespace
}  // namespace dob::serial
