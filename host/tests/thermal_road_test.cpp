// The direct fiscal printer on the same road as the fiscal-printer driver: dobhost, the real program, loads the
// in-process direct-printer driver (registered with dobregsvr, its built-in model "POSNET THERMAL 2001"), which
// talks to a simulated THERMAL on a pseudo-terminal in this process. What the printer printed is checked.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "host/commands.h"
#include "host/tests/faultrun.h"
#include "host/tests/runcaptured.h"
#include "host/tests/testutil.h"
#include "simulators/common/simulator.h"
#include "simulators/thermal/printer.h"

namespace dob::host {
namespace {

namespace sim = dob::sim::thermal;
using testing::Outcome;
using testing::runCaptured;
using testing::writeText;

class ThermalRoadTest : public ::testing::Test {
 protected:
  // The driver and the simulated printer convert local times on two threads; with TZ set the C library reads
  // the zone once.
  static void SetUpTestSuite() {
    ::setenv("TZ", ":/etc/localtime", 0);
    ::tzset();
  }

  void SetUp() override {
    simulator_.start();
    std::filesystem::create_directories(folder / "data");
    setenv("DOBMAR_REGISTRY", (folder / "registry.db").c_str(), 1);
    setenv("DOB_SLEEP_SCALE", "0.01", 0);  // the port's fixed pause before it closes in a hundredth of its time
    const Outcome registered = runCaptured(DOB_DOBREGSVR, {DOB_DIRECTPRINTER_MODULE}, folder.path());
    ASSERT_EQ(registered.status, 0) << registered.err;
    const Outcome configured =
        dobhost({"configure", "--name", "Drukarka Thermal", "--model", "POSNET THERMAL 2001", "--driver", "Thermal",
                 "--medium", simulator_.portName(), "--data", (folder / "data").string(), "--vat-map", "65:1,66:2"});
    ASSERT_EQ(configured.status, kExitOk) << configured.err;
  }
  void TearDown() override { simulator_.stop(); }

  Outcome dobhost(std::vector<std::string> arguments) {
    return testing::runDobhost(DOBHOST_PROGRAM, folder.path(), folder / "devices.ini", std::move(arguments));
  }
  Outcome operation(const std::string& command, const std::vector<std::string>& more = {}) {
    return testing::runOnDevice1(DOBHOST_PROGRAM, folder.path(), folder / "devices.ini", command, more);
  }

  testing::TempFolder folder;
  sim::ThermalPrinter printer_;
  dob::sim::Simulator simulator_{printer_};
};

TEST_F(ThermalRoadTest, DobhostTestsPrintsAReceiptReportsAndChecksGoodsOnTheThermal) {
  const Outcome tested = operation("test");
  EXPECT_EQ(tested.status, kExitOk) << tested.out << tested.err;

  // The device's VAT map names the printer's rate letters: host rate 1 is 'A', 2 is 'B'.

  writeText(folder / "paragon.txt", "[document]\nnumber = PA 7/2024\npaidCard = 14.49\n[positions]\n"
                                    "Nazwa;Typ;VAT;Ilosc;Cena\nChleb;1;2;1;4.50\nPiwo;1;1;2;4.99\n");
  const Outcome printed = operation("print", {"--document", (folder / "paragon.txt").string()});
  EXPECT_EQ(printed.status, kExitOk) << printed.out << printed.err;
  EXPECT_NE(printed.out.find("Dokument zarejestrowany fiskalnie: tak"), std::string::npos) << printed.out;
  const std::vector<sim::Receipt> receipts = printer_.receipts();
  ASSERT_EQ(receipts.size(), 1u);
  EXPECT_EQ(receipts[0].end, sim::Receipt::End::payments);
  ASSERT_EQ(receipts[0].lines.size(), 2u);
  EXPECT_EQ(receipts[0].lines[0].name, "Chleb");
  EXPECT_EQ(receipts[0].lines[0].quantity, 1000);
  EXPECT_EQ(receipts[0].lines[0].price, 450);
  EXPECT_EQ(receipts[0].lines[0].rate, 'B');
  EXPECT_EQ(receipts[0].lines[1].name, "Piwo");
  EXPECT_EQ(receipts[0].lines[1].quantity, 2000);
  EXPECT_EQ(receipts[0].lines[1].value, 998);
  EXPECT_EQ(receipts[0].lines[1].rate, 'A');
  EXPECT_EQ(receipts[0].total, 1448);

  const Outcome reported = operation("report");
  EXPECT_EQ(reported.status, kExitOk) << reported.out << reported.err;
  EXPECT_EQ(printer_.reports().size(), 1u);

  writeText(folder / "towary.csv", "Id;Nazwa;VAT;Ceny\n1;Chleb;2;1:4.50\n2;Piwo;1;1:4.99\n");
  const Outcome checked = operation("check-goods", {"--goods", (folder / "towary.csv").string()});
  EXPECT_EQ(checked.status, kExitOk) << checked.out << checked.err;
  EXPECT_NE(checked.out.find("Operacja: Sprawdzanie towar\xC3\xB3w"), std::string::npos) << checked.out;
  // The printer checked both goods under the rates the receipt locked them to, and took each.
  EXPECT_EQ(printer_.goodsChecked(), (std::vector<std::string>{"Chleb", "Piwo"}));
  EXPECT_EQ(printer_.goodsLock(), (std::map<std::string, char>{{"Chleb", 'B'}, {"Piwo", 'A'}}));
  EXPECT_NE(checked.out.find("powodzenia 2, niepowodzenia 0"), std::string::npos) << checked.out;
}

// Two hosts on one THERMAL: the second is refused at once, before it opens the printer's port.
TEST_F(ThermalRoadTest, ASecondHostIsRefusedWhileTheFirstWorks) {
  const testing::TwoHosts both = testing::twoHostsAtOnce(DOBHOST_PROGRAM, folder.path(), folder / "devices.ini",
                                                         {"test", "--device", "1"}, {"report", "--device", "1"},
                                                         "driver:port-locked");
  ASSERT_TRUE(both.held);
  EXPECT_EQ(both.second.status, 1) << both.second.out << both.second.err;
  EXPECT_NE(both.second.out.find("Urz\xC4\x85" "dzenie jest zaj\xC4\x99te: trwa na nim inna operacja"), std::string::npos) << both.second.out;
  EXPECT_EQ(both.first.status, kExitOk) << both.first.out << both.first.err;
  EXPECT_TRUE(printer_.reports().empty());  // the refused report reached no printer
}

}  // namespace
}  // namespace dob::host
