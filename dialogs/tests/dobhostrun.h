// dobhost run in the test's own process, its output and errors kept in temporary files, on a device store of the
// test's folder. The dobhost tests of every dialog library share it.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "host/commands.h"

namespace dialogs_test {

class CapturedDobhost {
 public:
  CapturedDobhost() : out_(std::tmpfile()), err_(std::tmpfile()) {
    context.out = out_;
    context.err = err_;
  }
  ~CapturedDobhost() {
    std::fclose(out_);
    std::fclose(err_);
  }
  CapturedDobhost(const CapturedDobhost&) = delete;
  CapturedDobhost& operator=(const CapturedDobhost&) = delete;

  int run(std::vector<std::string> arguments, const std::filesystem::path& store) {
    arguments.push_back("--store");
    arguments.push_back(store.string());
    return dob::host::runDobhost(arguments, context);
  }
  std::string output() { return contents(out_); }
  std::string errors() { return contents(err_); }

  // What the commands are run with; its factory makes the driver.
  dob::host::CommandContext context;

 private:
  static std::string contents(std::FILE* file) {
    std::fflush(file);
    std::rewind(file);
    std::string text;
    char buffer[1024];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
    return text;
  }

  std::FILE* out_;
  std::FILE* err_;
};

}  // namespace dialogs_test
