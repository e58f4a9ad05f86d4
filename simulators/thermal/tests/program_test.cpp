// The sim-thermal program as the demo starts it: a printer behind a link to its port, its paper in a file.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "simulators/common/tests/linkedprogram.h"
#include "simulators/thermal/frames.h"

namespace dob::sim::thermal {
namespace {

using namespace std::chrono_literals;

TEST(SimThermalProgram, HelpNamesEveryOptionAndStartsNoPrinter) {
  LinkedProgram program("sim_thermal");
  ASSERT_TRUE(program.made());
  const std::string out = program.file("out.txt");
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
}

TEST(SimThermalProgram, APrinterAnswersBehindItsLinkAndWritesItsPaper) {
  LinkedProgram program("sim_thermal");
  ASSERT_TRUE(program.made());
  const std::string paper = program.file("paper.txt");
  ASSERT_TRUE(program.start(DOB_SIM_THERMAL_PATH, {"--model", "temo", "--printout", paper}));
  auto* line = program.line();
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

  EXPECT_EQ(program.stop(), 0);
  std::ifstream in(paper);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "[SZUFLADA]\n\n");
}

// SIGUSR1 switches the printer off and SIGUSR2 on again: the receipt it held open is gone, and once it is on it says
// that its last command was carried out with no receipt open.
TEST(SimThermalProgram, SignalsSwitchThePrinterOffAndOn) {
  LinkedProgram program("sim_thermal");
  ASSERT_TRUE(program.made());
  ASSERT_TRUE(program.start(DOB_SIM_THERMAL_PATH, {}));
  auto* line = program.line();
  auto send = [&](const std::string& bytes) {
    ASSERT_TRUE(line->write(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), 5s).ok());
  };
  char check[3];
  std::snprintf(check, sizeof check, "%02X", checkCode("0$h"));
  send("\x1bP0$h" + std::string(check) + "\x1b\\\x05");
  std::uint8_t status = 0;
  ASSERT_TRUE(line->readByte(status, 5s).ok());
  EXPECT_EQ(status, 0x66) << "a receipt open";
  ASSERT_TRUE(program.signal(SIGUSR1));
  ASSERT_TRUE(program.signal(SIGUSR2));
  // Until the program has taken both signals the printer answers as before (or, while off, not at all): a loaded
  // machine may run the printer's answers for a long while before the thread that takes the signals, so the test asks
  // until the answer changes, bounded by time rather than by a count of answers.
  bool restarted = false;
  for (const auto deadline = std::chrono::steady_clock::now() + 60s;
       !restarted && std::chrono::steady_clock::now() < deadline;) {
    send("\x05");
    restarted = line->readByte(status, 1s).ok() && status == 0x64;
  }
  EXPECT_TRUE(restarted) << "the receipt was not lost";
  EXPECT_EQ(program.stop(), 0);
}

}  // namespace
}  // namespace dob::sim::thermal
