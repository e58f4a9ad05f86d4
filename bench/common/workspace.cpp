/*
 * Sets up and reads back what a benchmark run shares. makeWorkspace makes a private folder under
 * the system temporary folder, links the probe in as the device program and points the registry,
 * rendezvous and probe-log variables of this process at that folder. programRunsSince reads back
 * the lines the probe appended to that log. writeReceipt writes a receipt document for the driver
 * to print.
 */
#include "bench/common/workspace.h"

#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/os/files.h"

namespace dob::bench {

namespace fs = std::filesystem;

int64_t nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Both ends are nowNs() values, so 1500000000 ns apart gives 1.5 s.
double secondsBetween(int64_t start, int64_t end) { return static_cast<double>(end - start) / 1e9; }

bool makeWorkspace(const std::string& name, const fs::path& probe, Workspace& work, std::string& error) {
  std::string pattern = (fs::temp_directory_path() / (name + "-XXXXXX")).string();
  // mkdtemp rewrites the six X's in place and makes the folder; the comma expression sets `error`
  // and returns false in one statement.
  if (::mkdtemp(pattern.data()) == nullptr) return error = "cannot make a private folder", false;
  work.folder = pattern;
  // One error code carries the first failure: each later step runs only while it is clear, so the
  // message names the step that failed.
  std::error_code failed;
  fs::create_directories(work.folder / "run", failed);
  // XDG_RUNTIME_DIR is pointed here, and a runtime folder should be reachable by its owner alone.
  if (!failed) fs::permissions(work.folder / "run", fs::perms::owner_all, failed);
  if (!failed) fs::create_directories(work.data(), failed);
  if (!failed) fs::create_directories(work.drivers() / "Uni", failed);
  // Through this link, running the driver folder's device program runs the probe.
  if (!failed) fs::create_symlink(probe, work.drivers() / "Uni" / "devbase.exe", failed);
  if (failed) return error = work.folder.string() + ": " + failed.message(), false;
  ::setenv("DOBMAR_REGISTRY", (work.folder / "registry.db").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", (work.folder / "run").c_str(), 1);
  ::setenv("DOB_ROAD_PROBE_LOG", work.probeLog().c_str(), 1);
  return true;
}

std::vector<ProgramRun> programRunsSince(const fs::path& log, int64_t since) {
  std::vector<ProgramRun> runs;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string name;
    long long user = 0, system = 0;
    int status = 0;
    ProgramRun run;
    // Lines with fewer than seven fields or with non-numeric ones are skipped; a missing log gives
    // an empty list.
    if (!(fields >> name >> run.start >> run.end >> user >> system >> run.maxRssKb >> status)) continue;
    // The probe writes CPU times in microseconds: 1500000 user plus 500000 system gives 2.0 s.
    run.cpu = static_cast<double>(user + system) / 1e6;
    if (run.start >= since) runs.push_back(run);
  }
  return runs;
}

bool writeReceipt(const fs::path& file, int lines, int number, std::string& error) {
  std::string text = "[document]\nnumber = PA " + std::to_string(number) + "/2024\n[positions]\nNazwa;VAT;Ilosc;Cena\n";
  for (int i = 1; i <= lines; ++i) {
    char line[64];
    // For i = 5 this gives "Towar 005;1;3;6.05"; with `lines` below 1 only the header is written.
    std::snprintf(line, sizeof line, "Towar %03d;1;%d;%d.%02d\n", i, 1 + i % 3, 1 + i % 40, i % 100);
    text += line;
  }
  std::error_code failed;
  if (!dob::os::writeWholeFile(file, text, failed)) return error = file.string() + ": " + failed.message(), false;
  return true;
}

}  // namespace dob::bench
