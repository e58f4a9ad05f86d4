// The Novitus fast read (the register clears each sales record as the computer acknowledges it), timed whole, run
// by hand: the device program reads N records from the simulated PS3000 on a pseudo-terminal, from its start to its
// end, less its fixed pauses, against the wire time its frames take at the register's configured speed (19200
// bit/s, ten bits a byte, both ways). Each record's line of the sales clearing journal is on the disk (synced)
// before the acknowledgement that clears it goes out: the time measured holds every one of those syncs, and the
// benchmark prints beside it what as many synced appends of one journal line cost alone in the same folder.
//
// The data folder is made in the folder given (the current one by default): it must lie on the file system whose
// syncs are to be measured (a memory file system syncs for nothing).
//
//   build/<dir>/bench/sales/fastread_bench [--folder DIR] [N ...]   (records per run; default 300 3000)
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "devprogram/tests/runner.h"
#include "framework/schemas/salesjournal.h"
#include "platform/os/files.h"
#include "platform/os/linejournal.h"
#include "platform/os/process.h"
#include "plugins/skeleton/configfile.h"
#include "plugins/skeleton/suconfig.h"
#include "simulators/common/simulator.h"
#include "simulators/novitus/ps3000.h"

namespace {

namespace fs = std::filesystem;
namespace sim = dob::sim::novitus;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "fastread_bench: %s\n", what.c_str());
  std::exit(1);
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string key(int plu) {
  char text[16];
  std::snprintf(text, sizeof text, "%05d", plu);
  return text;
}

void write(const fs::path& file, const std::string& bytes) {
  std::error_code error;
  if (!dob::os::writeWholeFile(file, bytes, error)) fail(file.string() + ": " + error.message());
}

// The fixed pauses the device program noted (lines "<program> <milliseconds>"), in seconds.
double pausedSeconds(const fs::path& log) {
  std::ifstream in(log);
  std::string program;
  long long ms = 0;
  double total = 0;
  while (in >> program >> ms) total += static_cast<double>(ms) / 1000;
  return total;
}

struct Run {
  double wall = 0, paused = 0, wire = 0, syncsAlone = 0;
  std::size_t bytes = 0;
};

Run timeFastRead(const fs::path& folder, int records) {
  sim::Ps3000 reg;
  reg.setCapacity(static_cast<std::size_t>(records) + 16);
  for (int plu = 1; plu <= records; ++plu) {
    reg.program(sim::Plu{key(plu), "Towar " + std::to_string(plu), 100, 'A', '3', 0x08u, 1, "", 0, {}});
    reg.sell(key(plu), sim::GoodsSales{100 + plu % 900, 1000});
  }
  dob::sim::Simulator simulator(reg);
  simulator.start();
  plugnovitus::SUConfig config{};
  plugnovitus::setDefaultConfig(config);
  std::strncpy(config.port, simulator.portName().c_str(), sizeof config.port - 1);
  config.fastSalesRead = 1;
  const std::vector<uint8_t> bytes = dob::plugin::configFileContent(dob::plugin::recordBytes(config));
  write(folder / dob::plugin::kConfigFileName, std::string(bytes.begin(), bytes.end()));
  write(folder / "ster_uni.xml",
        devprogram_test::dataFile(devprogram_test::operation::kSalesRead, "", "devbase_PS3000"));
  const fs::path pauses = fs::absolute(folder / "pauses.log");
  fs::remove(pauses);
  setenv("DOB_PAUSE_LOG", pauses.c_str(), 1);
  std::error_code error;
  const auto start = std::chrono::steady_clock::now();
  const auto code = dob::os::runProcess({devprogram_test::kStage / "devbase.exe", {""}, folder}, error);
  Run run;
  run.wall = secondsSince(start);
  unsetenv("DOB_PAUSE_LOG");
  if (!code || *code != 0) fail("the device program failed: " + error.message());
  const std::string report = dob::os::readWholeFile(folder / "raport.xml", error).value_or("");
  if (report.find("<Typ>OK</Typ>") == std::string::npos) fail("the read did not end OK:\n" + report);
  if (reg.goodsSales(key(records)) != sim::GoodsSales{}) fail("the register was not cleared");
  run.paused = pausedSeconds(pauses);
  run.bytes = simulator.receivedBytes() + simulator.sentBytes();
  run.wire = static_cast<double>(run.bytes) * 10.0 / config.speed;
  simulator.stop();
  // As many synced appends of one journal line, alone, in the same folder.
  const fs::path alone = folder / "osobno.txt";
  const auto syncStart = std::chrono::steady_clock::now();
  for (int i = 0; i <= records; ++i) {
    if (!dob::os::appendLineJournal(alone, "P\tT\t10000\t10000\t" + key(i), error)) fail(error.message());
  }
  run.syncsAlone = secondsSince(syncStart);
  fs::remove(alone);
  fs::remove(folder / dob::schemas::sales::kJournalFile);
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path base = ".";
  std::vector<int> counts;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--folder") == 0 && i + 1 < argc) {
      base = argv[++i];
    } else {
      const int records = std::atoi(argv[i]);
      if (records < 1 || records > 99999) fail("records per run: 1 to 99999");
      counts.push_back(records);
    }
  }
  if (counts.empty()) counts = {300, 3000};
  std::string pattern = (base / "fastread-bench.XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) fail("cannot make a folder in " + base.string());
  const fs::path folder = pattern;
  for (const int records : counts) {
    const Run run = timeFastRead(folder, records);
    std::printf("fast read of %d records: %.2f s start to end, %.2f s of pauses, %zu bytes (wire %.2f s at 19200 "
                "bit/s); %d synced journal appends alone: %.2f s\n",
                records, run.wall, run.paused, run.bytes, run.wire, records + 1, run.syncsAlone);
    std::printf("RATIO sales.fastread.%d %.4f - the fast read of %d records, start to end, less the protocol pauses, "
                "each record's journal line synced before its acknowledgement, against the wire time\n",
                records, (run.wall - run.paused) / run.wire, records);
    std::printf("RATIO sales.fastread.syncs.%d %.4f - as many synced appends of one journal line, alone, against the "
                "same wire time\n",
                records, run.syncsAlone / run.wire);
  }
  std::error_code error;
  fs::remove_all(folder, error);
  return 0;
}
