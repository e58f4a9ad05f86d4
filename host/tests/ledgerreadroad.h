// The roads of a print ledger (wydruki.csv) that is not as the host wrote it, on a printer of either family: stray
// quotes a hand edit or a record cut short left in it, and a file of the layout before the column Werdykt that holds a
// verdict's record. Each road ends with the printer holding each sale's receipt exactly once, every print of a
// registered receipt answered "tak" from the ledger, and the lines not read as written named where the user finds them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "host/commands.h"
#include "host/tests/ledgertable.h"
#include "host/tests/runcaptured.h"
#include "host/tests/testutil.h"
#include "host/tests/verdictroad.h"

namespace dob::host::testing {

// The ledger's text with `from` (which it holds once) replaced by `to`.
inline void editLedger(const std::filesystem::path& folder, const std::string& from, const std::string& to) {
  std::string text = ledgerText(folder);
  const size_t at = text.find(from);
  ASSERT_NE(at, std::string::npos) << from << "\n" << text;
  text.replace(at, from.size(), to);
  writeText(folder / kOutcomeLedgerFile, text);
}

// The line (from 1) of the ledger on which `text` stands.
inline size_t ledgerLineOf(const std::filesystem::path& folder, const std::string& text) {
  const std::string ledger = ledgerText(folder);
  const size_t at = ledger.find(text);
  EXPECT_NE(at, std::string::npos) << text;
  return at == std::string::npos ? 0 : 1 + std::count(ledger.begin(), ledger.begin() + at, '\n');
}

// "PA 81", "PA 82", "PA 83" printed, each once; then a hand edit leaves a quote at the start of PA 81's file name and
// one at the end of PA 83's, and an earlier version's record cut short by a crash stands before them. A quote of one
// line and one of a later line never make the lines between one record: each sale printed again is answered "tak" from
// the ledger and not printed, and the lines not read as written are named with their line numbers. PA 84's record,
// damaged so that no record can be read from it, refuses its print, naming the line and saying that deleting it prints
// the sale again, and a verdict of it, naming the line once; so do two stray quotes on that line, one before the
// device's id and one after "tak". Mended as the message says, it answers the print. Each sale is on the paper once.
inline void runAStrayQuoteLedgerAnswersEachSaleOnce(const VerdictRoad& road) {
  const std::vector<std::string> numbers = {"PA 81", "PA 82", "PA 83", "PA 84"};
  std::vector<std::string> files;
  for (const std::string& number : numbers) {
    files.push_back(road.coffeeFile(number + ".txt", number, "2026-03-02"));
    const Outcome printed = road.print(files.back());
    EXPECT_EQ(printed.status, kExitOk) << printed.out << printed.err;
    ASSERT_EQ(road.registered(number), 1u);
  }
  const std::string ledgerFile = (road.folder / kOutcomeLedgerFile).string();
  editLedger(road.folder, ";PA 81;" + files[0] + ";", ";PA 81;\"" + files[0] + ";");
  editLedger(road.folder, ";PA 83;" + files[2] + ";", ";PA 83;" + files[2] + "\";");
  const std::string cut = "2026-01-01 10:00:00;1;\"PA 80\n";
  writeText(road.folder / kOutcomeLedgerFile, [&] {
    std::string text = ledgerText(road.folder);
    return text.insert(text.find('\n') + 1, cut);
  }());
  const std::string mended = ledgerText(road.folder);
  const size_t cutLine = ledgerLineOf(road.folder, cut), first = ledgerLineOf(road.folder, ";PA 81;"),
               third = ledgerLineOf(road.folder, ";PA 83;");

  for (size_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(numbers[k]);
    const Outcome again = road.print(files[k]);
    EXPECT_EQ(again.status, kExitOk) << again.out << again.err;
    EXPECT_NE(again.out.find("Dokument zarejestrowany fiskalnie: tak (zarejestrowany "), std::string::npos)
        << again.out;
    EXPECT_NE(again.out.find(kAnsweredFromTheLedger), std::string::npos) << again.out;
    EXPECT_EQ(again.err.find("another document"), std::string::npos) << again.err;
    for (const size_t line : {first, third}) {
      EXPECT_NE(again.err.find("dobhost: warning: " + ledgerFile + ", line " + std::to_string(line) +
                               ": it holds a quote where no writer puts one"), std::string::npos) << again.err;
    }
    EXPECT_NE(again.err.find("dobhost: warning: " + ledgerFile + ", line " + std::to_string(cutLine) +
                             ": no record can be read from it (it holds a quote where no writer puts one"),
              std::string::npos) << again.err;
    EXPECT_EQ(road.registered(numbers[k]), 1u) << "each sale once";
  }

  // PA 84's record damaged so that no record can be read from it: its print is refused, naming the line.
  const std::string intact = ";PA 84;" + files[3] + ";tak;9.00;";
  editLedger(road.folder, intact, ";PA 84;" + files[3] + ";tak;9.00\"");
  const size_t damaged = ledgerLineOf(road.folder, ";PA 84;");
  const Outcome refused = road.print(files[3]);
  EXPECT_EQ(refused.status, kExitFiles) << refused.out << refused.err;
  EXPECT_NE(refused.err.find(ledgerFile + ", line " + std::to_string(damaged) + ": no record can be read from it ("),
            std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("it may hold \"tak\" of document \"PA 84\" on device 1: whether that document was "
                             "registered cannot be told until that line is mended (fields between semicolons"),
            std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("deleting it instead of mending it would let that document be printed again"),
            std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("nothing was printed"), std::string::npos) << refused.err;
  EXPECT_EQ(refused.out.find("Dokument zarejestrowany fiskalnie"), std::string::npos) << refused.out;
  EXPECT_EQ(road.registered("PA 84"), 1u) << "not printed again";
  // A verdict of that number is refused the same way, the line named once, as the refusal, never as a line that
  // answers no print.
  const Outcome verdict = road.dobhost({"receipt-outcome", "--device", "1", "--number", "PA 84", "--registered", "no"});
  EXPECT_EQ(verdict.status, kExitFiles) << verdict.out << verdict.err;
  EXPECT_NE(verdict.err.find("it may hold \"tak\" of document \"PA 84\" on device 1"), std::string::npos) << verdict.err;
  EXPECT_NE(verdict.err.find("nothing was recorded"), std::string::npos) << verdict.err;
  EXPECT_EQ(verdict.err.find("answers no print"), std::string::npos) << verdict.err;
  EXPECT_EQ(verdict.err.find(", line " + std::to_string(damaged) + ":"),
            verdict.err.rfind(", line " + std::to_string(damaged) + ":")) << "named once\n" << verdict.err;
  // Two stray quotes on its line, one before the device's id and one after "tak", run those fields together into one
  // quoted field: the line is no record as written, and it still refuses the print.
  editLedger(road.folder, ";PA 84;" + files[3] + ";tak;9.00\"", intact);
  editLedger(road.folder, ";1;PA 84;" + files[3] + ";tak;", ";\"1;PA 84;" + files[3] + ";tak\";");
  const Outcome runTogether = road.print(files[3]);
  EXPECT_EQ(runTogether.status, kExitFiles) << runTogether.out << runTogether.err;
  EXPECT_NE(runTogether.err.find(ledgerFile + ", line " + std::to_string(damaged) + ": no record can be read from it ("),
            std::string::npos) << runTogether.err;
  EXPECT_NE(runTogether.err.find("it may hold \"tak\" of document \"PA 84\" on device 1"), std::string::npos)
      << runTogether.err;
  EXPECT_EQ(road.registered("PA 84"), 1u) << "not printed again";
  editLedger(road.folder, ";\"1;PA 84;" + files[3] + ";tak\";", ";1;PA 84;" + files[3] + ";tak;");
  const Outcome answered = road.print(files[3]);
  EXPECT_EQ(answered.status, kExitOk) << answered.out << answered.err;
  EXPECT_NE(answered.out.find(kAnsweredFromTheLedger), std::string::npos) << answered.out;
  for (const std::string& number : numbers) EXPECT_EQ(road.registered(number), 1u) << number << ": each sale once";
  EXPECT_EQ(ledgerText(road.folder), mended) << "nothing stored: every print answered from the ledger";
}

// A shop upgraded from the version before the column Werdykt: its wydruki.csv holds, in that layout, the verdict's
// record of "PA 91" (stored without the file, as that version's verdict without --document stored it) and the
// driver's answer of "PA 92". The first command that writes the file anew (a print of PA 91) says once what it wrote
// (the file, the layout it had, its records and what the column Werdykt now says of each, that no record was dropped),
// and PA 91's record is told as a verdict's before and after it; PA 92's is never told as a verdict's. Each sale is on
// the paper once.
inline void runAnEarlierLayoutsVerdictStaysAVerdictWrittenAnew(const VerdictRoad& road) {
  const std::string verdictsFile = road.coffeeFile("PA 91.txt", "PA 91", "2026-03-02");
  const std::string printedFile = road.teaFile("PA 92.txt", "PA 92", "2026-03-02");
  for (const std::string& file : {verdictsFile, printedFile}) {
    const Outcome printed = road.print(file);
    EXPECT_EQ(printed.status, kExitOk) << printed.out << printed.err;
  }
  // The layout before the column Werdykt, PA 91's record as a verdict without the file stored it there.
  writeText(road.folder / kOutcomeLedgerFile, inEarlierLayout(ledgerText(road.folder), 7));
  editLedger(road.folder, ";PA 91;" + verdictsFile + ";tak;", ";PA 91;;tak;");
  const std::string ledgerFile = (road.folder / kOutcomeLedgerFile).string();
  const std::string verdictSaid = "Dokument zarejestrowany fiskalnie: tak (wed\xC5\x82ug wyniku sprawdzenia drukarki "
                                  "zapisanego ";

  const Outcome renewing = road.print(verdictsFile);
  EXPECT_EQ(renewing.status, kExitOk) << renewing.out << renewing.err;
  EXPECT_NE(renewing.out.find(verdictSaid), std::string::npos) << renewing.out;
  EXPECT_NE(renewing.err.find("dobhost: note: " + ledgerFile + " was written anew under the header of today's layout "
                              "(Czas;Urzadzenie;Numer;Dokument;Zarejestrowany;Razem;Skrot;Werdykt), its first line "
                              "having been the header of the layout of 7 columns (Czas;Urzadzenie;Numer;Dokument;"
                              "Zarejestrowany;Razem;Skrot): 2 records are kept (2 of 7 columns given the columns they "
                              "lacked at their end); the column Werdykt says \"zgodny\" of 1 record whose layout tells "
                              "a verdict made it (no file, or the journal's document), and \"nieznany\" of 1 record "
                              "whose layout does not tell whether the printer's driver or a verdict made it; no record "
                              "was dropped\n"),
            std::string::npos) << renewing.err;
  EXPECT_EQ(storedLedgerAnswers(road.folder).size(), 2u) << "one table, every record kept";

  const Outcome again = road.print(verdictsFile);
  EXPECT_EQ(again.status, kExitOk) << again.out << again.err;
  EXPECT_NE(again.out.find(verdictSaid), std::string::npos) << again.out;
  EXPECT_EQ(again.err.find("written anew"), std::string::npos) << "said once\n" << again.err;
  const Outcome other = road.print(printedFile);
  EXPECT_EQ(other.status, kExitOk) << other.out << other.err;
  EXPECT_NE(other.out.find(kAnsweredFromTheLedger), std::string::npos) << other.out;
  EXPECT_EQ(other.out.find(verdictSaid), std::string::npos) << other.out;
  EXPECT_EQ(road.registered("PA 91"), 1u) << "each sale once";
  EXPECT_EQ(road.registered("PA 92"), 1u) << "each sale once";
}

}  // namespace dob::host::testing
