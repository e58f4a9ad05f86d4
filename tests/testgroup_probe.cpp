// Three cases for the test of cmake/test-group.sh. Each passes, unless the environment makes the second end the
// process at once with status 0 (DOB_PROBE_EXIT) or fail (DOB_PROBE_FAIL).
#include <gtest/gtest.h>

#include <cstdlib>

TEST(Probe, First) { SUCCEED(); }

TEST(Probe, Second) {
  if (std::getenv("DOB_PROBE_EXIT") != nullptr) std::exit(0);
  EXPECT_EQ(std::getenv("DOB_PROBE_FAIL"), nullptr);
}

TEST(Probe, Third) { SUCCEED(); }
