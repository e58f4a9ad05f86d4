// Another process holding a terminal line (dob_lineholder, lineholder_probe.cpp), for the tests of an open that
// such a process refuses: started on a free line, it holds the line's lock from the moment the constructor returns,
// for the given time or until released.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "platform/os/process.h"

namespace dob::serial::testing {

class LineHolderProcess {
 public:
  // Holds `path` for `hold`, or until release() when empty. Returns once the holder holds the line (a failure to
  // start or to open the line fails the test).
  LineHolderProcess(const std::string& path, std::optional<std::chrono::milliseconds> hold) {
    start(path, hold, DOB_LINEHOLDER_PATH);
  }
  // The same, the holder's program named `name` (any bytes but '/' and zero, a line end too): it runs through a
  // link of that name in a folder of its own.
  LineHolderProcess(const std::string& path, std::optional<std::chrono::milliseconds> hold, const std::string& name) {
    std::string pattern = (std::filesystem::temp_directory_path() / "dob-lineholder-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      ADD_FAILURE() << "a folder for the line holder's link";
      return;
    }
    folder_ = pattern;
    std::error_code error;
    std::filesystem::create_symlink(DOB_LINEHOLDER_PATH, folder_ / name, error);
    EXPECT_FALSE(error) << error.message();
    start(path, hold, folder_ / name);
  }
  ~LineHolderProcess() {
    release();
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }
  LineHolderProcess(const LineHolderProcess&) = delete;
  LineHolderProcess& operator=(const LineHolderProcess&) = delete;

  long pid() const { return static_cast<long>(child_.pid()); }
  bool held() const { return held_; }
  // The holder's program name as the kernel keeps it (its first 15 bytes).
  const std::string& program() const { return program_; }
  // Lets the line go (a holder for good) and waits until the holder has ended; its exit code.
  std::optional<int> release() {
    if (release_ >= 0) ::close(release_);
    release_ = -1;
    return child_.wait();
  }

 private:
  void start(const std::string& path, std::optional<std::chrono::milliseconds> hold,
             const std::filesystem::path& program) {
    program_ = program.filename().string().substr(0, 15);
    int out[2] = {-1, -1};
    int in[2] = {-1, -1};
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(in, O_CLOEXEC) != 0) {
      ADD_FAILURE() << "pipes for the line holder";
      return;
    }
    os::ProcessOptions options{program, {path, hold ? std::to_string(hold->count()) : "release"}, {}};
    options.standardInput = in[0];
    options.standardOutput = out[1];
    std::error_code error;
    const bool started = child_.start(options, error);
    ::close(in[0]);
    ::close(out[1]);
    release_ = in[1];
    EXPECT_TRUE(started) << error.message();
    held_ = started && readHeld(out[0]);
    ::close(out[0]);
    EXPECT_TRUE(held_) << "the line holder did not take " << path;
  }

  // The holder's "held", waited for as long as a loaded machine may need to start a program.
  static bool readHeld(int descriptor) {
    std::string text;
    char chunk[16];
    for (;;) {
      pollfd entry{descriptor, POLLIN, 0};
      if (::poll(&entry, 1, 60000) <= 0) return false;
      const ssize_t got = ::read(descriptor, chunk, sizeof chunk);
      if (got <= 0) return false;
      text.append(chunk, static_cast<size_t>(got));
      if (text.find('\n') != std::string::npos) return text == "held\n";
    }
  }

  std::filesystem::path folder_;
  std::string program_;
  os::ChildProcess child_;
  int release_ = -1;
  bool held_ = false;
};

}  // namespace dob::serial::testing
