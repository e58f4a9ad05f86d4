/*
 * Runs a device model as a command-line program. It parses the runner options, blocks SIGINT,
 * SIGTERM and any extra signals, builds a Simulator for the model with the given line faults,
 * starts it and prints its port name. It then waits in sigwait, running each signal's actions
 * until SIGINT or SIGTERM. On the way out it stops the simulator, removes the optional symbolic
 * link and writes the journal to a new file; the stocked variant first strips --stocked and calls
 * the stock function for each occurrence.
 */
#include "simulators/common/runner.h"

#include "simulators/common/simulator.h"

#include "platform/text/codepage.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <iostream>
#include <memory>

namespace dob::sim {

namespace {

constexpr const char* kUsage = "usage: [--link PATH] [--journal FILE] [--fault SPEC]... [--help]";

bool placeLink(const std::string& linkPath, const std::string& target, std::string& error) {
  struct stat info{};
  // An existing symbolic link is replaced; any other kind of file at the path is refused, so it is
  // never removed.
  if (::lstat(linkPath.c_str(), &info) == 0) {
    if (!S_ISLNK(info.st_mode)) {
      error = linkPath + " exists and is not a symbolic link";
      return false;
    }
    ::unlink(linkPath.c_str());
  }
  if (::symlink(target.c_str(), linkPath.c_str()) != 0) {
    error = linkPath + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

bool writeNewFile(const std::string& path, const std::string& text) {
  // O_EXCL and O_NOFOLLOW make the open fail on any existing file or link, so an earlier journal
  // is never overwritten; the mode gives access to the owner only.
  int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (descriptor < 0) {
    return false;
  }
  std::size_t done = 0;
  // Loops because write may put fewer bytes than asked; a zero or failed write closes the file and
  // returns false.
  while (done < text.size()) {
    ssize_t put = ::write(descriptor, text.data() + done, text.size() - done);
    if (put <= 0) {
      ::close(descriptor);
      return false;
    }
    done += static_cast<std::size_t>(put);
  }
  return ::close(descriptor) == 0;
}

}  // namespace

const char* const kRunnerOptionsHelp =
    "  --link PATH      a symbolic link to the port at PATH (a link there is replaced)\n"
    "  --journal FILE   writes what the device received and sent to FILE at exit, one line per transfer\n"
    "  --fault SPEC     a fault of the line, any number of times: lose:N, delay:N:MS, badcheck:N (answer N\n"
    "                   never sent, late, with a spoiled check), cut-received:B, cut-sent:B (the line cut once\n"
    "                   the device has received or sent B bytes)\n"
    "  --help           prints this text\n";

bool helpAsked(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return true;
  }
  return false;
}

int printHelp(std::string_view usage, bool runnerOptions) {
  std::cout << usage;
  if (runnerOptions) std::cout << kRunnerOptionsHelp;
  std::cout.flush();
  return 0;
}

std::optional<RunnerOptions> parseRunnerOptions(const std::vector<std::string>& arguments, std::string& error) {
  RunnerOptions options;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    const bool known = argument == "--link" || argument == "--journal" || argument == "--fault";
    // Every option needs a non-empty value after it; an unknown word, or '--link' as the last
    // argument, ends parsing with the usage in the error.
    if (!known || i + 1 == arguments.size() || arguments[i + 1].empty()) {
      error = "bad argument '" + argument + "'; " + kUsage;
      return std::nullopt;
    }
    const std::string& value = arguments[++i];
    if (argument == "--link") {
      options.linkPath = value;
    } else if (argument == "--journal") {
      options.journalPath = value;
    } else {
      auto fault = parseLineFault(value, error);
      if (!fault) return std::nullopt;
      options.faults.push_back(*fault);
    }
  }
  return options;
}

std::string formatJournal(const Journal& journal) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string text;
  for (const auto& entry : journal.entries()) {
    text += entry.direction == Journal::Direction::received ? ">" : "<";
    for (std::uint8_t byte : entry.bytes) {
      text += ' ';
      // Each byte is written as two upper-case hex digits, so received bytes 1 and 255 give '> 01
      // FF'.
      text += digits[byte >> 4];
      text += digits[byte & 0x0F];
    }
    text += '\n';
  }
  return text;
}

int runStockedSimulatorProgram(int argc, char** argv, DeviceModel& model, const std::function<void()>& stock,
                               std::string_view usage) {
  if (helpAsked(argc, argv)) {
    return printHelp(usage.empty() ? std::string_view("usage: [--stocked] [runner options]\n"
                                                      "  --stocked        starts with goods and sales, for the demo\n")
                                   : usage,
                     true);
  }
  std::vector<char*> arguments;
  for (int i = 0; i < argc; ++i) {
    // --stocked may appear anywhere after the program name; it is removed before the runner
    // parses, because the runner refuses unknown arguments, and stock runs once for each
    // occurrence.
    if (i > 0 && std::strcmp(argv[i], "--stocked") == 0) {
      stock();
    } else {
      arguments.push_back(argv[i]);
    }
  }
  arguments.push_back(nullptr);
  // The count leaves out the null that ends the list, so the array is shaped like argv.
  return runSimulatorProgram(static_cast<int>(arguments.size()) - 1, arguments.data(), model);
}

int runSimulatorProgram(int argc, char** argv, DeviceModel& model, std::string_view usage,
                        const std::vector<SignalAction>& actions) {
  if (helpAsked(argc, argv)) return printHelp(usage.empty() ? std::string_view("usage: [options]\n") : usage, true);
  std::string error;
  // Skips argv[0] when there is one; the min keeps argc 0 from going past the array.
  auto options = parseRunnerOptions(std::vector<std::string>(argv + std::min(argc, 1), argv + argc), error);
  if (!options) {
    std::cerr << error << '\n';
    return 2;
  }
  // Signals wait for sigwait here; the simulator's thread inherits the mask.
  sigset_t awaited;
  sigemptyset(&awaited);
  sigaddset(&awaited, SIGINT);
  sigaddset(&awaited, SIGTERM);
  for (const SignalAction& action : actions) sigaddset(&awaited, action.signal);
  pthread_sigmask(SIG_BLOCK, &awaited, nullptr);
  try {
    Simulator simulator(model);
    if (!options->linkPath.empty() && !placeLink(options->linkPath, simulator.portName(), error)) {
      std::cerr << error << '\n';
      return 2;
    }
    // Faults are injected before start, in command-line order, so they are in place for the first
    // byte.
    for (const LineFault& fault : options->faults) simulator.inject(fault);
    simulator.start();
    // The port name goes to stdout and endl flushes it, so a parent reading the first line learns
    // where to connect.
    std::cout << simulator.portName() << std::endl;
    // Any other awaited signal runs every action registered for it, in list order, and the wait
    // goes on.
    for (int received = 0; sigwait(&awaited, &received) == 0 && received != SIGINT && received != SIGTERM;) {
      for (const SignalAction& action : actions) {
        if (action.signal == received) action.action();
      }
    }
    simulator.stop();
    if (!options->linkPath.empty()) {
      ::unlink(options->linkPath.c_str());
    }
    if (!options->journalPath.empty() && !writeNewFile(options->journalPath, formatJournal(simulator.journal()))) {
      // errno comes from the open, write or close that failed in writeNewFile; it is EEXIST, for
      // example, when the journal file already exists.
      std::cerr << options->journalPath << ": " << std::strerror(errno) << '\n';
      return 1;
    }
  } catch (const std::exception& failure) {
    std::cerr << failure.what() << '\n';
    return 1;
  }
  return 0;
}

// Appends each printout to the file, converting each line from code page 1250 to UTF-8, then adds
// the given number of blank lines and flushes. The shared pointer keeps the stream open for as
// long as any copy of the sink lives; a file that cannot be opened gives an empty sink.
PrintSink printoutFileSink(const std::string& path, int blankLinesAfter) {
  auto file = std::make_shared<std::ofstream>(path, std::ios::app);
  if (!*file) {
    std::cerr << path << ": cannot be written\n";
    return {};
  }
  return [file, blankLinesAfter](const std::vector<std::string>& lines) {
    for (const std::string& line : lines) *file << text::cp1250ToUtf8(line) << '\n';
    for (int i = 0; i < blankLinesAfter; ++i) *file << '\n';
    file->flush();
  };
}

}  // namespace dob::sim
