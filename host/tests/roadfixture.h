// The fixture of the road tests that drive dobhost, the real program: a folder of the test's own with its device
// store (devices.ini), and dobhost run there on that store. The test target names the program (DOBHOST_PROGRAM).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "host/tests/runcaptured.h"
#include "host/tests/testutil.h"

namespace dob::host::testing {

class DobhostRoad : public ::testing::Test {
 protected:
  std::filesystem::path store() const { return folder / "devices.ini"; }
  // dobhost with the arguments, on the test's store.
  Outcome dobhost(std::vector<std::string> arguments) {
    return runDobhost(DOBHOST_PROGRAM, folder.path(), store(), std::move(arguments));
  }
  // One operation on the store's device 1.
  Outcome operation(const std::string& command, const std::vector<std::string>& more = {}) {
    return runOnDevice1(DOBHOST_PROGRAM, folder.path(), store(), command, more);
  }

  TempFolder folder;
};

}  // namespace dob::host::testing
