/*
 * Reads process figures from Linux /proc text files and from getrusage. statFields parses the stat
 * line and cpuSeconds indexes into it. peakRssKb scans status for the VmHWM line. resetOwnPeakRss
 * writes to clear_refs so that a later peak reading starts from the current resident size.
 */
#include "bench/common/procstats.h"

#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace dob::bench {

namespace {

// The fields of /proc/<pid>/stat after the command name (which may hold blanks): field 3 (state) first.
std::vector<std::string> statFields(pid_t pid, std::string* name = nullptr) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  std::getline(in, text);
  const size_t open = text.find('(');
  // The last ')' is searched for, so a command name that holds ')' or blanks cannot shift the
  // fields that follow it.
  const size_t close = text.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return {};
  if (name != nullptr) *name = text.substr(open + 1, close - open - 1);
  std::istringstream rest(text.substr(close + 1));
  std::vector<std::string> fields;
  for (std::string field; rest >> field;) fields.push_back(field);
  return fields;
}

double seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

}  // namespace

long peakRssKb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    // The rest of the line looks like "\t 5120 kB"; stol skips the leading blanks and stops at "
    // kB", giving 5120.
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

double cpuSeconds(pid_t pid) {
  const auto fields = statFields(pid);
  // Fewer fields means the file could not be read, for example because the process has ended, so
  // the result is 0.
  if (fields.size() < 13) return 0;
  // utime and stime are fields 14 and 15 of the line, 12 and 13 after the name.
  const double ticks = std::stod(fields[11]) + std::stod(fields[12]);
  // The ticks are divided by the clock rate, so 250 ticks at 100 per second give 2.5 s.
  return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

double ownCpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

bool resetOwnPeakRss() {
  std::ofstream out("/proc/self/clear_refs");
  // The value 5 tells the kernel to reset the peak resident size.
  out << "5";
  out.flush();
  return static_cast<bool>(out);
}

}  // namespace dob::bench
