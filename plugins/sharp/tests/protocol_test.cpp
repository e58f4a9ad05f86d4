// The link layer: against the simulated register on a fake line (it answers inside each write, with the
// scripted faults of simulators/common; time-outs come at once), and against bytes no register would send.
#include "plugins/sharp/protocol.h"

#include <gtest/gtest.h>

#include "devbase/devbase.h"
#include "devbase/rs232.h"
#include "devbase/tests/testfolder.h"
#include "platform/serial/fakeline.h"
#include "simulators/common/fakelinedevice.h"
#include "simulators/sharp/era227p.h"

namespace plugsharp {
namespace {

namespace sim = dob::sim::sharp;
using dob::sim::Fault;
using Lines = std::vector<std::string>;

// Error numbers the link gives for a time-out, a failed read and a failed write.
constexpr int kTimedOut = 1004;
constexpr int kReadFailed = 1003;
constexpr int kWriteFailed = 1005;

// The port opens a FakeLine through the opener, and m_line keeps a plain pointer to it while the
// port owns it. m_link is declared after m_port, so it is built on an already constructed port.
// The register holds two goods, so a clean goods read yields two lines.
class SharpLinkTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Points the global report at the capture so messages can be checked; TearDown clears it so
    // later code does not write into the destroyed capture.
    raport = &m_report.raport();
    m_port.SetPort("/dev/fake-sharp");
    m_port.SetTimeoutRead(6000);
    m_port.SetLineOpener([this](const std::string&, const dob::serial::LineSettings&, std::error_code&) {
      auto line = std::make_unique<dob::serial::FakeLine>();
      m_line = line.get();
      return std::unique_ptr<dob::serial::ISerialLine>(std::move(line));
    });
    // m_line is set only once Open has called the opener.
    ASSERT_EQ(m_port.Open(), 0);
    m_register.program(sim::Goods{sim::pluCode(1), "Chleb", 399, 1});
    m_register.program(sim::Goods{sim::pluCode(2), "Mleko", 250, 2});
  }
  void TearDown() override { raport = nullptr; }

  // The simulated register answers on the line.
  dob::sim::FakeLineDevice& connectRegister() {
    m_device = std::make_unique<dob::sim::FakeLineDevice>(m_register, *m_line);
    return *m_device;
  }
  std::string written() const { return std::string(m_line->written().begin(), m_line->written().end()); }

  // Reads the register's goods: the link's result and the lines taken.
  int readGoods(Lines& lines) {
    // A failed command returns before any lines are read.
    if (const int status = m_link.sendCommand(kCmdReadGoods)) return status;
    return m_link.receiveLines([&lines](const std::string& content) {
      lines.push_back(content);
      return 0;
    });
  }

  ReportCapture m_report;
  CRS232 m_port;
  dob::serial::FakeLine* m_line = nullptr;
  sim::EraA227p m_register;
  std::unique_ptr<dob::sim::FakeLineDevice> m_device;
  SharpLink m_link{m_port};
};

// The check is the two's complement of the byte sum, written as two hex digits, and the frame's
// STX counts in the sum. For example '|' is 0x7C, plus 0x02 gives 0x7E, and 0x100 - 0x7E = 0x82.
// Zero stays "00" and 0x80 stays "80".
TEST(SharpCheck, IsTheNegatedSumInTwoDigits) {
  struct Case {
    uint8_t sum;
    const char* check;
  };
  for (const Case c : {Case{0x02 + '|', "82"}, Case{0x02 + 'P', "AE"}, Case{0, "00"}, Case{1, "FF"},
                       Case{0x80, "80"}, Case{0xFF, "01"}, Case{0x0F, "F1"}}) {
    EXPECT_EQ(sharpCheck(c.sum), c.check) << int{c.sum};
  }
  // "AB" sums to 0x41 + 0x42 = 0x83, and 0x100 - 0x83 = 0x7D. Appending the check leaves Sum
  // unchanged.
  SharpFrame frame(kCommandFrame);
  frame.Append("AB");
  appendSharpChecksum(frame, frame.Sum());
  EXPECT_EQ(frame.Sum(), 'A' + 'B');  // the check stays outside the sum
  EXPECT_STREQ(frame.GetData(), "AB7D");
}

TEST_F(SharpLinkTest, CommandFramesAndLinesGoOutWithTheirChecks) {
  connectRegister();
  ASSERT_EQ(m_link.sendCommand(kCmdConnectionTest), 0);
  EXPECT_EQ(written(), "\x02|82\x03");
  // The answer to the connection test must be drained before the next command.
  ASSERT_EQ(m_link.receiveLines([](const std::string&) { return 0; }), 0);
  m_line->clearWritten();
  ASSERT_EQ(m_link.sendCommand(kCmdClearSales), 0);
  EXPECT_EQ(written(), "\x02PAE\x03");

  m_line->clearWritten();
  ASSERT_EQ(m_link.sendCommand(kCmdWritePackaging), 0);
  ASSERT_EQ(m_link.sendLine("05,00000050"), 0);
  ASSERT_EQ(m_link.sendLine("99,00000050"), 0);
  ASSERT_EQ(m_link.endData(true), 0);  // the register checked the total
  // '\\' is 0x5C, so with STX the sum is 0x5E and the check is A2. Each line is its text, its
  // check and CR, with no STX in its sum: "05,00000050" sums to 534, 534 mod 256 = 0x16, check EA.
  // The end check C7 negates the sum of both line texts: 534 + 547 = 1081, 1081 mod 256 = 0x39,
  // and 0x100 - 0x39 = 0xC7.
  EXPECT_EQ(written(), "\x02\\A2\x03" "05,00000050EA\r" "99,00000050DD\r" "C7\x1A");
  EXPECT_EQ(m_register.packagingPrice(99), 50);
}

// Each row puts a new simulated device on the same line and resets the error. failWrites({})
// clears any write failure a hang-up left on the line, so rows do not affect each other. The
// link's result must also be the error number it set. The row with a spoiled line check still
// yields both lines, because line checks are not verified on reading.
TEST_F(SharpLinkTest, FaultTableOfARead) {
  struct Case {
    const char* name;
    std::function<void(dob::sim::FakeLineDevice&)> fault;
    int result;
    size_t lines;
  };
  // Answers of the goods read: 1 the command's ACK, 2 and 3 the lines, 4 SUB. The register sends its first
  // line right after the ACK, so a register that does not answer is silent for both.
  const Case cases[] = {
      {"none", [](auto&) {}, 0, 2},
      {"silence",
       [](auto& device) {
         device.faultReply(1, Fault::silence());
         device.faultReply(2, Fault::silence());
       },
       kTimedOut, 0},
      {"refused command", [this](auto&) { m_register.refuseNextCommand(); }, kErrRefused, 0},
      {"spoiled answer", [](auto& device) { device.faultReply(1, Fault::badCheck()); }, kErrBadAnswer, 0},
      {"noise before the answer", [](auto& device) { device.faultReply(1, Fault::extraBytes({'x'}, true)); },
       kErrBadAnswer, 0},
      {"spoiled line check (not verified)", [](auto& device) { device.faultReply(2, Fault::badCheck()); }, 0, 2},
      {"cut line", [](auto& device) { device.faultReply(2, Fault::truncate(10)); }, kTimedOut, 0},
      {"hang-up in the transfer", [](auto& device) { device.hangUpAtReply(3); }, kReadFailed, 1},
      {"silence after a line", [](auto& device) { device.faultReply(3, Fault::silence()); }, kTimedOut, 1},
      {"noise after SUB (dropped by the next command)",
       [](auto& device) { device.faultReply(4, Fault::extraBytes({'z', 'z'})); }, 0, 2},
  };
  for (const Case& c : cases) {
    ClearError("");
    m_line->failWrites({});
    dob::sim::FakeLineDevice device(m_register, *m_line);
    c.fault(device);
    Lines lines;
    EXPECT_EQ(readGoods(lines), c.result) << c.name;
    EXPECT_EQ(GetErrorNum(), c.result) << c.name;
    EXPECT_EQ(lines.size(), c.lines) << c.name;
  }
  // Clears the write hook the rows' devices left on the line.
  m_line->setWriteHook({});
}

// A refused line still lets the transfer go on, and so do success and a refused end of data. A
// time-out or bad answer on the second line ends the transfer without endData. After a hang-up,
// endData is still called and fails to write.
TEST_F(SharpLinkTest, FaultTableOfASend) {
  struct Case {
    const char* name;
    std::function<void(dob::sim::FakeLineDevice&)> fault;
    int secondLine;
    int end;
  };
  // Answers of the packaging write: 1 the command's ACK, 2 and 3 the lines, 4 the end of data.
  const Case cases[] = {
      {"none", [](auto&) {}, 0, 0},
      {"refused line", [this](auto&) { m_register.refuseLine(2); }, kErrRefused, 0},
      {"refused end of data", [this](auto&) { m_register.refuseNextEndOfData(); }, 0, kErrRefused},
      {"noise for an answer", [](auto& device) { device.faultReply(3, Fault::extraBytes({'?'}, true)); },
       kErrBadAnswer, 0},
      {"silence", [](auto& device) { device.faultReply(3, Fault::silence()); }, kTimedOut, 0},
      {"hang-up", [](auto& device) { device.hangUpAtReply(3); }, kReadFailed, kWriteFailed},
  };
  for (const Case& c : cases) {
    ClearError("");
    m_line->failWrites({});
    dob::sim::FakeLineDevice device(m_register, *m_line);
    c.fault(device);
    ASSERT_EQ(m_link.sendCommand(kCmdWritePackaging), 0) << c.name;
    EXPECT_EQ(m_link.sendLine("01,00000010"), 0) << c.name;
    EXPECT_EQ(m_link.sendLine("02,00000020"), c.secondLine) << c.name;
    const bool transferGoesOn = c.secondLine == 0 || c.secondLine == kErrRefused;
    // Also runs endData on the hang-up row, whose expected end result is a write failure.
    if (transferGoesOn || c.end != 0) {
      EXPECT_EQ(m_link.endData(true), c.end) << c.name;
    }
  }
  m_line->setWriteHook({});
}

// Before a command only what came in is dropped: the ACK just written (the end of the register's transfer) may
// still be on its way.
TEST_F(SharpLinkTest, ACommandDropsOnlyWhatCameIn) {
  connectRegister();
  // Counts only events after opening, so purges made by Open are left out.
  const size_t eventsAtOpen = m_line->events().size();
  Lines lines;
  ASSERT_EQ(readGoods(lines), 0);
  ASSERT_EQ(readGoods(lines), 0);
  size_t purges = 0;
  for (size_t at = eventsAtOpen; at < m_line->events().size(); ++at) {
    const auto& event = m_line->events()[at];
    if (event.kind != dob::serial::FakeLine::EventKind::purge) continue;
    ++purges;
    EXPECT_EQ(event.scope, dob::serial::PurgeScope::input);
  }
  // One purge per command, each of the input only.
  EXPECT_EQ(purges, 2u);
  // The register never received a command before the ACK ending its previous transfer.
  EXPECT_EQ(m_register.commandsBeforeLastAck(), 0u);
}

// The link returns kErrRefused but sets no error and adds no report message; the calling operation
// decides what a refused line means.
TEST_F(SharpLinkTest, ARefusedLineIsLeftToTheOperation) {
  connectRegister();
  m_register.refuseLine(1);
  ASSERT_EQ(m_link.sendCommand(kCmdWritePackaging), 0);
  EXPECT_EQ(m_link.sendLine("01,00000010"), kErrRefused);
  EXPECT_EQ(GetErrorNum(), 0);
  EXPECT_TRUE(m_report.messages().empty());
}

// Feeds raw register bytes onto the line, with no simulator. When failAt is nonzero, the callback
// returns SetError's result, 12, for that line.
class SharpReceiveTest : public SharpLinkTest {
protected:
  // The register's bytes after the ACK of a command; the lines taken and the link's result.
  int receive(const std::string& incoming, Lines& lines, int failAt = 0) {
    m_line->clearWritten();
    m_line->queueIncoming(incoming);
    return m_link.receiveLines([&](const std::string& content) {
      lines.push_back(content);
      return static_cast<int>(lines.size()) == failAt ? SetError(12, content) : 0;
    });
  }
};

// The SUB alone is still answered by one ACK.
TEST_F(SharpReceiveTest, SubAtOnceIsAnEmptyTransfer) {
  Lines lines;
  EXPECT_EQ(receive("\x1A", lines), 0);
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(written(), "\x06");
}

// The last two characters of each line are its check and are removed. "AB" before SUB is dropped.
// There are three ACKs: one for each line and one for SUB.
TEST_F(SharpReceiveTest, EachLineIsAcknowledgedAndWhatPrecedesSubIsDropped) {
  Lines lines;
  EXPECT_EQ(receive("01,5XX\r02,7YY\rAB\x1A", lines), 0);
  EXPECT_EQ(lines, (Lines{"01,5", "02,7"}));
  EXPECT_EQ(written(), "\x06\x06\x06");
}

// The content, the 2-character check and the CR must fit kLineBuffer, so kLineBuffer - 3
// characters of content is the longest. An overlong line gets no ACK and fails the transfer, and
// Purge drops what is left of it. A line shorter than its check is refused as well.
TEST_F(SharpReceiveTest, EveryLineIsBoundedByTheLineBuffer) {
  Lines lines;
  const std::string longest(kLineBuffer - 3, 'x');
  EXPECT_EQ(receive(longest + "00\r\x1A", lines), 0);
  EXPECT_EQ(lines, Lines{longest});
  lines.clear();
  EXPECT_EQ(receive(std::string(1000, 'x') + "\r\x1A", lines), kErrBadAnswer);
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(written(), "");  // not answered
  m_port.Purge();
  EXPECT_EQ(receive("5\r\x1A", lines), kErrBadAnswer);  // shorter than its check
}

// Both lines reach the callback, but only the first gets an ACK; the callback's error ends the
// transfer.
TEST_F(SharpReceiveTest, ALineTheOperationRefusesEndsTheTransferUnanswered) {
  Lines lines;
  EXPECT_EQ(receive("01XX\r02XX\r03XX\r\x1A", lines, 2), 12);
  EXPECT_EQ(lines, (Lines{"01", "02"}));
  EXPECT_EQ(written(), "\x06");
}

// After kMaxLinesPerTransfer lines with no SUB, the link stops and reports a bad answer.
TEST_F(SharpReceiveTest, ARegisterThatNeverEndsItsTransferIsLeft) {
  std::string endless;
  endless.reserve((kMaxLinesPerTransfer + 1) * 3);
  for (size_t i = 0; i <= kMaxLinesPerTransfer; ++i) endless += "00\r";
  Lines lines;
  EXPECT_EQ(receive(endless, lines), kErrBadAnswer);
  EXPECT_EQ(lines.size(), kMaxLinesPerTransfer);
}

}  // namespace
}  // namespace plugsharp
