// The whole fiscal-printer road on the Elemis Giga: dobhost, the real program, loads the fiscal-printer driver
// (registered with dobregsvr, its built-in model "Elemis Giga"), which runs the device program with the Elemis
// plug-in against a simulated Giga on a pseudo-terminal in this process. What the printer printed is checked.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "host/commands.h"
#include "host/document.h"
#include "host/tests/faultrun.h"
#include "host/tests/roadfixture.h"
#include "host/tests/runcaptured.h"
#include "host/tests/testutil.h"
#include "plugins/elemis/config.h"
#include "platform/os/devicelock.h"
#include "platform/os/files.h"
#include "plugins/skeleton/configfile.h"
#include "simulators/common/simulator.h"
#include "simulators/elemis/giga.h"

namespace dob::host {
namespace {

namespace sim = dob::sim::elemis;
using testing::Outcome;
using testing::runCaptured;
using testing::writeText;

class ElemisRoadTest : public testing::DobhostRoad {
 protected:
  void SetUp() override {
    simulator_.start();
    std::filesystem::create_directories(folder / "data");
    setenv("DOBMAR_REGISTRY", (folder / "registry.db").c_str(), 1);
    setenv("DOB_SLEEP_SCALE", "0.01", 0);  // the plug-in's fixed pauses in a hundredth of their time
    const Outcome registered = runCaptured(DOB_DOBREGSVR, {DOB_PRINTERDRIVER_MODULE}, folder.path());
    ASSERT_EQ(registered.status, 0) << registered.err;
    const Outcome configured =
        dobhost({"configure", "--name", "Drukarka Giga", "--model", "Elemis Giga|Dobmar", "--driver", "ZovED",
                 "--medium", "COM5", "--data", (folder / "data").string(), "--driver-folder",
                 std::filesystem::path(DOB_UNI_STAGE_DIR).parent_path().string(), "--vat-map", "1:1,2:2"});
    ASSERT_EQ(configured.status, kExitOk) << configured.err;
    // "Konfiguracja" gives the device its settings header and the plug-in's default record, which then names
    // the simulated printer's terminal.
    const Outcome configuration = operation("special", {"--number", "35"});
    ASSERT_EQ(configuration.status, kExitOk) << configuration.out << configuration.err;
    plugelemis::SUConfig record{};
    plugelemis::setDefaultConfig(record);
    std::strncpy(record.port, simulator_.portName().c_str(), sizeof record.port - 1);
    std::strcpy(record.password, "000");
    record.certification2007 = 1;
    const std::vector<uint8_t> bytes = dob::plugin::configFileContent(dob::plugin::recordBytes(record));
    writeText(folder / "prog_kom.cfg", std::string(bytes.begin(), bytes.end()));
    const Outcome recorded = dobhost({"configure", "--device", "1", "--device-record", (folder / "prog_kom.cfg").string()});
    ASSERT_EQ(recorded.status, kExitOk) << recorded.err;
  }


  sim::Giga printer_;
  dob::sim::Simulator simulator_{printer_};
};

TEST_F(ElemisRoadTest, DobhostPrintsAReceiptAndTheDailyReportOnTheGiga) {
  writeText(folder / "paragon.txt",
            "[document]\nnumber = PA 7/2024\ncashier = Anna Nowak\n[positions]\nNazwa;Typ;VAT;JM;Ilosc;Cena\n"
            "Piwo jasne;1;1;szt.;2;3.50\nButelka;4;1;szt.;2;0.50\nŁosoś wędzony;1;2;kg;0.25;60.00\n");
  const Outcome printed = operation("print", {"--document", (folder / "paragon.txt").string()});
  EXPECT_EQ(printed.status, kExitOk) << printed.out << printed.err;
  EXPECT_NE(printed.out.find("Dokument zarejestrowany fiskalnie: tak"), std::string::npos) << printed.out;
  std::error_code error;
  const std::string ledger = dob::os::readWholeFile(folder / kOutcomeLedgerFile, error).value_or("");
  EXPECT_NE(ledger.find(";1;PA 7/2024;" + (folder / "paragon.txt").string() + ";tak\n"), std::string::npos) << ledger;

  std::vector<sim::Document> documents = printer_.documents();
  ASSERT_EQ(documents.size(), 1u);
  const sim::Document& receipt = documents[0];
  EXPECT_EQ(receipt.kind, sim::Document::Kind::receipt);
  EXPECT_FALSE(receipt.cancelled);
  // Exactly the document's lines: the beer with its two bottles attached, the salmon by weight; paid in cash.
  EXPECT_EQ(receipt.goods, (std::vector<sim::GoodsLine>{{2000, 350, 1, 50, "Piwo jasne"},
                                                          {250, 6000, 2, std::nullopt, "\xA3oso\x9C w\xEA" "dzony"}}));
  EXPECT_TRUE(receipt.packaging.empty());
  EXPECT_EQ(receipt.systemNumber, "PA_7/2024");
  EXPECT_FALSE(receipt.card);
  EXPECT_EQ(receipt.total, 2300);
  EXPECT_EQ(receipt.paid, 2300);
  EXPECT_FALSE(printer_.documentOpen());

  const Outcome reported = operation("report");
  EXPECT_EQ(reported.status, kExitOk) << reported.out << reported.err;
  documents = printer_.documents();
  ASSERT_EQ(documents.size(), 2u);
  EXPECT_EQ(documents[1].kind, sim::Document::Kind::dailyReport);
}

// The document's totals are its goods; the printer adds the bottles on the beer's line and gives the crate back
// in a document of its own, in cash. A card for the amount due is not what the printer can record: refused before
// anything prints. A card for what the printer totals, the crate being the change, prints.
TEST_F(ElemisRoadTest, ACardReceiptWithACrateGivenBackHoldsExactlyThePayment) {
  const std::string positions =
      "[positions]\nNazwa;Typ;VAT;JM;Ilosc;Cena\nPiwo jasne;1;1;szt.;4;3.49\nButelka;4;1;szt.;4;0.50\n"
      "Skrzynka;4;1;szt.;-1;8.00\n";
  writeText(folder / "karta.txt", "[document]\nnumber = PA 8/2024\npaidCard = 7.96\n" + positions);
  const Outcome refused = operation("print", {"--document", (folder / "karta.txt").string()});
  EXPECT_EQ(refused.status, kExitOperationFailed) << refused.out << refused.err;
  EXPECT_NE(refused.out.find("Dokument zarejestrowany fiskalnie: nie"), std::string::npos) << refused.out;
  EXPECT_NE(refused.out.find("(7,96)"), std::string::npos) << refused.out;
  EXPECT_TRUE(printer_.documents().empty());
  EXPECT_FALSE(printer_.documentOpen());

  writeText(folder / "karta.txt", "[document]\nnumber = PA 8/2024\npaidCard = 15.96\n" + positions);
  const Outcome printed = operation("print", {"--document", (folder / "karta.txt").string()});
  EXPECT_EQ(printed.status, kExitOk) << printed.out << printed.err;
  EXPECT_NE(printed.out.find("Dokument zarejestrowany fiskalnie: tak"), std::string::npos) << printed.out;
  const std::vector<sim::Document> documents = printer_.documents();
  ASSERT_EQ(documents.size(), 2u);
  EXPECT_EQ(documents[0].goods, (std::vector<sim::GoodsLine>{{4000, 349, 1, 50, "Piwo jasne"}}));
  EXPECT_TRUE(documents[0].card);
  EXPECT_EQ(documents[0].paid, 1596);
  EXPECT_EQ(documents[1].kind, sim::Document::Kind::returnedPackaging);
  EXPECT_EQ(documents[1].total, 800);
  EXPECT_EQ(documents[0].total - documents[1].total, 796);  // the document's amount due
}

// A data folder that is full or read-only: the print fails with the reason, nothing reaches the printer; once the
// folder can be written, the receipt prints once.
TEST_F(ElemisRoadTest, AFullOrReadOnlyDataFolderPrintsNothingAndSaysWhy) {
  testing::MountedFolder data(folder / "data" / "1");
  if (!data.mounted()) GTEST_SKIP() << "no file system of its own can be mounted here";
  writeText(folder / "paragon.txt", "[document]\nnumber = PA 10/2024\n[positions]\nNazwa;Typ;VAT;JM;Ilosc;Cena\n"
                                    "Chleb;1;2;szt.;1;4.50\n");
  const std::vector<std::string> print{"--document", (folder / "paragon.txt").string()};
  printWhileTheDataFolderCannotBeWritten(data, print,
                                         [&](const Outcome&) { EXPECT_TRUE(printer_.documents().empty()); });
  EXPECT_EQ(printer_.documents().size(), 1u);
}

// One step of a receipt at which a process of the road is killed: the device program (devbase.exe), or dobhost
// with the driver it runs in.
struct ReceiptKillRow {
  const char* step;
  bool hostKilled;       // dobhost itself dies: the host is told nothing
  bool registeredFirst;  // the printer registered the receipt in the killed run
};

const ReceiptKillRow kReceiptKillRows[] = {
    {"devbase:loaded", false, false},          // before the printer was spoken to
    {"elemis:lines-sent", false, false},       // the receipt open, its lines printed, not paid
    {"elemis:paid", false, true},              // the printer took the payment, the journal not told yet
    {"devbase:results-closed", false, true},   // results written, the program not ended
    {"devbase:operation-ended", false, true},  // the report written, the port not closed
    {"driver:program-started", true, true},    // the device program goes on alone and finishes the receipt
    {"driver:program-ended", true, true},      // the receipt printed, nobody told
};

void PrintTo(const ReceiptKillRow& row, std::ostream* out) { *out << row.step; }

class ElemisReceiptKillTable : public ElemisRoadTest, public ::testing::WithParamInterface<ReceiptKillRow> {
 protected:
  // The receipts the printer registered (paid, not cancelled).
  size_t registeredReceipts() {
    size_t count = 0;
    for (const sim::Document& document : printer_.documents()) {
      if (document.kind == sim::Document::Kind::receipt && !document.cancelled && document.paid > 0) ++count;
    }
    return count;
  }
};

// A receipt whose road is killed at the row's step: what the host was told is what the printer did; a print the
// host did not hear registered is run again, and the printer holds the receipt exactly once.
TEST_P(ElemisReceiptKillTable, AReceiptKilledHereIsRegisteredOnceAndTheHostToldTheTruth) {
  const ReceiptKillRow& row = GetParam();
  writeText(folder / "paragon.txt", "[document]\nnumber = PA 9/2024\n[positions]\nNazwa;Typ;VAT;JM;Ilosc;Cena\n"
                                    "Chleb;1;2;szt.;1;4.50\nMleko;1;2;szt.;2;3.20\n");
  const std::vector<std::string> print{"--document", (folder / "paragon.txt").string()};
  Outcome first;
  {
    const testing::ScopedEnvironment kill({{"DOB_KILL_AT", row.step}});
    first = operation("print", print);
  }
  testing::waitUntilFree(folder / "data" / "1" / dob::os::kDeviceLockFile);
  const bool toldYes = first.out.find("Dokument zarejestrowany fiskalnie: tak") != std::string::npos;
  const bool toldNo = first.out.find("Dokument zarejestrowany fiskalnie: nie") != std::string::npos;
  EXPECT_EQ(first.status == 128 + 9, row.hostKilled) << first.out << first.err;
  EXPECT_EQ(toldYes || toldNo, !row.hostKilled) << first.out;
  EXPECT_EQ(registeredReceipts(), row.registeredFirst ? 1u : 0u) << first.out;
  if (toldYes || toldNo) {
    EXPECT_EQ(toldYes, registeredReceipts() == 1) << first.out;  // told the truth
  }
  if (!toldYes) {
    // The user prints again what was not confirmed.
    const Outcome again = operation("print", print);
    EXPECT_EQ(again.status, kExitOk) << again.out << again.err;
    EXPECT_NE(again.out.find("Dokument zarejestrowany fiskalnie: tak"), std::string::npos) << again.out;
  }
  EXPECT_EQ(registeredReceipts(), 1u);
  EXPECT_FALSE(printer_.documentOpen());
}

INSTANTIATE_TEST_SUITE_P(EachStep, ElemisReceiptKillTable, ::testing::ValuesIn(kReceiptKillRows),
                         testing::stepRowName<ReceiptKillRow>);

}  // namespace
}  // namespace dob::host
