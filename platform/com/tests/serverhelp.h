// What the tests of every server program check of its --help: it prints each switch the program knows and
// ends with 0, doing nothing else.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/os/process.h"

namespace dob::com::test {

// Runs `program` with `arguments`, its standard output into a file of `folder`; the exit status and the output.
inline std::pair<int, std::string> runWithOutput(const std::string& program, const std::vector<std::string>& arguments,
                                                 const std::filesystem::path& folder) {
  const std::filesystem::path file = folder / "stdout.txt";
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  dob::os::ProcessOptions options{program, arguments, {}};
  options.standardOutput = fd;
  std::error_code error;
  const std::optional<int> status = dob::os::runProcess(options, error);
  ::close(fd);
  std::ifstream in(file);
  return {status.value_or(-1), std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())};
}

// Each of --help, -help and /HELP prints the switches (and "-help" itself) and ends with 0.
inline void expectHelp(const std::string& program, const std::vector<std::string>& switches) {
  std::string folder = (std::filesystem::temp_directory_path() / "dob-serverhelp-XXXXXX").string();
  ASSERT_NE(::mkdtemp(folder.data()), nullptr);
  for (const char* help : {"--help", "-help", "/HELP"}) {
    SCOPED_TRACE(help);
    const auto [status, output] = runWithOutput(program, {help}, folder);
    EXPECT_EQ(status, 0);
    for (const std::string& each : switches) EXPECT_NE(output.find("-" + each), std::string::npos) << each << output;
    EXPECT_NE(output.find("-help"), std::string::npos) << output;
  }
  std::filesystem::remove_all(folder);
}

}  // namespace dob::com::test
