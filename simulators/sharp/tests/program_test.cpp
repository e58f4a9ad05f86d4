// The sim-sharp program as the demo starts it: a stocked register behind a link to its port.
#include <signal.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "platform/os/process.h"
#include "platform/serial/termiosline.h"
#include "simulators/sharp/era227p.h"

namespace dob::sim::sharp {
namespace {

using namespace std::chrono_literals;

TEST(SimSharpProgram, AStockedRegisterAnswersBehindItsLink) {
  std::string pattern = (std::filesystem::temp_directory_path() / "sim_sharp_XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const std::filesystem::path folder = pattern;
  const std::string link = (folder / "port").string();

  os::ChildProcess program;
  std::error_code error;
  ASSERT_TRUE(program.start({DOB_SIM_SHARP_PATH, {"--stocked", "--link", link}, folder.string()}, error))
      << error.message();
  for (int i = 0; i < 200 && !std::filesystem::is_symlink(link); ++i) std::this_thread::sleep_for(50ms);

  auto line = serial::TermiosLine::open(link, serial::LineSettings{}, error);
  ASSERT_TRUE(line) << error.message();
  const std::string frame = commandFrame('T');
  ASSERT_TRUE(line->write(std::span(reinterpret_cast<const std::uint8_t*>(frame.data()), frame.size()), 5s).ok());
  std::string answer;
  for (std::uint8_t byte = 0; answer.size() < 40 && byte != kCr;) {
    ASSERT_TRUE(line->readByte(byte, 5s).ok());
    answer.push_back(static_cast<char>(byte));
  }
  EXPECT_EQ(answer.substr(0, 20), "\x06" + pluCode(1) + ",798,");  // the first goods sold

  line.reset();
  ::kill(program.pid(), SIGTERM);
  EXPECT_EQ(program.wait(), 0);
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace dob::sim::sharp
