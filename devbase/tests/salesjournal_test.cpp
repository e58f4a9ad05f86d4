// The sales clearing journal: what a read journals before a register may clear, how the next read settles it with
// the register's counters, and the carried lines in every result file of that read.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "devbase/devbase.h"
#include "devbase/salesjournal.h"
#include "devbase/tests/salesline.h"
#include "devbase/tests/testfolder.h"
#include "framework/schemas/salesjournal.h"
#include "platform/os/linejournal.h"

namespace {

const std::string kRead = "Odbi\xf3rSprzeda\xbfy";
const std::string kHeader = "zerowanie sprzedazy 1\n";

// The kind, code, quantity and value of each line (whole units).
std::vector<std::string> describe(const std::vector<CTowar>& lines) {
  std::vector<std::string> texts;
  for (const CTowar& l : lines) {
    texts.push_back(std::string(1, l.Ty()) + " " + l.IdUF() + " " + l.GetIlosc().GetString(-1) + " " +
                    l.GetWartosc().GetString(-1));
  }
  return texts;
}

// The journal of a folder, with devbase's report and journal pointers set for the test's life.
class Journal : public ::testing::Test {
 protected:
  Journal() { raport = &report.raport(); }
  ~Journal() override {
    raport = nullptr;
    salesJournal = nullptr;
  }
  std::string file() const { return folder.read(dob::schemas::sales::kJournalFile); }
  void leave(const std::string& lines) { folder.write(dob::schemas::sales::kJournalFile, kHeader + lines); }

  TestFolder folder;
  ReportCapture report;
};

// Every line of a read's result file is pending in the journal the moment the file is reported closed, so a read
// that dies while the register clears leaves what may have left it.
TEST_F(Journal, TheResultLinesArePendingOnceTheResultFileIsClosed) {
  SalesClearingJournal journal(true, folder.path());
  journal.load();
  salesJournal = &journal;
  CProgKomXml results(kRead, folder.path());
  results.SetJournal(&journal);
  results.DodajObrot(salesLine('T', "12", 2, 8));
  results.DodajObrot(salesLine('O', "5", 3, -1));  // a return of packaging
  EXPECT_FALSE(folder.exists(dob::schemas::sales::kJournalFile));
  EXPECT_EQ(results.Close(), 0);
  EXPECT_EQ(file(), kHeader + "P\tT\t20000\t80000\t12\nP\tO\t-30000\t-10000\t5\n");
  // Then a register that clears record by record: each one before and once its acknowledgement went out.
  EXPECT_EQ(journal.mayClear(salesLine('T', "12", 3, 11)), 0);
  EXPECT_EQ(journal.cleared(salesLine('T', "12", 3, 11)), 0);
  EXPECT_EQ(file(), kHeader + "P\tT\t20000\t80000\t12\nP\tO\t-30000\t-10000\t5\nP\tT\t30000\t110000\t12\n"
                              "A\tT\t30000\t110000\t12\n");
}

// The next read settles an interrupted one with the register's counters now: what the register cleared (A), what an
// earlier read carried (C) and a pending line the counters no longer hold in full left the register; a pending line
// they hold stayed there (with a warning when they hold more: it may also have left and been sold again).
TEST_F(Journal, AnInterruptedReadIsSettledWithTheRegistersCounters) {
  leave("C\tT\t10000\t50000\t7\n"          // carried from an earlier read
        "P\tT\t20000\t80000\t12\n"         // pending, then cleared with what the clearing carried
        "P\tT\t30000\t110000\t12\n"
        "A\tT\t30000\t110000\t12\n"
        "P\tT\t10000\t10000\t13\n"         // pending, the register no longer holds it: left
        "P\tT\t10000\t20000\t14\n"         // pending, held exactly: stayed
        "P\tT\t10000\t20000\t15\n"         // pending, held with more: stayed, with a warning
        "P\tO\t-30000\t-10000\t5\n"        // a return, held: stayed
        "P\tT\t4");                        // a line the death of its writer cut: never journaled
  SalesClearingJournal journal(true, folder.path());
  journal.load();
  EXPECT_TRUE(journal.unsettled());
  EXPECT_EQ(journal.settle({salesLine('T', "14", 1, 2), salesLine('T', "15", 2, 4), salesLine('O', "5", 3, -1),
                            salesLine('T', "13", 0, 0)}),
            0);
  EXPECT_FALSE(journal.unsettled());
  EXPECT_EQ(describe(journal.carried()), (std::vector<std::string>{"T 7 1 5", "T 12 3 11", "T 13 1 1"}));
  // What left the register is journaled as carried before anything of this read is cleared.
  EXPECT_EQ(file(), kHeader + "C\tT\t10000\t50000\t7\nC\tT\t30000\t110000\t12\nC\tT\t10000\t10000\t13\n");
  const std::vector<std::string> messages = report.messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("licznik 15 (ilo\x9c\xe6 1, warto\x9c\xe6 2)"), std::string::npos) << messages[0];
}

// The carried lines go into every result file of the read (the plug-in may write it again with only what it handed
// over) and are said once; without an explicit settlement the read's own lines settle it when its file is closed.
TEST_F(Journal, CarriedLinesGoIntoEveryResultFileOfTheRead) {
  leave("P\tT\t10000\t10000\t13\nP\tT\t10000\t20000\t14\nA\tT\t20000\t90000\t16\n");
  SalesClearingJournal journal(true, folder.path());
  journal.load();
  salesJournal = &journal;
  {
    CProgKomXml results(kRead, folder.path());
    results.SetJournal(&journal);
    results.DodajObrot(salesLine('T', "14", 1, 2));  // the register still holds 14, no longer 13
    EXPECT_EQ(results.Close(), 0);
  }
  const std::string first = folder.read("prog_kom.xml");
  EXPECT_NE(first.find("<IdUF>14</IdUF><Typ>T</Typ><Ilo\x9c\xe6>1</Ilo\x9c\xe6>"), std::string::npos) << first;
  EXPECT_NE(first.find("<IdUF>13</IdUF><Typ>T</Typ><Ilo\x9c\xe6>1</Ilo\x9c\xe6><Warto\x9c\xe6>1</Warto\x9c\xe6>"),
            std::string::npos)
      << first;
  EXPECT_NE(first.find("<IdUF>16</IdUF>"), std::string::npos) << first;
  EXPECT_EQ(file(), kHeader + "C\tT\t20000\t90000\t16\nC\tT\t10000\t10000\t13\nP\tT\t10000\t20000\t14\n");
  TestFolder other;
  {
    CProgKomXml again(kRead, other.path());
    EXPECT_EQ(again.Close(), 0);
  }
  EXPECT_NE(other.read("prog_kom.xml").find("<IdUF>13</IdUF>"), std::string::npos);
  EXPECT_NE(other.read("prog_kom.xml").find("<IdUF>16</IdUF>"), std::string::npos);
  const std::vector<std::string> messages = report.messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("(pozycji: 2)"), std::string::npos) << messages[0];
}

// What the host already holds of a counter (handed over by an earlier read while the register may have kept it) is
// not journaled as cleared again: the records the register clears count less it where they hold it whole, those
// journaled before the read knew it as well (from the result file's close on), so that the next read carries what
// this one handed over. A record that holds less than that part was cleared since and counts whole; one that held
// exactly that part hands nothing over.
TEST_F(Journal, WhatTheHostAlreadyHoldsIsNotJournaledAsClearedAgain) {
  SalesClearingJournal journal(true, folder.path());
  journal.load();
  salesJournal = &journal;
  // A register that clears while it sends: a record cleared before the read knows what the host holds.
  EXPECT_EQ(journal.cleared(salesLine('T', "12", 5, 25)), 0);
  EXPECT_EQ(file(), kHeader + "A\tT\t50000\t250000\t12\n");
  {
    CProgKomXml results(kRead, folder.path());
    results.SetJournal(&journal);
    results.DodajObrot(salesLine('T', "12", 3, 15));  // the counter less what the host holds
    journal.handedOverBefore({salesLine('T', "12", 2, 10), salesLine('T', "13", 6, 6), salesLine('O', "5", -1, -1)});
    EXPECT_EQ(results.Close(), 0);
  }
  EXPECT_EQ(file(), kHeader + "A\tT\t30000\t150000\t12\nP\tT\t30000\t150000\t12\n");
  EXPECT_EQ(journal.mayClear(salesLine('T', "13", 4, 4)), 0);
  EXPECT_EQ(journal.cleared(salesLine('T', "13", 4, 4)), 0);
  EXPECT_EQ(journal.cleared(salesLine('O', "5", -1, -1)), 0);
  EXPECT_EQ(file(), kHeader + "A\tT\t30000\t150000\t12\nP\tT\t30000\t150000\t12\nP\tT\t40000\t40000\t13\n"
                              "A\tT\t40000\t40000\t13\nA\tO\t0\t0\t5\n");

  SalesClearingJournal next(true, folder.path());
  next.load();
  EXPECT_EQ(next.settle({}), 0);
  EXPECT_EQ(describe(next.carried()), (std::vector<std::string>{"T 12 3 15", "T 13 4 4"}));
  const std::set<std::pair<char, std::string>> codes{{'O', "5"}, {'T', "12"}, {'T', "13"}};
  EXPECT_EQ(next.clearedCodes(), codes);  // the record that hands nothing over left the register too
}

// A journal the read cannot write fails its result file's close: the plug-in then clears nothing.
TEST_F(Journal, AJournalThatCannotBeWrittenFailsTheClose) {
  std::filesystem::create_directory(folder / dob::schemas::sales::kJournalFile);  // a folder in its place
  SalesClearingJournal journal(true, folder.path());
  salesJournal = &journal;
  CProgKomXml results(kRead, folder.path());
  results.SetJournal(&journal);
  results.DodajObrot(salesLine('T', "12", 2, 8));
  EXPECT_EQ(results.Close(), 4);
  EXPECT_NE(std::string(GetErrorMsg()).find(dob::schemas::sales::kJournalFile), std::string::npos);
  ClearError("");
}

// Codes keep every byte through the journal; a line cut by the death of its writer is cut off before the next append,
// and lines that cannot be read are said.
TEST_F(Journal, CodesRoundTripCutLinesAreDroppedUnreadableLinesAreSaid) {
  leave("A\tT\t10000\t10000\tab\\tc\\\\d\\ne\nX\tT\t1\t1\t9\nP\tT\t1");
  SalesClearingJournal journal(true, folder.path());
  journal.load();
  EXPECT_EQ(describe(journal.carried()), (std::vector<std::string>{"T ab\tc\\d\ne 1 1"}));
  EXPECT_EQ(journal.mayClear(salesLine('T', "x\ty", 1, 1)), 0);
  EXPECT_EQ(file(), kHeader + "A\tT\t10000\t10000\tab\\tc\\\\d\\ne\nX\tT\t1\t1\t9\nP\tT\t10000\t10000\tx\\ty\n");
  const std::vector<std::string> messages = report.messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("1 nieczytelnych"), std::string::npos) << messages[0];
}

// A journal holds its complete lines only: one without any (empty, or its first line cut by a power cut in a read's
// first step) holds nothing and says nothing, and the next record starts it anew; a cut last line after complete
// lines is left out as before.
TEST_F(Journal, AJournalWithoutACompleteLineHoldsNothing) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> carried;
    std::string kept;  // the complete lines (after the header) that stay before the next record
  };
  const Case cases[] = {
      {"empty", "", {}, ""},
      {"its first line cut", "zerowanie spr", {}, ""},
      {"its first line without its end", "zerowanie sprzedazy 1", {}, ""},
      {"the header, then a cut record", kHeader + "P\tT\t1", {}, ""},
      {"a cut last line after complete lines", kHeader + "C\tT\t10000\t10000\t7\nP\tT\t1", {"T 7 1 1"},
       "C\tT\t10000\t10000\t7\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    folder.write(dob::schemas::sales::kJournalFile, c.text);
    SalesClearingJournal journal(true, folder.path());
    journal.load();
    EXPECT_EQ(describe(journal.carried()), c.carried);
    EXPECT_FALSE(journal.unsettled());
    EXPECT_EQ(journal.mayClear(salesLine('T', "12", 1, 1)), 0);
    EXPECT_EQ(file(), kHeader + c.kept + "P\tT\t10000\t10000\t12\n");
  }
  EXPECT_TRUE(report.messages().empty()) << report.messages().front();
}

// A clearing alone settles what an earlier read left, journals nothing of its own and carries nothing into files.
TEST_F(Journal, AClearingAloneOnlySettles) {
  leave("P\tT\t10000\t10000\t13\n");
  SalesClearingJournal journal(false, folder.path());
  journal.load();
  salesJournal = &journal;
  EXPECT_EQ(journal.settle({}), 0);
  EXPECT_EQ(file(), kHeader + "C\tT\t10000\t10000\t13\n");
  EXPECT_EQ(journal.mayClear(salesLine('T', "12", 1, 1)), 0);
  EXPECT_EQ(file(), kHeader + "C\tT\t10000\t10000\t13\n");
  CProgKomXml results("UsuwanieSprzeda\xbfy", folder.path());
  EXPECT_EQ(results.Close(), 0);
  EXPECT_EQ(folder.read("prog_kom.xml").find("<IdUF>13</IdUF>"), std::string::npos);
}


// A line the death of its writer cut short is cut away before the next record is journaled, however long it is, so
// the record never glues onto it: the next read hands it over.
TEST_F(Journal, ACutLineOfAnyLengthIsCutAwayBeforeTheNextRecord) {
  for (const size_t length : {size_t{1}, size_t{4095}, size_t{4096}, size_t{5000}, size_t{70000}}) {
    SCOPED_TRACE(length);
    leave("A\tT\t10000\t10000\t7\nP\tT\t1" + std::string(length, '9'));
    {
      SalesClearingJournal journal(true, folder.path());
      journal.load();
      EXPECT_EQ(journal.cleared(salesLine('T', "12", 3, 11)), 0);
    }
    SalesClearingJournal next(true, folder.path());
    next.load();
    EXPECT_EQ(describe(next.carried()), (std::vector<std::string>{"T 12 3 11", "T 7 1 1"}));
  }
  EXPECT_TRUE(report.messages().empty());
}

// What each sync of a journal's append carried: the file as it was when the sync was called (the journal's own
// sync, seen through the line journal's test hook, so that an append whose sync went missing shows none).
std::vector<std::string>& syncedCopies() {
  static std::vector<std::string> copies;
  return copies;
}

// The journal's descriptor is open for appending only: the file is read through another one.
int copyThenSync(int fd) {
  std::ifstream file("/proc/self/fd/" + std::to_string(fd), std::ios::binary);
  syncedCopies().emplace_back(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return ::fsync(fd);
}

// A journal made by a record starts with its header; the lines of one step of a register that clears record by
// record (the record acknowledged, the next one pending) go to the disk together, under one sync, each logged once
// it is there.
TEST_F(Journal, TheLinesOfOneStepAreOnTheDiskTogether) {
  const std::string log = (folder / "kroki.log").string();
  setenv("DOB_STEP_LOG", log.c_str(), 1);
  syncedCopies().clear();
  dob::os::setJournalSyncForTests(copyThenSync);
  SalesClearingJournal journal(true, folder.path());
  journal.load();
  EXPECT_EQ(journal.clearing({salesLine('T', "12", 3, 11)}, {salesLine('T', "13", 1, 2), salesLine('O', "5", 2, 1)}),
            0);
  dob::os::setJournalSyncForTests(nullptr);
  unsetenv("DOB_STEP_LOG");
  const std::string lines = kHeader + "A\tT\t30000\t110000\t12\nP\tT\t10000\t20000\t13\nP\tO\t20000\t10000\t5\n";
  EXPECT_EQ(file(), lines);
  EXPECT_EQ(syncedCopies(), std::vector<std::string>{lines});
  const std::string synced = std::string("os:journal-synced ") + dob::schemas::sales::kJournalFile + "\t";
  EXPECT_EQ(folder.read("kroki.log"), synced + "A\tT\t30000\t110000\t12\n" + synced + "P\tT\t10000\t20000\t13\n" +
                                          synced + "P\tO\t20000\t10000\t5\n");
}

// Amounts no register gives and sums past 64 bits: a line holding the least 64-bit amount (which has no magnitude) is
// damage, left out and said; counters of one line that sum past 64 bits hold more than any pending line, which stayed
// in the register (said, as any counter that holds more), instead of a wrapped sum that would carry it.
TEST_F(Journal, DamagedAmountsAreRefusedAndCounterSumsDoNotWrap) {
  leave("P\tT\t-9223372036854775808\t10000\t12\n"
        "P\tT\t10000\t-9223372036854775808\t13\n"
        "P\tT\t50000\t50000\t15\n");
  SalesClearingJournal journal(true, folder.path());
  journal.load();
  CTowar huge = salesLine('T', "15", 0, 0);
  huge.Ilosc() = CUfCurrency::FromRaw(INT64_MAX);
  huge.Wartosc() = CUfCurrency::FromRaw(INT64_MAX);
  EXPECT_EQ(journal.settle({huge, huge}), 0);
  EXPECT_TRUE(journal.carried().empty());
  const std::vector<std::string> messages = report.messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_NE(messages[0].find("2 nieczytelnych"), std::string::npos) << messages[0];
  EXPECT_NE(messages[1].find("licznik 15 (ilo\x9c\xe6 5, warto\x9c\xe6 5)"), std::string::npos) << messages[1];
}

// A pending line the counters hold exactly (it stayed, or it left and as much was sold since) is not carried and is
// told apart from one they hold more of or less of.
TEST_F(Journal, APendingLineTheCountersHoldExactlyIsUndecided) {
  leave("P\tT\t10000\t20000\t14\nP\tT\t10000\t20000\t15\nP\tT\t10000\t20000\t16\nP\tO\t-10000\t-10000\t5\n");
  SalesClearingJournal journal(true, folder.path());
  journal.load();
  EXPECT_EQ(journal.settle({salesLine('T', "14", 1, 2), salesLine('T', "15", 2, 4), salesLine('O', "5", -1, -1)}),
            0);
  EXPECT_EQ(describe(journal.carried()), (std::vector<std::string>{"T 16 1 2"}));
  EXPECT_EQ(describe(journal.undecided()), (std::vector<std::string>{"O 5 -1 -1", "T 14 1 2"}));
}

}  // namespace
