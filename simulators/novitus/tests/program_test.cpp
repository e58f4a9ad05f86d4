// The sim-novitus program as the demo starts it: a stocked register behind a link to its port.
#include <signal.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "platform/os/process.h"
#include "platform/serial/termiosline.h"
#include "simulators/novitus/frames.h"

namespace dob::sim::novitus {
namespace {

using namespace std::chrono_literals;

TEST(SimNovitusProgram, AStockedRegisterAnswersBehindItsLink) {
  std::string pattern = (std::filesystem::temp_directory_path() / "sim_novitus_XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const std::filesystem::path folder = pattern;
  const std::string link = (folder / "port").string();

  os::ChildProcess program;
  std::error_code error;
  ASSERT_TRUE(program.start({DOB_SIM_NOVITUS_PATH, {"--stocked", "--link", link}, folder.string()}, error))
      << error.message();
  for (int i = 0; i < 200 && !std::filesystem::is_symlink(link); ++i) std::this_thread::sleep_for(50ms);

  auto line = serial::TermiosLine::open(link, serial::LineSettings{}, error);
  ASSERT_TRUE(line) << error.message();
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
  const std::string body = "SU0" + std::string(36, ' ') + static_cast<char>(kEtx);
  send(static_cast<char>(kStx) + body + checkDigits(frameCheck(body)));
  EXPECT_EQ(read(), kAck);
  send(std::string(1, static_cast<char>(kEot)));
  EXPECT_EQ(read(), kEnq);
  send(std::string(1, static_cast<char>(kAck)));
  std::string frame;
  for (int i = 0; i < 30; ++i) frame.push_back(static_cast<char>(read()));
  EXPECT_EQ(frame.substr(0, 21), "\x02" "DU" + std::string(13, ' ') + "00002");  // the first goods sold

  line.reset();
  ::kill(program.pid(), SIGTERM);
  EXPECT_EQ(program.wait(), 0);
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace dob::sim::novitus
