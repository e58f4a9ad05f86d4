// What dobhost stores in wydruki.csv stays one record a line, on the road of a THERMAL: a print or a verdict whose
// record would hold a line break (a document file's name, a document's number) is refused with the reason before
// anything is printed or recorded, so that no record is split over two lines (lost to the look-up, which then lets
// the same document print twice) nor makes a line of its own (a "tak" of another number); and which of the ledger's
// records a refusal names.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "host/commands.h"
#include "host/ledger.h"
#include "host/printanswers.h"
#include "host/tests/faultrun.h"
#include "host/tests/roadfixture.h"
#include "host/tests/runcaptured.h"
#include "host/tests/testutil.h"
#include "host/tests/thermalroad.h"
#include "simulators/common/simulator.h"
#include "simulators/thermal/printer.h"

namespace dob::host {
namespace {

namespace sim = dob::sim::thermal;
using testing::kAnsweredFromTheLedger;
using testing::Outcome;

class LedgerRecordsRoadTest : public testing::ThermalRoad {
 protected:
  dob::sim::Simulator& simulator() override { return simulator_; }

  size_t registeredOf(const std::string& number) const { return testing::registeredReceiptsOf(printer_, number); }
  std::string ledgerText() const { return testing::ledgerText(folder.path()); }

  sim::ThermalPrinter printer_;
  dob::sim::Simulator simulator_{printer_};
};

// A document whose record would hold a line break, printed twice: refused both times with the reason, nothing
// printed or stored. A file name that holds a whole record of "PA 9" after its line break leaves that number
// free: its document is printed, not answered from the ledger.
TEST_F(LedgerRecordsRoadTest, ADocumentWhoseRecordWouldHoldALineBreakIsRefusedBeforeItIsPrinted) {
  ASSERT_EQ(operation("test").status, kExitOk);
  struct Row {
    const char* what;
    std::string name;
    std::string number;
    const char* reason;
  };
  const Row rows[] = {
      {"a line break in the file's name", "paragon\n1.txt", "PA 1/2026", "the document's file path holds a line break"},
      {"a record of another number after the line break in the file's name",
       "paragon.txt\n2026-01-01 10:00:00;1;PA 9;x.txt;tak;;\nx.txt", "PA 2/2026",
       "the document's file path holds a line break"},
      {"a carriage return in the document's number", "paragon 3.txt", "PA\r3/2026",
       "the document's number holds a line break"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string file = receiptFile(row.name, row.number);
    for (int run = 0; run < 2; ++run) {
      const Outcome refused = operation("print", {"--document", file});
      EXPECT_EQ(refused.status, kExitFiles) << refused.out << refused.err;
      EXPECT_NE(refused.err.find(std::string(row.reason) + ", which no record of wydruki.csv can hold (a record is "
                                                           "one line); nothing was printed"),
                std::string::npos)
          << refused.err;
      EXPECT_EQ(refused.out.find("Dokument zarejestrowany fiskalnie"), std::string::npos) << refused.out;
    }
    EXPECT_TRUE(printer_.receipts().empty()) << "nothing printed";
    EXPECT_EQ(ledgerText(), "") << "nothing stored";
  }

  const Outcome printed = operation("print", {"--document", receiptFile("paragon 9.txt", "PA 9")});
  EXPECT_EQ(printed.status, kExitOk) << printed.out << printed.err;
  EXPECT_NE(printed.out.find("Dokument zarejestrowany fiskalnie: tak\n"), std::string::npos) << printed.out;
  EXPECT_EQ(registeredOf("PA 9"), 1u);
}

// A receipt left to the user's verdict (dobhost killed once the end reached the printer, the retry left to the
// user). The verdict given with a copy of its file under a name with a line break is refused with the reason and
// records nothing: the journal and the ledger stay as they were. Given with the file under its own name it is
// recorded, and the document is answered from the ledger, registered once.
TEST_F(LedgerRecordsRoadTest, AVerdictWhoseRecordWouldHoldALineBreakRecordsNothing) {
  ASSERT_EQ(operation("test").status, kExitOk);
  const std::string number = "PA 5/2026";
  const std::string file = receiptFile("paragon 5.txt", number);
  {
    const testing::ScopedEnvironment kill({{"DOB_KILL_AT", "thermal:end-sent"}});
    const Outcome killed = operation("print", {"--document", file});
    EXPECT_EQ(killed.status, 128 + SIGKILL) << killed.out << killed.err;
  }
  ASSERT_TRUE(simulator_.waitUntilReceived(std::chrono::seconds(60)));
  ASSERT_EQ(registeredOf(number), 1u);
  expectLeftToTheUser(operation("print", {"--document", file}), number);
  const std::filesystem::path journal = folder / "data" / "1" / "paragon.stan";
  const std::string journalBefore = testing::readText(journal);
  const std::string ledgerBefore = ledgerText();

  const std::string copy = receiptFile("paragon\n5.txt", number);
  const Outcome refused = giveVerdict(number, "yes", copy);
  EXPECT_EQ(refused.status, kExitOperationFailed) << refused.out << refused.err;
  EXPECT_NE(refused.err.find("the document's file path holds a line break, which no record of wydruki.csv can hold "
                             "(a record is one line); nothing was recorded"),
            std::string::npos)
      << refused.err;
  EXPECT_EQ(refused.out.find("Dokument zarejestrowany fiskalnie"), std::string::npos) << refused.out;
  EXPECT_EQ(testing::readText(journal), journalBefore) << "the journal stays as it was";
  EXPECT_EQ(ledgerText(), ledgerBefore) << "nothing stored";

  const Outcome again = printAfterTheVerdict(number, true, {"--document", file});
  EXPECT_EQ(again.status, kExitOk) << again.out << again.err;
  EXPECT_NE(again.out.find(kAnsweredFromTheLedger), std::string::npos) << again.out;
  EXPECT_EQ(registeredOf(number), 1u);
}

// A print of another document under a number the ledger holds two "tak" for, the first stored by a verdict without
// its contents, the later one with them: the refusal names the registration whose contents are known (its time,
// amount and file) as another document, never the one that may be this very sale, and nothing is printed. In today's
// layout the record says it is the driver's answer, and the refusal calls its time the registration's; in the layout
// before the verdicts' column the record does not tell, and the refusal says only when it was stored.
TEST_F(LedgerRecordsRoadTest, AnotherDocumentIsRefusedNamingTheRegistrationWhoseContentsAreKnown) {
  const std::string number = "PA 14/2026";
  const std::string known = "(amount due 9.70, file /srv/paragony/a.txt, as wydruki.csv holds it)";
  struct Row {
    const char* what;
    std::string header;
    const char* last;  // what ends each record
    std::string named;
  };
  const Row rows[] = {
      {"today's layout", "Czas;Urzadzenie;Numer;Dokument;Zarejestrowany;Razem;Skrot;Werdykt", ";",
       "device 1 registered a document numbered \"" + number + "\" on 2026-01-01 10:10:00 " + known},
      {"the layout before the verdicts' column", "Czas;Urzadzenie;Numer;Dokument;Zarejestrowany;Razem;Skrot", "",
       "wydruki.csv holds \"tak\" for a document numbered \"" + number + "\" on device 1, stored on 2026-01-01 "
       "10:10:00 " + known},
  };
  const std::string other = receiptFile("inny.txt", number);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    testing::writeText(folder / kOutcomeLedgerFile,
                       row.header + "\n"
                       "2026-01-01 10:09:00;1;" + number + ";;tak;;" + kJournalDocumentIdentity + number +
                           (*row.last != '\0' ? ";zgodny" : "") + "\n"
                       "2026-01-01 10:10:00;1;" + number + ";/srv/paragony/a.txt;tak;9.70;" + std::string(16, 'a') +
                           row.last + "\n");
    const Outcome refused = operation("print", {"--document", other});
    EXPECT_EQ(refused.status, kExitOperationFailed) << refused.out << refused.err;
    EXPECT_NE(refused.err.find(row.named + ", and " + other + " (amount due 14.48) is another document: it was not "
                               "printed"),
              std::string::npos) << refused.err;
    EXPECT_EQ(refused.err.find("contents are not known"), std::string::npos) << refused.err;
    EXPECT_TRUE(printer_.receipts().empty());
  }
}

}  // namespace
}  // namespace dob::host
