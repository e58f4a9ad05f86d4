// The soak of the cross-process layer in the test suite: a minute in sanitized builds, twenty seconds otherwise
// (DOB_REMOTE_SOAK_SECONDS=N for another length; dob_com_remote_soak runs it by hand for minutes).
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/com/remote/tests/soak.h"

namespace remotetest {
namespace {

std::chrono::milliseconds soakDuration() {
  const char* text = std::getenv("DOB_REMOTE_SOAK_SECONDS");
  const long seconds = text != nullptr ? std::strtol(text, nullptr, 10) : 0;
  return std::chrono::seconds(seconds > 0 ? seconds : REMOTE_SOAK_DEFAULT_SECONDS);
}

TEST(RemoteSoak, EveryEndedPeerIsLetGoWithinASecondAndTheServerKeepsServing) {
  SoakOptions options;
  options.duration = soakDuration();
  options.serverProgram = REMOTE_TEST_SERVER;
  const SoakReport report = runSoak(options);
  for (const auto& failure : report.failures) ADD_FAILURE() << failure;
  EXPECT_GT(report.phases, 1);
  EXPECT_GT(report.peers, 10);
  EXPECT_GT(report.halfClosed, 0);
  EXPECT_GT(report.killedCallers, 0);
  EXPECT_GT(report.anchorCalls, 0);
  RecordProperty("peers", report.peers);
  RecordProperty("killedCallers", report.killedCallers);
}

}  // namespace
}  // namespace remotetest
