// Running a program of the build (dobhost, a driver server) with its standard output and error captured, for
// the tests that drive the real programs.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "host/tests/testutil.h"

extern char** environ;

namespace dob::host::testing {

struct Outcome {
  int status = -1;  // the exit status; -1 when the program did not start
  std::string out, err;
};

// Starts a program with its standard output and error going to the files `outFile` and `errFile`; its process id,
// -1 when it did not start. `ownProcessGroup`: in a process group of its own, as a terminal's foreground job (a
// Ctrl-C there reaches the whole group).
inline pid_t startCaptured(const std::string& program, const std::vector<std::string>& arguments,
                           const std::filesystem::path& outFile, const std::filesystem::path& errFile,
                           bool ownProcessGroup = false) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<std::string> all{program};
  all.insert(all.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& argument : all) argv.push_back(argument.data());
  argv.push_back(nullptr);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  if (ownProcessGroup) {
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
  }
  pid_t pid = -1;
  const int started = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return started == 0 ? pid : -1;
}

// Waits for the end of a program started by startCaptured and reads what it wrote.
inline Outcome waitCaptured(pid_t pid, const std::filesystem::path& outFile, const std::filesystem::path& errFile) {
  Outcome outcome;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  outcome.out = readText(outFile);
  outcome.err = readText(errFile);
  return outcome;
}

// Runs a program with its standard output and error going to files in `folder`, and waits for its end.
inline Outcome runCaptured(const std::string& program, const std::vector<std::string>& arguments,
                           const std::filesystem::path& folder) {
  const std::filesystem::path outFile = folder / "stdout.txt";
  const std::filesystem::path errFile = folder / "stderr.txt";
  const pid_t pid = startCaptured(program, arguments, outFile, errFile);
  if (pid < 0) return Outcome{};
  return waitCaptured(pid, outFile, errFile);
}

// dobhost (`program`) run in a test folder with the arguments and the device store `store`.
inline Outcome runDobhost(const std::string& program, const std::filesystem::path& folder,
                          const std::filesystem::path& store, std::vector<std::string> arguments) {
  arguments.push_back("--store=" + store.string());
  return runCaptured(program, arguments, folder);
}

// One dobhost command on the store's device 1.
inline Outcome runOnDevice1(const std::string& program, const std::filesystem::path& folder,
                            const std::filesystem::path& store, const std::string& command,
                            const std::vector<std::string>& more) {
  std::vector<std::string> arguments{command, "--device", "1"};
  arguments.insert(arguments.end(), more.begin(), more.end());
  return runDobhost(program, folder, store, std::move(arguments));
}

// What dobhost says of a print it answered from its ledger, the document's registration already stored, without
// the driver.
inline constexpr char kAnsweredFromTheLedger[] = "nie drukowano go ponownie)";
// What dobhost says of a print the printer registered whose answer the host could not store.
inline constexpr char kRegisteredNotStored[] =
    "Dokument zarejestrowany fiskalnie: tak (odpowiedzi drukarki nie zapisano w wydruki.csv)\n";

}  // namespace dob::host::testing
