/*
 * Tests three channel switches on a FakeLine. FalwiSwitch is stepped by DTR pulses during a
 * selection and reports its channel in the upper four bits of the modem status. ElzabSwitch's
 * channel follows DTR and RTS directly. Mpx4sSwitch is steered by in-band commands that
 * Mpx4sCommandParser picks out of the data. The line's sleeps advance its own clock, which the
 * stuck-switch test reads back.
 */
#include "simulators/common/multiplexers.h"

#include <gtest/gtest.h>

namespace dob::sim {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// The FALWI channel walk as a driver does it: selection mode, then up to 32 rounds of reading the
// channel and pulsing DTR, then RTS back on.
bool selectFalwiChannel(serial::ISerialLine& line, unsigned channel) {
  // A selection starts when RTS falls while DTR is on, so DTR is raised before RTS drops.
  line.setDtr(true);
  line.setRts(true);
  line.sleep(3ms);
  line.setRts(false);
  bool found = false;
  for (int round = 0; round < 32 && !found; ++round) {
    line.sleep(3ms);
    // The channel sits in the upper four bits of the modem status, so channel 2 reads as 0x20; no
    // status at all counts as 0.
    found = (line.modemStatus().value_or(0) >> 4) == channel;
    // A DTR off-on pulse moves the switch on by one channel.
    if (!found) {
      line.setDtr(false);
      line.sleep(3ms);
      line.setDtr(true);
    }
  }
  // RTS goes back on to end the selection whether or not the channel was found.
  line.setRts(true);
  return found;
}

// steps is the number of DTR pulses the switch counts on the walk.
struct FalwiCase {
  unsigned start;
  unsigned wanted;
  unsigned steps;
};

class FalwiSwitchTest : public ::testing::TestWithParam<FalwiCase> {};

TEST_P(FalwiSwitchTest, WalkReachesTheChannel) {
  const auto& c = GetParam();
  serial::FakeLine line;
  FalwiSwitch falwi(line, c.start);
  ASSERT_TRUE(selectFalwiChannel(line, c.wanted));
  EXPECT_EQ(falwi.channel(), c.wanted);
  EXPECT_EQ(falwi.steps(), c.steps);
  EXPECT_TRUE(line.rts());
}

// Channels run from 1 to 15 and wrap. From 7 to 3 takes 8 steps to reach 15, 1 to reach 1 and 2
// more, 11 in all.
INSTANTIATE_TEST_SUITE_P(Table, FalwiSwitchTest,
                         ::testing::Values(FalwiCase{1, 1, 0}, FalwiCase{1, 5, 4}, FalwiCase{7, 3, 11},
                                           FalwiCase{15, 1, 1}, FalwiCase{2, 15, 13}));

TEST(FalwiSwitchStuckTest, StuckSwitchFailsAfter32RoundsWithRtsOn) {
  serial::FakeLine line;
  FalwiSwitch falwi(line, 4);
  falwi.setStuck(true);
  EXPECT_FALSE(selectFalwiChannel(line, 4));
  // A stuck switch fails the walk even when it starts on the wanted channel, yet it still counts
  // all 32 pulses.
  EXPECT_EQ(falwi.steps(), 32u);
  EXPECT_TRUE(line.rts());
  // The clock shows 3 ms before the first round plus 3 + 3 ms in each of 32 failed rounds: 3 + 192
  // = 195 ms.
  EXPECT_EQ(line.now(), 3ms + 32 * 6ms);
}

TEST(FalwiSwitchStepTest, DtrPulsesOutsideSelectionDoNotStep) {
  serial::FakeLine line;
  FalwiSwitch falwi(line, 2);
  // DTR pulses before any selection, or while RTS is up, leave the channel alone.
  line.setDtr(true);  // RTS off, but no selection started
  line.setDtr(false);
  line.setRts(true);
  line.setDtr(true);
  line.setDtr(false);
  line.setDtr(true);
  EXPECT_EQ(falwi.channel(), 2u);
  EXPECT_FALSE(falwi.selecting());
  EXPECT_EQ(line.modemStatus(), 0x20);
  line.setRts(false);  // DTR on: selection starts
  EXPECT_TRUE(falwi.selecting());
  line.setDtr(false);
  line.setDtr(true);
  EXPECT_EQ(falwi.channel(), 3u);
  line.setRts(true);
  EXPECT_FALSE(falwi.selecting());
}

TEST(ElzabSwitchTest, ChannelFollowsTheLines) {
  serial::FakeLine line;
  ElzabSwitch elzab(line);
  // The channel is 1, plus 1 when DTR is on, plus 2 when RTS is off, so DTR on with RTS off gives
  // 4.
  struct {
    bool dtr;
    bool rts;
    unsigned channel;
  } table[] = {{false, true, 1}, {true, true, 2}, {false, false, 3}, {true, false, 4}};
  for (const auto& row : table) {
    line.setDtr(row.dtr);
    line.setRts(row.rts);
    EXPECT_EQ(elzab.channel(), row.channel) << row.dtr << row.rts;
  }
}

struct ParserCase {
  const char* name;
  Bytes input;
  Bytes passed;
  std::vector<unsigned> channels;
};

class Mpx4sParserTest : public ::testing::TestWithParam<ParserCase> {};

TEST_P(Mpx4sParserTest, SeparatesCommandsFromData) {
  const auto& c = GetParam();
  Mpx4sCommandParser parser;
  Bytes passed;
  std::vector<unsigned> channels;
  for (std::uint8_t byte : c.input) {
    if (auto channel = parser.feed(byte, passed)) {
      channels.push_back(*channel);
    }
  }
  EXPECT_EQ(passed, c.passed);
  EXPECT_EQ(channels, c.channels);
}

// Three 0x24 bytes followed by a byte from 1 to 8 form a command and are not passed on. Fewer
// dollars, or a following byte out of range such as 0x09 or the digit '3', pass as data. With four
// dollars, the first is data and the rest form a command.
INSTANTIATE_TEST_SUITE_P(
    Table, Mpx4sParserTest,
    ::testing::Values(ParserCase{"command", {0x24, 0x24, 0x24, 0x05}, {}, {5}},
                      ParserCase{"twoDollarsAreData", {0x24, 0x24, 0x05}, {0x24, 0x24, 0x05}, {}},
                      ParserCase{"fourthDollarIsData", {0x24, 0x24, 0x24, 0x24, 0x02}, {0x24}, {2}},
                      ParserCase{"channelOutOfRange", {0x24, 0x24, 0x24, 0x09}, {0x24, 0x24, 0x24, 0x09}, {}},
                      ParserCase{"digitIsNotAChannel", {0x24, 0x24, 0x24, '3'}, {0x24, 0x24, 0x24, '3'}, {}},
                      ParserCase{"dataAroundCommands", {'a', 0x24, 0x24, 0x24, 0x01, 'b', 0x24, 0x24, 0x24, 0x08},
                                 {'a', 'b'}, {1, 8}}),
    [](const auto& info) { return std::string(info.param.name); });

class RecordingDevice final : public DeviceModel {
 public:
  void onByte(std::uint8_t byte, DeviceLink&) override { received.push_back(byte); }
  Bytes received;
};

class NullLink final : public DeviceLink {
 public:
  // The using declaration keeps DeviceLink's other reply overloads visible beside this override.
  void reply(Reply) override {}
  using DeviceLink::reply;
  void send(std::vector<std::uint8_t>, std::chrono::milliseconds) override {}
};

TEST(Mpx4sSwitchTest, RoutesBytesToTheSelectedChannel) {
  RecordingDevice first;
  RecordingDevice fifth;
  Mpx4sSwitch mux;
  mux.attach(1, first);
  mux.attach(5, fifth);
  NullLink link;
  // 'x' comes before any command and reaches neither device; the last command moves to channel 3,
  // where nothing is attached.
  for (std::uint8_t byte : Bytes{'x', 0x24, 0x24, 0x24, 0x05, 'a', 0x24, 0x24, 0x24, 0x01, 'b', 0x24, 0x24, 0x24,
                                 0x03, 'c'}) {
    mux.onByte(byte, link);
  }
  EXPECT_EQ(fifth.received, Bytes{'a'});
  EXPECT_EQ(first.received, Bytes{'b'});
  EXPECT_EQ(mux.channel(), 3u) << "nothing is attached there: 'c' is dropped";
}

}  // namespace
}  // namespace dob::sim
