// The THERMAL road under the printer's faults: dobhost on a simulated THERMAL behind a line that can lose or delay
// one of its answers (sim::FaultyLine, passing everything until a test arms it), the printer switched off and on as a
// chosen frame reaches it, dobhost killed then or waiting for it, and the driver's settings of device 1 changed in the
// store. The printer's answers time out in a tenth of their time. Its target links directprinterconfig.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "configlibs/directprinterconfig/configthermal.h"
#include "host/store.h"
#include "host/tests/faultrun.h"
#include "host/tests/runcaptured.h"
#include "host/tests/thermalroad.h"
#include "simulators/common/simulator.h"
#include "simulators/thermal/linefault.h"
#include "simulators/thermal/printer.h"

namespace dob::host::testing {

// Whether a sample of the fault tables' rows runs (DOB_FAULT_TABLE=sample, set by the sanitizer presets).
inline bool faultTableSampled() {
  const char* table = std::getenv("DOB_FAULT_TABLE");
  return table != nullptr && std::string(table) == "sample";
}

// How dobhost meets the printer's going off.
enum class HostAtRestart {
  killed,     // killed as the frame reaches the printer; the printer switched on after
  waitsBack,  // waits for the printer's answer; the printer is switched on while it waits
  givesUp,    // waits until it gives up; the printer is switched on after
};

class ThermalFaultRoad : public ThermalRoad {
 protected:
  // The driver's settings record of device 1, written back by a first operation (the connection test), then changed
  // in the store.
  void changeSettings(const std::function<void(thermal::CCzConfigDataThermal&)>& change) {
    ASSERT_EQ(operation("test").status, kExitOk);
    HostStore kept;
    std::string error;
    ASSERT_TRUE(loadStore(store(), kept, error)) << error;
    DeviceConfiguration* device = kept.findDevice(1);
    ASSERT_NE(device, nullptr);
    ASSERT_EQ(device->settings.size(), thermal::CCzConfigDataThermal::kSize);
    thermal::CCzConfigDataThermal settings;
    settings.fromBytes(device->settings.data());
    change(settings);
    settings.toBytes(device->settings.data());
    ASSERT_TRUE(saveStore(store(), kept, error)) << error;
  }

  // The confirmation time for a host that meets a restart as `host`: the longest (10 minutes) where the printer comes
  // back while dobhost waits, none where it does not.
  static int32_t confirmationMinutes(HostAtRestart host) { return host == HostAtRestart::waitsBack ? 10 : 0; }

  // dobhost runs `command` on device 1 with `more`, the printer going off as the `occurrence`th frame `mnemonic`
  // reaches it (the frame lost), met by dobhost as `host` says; the printer is on again after it. That run.
  Outcome runWithTheRestart(const std::string& command, const std::vector<std::string>& more, const char* mnemonic,
                            int occurrence, HostAtRestart host) {
    if (host == HostAtRestart::killed) {
      printer_.switchOffAtFrame(mnemonic, occurrence, killDobhost);
      const Outcome killed = operation(command, more);
      EXPECT_EQ(killed.status, 128 + SIGKILL) << killed.out << killed.err;
      EXPECT_FALSE(printer_.poweredOn()) << "the printer did not meet the frame";
      printer_.switchOn();
      return killed;
    }
    const size_t offBefore = printer_.bytesWhileOff();
    printer_.switchOffAtFrame(mnemonic, occurrence);
    std::vector<std::string> arguments{command, "--device", "1", "--store=" + store().string()};
    arguments.insert(arguments.end(), more.begin(), more.end());
    const std::filesystem::path out = folder / "run.out";
    const std::filesystem::path err = folder / "run.err";
    const pid_t pid = startCaptured(DOBHOST_PROGRAM, arguments, out, err);
    if (host == HostAtRestart::waitsBack) {
      // The driver has asked the printer at least once while it was off: it is waiting for the answer.
      EXPECT_TRUE(waitFor([&] { return printer_.bytesWhileOff() > offBefore; }, pid)) << "the printer did not go off";
      printer_.switchOn();
    }
    const Outcome run = waitCaptured(pid, out, err);
    if (host == HostAtRestart::givesUp) {
      EXPECT_FALSE(printer_.poweredOn()) << "the printer did not meet the frame\n" << run.out;
      printer_.switchOn();
    }
    return run;
  }

  // Whether the process `pid`, a child of the test, has ended (it is gone, or a zombie not yet waited for).
  static bool ended(pid_t pid) {
    const std::optional<dob::os::ProcessStatus> status = dob::os::processStatus(pid);
    return !status || status->ended;
  }
  // Waits until the condition holds or dobhost `pid` has ended; whether the condition holds.
  static bool waitFor(const std::function<bool()>& condition, pid_t pid) {
    while (!condition()) {
      if (ended(pid)) return condition();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  // The printer's registered receipts of the document `number` (its number in the footer's first line).
  size_t registeredOf(const std::string& number) const { return registeredReceiptsOf(printer_, number); }

  dob::sim::Simulator& simulator() override { return simulator_; }

  const ScopedEnvironment timeouts_{{"DOB_TIMEOUT_SCALE", "0.1"}};
  dob::sim::thermal::ThermalPrinter printer_;
  dob::sim::thermal::FaultyLine line_{printer_};
  dob::sim::Simulator simulator_{line_};
};

}  // namespace dob::host::testing
