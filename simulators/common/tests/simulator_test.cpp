/*
 * Tests Simulator, which runs a DeviceModel behind a port named by portName, and the test opens
 * that port as a TermiosLine. Replies pass through faults set per answer number, counted from 1
 * for the whole run, and the journal records both directions. The simulator can also keep silent,
 * send unprompted bytes, hang up, cut its line after a count of bytes and restore it. Stopping it
 * drops answers still waiting.
 */
#include "simulators/common/simulator.h"

#include "platform/serial/termiosline.h"
#include "simulators/common/scripted.h"
#include "simulators/common/tests/bytes.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <numeric>

namespace dob::sim {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using serial::IoStatus;

// Bounds waits that a passing run needs only briefly, so a slow machine does not fail them.
constexpr std::chrono::milliseconds kGenerous = 10s;

// Answers each byte with a reply holding just that byte.
class EchoDevice final : public DeviceModel {
 public:
  void onByte(std::uint8_t byte, DeviceLink& link) override {
    Reply reply;
    reply.bytes.push_back(byte);
    link.reply(std::move(reply));
  }
};

class SimulatorTest : public ::testing::Test {
 protected:
  std::unique_ptr<serial::TermiosLine> openPort(Simulator& simulator) {
    std::error_code error;
    auto line = serial::TermiosLine::open(simulator.portName(), serial::LineSettings{}, error);
    EXPECT_TRUE(line) << error.message();
    return line;
  }
  // Reads up to count bytes and stops at the first read that does not succeed, so a short result
  // shows which bytes never came.
  static Bytes readBytes(serial::ISerialLine& line, std::size_t count,
                         std::chrono::milliseconds timeout = kGenerous) {
    Bytes bytes;
    for (std::size_t i = 0; i < count; ++i) {
      std::uint8_t byte = 0;
      if (!line.readByte(byte, timeout).ok()) {
        break;
      }
      bytes.push_back(byte);
    }
    return bytes;
  }
  static void send(serial::ISerialLine& line, std::string_view text) {
    ASSERT_TRUE(line.write(bytesOf(text), kGenerous).ok());
  }
};

TEST_F(SimulatorTest, EveryByteValueReachesTheDeviceAndComesBack) {
  EchoDevice echo;
  Simulator simulator(echo);
  simulator.start();
  auto line = openPort(simulator);
  ASSERT_TRUE(line);
  // All 256 byte values, 0 to 255, in order.
  Bytes all(256);
  std::iota(all.begin(), all.end(), 0);
  ASSERT_TRUE(line->write(all, kGenerous).ok());
  EXPECT_EQ(readBytes(*line, all.size()), all);
  EXPECT_EQ(simulator.journal().received(), all);
  // The test waits for the sent total before comparing the sent bytes, rather than assuming the
  // journal already has them all.
  EXPECT_TRUE(simulator.journal().waitForSent(all.size(), kGenerous));
  EXPECT_EQ(simulator.journal().sent(), all);
  // One byte in gives one reply out, so 256 replies.
  EXPECT_EQ(simulator.replyCount(), all.size());
}

TEST_F(SimulatorTest, ScriptedDeviceAnswersEachRequestInTurn) {
  ScriptedDevice device;
  device.expect("\x05", "\x06").expect("\x02" "S0\x03", "\x02" "D0\x03" "00");
  Simulator simulator(device);
  simulator.start();
  auto line = openPort(simulator);
  ASSERT_TRUE(line);
  send(*line, "\x05");
  EXPECT_EQ(readBytes(*line, 1), Bytes{0x06});
  // Bytes that match no request, here "noise", are passed over, but the journal still keeps them.
  send(*line, "noise\x02" "S0\x03");
  EXPECT_EQ(readBytes(*line, 6), bytesOf("\x02" "D0\x03" "00"));
  EXPECT_TRUE(device.finished());
  EXPECT_EQ(simulator.journal().received(), bytesOf("\x05noise\x02" "S0\x03"));
}

TEST_F(SimulatorTest, ScriptedFaultsShapeTheAnswers) {
  ScriptedDevice device;
  Reply frame = Reply::of("\x02" "OK\x03" "1A");
  frame.checkOffset = 4;
  frame.checkLength = 2;
  device.expect(bytesOf("a"), frame).expect(bytesOf("b"), frame).expect(bytesOf("c"), frame)
      .expect(bytesOf("d"), frame).expect(bytesOf("e"), frame);
  Simulator simulator(device);
  // Faults for answers 1 to 4 are set before start; the fifth answer is shaped later with
  // faultNextReply.
  simulator.faultReply(1, Fault::badCheck());
  simulator.faultReply(2, Fault::silence());
  simulator.faultReply(3, Fault::truncate(2));
  simulator.faultReply(4, Fault::extraBytes({0x09}, true));
  simulator.start();
  auto line = openPort(simulator);
  ASSERT_TRUE(line);

  send(*line, "a");
  // badCheck turns the check field "1A" into "2B".
  EXPECT_EQ(readBytes(*line, 6), bytesOf("\x02" "OK\x03" "2B"));
  send(*line, "b");
  // The silenced answer still counts, and waiting until "b" has arrived keeps it as answer 2
  // before "c" is sent.
  EXPECT_TRUE(simulator.journal().waitForReceived(2, kGenerous));
  send(*line, "c");
  // truncate(2) leaves only STX and "O" of answer 3.
  EXPECT_EQ(readBytes(*line, 2), bytesOf("\x02" "O")) << "the silenced answer never came";
  EXPECT_EQ(readBytes(*line, 1, 20ms), Bytes{}) << "the truncated answer ends early";
  send(*line, "d");
  EXPECT_EQ(readBytes(*line, 7), bytesOf("\x09\x02" "OK\x03" "1A"));
  simulator.faultNextReply(Fault::extraBytes({0x15}));
  send(*line, "e");
  // Extra bytes without the true flag come after the answer.
  EXPECT_EQ(readBytes(*line, 7), bytesOf("\x02" "OK\x03" "1A\x15"));
  EXPECT_EQ(simulator.replyCount(), 5u);
}

TEST_F(SimulatorTest, DelayedAnswerMissesAShortTimeOutAndArrivesLater) {
  EchoDevice echo;
  Simulator simulator(echo);
  simulator.faultReply(1, Fault::delayBy(1500ms));
  simulator.start();
  auto line = openPort(simulator);
  ASSERT_TRUE(line);
  send(*line, "xy");
  std::uint8_t byte = 0;
  // The 1500 ms delay on answer 1 also holds back the answer to "y".
  EXPECT_EQ(line->readByte(byte, 10ms).status, IoStatus::timeout);
  EXPECT_EQ(readBytes(*line, 2), bytesOf("xy")) << "later answers wait behind the delayed one";
}

TEST_F(SimulatorTest, SilentDeviceAnswersNothingUntilWokenAndCanSpeakFirst) {
  EchoDevice echo;
  Simulator simulator(echo);
  simulator.setSilent(true);
  simulator.start();
  auto line = openPort(simulator);
  ASSERT_TRUE(line);
  send(*line, "q");
  // Waiting until the byte has arrived shows that the answer is dropped, not merely late, before
  // the 20 ms read.
  ASSERT_TRUE(simulator.journal().waitForReceived(1, kGenerous));
  EXPECT_EQ(readBytes(*line, 1, 20ms), Bytes{});
  simulator.setSilent(false);
  const Bytes unsolicited{0x09, 0x09};
  // send puts bytes on the line without any request to answer.
  simulator.send(unsolicited);
  EXPECT_EQ(readBytes(*line, 2), unsolicited);
}

// Answers 'w' with busy signals before the answer itself.
class BusyDevice final : public DeviceModel {
 public:
  void onByte(std::uint8_t byte, DeviceLink& link) override {
    if (byte == 'w') {
      // Each send carries its own delay, and both 0x09 bytes go out before the reply.
      link.send({0x09}, 30ms);
      link.send({0x09}, 60ms);
      link.reply("\x06");
    }
  }
};

TEST_F(SimulatorTest, DeviceMaySendBytesOfItsOwnBeforeItsAnswer) {
  BusyDevice device;
  Simulator simulator(device);
  simulator.faultReply(1, Fault::badCheck());
  simulator.start();
  auto line = openPort(simulator);
  ASSERT_TRUE(line);
  send(*line, "w");
  // Only the reply byte changes, 0x06 to 0xF9, and only the reply counts toward replyCount.
  EXPECT_EQ(readBytes(*line, 3), (Bytes{0x09, 0x09, 0xF9})) << "faults touch the answer only";
  EXPECT_EQ(simulator.replyCount(), 1u);
}

TEST_F(SimulatorTest, HangUpGivesTheDriverAnIoError) {
  EchoDevice echo;
  Simulator simulator(echo);
  simulator.start();
  auto line = openPort(simulator);
  ASSERT_TRUE(line);
  simulator.hangUp();
  std::uint8_t byte = 0;
  auto result = line->readByte(byte, kGenerous);
  EXPECT_EQ(result.status, IoStatus::ioError);
  // The driver sees an ioError carrying EIO.
  EXPECT_EQ(result.error.value(), EIO);
}

TEST_F(SimulatorTest, DriverMayCloseAndReopenThePortWhileTheDeviceRuns) {
  EchoDevice echo;
  Simulator simulator(echo);
  simulator.start();
  // Each round's line closes at the end of the round, and the next open must still succeed.
  for (int round = 0; round < 3; ++round) {
    auto line = openPort(simulator);
    ASSERT_TRUE(line);
    send(*line, "r");
    EXPECT_EQ(readBytes(*line, 1), bytesOf("r")) << "round " << round;
  }
}

TEST_F(SimulatorTest, StopDropsAnswersStillWaiting) {
  EchoDevice echo;
  Simulator simulator(echo);
  // An hour's delay keeps the answer waiting until stop discards it.
  simulator.faultReply(1, Fault::delayBy(std::chrono::hours(1)));
  simulator.start();
  auto line = openPort(simulator);
  ASSERT_TRUE(line);
  send(*line, "z");
  ASSERT_TRUE(simulator.journal().waitForReceived(1, kGenerous));
  simulator.stop();
  EXPECT_TRUE(simulator.journal().sent().empty());
}

TEST_F(SimulatorTest, ALineCutAfterReceivedBytesDeliversNoMoreAndAnswersNothingUntilRestored) {
  EchoDevice echo;
  Simulator simulator(echo);
  simulator.cutLineAfterReceived(3);
  simulator.start();
  auto line = openPort(simulator);
  ASSERT_TRUE(line);
  send(*line, "ab");
  EXPECT_EQ(readBytes(*line, 2), bytesOf("ab"));
  send(*line, "cde");  // the device takes "c" and answers nothing more
  std::uint8_t byte = 0;
  EXPECT_EQ(line->readByte(byte, kGenerous).status, IoStatus::ioError);
  EXPECT_TRUE(simulator.lineCut());
  EXPECT_EQ(simulator.journal().received(), bytesOf("abc"));
  std::error_code error;
  EXPECT_FALSE(serial::TermiosLine::open(simulator.portName(), serial::LineSettings{}, error))
      << "a cut line cannot be opened again";

  // After restoreLine the port can be opened again.
  simulator.restoreLine();
  EXPECT_FALSE(simulator.lineCut());
  auto again = openPort(simulator);
  ASSERT_TRUE(again);
  send(*again, "f");
  EXPECT_EQ(readBytes(*again, 1), bytesOf("f"));
  // a, b, c and f are counted; d and e never reached the device.
  EXPECT_EQ(simulator.receivedBytes(), 4u);
}

TEST_F(SimulatorTest, ALineCutAfterSentBytesCutsAnAnswerShort) {
  EchoDevice echo;
  Simulator simulator(echo);
  // The fault is given as text; the string passed for the parser's error lives only until the end
  // of this statement.
  simulator.inject(*parseLineFault("cut-sent:2", *std::make_unique<std::string>()));
  simulator.start();
  auto line = openPort(simulator);
  ASSERT_TRUE(line);
  send(*line, "xyz");
  // Only two bytes of the echo get out before the line is cut.
  EXPECT_EQ(readBytes(*line, 3), bytesOf("xy"));
  EXPECT_TRUE(simulator.lineCut());
  EXPECT_EQ(simulator.sentBytes(), 2u);
}

// A device that tells when its line came back.
class RestoredDevice final : public DeviceModel {
 public:
  void onByte(std::uint8_t, DeviceLink&) override {}
  // Counts lineRestored calls.
  void lineRestored() override { ++restored; }
  int restored = 0;
};

TEST_F(SimulatorTest, TheDeviceHearsOfARestoredLine) {
  RestoredDevice device;
  Simulator simulator(device);
  simulator.start();
  simulator.hangUp();
  simulator.restoreLine();
  // One hang-up followed by one restore gives exactly one call.
  EXPECT_EQ(device.restored, 1);
  EXPECT_TRUE(openPort(simulator));
}

TEST_F(SimulatorTest, ALateAnswerCanBeWaitedFor) {
  EchoDevice echo;
  Simulator simulator(echo);
  simulator.faultReply(1, Fault::delayBy(std::chrono::milliseconds(200)));
  simulator.start();
  auto line = openPort(simulator);
  ASSERT_TRUE(line);
  send(*line, "q");
  ASSERT_TRUE(simulator.waitUntilReceived(kGenerous));  // the device has the byte and answered it
  // Returns once the answer, delayed by 200 ms, has gone out.
  EXPECT_TRUE(simulator.waitUntilSent(kGenerous));
  EXPECT_EQ(simulator.journal().sent(), bytesOf("q"));
  EXPECT_EQ(readBytes(*line, 1), bytesOf("q"));
  simulator.faultReply(2, Fault::silence());
  // clearFaults drops faults whose answers have not come yet, including this one for answer 2.
  simulator.clearFaults();
  send(*line, "r");
  EXPECT_EQ(readBytes(*line, 1), bytesOf("r")) << "a fault cleared before its answer";
}

}  // namespace
}  // namespace dob::sim
