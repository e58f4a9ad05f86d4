// The sim-posnetmobile program as the demo starts it: a stocked register behind a link to its port.
#include <gtest/gtest.h>

#include <filesystem>

#include "simulators/common/tests/linkedprogram.h"
#include "simulators/posnetmobile/wire.h"

namespace dob::sim::posnetmobile {
namespace {

using namespace std::chrono_literals;

// Starts the built program with "--stocked", asks for the status over its line and reads the reply
// byte by byte up to ESC '\'.
TEST(SimPosnetMobileProgram, AStockedRegisterAnswersBehindItsLink) {
  LinkedProgram program("sim_posnetmobile");
  ASSERT_TRUE(program.made());
  ASSERT_TRUE(program.start(DOB_SIM_POSNETMOBILE_PATH, {"--stocked"}));
  auto* line = program.line();
  const std::string request = requestFrame("$s", "");
  ASSERT_TRUE(line->write(std::span(reinterpret_cast<const std::uint8_t*>(request.data()), request.size()), 5s).ok());
  std::string reply;
  while (reply.size() < 2 || reply.substr(reply.size() - 2) != "\x1b\\") {
    std::uint8_t byte = 0;
    // Every read is limited to five seconds, so a silent program fails the test instead of hanging
    // it.
    ASSERT_TRUE(line->readByte(byte, 5s).ok()) << reply;
    reply.push_back(static_cast<char>(byte));
  }
  // The stocked register holds four goods records and two packaging records.
  EXPECT_EQ(reply, "\x1bR$S4\t2\t" + checkDigits(frameCheck("$S4\t2\t")) + "\x1b\\");

  EXPECT_EQ(program.stop(), 0);
}

}  // namespace
}  // namespace dob::sim::posnetmobile
