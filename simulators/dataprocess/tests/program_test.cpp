// The sim-dsp585 and sim-dsa100s programs as the demo starts them: stocked devices behind links to their ports.
#include <gtest/gtest.h>

#include <filesystem>

#include "simulators/common/tests/linkedprogram.h"
#include "simulators/dataprocess/wire.h"

namespace dob::sim::dataprocess {
namespace {

using namespace std::chrono_literals;

// Starts the program stocked, sends one frame and returns the reply frame (after the ACK).
std::string askProgram(const char* program, const std::string& body) {
  LinkedProgram child("sim_dataprocess");
  EXPECT_TRUE(child.made());
  std::string answer;
  if (child.start(program, {"--stocked"})) {
    auto* line = child.line();
    const std::string request = frame(1, body);
    EXPECT_TRUE(
        line->write(std::span(reinterpret_cast<const std::uint8_t*>(request.data()), request.size()), 5s).ok());
    for (std::uint8_t byte = 0; answer.size() < 200 && byte != kEtx;) {
      if (!line->readByte(byte, 5s).ok()) break;
      answer.push_back(static_cast<char>(byte));
    }
  }
  EXPECT_EQ(child.stop(), 0);
  return answer;
}

TEST(SimDataprocessPrograms, StockedDevicesAnswerBehindTheirLinks) {
  EXPECT_EQ(askProgram(DOB_SIM_DSP585_PATH, "V01730"), "\x06" + frame(1, "V0173058500033997"));
  EXPECT_EQ(askProgram(DOB_SIM_DSA100S_PATH, "V4200"), "\x06" + frame(1, "V42001"));
}

}  // namespace
}  // namespace dob::sim::dataprocess
