// The sim-elemis program as the demo starts it: a printer behind a link to its port that writes its paper.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "simulators/common/tests/linkedprogram.h"
#include "simulators/elemis/frames.h"

namespace dob::sim::elemis {
namespace {

using namespace std::chrono_literals;

// The built program runs stocked and prints to a file in the test's folder. The file is read only
// after the program has stopped with status 0.
TEST(SimElemisProgram, APrinterBehindItsLinkWritesItsPaper) {
  LinkedProgram program("sim_elemis");
  ASSERT_TRUE(program.made());
  const std::string paper = program.file("paper.txt");
  ASSERT_TRUE(program.start(DOB_SIM_ELEMIS_PATH, {"--stocked", "--printout", paper}));
  auto* line = program.line();
  // Sends one frame with sequence 1 and reads exactly eight bytes, the length of a reply without
  // data: delimiter, sequence, two markers, two body bytes, check and delimiter. Bytes 4 and 5 are
  // the body, "O0" when the command is accepted.
  auto exchange = [&](int command, const std::string& data) {
    const std::string frame = commandFrame(1, command, data);
    EXPECT_TRUE(line->write(std::span(reinterpret_cast<const std::uint8_t*>(frame.data()), frame.size()), 5s).ok());
    std::string reply;
    for (int i = 0; i < 8; ++i) {
      std::uint8_t byte = 0;
      EXPECT_TRUE(line->readByte(byte, 5s).ok());
      reply.push_back(static_cast<char>(byte));
    }
    return reply.substr(4, 2);
  };
  EXPECT_EQ(exchange(20, std::string(1, '\0')), "O0");  // the daily report
  EXPECT_EQ(exchange(34, "Do widzenia"), "O0");

  EXPECT_EQ(program.stop(), 0);
  std::ifstream file(paper);
  std::stringstream text;
  text << file.rdbuf();
  EXPECT_NE(text.str().find("RAPORT DOBOWY\n"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("Do widzenia\n"), std::string::npos) << text.str();
}

}  // namespace
}  // namespace dob::sim::elemis
