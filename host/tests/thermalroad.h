// The road of the THERMAL tests: dobhost, the real program, with the in-process direct-printer driver registered and
// device 1, "Drukarka Thermal", configured on a simulated THERMAL's port. A test class gives the simulator its line.
// Its target defines DOB_DOBREGSVR and DOB_DIRECTPRINTER_MODULE.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "host/commands.h"
#include "host/document.h"
#include "host/tests/ledgertable.h"
#include "host/tests/roadfixture.h"
#include "platform/os/process.h"
#include "host/tests/runcaptured.h"
#include "platform/text/fields.h"
#include "simulators/common/simulator.h"
#include "simulators/thermal/printer.h"

namespace dob::host::testing {

// Ends the dobhost this test process started, with SIGKILL, as a crash or a power cut would end it: no destructor,
// no answer to the driver's host.
inline void killDobhost() {
  for (const long pid : dob::os::childrenNamed(::getpid(), "dobhost")) ::kill(static_cast<pid_t>(pid), SIGKILL);
}

// The receipts of the document `number` (its number in the footer's first line) the printer registered: ended by
// their payments, not cancelled.
inline size_t registeredReceiptsOf(const dob::sim::thermal::ThermalPrinter& printer, const std::string& number) {
  const std::vector<dob::sim::thermal::Receipt> receipts = printer.receipts();
  return static_cast<size_t>(std::count_if(receipts.begin(), receipts.end(), [&](const dob::sim::thermal::Receipt& r) {
    return r.end == dob::sim::thermal::Receipt::End::payments && !r.footer.empty() && r.footer[0] == "#" + number;
  }));
}

// What dobhost says of a print whose registration the printer could not tell, before the command of the verdict.
inline constexpr const char kLeftToTheUser[] = "Rejestracja fiskalna dokumentu: nieustalona";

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

  // A receipt of bread and two beers paid by card (14.48), numbered `number`, in the file `name` of the test's
  // folder; its path.
  std::string receiptFile(const std::string& name, const std::string& number) {
    const std::filesystem::path file = folder / name;
    writeText(file, "[document]\nnumber = " + number + "\npaidCard = 14.49\n[positions]\n"
                    "Nazwa;Typ;VAT;Ilosc;Cena\nChleb;1;2;1;4.50\nPiwo;1;1;2;4.99\n");
    return file.string();
  }

  // A print of the document `number` on device 1 that the driver left to the user: it says so with the command of the
  // verdict, answers nothing, stores nothing and fails.
  static void expectLeftToTheUser(const Outcome& print, const std::string& number) {
    EXPECT_NE(print.status, kExitOk) << print.out << print.err;
    EXPECT_NE(print.out.find(kLeftToTheUser), std::string::npos) << print.out;
    EXPECT_NE(print.out.find("dobhost receipt-outcome --device 1 --number " + dob::text::shellWord(number) +
                             " --registered yes|no"),
              std::string::npos)
        << print.out;
    EXPECT_EQ(print.out.find("Dokument zarejestrowany fiskalnie:"), std::string::npos) << print.out;
  }
  // The user, having checked the printer's copy, records whether it registered the document `number` of device 1,
  // giving the document's file as the print did (`print` holds "--document", file); then `print` prints it again:
  // answered from the ledger, or printed anew. That print.
  Outcome printAfterTheVerdict(const std::string& number, bool registered, const std::vector<std::string>& print) {
    const auto file = std::find(print.begin(), print.end(), "--document");
    const bool given = file != print.end() && file + 1 != print.end();
    const Outcome verdict = giveVerdict(number, registered ? "yes" : "no", given ? file[1] : std::string());
    EXPECT_EQ(verdict.status, kExitOk) << verdict.out << verdict.err;
    return operation("print", print);
  }
};

}  // namespace dob::host::testing
