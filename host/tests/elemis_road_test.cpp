// The whole fiscal-printer road on the Elemis Giga: dobhost, the real program, loads the fiscal-printer driver
// (registered with dobregsvr, its built-in model "Elemis Giga"), which runs the device program with the Elemis
// plug-in against a simulated Giga on a pseudo-terminal in this process. What the printer printed is checked.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <thread>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "host/commands.h"
#include "host/csv.h"
#include "host/document.h"
#include "host/tests/faultrun.h"
#include "host/tests/ledgerreadroad.h"
#include "host/tests/ledgertable.h"
#ifdef DOB_POWERCUT_TESTS
#include "host/tests/powercut/printtable.h"
#endif
#include "host/tests/roadfixture.h"
#include "host/tests/runcaptured.h"
#include "host/tests/testutil.h"
#include "host/tests/verdictroad.h"
#include "plugins/elemis/config.h"
#include "platform/os/devicelock.h"
#include "platform/os/faultpoint.h"
#include "platform/os/files.h"
#include "plugins/skeleton/configfile.h"
#include "simulators/common/simulator.h"
#include "simulators/elemis/giga.h"

namespace dob::host {
namespace {

namespace sim = dob::sim::elemis;
using testing::kAnsweredFromTheLedger;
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
    configureDevice();
    if (HasFatalFailure()) return;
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

  // Device 1 of the store, the Giga on COM5, its data folder the test's data.
  void configureDevice() {
    const Outcome configured =
        dobhost({"configure", "--name", "Drukarka Giga", "--model", "Elemis Giga|Dobmar", "--driver", "ZovED",
                 "--medium", "COM5", "--data", (folder / "data").string(), "--driver-folder",
                 std::filesystem::path(DOB_UNI_STAGE_DIR).parent_path().string(), "--vat-map", "1:1,2:2"});
    ASSERT_EQ(configured.status, kExitOk) << configured.err;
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
  EXPECT_NE(ledger.find(";1;PA 7/2024;" + (folder / "paragon.txt").string() + ";tak;23.00;"), std::string::npos)
      << ledger;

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
  bool known = true;     // the printer can tell afterwards whether it registered the receipt
};

const ReceiptKillRow kReceiptKillRows[] = {
    {"devbase:loaded", false, false},          // before the printer was spoken to
    {"elemis:lines-sent", false, false},       // the receipt open, its lines printed, not paid
    {"elemis:paid", false, true, false},       // the printer took the payment, the journal not told yet
    {"devbase:results-closed", false, true},   // results written, the program not ended
    {"devbase:operation-ended", false, true},  // the report written, the port not closed
    {"driver:program-started", true, true},    // the device program goes on alone and finishes the receipt
    {"driver:program-ended", true, true},      // the receipt printed, nobody told
};

void PrintTo(const ReceiptKillRow& row, std::ostream* out) { *out << row.step; }

// The driver's message when the printer cannot tell whether it registered a receipt (UTF-8, as dobhost prints).
constexpr const char* kStateUnknown = "Nie mo\xC5\xBCna ustali\xC4\x87, czy drukarka zarejestrowa\xC5\x82" "a paragon";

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
// host did not hear registered is run again, and the printer holds the receipt exactly once. A receipt whose
// payment the printer took while nobody was left to record its answer cannot be told from one the printer dropped
// (the printer keeps no count of receipts): the host hears neither, and a retry is not printed again.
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
  EXPECT_EQ(toldYes || toldNo, !row.hostKilled && row.known) << first.out;
  EXPECT_EQ(registeredReceipts(), row.registeredFirst ? 1u : 0u) << first.out;
  if (toldYes || toldNo) {
    EXPECT_EQ(toldYes, registeredReceipts() == 1) << first.out;  // told the truth
  }
  if (!row.known) {
    EXPECT_NE(first.out.find(kStateUnknown), std::string::npos) << first.out;
    const Outcome again = operation("print", print);
    EXPECT_EQ(again.status, kExitOperationFailed) << again.out << again.err;
    EXPECT_NE(again.out.find(kStateUnknown), std::string::npos) << again.out;
    EXPECT_EQ(again.out.find("Dokument zarejestrowany fiskalnie"), std::string::npos) << again.out;
  } else if (!toldYes) {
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

// ---- Signals, a second host, and kills at random moments -----------------------------------------------------

class ElemisPrintsTest : public ElemisRoadTest {
 protected:
  // A command of the printer refused while another works on it.
  struct RefusedCommand {
    std::vector<std::string> command;
    bool onError;         // the refusal on standard error (the host's), else in the final status (the driver's)
    const char* refusal;  // UTF-8
  };

  // A receipt of the document numbered `number` (two lines), in the file `name`.
  std::string documentFile(const std::string& name, const std::string& number) {
    writeText(folder / name, "[document]\nnumber = " + number + "\n[positions]\nNazwa;Typ;VAT;JM;Ilosc;Cena\n"
                             "Chleb;1;2;szt.;1;4.50\nMleko;1;2;szt.;2;3.20\n");
    return (folder / name).string();
  }
  // The receipt `number`, from the file `name`, printed while the answer to its payment is lost: the printer takes
  // the payment and the host cannot tell whether it registered the receipt. Its file, once the device is free.
  std::string printLosingThePaymentAnswer(const std::string& name, const std::string& number) {
    const std::string document = documentFile(name, number);
    printer_.silenceNext(33, true);
    EXPECT_EQ(operation("print", {"--document", document}).status, kExitOperationFailed);
    testing::waitUntilFree(folder / "data" / "1" / dob::os::kDeviceLockFile);
    return document;
  }
  // The receipts the printer registered (paid, not cancelled) for the document `number`.
  size_t registered(const std::string& number) {
    std::string systemNumber = number;
    std::replace(systemNumber.begin(), systemNumber.end(), ' ', '_');
    size_t count = 0;
    for (const sim::Document& document : printer_.documents()) {
      if (document.kind == sim::Document::Kind::receipt && !document.cancelled && document.paid > 0 &&
          document.systemNumber == systemNumber)
        ++count;
    }
    return count;
  }
  // The answers the host stored (wydruki.csv): per document number, each answer in order ("tak", "nie").
  std::map<std::string, std::vector<std::string>> storedAnswers() {
    std::map<std::string, std::vector<std::string>> answers;
    std::error_code error;
    const std::string ledger = dob::os::readWholeFile(folder / kOutcomeLedgerFile, error).value_or("");
    CsvTable table;
    std::string csvError;
    EXPECT_TRUE(parseCsv(ledger, table, csvError)) << csvError;
    for (const auto& row : table.rows) answers[row[2]].push_back(row[4]);
    return answers;
  }
  // The device's receipt journal holding the document `identity`, numbered `number`, as a run whose payment's
  // answer was lost leaves it.
  void journalUnsettledReceipt(const std::string& identity, const std::string& number) {
    std::filesystem::create_directories(folder / "data" / "1");
    writeText(folder / "data" / "1" / "paragon.stan",
              "dokument " + identity + "\ndruk\nzaplata\nnumer " + identity + "\t" + number + "\n");
  }
  // The roads of the user's verdicts (verdictroad.h) on this printer.
  testing::VerdictRoad verdictRoad() {
    testing::VerdictRoad road = verdictRoadOnDevice1();
    road.registerWithoutAnswer = [this](const std::string& file) {
      const testing::ScopedEnvironment kill({{"DOB_KILL_AT", "driver:program-ended"}});
      EXPECT_EQ(operation("print", {"--document", file}).status, 128 + SIGKILL);
      testing::waitUntilFree(folder / "data" / "1" / dob::os::kDeviceLockFile);
    };
    road.leaveToTheUser = [this](const std::string& file) {
      printer_.silenceNext(33, true);
      EXPECT_EQ(operation("print", {"--document", file}).status, kExitOperationFailed);
      testing::waitUntilFree(folder / "data" / "1" / dob::os::kDeviceLockFile);
    };
    road.leaveUnregistered = [this](const std::string& file) {
      printer_.loseNext(33);  // the printer off as the payment reaches it: the receipt lost
      EXPECT_EQ(operation("print", {"--document", file}).status, kExitOperationFailed);
      testing::waitUntilFree(folder / "data" / "1" / dob::os::kDeviceLockFile);
    };
    road.registered = [this](const std::string& number) { return registered(number); };
    road.coffee = "Nazwa;Typ;VAT;JM;Ilosc;Cena\nKawa;1;2;szt.;1;9.00\n";
    road.tea = "Nazwa;Typ;VAT;JM;Ilosc;Cena\nHerbata;1;2;szt.;1;7.00\n";
    road.otherIssueDateCode = "0x80000098";
    return road;
  }
  // Every answer the host stored is what the printer holds.
  void expectEveryStoredAnswerTrue() {
    for (const auto& [number, answers] : storedAnswers()) {
      for (const std::string& answer : answers) EXPECT_EQ(answer == "tak", registered(number) == 1) << number;
    }
  }
};

// A terminal's Ctrl-C (SIGINT to dobhost's process group) or a request to terminate dobhost (SIGTERM) while the
// printer prints the receipt: the device program, in a session of its own, is not reached; dobhost asks the driver
// to stop, which never cuts a receipt short: the receipt ends whole and the host is told so, with true counts.
TEST_F(ElemisPrintsTest, ASignalToTheHostMidReceiptLetsTheReceiptEndWholeAndTheHostToldTruly) {
  struct Row {
    const char* what;
    int signal;
    bool toGroup;
  };
  const std::filesystem::path hold = folder / "hold";
  std::filesystem::create_directories(hold);
  ASSERT_TRUE(dob::os::makeHoldFolder(hold));
  int receipt = 0;
  for (const Row row : {Row{"Ctrl-C to the group", SIGINT, true}, Row{"SIGTERM to dobhost", SIGTERM, false}}) {
    const std::string number = "PA " + std::to_string(20 + ++receipt) + "/2024";
    const std::string file = documentFile("paragon.txt", number);
    std::unique_ptr<testing::BackgroundRun> host;
    {
      const testing::ScopedEnvironment held({{"DOB_HOLD_AT", "elemis:lines-sent"}, {"DOB_HOLD_FOLDER", hold.string()}});
      host = std::make_unique<testing::BackgroundRun>(
          DOBHOST_PROGRAM,
          std::vector<std::string>{"print", "--device", "1", "--document", file, "--store=" + store().string()},
          folder.path(), "print", true);
    }
    ASSERT_TRUE(dob::os::waitUntilHeld(hold, 60000)) << row.what;  // the receipt's lines are printed
    host->signal(row.signal, row.toGroup);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // dobhost has asked the driver to stop
    dob::os::releaseHeld(hold);
    const Outcome ended = host->finish();
    EXPECT_EQ(ended.status, kExitOk) << row.what << ended.out << ended.err;
    EXPECT_NE(ended.out.find("Dokument zarejestrowany fiskalnie: tak"), std::string::npos) << row.what << ended.out;
    EXPECT_NE(ended.out.find("powodzenia 2, niepowodzenia 0"), std::string::npos) << row.what << ended.out;
    EXPECT_EQ(registered(number), 1u) << row.what;
    EXPECT_FALSE(printer_.documentOpen()) << row.what;
  }
  expectEveryStoredAnswerTrue();
}

// A receipt the Giga registered whose answer the host could not store (its wydruki.csv turned unwritable while the
// receipt printed): the host refuses the answer, so the driver keeps the receipt registered and unconfirmed in its
// journal; dobhost says so with exit status 4, and the same document printed again is answered from the journal and
// stored, never printed a second time.
TEST_F(ElemisPrintsTest, AReceiptWhoseAnswerCouldNotBeStoredIsNeverPrintedTwice) {
  const std::string number = "PA 70/2024";
  printWhoseAnswerIsNotStoredThenAgain(documentFile("paragon.txt", number), number, "devbase:operation-ended",
                                       [&] { return registered(number); });
}

// A second host on the printer while the first one's receipt prints: it is told that the device is busy (and by
// whom), neither a refused document nor a lost connection, and nothing of a registration. A print is refused by the
// host's print lock (on standard error), another operation by the driver (its final status).
TEST_F(ElemisPrintsTest, ASecondHostIsToldThePrinterIsBusy) {
  const std::string second = documentFile("drugi.txt", "PA 32/2024");
  const RefusedCommand rows[] = {
      {{"print", "--device", "1", "--document", second}, true, "device 1 is busy: another dobhost (process "},
      {{"test", "--device", "1"}, false,
       "Wynik: b\xC5\x82\xC4\x85" "d (Urz\xC4\x85" "dzenie jest zaj\xC4\x99te: trwa na nim inna operacja (proces "},
  };
  int firstNumber = 40;
  for (const RefusedCommand& row : rows) {
    SCOPED_TRACE(row.command[0]);
    const std::string first = documentFile("pierwszy.txt", "PA " + std::to_string(++firstNumber) + "/2024");
    const testing::TwoHosts both = testing::twoHostsAtOnce(DOBHOST_PROGRAM, folder.path(), store(),
                                                           {"print", "--device", "1", "--document", first},
                                                           row.command, "elemis:lines-sent");
    ASSERT_TRUE(both.held);
    EXPECT_EQ(both.second.status, kExitOperationFailed) << both.second.out << both.second.err;
    EXPECT_NE((row.onError ? both.second.err : both.second.out).find(row.refusal), std::string::npos)
        << both.second.out << both.second.err;
    EXPECT_EQ(both.second.out.find("wymaga\xC5\x84"), std::string::npos) << both.second.out;
    EXPECT_EQ(both.second.out.find("Brak po\xC5\x82\xC4\x85" "czenia"), std::string::npos) << both.second.out;
    EXPECT_EQ(both.second.out.find("zarejestrowany fiskalnie"), std::string::npos) << both.second.out;
    EXPECT_EQ(both.first.status, kExitOk) << both.first.out << both.first.err;
    testing::waitUntilFree(folder / "data" / "1" / dob::os::kDeviceLockFile);
  }
  EXPECT_EQ(registered("PA 32/2024"), 0u);
  EXPECT_EQ(storedAnswers().count("PA 32/2024"), 0u);
  expectEveryStoredAnswerTrue();
}

// A print the driver refuses before it starts (another operation holds the device): it says why, and nothing of
// the registration, neither on screen nor in the ledger, also for a document an earlier, killed print registered
// (a "not registered" would be untrue, and a till would print it again). Once the device is free, the print answers
// "registered" without printing.
TEST_F(ElemisPrintsTest, APrintRefusedBeforeItStartsSaysNothingOfTheRegistration) {
  const std::string document = documentFile("paragon.txt", "PA 60/2024");
  {
    const testing::ScopedEnvironment kill({{"DOB_KILL_AT", "driver:program-ended"}});
    EXPECT_EQ(operation("print", {"--document", document}).status, 128 + SIGKILL);
  }
  testing::waitUntilFree(folder / "data" / "1" / dob::os::kDeviceLockFile);
  ASSERT_EQ(registered("PA 60/2024"), 1u);

  testing::printWhileATestHoldsTheDevice(DOBHOST_PROGRAM, folder.path(), store(), document, "driver:program-started");
  EXPECT_EQ(storedAnswers().count("PA 60/2024"), 0u);
  testing::waitUntilFree(folder / "data" / "1" / dob::os::kDeviceLockFile);

  const Outcome again = operation("print", {"--document", document});
  EXPECT_EQ(again.status, kExitOk) << again.out << again.err;
  EXPECT_NE(again.out.find("Dokument zarejestrowany fiskalnie: tak"), std::string::npos) << again.out;
  EXPECT_EQ(registered("PA 60/2024"), 1u);
  expectEveryStoredAnswerTrue();
}

// A print held in its device program before the plug-in has read anything, while other commands of the printer
// are refused: a connection test (by the driver), the plug-in's configuration and another print (by the host). They
// touch nothing of the device (its data folder byte for byte, the store), and the print goes on: the receipt is
// printed once and answered, and the data folder holds what a print alone leaves in it.
TEST_F(ElemisPrintsTest, APrintHeldWhileOtherCommandsAreRefusedPrintsOnceAndIsAnswered) {
  const std::filesystem::path data = folder / "data" / "1";
  const Outcome alone = operation("print", {"--document", documentFile("sam.txt", "PA 80/2024")});
  ASSERT_EQ(alone.status, kExitOk) << alone.out << alone.err;
  const std::set<std::string> namesAlone = testing::namesOf(testing::contentsOf(data));
  const std::string other = documentFile("drugi.txt", "PA 89/2024");
  const RefusedCommand rows[] = {
      {{"test", "--device", "1"}, false,
       "Wynik: b\xC5\x82\xC4\x85" "d (Urz\xC4\x85" "dzenie jest zaj\xC4\x99te: trwa na nim inna operacja"},
      {{"plugin-config", "--device", "1", "--set", "port=COM7"}, true, "dobhost: device 1 is busy: another operation"},
      {{"print", "--device", "1", "--document", other}, true, "dobhost: device 1 is busy: another dobhost"},
  };
  int number = 80;
  for (const RefusedCommand& row : rows) {
    SCOPED_TRACE(row.command[0]);
    const std::string held = "PA " + std::to_string(++number) + "/2024";
    const std::filesystem::path hold = folder / ("hold-" + std::to_string(number));
    std::filesystem::create_directories(hold);
    ASSERT_TRUE(dob::os::makeHoldFolder(hold));
    std::unique_ptr<testing::BackgroundRun> print;
    {
      const testing::ScopedEnvironment holding({{"DOB_HOLD_AT", "devbase:loaded"}, {"DOB_HOLD_FOLDER", hold.string()}});
      print = std::make_unique<testing::BackgroundRun>(
          DOBHOST_PROGRAM,
          std::vector<std::string>{"print", "--device", "1", "--document", documentFile("paragon.txt", held),
                                   "--store=" + store().string()},
          hold, "print");
    }
    ASSERT_TRUE(dob::os::waitUntilHeld(hold, 60000)) << "the print's device program did not start";
    const testing::FolderContents before = testing::contentsOf(data);
    const testing::FileState storeBefore = testing::fileState(store());
    const Outcome refused = dobhost(row.command);
    EXPECT_EQ(refused.status, kExitOperationFailed) << refused.out << refused.err;
    EXPECT_NE((row.onError ? refused.err : refused.out).find(row.refusal), std::string::npos)
        << refused.out << refused.err;
    EXPECT_EQ(refused.out.find("zarejestrowany fiskalnie"), std::string::npos) << refused.out;
    EXPECT_EQ(testing::contentsOf(data), before) << "the refused command touched the device's data folder";
    EXPECT_EQ(testing::fileState(store()), storeBefore) << "the refused command wrote the store";

    dob::os::releaseHeld(hold);
    const Outcome printed = print->finish();
    testing::waitUntilFree(data / dob::os::kDeviceLockFile);
    EXPECT_EQ(printed.status, kExitOk) << printed.out << printed.err;
    EXPECT_NE(printed.out.find("Dokument zarejestrowany fiskalnie: tak"), std::string::npos) << printed.out;
    EXPECT_EQ(registered(held), 1u);
    EXPECT_EQ(storedAnswers()[held], std::vector<std::string>{"tak"});
    EXPECT_EQ(testing::namesOf(testing::contentsOf(data)), namesAlone);
  }
  EXPECT_EQ(registered("PA 89/2024"), 0u);
  EXPECT_EQ(storedAnswers().count("PA 89/2024"), 0u);
}

// The printer takes the payment of a receipt and its answer is lost: the printer cannot tell whether it registered
// the receipt, the host hears neither, and every print of the document is refused, naming the command that records
// the user's verdict. The user checks the printer's copy and records "registered": a print is then answered from
// the ledger, and the printer holds the receipt once. The verdict is refused for a document whose registration is
// not unknown (another number), and the same verdict given again records nothing.
TEST_F(ElemisPrintsTest, AReceiptWhosePaymentAnswerWasLostIsSettledByTheUsersVerdict) {
  const std::string number = "PA 71/2024";
  const std::string document = documentFile("paragon.txt", number);
  printer_.silenceNext(33, true);  // the payment taken, its answer lost
  const Outcome first = operation("print", {"--document", document});
  EXPECT_EQ(first.status, kExitOperationFailed) << first.out << first.err;
  // The driver names the document; dobhost says how to record the verdict, with the device, number and file.
  const std::string driverSays = std::string(kStateUnknown) + " \"" + number + "\" - sprawd\xC5\xBA jego kopi\xC4\x99 w "
                                 "drukarce przed ponownym wydrukiem";
  const std::string command = "dobhost receipt-outcome --device 1 --number \"" + number + "\" --registered yes|no "
                              "--document \"" + document + "\" --store \"" + store().string() + "\"";
  EXPECT_NE(first.out.find(driverSays), std::string::npos) << first.out;
  EXPECT_NE(first.out.find("Rejestracja fiskalna dokumentu: nieustalona (sterownik nie poda\xC5\x82 wyniku). "
                           "Sprawd\xC5\xBA kopi\xC4\x99 w drukarce i zapisz wynik: " + command + "\n"),
            std::string::npos) << first.out;
  EXPECT_EQ(first.out.find("zarejestrowany fiskalnie"), std::string::npos) << first.out;
  EXPECT_EQ(registered(number), 1u);
  testing::waitUntilFree(folder / "data" / "1" / dob::os::kDeviceLockFile);

  const Outcome refused = operation("print", {"--document", document});
  EXPECT_EQ(refused.status, kExitOperationFailed) << refused.out << refused.err;
  EXPECT_NE(refused.out.find(driverSays), std::string::npos) << refused.out;
  EXPECT_NE(refused.out.find(command), std::string::npos) << refused.out;
  for (const Outcome* run : {&first, &refused}) {
    EXPECT_EQ(run->out.find("<id>"), std::string::npos) << run->out;
    EXPECT_EQ(run->out.find("<numer>"), std::string::npos) << run->out;
  }
  EXPECT_EQ(registered(number), 1u);

  const Outcome unknownNumber = giveVerdict("PA 1/1999", "yes");
  EXPECT_EQ(unknownNumber.status, kExitOperationFailed);
  EXPECT_NE(unknownNumber.err.find("holds no document \"PA 1/1999\" whose registration is unknown"),
            std::string::npos) << unknownNumber.err;

  const Outcome verdict = giveVerdict(number, "yes", document);
  EXPECT_EQ(verdict.status, kExitOk) << verdict.out << verdict.err;
  EXPECT_NE(verdict.out.find("Dokument zarejestrowany fiskalnie: tak"), std::string::npos) << verdict.out;
  EXPECT_EQ(storedAnswers()[number], std::vector<std::string>{"tak"});
  const Outcome twice = giveVerdict(number, "yes");
  EXPECT_EQ(twice.status, kExitOperationFailed) << twice.out << twice.err;
  EXPECT_NE(twice.err.find("nothing was recorded"), std::string::npos) << twice.err;

  const Outcome again = operation("print", {"--document", document});
  EXPECT_EQ(again.status, kExitOk) << again.out << again.err;
  EXPECT_NE(again.out.find("Dokument zarejestrowany fiskalnie: tak"), std::string::npos) << again.out;
  EXPECT_EQ(again.out.find("Wynik:"), std::string::npos) << "answered from the ledger, not by the driver";
  EXPECT_EQ(registered(number), 1u);
  EXPECT_EQ(storedAnswers()[number], std::vector<std::string>{"tak"});
  EXPECT_FALSE(printer_.documentOpen());
}

// A print whose load cannot settle an earlier receipt (the printer refuses its first command) prints nothing of its
// own document, and its user is told which document is unresolved: the driver names it, and dobhost gives the
// command that records the verdict on it.
TEST_F(ElemisPrintsTest, APrintThatCannotSettleAnEarlierReceiptNamesIt) {
  const std::string earlier = "PA 80/2024";
  printLosingThePaymentAnswer("pierwszy.txt", earlier);

  printer_.refuseNext(47, 1);  // the status request of the next load
  const Outcome other = operation("print", {"--document", documentFile("drugi.txt", "PA 81/2024")});
  EXPECT_NE(other.out.find(std::string(kStateUnknown) + " \"" + earlier + "\""), std::string::npos) << other.out;
  EXPECT_NE(other.out.find("Rejestracja fiskalna dokumentu \"" + earlier + "\" z wcze\xC5\x9Bniejszego wydruku: "
                           "nieustalona. Sprawd\xC5\xBA jego kopi\xC4\x99 w drukarce i zapisz wynik: dobhost "
                           "receipt-outcome --device 1 --number \"" + earlier + "\" --registered yes|no --store \"" +
                           store().string() + "\"\n"),
            std::string::npos) << other.out;
  EXPECT_EQ(other.out.find("Rejestracja fiskalna dokumentu: nieustalona"), std::string::npos) << other.out;
  EXPECT_EQ(registered("PA 81/2024"), 0u);
  EXPECT_EQ(registered(earlier), 1u);
}

// Another document under the number of a receipt the printer could not settle: nothing of it is printed, it is
// answered "not registered" (a "nie" of its own contents stored), nothing of the journal is confirmed by that answer,
// and the command dobhost gives for the unresolved receipt names no file, since the printed one is not that receipt.
TEST_F(ElemisPrintsTest, AnotherDocumentUnderTheNumberOfAnUnsettledReceiptIsNotPrinted) {
  const std::string number = "PA 82/2024";
  printLosingThePaymentAnswer("pierwszy.txt", number);

  writeText(folder / "drugi.txt", "[document]\nnumber = " + number + "\nissued = 2024-05-06\n[positions]\n"
                                  "Nazwa;Typ;VAT;JM;Ilosc;Cena\nSer;1;2;szt.;1;12.90\n");
  const Outcome other = operation("print", {"--document", (folder / "drugi.txt").string()});
  EXPECT_EQ(other.status, kExitOperationFailed) << other.out << other.err;
  EXPECT_NE(other.out.find("Paragon \"" + number + "\" nie zosta\xC5\x82 wydrukowany: drukarka nie mog\xC5\x82" "a "
                           "ustali\xC4\x87, czy zarejestrowa\xC5\x82" "a inny dokument o tym numerze"),
            std::string::npos) << other.out;
  EXPECT_NE(other.out.find("Rejestracja fiskalna dokumentu \"" + number + "\" z wcze\xC5\x9Bniejszego wydruku: "
                           "nieustalona. Sprawd\xC5\xBA jego kopi\xC4\x99 w drukarce i zapisz wynik: dobhost "
                           "receipt-outcome --device 1 --number \"" + number + "\" --registered yes|no --store \"" +
                           store().string() + "\"\n"),
            std::string::npos) << other.out;
  EXPECT_EQ(other.out.find("drugi.txt"), std::string::npos) << other.out;
  EXPECT_EQ(other.out.find("Rejestracja fiskalna dokumentu: nieustalona"), std::string::npos) << other.out;
  EXPECT_NE(other.out.find("Dokument zarejestrowany fiskalnie: nie\n"), std::string::npos) << other.out;
  EXPECT_EQ(registered(number), 1u);
  EXPECT_EQ(storedAnswers()[number], std::vector<std::string>{"nie"});
  testing::expectNotRegisteredStoredOf(store(), folder / "drugi.txt");
  EXPECT_EQ(testing::readText(folder / "data" / "1" / "paragon.stan").find("potwierdzony"), std::string::npos)
      << "nothing of the journal confirmed";
  EXPECT_FALSE(printer_.documentOpen());
}

// dobhost killed once the device program ended a receipt the printer registered: the journal holds "PA 83/2024"
// registered, its answer never stored. Another document under that number is refused before anything is printed,
// answered "not registered" (a "nie" of its own contents stored) with no verdict to give, and the journal stays as it
// was: the first document printed again is answered from it, registered once.
TEST_F(ElemisPrintsTest, AnotherDocumentUnderTheNumberOfAReceiptRegisteredWithoutItsAnswerIsNotPrinted) {
  const std::string number = "PA 83/2024";
  const std::string first = documentFile("pierwszy.txt", number);
  {
    const testing::ScopedEnvironment kill({{"DOB_KILL_AT", "driver:program-ended"}});
    const Outcome killed = operation("print", {"--document", first});
    EXPECT_EQ(killed.status, 128 + SIGKILL) << killed.out << killed.err;
  }
  testing::waitUntilFree(folder / "data" / "1" / dob::os::kDeviceLockFile);
  ASSERT_EQ(registered(number), 1u);
  const std::filesystem::path journal = folder / "data" / "1" / "paragon.stan";
  const std::string journalBefore = testing::readText(journal);

  writeText(folder / "drugi.txt", "[document]\nnumber = " + number + "\nissued = 2024-05-06\n[positions]\n"
                                  "Nazwa;Typ;VAT;JM;Ilosc;Cena\nSer;1;2;szt.;1;12.90\n");
  const Outcome other = operation("print", {"--document", (folder / "drugi.txt").string()});
  EXPECT_EQ(other.status, kExitOperationFailed) << other.out << other.err;
  EXPECT_NE(other.out.find("Paragon \"" + number + "\" nie zosta\xC5\x82 wydrukowany: drukarka "
                           "zarejestrowa\xC5\x82" "a ju\xC5\xBC inny dokument o tym numerze"),
            std::string::npos) << other.out;
  EXPECT_EQ(other.out.find("Rejestracja fiskalna dokumentu"), std::string::npos) << other.out;
  EXPECT_NE(other.out.find("Dokument zarejestrowany fiskalnie: nie\n"), std::string::npos) << other.out;
  EXPECT_EQ(registered(number), 1u);
  EXPECT_EQ(testing::readText(journal), journalBefore) << "the journal stays as it was";
  testing::expectNotRegisteredStoredOf(store(), folder / "drugi.txt");

  const Outcome again = operation("print", {"--document", first});
  EXPECT_EQ(again.status, kExitOk) << again.out << again.err;
  EXPECT_NE(again.out.find("Dokument zarejestrowany fiskalnie: tak"), std::string::npos) << again.out;
  EXPECT_EQ(registered(number), 1u);
  EXPECT_EQ(storedAnswers()[number], (std::vector<std::string>{"nie", "tak"}));
  EXPECT_FALSE(printer_.documentOpen());
}

// A number of any length: the verdict finds the document whose payment's answer was lost by the number the host
// printed it with, and a print of it is then answered from the ledger.
TEST_F(ElemisPrintsTest, AVerdictFindsADocumentOfAnyNumberLength) {
  const std::string number = "PA " + std::string(4100, '7');
  const std::string document = documentFile("paragon.txt", number);
  printer_.silenceNext(33, true);
  const Outcome first = operation("print", {"--document", document});
  EXPECT_NE(first.out.find(kStateUnknown), std::string::npos) << first.out;
  const auto receipts = [this] {
    const std::vector<sim::Document> documents = printer_.documents();
    return std::count_if(documents.begin(), documents.end(), [](const sim::Document& d) {
      return d.kind == sim::Document::Kind::receipt && !d.cancelled && d.paid > 0;
    });
  };
  EXPECT_EQ(receipts(), 1);
  testing::waitUntilFree(folder / "data" / "1" / dob::os::kDeviceLockFile);

  const Outcome verdict = giveVerdict(number, "yes", document);
  EXPECT_EQ(verdict.status, kExitOk) << verdict.out << verdict.err.substr(0, 400);
  printAnsweredFromTheLedger(document);
  EXPECT_EQ(receipts(), 1);
}

// A verdict given with the document's file stores its contents with the answer: a print of that document is
// answered, another document under its number is refused and not printed. A file of another number is refused
// and records nothing.
TEST_F(ElemisPrintsTest, AVerdictGivenWithItsDocumentAnswersThatDocumentAlone) {
  const std::string number = "PA 74/2024";
  journalUnsettledReceipt("00000000000000aa", number);
  const std::string document = documentFile("paragon.txt", number);
  const Outcome wrong = giveVerdict(number, "yes", documentFile("inny.txt", "PA 75/2024"));
  EXPECT_EQ(wrong.status, kExitUsage) << wrong.out << wrong.err;
  EXPECT_NE(wrong.err.find("is numbered \"PA 75/2024\", not \"" + number + "\"; nothing was recorded"),
            std::string::npos) << wrong.err;
  EXPECT_TRUE(storedAnswers().empty());

  const Outcome verdict = giveVerdict(number, "yes", document);
  EXPECT_EQ(verdict.status, kExitOk) << verdict.out << verdict.err;
  EXPECT_EQ(storedAnswers()[number], std::vector<std::string>{"tak"});
  EXPECT_NE(testing::ledgerText(folder.path()).find(";" + number + ";" + document + ";tak;10.90;"),
            std::string::npos) << testing::ledgerText(folder.path());

  printAnsweredFromTheLedger(document);
  writeText(folder / "inny.txt", "[document]\nnumber = " + number + "\n[positions]\nNazwa;Typ;VAT;Ilosc;Cena\n"
                                 "Piwo;1;1;2;4.99\n");
  const Outcome another = operation("print", {"--document", (folder / "inny.txt").string()});
  EXPECT_EQ(another.status, kExitOperationFailed) << another.out << another.err;
  EXPECT_NE(another.err.find("is another document: it was not printed"), std::string::npos) << another.err;
  EXPECT_EQ(registered(number), 0u);
  EXPECT_EQ(storedAnswers()[number], std::vector<std::string>{"tak"});
}

// A verdict given without the document's file answers for the journal's document alone, whose contents the host
// does not know: a later print under its number, of that document or of another, is refused naming the earlier
// registration and nothing is printed, never answered "tak" for a sale the printer may not hold.
TEST_F(ElemisPrintsTest, AVerdictGivenWithoutItsDocumentAnswersNoDocumentOfItsNumber) {
  const std::string number = "PA 76/2024";
  journalUnsettledReceipt("00000000000000ab", number);
  const Outcome verdict = giveVerdict(number, "yes");
  EXPECT_EQ(verdict.status, kExitOk) << verdict.out << verdict.err;
  EXPECT_EQ(storedAnswers()[number], std::vector<std::string>{"tak"});
  EXPECT_NE(testing::ledgerText(folder.path()).find(";tak;;dziennik:00000000000000ab"), std::string::npos)
      << testing::ledgerText(folder.path());
  for (const char* file : {"paragon.txt", "inny.txt"}) {
    SCOPED_TRACE(file);
    const Outcome print = operation("print", {"--document", documentFile(file, number)});
    EXPECT_EQ(print.status, kExitOperationFailed) << print.out << print.err;
    EXPECT_NE(print.err.find("a verdict recorded on "), std::string::npos) << print.err;
    EXPECT_NE(print.err.find(" says device 1 registered a document numbered \"" + number + "\" whose contents are not "
                             "known"), std::string::npos) << print.err;
    // Either may be that sale: never "another document"; the refusal says how to attach the file.
    EXPECT_NE(print.err.find("whose contents are not known"), std::string::npos) << print.err;
    EXPECT_EQ(print.err.find("another document"), std::string::npos) << print.err;
    EXPECT_NE(print.err.find("--registered yes --document \"" + (folder / file).string() + "\""), std::string::npos)
        << print.err;
    EXPECT_EQ(print.out.find("Dokument zarejestrowany fiskalnie: tak"), std::string::npos) << print.out;
  }
  EXPECT_EQ(registered(number), 0u);
  EXPECT_EQ(storedAnswers()[number], std::vector<std::string>{"tak"});
}

// A receipt whose payment's answer was lost is left to the user, and another document under its number is refused. A
// verdict given with that other document's file (the same number, another basket) is refused before anything is
// recorded, naming what the journal holds; with the receipt's own file it is recorded, and that document is answered
// at its next print, not printed again.
TEST_F(ElemisPrintsTest, AVerdictWithAnotherDocumentsFileIsRefusedAndItsOwnFileAnswersIt) {
  const std::string number = "PA 77/2024";
  const std::string document = printLosingThePaymentAnswer("paragon.txt", number);
  writeText(folder / "inny.txt", "[document]\nnumber = " + number + "\n[positions]\nNazwa;Typ;VAT;JM;Ilosc;Cena\n"
                                 "Chleb;1;2;szt.;1;4.50\nSer;1;2;szt.;2;3.20\n");  // the same total, other goods
  const std::string other = (folder / "inny.txt").string();
  const Outcome refused = operation("print", {"--document", other});
  EXPECT_NE(refused.out.find("plik tego dokumentu nie zostanie przyj\xC4\x99ty"), std::string::npos) << refused.out;
  const std::string journalBefore = testing::readText(folder / "data" / "1" / "paragon.stan");

  const Outcome wrong = giveVerdict(number, "yes", other);
  EXPECT_EQ(wrong.status, kExitUsage) << wrong.out << wrong.err;
  EXPECT_NE(wrong.err.find("is not the document \"" + number + "\" the receipt journal"), std::string::npos)
      << wrong.err;
  EXPECT_NE(wrong.err.find("amount due 10.90, issued "), std::string::npos) << wrong.err;
  // The other document's own "nie", stored when its print was refused, and nothing more.
  EXPECT_EQ(storedAnswers()[number], std::vector<std::string>{"nie"});
  EXPECT_EQ(testing::readText(folder / "data" / "1" / "paragon.stan"), journalBefore) << "nothing recorded";

  const Outcome verdict = giveVerdict(number, "yes", document);
  EXPECT_EQ(verdict.status, kExitOk) << verdict.out << verdict.err;
  printAnsweredFromTheLedger(document);
  EXPECT_EQ(registered(number), 1u);
  EXPECT_EQ(storedAnswers()[number], (std::vector<std::string>{"nie", "tak"}));
}

// A verdict recorded without the document's file, where the journal recorded what the host handed over of it: the
// same document printed again is answered from the ledger, never called another document nor printed twice.
TEST_F(ElemisPrintsTest, AVerdictWithoutTheFileAnswersTheSameDocument) {
  const std::string number = "PA 78/2024";
  const std::string document = printLosingThePaymentAnswer("paragon.txt", number);
  const Outcome verdict = giveVerdict(number, "yes");
  EXPECT_EQ(verdict.status, kExitOk) << verdict.out << verdict.err;
  const Outcome again = printAnsweredFromTheLedger(document);
  EXPECT_EQ(again.err.find("another document"), std::string::npos) << again.err;
  EXPECT_EQ(registered(number), 1u);
}

// Day one: "PA 79" registered, its answer lost (dobhost killed once the device program ended). Day two, numbering
// started again: the same goods as "PA 79" (the Giga's data file holds no date: the same identity), in a file that
// states day two as its issue date, are never answered "tak" from that receipt and not printed; the user is told both
// dates and the command that records that receipt alone.
TEST_F(ElemisPrintsTest, TheSameGoodsUnderARestartedNumberOnAnotherDayAreNeverAnsweredFromThatDaysReceipt) {
  const testing::VerdictRoad road = verdictRoad();
  const std::string number = "PA 79";
  const std::string dayOne = road.coffeeFile("dzien 1.txt", number, "2026-03-02");
  const std::string dayTwo = road.coffeeFile("dzien 2.txt", number, "2026-03-03");
  road.registerWithoutAnswer(dayOne);
  ASSERT_EQ(registered(number), 1u);

  const Outcome refused = operation("print", {"--document", dayTwo});
  expectRefusedAsThatDaysSale(refused, "0x80000098", number, "2026-03-02");
  EXPECT_EQ(registered(number), 1u) << "not printed";
  EXPECT_TRUE(storedAnswers().empty());
}

// The same goods on another day (verdictroad.h), from a file that states its issue date and from one that leaves it
// out, each message's command run as it stands: each sale on the paper once.
TEST_F(ElemisPrintsTest, TheSameGoodsOnAnotherDayFollowingEachMessagePrintEachSaleOnce) {
  runTheSameGoodsOnAnotherDay(verdictRoad());
}

// A verdict that took another sale's file on the user's word, replaced with the receipt's own file (verdictroad.h).
TEST_F(ElemisPrintsTest, AWrongVerdictIsReplacedAndEachFileThenAnsweredTruly) {
  runAWrongVerdictReplaced(verdictRoad());
}

// A receipt left unresolved by a version whose journal recorded no contents (verdictroad.h).
TEST_F(ElemisPrintsTest, AnUpgradedShopsUnresolvedReceiptRefusesAFileItsLedgerContradicts) {
  runAnUpgradedShopsUnresolvedReceipt(verdictRoad());
}

// A wrong verdict set right by the opposite one, either way (verdictroad.h).
TEST_F(ElemisPrintsTest, AWrongVerdictIsSetRightByTheOppositeOneAndEachSalePrintsOnce) {
  runAWrongVerdictCorrected(verdictRoad());
}

// The same verdict on the user's word given again on a later day (verdictroad.h).
TEST_F(ElemisPrintsTest, TheSameVerdictGivenAgainOnALaterDaySaysWhatItReplaces) {
  runTheSameVerdictOnALaterDay(verdictRoad());
}

// An earlier version's verdict that took a file of another issue date, kept in seven columns (verdictroad.h).
TEST_F(ElemisPrintsTest, AnUpgradedShopsVerdictOnAnotherIssueDateAnswersTheReceiptsOwnFile) {
  runAnUpgradedShopsVerdictOnAnotherIssueDate(verdictRoad());
}

// The same goods registered the day before, refused under their number with the next day's date: the retry of that sale
// and another sale, each following its branch of the message (verdictroad.h): each sale on the paper once, recorded.
TEST_F(ElemisPrintsTest, ARestampedRetryAndAnotherSaleOfTheSameGoodsEachFollowTheirBranch) {
  runARestampedRetryOrAnotherSaleOfTheSameGoods(verdictRoad());
}

// A file without its issue date printed on three days, each day another sale (verdictroad.h): every registered receipt
// recorded in wydruki.csv.
TEST_F(ElemisPrintsTest, ADatelessFileOverThreeDaysLeavesEveryRegisteredReceiptRecorded) {
  runADatelessFileOverThreeDays(verdictRoad());
}

// dobhost killed once the device program started, the program going on alone with the receipt on the paper (held where
// the printer took its payment, before the program journals it): a verdict then is refused, saying that the program
// still runs and what to do, and records nothing, since the program may yet register the receipt ("no" would have it
// printed twice). Once the program has ended, the print of the document, as the refusal says, is answered from the
// receipt journal, and the receipt is on the paper once.
TEST_F(ElemisPrintsTest, AVerdictWhileTheInterruptedPrintsDeviceProgramRunsIsRefused) {
  const std::string number = "PA 92/2024";
  const std::string document = documentFile("paragon.txt", number);
  const std::filesystem::path hold = folder / "hold";
  std::filesystem::create_directories(hold);
  ASSERT_TRUE(dob::os::makeHoldFolder(hold));
  {
    const testing::ScopedEnvironment killedThenHeld({{"DOB_KILL_AT", "driver:program-started"},
                                                     {"DOB_HOLD_AT", "elemis:paid"},
                                                     {"DOB_HOLD_FOLDER", hold.string()}});
    EXPECT_EQ(operation("print", {"--document", document}).status, 128 + SIGKILL);
  }
  ASSERT_TRUE(dob::os::waitUntilHeld(hold, 60000)) << "the device program did not take the payment";
  const std::string journal = testing::readText(folder / "data" / "1" / "paragon.stan");
  for (const char* answer : {"no", "yes"}) {
    SCOPED_TRACE(answer);
    const Outcome refused = giveVerdict(number, answer);
    EXPECT_EQ(refused.status, kExitOperationFailed) << refused.out << refused.err;
    EXPECT_NE(refused.err.find("dobhost: device 1 is busy: the device program of an interrupted operation (started by "
                               "process "), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("still runs and may yet register that receipt; nothing was recorded. Wait until it has "
                               "ended, then print the document again"), std::string::npos) << refused.err;
    EXPECT_EQ(refused.out.find("Dokument zarejestrowany fiskalnie"), std::string::npos) << refused.out;
  }
  EXPECT_EQ(testing::readText(folder / "data" / "1" / "paragon.stan"), journal) << "nothing recorded";
  EXPECT_EQ(storedAnswers().count(number), 0u) << "nothing stored";
  dob::os::releaseHeld(hold);
  testing::waitUntilFree(folder / "data" / "1" / dob::os::kDeviceLockFile);
  EXPECT_EQ(registered(number), 1u);

  const Outcome again = operation("print", {"--document", document});
  EXPECT_EQ(again.status, kExitOk) << again.out << again.err;
  EXPECT_NE(again.out.find("Dokument zarejestrowany fiskalnie: tak"), std::string::npos) << again.out;
  EXPECT_EQ(registered(number), 1u) << "not printed twice";
  const Outcome late = giveVerdict(number, "no");
  EXPECT_EQ(late.status, kExitOperationFailed) << late.out << late.err;
  EXPECT_EQ(storedAnswers()[number], std::vector<std::string>{"tak"});
  expectEveryStoredAnswerTrue();
}

// A ledger whose stray quotes (a hand edit, a record cut short) would have joined whole records (ledgerreadroad.h).
TEST_F(ElemisPrintsTest, AStrayQuoteLedgerAnswersEachSaleOnceAndNamesTheLinesItCouldNotRead) {
  runAStrayQuoteLedgerAnswersEachSaleOnce(verdictRoad());
}

// An earlier layout's verdict's record, the file written anew (ledgerreadroad.h).
TEST_F(ElemisPrintsTest, AnEarlierLayoutsVerdictStaysAVerdictWhenTheLedgerIsWrittenAnew) {
  runAnEarlierLayoutsVerdictStaysAVerdictWrittenAnew(verdictRoad());
}

// The table of documents and ledgers (ledgertable.h) on the Giga: the same document answered from the ledger,
// another one under its number refused, a ledger whose header a crash cut or a hand edit took, one of an earlier
// layout, one whose records an earlier version wrote over two lines, one that cannot be read; every receipt registered
// at most once and every answer true.
TEST_F(ElemisPrintsTest, TheLedgerAnswersTheSameDocumentAloneWhateverItsShape) {
  testing::LedgerRoad road;
  road.folder = folder.path();
  int documents = 0;
  road.document = [this, &documents](const std::string& number, const std::string& positions) {
    const std::filesystem::path file = folder / ("dokument " + std::to_string(++documents) + ".txt");
    writeText(file, "[document]\nnumber = " + number + "\n[positions]\nNazwa;Typ;VAT;Ilosc;Cena\n" + positions);
    return file.string();
  };
  road.print = [this](const std::string& file) { return operation("print", {"--document", file}); };
  road.registered = [this](const std::string& number) { return registered(number); };
  testing::runLedgerTable(road);
}

// "Not registered" for a document the journal holds unresolved (written here as a run whose payment's answer was lost
// leaves it): the journal lets it go, the ledger says "nie", and the next print prints it.
TEST_F(ElemisPrintsTest, AVerdictOfNotRegisteredLetsTheDocumentBePrintedAgain) {
  const std::string number = "PA 73/2024";
  journalUnsettledReceipt("00000000000000aa", number);
  const Outcome verdict = giveVerdict(number, "no");
  EXPECT_EQ(verdict.status, kExitOk) << verdict.out << verdict.err;
  EXPECT_NE(verdict.out.find("Dokument zarejestrowany fiskalnie: nie"), std::string::npos) << verdict.out;
  EXPECT_EQ(storedAnswers()[number], std::vector<std::string>{"nie"});
  EXPECT_EQ(giveVerdict(number, "no").status,
            kExitOperationFailed);

  const Outcome printed = operation("print", {"--document", documentFile("paragon.txt", number)});
  EXPECT_EQ(printed.status, kExitOk) << printed.out << printed.err;
  EXPECT_NE(printed.out.find("Dokument zarejestrowany fiskalnie: tak"), std::string::npos) << printed.out;
  EXPECT_EQ(registered(number), 1u);
  EXPECT_EQ(storedAnswers()[number], (std::vector<std::string>{"nie", "tak"}));
}

// dobhost killed once the device program ended (the receipt printed, nobody told), another document printed, then
// the first one printed again: it is answered registered and not printed a second time.
TEST_F(ElemisPrintsTest, ARetryAfterAnotherDocumentIsNotPrintedAgain) {
  const std::string first = documentFile("pierwszy.txt", "PA 100/2024");
  Outcome killed;
  {
    const testing::ScopedEnvironment kill({{"DOB_KILL_AT", "driver:program-ended"}});
    killed = operation("print", {"--document", first});
  }
  EXPECT_EQ(killed.status, 128 + SIGKILL) << killed.out << killed.err;
  testing::waitUntilFree(folder / "data" / "1" / dob::os::kDeviceLockFile);
  const Outcome other = operation("print", {"--document", documentFile("drugi.txt", "PA 101/2024")});
  EXPECT_NE(other.out.find("Dokument zarejestrowany fiskalnie: tak"), std::string::npos) << other.out;
  const Outcome again = operation("print", {"--document", first});
  EXPECT_EQ(again.status, kExitOk) << again.out << again.err;
  EXPECT_NE(again.out.find("Dokument zarejestrowany fiskalnie: tak"), std::string::npos) << again.out;
  EXPECT_NE(again.out.find("[W 0x4000008C] Dokument zosta\xC5\x82 ju\xC5\xBC zarejestrowany"), std::string::npos)
      << again.out;
  EXPECT_EQ(registered("PA 100/2024"), 1u);
  EXPECT_EQ(registered("PA 101/2024"), 1u);
  expectEveryStoredAnswerTrue();
}

// The number of rows of the random-time kill table: every row when DOB_KILL_TABLE=full, a few otherwise.
size_t killRows() {
  const char* setting = std::getenv("DOB_KILL_TABLE");
  return setting != nullptr && std::string(setting) == "full" ? 44 : 4;
}

// The seed of the random-time kill table: DOB_KILL_SEED, or a fresh one (printed, so a failing run can be replayed).
unsigned killSeed() {
  if (const char* setting = std::getenv("DOB_KILL_SEED")) return static_cast<unsigned>(std::strtoul(setting, nullptr, 10));
  return std::random_device{}();
}

// dobhost is killed (SIGKILL) at a random moment while it prints a receipt; the device program, in a session of its
// own, goes on alone. In every third row a second dobhost prints the same document from that moment on. In every
// second row another document is printed before the user, who got no answer, prints the first one again, whatever
// the host stored: a document stored "registered" is answered from the ledger without the driver. At the end of
// each row the printer holds every document registered exactly once, every answer said is true, and every answer
// the host stored is what the printer holds.
TEST_F(ElemisPrintsTest, ReceiptsStayRegisteredExactlyOnceWhenTheHostIsKilledAtRandomMoments) {
  const unsigned seed = killSeed();
  std::printf("random-time kill table: DOB_KILL_SEED=%u, %zu rows\n", seed, killRows());
  RecordProperty("DOB_KILL_SEED", std::to_string(seed));
  // How long a print takes here: the kills fall anywhere within it.
  const auto started = std::chrono::steady_clock::now();
  const Outcome reference = operation("print", {"--document", documentFile("wzor.txt", "PA 1/2024")});
  ASSERT_EQ(reference.status, kExitOk) << reference.out << reference.err;
  const auto span = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
  int kills = 0, storedBeforeTheKill = 0, retriesPrinted = 0, retriesFromTheJournal = 0, seconds = 0;
  for (size_t row = 0; row < killRows(); ++row) {
    std::mt19937 random(seed + static_cast<unsigned>(row));
    const auto moment = std::chrono::microseconds(std::uniform_int_distribution<int64_t>(0, span.count())(random));
    const bool another = row % 2 == 1;
    const bool secondHost = row % 3 == 2;
    const std::string number = "PA " + std::to_string(100 + row) + "/2024";
    const std::string file = documentFile("paragon.txt", number);
    SCOPED_TRACE("row " + std::to_string(row) + ": " + number + " killed after " +
                 std::to_string(moment.count() / 1000) + " ms" + (another ? ", another document first" : "") +
                 (secondHost ? ", a second host printing it" : "") +
                 " (DOB_KILL_SEED=" + std::to_string(seed) + ")");
    testing::BackgroundRun killed(DOBHOST_PROGRAM,
                                  {"print", "--device", "1", "--document", file, "--store=" + store().string()},
                                  folder.path(), "killed");
    std::this_thread::sleep_for(moment);
    std::unique_ptr<testing::BackgroundRun> second;
    if (secondHost) {
      ++seconds;
      second = std::make_unique<testing::BackgroundRun>(
          DOBHOST_PROGRAM, std::vector<std::string>{"print", "--device", "1", "--document", file, "--store=" + store().string()},
          folder.path(), "second");
    }
    killed.signal(SIGKILL);
    if (killed.finish().status == 128 + SIGKILL) ++kills;
    if (second) {
      // Refused (the first host's print lock, or the device its device program still holds): nothing said of the
      // registration; or it printed, or answered, the document: "registered", as the printer holds it.
      const Outcome secondRun = second->finish();
      const bool saidYes = secondRun.out.find("Dokument zarejestrowany fiskalnie: tak") != std::string::npos;
      EXPECT_EQ(secondRun.out.find("Dokument zarejestrowany fiskalnie: nie"), std::string::npos) << secondRun.out;
      EXPECT_EQ(saidYes, secondRun.status == kExitOk) << secondRun.out << secondRun.err;
      if (saidYes) {
        EXPECT_EQ(registered(number), 1u);
      }
    }
    testing::waitUntilFree(folder / "data" / "1" / dob::os::kDeviceLockFile);  // the device program has ended
    if (another) {
      const std::string other = "PA " + std::to_string(500 + row) + "/2024";
      const Outcome printed = operation("print", {"--document", documentFile("inny.txt", other)});
      EXPECT_EQ(printed.status, kExitOk) << printed.out << printed.err;
      EXPECT_NE(printed.out.find("Dokument zarejestrowany fiskalnie: tak"), std::string::npos) << printed.out;
      EXPECT_EQ(registered(other), 1u);
    }
    const std::vector<std::string> stored = storedAnswers()[number];
    const bool storedRegistered = !stored.empty() && stored.back() == "tak";
    const size_t before = registered(number);
    const Outcome again = operation("print", {"--document", file});
    EXPECT_EQ(again.status, kExitOk) << again.out << again.err;
    EXPECT_NE(again.out.find("Dokument zarejestrowany fiskalnie: tak"), std::string::npos) << again.out;
    if (storedRegistered) {
      ++storedBeforeTheKill;
      EXPECT_NE(again.out.find(kAnsweredFromTheLedger), std::string::npos) << again.out;
      EXPECT_EQ(again.out.find("Wynik:"), std::string::npos) << "a document stored registered reached the driver";
    } else {
      ++(registered(number) > before ? retriesPrinted : retriesFromTheJournal);
    }
    EXPECT_EQ(registered(number), 1u);
    EXPECT_FALSE(printer_.documentOpen());
    expectEveryStoredAnswerTrue();
    if (HasFailure()) break;
  }
  std::printf("random-time kill table: %d of the hosts killed while they ran; %d with a second host; %d had stored the "
              "answer (their retries answered from the ledger); other retries: %d printed, %d answered from the "
              "journal\n",
              kills, seconds, storedBeforeTheKill, retriesPrinted, retriesFromTheJournal);
}

#ifdef DOB_POWERCUT_TESTS
// The road of the power-cut tables: receipts of two lines, each document in a file of its own.
class ElemisPowerCut : public ElemisPrintsTest {
 protected:
  dob::powercut::PrintRoad road() {
    dob::powercut::PrintRoad road;
    road.folder = folder.path();
    road.document = [this](const std::string& number) {
      return documentFile("paragon " + std::to_string(++documents_) + ".txt", number);
    };
    road.print = [this](const std::string& file) { return operation("print", {"--document", file}); };
    road.registered = [this](const std::string& number) { return registered(number); };
    road.undetermined = kStateUnknown;
    road.settle = [this] {
      testing::waitUntilFree(folder / "data" / "1" / dob::os::kDeviceLockFile);
      EXPECT_TRUE(simulator_.waitUntilReceived(std::chrono::seconds(60)));
    };
    return road;
  }

 private:
  int documents_ = 0;
};

// A power cut right after each frame the device program writes for a receipt (the printer acts on it; every file as
// of its last sync): the user prints the document again and the printer holds its receipt exactly once, the retry
// answered "registered", or, after the payment (the printer took it, nobody recorded its answer), told that the
// printer cannot say and not printed again.
TEST_F(ElemisPowerCut, APowerCutAfterAnyFrameOfAReceiptLeavesItRegisteredOnceAndTheRetryToldTheTruth) {
  dob::powercut::runPrintPowerCutTable(road());
}

// The first receipt of a printer made as README.md leads (configure, then plugin-config naming the printer's port,
// which makes the device's folder): the plug-in's receipt journal outlives a cut however new its folder is, so that
// a cut once the printer took the payment never lets the retry print the receipt again.
TEST_F(ElemisPowerCut, APowerCutAtAStepOfANewPrintersFirstReceiptLeavesItRegisteredOnceAndTheRetryToldTheTruth) {
  dob::powercut::PrintRoad firstReceipt = road();
  firstReceipt.newDevice = [this] {
    configureDevice();
    if (HasFatalFailure()) return;
    const Outcome set = operation("plugin-config", {"--set", "port=" + simulator_.portName(), "--set", "1012=1"});
    ASSERT_EQ(set.status, kExitOk) << set.out << set.err;
  };
  const std::vector<std::string> steps{"elemis:lines-sent", "elemis:paid", "devbase:operation-ended"};
  dob::powercut::runPrintStepPowerCutTable(firstReceipt, steps, {steps.begin(), steps.end()}, true);
}
#endif

}  // namespace
}  // namespace dob::host
