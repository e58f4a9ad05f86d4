// A simulator program as the demo starts it, for the programs' own tests: in a folder of its own, behind a link to
// its port, with the test's end of the line open.
#pragma once

#include <signal.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/process.h"
#include "platform/serial/termiosline.h"

namespace dob::sim {

class LinkedProgram {
 public:
  // A fresh folder named after `name` (name_XXXXXX in the temporary folder); a test failure when none is made.
  explicit LinkedProgram(const std::string& name) {
    std::string pattern = (std::filesystem::temp_directory_path() / (name + "_XXXXXX")).string();
    made_ = ::mkdtemp(pattern.data()) != nullptr;
    EXPECT_TRUE(made_) << pattern;
    folder_ = pattern;
  }
  ~LinkedProgram() {
    if (started_) stop();
    if (made_) std::filesystem::remove_all(folder_);
  }
  LinkedProgram(const LinkedProgram&) = delete;
  LinkedProgram& operator=(const LinkedProgram&) = delete;

  bool made() const { return made_; }
  // A file of the program's folder.
  std::string file(const std::string& name) const { return (folder_ / name).string(); }

  // Starts `program` with `arguments` and then "--link <folder>/port", waits for the link and opens the line. False,
  // with a test failure that says why, when the program does not start or the line does not open.
  [[nodiscard]] bool start(const char* program, std::vector<std::string> arguments) {
    using namespace std::chrono_literals;
    const std::string link = file("port");
    arguments.push_back("--link");
    arguments.push_back(link);
    std::error_code error;
    started_ = child_.start({program, std::move(arguments), folder_.string()}, error);
    if (!started_) {
      ADD_FAILURE() << error.message();
      return false;
    }
    for (int i = 0; i < 200 && !std::filesystem::is_symlink(link); ++i) std::this_thread::sleep_for(50ms);
    line_ = serial::TermiosLine::open(link, serial::LineSettings{}, error);
    if (!line_) ADD_FAILURE() << error.message();
    return line_ != nullptr;
  }

  // Sends the running program the signal; false when it is not running.
  bool signal(int number) const { return started_ && ::kill(child_.pid(), number) == 0; }

  // The test's end of the program's line (null until started).
  serial::TermiosLine* line() const { return line_.get(); }

  // Closes the line, ends the program with SIGTERM and returns its exit status (nothing when it never started).
  std::optional<int> stop() {
    line_.reset();
    if (!started_) return std::nullopt;
    started_ = false;
    ::kill(child_.pid(), SIGTERM);
    return child_.wait();
  }

 private:
  std::filesystem::path folder_;
  bool made_ = false;
  bool started_ = false;
  os::ChildProcess child_;
  std::unique_ptr<serial::TermiosLine> line_;
};

}  // namespace dob::sim
