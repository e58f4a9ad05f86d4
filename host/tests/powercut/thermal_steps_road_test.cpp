// Power cuts at the steps of a THERMAL print that are no frame on the printer's line: dobhost, the real program,
// prints a receipt through the in-process direct-printer driver on a simulated THERMAL, and the power goes at one of
// the driver's or the host's own steps: the port taken, each write of the receipt journal (the receipt named, the
// end about to go out, registered), telling the host (its wydruki.csv stored), the journal letting go of the receipt.
// Every file is then what a disk holds after the cut (host/tests/powercut) and the user prints the document again:
// the printer holds its receipt exactly once, the retry says "registered" (or, where the end went out before the cut
// and the printer's word on it could not be read, that the registration is left to the user), and no stored answer
// says otherwise of a receipt the printer registered. By default a few steps; DOB_KILL_TABLE=full every one.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "host/commands.h"
#include "host/tests/powercut/printtable.h"
#include "host/tests/roadfixture.h"
#include "host/tests/thermalroad.h"
#include "host/tests/runcaptured.h"
#include "host/tests/testutil.h"
#include "simulators/common/simulator.h"
#include "simulators/thermal/printer.h"

namespace dob::host {
namespace {

namespace sim = dob::sim::thermal;
using testing::Outcome;

class ThermalStepsPowerCut : public testing::ThermalRoad {
 protected:
  void SetUp() override {
    ThermalRoad::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(operation("test").status, kExitOk);
  }
  dob::sim::Simulator& simulator() override { return simulator_; }

  // The road of the table: a receipt of two goods lines and a returnable bottle, numbered as asked.
  dob::powercut::PrintRoad road() {
    dob::powercut::PrintRoad road;
    road.folder = folder.path();
    road.document = [this](const std::string& number) {
      const std::filesystem::path file = folder / ("paragon " + number.substr(3, 3) + ".txt");
      testing::writeText(file, "[document]\nnumber = " + number + "\npaidCard = 15.48\n[positions]\n"
                               "Nazwa;Typ;VAT;Ilosc;Cena\nChleb;1;2;1;4.50\nPiwo;1;1;2;4.99\nButelka;4;1;2;0.50\n");
      return file.string();
    };
    road.print = [this](const std::string& file) { return operation("print", {"--document", file}); };
    road.registered = [this](const std::string& number) {
      const std::vector<sim::Receipt> receipts = printer_.receipts();
      return static_cast<size_t>(std::count_if(receipts.begin(), receipts.end(), [&](const sim::Receipt& r) {
        return r.end == sim::Receipt::End::payments && !r.footer.empty() && r.footer[0] == "#" + number;
      }));
    };
    road.settle = [this] { EXPECT_TRUE(simulator_.waitUntilReceived(std::chrono::seconds(60))); };
    road.undetermined = testing::kLeftToTheUser;
    return road;
  }

  sim::ThermalPrinter printer_;
  dob::sim::Simulator simulator_{printer_};
};

// The steps of a receipt, in the order the print passes them.
const std::vector<std::string> kReceiptSteps = {
    "driver:port-locked",             // before the printer was spoken to
    "thermal:receipt-opened",         // the journal names the receipt, which is open in the printer
    "thermal:line-sent@1",            // a goods line printed
    "thermal:line-sent@2",            // both goods lines printed
    "thermal:package-sent",           // the bottle printed, the end not sent
    "thermal:end-journalled",         // the journal names the end, which has not gone out
    "thermal:end-sent",               // the end went out, its confirmation not read
    "thermal:end-confirmed",          // the printer confirmed the end, the journal not told
    "thermal:registered-journalled",  // the journal says registered, the host not told
    "driver:host-told",               // the host stored "registered" in wydruki.csv, the journal names the receipt
    "driver:journal-confirmed",       // stored and the journal let go of it, the port not yet closed
};

TEST_F(ThermalStepsPowerCut, APowerCutAtAnyStepOfAReceiptLeavesItRegisteredOnceAndTheRetryToldTheTruth) {
  dob::powercut::runPrintStepPowerCutTable(
      road(), kReceiptSteps, {"thermal:end-journalled", "thermal:registered-journalled", "driver:host-told"});
  EXPECT_FALSE(printer_.receiptOpen());
}

// The first receipt of a device made as README.md leads (configure, which makes the data folder, then print, whose
// driver makes the device's folder for its receipt journal): the journal outlives a cut however new its folder is.
TEST_F(ThermalStepsPowerCut, APowerCutAtAStepOfANewDevicesFirstReceiptLeavesItRegisteredOnceAndTheRetryToldTheTruth) {
  dob::powercut::PrintRoad firstReceipt = road();
  firstReceipt.newDevice = [this] { configureDevice(); };
  dob::powercut::runPrintStepPowerCutTable(
      firstReceipt, kReceiptSteps,
      {"thermal:end-journalled", "thermal:end-confirmed", "thermal:registered-journalled", "driver:host-told"}, true);
  EXPECT_FALSE(printer_.receiptOpen());
}

}  // namespace
}  // namespace dob::host
