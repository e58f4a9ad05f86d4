// The sim-posnetmobile program as the demo starts it: a stocked register behind a link to its port.
#include <signal.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "platform/os/process.h"
#include "platform/serial/termiosline.h"
#include "simulators/posnetmobile/wire.h"

namespace dob::sim::posnetmobile {
namespace {

using namespace std::chrono_literals;

TEST(SimPosnetMobileProgram, AStockedRegisterAnswersBehindItsLink) {
  std::string pattern = (std::filesystem::temp_directory_path() / "sim_posnetmobile_XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const std::filesystem::path folder = pattern;
  const std::string link = (folder / "port").string();

  os::ChildProcess program;
  std::error_code error;
  ASSERT_TRUE(program.start({DOB_SIM_POSNETMOBILE_PATH, {"--stocked", "--link", link}, folder.string()}, error))
      << error.message();
  for (int i = 0; i < 200 && !std::filesystem::is_symlink(link); ++i) std::this_thread::sleep_for(50ms);

  auto line = serial::TermiosLine::open(link, serial::LineSettings{}, error);
  ASSERT_TRUE(line) << error.message();
  const std::string request = requestFrame("$s", "");
  ASSERT_TRUE(line->write(std::span(reinterpret_cast<const std::uint8_t*>(request.data()), request.size()), 5s).ok());
  std::string reply;
  while (reply.size() < 2 || reply.substr(reply.size() - 2) != "\x1b\\") {
    std::uint8_t byte = 0;
    ASSERT_TRUE(line->readByte(byte, 5s).ok()) << reply;
    reply.push_back(static_cast<char>(byte));
  }
  EXPECT_EQ(reply, "\x1bR$S4\t2\t" + checkDigits(frameCheck("$S4\t2\t")) + "\x1b\\");

  line.reset();
  ::kill(program.pid(), SIGTERM);
  EXPECT_EQ(program.wait(), 0);
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace dob::sim::posnetmobile
