/*
 * Runs a simulated device as a child process. startSimulator spawns it and polls until its
 * pseudo-terminal link appears. mapPort then points a port name at that link, so programs started
 * afterwards find the device. stopSimulator sends SIGTERM, reaps the child and only then reads the
 * journal, which the simulator writes as it ends.
 */
#include "bench/common/simprocess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os/registry.h"

extern char** environ;

namespace dob::bench {

namespace fs = std::filesystem;

bool startSimulator(const fs::path& program, const std::vector<std::string>& options, SimulatorProcess& simulator,
                    std::string& error) {
  std::error_code ignored;
  // The old link and journal are removed first, so a link left by an earlier run is not taken for
  // the new one.
  fs::remove(simulator.link, ignored);
  fs::remove(simulator.journal, ignored);
  std::vector<std::string> arguments = {program.string()};
  arguments.insert(arguments.end(), options.begin(), options.end());
  arguments.insert(arguments.end(), {"--link", simulator.link.string(), "--journal", simulator.journal.string()});
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  const int started = posix_spawn(&simulator.pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The comma operator sets `error` and then returns false.
  if (started != 0) return error = program.string() + " does not start", false;
  // The loop polls at most 500 times, 10 ms apart, which is 5 s.
  for (int i = 0; i < 500 && !fs::is_symlink(simulator.link, ignored); ++i) ::usleep(10000);
  if (!fs::is_symlink(simulator.link, ignored)) return error = program.string() + " made no port", false;
  return true;
}

bool stopSimulator(const SimulatorProcess& simulator, std::size_t maxBytes, SimulatorFigures& figures,
                   std::string& error) {
  ::kill(simulator.pid, SIGTERM);
  int status = 0;
  rusage usage{};
  // wait4 is retried on EINTR. Its usage figures are the simulator's own CPU time.
  while (::wait4(simulator.pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  figures.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  return readJournal(simulator.journal, maxBytes, figures.transfers, error);
}

bool mapPort(const std::string& name, const fs::path& path, std::string& error) {
  HKEY key = nullptr;
  // RegCreateKeyExA opens the key if it exists and creates it if it does not.
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Dobmar\\Ports", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                      nullptr) != ERROR_SUCCESS)
    return error = "the registry cannot be written", false;
  const std::string text = path.string();
  // The length counts the terminating NUL as part of the REG_SZ data.
  const LONG written = RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                     static_cast<DWORD>(text.size() + 1));
  // The key is closed before the write result is checked, so it is closed on both paths.
  RegCloseKey(key);
  if (written != ERROR_SUCCESS) return error = "the registry cannot be written", false;
  return true;
}

}  // namespace dob::bench
