// The sim-sharp program as the demo starts it: a stocked register behind a link to its port.
#include <gtest/gtest.h>

#include <filesystem>

#include "simulators/common/tests/linkedprogram.h"
#include "simulators/sharp/era227p.h"

namespace dob::sim::sharp {
namespace {

using namespace std::chrono_literals;

TEST(SimSharpProgram, AStockedRegisterAnswersBehindItsLink) {
  LinkedProgram program("sim_sharp");
  ASSERT_TRUE(program.made());
  ASSERT_TRUE(program.start(DOB_SIM_SHARP_PATH, {"--stocked"}));
  auto* line = program.line();
  const std::string frame = commandFrame('T');
  ASSERT_TRUE(line->write(std::span(reinterpret_cast<const std::uint8_t*>(frame.data()), frame.size()), 5s).ok());
  std::string answer;
  for (std::uint8_t byte = 0; answer.size() < 40 && byte != kCr;) {
    ASSERT_TRUE(line->readByte(byte, 5s).ok());
    answer.push_back(static_cast<char>(byte));
  }
  EXPECT_EQ(answer.substr(0, 20), "\x06" + pluCode(1) + ",798,");  // the first goods sold

  EXPECT_EQ(program.stop(), 0);
}

}  // namespace
}  // namespace dob::sim::sharp
