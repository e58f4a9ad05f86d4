// What the benchmarks read about processes: peak memory and CPU time of a live process from /proc, of
// this process from getrusage.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace dob::bench {

// VmHWM of a live process in kB; 0 when it cannot be read.
long peakRssKb(pid_t pid);
// User plus system CPU time of a live process, its children not included; 0 when it cannot be read.
double cpuSeconds(pid_t pid);
// User plus system CPU time of this process (every thread), its children not included.
double ownCpuSeconds();
// Starts this process's peak-memory mark afresh (VmHWM := current RSS); false when the kernel refuses.
bool resetOwnPeakRss();

}  // namespace dob::bench
