// Reaches the step "test:step" as often as its argument says, printing the count before each, so that a test sees
// where DOB_KILL_AT ended it or DOB_HOLD_AT held it. Its clock is the one the environment asks for (DOB_SLEEP_SCALE,
// DOB_PAUSE_LOG), as the programs of the road have theirs.
#include <cstdio>
#include <cstdlib>

#include "platform/os/clock.h"
#include "platform/os/faultpoint.h"

int main(int argc, char** argv) {
  const dob::os::SleepScaleFromEnvironment clock;
  const long times = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 1;
  for (long i = 1; i <= times; ++i) {
    std::printf("%ld\n", i);
    std::fflush(stdout);
    dob::os::faultPoint("test:step");
  }
  return 0;
}
