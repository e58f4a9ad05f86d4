// The road of the THERMAL tests: dobhost, the real program, with the in-process direct-printer driver registered and
// device 1, "Drukarka Thermal", configured on a simulated THERMAL's port. A test class gives the simulator its line.
// Its target defines DOB_DOBREGSVR and DOB_DIRECTPRINTER_MODULE.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <filesystem>

#include "host/commands.h"
#include "host/tests/roadfixture.h"
#include "host/tests/runcaptured.h"
#include "simulators/common/simulator.h"

namespace dob::host::testing {

class ThermalRoad : public DobhostRoad {
 protected:
  // The driver and the simulated printer convert local times on two threads; with TZ set the C library reads the
  // zone once.
  static void SetUpTestSuite() {
    ::setenv("TZ", ":/etc/localtime", 0);
    ::tzset();
  }

  void SetUp() override {
    simulator().start();
    std::filesystem::create_directories(folder / "data");
    ::setenv("DOBMAR_REGISTRY", (folder / "registry.db").c_str(), 1);
    ::setenv("DOB_SLEEP_SCALE", "0.01", 0);  // the port's fixed pause before it closes in a hundredth of its time
    const Outcome registered = runCaptured(DOB_DOBREGSVR, {DOB_DIRECTPRINTER_MODULE}, folder.path());
    ASSERT_EQ(registered.status, 0) << registered.err;
    configureDevice();
  }
  void TearDown() override { simulator().stop(); }

  // Device 1 of the store on the simulated printer's port, its data folder the test's data.
  void configureDevice() {
    const Outcome configured =
        dobhost({"configure", "--name", "Drukarka Thermal", "--model", "POSNET THERMAL 2001", "--driver", "Thermal",
                 "--medium", simulator().portName(), "--data", (folder / "data").string(), "--vat-map", "65:1,66:2"});
    ASSERT_EQ(configured.status, kExitOk) << configured.err;
  }

  // The simulated printer's port, over the line the test class chose.
  virtual dob::sim::Simulator& simulator() = 0;
};

}  // namespace dob::host::testing
