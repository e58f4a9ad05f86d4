// dob_com_remote_soak [SECONDS]: the soak of the cross-process layer run by hand (default 300 seconds). Prints
// what it did and every failure; exit status 0 when the server let go of every ended peer's connection within a
// second and served throughout.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "platform/com/remote/tests/soak.h"

int main(int argc, char** argv) {
  long seconds = 300;
  if (argc > 2 || (argc == 2 && (seconds = std::strtol(argv[1], nullptr, 10)) <= 0)) {
    std::fprintf(stderr, "usage: dob_com_remote_soak [SECONDS]\n");
    return 2;
  }
  remotetest::SoakOptions options;
  options.duration = std::chrono::seconds(seconds);
  options.serverProgram = REMOTE_TEST_SERVER;
  const remotetest::SoakReport report = remotetest::runSoak(options);
  using std::chrono::duration_cast;
  using std::chrono::milliseconds;
  std::printf("%d phases, %d peers (%d shut their write side), %d callers killed, %d checked calls\n",
              report.phases, report.peers, report.halfClosed, report.killedCallers, report.anchorCalls);
  std::printf("slowest checked call %lld ms, slowest phase end %lld ms\n",
              static_cast<long long>(duration_cast<milliseconds>(report.slowestAnchorCall).count()),
              static_cast<long long>(duration_cast<milliseconds>(report.slowestEnd).count()));
  for (const auto& failure : report.failures) std::printf("FAILED: %s\n", failure.c_str());
  std::printf(report.passed() ? "passed\n" : "failed\n");
  return report.passed() ? 0 : 1;
}
