// Holding the fake device program: the next run waits on a FIFO until the test lets it go, so the test knows
// that the job thread is inside a job and decides when that job's device program ends.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "framework/printjobs/tests/eventually.h"

namespace pdtest {

class Hold {
 public:
  // Arms the hold for the next run of the fake program in `deviceFolder`.
  Hold(const std::filesystem::path& deviceFolder, const std::string& name = "hold.fifo")
      : fifo_(deviceFolder.parent_path() / name) {
    ::mkfifo(fifo_.c_str(), 0600);
    std::ofstream(deviceFolder / "hold") << fifo_.string();
  }
  // A program still waiting to open the FIFO is let through, and one that starts later finds no FIFO.
  ~Hold() {
    if (fd_ < 0) fd_ = ::open(fifo_.c_str(), O_RDWR | O_NONBLOCK);
    letGo();
    std::filesystem::remove(fifo_);
  }
  // Waits (at most ten seconds) until the held program runs; false when it never did.
  bool waitUntilRunning() {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (fd_ < 0) {
      fd_ = ::open(fifo_.c_str(), O_WRONLY | O_NONBLOCK);  // fails until the program opens its end
      if (fd_ >= 0) break;
      if (std::chrono::steady_clock::now() > limit) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  // Lets the held program end.
  void letGo() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  std::filesystem::path fifo_;
  int fd_ = -1;
};

using dob::testing::eventually;

}  // namespace pdtest
