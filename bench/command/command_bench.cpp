// The commands a user runs, timed whole, run by hand: `dobhost send` of a goods list to the simulated Novitus
// PS3000 through the cash-register driver server and the device program, and `dobhost print` of a receipt on the
// simulated Elemis Giga (the fiscal-printer driver and the device program) and on the simulated POSNET THERMAL
// (the direct printer). Each command is a process of its own, started as a user starts it, from the start of the
// process to its end: reading the store and the goods or document file, starting the driver, the operation, the
// results written back. Every simulated device is a process of its own on a pseudo-terminal, with a journal of the
// bytes it exchanged.
//
// A pseudo-terminal has no line speed, so the command's time is set against the wire time its frames would take on
// a serial line (10 bits a byte, both ways, as the simulator's journal holds them): 115200 bit/s for the register,
// 9600 bit/s for the printers. The protocol's fixed pauses are taken at full length and only they are set apart:
// every program notes each pause it takes through its clock (DOB_PAUSE_LOG), and they are named by their length.
// Nothing else is taken off: the pseudo-terminal's own transport of the frames is time the user waits too.
//
// For send, the device program runs behind a probe (bench/road/probe.cpp) that notes when it ran and its peak
// memory; the driver server's peak memory is read from /proc while it runs; dobhost's comes from wait4.
//
//   build/<dir>/bench/command/command_bench send [N ...]     (goods per run; default 10000 99999)
//   build/<dir>/bench/command/command_bench print [LINES]    (receipt lines; default 100)
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/procstats.h"
#include "bench/common/roadgoods.h"
#include "bench/common/simprocess.h"
#include "bench/common/workspace.h"
#include "host/goods.h"
#include "host/money.h"
#include "platform/os/files.h"
#include "platform/os/process.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace dob::bench;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "command_bench: %s\n", what.c_str());
  std::exit(1);
}

std::string loadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

// Beside the workspace's own files: the log of the pauses every program took, and the output of the last dobhost.
fs::path pauseLog(const Workspace& work) { return work.folder / "pauses.log"; }
fs::path outputLog(const Workspace& work) { return work.folder / "dobhost.log"; }

Workspace prepareWorkspace() {
  Workspace work;
  std::string error;
  if (!makeWorkspace("dob-command-bench", DOB_ROAD_DEVPROGRAM_PROBE, work, error)) fail(error);
  ::setenv("DOB_PAUSE_LOG", pauseLog(work).c_str(), 1);
  // What a user runs: the pauses at full length, no display.
  for (const char* name : {"DOB_SLEEP_SCALE", "DOB_TIMEOUT_SCALE", "DISPLAY", "WAYLAND_DISPLAY"}) ::unsetenv(name);
  return work;
}

// Runs a step that is not timed (a registration, a configuration); its output goes to the workspace's log.
void setUp(const Workspace& work, const std::string& program, const std::vector<std::string>& arguments) {
  const int fd = ::open(outputLog(work).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  dob::os::ProcessOptions options{program, arguments, work.folder};
  options.standardOutput = fd;
  options.standardError = fd;
  std::error_code error;
  const auto status = dob::os::runProcess(options, error);
  ::close(fd);
  if (!status || *status != 0) {
    std::error_code ignored;
    fail(fs::path(program).filename().string() + " " + (arguments.empty() ? "" : arguments[0]) + " failed:\n" +
         dob::os::readWholeFile(outputLog(work), ignored).value_or(""));
  }
}

void setUpDobhost(const Workspace& work, std::vector<std::string> arguments) {
  arguments.insert(arguments.end(), {"--store", work.store().string()});
  setUp(work, DOBHOST_PROGRAM, arguments);
}

// ---- one command, timed ----

struct ProcessPeak {
  long dobhostKb = 0, serverKb = 0;
};

// The command's run: its wall time from the start of the process to its end, what it used, and what its
// programs noted.
struct CommandRun {
  int64_t start = 0, end = 0;
  double wall = 0, cpu = 0;  // dobhost's own CPU
  int status = 0;
  ProcessPeak peak;
  std::map<std::pair<std::string, long long>, int> pauses;  // (program, milliseconds) -> how many
  double paused = 0;  // seconds
  std::vector<ProgramRun> devbase;
};

std::map<std::pair<std::string, long long>, int> readPauses(const fs::path& log) {
  std::map<std::pair<std::string, long long>, int> pauses;
  std::ifstream in(log);
  std::string program;
  long long milliseconds = 0;
  while (in >> program >> milliseconds) ++pauses[{program, milliseconds}];
  return pauses;
}

// The driver server's peak memory, read from /proc while dobhost runs (it is dobhost's child).
class ServerPeakWatch {
 public:
  explicit ServerPeakWatch(pid_t dobhost)
      : thread_([this, dobhost] {
          while (!done_) {
            for (const long server : dob::os::childrenNamed(dobhost, "registerserver")) {
              peak_ = std::max(peak_.load(), peakRssKb(static_cast<pid_t>(server)));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
          }
        }) {}
  long stop() {
    done_ = true;
    thread_.join();
    return peak_;
  }

 private:
  std::atomic<bool> done_{false};
  std::atomic<long> peak_{0};
  std::thread thread_;
};

CommandRun runCommand(const Workspace& work, std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), DOBHOST_PROGRAM);
  arguments.insert(arguments.end(), {"--store", work.store().string()});
  std::error_code ignored;
  fs::remove(pauseLog(work), ignored);
  fs::remove(work.probeLog(), ignored);
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputLog(work).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  CommandRun run;
  pid_t pid = -1;
  run.start = nowNs();
  const int started = posix_spawn(&pid, DOBHOST_PROGRAM, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) fail("dobhost does not start");
  ServerPeakWatch watch(pid);
  int status = 0;
  rusage usage{};
  while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  run.end = nowNs();
  run.peak.serverKb = watch.stop();
  run.wall = secondsBetween(run.start, run.end);
  run.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
            static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  run.peak.dobhostKb = usage.ru_maxrss;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.pauses = readPauses(pauseLog(work));
  for (const auto& [key, count] : run.pauses) run.paused += static_cast<double>(key.second * count) / 1000.0;
  run.devbase = programRunsSince(work.probeLog(), run.start);
  return run;
}

std::string commandOutput(const Workspace& work) {
  std::error_code ignored;
  return dob::os::readWholeFile(outputLog(work), ignored).value_or("");
}

// What a pause of that length in that program is in the protocols of the devices here: the device program's are
// its port's and its plug-in's (the Elemis Giga's before each receipt line), dobhost's the direct printer's.
const char* pauseName(const std::string& program, long long milliseconds) {
  if (milliseconds == 1000) return "the port settles before it closes";
  if (milliseconds == 50) return program == "devbase.exe" ? "the pause before each receipt line" : "a multiplexer settles";
  return "a fixed pause";
}

std::string pauseNames(const CommandRun& run) {
  std::string names;
  for (const auto& [key, count] : run.pauses) {
    names += (names.empty() ? "" : ", ") + std::to_string(count) + " x " + std::to_string(key.second) + " ms in " +
             key.first + " (" + pauseName(key.first, key.second) + ")";
  }
  return names.empty() ? "none" : names;
}

// The simulator keeps at most 16 MiB of transfers in its journal; twice that bounds what is read of it.
constexpr size_t kJournalBytes = size_t{32} << 20;

double wireSeconds(size_t bytes, int bitsPerSecond) { return static_cast<double>(bytes) * 10.0 / bitsPerSecond; }

size_t stopDevice(const SimulatorProcess& simulator) {
  SimulatorFigures figures;
  std::string error;
  if (!stopSimulator(simulator, kJournalBytes, figures, error)) fail(error);
  return figures.transfers.bytes.size();
}

// ---- dobhost send ----

struct SendRun {
  int goods = 0;
  CommandRun command;
  double wire = 0;  // at 115200 bit/s
  double lineBytes = 0;  // of the goods file, a goods
};

SendRun timeSend(const Workspace& work, int goods) {
  const fs::path file = work.folder / ("towary-" + std::to_string(goods) + ".csv");
  std::string error;
  if (!writeRoadGoods(file, goods, error)) fail(error);
  SimulatorProcess ps3000{-1, work.folder / "ps3000", work.folder / "ps3000.journal"};
  if (!startSimulator(DOB_SIM_NOVITUS, {"--capacity", std::to_string(goods + 16)}, ps3000, error) ||
      !mapPort("COM1", ps3000.link, error))
    fail(error);
  SendRun run;
  run.goods = goods;
  std::printf("\n== dobhost send of %d goods (load average %s)\n", goods, loadAverage().c_str());
  std::fflush(stdout);
  run.command = runCommand(work, {"send", "--device", "1", "--goods", file.string()});
  const size_t bytes = stopDevice(ps3000);
  const std::string output = commandOutput(work);
  if (run.command.status != 0 || output.find("powodzenia " + std::to_string(goods) + ", niepowodzenia 0") ==
                                     std::string::npos)
    fail("the send did not take every goods (exit " + std::to_string(run.command.status) + "):\n" + output);
  run.wire = wireSeconds(bytes, 115200);
  run.lineBytes = static_cast<double>(fs::file_size(file)) / goods;
  fs::remove(file);
  const CommandRun& c = run.command;
  std::printf("  dobhost send: %.2f s from its start to its end, exit %d; dobhost CPU %.2f s, peak memory %.1f MiB\n",
              c.wall, c.status, c.cpu, static_cast<double>(c.peak.dobhostKb) / 1024);
  for (const auto& program : c.devbase) {
    std::printf("  before the device program %.2f s (the store and goods file read and checked, the driver server "
                "started, the goods read from the host, ster_uni.xml written); the device program %.2f s (CPU %.2f s, "
                "peak memory %.1f MiB); after it %.2f s (the results back to the host and written)\n",
                secondsBetween(c.start, program.start), secondsBetween(program.start, program.end), program.cpu,
                static_cast<double>(program.maxRssKb) / 1024, secondsBetween(program.end, c.end));
  }
  std::printf("  registerserver peak memory %.1f MiB; the register: %zu bytes both ways, %.1f s at 115200 bit/s; "
              "protocol pauses %.2f s [%s]\n",
              static_cast<double>(c.peak.serverKb) / 1024, bytes, run.wire, c.paused, pauseNames(c).c_str());
  std::printf("RATIO send.software.%d %.4f 0.01 dobhost send of %d goods, start to end, less the protocol pauses, "
              "against the wire time at 115200 bit/s\n",
              goods, (c.wall - c.paused) / run.wire, goods);
  std::printf("RATIO send.pauses.%d %.4f - the protocol pauses [%s] against the same wire time\n", goods,
              c.paused / run.wire, pauseNames(c).c_str());
  return run;
}

long devbasePeak(const SendRun& run) {
  long peak = 0;
  for (const auto& program : run.command.devbase) peak = std::max(peak, program.maxRssKb);
  return peak;
}

// Memory from the fewest goods to the most: dobhost's a goods against the goods record's own size (the record's
// fields and its texts, as long as its line of the file), and how the driver server's and the device program's
// peaks grow (1.00: flat in N).
void printMemory(const std::vector<SendRun>& runs) {
  if (runs.size() < 2) return;
  const auto byGoods = [](const SendRun& a, const SendRun& b) { return a.goods < b.goods; };
  const SendRun& fewest = *std::min_element(runs.begin(), runs.end(), byGoods);
  const SendRun& most = *std::max_element(runs.begin(), runs.end(), byGoods);
  if (fewest.goods == most.goods) return;
  const double perGoods = static_cast<double>(most.command.peak.dobhostKb - fewest.command.peak.dobhostKb) * 1024.0 /
                          (most.goods - fewest.goods);
  const double recordSize = static_cast<double>(sizeof(dob::host::GoodsRecord)) + most.lineBytes;
  std::printf("\n  dobhost's peak memory grows %.0f bytes a goods from %d to %d goods; the goods record's own size is "
              "%.0f bytes (%zu its fields, %.0f its texts as long as its line of the file)\n",
              perGoods, fewest.goods, most.goods, recordSize, sizeof(dob::host::GoodsRecord), most.lineBytes);
  std::printf("RATIO send.memory.dobhost %.2f 1.5 dobhost's peak memory a goods against the goods record's own size\n",
              perGoods / recordSize);
  const auto growth = [](long from, long to) { return from > 0 ? static_cast<double>(to) / static_cast<double>(from) : 0.0; };
  std::printf("RATIO send.peak.registerserver %.3f - registerserver's peak memory at %d goods against %d goods\n",
              growth(fewest.command.peak.serverKb, most.command.peak.serverKb), most.goods, fewest.goods);
  std::printf("RATIO send.peak.devbase %.3f - devbase.exe's peak memory at %d goods against %d goods\n",
              growth(devbasePeak(fewest), devbasePeak(most)), most.goods, fewest.goods);
}

int benchSend(const Workspace& work, std::vector<int> counts) {
  if (counts.empty()) counts = {10000, 99999};
  setUp(work, DOB_REGISTERSERVER, {"-RegServer"});
  setUpDobhost(work, {"configure", "--name", "Kasa", "--model", "Novitus PS3000|Dobmar", "--medium", "COM1",
                      "--data", work.data().string(), "--driver-folder", work.drivers().string(), "--vat-map",
                      "1:1,2:2", "--price-map", "1:1"});
  std::printf("dobhost send to the simulated Novitus PS3000 (pseudo-terminal), the pauses at full length\n");
  std::vector<SendRun> runs;
  for (int count : counts) runs.push_back(timeSend(work, count));
  printMemory(runs);
  return 0;
}

// ---- dobhost print ----

struct Printer {
  const char* key;      // "giga", "thermal"
  const char* title;
  const char* device;   // the device's name in the store
  const char* port;
  const char* simulator;
};

void timePrint(const Workspace& work, const Printer& printer, int lines, int number) {
  const fs::path document = work.folder / "paragon.txt";
  std::string error;
  if (!writeReceipt(document, lines, number, error)) fail(error);
  SimulatorProcess simulated{-1, work.folder / printer.key, work.folder / (std::string(printer.key) + ".journal")};
  if (!startSimulator(printer.simulator, {}, simulated, error) || !mapPort(printer.port, simulated.link, error))
    fail(error);
  std::printf("\n== dobhost print of a %d-line receipt on the %s (load average %s)\n", lines, printer.title,
              loadAverage().c_str());
  std::fflush(stdout);
  const CommandRun c = runCommand(work, {"print", "--device", printer.device, "--document", document.string()});
  const size_t bytes = stopDevice(simulated);
  const std::string output = commandOutput(work);
  if (c.status != 0 || output.find("Dokument zarejestrowany fiskalnie: tak") == std::string::npos)
    fail(std::string("the receipt was not printed on the ") + printer.title + ":\n" + output);
  const double wire = wireSeconds(bytes, 9600);
  std::printf("  dobhost print: %.2f s from its start to its end; dobhost CPU %.2f s; %zu bytes both ways, %.2f s at "
              "9600 bit/s; protocol pauses %.2f s [%s]\n",
              c.wall, c.cpu, bytes, wire, c.paused, pauseNames(c).c_str());
  std::printf("RATIO print.%s.software %.4f 0.01 dobhost print of a %d-line receipt on the %s, start to end, less the "
              "protocol pauses, against the wire time at 9600 bit/s\n",
              printer.key, (c.wall - c.paused) / wire, lines, printer.title);
  std::printf("RATIO print.%s.pauses %.4f - the protocol pauses [%s] against the same wire time\n", printer.key,
              c.paused / wire, pauseNames(c).c_str());
}

int benchPrint(const Workspace& work, int lines) {
  setUp(work, DOB_DOBREGSVR, {DOB_PRINTERDRIVER_MODULE});
  setUp(work, DOB_DOBREGSVR, {DOB_DIRECTPRINTER_MODULE});
  const Printer giga{"giga", "Elemis Giga", "Drukarka Giga", "COM5", DOB_SIM_ELEMIS};
  const Printer thermal{"thermal", "POSNET THERMAL", "Drukarka Thermal", "COM11", DOB_SIM_THERMAL};
  setUpDobhost(work, {"configure", "--name", giga.device, "--model", "Elemis Giga|Dobmar", "--medium", giga.port,
                      "--data", work.data().string(), "--driver-folder", work.drivers().string(), "--vat-map",
                      "1:1,2:2,3:3,4:4,5:5"});
  setUpDobhost(work, {"configure", "--name", thermal.device, "--model", "POSNET THERMAL 2001", "--driver", "Thermal",
                      "--medium", thermal.port, "--data", work.data().string(), "--vat-map", "65:1,66:2,67:3,68:4,69:5"});
  // The Giga's plug-in: its port, and a printer of the 2007 certification, as the simulated one is.
  SimulatorProcess simulated{-1, work.folder / giga.key, work.folder / "setup.journal"};
  std::string error;
  if (!startSimulator(giga.simulator, {}, simulated, error) || !mapPort(giga.port, simulated.link, error)) fail(error);
  setUpDobhost(work, {"plugin-config", "--device", giga.device, "--set", std::string("port=") + giga.port, "--set",
                      "speed=9600", "--set", "Drukarka w wersji z homologacj\xC4\x85 2007=1"});
  stopDevice(simulated);
  std::printf("dobhost print on the simulated printers (pseudo-terminals), the pauses at full length\n");
  int number = 1;
  for (const Printer& printer : {giga, thermal}) timePrint(work, printer, lines, number++);
  return 0;
}

[[noreturn]] void usage() {
  std::fprintf(stderr, "usage: command_bench send [N ...]   (goods per run, 1-99999; default 10000 99999)\n"
                       "       command_bench print [LINES]   (receipt lines, 1-1000; default 100)\n");
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) usage();
  const std::string what = argv[1];
  std::vector<int> numbers;
  for (int i = 2; i < argc; ++i) {
    const auto number = dob::host::parseInt(argv[i]);
    if (!number || *number < 1 || *number > 99999) usage();
    numbers.push_back(*number);
  }
  if (what != "send" && !(what == "print" && numbers.size() <= 1 && (numbers.empty() || numbers[0] <= 1000))) usage();
  const Workspace work = prepareWorkspace();
  const int status = what == "send" ? benchSend(work, numbers) : benchPrint(work, numbers.empty() ? 100 : numbers[0]);
  std::error_code error;
  fs::remove_all(work.folder, error);
  return status;
}
