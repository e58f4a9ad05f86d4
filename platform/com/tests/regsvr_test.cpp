// dobregsvr, the program: a library it cannot register is named with the reason in words; a server library is
// registered and unregistered in the registry DOBMAR_REGISTRY names.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/os/process.h"

namespace {

class RegsvrTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "dob-regsvr-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(folder); }

  // Runs dobregsvr in the test's folder with its own registry; the exit status and what it said on standard error.
  std::pair<int, std::string> run(const std::vector<std::string>& arguments) {
    const std::filesystem::path file = folder / "stderr.txt";
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::setenv("DOBMAR_REGISTRY", (folder / "registry.db").c_str(), 1);
    dob::os::ProcessOptions options{DOB_DOBREGSVR, arguments, folder};
    options.standardError = fd;
    std::error_code error;
    const auto status = dob::os::runProcess(options, error);
    ::close(fd);
    ::unsetenv("DOBMAR_REGISTRY");
    std::ifstream in(file);
    return {status.value_or(-1), std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())};
  }

  std::filesystem::path folder;
};

TEST_F(RegsvrTest, ALibraryItCannotRegisterIsNamedWithTheReason) {
  std::filesystem::create_directories(folder / "drivers");
  std::ofstream(folder / "notes.txt") << "not a library\n";
  struct Case {
    std::string library;  // as given on the command line, relative to the test's folder or absolute
    std::string said;     // what follows "dobregsvr: <absolute path>: "
  };
  const Case cases[] = {
      {"drivers/printerdriver.drx",
       "no such file (name the library by its path, e.g. the installed layout's drivers/printerdriver.drx)"},
      {"drivers", "a folder, not a library"},
      {"notes.txt", "it does not load: "},
      {DOB_COM_RUNTIME_PATH, "not an in-process server library: it has no DllRegisterServer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.library);
    const auto [status, said] = run({c.library});
    EXPECT_EQ(status, 1);
    const std::filesystem::path absolute = std::filesystem::absolute(folder / c.library).lexically_normal();
    const std::string expected = "dobregsvr: " + absolute.string() + ": " + c.said;
    EXPECT_EQ(said.substr(0, expected.size()), expected) << said;
  }
}

TEST_F(RegsvrTest, AServerLibraryIsRegisteredAndUnregistered) {
  EXPECT_EQ(run({DOB_COM_TESTSERVER_PATH}), (std::pair<int, std::string>{0, ""}));
  EXPECT_EQ(run({"-u", DOB_COM_TESTSERVER_PATH}), (std::pair<int, std::string>{0, ""}));
  EXPECT_EQ(run({"-x", DOB_COM_TESTSERVER_PATH}).first, 2);
}

}  // namespace
