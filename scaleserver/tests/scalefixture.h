// A host in this process that drives the spawned scale server (hostfixture.h) with the test plug-in's scale
// model installed (testscale.h).
#pragma once

#include "registerserver/server/tests/hostfixture.h"
#include "scaleserver/tests/testscale.h"

namespace scaleservertest {

// The scale server registered, with the test plug-in's scale model installed from its descriptor file.
class ScaleHostTest : public regservertest::HostTest {
 protected:
  ScaleHostTest() : HostTest(DOB_SCALESERVER, CLSID_DodAZ) {}

  void SetUp() override {
    HostTest::SetUp();
    const auto descriptor = writeTestScaleDescriptor(regservertest::privateFolder());
    ASSERT_EQ(regservertest::runProgram(DOB_SCALESERVER, {"-install", descriptor.string()}), 0);
  }
};

}  // namespace scaleservertest
