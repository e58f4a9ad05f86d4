/*
 * Tests the runner's option parsing, journal format and printout sink, and the echo simulator
 * program itself. The program is started with posix_spawn from DOB_SIM_ECHO_PATH, with its
 * standard output on a pipe. It prints its port name as its first line, answers over the port or
 * its link, and on SIGTERM exits with 0, removes the link and writes the journal. TempFolder and
 * EchoProgram clean up the folder and the process in their destructors, so a failed assertion
 * leaves neither behind.
 */
#include "simulators/common/runner.h"

#include "platform/serial/termiosline.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

namespace dob::sim {
namespace {

using namespace std::chrono_literals;

TEST(RunnerOptionsTest, ParsesLinkAndJournal) {
  std::string error;
  // Options may come in any order; with none at all, parsing still succeeds.
  auto options = parseRunnerOptions({"--journal", "j.txt", "--link", "/tmp/port"}, error);
  ASSERT_TRUE(options) << error;
  EXPECT_EQ(options->journalPath, "j.txt");
  EXPECT_EQ(options->linkPath, "/tmp/port");
  EXPECT_TRUE(parseRunnerOptions({}, error));
}

TEST(RunnerOptionsTest, ParsesFaults) {
  std::string error;
  auto options = parseRunnerOptions({"--fault", "lose:2", "--fault", "cut-sent:40"}, error);
  ASSERT_TRUE(options) << error;
  ASSERT_EQ(options->faults.size(), 2u);
  EXPECT_EQ(options->faults[0].text(), "lose:2");
  EXPECT_EQ(options->faults[1].text(), "cut-sent:40");
  EXPECT_FALSE(parseRunnerOptions({"--fault", "lose:none"}, error));
}

TEST(RunnerOptionsTest, RefusesUnknownOrIncompleteArguments) {
  for (const auto& arguments : std::vector<std::vector<std::string>>{
           {"--verbose"}, {"--link"}, {"--journal", ""}, {"port"}}) {
    std::string error;
    EXPECT_FALSE(parseRunnerOptions(arguments, error));
    EXPECT_NE(error.find("usage"), std::string::npos);
  }
}

TEST(FormatJournalTest, OneLinePerTransferInHexadecimal) {
  Journal journal;
  journal.record(Journal::Direction::received, std::vector<std::uint8_t>{0x05});
  journal.record(Journal::Direction::sent, std::vector<std::uint8_t>{0x06, 0xFF, 0x0a});
  // Received transfers start with ">" and sent ones with "<", each byte as two upper-case hex
  // digits.
  EXPECT_EQ(formatJournal(journal), "> 05\n< 06 FF 0A\n");
}

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "dob_sim_runner_XXXXXX").string();
    // mkdtemp replaces the XXXXXX in pattern with the name of the folder it made.
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempFolder() { std::filesystem::remove_all(path_); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Runs the echo simulator program with its output on a pipe.
class EchoProgram {
 public:
  explicit EchoProgram(std::vector<std::string> arguments) {
    int pipeEnds[2];
    // O_CLOEXEC keeps both pipe ends out of the child; the dup2 file action gives the child a copy
    // of the write end as stdout, and that copy does not carry the flag.
    EXPECT_EQ(::pipe2(pipeEnds, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    arguments.insert(arguments.begin(), DOB_SIM_ECHO_PATH);
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    EXPECT_EQ(::posix_spawn(&pid_, DOB_SIM_ECHO_PATH, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    output_ = pipeEnds[0];
  }
  ~EchoProgram() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(output_);
  }
  // Returns the text up to a newline, or what it has so far when 10 s pass without data, the pipe
  // ends or a read fails, so an empty result also means the output has stopped.
  std::string readLine() {
    std::string line;
    char c = 0;
    for (;;) {
      pollfd entry{output_, POLLIN, 0};
      if (::poll(&entry, 1, 10000) <= 0 || ::read(output_, &c, 1) != 1 || c == '\n') {
        return line;
      }
      line += c;
    }
  }
  // SIGTERM lets the program remove its link and write its journal before it exits.
  int stop() {
    ::kill(pid_, SIGTERM);
    return wait();
  }
  // Gives the exit code, or -1 when the program did not exit normally, for example when a signal
  // killed it; setting pid_ to -1 keeps the destructor from killing it again.
  int wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int output_ = -1;
};

TEST(RunnerProgramTest, EchoDeviceRunsUntilTerminatedAndWritesItsJournal) {
  TempFolder folder;
  auto link = folder.path() / "port";
  auto journal = folder.path() / "journal.txt";
  EchoProgram program({"--link", link.string(), "--journal", journal.string()});
  // An empty first line means the program printed no port name in time.
  std::string portName = program.readLine();
  ASSERT_FALSE(portName.empty());
  {
    std::error_code error;
    auto line = serial::TermiosLine::open(link.string(), serial::LineSettings{}, error);
    ASSERT_TRUE(line) << error.message();
    for (std::uint8_t byte : {std::uint8_t{'h'}, std::uint8_t{'i'}}) {
      ASSERT_TRUE(line->write(byte, 5000ms).ok());
      std::uint8_t echoed = 0;
      ASSERT_TRUE(line->readByte(echoed, 5000ms).ok());
      EXPECT_EQ(echoed, byte);
    }
  }
  EXPECT_EQ(program.stop(), 0);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link))) << "the link is removed";
  std::ifstream file(journal);
  std::stringstream text;
  text << file.rdbuf();
  // 'h' and 'i' are 0x68 and 0x69; each received byte is followed by its echo.
  EXPECT_EQ(text.str(), "> 68\n< 68\n> 69\n< 69\n");
  // Only the owner may read and write the journal file.
  EXPECT_EQ(std::filesystem::status(journal).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST(RunnerProgramTest, HelpListsTheOptionsAndEndsWell) {
  EchoProgram program({"--help"});
  std::string text;
  // Collects lines until readLine comes back empty at the end of the output.
  for (std::string line = program.readLine(); !line.empty(); line = program.readLine()) text += line + "\n";
  EXPECT_EQ(program.wait(), 0);
  for (const char* option : {"--link", "--journal", "--fault", "--help"}) {
    EXPECT_NE(text.find(option), std::string::npos) << option;
  }
}

TEST(RunnerProgramTest, AFaultFromTheCommandLineShapesTheAnswers) {
  EchoProgram program({"--fault", "lose:1"});
  std::string portName = program.readLine();
  ASSERT_FALSE(portName.empty());
  std::error_code error;
  auto line = serial::TermiosLine::open(portName, serial::LineSettings{}, error);
  ASSERT_TRUE(line) << error.message();
  std::uint8_t echoed = 0;
  ASSERT_TRUE(line->write(std::uint8_t{'a'}, 5000ms).ok());
  // lose:1 drops the answer to the first byte, so nothing comes within 200 ms.
  EXPECT_EQ(line->readByte(echoed, 200ms).status, serial::IoStatus::timeout) << "the first answer is lost";
  ASSERT_TRUE(line->write(std::uint8_t{'b'}, 5000ms).ok());
  ASSERT_TRUE(line->readByte(echoed, 5000ms).ok());
  EXPECT_EQ(echoed, 'b');
  EXPECT_EQ(program.stop(), 0);
}

TEST(PrintoutFileTest, PrintoutsAreAppendedInUtf8WithTheirGap) {
  TempFolder folder;
  const auto paper = folder.path() / "paper.txt";
  std::ofstream(paper) << "earlier\n";
  // The second argument is the number of empty lines after each printout, one here.
  PrintSink sink = printoutFileSink(paper.string(), 1);
  ASSERT_TRUE(sink);
  sink({"PARAGON FISKALNY", "M\xB9ka"});
  sink({"RAPORT"});
  std::ifstream file(paper);
  std::stringstream text;
  text << file.rdbuf();
  // Earlier contents are kept, and the byte 0xB9 is written as the two bytes C4 85.
  EXPECT_EQ(text.str(), "earlier\nPARAGON FISKALNY\nM\xC4\x85ka\n\nRAPORT\n\n");
  // No sink can be made in a folder that does not exist, so the result tests false.
  EXPECT_FALSE(printoutFileSink((folder.path() / "missing" / "paper.txt").string(), 0)) << "a folder that is not there";
}

TEST(RunnerProgramTest, RefusesToReplaceAFileThatIsNotALink) {
  TempFolder folder;
  auto occupied = folder.path() / "port";
  std::ofstream(occupied) << "keep me";
  EchoProgram program({"--link", occupied.string()});
  // The program exits with 2 and leaves the file as it was, since nothing at the link path that is
  // not already a link gets replaced.
  EXPECT_EQ(program.wait(), 2);
  std::ifstream file(occupied);
  std::string content;
  std::getline(file, content);
  EXPECT_EQ(content, "keep me");
}

}  // namespace
}  // namespace dob::sim
