// What the road and command benchmarks share: a private folder with a registry and a rendezvous folder of its own,
// a driver folder whose device program is the probe (bench/road/probe.cpp), the probe's log of the device program's
// runs, the time, and a receipt of many lines.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace dob::bench {

int64_t nowNs();  // the steady clock, as the probe notes it
double secondsBetween(int64_t start, int64_t end);

// The benchmark's private folder, made under the system's temporary folder: a registry (DOBMAR_REGISTRY) and a
// rendezvous folder (XDG_RUNTIME_DIR) of its own, a data folder, and a driver folder whose Uni/devbase.exe is the
// probe, which notes every run of the device program in probe.log (DOB_ROAD_PROBE_LOG). The variables are set for
// this process and the programs it starts. False with `error` set when the folder cannot be made.
struct Workspace {
  std::filesystem::path folder;
  std::filesystem::path store() const { return folder / "devices.ini"; }
  std::filesystem::path data() const { return folder / "data"; }
  std::filesystem::path drivers() const { return folder / "drivers"; }
  std::filesystem::path probeLog() const { return folder / "probe.log"; }
};
bool makeWorkspace(const std::string& name, const std::filesystem::path& probe, Workspace& work, std::string& error);

// One run of the device program as the probe noted it.
struct ProgramRun {
  int64_t start = 0, end = 0;  // steady clock, ns
  double cpu = 0;              // s
  long maxRssKb = 0;
};
// The runs the probe's log holds that started at `since` or later.
std::vector<ProgramRun> programRunsSince(const std::filesystem::path& log, int64_t since);

// A receipt document (host/README.md, "Document files") numbered "PA <number>/2024" of `lines` goods lines at VAT
// rate 1. False with `error` set when the file cannot be written.
bool writeReceipt(const std::filesystem::path& file, int lines, int number, std::string& error);

}  // namespace dob::bench
