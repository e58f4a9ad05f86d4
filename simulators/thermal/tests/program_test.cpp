// The sim-thermal program as the demo starts it: a printer behind a link to its port, its paper in a file.
#include <signal.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/os/process.h"
#include "platform/serial/termiosline.h"
#include "simulators/thermal/frames.h"

namespace dob::sim::thermal {
namespace {

using namespace std::chrono_literals;

TEST(SimThermalProgram, HelpNamesEveryOptionAndStartsNoPrinter) {
  std::string pattern = (std::filesystem::temp_directory_path() / "sim_thermal_XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const std::filesystem::path folder = pattern;
  const std::string out = (folder / "out.txt").string();
  const std::string command = std::string("'") + DOB_SIM_THERMAL_PATH + "' --help > '" + out + "'";
  EXPECT_EQ(std::system(command.c_str()), 0);
  std::ifstream in(out);
  std::stringstream text;
  text << in.rdbuf();
  for (const char* option : {"--model", "--firmware", "--clock-offset", "--confirm-reports", "--printout", "--link",
                             "--journal", "--help"}) {
    EXPECT_NE(text.str().find(option), std::string::npos) << option;
  }
  EXPECT_EQ(text.str().find("/dev/pts"), std::string::npos) << "no port was opened";
  std::filesystem::remove_all(folder);
}

TEST(SimThermalProgram, APrinterAnswersBehindItsLinkAndWritesItsPaper) {
  std::string pattern = (std::filesystem::temp_directory_path() / "sim_thermal_XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const std::filesystem::path folder = pattern;
  const std::string link = (folder / "port").string();
  const std::string paper = (folder / "paper.txt").string();

  os::ChildProcess program;
  std::error_code error;
  ASSERT_TRUE(program.start({DOB_SIM_THERMAL_PATH, {"--model", "temo", "--printout", paper, "--link", link},
                             folder.string()},
                            error))
      << error.message();
  for (int i = 0; i < 200 && !std::filesystem::is_symlink(link); ++i) std::this_thread::sleep_for(50ms);

  auto line = serial::TermiosLine::open(link, serial::LineSettings{}, error);
  ASSERT_TRUE(line) << error.message();
  auto send = [&](const std::string& bytes) {
    ASSERT_TRUE(line->write(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), 5s).ok());
  };
  auto read = [&](std::size_t count) {
    std::string bytes;
    for (std::size_t i = 0; i < count; ++i) {
      std::uint8_t byte = 0;
      EXPECT_TRUE(line->readByte(byte, 5s).ok());
      bytes.push_back(static_cast<char>(byte));
    }
    return bytes;
  };
  send("\x1bP#vAA\x1b\\");
  EXPECT_EQ(read(21), "\x1bP1#vPOSNET Temo/1.10");
  EXPECT_EQ(read(2), "\x1b\\");
  send("\x1bP1$d\x1b\\\x05");
  EXPECT_EQ(read(1), "\x64");

  line.reset();
  ::kill(program.pid(), SIGTERM);
  EXPECT_EQ(program.wait(), 0);
  std::ifstream in(paper);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "[SZUFLADA]\n\n");
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace dob::sim::thermal
