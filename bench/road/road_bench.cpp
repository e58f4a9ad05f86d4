// The whole road for many goods, run by hand. A host in this process (dob_host's DriverSession, as dobhost uses
// it) reads N generated goods from a goods file and sends them through the cash-register driver server
// (registerserver, a process of its own), which reads them back from the host call by call, writes
// ster_uni.xml and runs the device program (devbase.exe with the test plug-in, which confirms every record),
// reads the results and reports them to the host.
//
// Printed per run: wall time, CPU time and peak memory of each process (this process from getrusage and VmHWM,
// registerserver from /proc while it still runs, devbase.exe from wait4 in a probe that stands in the driver
// folder in its place), the calls the driver makes into the host per goods record (counted in the host's stubs),
// and the share of the operation the driver spends waiting in them, between a lower estimate (calls x the round
// trip of an empty call, plus the host's own time in the calls) and an upper bound (the span of the goods reading).
//
// With --novitus the device program runs the Novitus plug-in against the simulated PS3000 (sim-novitus, a process
// of its own on a pseudo-terminal, with room for every record). A pseudo-terminal has no line speed, so the run
// measures the software alone; it is set against the wire time the same frames would take on a serial line
// (10 bits a byte, every byte both ways as the simulator's journal holds them) at 115200 and 9600 bit/s. The
// frames do take the pseudo-terminal's own transport (the kernel's wake-ups from a write on one side to a read on
// the other): after the road the journal's exchanges are replayed over a fresh pseudo-terminal pair between two
// processes and shown beside the road, for finding where its time goes (the whole command a user runs is timed by
// bench/command). The device program's one fixed pause, the port settling before it closes, is shortened a thousandfold
// (DOB_SLEEP_SCALE) and counted apart by name, as the printer benchmark does. The register's PLU codes end at
// 99999, so a Novitus run takes at most 99999 goods.
//
//   build/<dir>/bench/road/road_bench [--novitus] [N ...]      (default: 10000 100000; 10000 99999 with --novitus)
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/road/callcounter.h"
#include "bench/common/procstats.h"
#include "bench/common/roadgoods.h"
#include "bench/common/simprocess.h"
#include "bench/common/workspace.h"
#include "bench/road/ptytransport.h"
#include "configlibs/registerconfig/registerconfig.h"
#include "devbase/rs232.h"
#include "host/configuration.h"
#include "host/goods.h"
#include "host/messages.h"
#include "host/money.h"
#include "host/session.h"
#include "host/store.h"
#include "interfaces/idobuf.h"
#include "platform/com/com.h"
#include "platform/com/comptr.h"
#include "platform/com/remote/localserver.h"
#include "platform/os/files.h"
#include "platform/os/process.h"
#include "platform/os/registry.h"
#include "platform/text/codepage.h"

namespace dob::com::remote {
void registerIDobUFMarshallers();
}

namespace roadbench {
namespace {

using namespace dob::bench;
using dob::host::DeviceConfiguration;
using dob::host::GoodsRecord;
using dob::host::HostStore;
namespace fs = std::filesystem;

constexpr int kRoundTrips = 2000;

// The road's device: the test plug-in (no device), or the Novitus plug-in with the simulated PS3000.
bool novitusRoad = false;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "road_bench: %s\n", what.c_str());
  std::exit(1);
}

// The benchmark's goods file, in its workspace.
fs::path goodsFile(const Workspace& work) { return work.folder / "towary.csv"; }

// The device program's fixed pauses are shortened by this factor; their full length is counted apart.
constexpr double kSleepScale = 0.001;

Workspace prepareWorkspace() {
  Workspace work;
  std::string error;
  if (!makeWorkspace("road-bench", DOB_ROAD_DEVPROGRAM_PROBE, work, error)) fail(error);
  ::setenv("DOB_SLEEP_SCALE", std::to_string(kSleepScale).c_str(), 1);  // the device program's fixed pauses, counted apart
  std::error_code failed;
  const auto registered = dob::os::runProcess({DOB_REGISTERSERVER, {"-RegServer"}, {}}, failed);
  if (!registered || *registered != 0) fail("registerserver -RegServer failed");
  return work;
}

void writeStore(const Workspace& work) {
  HostStore lists = HostStore::withDefaults();
  DeviceConfiguration device;
  device.id = 1;
  device.name = "Kasa testowa";
  device.model = novitusRoad ? "Novitus PS3000|Dobmar" : "devbase TEST|Dobmar";
  device.medium = "COM1";
  device.dataFolder = work.data().string();
  device.driverFolder = work.drivers().string();
  device.warehouse = 1;
  dob::host::parseMap(novitusRoad ? "1:1,2:2" : "0:1,1:2", false, device.vatMap);
  dob::host::parseMap("1:1", false, device.priceMap);
  if (!novitusRoad) dob::host::parseMap("0:1,1:2", false, device.unitMap);
  dob::host::parseMap("1:1:0", true, device.groupMap);
  lists.devices.push_back(device);
  std::string error;
  if (!dob::host::saveStore(work.store(), lists, error)) fail(error);
}

void writeGoods(const Workspace& work, int count) {
  std::string error;
  if (!writeRoadGoods(goodsFile(work), count, error)) fail(error);
}

class QuietView final : public dob::host::OperationView {
 public:
  void operation(const std::string&) override {}
  void status(const std::string&) override {}
  void message(const dob::host::StatusLine&) override {}
  void progress(int32_t, int32_t) override {}
  void finished(RTCD, const std::string&) override {}
};

dob::com::ComPtr<IUnknown> createDriver() {
  dob::com::ComPtr<IUnknown> driver;
  const HRESULT hr = CoCreateInstance(CLSID_VidUZ, nullptr, CLSCTX_LOCAL_SERVER, dob::com::iidOf<IUnknown>(),
                                      driver.putVoid());
  if (FAILED(hr)) fail("the driver does not start");
  return driver;
}

struct RoundTrip {
  double wall = 0;  // median
  double ownCpu = 0;  // mean CPU of this process per call
};

// The round trip of an empty call from this process to a driver server (a connection point the driver does not
// have), on an idle server of its own.
RoundTrip emptyRoundTrip() {
  auto driver = createDriver();
  dob::com::ComPtr<IConnectionPointContainer> container;
  if (FAILED(driver->QueryInterface(dob::com::iidOf<IConnectionPointContainer>(), container.putVoid())))
    fail("the driver has no connection points");
  std::vector<int64_t> trips;
  const double cpuBefore = ownCpuSeconds();
  for (int i = 0; i < kRoundTrips; ++i) {
    dob::com::ComPtr<IConnectionPoint> point;
    const int64_t start = nowNs();
    container->FindConnectionPoint(dob::com::iidOf<IUnknown>(), point.put());
    trips.push_back(nowNs() - start);
  }
  RoundTrip trip;
  trip.ownCpu = (ownCpuSeconds() - cpuBefore) / kRoundTrips;
  std::nth_element(trips.begin(), trips.begin() + kRoundTrips / 2, trips.end());
  trip.wall = static_cast<double>(trips[kRoundTrips / 2]) / 1e9;
  return trip;
}

struct ProcessFigures {
  double wall = 0, cpu = 0;
  long maxRssKb = 0;
};

struct RoadRun {
  int goods = 0;
  dob::host::OperationResult result;
  int32_t successes = 0, failures = 0;
  ProcessFigures host, server, devprogram;
  bool hostPeakReset = false;
  size_t devprogramRuns = 0;
  double readGoods = 0, activation = 0, operation = 0;
  int64_t operationStart = 0;
  std::vector<ProgramRun> programs;
  std::vector<InterfaceCalls> calls;
};

pid_t newServer(const std::vector<long>& before) {
  for (const long pid : dob::os::childrenNamed(::getpid(), "registerserver")) {
    if (std::find(before.begin(), before.end(), pid) == before.end()) return static_cast<pid_t>(pid);
  }
  return -1;
}

void addDeviceProgramFigures(RoadRun& run, const std::vector<ProgramRun>& programs) {
  run.devprogramRuns = programs.size();
  for (const ProgramRun& program : programs) {
    run.devprogram.wall += secondsBetween(program.start, program.end);
    run.devprogram.cpu += program.cpu;
    run.devprogram.maxRssKb = std::max(run.devprogram.maxRssKb, program.maxRssKb);
  }
}

// Starts the driver, runs the operation, and reads the server's figures before the driver is released.
void driveOperation(dob::host::DriverSession& session, RoadRun& run) {
  const auto serversBefore = dob::os::childrenNamed(::getpid(), "registerserver");
  const int64_t activating = nowNs();
  auto driver = createDriver();
  run.operationStart = nowNs();
  run.result = session.run(driver.get(), dob::host::Operation::SendGoods);
  const int64_t done = nowNs();
  const pid_t server = newServer(serversBefore);
  run.server = {secondsBetween(activating, done), server > 0 ? cpuSeconds(server) : 0,
                server > 0 ? peakRssKb(server) : 0};
  run.activation = secondsBetween(activating, run.operationStart);
  run.operation = secondsBetween(run.operationStart, done);
}

// The host's part, as dobhost does it: the store and the goods file read, the operation, the results written.
void hostRoad(const Workspace& work, RoadRun& run) {
  const int64_t start = nowNs();
  dob::host::StoreFile store(work.store());
  std::string error;
  if (!store.load(false, error)) fail(error);
  QuietView view;
  dob::host::DriverSession session(store, 1, view);
  if (!session.useGoodsFile(goodsFile(work), error)) fail(error);
  run.readGoods = secondsBetween(start, nowNs());
  driveOperation(session, run);
  if (!session.saveResults(error)) fail(error);
  run.successes = session.status().successes();
  run.failures = session.status().failures();
}

// ---- the simulated register (--novitus) ----

// Starts sim-novitus with room for `records` and maps COM1 to its pseudo-terminal in the private registry.
SimulatorProcess startRegister(const Workspace& work, int records) {
  SimulatorProcess sim{-1, work.folder / "ps3000", work.folder / "ps3000.journal"};
  std::string error;
  if (!startSimulator(DOB_SIM_NOVITUS, {"--capacity", std::to_string(records + 16)}, sim, error) ||
      !mapPort("COM1", sim.link, error))
    fail(error);
  return sim;
}

// The simulator keeps at most 16 MiB of transfers in its journal; twice that bounds what is read of it.
constexpr size_t kJournalBytes = size_t{32} << 20;

struct RegisterFigures {
  double cpu = 0;
  uint64_t bytes = 0;  // both ways
  size_t exchanges = 0;  // write/read turns: what the device received, then its answer
  double transport = 0;  // the pseudo-terminal's raw transport of the same exchanges, s
};

// After the road: the simulator's figures, and the same exchanges replayed over a fresh pseudo-terminal pair.
RegisterFigures measureRegister(const SimulatorProcess& sim) {
  SimulatorFigures stopped;
  std::string error;
  if (!stopSimulator(sim, kJournalBytes, stopped, error)) fail(error);
  RegisterFigures figures{stopped.cpu, stopped.transfers.bytes.size(), stopped.transfers.exchanges.size(), 0};
  try {
    figures.transport = replayOverPseudoTerminal(stopped.transfers);
  } catch (const std::exception& failure) {
    fail(failure.what());
  }
  return figures;
}

RoadRun runRoad(const Workspace& work, int goods, RegisterFigures* device) {
  SimulatorProcess sim;
  if (novitusRoad) sim = startRegister(work, goods);
  writeStore(work);
  writeGoods(work, goods);
  fs::remove_all(work.data() / "1");
  ::malloc_trim(0);  // what making the goods file took goes back before the peak mark is reset
  RoadRun run;
  run.goods = goods;
  run.hostPeakReset = resetOwnPeakRss();
  resetCallCounters();
  const double cpuBefore = ownCpuSeconds();
  const int64_t start = nowNs();
  hostRoad(work, run);
  run.host = {secondsBetween(start, nowNs()), ownCpuSeconds() - cpuBefore, peakRssKb(::getpid())};
  run.calls = callCounts();
  run.programs = programRunsSince(work.probeLog(), start);
  addDeviceProgramFigures(run, run.programs);
  if (novitusRoad) *device = measureRegister(sim);
  return run;
}

// ---- the report ----

bool isGoodsInterface(const std::string& name) {
  return name.rfind("DobUFPLU", 0) == 0 || name.rfind("DobUFCena", 0) == 0 || name == "DobUFDzialGrupa";
}

void printProcesses(const RoadRun& run) {
  std::printf("  %-26s %9s %9s %13s\n", "process", "wall s", "CPU s", "peak RSS MiB");
  const auto row = [](const char* name, const ProcessFigures& f, const std::string& note) {
    std::printf("  %-26s %9.2f %9.2f %13.1f  %s\n", name, f.wall, f.cpu, static_cast<double>(f.maxRssKb) / 1024.0,
                note.c_str());
  };
  char note[256];
  std::snprintf(note, sizeof note, "reading the goods file %.2f s, starting the driver %.2f s, the operation %.2f s%s",
                run.readGoods, run.activation, run.operation, run.hostPeakReset ? "" : "; peak RSS since start");
  row("host (this process)", run.host, note);
  row("registerserver", run.server, "until the operation returned; RSS and CPU from /proc");
  row("devbase.exe", run.devprogram, std::to_string(run.devprogramRuns) + " run(s); from wait4");
}

// Prints the calls per interface; returns the totals: calls, host's time, and the goods-reading span.
struct CallTotals {
  uint64_t calls = 0, goodsCalls = 0;
  double hostSeconds = 0;
  int64_t goodsFirst = 0, goodsLast = 0;
};

CallTotals printCalls(const RoadRun& run) {
  CallTotals totals;
  const double records = static_cast<double>(std::max(run.goods, 1));
  std::printf("\n  %-34s %10s %12s %14s\n", "calls from the driver into the host", "calls", "per record",
              "host's time s");
  for (const InterfaceCalls& c : run.calls) {
    std::printf("  %-34s %10llu %12.2f %14.3f\n", c.name.c_str(), static_cast<unsigned long long>(c.calls),
                static_cast<double>(c.calls) / records, c.hostSeconds);
    totals.calls += c.calls;
    totals.hostSeconds += c.hostSeconds;
    if (!isGoodsInterface(c.name)) continue;
    totals.goodsCalls += c.calls;
    totals.goodsFirst = totals.goodsFirst == 0 ? c.firstNs : std::min(totals.goodsFirst, c.firstNs);
    totals.goodsLast = std::max(totals.goodsLast, c.lastNs);
  }
  std::printf("  %-34s %10llu %12.2f %14.3f\n", "total", static_cast<unsigned long long>(totals.calls),
              static_cast<double>(totals.calls) / records, totals.hostSeconds);
  std::printf("  (host -> driver: a fixed few calls per operation for the connection points and the operation)\n");
  return totals;
}

// The driver waits in a call while the message crosses to the host, the host answers and the reply crosses back:
// estimated as an idle empty round trip per call plus the host's own time in the calls. The span of the goods
// reading, where the driver's calling thread alternates calls into the host with its handling of the answers,
// shows how far the calls set the pace.
void printShare(const RoadRun& run, const CallTotals& totals, const RoundTrip& trip) {
  const double estimate = static_cast<double>(totals.calls) * trip.wall + totals.hostSeconds;
  const double records = static_cast<double>(std::max(run.goods, 1));
  const double calls = static_cast<double>(std::max<uint64_t>(totals.calls, 1));
  std::printf("\n  time in calls into the host, of the operation's %.2f s:\n", run.operation);
  std::printf("    calls x idle empty round trip + host's time in them: %.2f s = %.1f%%\n", estimate,
              100.0 * estimate / run.operation);
  if (totals.goodsLast > totals.goodsFirst) {
    const double reading = secondsBetween(totals.goodsFirst, totals.goodsLast);
    std::printf("    the goods reading (%.1f of the %.1f calls per record) spans %.2f s = %.1f%%\n",
                static_cast<double>(totals.goodsCalls) / records, static_cast<double>(totals.calls) / records,
                reading, 100.0 * reading / run.operation);
  }
  std::printf("  per goods record: %.0f us on the road, %.0f us per call into the host; CPU: host %.0f us "
              "(%.1f us per call), registerserver %.0f us, devbase.exe %.1f us\n",
              run.operation * 1e6 / records, run.operation * 1e6 / calls, run.host.cpu * 1e6 / records,
              run.host.cpu * 1e6 / calls, run.server.cpu * 1e6 / records, run.devprogram.cpu * 1e6 / records);
}

// When each part of the operation ran, in seconds from its start.
void printTimeline(const RoadRun& run, const CallTotals& totals) {
  const auto at = [&run](int64_t ns) { return secondsBetween(run.operationStart, ns); };
  std::printf("  timeline (s from the operation's start): goods read from the host %.2f-%.2f", at(totals.goodsFirst),
              at(totals.goodsLast));
  for (const ProgramRun& program : run.programs) std::printf(", devbase.exe %.2f-%.2f", at(program.start), at(program.end));
  int64_t lastCall = 0;
  for (const InterfaceCalls& c : run.calls) lastCall = std::max(lastCall, c.lastNs);
  std::printf(", last call into the host %.2f, end %.2f\n", at(lastCall), run.operation);
}

// The replay of the register's exchanges over a fresh pseudo-terminal pair, and the road's wall time less it.
void printTransport(const RoadRun& run, const RegisterFigures& device) {
  const double records = static_cast<double>(std::max(run.goods, 1));
  const double exchanges = static_cast<double>(std::max<size_t>(device.exchanges, 1));
  std::printf("  the pseudo-terminal's raw transport of the same %zu exchanges (%.2f per goods; replayed between two "
              "processes, blocking reads in raw mode): %.2f s, %.0f us per goods, %.1f us per exchange; the road "
              "less it: %.2f s, %.0f us per goods\n",
              device.exchanges, static_cast<double>(device.exchanges) / records, device.transport,
              device.transport * 1e6 / records, device.transport * 1e6 / exchanges, run.operation - device.transport,
              (run.operation - device.transport) * 1e6 / records);
}

// The software's time against the wire time of the frames the register exchanged.
void printWireShare(const RoadRun& run, const RegisterFigures& device) {
  const double records = static_cast<double>(std::max(run.goods, 1));
  const double software = run.host.cpu + run.server.cpu + run.devprogram.cpu;
  std::printf("\n  the register: %llu bytes both ways (%.0f per goods), simulator CPU %.2f s\n",
              static_cast<unsigned long long>(device.bytes), static_cast<double>(device.bytes) / records, device.cpu);
  std::printf("  software: CPU of host + registerserver + devbase.exe %.2f s (%.0f us per goods); the operation's wall "
              "time %.2f s (%.0f us per goods, the simulator and the pseudo-terminal included)\n",
              software, software * 1e6 / records, run.operation, run.operation * 1e6 / records);
  for (const int speed : {115200, 9600}) {
    const double wire = static_cast<double>(device.bytes) * 10.0 / speed;
    std::printf("  at %6d bit/s the frames take %8.1f s on the wire (%.2f ms per goods): software CPU %.2f%% of it, "
                "wall time %.2f%%\n",
                speed, wire, wire * 1e3 / records, 100.0 * software / wire, 100.0 * run.operation / wire);
  }
  printTransport(run, device);
  const int programRuns = static_cast<int>(run.devprogramRuns);
  const double paused = programRuns * (kCloseSettleMs / 1000.0);
  std::printf("  protocol pauses [%d x %u ms (the port settles before it closes)] %.2f s, taken shortened (%.4f s)\n",
              programRuns, static_cast<unsigned>(kCloseSettleMs), paused, paused * kSleepScale);
  // The road's parts against the wire time at 115200 bit/s, for finding where its time goes. What a user waits for
  // is the whole command (bench/command, the ratios bench/ratios.sh gathers): the pseudo-terminal's transport,
  // replayed apart, is noisier than what is left when it is taken off, so the road less it is shown, not judged.
  const double wire = static_cast<double>(device.bytes) * 10.0 / 115200;
  const double softwareTime = run.operation - device.transport - paused * kSleepScale;
  std::printf("RATIO road.wall.%d %.4f - the road's wall time against the wire time at 115200 bit/s, %d goods\n",
              run.goods, run.operation / wire, run.goods);
  std::printf("RATIO road.transport.%d %.4f - the pseudo-terminal's raw transport of the same exchanges against the "
              "wire time\n",
              run.goods, device.transport / wire);
  std::printf("RATIO road.lesstransport.%d %.4f - the road's wall time less the pseudo-terminal's replayed transport "
              "of its exchanges and the protocol pauses, against the wire time at 115200 bit/s, %d goods\n",
              run.goods, softwareTime / wire, run.goods);
  std::printf("RATIO road.pauses.%d %.4f - the device program's protocol pauses [%d x %u ms: the port settles before "
              "it closes] against the same wire time\n",
              run.goods, paused / wire, programRuns, static_cast<unsigned>(kCloseSettleMs));
  std::printf("RATIO road.cpu.%d %.4f - CPU of host + registerserver + devbase.exe against the same wire time\n",
              run.goods, software / wire);
}

void printRun(const RoadRun& run, const RoundTrip& trip) {
  std::printf("\n== %d goods: %s (%s), confirmed %d, failed %d\n", run.goods,
              dob::text::cp1250ToUtf8(dob::host::statusTypeWord(run.result.type)).c_str(),
              dob::text::cp1250ToUtf8(run.result.text).c_str(), run.successes, run.failures);
  if (run.successes != run.goods) std::printf("  WARNING: not every goods record was confirmed\n");
  printProcesses(run);
  const CallTotals totals = printCalls(run);
  printShare(run, totals, trip);
  printTimeline(run, totals);
}

// How each process's peak memory grows from the fewest goods to the most (1.00: flat in N). The host's own
// list of goods grows with N by design; the driver server and the device program should not.
void printPeakGrowth(const std::vector<RoadRun>& runs) {
  if (runs.size() < 2) return;
  const auto fewest = std::min_element(runs.begin(), runs.end(), [](const RoadRun& a, const RoadRun& b) {
    return a.goods < b.goods;
  });
  const auto most = std::max_element(runs.begin(), runs.end(), [](const RoadRun& a, const RoadRun& b) {
    return a.goods < b.goods;
  });
  if (fewest->goods == most->goods) return;
  const auto growth = [](long from, long to) { return from > 0 ? static_cast<double>(to) / static_cast<double>(from) : 0.0; };
  const struct {
    const char* key;
    const char* name;
    long from, to;
  } rows[] = {{"host", "the host (its own list of goods grows with N)", fewest->host.maxRssKb, most->host.maxRssKb},
              {"registerserver", "registerserver", fewest->server.maxRssKb, most->server.maxRssKb},
              {"devbase", "devbase.exe", fewest->devprogram.maxRssKb, most->devprogram.maxRssKb}};
  for (const auto& row : rows) {
    std::printf("RATIO road.peak.%s %.3f - peak memory of %s at %d goods against %d goods\n", row.key,
                growth(row.from, row.to), row.name, most->goods, fewest->goods);
  }
}

std::vector<int> goodsCounts(int argc, char** argv) {
  std::vector<int> counts;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--novitus") {
      novitusRoad = true;
      continue;
    }
    const auto count = dob::host::parseInt(argv[i]);
    if (!count || *count < 1 || *count > 999999) {
      std::fprintf(stderr, "usage: road_bench [--novitus] [N ...]   (goods per run, 1-999999, with --novitus "
                           "1-99999; default 10000 100000, with --novitus 10000 99999)\n");
      std::exit(2);
    }
    counts.push_back(*count);
  }
  if (counts.empty()) counts = novitusRoad ? std::vector<int>{10000, 99999} : std::vector<int>{10000, 100000};
  if (novitusRoad && *std::max_element(counts.begin(), counts.end()) > 99999) {
    std::fprintf(stderr, "road_bench: the register's PLU codes end at 99999\n");
    std::exit(2);
  }
  return counts;
}

}  // namespace
}  // namespace roadbench

int main(int argc, char** argv) {
  using namespace roadbench;
  const std::vector<int> counts = goodsCounts(argc, argv);
  dob::com::remote::registerIDobUFMarshallers();
  dob::com::remote::installLocalServerActivation();
  installCallCounters();
  InitVidUZCfg();
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  const Workspace work = prepareWorkspace();
  std::printf("Road: host -> registerserver -> ster_uni.xml -> devbase.exe -> %s -> results -> host\n",
              novitusRoad ? "Novitus plug-in -> simulated PS3000 (pseudo-terminal)" : "test plug-in");
  const RoundTrip trip = emptyRoundTrip();
  std::printf("idle empty round trip host -> registerserver: %.1f us (median of %d), %.1f us CPU of the host\n",
              trip.wall * 1e6, kRoundTrips, trip.ownCpu * 1e6);
  std::vector<RoadRun> runs;
  for (int count : counts) {
    RegisterFigures device;
    runs.push_back(runRoad(work, count, &device));
    printRun(runs.back(), trip);
    if (novitusRoad) printWireShare(runs.back(), device);
  }
  printPeakGrowth(runs);
  CoUninitialize();
  std::error_code error;
  fs::remove_all(work.folder, error);
  return 0;
}
