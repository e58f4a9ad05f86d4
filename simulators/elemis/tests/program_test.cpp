// The sim-elemis program as the demo starts it: a printer behind a link to its port that writes its paper.
#include <signal.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/os/process.h"
#include "platform/serial/termiosline.h"
#include "simulators/elemis/frames.h"

namespace dob::sim::elemis {
namespace {

using namespace std::chrono_literals;

TEST(SimElemisProgram, APrinterBehindItsLinkWritesItsPaper) {
  std::string pattern = (std::filesystem::temp_directory_path() / "sim_elemis_XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const std::filesystem::path folder = pattern;
  const std::string link = (folder / "port").string();
  const std::string paper = (folder / "paper.txt").string();

  os::ChildProcess program;
  std::error_code error;
  ASSERT_TRUE(program.start({DOB_SIM_ELEMIS_PATH, {"--stocked", "--printout", paper, "--link", link}, folder.string()},
                            error))
      << error.message();
  for (int i = 0; i < 200 && !std::filesystem::is_symlink(link); ++i) std::this_thread::sleep_for(50ms);

  auto line = serial::TermiosLine::open(link, serial::LineSettings{}, error);
  ASSERT_TRUE(line) << error.message();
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

  line.reset();
  ::kill(program.pid(), SIGTERM);
  EXPECT_EQ(program.wait(), 0);
  std::ifstream file(paper);
  std::stringstream text;
  text << file.rdbuf();
  EXPECT_NE(text.str().find("RAPORT DOBOWY\n"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("Do widzenia\n"), std::string::npos) << text.str();
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace dob::sim::elemis
