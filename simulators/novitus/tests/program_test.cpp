// The sim-novitus program as the demo starts it: a stocked register behind a link to its port.
#include <gtest/gtest.h>

#include <filesystem>

#include "simulators/common/tests/linkedprogram.h"
#include "simulators/novitus/frames.h"

namespace dob::sim::novitus {
namespace {

using namespace std::chrono_literals;

TEST(SimNovitusProgram, AStockedRegisterAnswersBehindItsLink) {
  LinkedProgram program("sim_novitus");
  ASSERT_TRUE(program.made());
  // With --stocked the register starts with sales already recorded, so the sales read below has a
  // record to return.
  ASSERT_TRUE(program.start(DOB_SIM_NOVITUS_PATH, {"--stocked"}));
  auto* line = program.line();
  auto send = [&](const std::string& bytes) {
    ASSERT_TRUE(line->write(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), 5s).ok());
  };
  auto read = [&]() {
    std::uint8_t byte = 0;
    EXPECT_TRUE(line->readByte(byte, 5s).ok());
    return byte;
  };
  send(std::string(1, static_cast<char>(kEnq)));
  EXPECT_EQ(read(), kAck);
  // Sales read command: S, U and kind 0, then 36 blank argument characters and ETX, as
  // commandFrame in ps3000_test builds it.
  const std::string body = "SU0" + std::string(36, ' ') + static_cast<char>(kEtx);
  send(static_cast<char>(kStx) + body + checkDigits(frameCheck(body)));
  EXPECT_EQ(read(), kAck);
  // EOT hands the line to the register, which announces its answer with ENQ; the ACK that follows
  // lets it send its first frame.
  send(std::string(1, static_cast<char>(kEot)));
  EXPECT_EQ(read(), kEnq);
  send(std::string(1, static_cast<char>(kAck)));
  std::string frame;
  // A fixed 30 bytes are read rather than scanning for the end byte, and only the first 21 are
  // checked.
  for (int i = 0; i < 30; ++i) frame.push_back(static_cast<char>(read()));
  EXPECT_EQ(frame.substr(0, 21), "\x02" "DU" + std::string(13, ' ') + "00002");  // the first goods sold

  EXPECT_EQ(program.stop(), 0);
}

}  // namespace
}  // namespace dob::sim::novitus
