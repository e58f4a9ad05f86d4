// The direct fiscal printer on the same road as the fiscal-printer driver: dobhost, the real program, loads the
// in-process direct-printer driver (registered with dobregsvr, its built-in model "POSNET THERMAL 2001"), which
// talks to a simulated THERMAL on a pseudo-terminal in this process. What the printer printed is checked.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "host/commands.h"
#include "host/document.h"
#include "host/installed.h"
#include "host/store.h"
#include "host/tests/faultrun.h"
#include "host/tests/ledgerreadroad.h"
#include "host/tests/ledgertable.h"
#ifdef DOB_POWERCUT_TESTS
#include "host/tests/powercut/printtable.h"
#endif
#include "host/tests/roadfixture.h"
#include "host/tests/thermalroad.h"
#include "host/tests/runcaptured.h"
#include "host/tests/verdictroad.h"
#include "host/tests/testutil.h"
#include "platform/text/fields.h"
#include "simulators/common/simulator.h"
#include "simulators/thermal/linefault.h"
#include "simulators/thermal/printer.h"

namespace dob::host {
namespace {

namespace sim = dob::sim::thermal;
using testing::killDobhost;
using testing::kAnsweredFromTheLedger;
using testing::kLeftToTheUser;
using testing::Outcome;
using testing::registeredReceiptsOf;
using testing::runCaptured;
using testing::writeText;

class ThermalRoadTest : public testing::ThermalRoad {
 protected:
  dob::sim::Simulator& simulator() override { return simulator_; }

  // A receipt document of two goods lines, numbered `number`, in the test's folder; its file.
  std::string documentFile(const std::string& number) {
    return receiptFile("paragon " + std::to_string(++documents_) + ".txt", number);
  }
  // One coffee numbered `number`, issued on `issued` ("2026-03-02"); its path.
  std::string coffeeFile(const std::string& number, const std::string& issued) {
    const std::filesystem::path file = folder / ("kawa " + issued + ".txt");
    writeText(file, "[document]\nnumber = " + number + "\nissued = " + issued +
                        "\n[positions]\nNazwa;Typ;VAT;Ilosc;Cena\nKawa;1;1;1;9.00\n");
    return file.string();
  }
  // dobhost prints `file` on the device, killed at the fault point `step`.
  Outcome printKilledAt(const std::string& step, const std::string& file, const std::string& device = "1") {
    const testing::ScopedEnvironment kill({{"DOB_KILL_AT", step}});
    const Outcome killed = dobhost({"print", "--device", device, "--document", file});
    EXPECT_EQ(killed.status, 128 + SIGKILL) << killed.out << killed.err;
    return killed;
  }
  // The roads of the user's verdicts (verdictroad.h) on this printer.
  testing::VerdictRoad verdictRoad() {
    testing::VerdictRoad road = verdictRoadOnDevice1();
    road.registerWithoutAnswer = [this](const std::string& file) {
      printKilledAt("thermal:registered-journalled", file);
      EXPECT_TRUE(simulator_.waitUntilReceived(std::chrono::seconds(60)));
    };
    road.leaveToTheUser = [this](const std::string& file) {
      printKilledAt("thermal:end-sent", file);
      EXPECT_TRUE(simulator_.waitUntilReceived(std::chrono::seconds(60)));
    };
    road.leaveUnregistered = [this](const std::string& file) {
      printer_.switchOffAtFrame("$x", 1, killDobhost);  // the receipt's end lost with the receipt
      const Outcome killed = dobhost({"print", "--device", "1", "--document", file});
      EXPECT_EQ(killed.status, 128 + SIGKILL) << killed.out << killed.err;
      printer_.switchOn();
      EXPECT_TRUE(simulator_.waitUntilReceived(std::chrono::seconds(60)));
    };
    road.registered = [this](const std::string& number) { return registeredReceiptsOf(printer_, number); };
    road.coffee = "Nazwa;Typ;VAT;Ilosc;Cena\nKawa;1;1;1;9.00\n";
    road.tea = "Nazwa;Typ;VAT;Ilosc;Cena\nHerbata;1;1;1;7.00\n";
    road.otherIssueDateCode = "0x800004C4";
    road.setPrinterClockAhead = [this](std::chrono::seconds ahead) { printer_.setClockOffset(ahead); };
    return road;
  }

  sim::ThermalPrinter printer_;
  sim::FaultyLine line_{printer_};  // passes everything until a test arms a fault
  dob::sim::Simulator simulator_{line_};
  int documents_ = 0;
};

// A receipt saved in Windows-1250 is refused with its line and column and nothing is printed; with --encoding cp1250
// the fiscal receipt carries the names as written, never a '?'.
TEST_F(ThermalRoadTest, AReceiptInWindows1250IsRefusedThenPrintedAsWritten) {
  writeText(folder / "paragon.txt", "[document]\nnumber = PA 3/2024\n[positions]\nNazwa;Typ;VAT;Ilosc;Cena\n"
                                    "\xA3oso\x9C w\xEA" "dzony;1;2;1;9.99\n");
  const std::vector<std::string> print{"--document", (folder / "paragon.txt").string()};
  const Outcome refused = operation("print", print);
  EXPECT_EQ(refused.status, kExitFiles) << refused.out << refused.err;
  EXPECT_NE(refused.err.find("paragon.txt: line 5, column 1: the byte 0xA3 is not UTF-8 (in Windows-1250 it is "
                             "'\xC5\x81': the file looks like Windows-1250"),
            std::string::npos)
      << refused.err;
  EXPECT_TRUE(printer_.receipts().empty());

  std::vector<std::string> withOption = print;
  withOption.insert(withOption.end(), {"--encoding", "cp1250"});
  const Outcome printed = operation("print", withOption);
  EXPECT_EQ(printed.status, kExitOk) << printed.out << printed.err;
  EXPECT_NE(printed.out.find("Dokument zarejestrowany fiskalnie: tak"), std::string::npos) << printed.out;
  const std::vector<sim::Receipt> receipts = printer_.receipts();
  ASSERT_EQ(receipts.size(), 1u);
  ASSERT_EQ(receipts[0].lines.size(), 1u);
  EXPECT_EQ(receipts[0].lines[0].name, "\xA3oso\x9C w\xEA" "dzony");  // code page 1250, as the printer holds it
}

// A receipt saved in UTF-8 and given as Windows-1250, whose only letters beyond ASCII are ones code page 1250 lacks,
// is refused before anything is printed, naming both readings: the fiscal receipt never carries "Barszcz
// Đ‘ĐľŃ€Ń‰" for the "Barszcz Борщ" written. Without the option it is refused for the letters the printer cannot print.
TEST_F(ThermalRoadTest, AReceiptInUtf8GivenAsWindows1250IsRefusedWithBothReadings) {
  writeText(folder / "paragon.txt", "[document]\nnumber = PA 4/2024\n[positions]\nNazwa;Typ;VAT;Ilosc;Cena\n"
                                    "Barszcz \xD0\x91\xD0\xBE\xD1\x80\xD1\x89;1;2;1;9.99\n");
  const std::vector<std::string> print{"--document", (folder / "paragon.txt").string()};
  std::vector<std::string> withOption = print;
  withOption.insert(withOption.end(), {"--encoding", "cp1250"});
  const Outcome refused = operation("print", withOption);
  EXPECT_EQ(refused.status, kExitFiles) << refused.out << refused.err;
  EXPECT_NE(refused.err.find("paragon.txt: line 5, column 9: '\xD0\x91\xD0\xBE\xD1\x80\xD1\x89' is UTF-8 (in "
                             "Windows-1250 these bytes would read '\xC4\x90\xE2\x80\x98\xC4\x90\xC4\xBE\xC5\x83"
                             "\xE2\x82\xAC\xC5\x83\xE2\x80\xB0'), as is every byte beyond ASCII in the file, so it "
                             "is taken for UTF-8, not Windows-1250: leave out --encoding cp1250"),
            std::string::npos)
      << refused.err;
  EXPECT_EQ(refused.out.find("Dokument zarejestrowany fiskalnie"), std::string::npos) << refused.out;

  const Outcome asUtf8 = operation("print", print);
  EXPECT_EQ(asUtf8.status, kExitFiles) << asUtf8.out << asUtf8.err;
  EXPECT_NE(asUtf8.err.find("paragon.txt: line 5, column 9: the character '\xD0\x91' has no place in code page 1250"),
            std::string::npos)
      << asUtf8.err;
  EXPECT_TRUE(printer_.receipts().empty());
  EXPECT_EQ(printer_.framesReceived(), 0u);  // the driver never spoke to the printer
}

// The model and the maps device 1 holds in the store.
std::string storedModelAndMaps(const std::filesystem::path& store) {
  HostStore lists;
  std::string error;
  if (!loadStore(store, lists, error) || lists.devices.size() != 1) return "unreadable: " + error;
  const DeviceConfiguration& device = lists.devices[0];
  std::string text = device.model;
  for (const DeviceMapKind& kind : deviceMapKinds()) {
    text += std::string(" ") + kind.key + "=";
    for (const MapEntry& entry : device.*kind.field)
      text += std::to_string(entry.position) + ":" + std::to_string(entry.hostId) + ",";
  }
  return text;
}

// A THERMAL swapped between every two models of the direct printer's own list keeps its VAT and price maps, whose
// positions (PTU A to G at 65 to 71, the price at 49) the driver's configuration library gives each of them; a map
// of positions the new model lacks (a department map, a VAT rate H) is named with the model's positions and asked
// for again, or kept on purpose, as on any other driver's device.
TEST_F(ThermalRoadTest, ADeviceSwappedBetweenItsModelsKeepsTheMapsTheirPositionsCarry) {
  std::vector<std::string> models;
  for (const InstalledModelEntry& entry : installedModels()) {
    if (entry.ownModel) models.push_back(entry.model);
  }
  ASSERT_EQ(models, (std::vector<std::string>{"POSNET THERMAL 2001", "INNOVA PROFIT", "INNOVA MARKET", "POSNET temo"}));
  const Outcome priced = dobhost({"configure", "--device", "1", "--price-map", "49:1"});
  ASSERT_EQ(priced.status, kExitOk) << priced.err;
  const std::string maps = " vatMap=65:1,66:2, priceMap=49:1, unitMap= otherMap= groupMap=";
  ASSERT_EQ(storedModelAndMaps(store()), "POSNET THERMAL 2001" + maps);
  std::string current = models[0];
  for (const std::string& from : models) {
    for (const std::string& to : models) {
      if (from == to) continue;
      SCOPED_TRACE(from + " to " + to);
      if (current != from) {
        const Outcome back = dobhost({"configure", "--device", "1", "--model", from});
        ASSERT_EQ(back.status, kExitOk) << back.out << back.err;
      }
      const Outcome swapped = dobhost({"configure", "--device", "1", "--model", to});
      EXPECT_EQ(swapped.status, kExitOk) << swapped.out << swapped.err;
      EXPECT_EQ(swapped.err, "") << swapped.err;
      EXPECT_EQ(storedModelAndMaps(store()), to + maps);
      current = to;
    }
  }

  // Maps naming positions the models lack: refused, nothing stored, the model's positions named.
  const Outcome grouped = dobhost({"configure", "--device", "1", "--group-map", "1:1:0", "--vat-map", "65:1,72:2"});
  ASSERT_EQ(grouped.status, kExitOk) << grouped.err;
  const Outcome refused = dobhost({"configure", "--device", "1", "--model", models[1]});
  EXPECT_EQ(refused.status, kExitUsage) << refused.out << refused.err;
  EXPECT_NE(refused.err.find("dobhost: the device's model changes from " + current + " to INNOVA PROFIT, whose "
                             "positions these maps were not made for:\n"
                             "  vatMap = 65:1,72:2: the VAT positions of INNOVA PROFIT are 65 PTU A, 66 PTU B, 67 PTU "
                             "C, 68 PTU D, 69 PTU E, 70 PTU F, 71 PTU G\n"
                             "  groupMap = 1:1:0: INNOVA PROFIT has no department/group positions (--group-map= clears "
                             "the map)\nNothing was stored."),
            std::string::npos)
      << refused.err;
  EXPECT_EQ(storedModelAndMaps(store()),
            current + " vatMap=65:1,72:2, priceMap=49:1, unitMap= otherMap= groupMap=1:1,");
  // Kept on purpose, or given again.
  const Outcome kept = dobhost({"configure", "--device", "1", "--model", models[1], "--keep-maps"});
  EXPECT_EQ(kept.status, kExitOk) << kept.out << kept.err;
  EXPECT_NE(kept.out.find("The maps made for " + current + " are kept for INNOVA PROFIT as they are (--keep-maps):"),
            std::string::npos)
      << kept.out;
  const Outcome given = dobhost({"configure", "--device", "1", "--model", models[0], "--group-map=", "--vat-map",
                                 "65:1,66:2"});
  EXPECT_EQ(given.status, kExitOk) << given.out << given.err;
  EXPECT_EQ(storedModelAndMaps(store()), models[0] + maps);
}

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

// A receipt with bottles issued and a crate returned: the document's total is its goods, the packaging goes to the
// printer on lines of its own, and the printer's end adds the issued and takes off the returned packaging itself;
// it takes the end (its total equals the document's) and the host hears "registered".
TEST_F(ThermalRoadTest, AReceiptWithIssuedAndReturnedPackagesPrintsWithTheDocumentsTotal) {
  ASSERT_EQ(operation("test").status, kExitOk);
  writeText(folder / "opakowania.txt",
            "[document]\nnumber = PA 9/2024\npaidCash = 12.94\n[positions]\nNazwa;Typ;VAT;Ilosc;Cena\n"
            "Chleb;1;2;1;4.50\nPiwo;1;1;2;4.99\nWoda;1;1;1;3.46\nButelka;4;1;6;0.50\nSkrzynka;4;1;-1;8.00\n");
  const Outcome printed = operation("print", {"--document", (folder / "opakowania.txt").string()});
  EXPECT_EQ(printed.status, kExitOk) << printed.out << printed.err;
  EXPECT_NE(printed.out.find("Dokument zarejestrowany fiskalnie: tak"), std::string::npos) << printed.out;
  const std::vector<sim::Receipt> receipts = printer_.receipts();
  ASSERT_EQ(receipts.size(), 1u);
  EXPECT_EQ(receipts[0].end, sim::Receipt::End::payments);
  EXPECT_EQ(receipts[0].lines.size(), 3u);
  EXPECT_EQ(receipts[0].packages.size(), 2u);
  EXPECT_EQ(receipts[0].total, 1794) << "the goods";
  EXPECT_EQ(receipts[0].issuedPackages, 300);
  EXPECT_EQ(receipts[0].returnedPackages, 800);
  EXPECT_EQ(receipts[0].cash + receipts[0].card - receipts[0].change, 1294) << "the amount due";
  EXPECT_FALSE(printer_.receiptOpen());
}

// A periodic report for chosen days, headless: dobhost writes the period into the direct printer's settings record
// (written back by the driver after its first operation) and the printer reports exactly those days.
TEST_F(ThermalRoadTest, APeriodicReportForChosenDaysHeadless) {
  const Outcome early = operation("report", {"--periodic", "full", "--from", "2024-03-01", "--to", "2024-03-31"});
  EXPECT_EQ(early.status, kExitUsage) << "no record of the driver yet";
  EXPECT_NE(early.err.find("run an operation first"), std::string::npos) << early.err;
  EXPECT_TRUE(printer_.reports().empty());

  ASSERT_EQ(operation("test").status, kExitOk);
  const Outcome full = operation("report", {"--periodic", "full", "--from", "2024-03-01", "--to", "2024-03-31"});
  EXPECT_EQ(full.status, kExitOk) << full.out << full.err;
  const Outcome brief = operation("report", {"--periodic", "short", "--from", "2023-12-30", "--to", "2024-01-02"});
  EXPECT_EQ(brief.status, kExitOk) << brief.out << brief.err;
  const std::vector<sim::Report> reports = printer_.reports();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].kind, sim::Report::Kind::periodicFull);
  EXPECT_EQ(reports[0].from, "24-03-01");
  EXPECT_EQ(reports[0].to, "24-03-31");
  EXPECT_EQ(reports[1].kind, sim::Report::Kind::periodicShort);
  EXPECT_EQ(reports[1].from, "23-12-30");
  EXPECT_EQ(reports[1].to, "24-01-02");
}

// A data folder that is full or read-only: the receipt's journal cannot be kept there, so the print fails with the
// reason before anything reaches the printer; once the folder can be written, the receipt prints once.
TEST_F(ThermalRoadTest, AFullOrReadOnlyDataFolderPrintsNothingAndSaysWhy) {
  ASSERT_EQ(operation("test").status, kExitOk);
  testing::MountedFolder data(folder / "data");
  if (!data.mounted()) GTEST_SKIP() << "no file system of its own can be mounted here";
  writeText(folder / "paragon.txt", "[document]\nnumber = PA 12/2025\npaidCard = 4.50\n[positions]\n"
                                    "Nazwa;Typ;VAT;Ilosc;Cena\nChleb;1;2;1;4.50\n");
  const std::vector<std::string> print{"--document", (folder / "paragon.txt").string()};
  printWhileTheDataFolderCannotBeWritten(data, print,
                                         [&](const Outcome&) { EXPECT_TRUE(printer_.receipts().empty()); });
  const std::vector<sim::Receipt> receipts = printer_.receipts();
  ASSERT_EQ(receipts.size(), 1u);
  EXPECT_EQ(receipts[0].end, sim::Receipt::End::payments);
}

// The data folder turns read-only while the receipt's lines print: the journal cannot name the end, so the end is not
// sent and the receipt is cancelled, the host told "not registered" and why; once it can be written, the receipt
// prints once.
TEST_F(ThermalRoadTest, ADataFolderThatTurnsReadOnlyDuringTheLinesCancelsTheReceiptBeforeItsEnd) {
  ASSERT_EQ(operation("test").status, kExitOk);
  testing::MountedFolder data(folder / "data");
  if (!data.mounted()) GTEST_SKIP() << "no file system of its own can be mounted here";
  writeText(folder / "paragon.txt", "[document]\nnumber = PA 13/2025\npaidCard = 4.50\n[positions]\n"
                                    "Nazwa;Typ;VAT;Ilosc;Cena\nChleb;1;2;1;4.50\n");
  const std::vector<std::string> print{"--document", (folder / "paragon.txt").string()};
  const std::filesystem::path hold = folder / "hold";
  std::filesystem::create_directories(hold);
  ASSERT_TRUE(dob::os::makeHoldFolder(hold));
  std::unique_ptr<testing::BackgroundRun> run;
  {
    const testing::ScopedEnvironment held({{"DOB_HOLD_AT", "thermal:line-sent"}, {"DOB_HOLD_FOLDER", hold.string()}});
    std::vector<std::string> arguments{"print", "--device", "1", "--store=" + store().string()};
    arguments.insert(arguments.end(), print.begin(), print.end());
    run = std::make_unique<testing::BackgroundRun>(DOBHOST_PROGRAM, arguments, hold, "print");
  }
  const bool reached = dob::os::waitUntilHeld(hold, 60000);
  const bool readOnly = data.readOnly(true);
  dob::os::releaseHeld(hold);
  const Outcome refused = run->finish();
  ASSERT_TRUE(reached) << refused.out << refused.err;
  ASSERT_TRUE(readOnly);
  EXPECT_EQ(refused.status, kExitOperationFailed) << refused.out << refused.err;
  EXPECT_NE(refused.out.find("Dokument zarejestrowany fiskalnie: nie"), std::string::npos) << refused.out;
  EXPECT_NE(refused.out.find("folder jest tylko do odczytu"), std::string::npos) << refused.out;
  EXPECT_NE(refused.out.find("powodzenia 0, niepowodzenia 1"), std::string::npos) << "the line of a cancelled receipt\n"
                                                                                  << refused.out;
  std::vector<sim::Receipt> receipts = printer_.receipts();
  ASSERT_EQ(receipts.size(), 1u);
  EXPECT_EQ(receipts[0].end, sim::Receipt::End::cancelled);
  EXPECT_FALSE(printer_.receiptOpen());

  ASSERT_TRUE(data.readOnly(false));
  const Outcome printed = operation("print", print);
  EXPECT_EQ(printed.status, kExitOk) << printed.out << printed.err;
  EXPECT_NE(printed.out.find("Dokument zarejestrowany fiskalnie: tak"), std::string::npos) << printed.out;
  receipts = printer_.receipts();
  ASSERT_EQ(receipts.size(), 2u);
  EXPECT_EQ(receipts[1].end, sim::Receipt::End::payments);
}

// dobhost is killed during a receipt (the driver in it): the next run learns from the printer what became of the
// receipt, tells the host the truth, and the host's retry of the sale never registers it twice. A receipt the
// printer closed after the killed run sent its end cannot be told from one it lost (switched off and on, it says the
// same): the retry is left to the user, whose verdict from the printer's copy answers it.
TEST_F(ThermalRoadTest, AHostKilledDuringAReceiptLearnsTheTruthOnItsNextRunAndNeverSellsTwice) {
  ASSERT_EQ(operation("test").status, kExitOk);
  struct Row {
    const char* what;
    sim::LineFault fault;
    bool leftToTheUser;
  };
  const Row rows[] = {
      {"killed after the second line", {sim::LineFault::Kind::dropAnswer, "$l", 2}, false},
      {"killed when the end reached the printer", {sim::LineFault::Kind::dropAnswer, "$x", 1}, true},
      {"killed while the end was on its way", {sim::LineFault::Kind::cutBeforeFrame, "$x", 1, 0}, false},
  };
  int number = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string document = "PA " + std::to_string(++number) + "/2025";
    writeText(folder / "paragon.txt", "[document]\nnumber = " + document + "\npaidCard = 14.49\n[positions]\n"
                                      "Nazwa;Typ;VAT;Ilosc;Cena\nChleb;1;2;1;4.50\nPiwo;1;1;2;4.99\n");
    line_.arm(row.fault);
    line_.onStep(killDobhost);
    const Outcome killed = operation("print", {"--document", (folder / "paragon.txt").string()});
    EXPECT_EQ(killed.status, 128 + SIGKILL) << killed.out << killed.err;
    ASSERT_TRUE(line_.met());
    line_.onStep({});
    line_.restore();

    const std::vector<std::string> print{"--document", (folder / "paragon.txt").string()};
    Outcome again = operation("print", print);
    if (row.leftToTheUser) {
      expectLeftToTheUser(again, document);
      EXPECT_EQ(registeredReceiptsOf(printer_, document), 1u) << "the receipt was not printed again";
      again = printAfterTheVerdict(document, true, print);
    }
    EXPECT_EQ(again.status, kExitOk) << again.out << again.err;
    EXPECT_NE(again.out.find("Dokument zarejestrowany fiskalnie: tak"), std::string::npos) << again.out;
    const std::vector<sim::Receipt> receipts = printer_.receipts();
    const auto registered = std::count_if(receipts.begin(), receipts.end(), [&](const sim::Receipt& r) {
      return r.end == sim::Receipt::End::payments && !r.footer.empty() && r.footer[0] == "#" + document;
    });
    EXPECT_EQ(registered, 1) << "the sale is registered once";
    EXPECT_FALSE(printer_.receiptOpen());
  }
}

// One step of a receipt at which dobhost, with the driver in it, kills itself (DOB_KILL_AT): the host is told
// nothing in that run. Once the host stored "registered", its ledger answers the retry, also after the driver
// let go of the receipt in its journal. An end sent by the killed run whose receipt the next run finds closed is left
// to the user: the printer says the same of a receipt it lost when switched off and on.
struct ReceiptKillRow {
  const char* step;
  bool registeredFirst;  // the printer registered the receipt in the killed run
  const char* retrySays;  // what the next run says of the killed run's receipt (UTF-8), if anything
  bool another = false;   // another document is printed before the retry
};

const char kCancelledOpen[] = "Paragon otwarty w drukarce zosta\xC5\x82 anulowany";
const char kNotRegistered[] = "Paragon \"PA 11/2025\" nie zosta\xC5\x82 zarejestrowany przez drukark\xC4\x99";
const char kNotPrintedAgain[] = "Paragon \"PA 11/2025\" zosta\xC5\x82 ju\xC5\xBC zarejestrowany przez drukark\xC4\x99; "
                                "nie jest drukowany ponownie";
// The printer cannot tell whether it registered the receipt: the user's verdict, from its copy, is asked for.
const char kCannotTell[] = "Nie mo\xC5\xBCna ustali\xC4\x87, czy drukarka zarejestrowa\xC5\x82" "a paragon \"PA 11/2025\": "
                           "nie ma go ju\xC5\xBC otwartego";

const ReceiptKillRow kReceiptKillRows[] = {
    {"driver:port-locked", false, nullptr},                    // before the printer was spoken to
    {"thermal:receipt-opened", false, kCancelledOpen},         // the receipt open in the printer, no line yet
    {"thermal:line-sent@2", false, kCancelledOpen},            // both goods lines printed
    {"thermal:package-sent", false, kCancelledOpen},           // the bottles printed, the end not sent
    {"thermal:end-journalled", false, kNotRegistered},         // the journal names the end, which has not gone out
    {"thermal:end-sent", true, kCannotTell},                   // the end went out, its confirmation not read
    {"thermal:end-confirmed", true, kCannotTell},              // the printer confirmed the end, the journal not told
    {"thermal:registered-journalled", true, kNotPrintedAgain}, // the journal says registered, the host not told
    {"driver:host-told", true, kAnsweredFromTheLedger},  // the host stored "registered", the journal names the receipt
    {"driver:journal-confirmed", true, kAnsweredFromTheLedger},  // stored and confirmed, the port not yet closed
    // The same, with another document printed before the retry: the journal keeps the first.
    {"thermal:end-journalled", false, kNotRegistered, true},
    {"thermal:end-sent", true, kCannotTell, true},
    {"thermal:end-confirmed", true, kCannotTell, true},
    {"thermal:registered-journalled", true, kNotPrintedAgain, true},
    {"driver:host-told", true, kAnsweredFromTheLedger, true},
    {"driver:journal-confirmed", true, kAnsweredFromTheLedger, true},
};

void PrintTo(const ReceiptKillRow& row, std::ostream* out) { *out << row.step << (row.another ? " then another" : ""); }

std::string killRowName(const ::testing::TestParamInfo<ReceiptKillRow>& info) {
  return testing::stepRowName(info) + (info.param.another ? "_thenAnother" : "");
}

class ThermalReceiptKillTable : public ThermalRoadTest, public ::testing::WithParamInterface<ReceiptKillRow> {};

// A receipt whose dobhost is killed at the row's step: the printer holds the receipt exactly when the row says; the
// user prints the document again (nothing was answered) and hears the truth, and the printer holds it exactly once.
TEST_P(ThermalReceiptKillTable, AReceiptKilledHereIsRegisteredOnceAndTheHostToldTheTruth) {
  const ReceiptKillRow& row = GetParam();
  ASSERT_EQ(operation("test").status, kExitOk);
  writeText(folder / "paragon.txt", "[document]\nnumber = PA 11/2025\npaidCard = 15.48\n[positions]\n"
                                    "Nazwa;Typ;VAT;Ilosc;Cena\nChleb;1;2;1;4.50\nPiwo;1;1;2;4.99\nButelka;4;1;2;0.50\n");
  const std::vector<std::string> print{"--document", (folder / "paragon.txt").string()};
  Outcome first;
  {
    const testing::ScopedEnvironment kill({{"DOB_KILL_AT", row.step}});
    first = operation("print", print);
  }
  EXPECT_EQ(first.status, 128 + SIGKILL) << first.out << first.err;
  EXPECT_EQ(first.out.find("Dokument zarejestrowany fiskalnie"), std::string::npos) << first.out;
  // Whatever the killed run wrote has reached the printer before it is looked at.
  ASSERT_TRUE(simulator_.waitUntilReceived(std::chrono::seconds(60)));
  EXPECT_EQ(printer_.registeredCount(), row.registeredFirst ? 1u : 0u);

  std::string said;
  if (row.another) {
    const Outcome other = operation("print", {"--document", documentFile("PA 12/2025")});
    EXPECT_NE(other.out.find("Dokument zarejestrowany fiskalnie: tak"), std::string::npos) << other.out;
    EXPECT_EQ(registeredReceiptsOf(printer_, "PA 12/2025"), 1u);
    said = other.out;
  }
  Outcome again = operation("print", print);
  said += again.out;
  if (row.retrySays == kCannotTell) {
    expectLeftToTheUser(again, "PA 11/2025");
    EXPECT_EQ(registeredReceiptsOf(printer_, "PA 11/2025"), 1u) << "not printed again";
    again = printAfterTheVerdict("PA 11/2025", true, print);
    EXPECT_NE(again.out.find(kAnsweredFromTheLedger), std::string::npos) << again.out;
  }
  EXPECT_EQ(again.status, kExitOk) << again.out << again.err;
  EXPECT_NE(again.out.find("Dokument zarejestrowany fiskalnie: tak"), std::string::npos) << again.out;
  EXPECT_EQ(registeredReceiptsOf(printer_, "PA 11/2025"), 1u) << again.out;
  if (row.retrySays != nullptr) {
    EXPECT_NE(said.find(row.retrySays), std::string::npos) << said;
  }
  // A receipt the printer holds already is not sent again: the retry prints no line.
  EXPECT_EQ(again.out.find("powodzenia 3, niepowodzenia 0") != std::string::npos, !row.registeredFirst) << again.out;
  EXPECT_FALSE(printer_.receiptOpen());
  const std::vector<sim::Receipt> receipts = printer_.receipts();
  const auto registered = std::find_if(receipts.begin(), receipts.end(), [](const sim::Receipt& r) {
    return r.end == sim::Receipt::End::payments && r.footer.at(0) == "#PA 11/2025";
  });
  ASSERT_NE(registered, receipts.end());
  EXPECT_EQ(registered->lines.size(), 2u);
  EXPECT_EQ(registered->packages.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(EachStep, ThermalReceiptKillTable, ::testing::ValuesIn(kReceiptKillRows), killRowName);

// A receipt the THERMAL registered whose answer the host could not store (its wydruki.csv turned unwritable while the
// receipt printed): the host refuses the answer, so the driver keeps the receipt registered and unconfirmed in its
// journal; dobhost says so with exit status 4, and the same document printed again is answered from the journal and
// stored, never printed a second time.
TEST_F(ThermalRoadTest, AReceiptWhoseAnswerCouldNotBeStoredIsNeverPrintedTwice) {
  ASSERT_EQ(operation("test").status, kExitOk);
  printWhoseAnswerIsNotStoredThenAgain(documentFile("PA 2"), "PA 2", "thermal:registered-journalled",
                                       [&] { return registeredReceiptsOf(printer_, "PA 2"); });
}

// dobhost killed after the printer registered "PA 1" and before the answer was stored: the driver's journal holds the
// receipt, its answer not given. Another document under that number (numbering started again, a typo: other goods,
// another total) is refused before anything reaches the printer, since the printer's receipt of "PA 1" is no receipt
// of this sale: it is answered "not registered", stored as a "nie" of its own contents, which answers no print. The
// first document printed again is answered from the journal and stored, and from then on the ledger refuses the other
// one.
TEST_F(ThermalRoadTest, AnotherDocumentUnderANumberRegisteredWithoutAnAnswerIsRefusedAndTheFirstStillAnswered) {
  ASSERT_EQ(operation("test").status, kExitOk);
  const std::string first = documentFile("PA 1");
  printKilledAt("thermal:registered-journalled", first);
  ASSERT_TRUE(simulator_.waitUntilReceived(std::chrono::seconds(60)));
  ASSERT_EQ(registeredReceiptsOf(printer_, "PA 1"), 1u);
  const size_t receipts = printer_.receipts().size();
  const std::filesystem::path ledger = folder / kOutcomeLedgerFile;
  const auto ledgerLines = [&ledger] {
    return std::filesystem::exists(ledger) ? testing::readText(ledger) : std::string();
  };
  const std::string before = ledgerLines();
  EXPECT_EQ(before.find(";PA 1;"), std::string::npos) << before;

  const std::string other = (folder / "inny PA 1.txt").string();
  writeText(other, "[document]\nnumber = PA 1\nissued = 2026-03-02\npaidCard = 9.98\n[positions]\n"
                   "Nazwa;Typ;VAT;Ilosc;Cena\nPiwo;1;1;2;4.99\n");
  const Outcome refused = operation("print", {"--document", other});
  EXPECT_EQ(refused.status, kExitOperationFailed) << refused.out << refused.err;
  EXPECT_NE(refused.out.find("Dokument zarejestrowany fiskalnie: nie\n"), std::string::npos) << refused.out;
  EXPECT_NE(refused.out.find("Paragon \"PA 1\" nie zosta\xC5\x82 wydrukowany: drukarka zarejestrowa\xC5\x82" "a "
                             "ju\xC5\xBC inny dokument o tym numerze"),
            std::string::npos)
      << refused.out;
  EXPECT_EQ(refused.out.find(kLeftToTheUser), std::string::npos) << refused.out;
  EXPECT_EQ(printer_.receipts().size(), receipts) << "nothing printed";
  EXPECT_EQ(testing::ledgerRecordsOf(folder.path(), "PA 1").size(), 1u) << ledgerLines();
  testing::expectNotRegisteredStoredOf(store(), other);

  const Outcome again = operation("print", {"--document", first});
  EXPECT_EQ(again.status, kExitOk) << again.out << again.err;
  EXPECT_NE(again.out.find("Dokument zarejestrowany fiskalnie: tak"), std::string::npos) << again.out;
  EXPECT_NE(again.out.find("Paragon \"PA 1\" zosta\xC5\x82 ju\xC5\xBC zarejestrowany przez drukark\xC4\x99"),
            std::string::npos)
      << again.out;
  EXPECT_EQ(printer_.receipts().size(), receipts) << "registered once";
  std::vector<LedgerRegistration> stored;
  std::string error;
  ASSERT_TRUE(registrationsInLedger(ledger, 1, "PA 1", stored, error)) << error;
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored.front().document, std::filesystem::absolute(first));

  const Outcome otherAgain = operation("print", {"--document", other});
  EXPECT_NE(otherAgain.status, kExitOk) << otherAgain.out << otherAgain.err;
  EXPECT_NE((otherAgain.out + otherAgain.err).find("is another document"), std::string::npos)
      << otherAgain.out << otherAgain.err;
  EXPECT_EQ(printer_.receipts().size(), receipts);
}

// The journal holds "PA 2" left to the user's verdict (the printer could not tell whether it registered it). Another
// document under that number is refused before anything reaches the printer, answered "not registered" (a "nie" of
// its own contents stored), and dobhost's command for the verdict is the earlier document's, without the printed
// file: that file's contents are not the document the printer may hold; the journal's record of it stays as it was.
// The verdict given so answers no document of the number: the other one printed again is refused, not "tak", and,
// its "nie" stored, never offered nor taken for that registration; a document of the number the ledger holds nothing
// of may be that sale, and its file is attached on the user's word.
TEST_F(ThermalRoadTest, AnotherDocumentUnderANumberLeftToTheUserGetsNoCommandNamingItsFile) {
  ASSERT_EQ(operation("test").status, kExitOk);
  std::filesystem::create_directories(folder / "data" / "1");
  writeText(folder / "data" / "1" / "paragon.stan",
            "dokument 00000000000000cd\ndruk\nzaplata\nnieustalony\nnumer 00000000000000cd\tPA 2\n");
  const size_t receipts = printer_.receipts().size();
  const std::string journal = testing::readText(folder / "data" / "1" / "paragon.stan");
  const std::string other = (folder / "inny PA 2.txt").string();
  writeText(other, "[document]\nnumber = PA 2\nissued = 2026-03-02\npaidCard = 9.98\n[positions]\n"
                   "Nazwa;Typ;VAT;Ilosc;Cena\nPiwo;1;1;2;4.99\n");
  const Outcome refused = operation("print", {"--document", other});
  EXPECT_EQ(refused.status, kExitOperationFailed) << refused.out << refused.err;
  EXPECT_NE(refused.out.find("Rejestracja fiskalna dokumentu \"PA 2\" z wcze\xC5\x9Bniejszego wydruku: nieustalona"),
            std::string::npos)
      << refused.out;
  EXPECT_EQ(refused.out.find("--document"), std::string::npos) << refused.out;
  EXPECT_EQ(refused.out.find(kLeftToTheUser), std::string::npos) << refused.out;
  EXPECT_NE(refused.out.find("Dokument zarejestrowany fiskalnie: nie\n"), std::string::npos) << refused.out;
  EXPECT_EQ(printer_.receipts().size(), receipts) << "nothing printed";
  EXPECT_EQ(testing::readText(folder / "data" / "1" / "paragon.stan"), journal) << "the journal stays as it was";
  testing::expectNotRegisteredStoredOf(store(), other);

  const Outcome verdict = giveVerdict("PA 2", "yes");
  EXPECT_EQ(verdict.status, kExitOk) << verdict.out << verdict.err;
  const Outcome again = operation("print", {"--document", other});
  EXPECT_NE(again.status, kExitOk) << again.out << again.err;
  EXPECT_EQ(again.out.find("Dokument zarejestrowany fiskalnie: tak"), std::string::npos) << again.out;
  EXPECT_NE(again.err.find("a verdict recorded on "), std::string::npos) << again.err;
  EXPECT_NE(again.err.find(" says device 1 registered a document numbered \"PA 2\" whose contents are not known"),
            std::string::npos) << again.err;
  EXPECT_EQ(printer_.receipts().size(), receipts) << "nothing printed";
  // Its "nie", stored when the driver refused it, tells it is not taken for that registration: no command attaches it.
  EXPECT_NE(again.err.find("wydruki.csv holds \"nie\" for " + std::filesystem::absolute(other).string() +
                           " under this number, stored on "), std::string::npos) << again.err;
  EXPECT_NE(again.err.find("so it is not taken for that registration: it was not printed"), std::string::npos)
      << again.err;
  EXPECT_EQ(again.err.find("dobhost receipt-outcome"), std::string::npos) << again.err;
  const Outcome notAttached = giveVerdict("PA 2", "yes", other);
  EXPECT_EQ(notAttached.status, kExitOperationFailed) << notAttached.out << notAttached.err;
  EXPECT_NE(notAttached.err.find("it is not taken on your word for that registration, and nothing was recorded"),
            std::string::npos) << notAttached.err;

  // The journal, written by an earlier build, recorded nothing of the document's contents: the host cannot tell
  // whether a file the ledger holds nothing of is that sale. Never "another document": the refusal says so and how to
  // attach the file.
  const std::string third = (folder / "trzeci PA 2.txt").string();
  writeText(third, "[document]\nnumber = PA 2\nissued = 2026-03-02\n[positions]\nNazwa;Typ;VAT;Ilosc;Cena\n"
                   "Chleb;1;2;1;4.50\n");
  const Outcome unknown = operation("print", {"--document", third});
  EXPECT_NE(unknown.status, kExitOk) << unknown.out << unknown.err;
  EXPECT_NE(unknown.err.find("whose contents are not known"), std::string::npos) << unknown.err;
  EXPECT_NE(unknown.err.find("may be that very sale"), std::string::npos) << unknown.err;
  EXPECT_EQ(unknown.err.find("another document"), std::string::npos) << unknown.err;
  const std::string attach = "dobhost receipt-outcome --device 1 --number 'PA 2' --registered yes --document " +
                             dob::text::shellWord(std::filesystem::absolute(third).string());
  EXPECT_NE(unknown.err.find(attach), std::string::npos) << unknown.err;
  const Outcome notRegistered = giveVerdict("PA 2", "no", third);
  EXPECT_EQ(notRegistered.status, kExitOperationFailed) << notRegistered.out << notRegistered.err;
  const Outcome attached = giveVerdict("PA 2", "yes", third);
  EXPECT_EQ(attached.status, kExitOk) << attached.out << attached.err;
  EXPECT_NE(attached.err.find("on your word"), std::string::npos) << attached.err;
  printAnsweredFromTheLedger(third);
  const Outcome otherLast = operation("print", {"--document", other});
  EXPECT_NE(otherLast.err.find("is another document: it was not printed"), std::string::npos) << otherLast.err;
  EXPECT_EQ(printer_.receipts().size(), receipts) << "nothing printed";
}

// "PA 3" is left to the user (the printer closed its end without a word the driver read), and another document under
// that number is refused. A verdict given with that other document's file is refused before anything is recorded,
// naming what the journal holds; given with the receipt's own file it is recorded, and that document is answered at
// its next print and not printed again, while the other one stays refused.
TEST_F(ThermalRoadTest, AVerdictWithAnotherDocumentsFileIsRefusedAndItsOwnFileAnswersIt) {
  ASSERT_EQ(operation("test").status, kExitOk);
  const std::string first = documentFile("PA 3");
  printKilledAt("thermal:end-sent", first);
  ASSERT_TRUE(simulator_.waitUntilReceived(std::chrono::seconds(60)));
  ASSERT_EQ(registeredReceiptsOf(printer_, "PA 3"), 1u);
  const std::string other = (folder / "inny PA 3.txt").string();
  writeText(other, "[document]\nnumber = PA 3\npaidCard = 14.49\n[positions]\nNazwa;Typ;VAT;Ilosc;Cena\n"
                   "Chleb;1;2;1;4.50\nWino;1;1;2;4.99\n");  // the same total, other goods
  const Outcome refused = operation("print", {"--document", other});
  EXPECT_NE(refused.out.find("inny dokument o tym numerze"), std::string::npos) << refused.out;
  EXPECT_NE(refused.out.find("plik tego dokumentu nie zostanie przyj\xC4\x99ty"), std::string::npos) << refused.out;
  const size_t receipts = printer_.receipts().size();
  const std::filesystem::path journal = folder / "data" / "1" / "paragon.stan";
  const std::string journalBefore = testing::readText(journal);
  const std::string ledgerBefore = testing::ledgerText(folder.path());

  const Outcome wrong = giveVerdict("PA 3", "yes", other);
  EXPECT_EQ(wrong.status, kExitUsage) << wrong.out << wrong.err;
  EXPECT_NE(wrong.err.find("is not the document \"PA 3\" the receipt journal"), std::string::npos) << wrong.err;
  EXPECT_NE(wrong.err.find("amount due 14.48, issued "), std::string::npos) << wrong.err;
  EXPECT_EQ(testing::readText(journal), journalBefore) << "nothing recorded";
  EXPECT_EQ(testing::ledgerText(folder.path()), ledgerBefore) << "nothing stored";

  const Outcome verdict = giveVerdict("PA 3", "yes", first);
  EXPECT_EQ(verdict.status, kExitOk) << verdict.out << verdict.err;
  printAnsweredFromTheLedger(first);
  const Outcome otherAgain = operation("print", {"--document", other});
  EXPECT_NE(otherAgain.status, kExitOk) << otherAgain.out << otherAgain.err;
  EXPECT_NE(otherAgain.err.find("is another document"), std::string::npos) << otherAgain.err;
  EXPECT_EQ(printer_.receipts().size(), receipts) << "nothing printed";
  EXPECT_EQ(registeredReceiptsOf(printer_, "PA 3"), 1u);
}

// A verdict recorded without the document's file, where the journal recorded what the host handed over of it: the
// same document printed again is answered from the ledger, never called another document nor printed twice.
TEST_F(ThermalRoadTest, AVerdictWithoutTheFileAnswersTheSameDocument) {
  ASSERT_EQ(operation("test").status, kExitOk);
  const std::string document = documentFile("PA 4");
  printKilledAt("thermal:end-sent", document);
  ASSERT_TRUE(simulator_.waitUntilReceived(std::chrono::seconds(60)));
  expectLeftToTheUser(operation("print", {"--document", document}), "PA 4");
  const Outcome verdict = giveVerdict("PA 4", "yes");
  EXPECT_EQ(verdict.status, kExitOk) << verdict.out << verdict.err;
  EXPECT_NE(testing::ledgerText(folder.path()).find(";PA 4;;tak;14.48;"), std::string::npos)
      << testing::ledgerText(folder.path());

  const Outcome again = printAnsweredFromTheLedger(document);
  EXPECT_EQ(again.err.find("another document"), std::string::npos) << again.err;
  EXPECT_EQ(registeredReceiptsOf(printer_, "PA 4"), 1u);
}

// The command of the verdict dobhost offers, pasted into a POSIX shell (/bin/sh) as it stands, its "yes|no" chosen,
// for a document whose number and file name hold double and single quotes, "$(...)", backquotes and a backslash, of a
// store in a folder whose name holds them and a line break too: it records the verdict of that very receipt in the
// wydruki.csv beside that store, and no command inside a name runs. The document's print is then answered from there.
TEST_F(ThermalRoadTest, TheOfferedVerdictCommandPastedIntoAShellReachesItsFilesWhateverTheirNames) {
  ASSERT_EQ(operation("test").status, kExitOk);
  // A command a name runs leaves a file "ran-..." in the test's folder.
  const std::string names = "\"7\" $(touch \"$PASTED_TRACE\"p) `touch \"$PASTED_TRACE\"b` 'x' \\$HOME";
  const std::filesystem::path shop = folder / ("sklep " + names + "\nkasa 1");
  std::filesystem::create_directories(shop);
  std::filesystem::rename(store(), shop / "devices.ini");
  const auto dobhostThere = [&](std::vector<std::string> arguments) {
    return testing::runDobhost(DOBHOST_PROGRAM, folder.path(), shop / "devices.ini", std::move(arguments));
  };
  const std::string number = "PA " + names;
  const std::string document = (folder / ("paragon " + names + ".txt")).string();
  writeText(document, "[document]\nnumber = " + number + "\npaidCard = 14.49\n[positions]\nNazwa;Typ;VAT;Ilosc;Cena\n"
                      "Chleb;1;2;1;4.50\nPiwo;1;1;2;4.99\n");
  {
    const testing::ScopedEnvironment kill({{"DOB_KILL_AT", "thermal:end-sent"}});
    const Outcome killed = dobhostThere({"print", "--device", "1", "--document", document});
    EXPECT_EQ(killed.status, 128 + SIGKILL) << killed.out << killed.err;
  }
  ASSERT_TRUE(simulator_.waitUntilReceived(std::chrono::seconds(60)));
  const Outcome left = dobhostThere({"print", "--device", "1", "--document", document});
  EXPECT_NE(left.out.find(kLeftToTheUser), std::string::npos) << left.out << left.err;
  std::string offered;
  testing::offeredCommand(left.out, "receipt-outcome", &offered);
  ASSERT_NE(offered.find("--registered yes|no"), std::string::npos) << left.out;
  EXPECT_NE(offered.find('\n'), std::string::npos) << "the store's folder, line break and all: " << offered;
  offered.replace(offered.find("yes|no"), 6, "yes");

  // dobhost on the shell's PATH, as where it is installed.
  std::filesystem::create_directories(folder / "bin");
  std::filesystem::create_symlink(DOBHOST_PROGRAM, folder / "bin" / "dobhost");
  const std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "/usr/bin:/bin";
  ::setenv("PATH", ((folder / "bin").string() + ":" + path).c_str(), 1);
  const Outcome pasted = [&] {
    const testing::ScopedEnvironment trace({{"PASTED_TRACE", (folder / "ran-").string()}});
    return runCaptured("/bin/sh", {"-c", offered}, folder.path());
  }();
  ::setenv("PATH", path.c_str(), 1);
  EXPECT_EQ(pasted.status, kExitOk) << offered << "\n" << pasted.out << pasted.err;
  EXPECT_NE(pasted.out.find("Dokument zarejestrowany fiskalnie: tak (zapisano wynik sprawdzenia drukarki)"),
            std::string::npos) << pasted.out << pasted.err;
  for (const char* ran : {"ran-p", "ran-b"}) EXPECT_FALSE(std::filesystem::exists(folder / ran)) << "a name ran a command";
  EXPECT_EQ(testing::storedAnswersOf(shop, number), std::vector<bool>{true}) << testing::ledgerText(shop);
  EXPECT_FALSE(std::filesystem::exists(folder / kOutcomeLedgerFile)) << "no other store's ledger";
  const Outcome answered = dobhostThere({"print", "--device", "1", "--document", document});
  EXPECT_EQ(answered.status, kExitOk) << answered.out << answered.err;
  EXPECT_NE(answered.out.find(kAnsweredFromTheLedger), std::string::npos) << answered.out;
  const std::vector<sim::Receipt> receipts = printer_.receipts();
  EXPECT_EQ(std::count_if(receipts.begin(), receipts.end(),
                          [](const sim::Receipt& receipt) { return receipt.end == sim::Receipt::End::payments; }),
            1) << "the sale once (the printer's characters in its footer are its own)";
}

// Day one: "PA 5" (one coffee) registered, its answer lost (dobhost killed once the driver journalled it). Day two,
// numbering started again: the same coffee as "PA 5", in a file that states day two as its issue date, is never
// answered "tak" from that receipt, and not printed: the user is told both dates and the command that records that
// receipt alone. A verdict "no" is refused (the printer registered that receipt).
TEST_F(ThermalRoadTest, TheSameGoodsUnderARestartedNumberOnAnotherDayAreNeverAnsweredFromThatDaysReceipt) {
  ASSERT_EQ(operation("test").status, kExitOk);
  const std::string dayOne = coffeeFile("PA 5", "2026-03-02");
  const std::string dayTwo = coffeeFile("PA 5", "2026-03-03");
  printKilledAt("thermal:registered-journalled", dayOne);
  ASSERT_TRUE(simulator_.waitUntilReceived(std::chrono::seconds(60)));
  ASSERT_EQ(registeredReceiptsOf(printer_, "PA 5"), 1u);
  const size_t receipts = printer_.receipts().size();

  const Outcome refused = operation("print", {"--document", dayTwo});
  expectRefusedAsThatDaysSale(refused, "0x800004C4", "PA 5", "2026-03-02");
  EXPECT_NE(refused.out.find("ten dokument ma dat\xC4\x99 wystawienia 2026-03-03"), std::string::npos) << refused.out;
  EXPECT_EQ(printer_.receipts().size(), receipts) << "nothing printed";
  EXPECT_TRUE(testing::storedAnswersOf(folder.path(), "PA 5").empty());

  const Outcome verdict = giveVerdict("PA 5", "no", dayTwo);
  EXPECT_EQ(verdict.status, kExitOperationFailed) << verdict.out << verdict.err;
  EXPECT_NE(verdict.err.find("it is registered, and \"no\" would be untrue; nothing was recorded"), std::string::npos)
      << verdict.err;
  EXPECT_TRUE(testing::storedAnswersOf(folder.path(), "PA 5").empty());
  EXPECT_EQ(printer_.receipts().size(), receipts) << "nothing printed";
}

// The same goods on another day (verdictroad.h), from a file that states its issue date and from one that leaves it
// out, each message's command run as it stands: each sale on the paper once.
TEST_F(ThermalRoadTest, TheSameGoodsOnAnotherDayFollowingEachMessagePrintEachSaleOnce) {
  ASSERT_EQ(operation("test").status, kExitOk);
  runTheSameGoodsOnAnotherDay(verdictRoad());
}

// A verdict that took another sale's file on the user's word, replaced with the receipt's own file (verdictroad.h).
TEST_F(ThermalRoadTest, AWrongVerdictIsReplacedAndEachFileThenAnsweredTruly) {
  ASSERT_EQ(operation("test").status, kExitOk);
  runAWrongVerdictReplaced(verdictRoad());
}

// A receipt left unresolved by a version whose journal recorded no contents (verdictroad.h).
TEST_F(ThermalRoadTest, AnUpgradedShopsUnresolvedReceiptRefusesAFileItsLedgerContradicts) {
  ASSERT_EQ(operation("test").status, kExitOk);
  runAnUpgradedShopsUnresolvedReceipt(verdictRoad());
}

// A wrong verdict set right by the opposite one, either way (verdictroad.h).
TEST_F(ThermalRoadTest, AWrongVerdictIsSetRightByTheOppositeOneAndEachSalePrintsOnce) {
  ASSERT_EQ(operation("test").status, kExitOk);
  runAWrongVerdictCorrected(verdictRoad());
}

// The same verdict on the user's word given again on a later day (verdictroad.h).
TEST_F(ThermalRoadTest, TheSameVerdictGivenAgainOnALaterDaySaysWhatItReplaces) {
  ASSERT_EQ(operation("test").status, kExitOk);
  runTheSameVerdictOnALaterDay(verdictRoad());
}

// An earlier version's verdict that took a file of another issue date, kept in seven columns (verdictroad.h).
TEST_F(ThermalRoadTest, AnUpgradedShopsVerdictOnAnotherIssueDateAnswersTheReceiptsOwnFile) {
  ASSERT_EQ(operation("test").status, kExitOk);
  runAnUpgradedShopsVerdictOnAnotherIssueDate(verdictRoad());
}

// The same earlier version's verdict, in either earlier layout, with another receipt printed before the retry
// (verdictroad.h): told apart for good before that print.
TEST_F(ThermalRoadTest, AnUpgradedShopsVerdictKeepsItsReceiptAfterTheShopPrintsOn) {
  ASSERT_EQ(operation("test").status, kExitOk);
  runAnUpgradedShopsVerdictAfterAnotherReceipt(verdictRoad());
}

// The same goods registered the day before, refused under their number with the next day's date: the retry of that sale
// and another sale, each following its branch of the message (verdictroad.h): each sale on the paper once, recorded.
TEST_F(ThermalRoadTest, ARestampedRetryAndAnotherSaleOfTheSameGoodsEachFollowTheirBranch) {
  ASSERT_EQ(operation("test").status, kExitOk);
  runARestampedRetryOrAnotherSaleOfTheSameGoods(verdictRoad());
}

// A file without its issue date printed on three days, each day another sale (verdictroad.h): every registered receipt
// recorded in wydruki.csv.
TEST_F(ThermalRoadTest, ADatelessFileOverThreeDaysLeavesEveryRegisteredReceiptRecorded) {
  ASSERT_EQ(operation("test").status, kExitOk);
  runADatelessFileOverThreeDays(verdictRoad());
}

// A ledger whose stray quotes (a hand edit, a record cut short) would have joined whole records (ledgerreadroad.h).
TEST_F(ThermalRoadTest, AStrayQuoteLedgerAnswersEachSaleOnceAndNamesTheLinesItCouldNotRead) {
  ASSERT_EQ(operation("test").status, kExitOk);
  runAStrayQuoteLedgerAnswersEachSaleOnce(verdictRoad());
}

// An earlier layout's verdict's record, the file written anew (ledgerreadroad.h).
TEST_F(ThermalRoadTest, AnEarlierLayoutsVerdictStaysAVerdictWhenTheLedgerIsWrittenAnew) {
  ASSERT_EQ(operation("test").status, kExitOk);
  runAnEarlierLayoutsVerdictStaysAVerdictWrittenAnew(verdictRoad());
}

// Day one: the printer closed the end of "PA 6" without a word the driver read (left to the user). Day two: the same
// goods as "PA 6" are refused the same way, and the command dobhost gives for that receipt names no file: this day's
// file is not the document of that day's receipt.
TEST_F(ThermalRoadTest, AReceiptLeftToTheUserOnAnotherDayIsNotOfferedThisDaysFile) {
  ASSERT_EQ(operation("test").status, kExitOk);
  const std::string dayOne = coffeeFile("PA 6", "2026-03-02");
  const std::string dayTwo = coffeeFile("PA 6", "2026-03-03");
  printKilledAt("thermal:end-sent", dayOne);
  ASSERT_TRUE(simulator_.waitUntilReceived(std::chrono::seconds(60)));
  const Outcome refused = operation("print", {"--document", dayTwo});
  EXPECT_NE(refused.status, kExitOk) << refused.out << refused.err;
  EXPECT_EQ(refused.out.find("Dokument zarejestrowany fiskalnie"), std::string::npos) << refused.out;
  EXPECT_NE(refused.out.find("Rejestracja fiskalna dokumentu \"PA 6\" z wcze\xC5\x9Bniejszego wydruku: nieustalona"),
            std::string::npos) << refused.out;
  EXPECT_EQ(refused.out.find("--document"), std::string::npos) << refused.out;
  EXPECT_EQ(registeredReceiptsOf(printer_, "PA 6"), 1u);
}

// The table of documents and ledgers (ledgertable.h) on the THERMAL: the same document answered from the ledger,
// another one under its number refused before it reaches the printer, a ledger whose header a crash cut or a hand
// edit took, one of an earlier layout, one whose records an earlier version wrote over two lines, one that cannot be
// read; every receipt registered at most once and every answer true.
TEST_F(ThermalRoadTest, TheLedgerAnswersTheSameDocumentAloneWhateverItsShape) {
  testing::LedgerRoad road;
  road.folder = folder.path();
  road.document = [this](const std::string& number, const std::string& positions) {
    const std::filesystem::path file = folder / ("dokument " + std::to_string(++documents_) + ".txt");
    writeText(file, "[document]\nnumber = " + number + "\n[positions]\nNazwa;Typ;VAT;Ilosc;Cena\n" + positions);
    return file.string();
  };
  road.print = [this](const std::string& file) { return operation("print", {"--document", file}); };
  road.registered = [this](const std::string& number) { return registeredReceiptsOf(printer_, number); };
  testing::runLedgerTable(road);
}

// ---- dobhost killed at random moments -------------------------------------------------------------------------

// A seed for the kill table: DOB_KILL_SEED when set (to replay a run), else a fresh one.
uint64_t killSeed() {
  if (const char* given = std::getenv("DOB_KILL_SEED")) return std::strtoull(given, nullptr, 10);
  return std::random_device{}();
}

// dobhost printing a receipt is killed (SIGKILL, as a crash or a power cut would end it) at a random moment between
// the printer's first frame and a little after the host would have stored its answer (the receipt, the end's outcome,
// telling the host, the port's closing pause); in part of the rows a second dobhost prints the same document from
// that moment on. The user, who got no answer, prints the document again whatever the host stored, in part of the
// rows after printing another one. Every answer said or stored is what the printer holds, a retry of a document
// stored "registered" is answered from the ledger, and the printer registers every document exactly once.
// DOB_KILL_TABLE=full runs rows until 36 of them met dobhost before its end, else 4 rows; the seed is printed, and
// DOB_KILL_SEED replays it.
TEST_F(ThermalRoadTest, DobhostKilledAtRandomMomentsOfReceiptsNeverRegistersOneTwiceNorHearsAnUntruth) {
  const uint64_t seed = killSeed();
  const char* table = std::getenv("DOB_KILL_TABLE");
  const bool full = table != nullptr && std::string(table) == "full";
  const int kills = full ? 36 : 4;  // rows whose dobhost the kill met (a kill may come after the run's end)
  const int mostRows = full ? 3 * kills : kills;
  std::printf("THERMAL kill table: %d kills, seed %llu (DOB_KILL_SEED=%llu replays it)\n", kills,
              static_cast<unsigned long long>(seed), static_cast<unsigned long long>(seed));
  std::fflush(stdout);
  RecordProperty("seed", std::to_string(seed));
  std::mt19937_64 random(seed);
  ASSERT_EQ(operation("test").status, kExitOk);

  // A print of `file` by dobhost beside the test, from the moment the printer has its first frame.
  struct Run {
    pid_t pid;
    std::filesystem::path out, err;
    Outcome finish() const { return testing::waitCaptured(pid, out, err); }
  };
  const auto printInBackground = [&](const std::string& file, const std::string& name) {
    const size_t before = printer_.framesReceived();
    Run run{0, folder / (name + ".out"), folder / (name + ".err")};
    run.pid = testing::startCaptured(
        DOBHOST_PROGRAM, {"print", "--device", "1", "--document", file, "--store=" + store().string()}, run.out, run.err);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (printer_.framesReceived() == before && std::chrono::steady_clock::now() < limit) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return run;
  };
  // How long a receipt takes from the printer's first frame until dobhost has ended (the answer stored, the port
  // closed after its pause): the middle one of three. The kills fall within that time and a fifth more.
  std::vector<std::chrono::microseconds> takes;
  for (int calibration = 0; calibration < 3; ++calibration) {
    const Run run = printInBackground(documentFile("PK 0." + std::to_string(calibration) + "/2026"), "calibration");
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(run.finish().status, kExitOk);
    takes.push_back(std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started));
  }
  std::sort(takes.begin(), takes.end());
  const std::chrono::microseconds window = takes[1] + takes[1] / 5;
  std::printf("THERMAL kill table: dobhost ends %lld us after the printer's first frame\n",
              static_cast<long long>(takes[1].count()));

  int killedInRun = 0;
  int killedBefore = 0;      // nothing of the receipt open or registered
  int killedOpen = 0;        // the receipt open in the printer
  int killedRegistered = 0;  // the printer had registered it
  int fromTheLedger = 0;     // retries answered from the ledger
  int leftToTheUser = 0;     // retries refused until the user's verdict
  int seconds = 0;
  int another = 0;
  int row = 0;
  // What a run said of the document's registration: nothing (-1), "nie" (0) or "tak" (1).
  const auto said = [](const Outcome& run) {
    if (run.out.find("Dokument zarejestrowany fiskalnie: tak") != std::string::npos) return 1;
    return run.out.find("Dokument zarejestrowany fiskalnie: nie") != std::string::npos ? 0 : -1;
  };
  while (killedInRun < kills && row < mostRows) {
    ++row;
    const std::string number = "PK " + std::to_string(row) + "/2026";
    const auto delay = std::chrono::microseconds(
        std::uniform_int_distribution<int64_t>(0, window.count())(random));
    const bool printAnother = std::uniform_int_distribution<int>(0, 1)(random) == 1;
    const bool secondHost = std::uniform_int_distribution<int>(0, 2)(random) == 0;
    SCOPED_TRACE("row " + std::to_string(row) + " of seed " + std::to_string(seed) + ": killed " +
                 std::to_string(delay.count()) + " us after the first frame" + (printAnother ? ", another between" : "") +
                 (secondHost ? ", a second host printing it" : ""));
    const std::string file = documentFile(number);
    const Run run = printInBackground(file, "row" + std::to_string(row));
    std::this_thread::sleep_for(delay);
    Run second{0, folder / "second.out", folder / "second.err"};
    if (secondHost) {
      ++seconds;
      second.pid = testing::startCaptured(
          DOBHOST_PROGRAM, {"print", "--device", "1", "--document", file, "--store=" + store().string()}, second.out,
          second.err);
    }
    ::kill(run.pid, SIGKILL);
    const Outcome killed = run.finish();
    if (killed.status == 128 + SIGKILL) ++killedInRun;
    const Outcome secondRun = secondHost ? second.finish() : Outcome{};
    ASSERT_TRUE(simulator_.waitUntilReceived(std::chrono::seconds(60)));
    const size_t registeredThen = registeredReceiptsOf(printer_, number);
    EXPECT_LE(registeredThen, 1u) << "registered twice";
    if (killed.status == 128 + SIGKILL) {
      ++(registeredThen == 1 ? killedRegistered : printer_.receiptOpen() ? killedOpen : killedBefore);
    }
    for (const Outcome& run : {killed, secondRun}) {
      if (said(run) >= 0) {
        EXPECT_EQ(said(run), static_cast<int>(registeredThen)) << "an untrue answer\n" << run.out;
      }
    }
    // A second host refused at once says why, and nothing of the registration.
    if (secondHost && secondRun.status != kExitOk) {
      EXPECT_EQ(said(secondRun), -1) << secondRun.out << secondRun.err;
    }
    for (const bool told : testing::storedAnswersOf(folder.path(), number)) {
      EXPECT_EQ(told, registeredThen == 1) << "an answer the host stored is untrue\n" << killed.out;
    }
    const std::vector<bool> answers = testing::storedAnswersOf(folder.path(), number);
    const bool storedRegistered = !answers.empty() && answers.back();

    if (printAnother) {
      ++another;
      const std::string other = "PK " + std::to_string(row) + "B/2026";
      const Outcome printed = operation("print", {"--document", documentFile(other)});
      EXPECT_NE(printed.out.find("Dokument zarejestrowany fiskalnie: tak"), std::string::npos) << printed.out;
      EXPECT_EQ(registeredReceiptsOf(printer_, other), 1u);
      EXPECT_EQ(testing::storedAnswersOf(folder.path(), other), std::vector<bool>{true});
    }
    const size_t frames = printer_.framesReceived();
    Outcome again = operation("print", {"--document", file});
    if (again.out.find(kLeftToTheUser) != std::string::npos) {
      // The killed run's end was closed by the printer without a word it could read: the user checks the copy.
      ++leftToTheUser;
      expectLeftToTheUser(again, number);
      EXPECT_EQ(registeredReceiptsOf(printer_, number), 1u) << "only a receipt the printer closed is left to the user here";
      again = printAfterTheVerdict(number, registeredReceiptsOf(printer_, number) == 1, {"--document", file});
    }
    EXPECT_EQ(again.status, kExitOk) << again.out << again.err;
    EXPECT_EQ(said(again), 1) << again.out;
    EXPECT_EQ(registeredReceiptsOf(printer_, number), 1u) << again.out;
    if (storedRegistered) {
      ++fromTheLedger;
      EXPECT_NE(again.out.find(kAnsweredFromTheLedger), std::string::npos) << again.out;
      EXPECT_EQ(printer_.framesReceived(), frames) << "a document stored registered reached the printer";
    }
    const std::vector<bool> after = testing::storedAnswersOf(folder.path(), number);
    ASSERT_FALSE(after.empty());
    EXPECT_TRUE(after.back());
    EXPECT_FALSE(printer_.receiptOpen());
  }
  std::printf("THERMAL kill table: %d rows, %d killed in their run (%d before the receipt or after a cancel, %d with it "
              "open, %d after the printer registered it), %d with a second host, %d retries answered from the "
              "ledger, %d left to the user, %d with another document between\n",
              row, killedInRun, killedBefore, killedOpen, killedRegistered, seconds, fromTheLedger, leftToTheUser,
              another);
  if (full) {
    EXPECT_GE(killedInRun, kills);
  }
}

// Two devices whose names a file name cannot tell apart ("Kasa 1/A", "Kasa 1:A"), each on a printer of its own, in one
// data folder: each keeps a receipt journal of its own. The second device's connection test leaves the first one's
// unfinished receipt alone, and the first device's retry asks its own printer, which has closed the receipt without
// a word the driver read: the retry is left to the user.
TEST_F(ThermalRoadTest, TwoDevicesWhoseNamesGiveOneFileNameKeepJournalsOfTheirOwn) {
  sim::ThermalPrinter second;
  dob::sim::Simulator secondSimulator{second};
  secondSimulator.start();
  ASSERT_EQ(dobhost({"configure", "--device", "1", "--name", "Kasa 1/A"}).status, kExitOk);
  const Outcome added = dobhost({"configure", "--name", "Kasa 1:A", "--model", "POSNET THERMAL 2001", "--driver",
                                 "Thermal", "--medium", secondSimulator.portName(), "--data",
                                 (folder / "data").string(), "--vat-map", "65:1,66:2"});
  ASSERT_EQ(added.status, kExitOk) << added.out << added.err;
  const std::string document = documentFile("PA 1/2026");
  printKilledAt("thermal:end-sent", document);
  ASSERT_TRUE(simulator_.waitUntilReceived(std::chrono::seconds(60)));
  ASSERT_EQ(registeredReceiptsOf(printer_, "PA 1/2026"), 1u);

  const Outcome tested = dobhost({"test", "--device", "2"});
  EXPECT_EQ(tested.status, kExitOk) << tested.out << tested.err;
  EXPECT_EQ(tested.out.find("PA 1/2026"), std::string::npos) << "not the other device's receipt\n" << tested.out;

  Outcome again = dobhost({"print", "--device", "1", "--document", document});
  expectLeftToTheUser(again, "PA 1/2026");
  EXPECT_NE(again.out.find("czy drukarka zarejestrowa\xC5\x82" "a paragon \"PA 1/2026\""), std::string::npos) << again.out;
  again = printAfterTheVerdict("PA 1/2026", true, {"--document", document});
  EXPECT_EQ(again.status, kExitOk) << again.out << again.err;
  EXPECT_NE(again.out.find("Dokument zarejestrowany fiskalnie: tak"), std::string::npos) << again.out;
  EXPECT_EQ(registeredReceiptsOf(printer_, "PA 1/2026"), 1u) << again.out;
  EXPECT_TRUE(second.receipts().empty());
  EXPECT_TRUE(std::filesystem::exists(folder / "data" / "1" / "paragon.stan"));
  secondSimulator.stop();
}

// A device renamed while the host never heard what became of its receipt keeps its journal: the retry is answered
// "registered" and not printed again. A journal kept under the device's name by earlier runs is taken over once.
TEST_F(ThermalRoadTest, ARenamedDeviceKeepsItsJournal) {
  const std::string document = documentFile("PA 2/2026");
  printKilledAt("thermal:registered-journalled", document);
  ASSERT_EQ(dobhost({"configure", "--device", "1", "--name", "Drukarka przy wej\xC5\x9B" "ciu"}).status, kExitOk);
  const Outcome again = operation("print", {"--document", document});
  EXPECT_EQ(again.status, kExitOk) << again.out << again.err;
  EXPECT_NE(again.out.find("Paragon \"PA 2/2026\" zosta\xC5\x82 ju\xC5\xBC zarejestrowany"), std::string::npos)
      << again.out;
  EXPECT_EQ(registeredReceiptsOf(printer_, "PA 2/2026"), 1u);

  // Earlier runs' journal under the device's (new) name, holding a receipt the host was never told about.
  std::filesystem::remove(folder / "data" / "1" / "paragon.stan");
  writeText(folder / "data" / "Drukarka przy wej\xC5\x9B" "ciu - paragon.stan", "dokument PA 3/2026\nzarejestrowany\n");
  const Outcome answered = operation("print", {"--document", documentFile("PA 3/2026")});
  EXPECT_NE(answered.out.find("Dokument zarejestrowany fiskalnie: tak"), std::string::npos) << answered.out;
  EXPECT_EQ(registeredReceiptsOf(printer_, "PA 3/2026"), 0u) << "answered from the journal, not printed";
  EXPECT_FALSE(std::filesystem::exists(folder / "data" / "Drukarka przy wej\xC5\x9B" "ciu - paragon.stan"));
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

// Two hosts printing on one THERMAL: while the first is inside its receipt, the second's print (of another document, or
// of the same one) is refused at once, saying by whom, and nothing of the registration, on screen or in the ledger;
// the first's is registered, and the printer holds that one alone.
TEST_F(ThermalRoadTest, ASecondHostsPrintIsRefusedWhileTheFirstPrintsOne) {
  for (const bool same : {false, true}) {
    SCOPED_TRACE(same ? "the same document" : "another document");
    const std::string number = same ? "PA 22/2026" : "PA 20/2026";
    const std::string first = documentFile(number);
    const std::string other = same ? first : documentFile("PA 21/2026");
    const testing::TwoHosts both = testing::twoHostsAtOnce(
        DOBHOST_PROGRAM, folder.path(), folder / "devices.ini", {"print", "--device", "1", "--document", first},
        {"print", "--device", "1", "--document", other}, "thermal:line-sent");
    ASSERT_TRUE(both.held);
    EXPECT_EQ(both.second.status, kExitOperationFailed) << both.second.out << both.second.err;
    EXPECT_NE(both.second.err.find("device 1 is busy: another dobhost (process "), std::string::npos) << both.second.err;
    EXPECT_EQ(both.second.out.find("zarejestrowany fiskalnie"), std::string::npos) << both.second.out;
    EXPECT_EQ(both.second.out.find("Rejestracja fiskalna"), std::string::npos) << both.second.out;
    EXPECT_EQ(both.first.status, kExitOk) << both.first.out << both.first.err;
    EXPECT_NE(both.first.out.find("Dokument zarejestrowany fiskalnie: tak"), std::string::npos) << both.first.out;
    EXPECT_EQ(registeredReceiptsOf(printer_, number), 1u);
    EXPECT_EQ(testing::storedAnswersOf(folder.path(), number), std::vector<bool>{true});
    EXPECT_TRUE(testing::storedAnswersOf(folder.path(), "PA 21/2026").empty());
  }
  EXPECT_EQ(printer_.receipts().size(), 2u);
}

// A print the driver refuses before it starts (another operation holds the printer's port): it says why, and nothing
// of the registration, neither on screen nor in the ledger, also for a document an earlier, killed print registered
// (a "not registered" would be untrue). Once the port is free, the print answers "registered" without printing.
TEST_F(ThermalRoadTest, APrintRefusedBeforeItStartsSaysNothingOfTheRegistration) {
  const std::string document = documentFile("PA 30/2026");
  printKilledAt("thermal:registered-journalled", document);
  ASSERT_TRUE(simulator_.waitUntilReceived(std::chrono::seconds(60)));
  ASSERT_EQ(registeredReceiptsOf(printer_, "PA 30/2026"), 1u);

  testing::printWhileATestHoldsTheDevice(DOBHOST_PROGRAM, folder.path(), folder / "devices.ini", document,
                                         "driver:port-locked");
  EXPECT_TRUE(testing::storedAnswersOf(folder.path(), "PA 30/2026").empty());

  const Outcome again = operation("print", {"--document", document});
  EXPECT_EQ(again.status, kExitOk) << again.out << again.err;
  EXPECT_NE(again.out.find("Dokument zarejestrowany fiskalnie: tak"), std::string::npos) << again.out;
  EXPECT_EQ(registeredReceiptsOf(printer_, "PA 30/2026"), 1u);
  EXPECT_EQ(testing::storedAnswersOf(folder.path(), "PA 30/2026"), std::vector<bool>{true});
}

#ifdef DOB_POWERCUT_TESTS
// A power cut right after each frame of a receipt (the printer acts on it; every file as of its last sync): the user
// prints the document again and the printer holds its receipt exactly once, the retry answered "registered".
TEST_F(ThermalRoadTest, APowerCutAfterAnyFrameOfAReceiptLeavesItRegisteredOnceAndTheRetryToldTheTruth) {
  ASSERT_EQ(operation("test").status, kExitOk);
  dob::powercut::PrintRoad road;
  road.folder = folder.path();
  road.document = [this](const std::string& number) { return documentFile(number); };
  road.print = [this](const std::string& file) { return operation("print", {"--document", file}); };
  road.registered = [this](const std::string& number) { return registeredReceiptsOf(printer_, number); };
  road.settle = [this] { EXPECT_TRUE(simulator_.waitUntilReceived(std::chrono::seconds(60))); };
  road.undetermined = kLeftToTheUser;
  dob::powercut::runPrintPowerCutTable(road);
  EXPECT_FALSE(printer_.receiptOpen());
}
#endif

}  // namespace
}  // namespace dob::host
