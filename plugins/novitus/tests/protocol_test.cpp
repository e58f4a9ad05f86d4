// The link layer against the simulated register on a fake line (the register answers inside each write)
// and against scripted bytes for what a register would not send.
#include "plugins/novitus/protocol.h"

#include <gtest/gtest.h>

#include "devbase/devbase.h"
#include "devbase/rs232.h"
#include "devbase/tests/testfolder.h"
#include "platform/serial/fakeline.h"
#include "simulators/common/fakelinedevice.h"
#include "simulators/novitus/ps3000.h"

namespace plugnovitus {
namespace {

namespace sim = dob::sim::novitus;

// Builds the expected frame independently of the link: STX, the text, the end byte, then the check
// digits of the check over text plus end byte only, so the STX never enters the check.
std::string frameOf(const std::string& text, char end = kEtx) {
  const std::string body = text + end;
  return "\x02" + body + sim::checkDigits(sim::frameCheck(body));
}

// Flips only the last check digit, '0' to '1' and any other digit to '0', so the length stays the
// same and the check fails; a frame ending "00C9" ends "00C0".
std::string spoiled(std::string frame) {
  char& digit = frame.back();
  digit = digit == '0' ? '1' : '0';
  return frame;
}

class LinkTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Points the shared raport at this fixture's capture; TearDown resets it so nothing keeps
    // pointing at the capture once it is destroyed.
    raport = &m_report.raport();
    m_port.SetPort("/dev/fake-novitus");
    m_port.SetTimeoutRead(8000);
    // The port owns the FakeLine through the returned pointer, and m_line only borrows it; m_line
    // stays null until Open runs this opener, so every helper below depends on the ASSERT that
    // follows.
    m_port.SetLineOpener([this](const std::string&, const dob::serial::LineSettings&, std::error_code&) {
      auto line = std::make_unique<dob::serial::FakeLine>();
      m_line = line.get();
      return std::unique_ptr<dob::serial::ISerialLine>(std::move(line));
    });
    ASSERT_EQ(m_port.Open(), 0);
  }
  void TearDown() override { raport = nullptr; }

  // The simulated register answers on the line.
  void connectRegister() { m_device = std::make_unique<dob::sim::FakeLineDevice>(m_register, *m_line); }
  // Bytes as a register would send them (no register on the line).
  void incoming(const std::string& bytes) { m_line->queueIncoming(bytes); }
  // The same, arriving once the next write is done (a command purges the line first).
  void incomingAfterNextWrite(const std::string& bytes) {
    // The hook queues the bytes on the first write only; later writes such as ACK or EOT add
    // nothing. A test that runs several exchanges therefore installs a new hook for each one.
    m_line->setWriteHook([this, bytes, done = false](std::span<const std::uint8_t>) mutable {
      if (!done) m_line->queueIncoming(bytes);
      done = true;
    });
  }
  // Returns every byte the link has written since the line opened or since the last clearWritten.
  std::string written() const { return std::string(m_line->written().begin(), m_line->written().end()); }

  ReportCapture m_report;
  CRS232 m_port;
  dob::serial::FakeLine* m_line = nullptr;
  sim::Ps3000 m_register;
  // Stays empty until connectRegister; until then only queued bytes answer the link.
  std::unique_ptr<dob::sim::FakeLineDevice> m_device;
  // Declared after m_port because it binds to the port when constructed.
  NovitusLink m_link{m_port};
};

// The empty text, bytes above 0x7F and 200 bytes of 0xFF run the check over the edge cases of the
// byte values and the length.
TEST(NovitusFrame, CheckDigitsFollowTheRegistersRule) {
  const std::string texts[] = {"", "AB", "DI0", std::string(9, 'x'), "S0" + std::string(36, ' '),
                               "\x98\xa5\xbd" "Zupa pomidorowa", std::string(200, '\xff')};
  for (const std::string& text : texts) {
    CNovitusFrame frame(kRecordFrame);
    beginFrame(frame);
    frame.Append(text.c_str());
    endFrame(frame);
    EXPECT_EQ(std::string(frame.GetData(), frame.Unread()), frameOf(text)) << text;
  }
  CNovitusFrame frame(kShortFrame);
  beginFrame(frame);
  frame.Append("AB");
  endFrame(frame);
  // Following the trailing expression, 0x41 ^ 0x84 ^ 0x0C = 0xC9, which is written as the four
  // characters "00C9".
  EXPECT_STREQ(frame.GetData(), "\x02" "AB\x03" "00C9");  // 0x41 ^ 0x42 << 1 ^ 0x03 << 2
}

TEST_F(LinkTest, CommandFramesCarryTheKindAndTheArgumentTwice) {
  incomingAfterNextWrite(std::string{kAck, kAck});
  ASSERT_EQ(m_link.sendCommand("I#00", kComputerSends), 0);
  // With no argument, the two argument fields are each 18 spaces, giving the 36 spaces; the digit
  // '1' follows the command for kComputerSends.
  EXPECT_EQ(written(), std::string(1, kEnq) + frameOf("SI#001" + std::string(36, ' ')));

  m_line->clearWritten();
  // With kRegisterSends, a third answer (ENQ) hands the line to the register, and the link's bytes
  // then end with EOT.
  incomingAfterNextWrite(std::string{kAck, kAck, kEnq});
  const std::string key = std::string(13, ' ') + "00012";
  ASSERT_EQ(m_link.sendCommand("I", kRegisterSends, &key), 0);
  // The 18-character key is sent twice after "SI0", so the frame holds 36 argument characters
  // either way.
  EXPECT_EQ(written(), std::string(1, kEnq) + frameOf("SI0" + key + key) + kEot);
}

TEST_F(LinkTest, HandshakeFailuresGiveTheirErrors) {
  struct Case {
    std::string answers;
    int error;
  };
  const Case cases[] = {
      {std::string{kNak}, kErrRefused},              // ENQ refused
      {std::string{'x'}, kErrBadAnswer},             // ENQ answered with nonsense
      {std::string{kAck, kNak}, kErrRefused},        // command frame refused
      {std::string{kAck, kAck, kAck}, kErrBadAnswer},  // the register does not take the line
      {std::string{}, 1004},                         // silence
  };
  // Each case resets the error and checks that the returned code is the same one devbase records;
  // Purge drops unread answers so the next case starts on an empty line.
  for (const Case& c : cases) {
    ClearError("");
    incomingAfterNextWrite(c.answers);
    EXPECT_EQ(m_link.sendCommand("U", kRegisterSends), c.error) << c.error;
    EXPECT_EQ(GetErrorNum(), c.error);
    m_port.Purge();
  }
}

TEST_F(LinkTest, BadCheckIsAnsweredWithNakAndTheRepeatIsTaken) {
  incoming(spoiled(frameOf("DU123")) + frameOf("DU123"));
  CNovitusFrame frame(kRecordFrame);
  ASSERT_EQ(m_link.readFrame(frame), 0);
  // The stored frame ends at the end byte; the check digits are not kept.
  EXPECT_EQ(std::string(frame.GetData(), frame.Unread()), "\x02" "DU123\x03");
  // The first ACK comes before any frame arrives; the NAK asks for the repeat, and the good repeat
  // draws no further write inside readFrame.
  EXPECT_EQ(written(), (std::string{kAck, kNak}));
  EXPECT_EQ(GetErrorNum(), 0);
}

TEST_F(LinkTest, EotAfterNakEndsWithTheCheckError) {
  incoming(spoiled(frameOf("DU123")) + kEot);
  CNovitusFrame frame(kRecordFrame);
  EXPECT_EQ(m_link.readFrame(frame), kErrCheck);
  EXPECT_EQ(GetErrorNum(), kErrCheck);
  EXPECT_EQ(written(), (std::string{kAck, kNak, kEot}));
}

TEST_F(LinkTest, ARegisterThatNeverSendsAGoodFrameIsLeftAfterBoundedRepeats) {
  std::string bad;
  for (int i = 0; i < 50; ++i) bad += spoiled(frameOf("DU123"));
  incoming(bad);
  CNovitusFrame frame(kRecordFrame);
  EXPECT_EQ(m_link.readFrame(frame), kErrCheck);
  // Exactly kMaxFrameRepeats NAKs are sent, then EOT, even though spoiled frames are still queued.
  EXPECT_EQ(written(), std::string(1, kAck) + std::string(kMaxFrameRepeats, kNak) + kEot);
}

TEST_F(LinkTest, EveryReceiveIsBoundedByTheFrame) {
  incoming("\x02" + std::string(1000, 'x'));
  CNovitusFrame frame(kRecordFrame);
  EXPECT_EQ(m_link.readFrame(frame), kErrBadAnswer);
  // A frame that never ends fills the buffer to its capacity and ends the exchange with EOT,
  // without sending a NAK.
  EXPECT_EQ(written(), (std::string{kAck, kEot}));
  EXPECT_EQ(frame.Length(), static_cast<int32_t>(kRecordFrame));
}

TEST_F(LinkTest, NoiseBeforeStxIsNotPartOfTheFrame) {
  incoming("zz" + frameOf("Dh1"));
  CNovitusFrame frame(kRecordFrame);
  ASSERT_EQ(m_link.readFrame(frame), 0);
  // The two noise bytes are dropped, so the stored frame starts at STX.
  EXPECT_EQ(std::string(frame.GetData(), 4), "\x02" "Dh1");
}

TEST_F(LinkTest, BusyTabsAreToleratedUpToTheLimit) {
  struct Case {
    int tabsAfterFirst;
    int error;
  };
  // The first TAB is free: with kMaxBusyTabs + 1 tabs after it, kMaxBusyTabs + 2 TABs are queued
  // before the ACK, one more than testConnection allows.
  for (const Case c : {Case{0, 0}, Case{kMaxBusyTabs, 0}, Case{kMaxBusyTabs + 1, kErrBusy}}) {
    ClearError("");
    m_line->clearWritten();
    incoming(std::string(static_cast<size_t>(c.tabsAfterFirst) + 1, kTab) + kAck);
    EXPECT_EQ(m_link.testConnection(), c.error) << c.tabsAfterFirst;
    EXPECT_EQ(written(), (std::string{kEnq, kEot})) << c.tabsAfterFirst;  // the EOT ends either way
    m_port.Purge();
  }
}

TEST_F(LinkTest, TheRegistersRefusalBecomesAnErrorMessageWithItsCode) {
  connectRegister();
  m_register.refuseNextRecord(24);
  ASSERT_EQ(m_link.sendCommand("I#00", kComputerSends), 0);
  CNovitusFrame record(kRecordFrame);
  beginFrame(record);
  record.Append("DI#001");
  endFrame(record);
  // The command is accepted and the following record is refused, so the refusal arrives as a
  // device error code, not a link error.
  EXPECT_EQ(m_link.sendDataFrame(record), kErrDevice);
  EXPECT_EQ(m_link.pendingDeviceError(), 24);
  EXPECT_EQ(GetErrorNum(), 0);  // the register's error is not devbase's
  // Reporting writes the pending code together with goods number 7, then clears it.
  EXPECT_EQ(m_link.reportDeviceError(7), 0);
  EXPECT_EQ(m_link.pendingDeviceError(), 0);
  const std::string report = m_report.file();
  // The report is matched byte for byte, CR LF and tabs included, so any change to the layout of
  // the report breaks this check.
  EXPECT_NE(report.find("<Typ>E</Typ>\r\n\t\t<Numer>24</Numer>\r\n\t\t<Tre\x9c\xe6>Baza PLU pe\xb3na</Tre\x9c\xe6>\r\n"
                        "\t\t<Towar>7</Towar>"),
            std::string::npos)
      << report;
  // The exchange ended cleanly: the register takes the next command.
  EXPECT_EQ(m_link.testConnection(), 0);
}

TEST_F(LinkTest, ACodeWithoutTextIsStillReported) {
  EXPECT_STREQ(novitusErrorText(36), "");
  EXPECT_STREQ(novitusErrorText(5), "Napotkano niedozwolony znak");
  connectRegister();
  m_register.refuseNextCommand(0x36);
  // A code whose text is empty still makes the command fail with kErrDevice.
  EXPECT_EQ(m_link.sendCommand("U", kRegisterSends), kErrDevice);
  m_link.reportDeviceError(0);
  const std::vector<std::string> messages = m_report.messages();
  ASSERT_EQ(messages.size(), 1u);
  // Exactly one message is written, the general text for kErrDevice.
  EXPECT_EQ(messages[0], err2msg(kErrDevice));
}

TEST_F(LinkTest, RegisterSendsFramesUntilEot) {
  connectRegister();
  m_register.program(sim::Plu{"1", "A", 100, 'A', '3', 0x08, 1, "", 0, {"590001"}});
  m_register.program(sim::Plu{"2", "B", 100, 'A', '3', 0x08, 1, "", 0, {"590002"}});
  ASSERT_EQ(m_link.sendCommand("h", kRegisterSends), 0);
  std::vector<std::string> codes;
  CNovitusFrame frame(kRecordFrame);
  for (;;) {
    ASSERT_EQ(m_link.readFrame(frame), 0);
    if (isEotFrame(frame)) break;
    // The bar code is taken as the 18 characters at offset 21 of each record frame and trimmed.
    codes.push_back(sim::trimmedText(std::string(frame.GetData() + 21, 18)));
  }
  EXPECT_EQ(codes, (std::vector<std::string>{"590001", "590002"}));
  // After the EOT frame the line is free again for a new exchange.
  EXPECT_EQ(m_link.testConnection(), 0);
}

}  // namespace
}  // namespace plugnovitus
