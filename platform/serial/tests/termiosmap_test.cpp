/*
 * Checks applyLineSettings, which writes a LineSettings into a KernelTermios record, and
 * lineErrorsBetween, which turns counters that grew into error bits. Most cases start from a
 * cooked record with translation, echo, hardware flow and a B38400 seven-bit parity frame. Each
 * test can then show which of those bits the mapping clears, replaces or keeps. A refused setting
 * returns an error and leaves the record unchanged.
 */
#include "platform/serial/termiosmap.h"

#include <gtest/gtest.h>
#include <termios.h>

namespace dob::serial {
namespace {

// VINTR 3 and VMIN 5 are set so the tests can see control characters being reset.
KernelTermios cookedStart() {
  KernelTermios termios;
  termios.iflag = ICRNL | IXON | BRKINT | ISTRIP;
  termios.oflag = OPOST | ONLCR;
  termios.lflag = ICANON | ECHO | ISIG | IEXTEN;
  termios.cflag = B38400 | CS7 | PARENB | HUPCL | CRTSCTS;
  termios.line = 0;
  termios.cc[VINTR] = 3;
  termios.cc[VMIN] = 5;
  return termios;
}

// One framing row. checksParity says whether INPCK must be set, which in this table happens
// exactly when parity is not none.
struct FramingCase {
  const char* name;
  std::uint8_t dataBits;
  Parity parity;
  StopBits stopBits;
  std::uint32_t expectedCflagBits;  // within CSIZE | PARENB | PARODD | CMSPAR | CSTOPB
  bool checksParity;
};

class FramingTest : public ::testing::TestWithParam<FramingCase> {};

// Every framing must keep PARMRK set, so bad bytes arrive marked in the stream.
TEST_P(FramingTest, SetsSizeParityAndStopBits) {
  const FramingCase& c = GetParam();
  LineSettings settings;
  settings.dataBits = c.dataBits;
  settings.parity = c.parity;
  settings.stopBits = c.stopBits;
  KernelTermios termios = cookedStart();
  ASSERT_FALSE(applyLineSettings(settings, termios));
  constexpr std::uint32_t framingMask = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB;
  EXPECT_EQ(termios.cflag & framingMask, c.expectedCflagBits);
  EXPECT_EQ((termios.iflag & INPCK) != 0, c.checksParity);
  EXPECT_TRUE(termios.iflag & PARMRK) << "bad bytes must be marked, never turned into 0x00 or dropped";
}

// Mark parity is PARENB, CMSPAR and PARODD; space parity drops PARODD. 1.5 stop bits map to
// CSTOPB, the same as two.
INSTANTIATE_TEST_SUITE_P(
    Table, FramingTest,
    ::testing::Values(FramingCase{"eightNoneOne", 8, Parity::none, StopBits::one, CS8, false},
                      FramingCase{"sevenEvenOne", 7, Parity::even, StopBits::one, CS7 | PARENB, true},
                      FramingCase{"sevenOddTwo", 7, Parity::odd, StopBits::two, CS7 | PARENB | PARODD | CSTOPB, true},
                      FramingCase{"eightMark", 8, Parity::mark, StopBits::one, CS8 | PARENB | CMSPAR | PARODD, true},
                      FramingCase{"eightSpace", 8, Parity::space, StopBits::one, CS8 | PARENB | CMSPAR, true},
                      FramingCase{"fiveOneAndHalf", 5, Parity::none, StopBits::onePointFive, CS5 | CSTOPB, false},
                      FramingCase{"six", 6, Parity::none, StopBits::one, CS6, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Default settings applied to the cooked record: output and local flags end at 0, the listed input
// translations are cleared, HUPCL is kept, CREAD and CLOCAL are set and CRTSCTS is cleared. VMIN 1
// with VTIME 0 makes a read return as soon as one byte is there.
TEST(TermiosMapTest, RawModeClearsEveryTranslationAndKeepsHangUpOnClose) {
  KernelTermios termios = cookedStart();
  ASSERT_FALSE(applyLineSettings(LineSettings{}, termios));
  EXPECT_EQ(termios.oflag, 0u);
  EXPECT_EQ(termios.lflag, 0u);
  EXPECT_EQ(termios.iflag & (ICRNL | IXON | BRKINT | ISTRIP | IGNPAR | IGNBRK | INLCR | IGNCR), 0u);
  EXPECT_TRUE(termios.cflag & HUPCL);
  EXPECT_TRUE(termios.cflag & CREAD);
  EXPECT_TRUE(termios.cflag & CLOCAL);
  EXPECT_FALSE(termios.cflag & CRTSCTS);
  EXPECT_EQ(termios.cc[VINTR], 0);
  EXPECT_EQ(termios.cc[VMIN], 1);
  EXPECT_EQ(termios.cc[VTIME], 0);
}

// A speed with a B-code puts that code in the CBAUD bits. Others, such as 28800 or 250000, put
// kSpeedOther there. In both cases ospeed and ispeed hold the number itself.
TEST(TermiosMapTest, StandardSpeedsUseTheirCodeOthersTheNumber) {
  struct {
    std::uint32_t speed;
    std::uint32_t code;
  } cases[] = {{9600, B9600}, {115200, B115200}, {1200, B1200}, {28800, kSpeedOther}, {250000, kSpeedOther}};
  for (const auto& c : cases) {
    LineSettings settings;
    settings.speed = c.speed;
    KernelTermios termios = cookedStart();
    ASSERT_FALSE(applyLineSettings(settings, termios)) << c.speed;
    EXPECT_EQ(termios.cflag & (CBAUD | CBAUDEX), c.code) << c.speed;
    EXPECT_EQ(termios.ospeed, c.speed);
    EXPECT_EQ(termios.ispeed, c.speed);
  }
}

// CTS output flow sets CRTSCTS. The two XON/XOFF flags set IXON and IXOFF, with the chosen start
// and stop characters. The RTS handshake alone also sets CRTSCTS, on the same record reused from
// the first call.
TEST(TermiosMapTest, FlowControlMapsToHardwareAndSoftwareFlags) {
  LineSettings settings;
  settings.ctsOutputFlow = true;
  settings.xonXoffOutput = true;
  settings.xonXoffInput = true;
  settings.xonChar = 0x21;
  settings.xoffChar = 0x22;
  KernelTermios termios;
  ASSERT_FALSE(applyLineSettings(settings, termios));
  EXPECT_TRUE(termios.cflag & CRTSCTS);
  EXPECT_TRUE(termios.iflag & IXON);
  EXPECT_TRUE(termios.iflag & IXOFF);
  EXPECT_EQ(termios.cc[VSTART], 0x21);
  EXPECT_EQ(termios.cc[VSTOP], 0x22);

  LineSettings rtsHandshake;
  rtsHandshake.rts = RtsControl::handshake;
  ASSERT_FALSE(applyLineSettings(rtsHandshake, termios));
  EXPECT_TRUE(termios.cflag & CRTSCTS);
}

// Each case changes one field from the defaults and must return the error with the record
// unchanged. Out-of-range values give invalid_argument, and flow modes the mapping cannot express
// give not_supported.
TEST(TermiosMapTest, RefusesValuesOutOfRangeAndFlowTheLineCannotDo) {
  auto refusal = [](auto change) {
    LineSettings settings;
    change(settings);
    KernelTermios termios = cookedStart();
    KernelTermios before = termios;
    auto error = applyLineSettings(settings, termios);
    EXPECT_EQ(termios, before) << "a refused setting leaves the record alone";
    return error;
  };
  auto invalid = std::make_error_code(std::errc::invalid_argument);
  auto unsupported = std::make_error_code(std::errc::not_supported);
  EXPECT_EQ(refusal([](LineSettings& s) { s.speed = 0; }), invalid);
  EXPECT_EQ(refusal([](LineSettings& s) { s.dataBits = 4; }), invalid);
  EXPECT_EQ(refusal([](LineSettings& s) { s.dataBits = 9; }), invalid);
  EXPECT_EQ(refusal([](LineSettings& s) { s.parity = static_cast<Parity>(5); }), invalid);
  EXPECT_EQ(refusal([](LineSettings& s) { s.stopBits = static_cast<StopBits>(3); }), invalid);
  EXPECT_EQ(refusal([](LineSettings& s) { s.dsrOutputFlow = true; }), unsupported);
  EXPECT_EQ(refusal([](LineSettings& s) { s.dtr = DtrControl::handshake; }), unsupported);
  EXPECT_EQ(refusal([](LineSettings& s) { s.rts = RtsControl::toggle; }), unsupported);
}

// Each counter that grew sets its own bit: parity and breaks give the parity and break bits, while
// frame, overrun and bufferOverrun give framing, overrun and input overflow. Equal counters give
// 0.
TEST(TermiosMapTest, LineErrorsFollowTheCountersThatGrew) {
  LineCounters before{1, 2, 3, 4, 5};
  LineCounters after = before;
  EXPECT_EQ(lineErrorsBetween(before, after), 0u);
  after.parity++;
  after.breaks++;
  EXPECT_EQ(lineErrorsBetween(before, after), kLineErrorParity | kLineErrorBreak);
  after = before;
  after.frame++;
  after.overrun++;
  after.bufferOverrun++;
  EXPECT_EQ(lineErrorsBetween(before, after), kLineErrorFraming | kLineErrorOverrun | kLineErrorInputOverflow);
}

}  // namespace
}  // namespace dob::serial
