// The main function of a standalone simulator program (the demo and manual tests): the device runs on a
// fresh pseudo-terminal until SIGINT or SIGTERM.
#pragma once

#include "simulators/common/device.h"
#include "simulators/common/faults.h"
#include "simulators/common/journal.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dob::sim {

struct RunnerOptions {
  std::string linkPath;     // --link PATH: a symbolic link to the port (an existing link there is replaced)
  std::string journalPath;  // --journal FILE: the journal in text at exit (created new, mode 0600)
  std::vector<LineFault> faults;  // --fault SPEC, any number: faults of the line (faults.h)
};

// The options every program on a pseudo-terminal takes, as --help lists them.
extern const char* const kRunnerOptionsHelp;

// Whether an argument after the program name is --help (or -h).
bool helpAsked(int argc, char** argv);
// Prints `usage` (the program's synopsis and its own options, each line ending in a line feed), then, when
// `runnerOptions`, the options of kRunnerOptionsHelp, on standard output. Returns 0, the exit code of --help.
int printHelp(std::string_view usage, bool runnerOptions);

// Parses the arguments after the program name; empty with `error` set on a bad argument.
std::optional<RunnerOptions> parseRunnerOptions(const std::vector<std::string>& arguments, std::string& error);

// The journal as text, one line per transfer: "> " and the bytes the device received in hexadecimal,
// "< " and the bytes it sent.
std::string formatJournal(const Journal& journal);

// The same with one more option, --stocked: `stock` fills the device first (goods and sales for the demo).
int runStockedSimulatorProgram(int argc, char** argv, DeviceModel& model, const std::function<void()>& stock,
                               std::string_view usage = {});

// A signal a program takes while it runs, besides SIGINT and SIGTERM that end it, and what the signal does (run on
// the program's main thread while the device runs on its own: the action must be safe to call from another thread
// than the device's).
struct SignalAction {
  int signal;
  std::function<void()> action;
};

// Prints the port name on standard output, then runs until SIGINT or SIGTERM; each of `actions` runs whenever its
// signal comes. Returns the exit code (2 for bad arguments or a link path held by something that is not a link, 1 for
// other failures). --help prints `usage` (or a generic one when empty) with the runner's options and returns 0.
int runSimulatorProgram(int argc, char** argv, DeviceModel& model, std::string_view usage = {},
                        const std::vector<SignalAction>& actions = {});

// What a simulated printer prints: the lines of one printout (code page 1250).
using PrintSink = std::function<void(const std::vector<std::string>& lines)>;
// A sink that appends every printout to the file at `path` (--printout FILE) as UTF-8 text, one line per printed
// line and `blankLinesAfter` empty lines after each printout. Empty (the reason on standard error) when the file
// cannot be opened for appending.
PrintSink printoutFileSink(const std::string& path, int blankLinesAfter);

}  // namespace dob::sim
