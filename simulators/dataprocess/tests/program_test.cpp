// The sim-dsp585 and sim-dsa100s programs as the demo starts them: stocked devices behind links to their ports.
#include <signal.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "platform/os/process.h"
#include "platform/serial/termiosline.h"
#include "simulators/dataprocess/wire.h"

namespace dob::sim::dataprocess {
namespace {

using namespace std::chrono_literals;

// Starts the program stocked, sends one frame and returns the reply frame (after the ACK).
std::string askProgram(const char* program, const std::string& body) {
  std::string pattern = (std::filesystem::temp_directory_path() / "sim_dataprocess_XXXXXX").string();
  EXPECT_NE(::mkdtemp(pattern.data()), nullptr);
  const std::filesystem::path folder = pattern;
  const std::string link = (folder / "port").string();
  os::ChildProcess child;
  std::error_code error;
  EXPECT_TRUE(child.start({program, {"--stocked", "--link", link}, folder.string()}, error)) << error.message();
  for (int i = 0; i < 200 && !std::filesystem::is_symlink(link); ++i) std::this_thread::sleep_for(50ms);

  std::string answer;
  if (auto line = serial::TermiosLine::open(link, serial::LineSettings{}, error)) {
    const std::string request = frame(1, body);
    EXPECT_TRUE(
        line->write(std::span(reinterpret_cast<const std::uint8_t*>(request.data()), request.size()), 5s).ok());
    for (std::uint8_t byte = 0; answer.size() < 200 && byte != kEtx;) {
      if (!line->readByte(byte, 5s).ok()) break;
      answer.push_back(static_cast<char>(byte));
    }
  } else {
    ADD_FAILURE() << error.message();
  }
  ::kill(child.pid(), SIGTERM);
  EXPECT_EQ(child.wait(), 0);
  std::filesystem::remove_all(folder);
  return answer;
}

TEST(SimDataprocessPrograms, StockedDevicesAnswerBehindTheirLinks) {
  EXPECT_EQ(askProgram(DOB_SIM_DSP585_PATH, "V01730"), "\x06" + frame(1, "V0173058500033997"));
  EXPECT_EQ(askProgram(DOB_SIM_DSA100S_PATH, "V4200"), "\x06" + frame(1, "V42001"));
}

}  // namespace
}  // namespace dob::sim::dataprocess
