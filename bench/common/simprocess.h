// A simulated device in a process of its own (sim-novitus, sim-elemis, sim-thermal ...), on a pseudo-terminal
// linked at a path, with its journal of every byte written when it ends; and the port name that stands for it.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bench/common/journal.h"

namespace dob::bench {

struct SimulatorProcess {
  pid_t pid = -1;
  std::filesystem::path link, journal;
};

// Starts `program` with `options`, --link and --journal (its standard output to /dev/null) and waits for its link.
// False with `error` set when it does not start or makes no port within 5 s.
bool startSimulator(const std::filesystem::path& program, const std::vector<std::string>& options,
                    SimulatorProcess& simulator, std::string& error);

// What a simulator did: its CPU time and the bytes of its journal.
struct SimulatorFigures {
  double cpu = 0;
  Transfers transfers;
};

// Ends the simulator (SIGTERM), waits for it and reads its journal (at most `maxBytes` device bytes).
bool stopSimulator(const SimulatorProcess& simulator, std::size_t maxBytes, SimulatorFigures& figures,
                   std::string& error);

// Points a port name (COMn) at a path in the registry this process and its children use.
bool mapPort(const std::string& name, const std::filesystem::path& path, std::string& error);

}  // namespace dob::bench
