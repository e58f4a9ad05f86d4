// Every simulator program answers --help with all its options on standard output and exit status 0.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// Lets posix_spawn hand this process's environment to the child.
extern char** environ;

namespace {

// A program and the options its --help output must name.
struct Program {
  const char* path;
  std::vector<const char*> options;
};

// The program's standard output and exit status for its arguments.
std::pair<std::string, int> run(const char* path, std::vector<std::string> arguments) {
  int ends[2];
  // O_CLOEXEC keeps both ends from leaking into the child; dup2 still gives it the write end as
  // its standard output.
  EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
  // The path doubles as argv[0]; the pointers stay valid while arguments lives.
  arguments.insert(arguments.begin(), path);
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  EXPECT_EQ(::posix_spawn(&pid, path, &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(ends[1]);
  std::string output;
  char buffer[512];
  for (ssize_t got; (got = ::read(ends[0], buffer, sizeof buffer)) > 0;) output.append(buffer, static_cast<size_t>(got));
  ::close(ends[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // -1 stands for a child that did not exit normally, such as one ended by a signal.
  return {output, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// The options the shared runner adds to every program built on it.
const std::vector<const char*> kRunner{"--link", "--journal", "--fault", "--help"};

std::vector<const char*> with(std::vector<const char*> own, const std::vector<const char*>& more = kRunner) {
  own.insert(own.end(), more.begin(), more.end());
  return own;
}

TEST(SimulatorProgramsHelp, EveryProgramListsItsOptionsAndEndsWell) {
  // The last three name their full option sets instead of taking the runner's through with().
  const std::vector<Program> programs{
      {DOB_SIM_ECHO, with({})},
      {DOB_SIM_NOVITUS, with({"--stocked", "--capacity"})},
      {DOB_SIM_POSNETMOBILE, with({"--stocked"})},
      {DOB_SIM_SHARP, with({"--stocked"})},
      {DOB_SIM_ELCOM, with({"--model", "--register-number", "--stocked"})},
      {DOB_SIM_DSA100S, with({"--stocked"})},
      {DOB_SIM_DSP585, with({"--stocked"})},
      {DOB_SIM_ELZAB, {"--folder", "--stocked", "--number", "--modem-password", "--old-program", "--script", "--fault",
                       "--show", "--help"}},
      {DOB_SIM_POSNET, {"--data", "--stocked", "--show", "--fault", "--link", "--journal", "--help"}},
      {DOB_SIM_MEDESA, {"--folder", "--scale", "--stocked", "--script", "--show", "--register", "--unregister",
                        "--help"}},
  };
  for (const Program& program : programs) {
    for (const char* ask : {"--help", "-h"}) {
      const auto [output, status] = run(program.path, {ask});
      EXPECT_EQ(status, 0) << program.path << " " << ask;
      // rfind from position 0 matches only when the output starts with "usage: ".
      EXPECT_EQ(output.rfind("usage: ", 0), 0u) << program.path;
      for (const char* option : program.options) {
        EXPECT_NE(output.find(option), std::string::npos) << program.path << " lists " << option;
      }
    }
  }
}

// The fault lines README.md gives a program's --fault ("lose|cut ...|sell ..."), from the quoted usage of that program.
std::string readmeFaultForms(const std::string& program) {
  std::ifstream file(DOB_SIM_README);
  std::stringstream text;
  text << file.rdbuf();
  const std::string readme = text.str();
  // The usage is found by the backquoted program name and a space; the fault forms are the first
  // --fault "..." after it.
  const size_t usage = readme.find("`" + program + " ");
  if (usage == std::string::npos) return {};
  const std::string option = "--fault \"";
  const size_t start = readme.find(option, usage);
  const size_t end = start == std::string::npos ? start : readme.find('"', start + option.size());
  // Empty when no --fault follows, or when a backquote closes that usage before it, so another
  // program's forms are never taken.
  if (end == std::string::npos || readme.find('`', usage + 1) < start) return {};
  return readme.substr(start + option.size(), end - start - option.size());
}

// The stand-ins that keep their register in the data folder take the fault lines README.md gives them, the sale at
// the till among them, and their --help names each form.
TEST(SimulatorProgramsHelp, TheLibraryStandInsListEveryFaultLineTheReadmeGives) {
  const struct {
    const char* name;
    const char* path;
  } programs[] = {{"sim-posnet", DOB_SIM_POSNET}, {"sim-elzab", DOB_SIM_ELZAB}};
  for (const auto& program : programs) {
    SCOPED_TRACE(program.name);
    const std::string forms = readmeFaultForms(program.name);
    EXPECT_NE(forms.find("sell FUNCTION N PLU QUANTITY VALUE"), std::string::npos) << forms;
    const auto [output, status] = run(program.path, {"--help"});
    EXPECT_EQ(status, 0);
    // The help must quote the README's forms exactly, not only mention each one.
    EXPECT_NE(output.find("--fault \"" + forms + "\""), std::string::npos) << output;
    for (const char* form : {"lose FUNCTION N STATUS", "cut FUNCTION N STATUS", "sell FUNCTION N PLU QUANTITY VALUE"}) {
      EXPECT_NE(output.find(form), std::string::npos) << form << "\n" << output;
    }
  }
}

TEST(SimulatorProgramsHelp, HelpAmongOtherOptionsStillOnlyHelps) {
  // Nothing is run or written: the program answers at once.
  const auto [output, status] = run(DOB_SIM_SHARP, {"--stocked", "--help", "--link", "/nonexistent/folder/port"});
  // The link path cannot be opened, so status 0 with the usage shows --help was acted on before
  // the other options.
  EXPECT_EQ(status, 0);
  EXPECT_NE(output.find("--stocked"), std::string::npos);
}

}  // namespace
