// Multiplexers, modem lines and break on the fake line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devbase/errors.h"
#include "devbase/rs232.h"
#include "platform/os/clock.h"
#include "platform/serial/fakeline.h"
#include "simulators/common/multiplexers.h"

namespace {

using namespace std::chrono_literals;
using dob::serial::FakeLine;

// The manual clock drives the fake line, so every wait the port makes moves simulated time that
// the tests measure through line.now(). The port is built on a line it did not open.
class MuxTest : public ::testing::Test {
protected:
  // Error state is cleared before and after each test, so a message left by one test never reaches
  // another test's GetErrorMsg checks.
  void SetUp() override { ClearError(""); }
  void TearDown() override { ClearError(""); }

  dob::os::ManualClock clock;
  FakeLine line{&clock};
  CRS232 port{line};
};

TEST_F(MuxTest, Elzab4xSetsTheLinesOfEachChannelAndSettles) {
  dob::sim::ElzabSwitch elzab(line);
  struct Case {
    uint32_t channel;
    bool dtr;
    bool rts;
  };
  // Each Elzab 4x channel maps to one DTR/RTS pair. For example, channel 2 sets both lines on and
  // channel 3 sets both off.
  for (const Case& c : {Case{1, false, true}, Case{2, true, true}, Case{3, false, false}, Case{4, true, false}}) {
    const auto before = line.now();
    EXPECT_EQ(port.SetMux(kMuxElzab4x, c.channel), 0);
    EXPECT_EQ(line.dtr(), c.dtr) << c.channel;
    EXPECT_EQ(line.rts(), c.rts) << c.channel;
    EXPECT_EQ(elzab.channel(), c.channel);
    // Every switch costs exactly 500 ms of clock time after the lines are set.
    EXPECT_EQ(line.now() - before, 500ms);
  }
}

TEST_F(MuxTest, FalwiWalksToTheChannelFromAnyStart) {
  for (unsigned start : {1u, 7u, 15u}) {
    for (uint32_t target : {1u, 9u, 15u}) {
      FakeLine falwiLine(&clock);
      dob::sim::FalwiSwitch falwi(falwiLine, start);
      CRS232 falwiPort(falwiLine);
      EXPECT_EQ(falwiPort.SetMux(kMuxFalwi, target), 0) << start << "->" << target;
      EXPECT_EQ(falwi.channel(), target);
      EXPECT_FALSE(falwi.selecting());
      EXPECT_TRUE(falwiLine.rts());
      EXPECT_TRUE(falwiLine.dtr());
      // The switch steps one channel at a time and wraps over 15 channels. Start 15 with target 1
      // gives (1+15-15)%15 = 1 step, start 7 with target 1 gives 9 steps, and equal start and
      // target gives 0.
      EXPECT_EQ(falwi.steps(), (target + 15 - start) % 15);
    }
  }
}

// A stuck switch never reaches the target, so SetMux gives up with 1013 after 32 rounds. Each
// round shows up as one falling DTR edge in the line's events.
TEST_F(MuxTest, FalwiFailsAfter32RoundsAndLeavesRtsOn) {
  dob::sim::FalwiSwitch falwi(line, 1);
  falwi.setStuck(true);
  EXPECT_EQ(port.SetMux(kMuxFalwi, 3), 1013);
  EXPECT_STREQ(GetErrorMsg(), err2msg(1013));  // empty detail
  EXPECT_TRUE(line.rts());
  int dtrFalls = 0;
  for (const FakeLine::Event& e : line.events()) {
    if (e.kind == FakeLine::EventKind::dtr && !e.on) ++dtrFalls;
  }
  EXPECT_EQ(dtrFalls, 32);
}

TEST_F(MuxTest, Mpx4sSendsDollarsAndTheChannelByte) {
  for (uint32_t channel = 1; channel <= 8; ++channel) {
    line.clearWritten();
    const auto before = line.now();
    EXPECT_EQ(port.SetMux(kMuxMpx4s, channel), 0);
    // The command is three 0x24 bytes followed by the channel number as a raw byte, and it costs
    // 100 ms of clock time.
    EXPECT_EQ(line.written(), (std::vector<uint8_t>{0x24, 0x24, 0x24, static_cast<uint8_t>(channel)}));
    EXPECT_EQ(line.now() - before, 100ms);
  }
  dob::sim::Mpx4sCommandParser parser;  // the device side reads the same command
  std::vector<uint8_t> passed;
  std::optional<unsigned> selected;
  line.clearWritten();
  port.SetMux(kMuxMpx4s, 5);
  // Bytes are fed to the parser one at a time and only the last result is kept. The whole command
  // selects channel 5 and passes no byte through.
  for (uint8_t b : line.written()) selected = parser.feed(b, passed);
  EXPECT_EQ(selected, 5u);
  EXPECT_TRUE(passed.empty());
}

TEST_F(MuxTest, Mpx4sWriteFailureIsTheResult) {
  // A failed write on the line comes back from SetMux as 1005.
  line.failWrites(std::make_error_code(std::errc::io_error));
  EXPECT_EQ(port.SetMux(kMuxMpx4s, 2), 1005);
}

TEST_F(MuxTest, RefusedTypesAndChannels) {
  struct Case {
    int type;
    uint32_t channel;
    int error;
    std::string text;
  };
  // Each refusal text is the error's own text, a space, and then " (CH=n)" or " (MX=n)", so two
  // spaces separate them.
  const std::string channelText = std::string(err2msg(1012)) + " ";
  const std::string typeText = std::string(err2msg(1011)) + " ";
  const std::vector<Case> cases = {
      {kMuxElzab4x, 0, 1012, channelText + " (CH=0)"},
      {kMuxElzab4x, 5, 1012, channelText + " (CH=5)"},
      {kMuxFalwi, 16, 1012, channelText + " (CH=16)"},
      {kMuxFalwi, 257, 1012, channelText + " (CH=257)"},  // not taken as channel 1
      {kMuxMpx4s, 9, 1012, channelText + " (CH=9)"},
      {3, 1, 1011, typeText + " (MX=3)"},
      {kMuxElzab2mx, 1, 1011, typeText + " (MX=16)"},
      {kMuxElzab8x, 1, -1, "Brak obs\xb3ugi multipleksera Elzab 8x"},
  };
  for (const Case& c : cases) {
    ClearError("");
    EXPECT_EQ(port.SetMux(c.type, c.channel), c.error) << c.type << "/" << c.channel;
    EXPECT_EQ(GetErrorMsg(), c.text);
  }
  // Refused types and channels touch the line not at all: no bytes are written and no modem line
  // changes.
  EXPECT_TRUE(line.written().empty());
  EXPECT_TRUE(line.events().empty());
}

TEST_F(MuxTest, BreakHasTheGivenLengthThenThePause) {
  const auto before = line.now();
  // A 250 ms break followed by a 40 ms pause totals 290 ms of clock time, and the break is off
  // when the call returns.
  port.CommBreak(250, 40);
  ASSERT_EQ(line.breakLengths().size(), 1u);
  EXPECT_EQ(line.breakLengths()[0], 250ms);
  EXPECT_EQ(line.now() - before, 290ms);
  EXPECT_FALSE(line.breakOn());
}

TEST_F(MuxTest, ModemLinesAndStatusBits) {
  port.SetDTR();
  port.SetRTS();
  EXPECT_TRUE(line.dtr());
  EXPECT_TRUE(line.rts());
  port.ClrDTR();
  port.ClrRTS();
  EXPECT_FALSE(line.dtr());
  EXPECT_FALSE(line.rts());
  // 0x10|0x80 = 0x90 sets the CTS and DCD status bits and leaves DSR (0x20) clear.
  line.setModemStatus(0x10 | 0x80);
  EXPECT_EQ(port.GetMSR(), 0x90);
  EXPECT_TRUE(port.GetCTS());
  EXPECT_FALSE(port.GetDSR());
  EXPECT_TRUE(port.GetDCD());
  // A line without modem lines makes GetMSR report 0.
  line.setModemLinesAvailable(false);
  EXPECT_EQ(port.GetMSR(), 0);
}

// A port built on a line it was given does not close that line and does not wait before closing,
// so the clock stays put.
TEST_F(MuxTest, ForeignLineIsNotClosedOrWaitedOn) {
  const auto before = line.now();
  EXPECT_EQ(port.Close(), 0);
  EXPECT_EQ(line.now(), before);
  EXPECT_FALSE(port.IsOpen());
}

TEST(Rs232Close, WaitsForTheLastBytesBeforeClosing) {
  dob::os::ManualClock clock;
  CRS232 port;
  FakeLine* opened = nullptr;
  // The opener hands Open a FakeLine on the test's clock and records it, so the test can see the
  // line the port now owns.
  port.SetLineOpener([&](const std::string&, const dob::serial::LineSettings&, std::error_code&) {
    auto line = std::make_unique<FakeLine>(&clock);
    opened = line.get();
    return line;
  });
  ClearError("");
  ASSERT_EQ(port.Open(), 0);
  ASSERT_NE(opened, nullptr);
  const auto before = clock.now();
  EXPECT_EQ(port.Close(), 0);
  // Closing a line the port opened itself waits 1000 ms of clock time.
  EXPECT_EQ(clock.now() - before, 1000ms);
}

}  // namespace
