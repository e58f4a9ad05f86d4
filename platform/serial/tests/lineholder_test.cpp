// An open of a line that another process holds: tried again while the holder may let go, then refused naming it.
#include "platform/serial/lineholder.h"

#include "platform/serial/portname.h"
#include "platform/serial/pty.h"
#include "platform/serial/termiosline.h"
#include "platform/serial/tests/lineholderprocess.h"

#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>

namespace dob::serial {
namespace {

using namespace std::chrono_literals;
using testing::LineHolderProcess;

// The program name as the kernel keeps it (15 bytes at most).
const std::string kHolderProgram = std::filesystem::path(DOB_LINEHOLDER_PATH).filename().string().substr(0, 15);

struct LockTableCase {
  const char* what;
  std::string table;
  std::optional<long> holder;
};

TEST(FlockHolderPidTest, TakesTheFlockOfTheFileAlone) {
  const dev_t device = ::makedev(0x0, 0x19);
  const ino_t inode = 7;
  const std::vector<LockTableCase> cases{
      {"the flock of the file", "1: FLOCK  ADVISORY  WRITE 4321 00:19:7 0 EOF\n", 4321},
      {"among others", "1: POSIX  ADVISORY  WRITE 10 00:19:7 0 EOF\n2: FLOCK  ADVISORY  WRITE 11 00:19:70 0 EOF\n"
                       "3: FLOCK  ADVISORY  WRITE 12 00:1a:7 0 EOF\n4: FLOCK  ADVISORY  WRITE 13 00:19:7 0 EOF\n",
       13},
      {"a waiter holds nothing",
       "1: FLOCK  ADVISORY  WRITE 20 00:19:7 0 EOF\n1: -> FLOCK  ADVISORY  WRITE 21 00:19:7 0 EOF\n", 20},
      {"only a waiter", "1: -> FLOCK  ADVISORY  WRITE 21 00:19:7 0 EOF\n", std::nullopt},
      {"a POSIX lock does not keep a flock out", "1: POSIX  ADVISORY  WRITE 30 00:19:7 0 EOF\n", std::nullopt},
      {"an open file description's lock has no process", "1: OFDLCK ADVISORY  WRITE -1 00:19:7 0 EOF\n",
       std::nullopt},
      {"the last line without its end", "1: FLOCK  ADVISORY  READ 40 00:19:7 0 EOF", 40},
      {"a line cut short", "1: FLOCK  ADVISORY  WRITE 50", std::nullopt},
      {"a number that is no number", "1: FLOCK  ADVISORY  WRITE 5x 00:19:7 0 EOF\n", std::nullopt},
      {"an inode that is no number", "1: FLOCK  ADVISORY  WRITE 60 00:19:7x 0 EOF\n", std::nullopt},
      {"nothing", "", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(flockHolderPid(c.table, device, inode), c.holder) << c.what;
  }
  EXPECT_EQ(flockHolderPid("1: FLOCK  ADVISORY  WRITE 70 103:2a:9 0 EOF\n", ::makedev(0x103, 0x2a), 9), 70)
      << "major and minor numbers are hexadecimal";
}

class HeldLineTest : public ::testing::Test {
 protected:
  std::unique_ptr<TermiosLine> open(std::chrono::milliseconds patience) {
    OpenOptions options;
    options.patience = patience;
    return TermiosLine::open(pty.slavePath(), LineSettings{}, error, options);
  }

  PseudoTerminal pty;
  std::error_code error;
};

// Another process took the line a moment before and lets go 1.5 s later: the open waits for it.
TEST_F(HeldLineTest, ALineAnotherProcessLetsGoOfWithinThePatienceIsTaken) {
  LineHolderProcess holder(pty.slavePath(), 1500ms);
  ASSERT_TRUE(holder.held());
  auto line = open(kOpenPatience);
  EXPECT_TRUE(line) << error.message();
  EXPECT_EQ(holder.release(), 0);
}

TEST_F(HeldLineTest, ALineHeldForGoodIsRefusedAndTheHolderNamed) {
  LineHolderProcess holder(pty.slavePath(), std::nullopt);
  ASSERT_TRUE(holder.held());
  EXPECT_FALSE(open(200ms));
  EXPECT_EQ(error.value(), EWOULDBLOCK);
  EXPECT_EQ(classifyOpenError(error), OpenFailure::accessDenied);
  const auto found = findLineHolder(pty.slavePath());
  ASSERT_TRUE(found);
  EXPECT_EQ(found->pid, holder.pid());
  EXPECT_EQ(found->program, kHolderProgram);
  EXPECT_EQ(openFailureReason(pty.slavePath(), error),
            "EAGAIN, port zajmuje " + kHolderProgram + ", proces " + std::to_string(holder.pid()));

  EXPECT_EQ(holder.release(), 0);
  EXPECT_FALSE(findLineHolder(pty.slavePath())) << "nobody holds it once the holder let go";
  EXPECT_TRUE(open(0ms)) << error.message();
}

TEST_F(HeldLineTest, ALineThisProcessHoldsNamesThisProcess) {
  auto first = open(0ms);
  ASSERT_TRUE(first);
  EXPECT_FALSE(open(kOpenPatience));
  const auto found = findLineHolder(pty.slavePath());
  ASSERT_TRUE(found);
  EXPECT_EQ(found->pid, static_cast<long>(::getpid()));
}

// A holder whose program name holds a line end, and after it what would read as the state of an ended process: it is
// found running and named whole, each byte that is no printable ASCII shown as "\xNN". A backslash of the name is
// doubled, so that the text "\x0A" written in a name is not told as a line end: this one holds both.
TEST_F(HeldLineTest, AHolderNamedWithALineEndIsNamedWhole) {
  const std::string name = "hold) Z 1\n\\x0A";
  LineHolderProcess holder(pty.slavePath(), std::nullopt, name);
  ASSERT_TRUE(holder.held());
  const auto found = findLineHolder(pty.slavePath());
  ASSERT_TRUE(found);
  EXPECT_EQ(found->pid, holder.pid());
  EXPECT_EQ(found->program, name);
  EXPECT_FALSE(open(0ms));
  const std::string named = "port zajmuje hold) Z 1\\x0A\\\\x0A, proces " + std::to_string(holder.pid());
  EXPECT_EQ(openFailureReason(pty.slavePath(), error), "EAGAIN, " + named);
  EXPECT_EQ(portUnavailableReason(pty.slavePath()), named);
}

// What a library that opens the port itself is told of a port it could not have: the port's error as far as it is
// seen without opening it, or its holder; nothing of a port that is free.
TEST(PortUnavailableReasonTest, APortALibraryCannotHaveIsExplainedWithoutOpeningIt) {
  PseudoTerminal pty;
  const struct {
    const char* what;
    std::string port;
    std::string reason;
  } cases[] = {
      {"a name that is no port", "LPT1", "ENOENT"},
      {"a device that is not there", "/nonexistent/ttyX", "ENOENT"},
      {"a file that is no terminal", "/proc/self/exe", "ENOTTY"},
      {"a free terminal", pty.slavePath(), ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(portUnavailableReason(c.port), c.reason) << c.what;
    EXPECT_EQ(portUnavailableNote(c.port), c.reason.empty() ? "" : " (" + c.port + ": " + c.reason + ")") << c.what;
  }
  LineHolderProcess holder(pty.slavePath(), std::nullopt);
  ASSERT_TRUE(holder.held());
  const std::string held = "port zajmuje " + holder.program() + ", proces " + std::to_string(holder.pid());
  EXPECT_EQ(portUnavailableReason(pty.slavePath()), held);
  EXPECT_EQ(portUnavailableNote(pty.slavePath()), " (" + pty.slavePath() + ": " + held + ")");
  const auto found = findPortHolder(pty.slavePath());
  ASSERT_TRUE(found);
  EXPECT_EQ(found->pid, holder.pid());
  EXPECT_FALSE(findPortHolder("LPT1")) << "a name that is no port";
}

TEST(OpenFailureReasonTest, NamesTheErrorAndNoHolderWhereNoneIsFound) {
  PseudoTerminal pty;
  const auto system = [](int value) { return std::error_code(value, std::system_category()); };
  EXPECT_EQ(openFailureReason(pty.slavePath(), system(EBUSY)), "EBUSY") << "free line: no holder";
  EXPECT_EQ(openFailureReason(pty.slavePath(), system(EIO)), "EIO");
  EXPECT_EQ(openFailureReason("/nonexistent/ttyX", system(ENOENT)), "ENOENT");
  EXPECT_EQ(openFailureReason("LPT1", system(EACCES)), "EACCES") << "a name that is no port";
  EXPECT_EQ(openFailureReason(pty.slavePath(), {}), "");
}

}  // namespace
}  // namespace dob::serial
