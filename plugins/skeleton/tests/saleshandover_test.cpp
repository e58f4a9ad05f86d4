// The sales hand-over rule on its own: what goes into the result file, the final status and the ledger, for
// every outcome of the clearing, and how the next read uses the ledger.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "devbase/devbase.h"
#include "devbase/salesjournal.h"
#include "devbase/tests/salesline.h"
#include "devbase/tests/testfolder.h"
#include "framework/schemas/readwords.h"
#include "framework/schemas/salesjournal.h"
#include "platform/os/clock.h"
#include "platform/os/linejournal.h"
#include "platform/text/format.h"
#include "plugins/skeleton/saleshandover.h"
#include "plugins/skeleton/tests/saleswindow.h"

namespace {

using dob::plugin::SalesHandover;
using Texts = std::vector<std::string>;

struct Outcome {
  std::string status;                // type|text
  Texts handed;                      // the result file's lines "kind id quantity value"
  Texts messages;
};

class SalesHandoverTest : public ::testing::Test {
protected:
  // One read of `lines`; `clear` plays the clearing on the hand-over. The result file, the status, the messages.
  Outcome read(const std::vector<CTowar>& lines, const std::function<void(SalesHandover&)>& clear,
               SalesHandover::Purpose purpose = SalesHandover::Purpose::read) {
    auto capture = std::make_unique<ReportCapture>();
    raport = &capture->raport();
    progKom = new CProgKomXml("Odbi\xf3rSprzeda\xbfy", m_folder.path());
    if (m_journal != nullptr) progKom->SetJournal(m_journal);
    salesJournal = m_journal;
    SalesHandover handover(purpose, m_folder.path());
    if (m_tellsNothing) handover.clearingTellsNothing();
    for (const auto& [kind, note] : m_reportKinds) handover.clearedOnlyByReport(kind, note);
    handover.identifyRegister(m_identity);
    for (const CTowar& towar : lines) handover.add(towar);
    if (m_whileReading) m_whileReading(handover);
    m_written = purpose == SalesHandover::Purpose::clearOnly || handover.writeResults() == 0;
    if (m_written) {
      clear(handover);
      if (!m_diesInClearing) handover.finish();
    }
    delete progKom;
    progKom = nullptr;
    salesJournal = nullptr;
    Outcome outcome;
    const std::string report = capture->file();
    raport = nullptr;
    const std::string statusBlock = report.substr(report.find("<Status>"));
    const Texts statusText = elementTexts(statusBlock, "Tre\x9c\xe6");
    outcome.status = elementTexts(statusBlock, "Typ").at(0) + (statusText.empty() ? "" : "|" + statusText[0]);
    outcome.messages = elementTexts(report.substr(0, report.find("<Status>")), "Tre\x9c\xe6");
    const std::string results = m_folder.read("prog_kom.xml");
    const Texts ids = elementTexts(results, "IdUF");
    const Texts kinds = elementTexts(results, "Typ");
    const Texts quantities = elementTexts(results, "Ilo\x9c\xe6");
    const Texts values = elementTexts(results, "Warto\x9c\xe6");
    for (size_t i = 0; i < ids.size(); ++i) {
      outcome.handed.push_back(kinds.at(i) + " " + ids[i] + " " + quantities.at(i) + " " + values.at(i));
    }
    ClearError("");
    return outcome;
  }
  bool ledgerExists() const { return m_folder.exists(dob::plugin::kLedgerFile); }
  // The ledger's lines of sales (without its header and the register's line).
  Texts ledgerLines() const {
    Texts lines;
    const std::string text = m_folder.read(dob::plugin::kLedgerFile);
    for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
      lines.push_back(text.substr(start, end - start));
    }
    return lines.size() < 2 ? Texts{} : Texts(lines.begin() + 2, lines.end());
  }
  // A read whose clearing was lost and could not be settled: its lines go into the ledger.
  void unsettledRead(const std::vector<CTowar>& lines) {
    std::filesystem::remove(m_folder / dob::plugin::kLedgerFile);
    const Outcome outcome = read(lines, [](SalesHandover& h) { h.lost("TO", "Brak odpowiedzi"); });
    ASSERT_EQ(outcome.status.substr(0, 2), "W|");
  }

  TestFolder m_folder;
  SalesClearingJournal* m_journal = nullptr;           // the sales clearing journal of a read, if any
  std::function<void(SalesHandover&)> m_whileReading;  // before the result file: a register clearing as it sends
  bool m_diesInClearing = false;                       // the read ends in its clearing, without its outcome
  bool m_tellsNothing = false;                         // the register's clearing tells nothing of what it took
  std::map<char, std::string> m_reportKinds;
  std::string m_identity;
  bool m_written = false;
  const std::vector<CTowar> m_sales{salesLine('T', "1", 2, 10), salesLine('T', "2", 1, 5), salesLine('O', "7", 3, 3),
                                    salesLine('O', "7", -1, -1)};
  const std::string m_cleared = std::string("OK|") + dob::plugin::kSalesClearedText;
  const std::string m_clearedKeptBack =
      std::string("I|") + dob::plugin::kSalesClearedText + ". " + dob::plugin::kSalesKeptBackStatusText;
  const std::string m_kept = dob::plugin::kSalesKeptText;
  const std::string m_unknown = dob::plugin::kSalesClearingUnknownText;
};

std::string keptBack(const std::string& list) { return dob::text::format(dob::plugin::kSalesKeptBackText, list.c_str()); }

std::string mayRepeat(const std::string& list) {
  return dob::text::format(dob::plugin::kSalesMayRepeatText, "opakowa\xf1", list.c_str(), "opakowa\xf1");
}

std::string unchecked(const char* why, const std::string& list) {
  return dob::text::format(dob::plugin::kSalesUncheckedText, why, list.c_str());
}

const std::string kAllFour =
    "towar 1: ilo\x9c\xe6 2, warto\x9c\xe6 10; towar 2: ilo\x9c\xe6 1, warto\x9c\xe6 5; opakowanie 7: ilo\x9c\xe6 3, "
    "warto\x9c\xe6 3; opakowanie 7: ilo\x9c\xe6 -1, warto\x9c\xe6 -1";
const std::string kBothPackages =
    "opakowanie 7: ilo\x9c\xe6 3, warto\x9c\xe6 3; opakowanie 7: ilo\x9c\xe6 -1, warto\x9c\xe6 -1";

TEST_F(SalesHandoverTest, EachOutcomeOfTheClearingHandsOverExactlyWhatLeftTheRegister) {
  const std::string partly =
      "Nie wszystkie liczniki sprzeda\xbfy zosta\xb3y wyzerowane - przekazano tylko sprzeda\xbf z wyzerowanych "
      "licznik\xf3w, sprzeda\xbf opakowa\xf1 pozostaje w kasie";
  const Texts all{"T 1 2 10", "T 2 1 5", "O 7 3 3", "O 7 -1 -1"};
  const Texts goods{"T 1 2 10", "T 2 1 5"};
  struct Case {
    const char* name;
    std::function<void(SalesHandover&)> clear;
    std::string status;
    Texts handed;  // what the host takes: nothing after "E"
    bool ledger;
  };
  const std::vector<Case> cases{
      {"all cleared", [](SalesHandover& h) { h.cleared("TO"); }, m_cleared, all, false},
      {"refused", [](SalesHandover& h) { h.refused("TO", "Odmowa"); }, "E|Odmowa. " + m_kept, {}, false},
      {"goods cleared, packages refused",
       [](SalesHandover& h) {
         h.cleared("T");
         h.refused("O", "Odmowa.");
       },
       "W|Odmowa. " + partly, goods, false},
      {"packages never tried", [](SalesHandover& h) { h.cleared("T"); }, "W|" + partly, goods, false},
      {"lost, the register empty when asked again",
       [](SalesHandover& h) {
         h.lost("TO", "Brak odpowiedzi");
         h.recheck({});
       },
       m_cleared, all, false},
      {"lost, the register still holding all when asked again",
       [this](SalesHandover& h) {
         h.lost("TO", "Brak odpowiedzi");
         h.recheck(m_sales);
       },
       "E|Brak odpowiedzi. " + m_kept, {}, false},
      {"lost after the goods were cleared, the packages still held",
       [this](SalesHandover& h) {
         h.lost("TO", "Brak odpowiedzi");
         h.recheck({m_sales[2], m_sales[3]});
       },
       "W|Brak odpowiedzi. " + partly, goods, false},
      {"lost, the register not to be asked", [](SalesHandover& h) { h.lost("TO", "Brak odpowiedzi"); },
       "W|Brak odpowiedzi. " + m_unknown + dob::plugin::kSalesHandedUncheckedText, all, true},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(m_folder / dob::plugin::kLedgerFile);
    const Outcome outcome = read(m_sales, c.clear);
    EXPECT_EQ(outcome.status, c.status) << c.name;
    if (outcome.status[0] != 'E') {
      EXPECT_EQ(outcome.handed, c.handed) << c.name;
    }
    EXPECT_EQ(ledgerExists(), c.ledger) << c.name;
  }
}

// After a clearing that could not be settled, amounts alone cannot tell "kept" from "cleared and sold again". A
// counter below the ledger settles it (cleared: everything goes over); otherwise what the ledger holds is kept back
// and named, whatever came on top of it goes over.
TEST_F(SalesHandoverTest, AfterAnUnsettledClearingWhatTheRegisterMayStillHoldIsKeptBackAndNamed) {
  std::vector<CTowar> more = m_sales;
  more[0] = salesLine('T', "1", 5, 25);
  struct Case {
    const char* name;
    std::vector<CTowar> next;  // the register's counters at the next read
    Texts handed;
    Texts messages;
    std::string status;
  };
  const std::vector<Case> cases{
      {"less: it was cleared and sold less since", {salesLine('T', "1", 1, 5)}, {"T 1 1 5"},
       {dob::plugin::kSalesClearedSinceText}, m_cleared},
      {"as much", m_sales, {}, {keptBack(kAllFour)}, m_clearedKeptBack},
      {"more of one goods", more, {"T 1 3 15"}, {keptBack(kAllFour)}, m_clearedKeptBack},
  };
  for (const Case& c : cases) {
    unsettledRead(m_sales);
    ASSERT_EQ(ledgerLines().size(), 4u) << c.name;
    const Outcome next = read(c.next, [](SalesHandover& h) { h.cleared("TO"); });
    EXPECT_EQ(next.handed, c.handed) << c.name;
    EXPECT_EQ(next.messages, c.messages) << c.name;
    EXPECT_EQ(next.status, c.status) << c.name;
    EXPECT_TRUE(ledgerExists()) << c.name;
    EXPECT_TRUE(ledgerLines().empty()) << c.name;  // the register was cleared now: nothing to remember
  }
}

// A register line of nothing in a read whose clearing was lost leaves nothing in the ledger: the next read finds the
// ledger whole (not damaged and set aside) and keeps back what the register may still hold.
TEST_F(SalesHandoverTest, ALineOfNothingLeavesNoEntryInTheLedger) {
  std::vector<CTowar> withNothing = m_sales;
  withNothing.push_back(salesLine('T', "9", 0, 0));
  unsettledRead(withNothing);
  EXPECT_EQ(ledgerLines().size(), 4u);
  const Outcome next = read(m_sales, [](SalesHandover& h) { h.cleared("TO"); });
  EXPECT_TRUE(next.handed.empty());
  EXPECT_EQ(next.messages, Texts{keptBack(kAllFour)});
  EXPECT_EQ(next.status, m_clearedKeptBack);
}

// A register that clears record by record, on a code of which the host already holds part (the ledger of an
// unsettled clearing), and a read that dies while it clears (the journal is all that stays of it): the journal holds
// the record as the read hands it over, less that part, whether the register cleared it before the result file was
// written or after. The next read carries the rest and not the part again, and the record it carries settles its
// ledger entry without taking its kind for cleared: the other goods, still in the register, are not handed again.
TEST_F(SalesHandoverTest, AReadKilledWhileItClearsLeavesWhatItHandsOverInTheJournalNotWhatTheHostHolds) {
  std::vector<CTowar> more = m_sales;
  more[0] = salesLine('T', "1", 5, 25);
  const auto clearFirst = [] {
    EXPECT_EQ(salesJournal->mayClear(salesLine('T', "1", 5, 25)), 0);
    EXPECT_EQ(salesJournal->cleared(salesLine('T', "1", 5, 25)), 0);
  };
  for (const bool whileReading : {true, false}) {
    SCOPED_TRACE(whileReading ? "cleared as it was read" : "cleared after the result file");
    unsettledRead(m_sales);
    const Texts ledger = ledgerLines();
    {
      SalesClearingJournal journal(true, m_folder.path());
      journal.load();
      m_journal = &journal;
      m_diesInClearing = true;
      m_whileReading = [&](SalesHandover& h) {
        if (!whileReading) return;
        h.journalWhatTheHostHolds();
        clearFirst();
      };
      const Outcome killed = read(more, [&](SalesHandover&) {
        if (!whileReading) clearFirst();
      });
      EXPECT_EQ(killed.handed, Texts{"T 1 3 15"});
      m_diesInClearing = false;
      m_whileReading = nullptr;
    }
    EXPECT_EQ(ledgerLines(), ledger);

    // The next read: the register cleared goods 1 only and holds the rest as the ledger does.
    SalesClearingJournal next(true, m_folder.path());
    next.load();
    m_journal = &next;
    const std::vector<CTowar> left(m_sales.begin() + 1, m_sales.end());
    const Outcome after = read(left, [](SalesHandover& h) { h.cleared("TO"); });
    m_journal = nullptr;
    EXPECT_EQ(after.handed, Texts{"T 1 3 15"});  // carried: what the killed read handed over, once
    EXPECT_TRUE(ledgerLines().empty());
    std::filesystem::remove(m_folder / dob::schemas::sales::kJournalFile);
  }
}

TEST_F(SalesHandoverTest, ALedgerOfAReadThatFailsAgainStays) {
  unsettledRead(m_sales);
  const std::string ledger = m_folder.read(dob::plugin::kLedgerFile);
  // The register refuses to clear: what it holds stays there and the ledger still covers what the host has.
  const Outcome refused = read(m_sales, [](SalesHandover& h) { h.refused("TO", "Odmowa"); });
  EXPECT_EQ(refused.status, "E|Odmowa. " + m_kept);
  EXPECT_EQ(m_folder.read(dob::plugin::kLedgerFile), ledger);
  const Outcome next = read(m_sales, [](SalesHandover& h) { h.cleared("TO"); });
  EXPECT_TRUE(next.handed.empty());
  EXPECT_EQ(next.status, m_clearedKeptBack);
  EXPECT_TRUE(ledgerLines().empty());
}

// Counters of a kind the register clears only by its own report go over whole at every read: the report was asked
// for at once after the read before. Where they hold at least what was handed then, a warning names that amount
// (it repeats when the report was not run).
TEST_F(SalesHandoverTest, SalesTheRegisterClearsByItsOwnReportGoOverWholeAndWhatMayRepeatIsNamed) {
  m_reportKinds['O'] = "Wykonaj raport Z opakowa\xf1";
  const auto clearGoods = [](SalesHandover& h) { h.cleared("T"); };
  struct Case {
    const char* name;
    std::vector<CTowar> next;
    Texts handed;
    Texts messages;
    size_t ledgerLines;
  };
  const std::vector<Case> cases{
      {"as much", {salesLine('O', "7", 3, 3), salesLine('O', "7", -1, -1)}, {"O 7 3 3", "O 7 -1 -1"},
       {mayRepeat(kBothPackages), "Wykonaj raport Z opakowa\xf1"}, 2},
      {"less: the report ran", {salesLine('O', "7", 1, 1)}, {"O 7 1 1"}, {"Wykonaj raport Z opakowa\xf1"}, 1},
      {"more", {salesLine('O', "7", 4, 4), salesLine('O', "7", -1, -1)}, {"O 7 4 4", "O 7 -1 -1"},
       {mayRepeat(kBothPackages), "Wykonaj raport Z opakowa\xf1"}, 2},
      {"nothing: the report ran", {}, {}, {}, 0},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(m_folder / dob::plugin::kLedgerFile);
    std::filesystem::remove(m_folder / dob::plugin::kLedgerTraceFile);
    const Outcome first = read(m_sales, clearGoods);
    EXPECT_EQ(first.handed, (Texts{"T 1 2 10", "T 2 1 5", "O 7 3 3", "O 7 -1 -1"}));
    // The data folder's first read: nothing went over before, nothing to name.
    EXPECT_EQ(first.messages, Texts{"Wykonaj raport Z opakowa\xf1"});
    EXPECT_EQ(first.status.substr(0, 2), "I|");
    const Outcome next = read(c.next, clearGoods);
    EXPECT_EQ(next.handed, c.handed) << c.name;
    EXPECT_EQ(next.messages, c.messages) << c.name;
    EXPECT_TRUE(ledgerExists()) << c.name;
    EXPECT_EQ(ledgerLines().size(), c.ledgerLines) << c.name;
  }
}

// A data folder's first read has nothing to compare with and names nothing; a ledger an earlier read made and that
// is gone since (its trace stays) makes the read name the report-cleared sales it hands over.
TEST_F(SalesHandoverTest, AMissingLedgerIsNamedOnlyWhereAnEarlierReadMadeOne) {
  m_reportKinds['O'] = "Wykonaj raport Z opakowa\xf1";
  const auto clearGoods = [](SalesHandover& h) { h.cleared("T"); };
  const std::string named = unchecked(dob::plugin::kLedgerMissingText, kBothPackages);
  struct Case {
    const char* name;
    std::function<void()> before;  // what happens to the data folder before the read
    Texts messages;
  };
  const std::vector<Case> cases{
      {"the folder's first read", [] {}, {"Wykonaj raport Z opakowa\xf1"}},
      {"the ledger deleted after a read",
       [this, &clearGoods] {
         read(m_sales, clearGoods);
         std::filesystem::remove(m_folder / dob::plugin::kLedgerFile);
       },
       {named, "Wykonaj raport Z opakowa\xf1"}},
      {"a ledger made before its trace was kept, then deleted",
       [this, &clearGoods] {
         read(m_sales, clearGoods);
         std::filesystem::remove(m_folder / dob::plugin::kLedgerTraceFile);
         read({}, clearGoods);  // the ledger it reads leaves its trace
         std::filesystem::remove(m_folder / dob::plugin::kLedgerFile);
       },
       {named, "Wykonaj raport Z opakowa\xf1"}},
  };
  for (const Case& c : cases) {
    for (const char* file : {dob::plugin::kLedgerFile, dob::plugin::kLedgerTraceFile}) {
      std::filesystem::remove(m_folder / file);
    }
    c.before();
    const Outcome outcome = read(m_sales, clearGoods);
    EXPECT_EQ(outcome.messages, c.messages) << c.name;
    EXPECT_EQ(outcome.status.substr(0, 2), "I|") << c.name;
    EXPECT_TRUE(m_folder.exists(dob::plugin::kLedgerTraceFile)) << c.name;
  }
}

// A ledger that cannot be used is said, set aside whole and replaced; the read names every line it hands over, since
// it cannot tell what went over before.
TEST_F(SalesHandoverTest, ALedgerThatCannotBeUsedIsSetAsideAndWhatItHandsOverIsNamed) {
  const std::string header = "obroty przekazane 2\nkasa\t\t" + m_folder.path().filename().string() + "\t\n";
  const std::string damaged = dob::plugin::kLedgerSetAsideText;
  struct Case {
    const char* name;
    std::string ledger;
    std::string message;
  };
  const std::string aside = " - jego tre\x9c\xe6 zostanie zachowana w pliku obroty_przekazane_pominiety.txt";
  const std::string isDamaged = "Plik obroty_przekazane.txt jest uszkodzony i zosta\xb3 pomini\xeaty" + aside;
  const std::vector<Case> cases{
      {"something else", "something else\n", isDamaged},
      {"a last line without its end", header + "U\tT\t0\t20000\t100000\t1", isDamaged},
      {"an unknown escape", header + "U\tT\t0\t20000\t100000\t1\\x\n", isDamaged},
      {"the least 64-bit amount", header + "U\tT\t1\t-9223372036854775808\t-1\t1\n", isDamaged},
      {"a sign not the amount's", header + "U\tT\t1\t20000\t100000\t1\n", isDamaged},
      {"a line twice", header + "U\tT\t0\t1\t1\t1\nU\tT\t0\t2\t2\t1\n", isDamaged},
      {"another data folder", "obroty przekazane 2\nkasa\tdevbase_X\tinny\t\n",
       "Plik obroty_przekazane.txt nale\xbfy do innej kasy (devbase_X, inny) i zosta\xb3 pomini\xeaty" + aside},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(m_folder / dob::plugin::kLedgerSetAsideFile);
    m_folder.write(dob::plugin::kLedgerFile, c.ledger);
    const Outcome outcome = read(m_sales, [](SalesHandover& h) { h.cleared("TO"); });
    EXPECT_EQ(outcome.handed.size(), 4u) << c.name;
    EXPECT_EQ(outcome.messages, (Texts{c.message, unchecked(dob::plugin::kLedgerSetAsideText, kAllFour)})) << c.name;
    EXPECT_EQ(outcome.status, m_cleared) << c.name;
    EXPECT_EQ(m_folder.read(dob::plugin::kLedgerSetAsideFile), c.ledger) << c.name;
    EXPECT_TRUE(ledgerExists()) << c.name;
    EXPECT_TRUE(ledgerLines().empty()) << c.name;
  }
}

// The ledger belongs to one register: the model, the data folder and what the plug-in tells registers apart by.
TEST_F(SalesHandoverTest, TheLedgerOfAnotherRegisterIsNotTakenForThisOnes) {
  m_identity = "kasa nr 1";
  unsettledRead(m_sales);
  m_identity = "kasa nr 2";
  const Outcome outcome = read(m_sales, [](SalesHandover& h) { h.cleared("TO"); });
  EXPECT_EQ(outcome.handed.size(), 4u);  // not kept back against another register's sales
  ASSERT_EQ(outcome.messages.size(), 2u);
  EXPECT_NE(outcome.messages[0].find("innej kasy (" + m_folder.path().filename().string() + ", kasa nr 1)"),
            std::string::npos)
      << outcome.messages[0];
  EXPECT_EQ(ledgerLines(), Texts{});
}

// Codes are kept exactly: a tab, a line break or a backslash in one is escaped, so the next read finds the line.
TEST_F(SalesHandoverTest, CodesRoundTripThroughTheLedgerExactly) {
  const std::vector<CTowar> odd{salesLine('T', "a\tb", 1, 1), salesLine('T', "a b", 2, 2), salesLine('T', "c\nd", 3, 3),
                                salesLine('T', "e\\tf", 4, 4), salesLine('T', "g\\", 5, 5), salesLine('T', "h\r", 6, 6)};
  unsettledRead(odd);
  EXPECT_EQ(ledgerLines(), (Texts{"U\tT\t0\t10000\t10000\ta\\tb", "U\tT\t0\t20000\t20000\ta b",
                                  "U\tT\t0\t30000\t30000\tc\\nd", "U\tT\t0\t40000\t40000\te\\\\tf",
                                  "U\tT\t0\t50000\t50000\tg\\\\", "U\tT\t0\t60000\t60000\th\\r"}));
  // Every line is found again: all of them are kept back, none goes over twice.
  const Outcome next = read(odd, [](SalesHandover& h) { h.cleared("T"); });
  EXPECT_TRUE(next.handed.empty());
  EXPECT_EQ(next.status, m_clearedKeptBack);
}

// A ledger written before codes were escaped is read as it stands (its codes as they are).
TEST_F(SalesHandoverTest, ALedgerOfTheFirstFormIsReadAsItStands) {
  m_folder.write(dob::plugin::kLedgerFile, "obroty przekazane 1\nU\tT\t0\t20000\t100000\ta b\n");
  const Outcome next = read({salesLine('T', "a b", 3, 15)}, [](SalesHandover& h) { h.cleared("T"); });
  EXPECT_EQ(next.handed, Texts{"T a b 1 5"});
  EXPECT_EQ(next.messages, Texts{keptBack("towar a b: ilo\x9c\xe6 2, warto\x9c\xe6 10")});
  EXPECT_EQ(m_folder.read(dob::plugin::kLedgerFile).substr(0, 20), "obroty przekazane 2\n");  // written anew
}

// Amounts beyond 64 bits are refused before anything goes over or is cleared: nothing is lost, the register keeps
// its sales and the user is told which line.
TEST_F(SalesHandoverTest, SumsBeyondTheRangeOfMoneyAreRefusedAndNothingIsCleared) {
  CTowar big = salesLine('T', "9", 1, 1);
  big.Ilosc() = CUfCurrency::FromRaw(INT64_MAX);
  CTowar least = salesLine('T', "8", 1, 1);
  least.Wartosc() = CUfCurrency::FromRaw(INT64_MIN);
  CTowar low = salesLine('T', "7", -1, -1);
  low.Wartosc() = CUfCurrency::FromRaw(INT64_MIN + 1);
  struct Case {
    const char* name;
    std::vector<CTowar> lines;
    std::string refused;
  };
  const std::vector<Case> cases{
      {"two lines of one code past the largest amount", {big, salesLine('T', "9", 1, 1)}, "towaru 9"},
      {"the least amount", {least}, "towaru 8"},
      {"two returns past the least amount", {salesLine('O', "5", 1, 1), low, salesLine('T', "7", -1, -1)}, "towaru 7"},
  };
  for (const Case& c : cases) {
    bool clearedAnything = false;
    const Outcome outcome = read(c.lines, [&](SalesHandover& h) {
      clearedAnything = true;
      h.cleared("TO");
    });
    EXPECT_FALSE(m_written) << c.name;
    EXPECT_FALSE(clearedAnything) << c.name;
    EXPECT_TRUE(outcome.handed.empty()) << c.name;
    const std::string refusal = "Sprzeda\xbf " + c.refused + " przekracza zakres kwot i nie mo\xbf" "e zosta\xe6 "
                                "przekazana";
    EXPECT_EQ(outcome.status, "E|" + refusal + ". " + m_kept) << c.name;
  }
  // Counters read again that overflow settle nothing: the clearing stays unsettled.
  const Outcome unsettled = read(m_sales, [&](SalesHandover& h) {
    h.lost("TO", "Brak odpowiedzi");
    h.recheck({big, big});
  });
  EXPECT_EQ(unsettled.status.substr(0, 2), "W|");
  dob::plugin::SalesCounters counters;
  EXPECT_TRUE(counters.add(dob::plugin::SalesKey{'T', "1", false}, {INT64_MAX, 0}));
  EXPECT_FALSE(counters.add(dob::plugin::SalesKey{'T', "1", false}, {1, 0}));
  EXPECT_TRUE(counters.overflowed());
  EXPECT_TRUE(counters.holds(dob::plugin::SalesKey{'T', "1", false}, {INT64_MAX, 0}));
}

TEST_F(SalesHandoverTest, ClearingAloneSaysWhatTheCountersAreAndForgetsWhatWasCleared) {
  struct Case {
    const char* name;
    std::function<void(SalesHandover&)> clear;
    std::string status;
    size_t ledgerLines;
  };
  const std::string left = dob::text::format(dob::plugin::kSalesLeftAfterClearingText, "towar\xf3w",
                                             "towar 2: ilo\x9c\xe6 1, warto\x9c\xe6 5");
  const Case cases[] = {
      {"refused", [](SalesHandover& h) { h.refused("TO", "Odmowa"); }, "E|Odmowa. " + m_kept, 4},
      {"unsettled", [](SalesHandover& h) { h.lost("TO", "Brak odpowiedzi"); }, "W|Brak odpowiedzi. " + m_unknown,
       4},
      {"lost, then found cleared",
       [](SalesHandover& h) {
         h.lost("TO");
         h.recheck({});
       },
       m_cleared, 0},
      {"cleared, the counters read after it hold one goods still",
       [this](SalesHandover& h) {
         h.cleared("T");
         h.recheck({m_sales[1]});
       },
       "W|" + left, 3},  // goods 2 may be there still; the packages were not asked
  };
  for (const Case& c : cases) {
    unsettledRead(m_sales);
    const Outcome outcome = read({}, c.clear, SalesHandover::Purpose::clearOnly);
    EXPECT_EQ(outcome.status, c.status) << c.name;
    EXPECT_EQ(ledgerLines().size(), c.ledgerLines) << c.name;
  }
}

// A register that clears record by record: the lines it went on from are cleared, those it never sent stay, the last
// one sent is settled by the counters read again, or left unsettled.
TEST_F(SalesHandoverTest, LinesOfAClearingBrokenOffRecordByRecord) {
  const auto brokenOff = [](SalesHandover& h) {
    h.lost("TO", "Brak odpowiedzi");
    h.clearedLine('T', "1");  // the register went on from it
    h.keptLine('O', "7");     // never sent
  };
  Outcome outcome = read(m_sales, [&](SalesHandover& h) {
    brokenOff(h);
    h.recheck({m_sales[1], m_sales[2], m_sales[3]});  // goods 2 still there
  });
  EXPECT_EQ(outcome.handed, Texts{"T 1 2 10"});
  EXPECT_EQ(outcome.status.substr(0, 2), "W|");
  EXPECT_NE(outcome.status.find("towar\xf3w i opakowa\xf1"), std::string::npos) << outcome.status;
  EXPECT_FALSE(ledgerExists());

  // The register cannot be asked: goods 2 is handed over unsettled and remembered; the packages stay out.
  outcome = read(m_sales, brokenOff);
  EXPECT_EQ(outcome.handed, (Texts{"T 1 2 10", "T 2 1 5"}));
  EXPECT_EQ(outcome.status.substr(0, 2), "W|");
  EXPECT_NE(outcome.status.find(dob::text::format(dob::plugin::kSalesKindsKeptText, "opakowa\xf1")),
            std::string::npos)
      << outcome.status;
  EXPECT_TRUE(ledgerExists());
  // Next time goods 2 is there still, with the packages: only the packages go over.
  outcome = read({m_sales[1], m_sales[2], m_sales[3]}, [](SalesHandover& h) { h.cleared("TO"); });
  EXPECT_EQ(outcome.handed, (Texts{"O 7 3 3", "O 7 -1 -1"}));
}

TEST_F(SalesHandoverTest, SalesClearedAsTheyWereReadAreLostWithTheResultFileAndTheStatusSaysSo) {
  auto capture = std::make_unique<ReportCapture>();
  raport = &capture->raport();
  progKom = new CProgKomXml("Odbi\xf3rSprzeda\xbfy", m_folder.path());
  SalesHandover handover(SalesHandover::Purpose::read, m_folder.path());
  for (const CTowar& towar : m_sales) handover.add(towar);
  handover.clearedByReading();
  handover.closeResultsWith([] { return SetError(4, "PROG_KOM.XML"); });
  EXPECT_NE(handover.writeResults(), 0);
  delete progKom;
  progKom = nullptr;
  const std::string report = capture->file();
  raport = nullptr;
  const std::string status = report.substr(report.find("<Status>"));
  EXPECT_EQ(elementTexts(status, "Typ"), Texts{"E"});
  EXPECT_NE(elementTexts(status, "Tre\x9c\xe6").at(0).find(dob::plugin::kSalesClearedNotWrittenText),
            std::string::npos);
  ClearError("");
}

TEST(SalesAskAgain, TheSameLinkFirstThenANewOne) {
  ReportCapture capture;
  raport = &capture.raport();
  int reads = 0;
  int reopens = 0;
  const auto failOnce = [&](std::vector<CTowar>& counters) {
    ++reads;
    if (reads == 1) return SetError(1004, "");
    counters.push_back(salesLine('T', "1", 1, 1));
    return 0;
  };
  const auto reopen = [&] { return ++reopens, 0; };
  auto counters = dob::plugin::askAgain(failOnce, reopen);
  ASSERT_TRUE(counters);
  EXPECT_EQ(counters->size(), 1u);
  EXPECT_EQ(reopens, 1);
  EXPECT_EQ(GetErrorNum(), 0);

  const auto neverAnswers = [](std::vector<CTowar>&) { return SetError(1004, ""); };
  EXPECT_FALSE(dob::plugin::askAgain(neverAnswers, reopen));
  EXPECT_FALSE(dob::plugin::askAgain(neverAnswers, {}));
  EXPECT_NE(GetErrorNum(), 0);
  raport = nullptr;
}

// 03:04:05.006 today, in local time: a start of the last read that the report shows as "03:04:05.006".
std::chrono::system_clock::time_point earlyToday() {
  const std::time_t today = std::time(nullptr);
  std::tm parts{};
  ::localtime_r(&today, &parts);
  parts.tm_hour = 3;
  parts.tm_min = 4;
  parts.tm_sec = 5;
  parts.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&parts)) + std::chrono::milliseconds(6);
}

// The counters read again just before a clearing that tells nothing of what it took: what grew since the read goes
// over where the register cleared it and is named where that cannot be told; the moment after the last read is
// named once whenever the clearing went out.
TEST_F(SalesHandoverTest, SalesSinceTheReadGoOverWhereTheClearingTookThemOrAreNamed) {
  const std::vector<CTowar> counted{salesLine('T', "1", 2, 10), salesLine('T', "2", 1, 5)};
  const std::vector<CTowar> now{salesLine('T', "1", 3, 15), salesLine('T', "2", 1, 5), salesLine('T', "3", 1, 4)};
  const std::vector<CTowar> empty;
  const Texts readLines{"T 1 2 10", "T 2 1 5"};
  const Texts withSince{"T 1 2 10", "T 2 1 5", "T 1 1 5", "T 3 1 4"};
  // The messages as texts, without their type.
  const std::string unknown =
      dob::plugin::sinceReadUnknownMessage("towar 1: ilo\x9c\xe6 1, warto\x9c\xe6 5; towar 3: ilo\x9c\xe6 1, "
                                           "warto\x9c\xe6 4").substr(2);
  struct Case {
    const char* name;
    const std::vector<CTowar>* check;  // the counters the check reads; none: it cannot read them
    char outcome;                      // 'C' cleared, 'L' lost, 'R' refused
    const std::vector<CTowar>* after;  // the counters asked again after a lost clearing, if they could be
    Texts handed;  // nothing checked where the read ends "E"
    bool windowNamed;
    bool unknownNamed;
  };
  // Nothing sold while the read ran: the read ends as one without the check ("OK") and names the moment alone.
  const std::vector<Case> cases{
      {"cleared, nothing sold since the read", &counted, 'C', nullptr, readLines, true, false},
      {"lost, nothing sold since the read, the counters empty after it", &counted, 'L', &empty, readLines, true,
       false},
      {"cleared", &now, 'C', nullptr, withSince, true, false},
      {"lost, the counters empty after it", &now, 'L', &empty, withSince, true, false},
      {"lost, the counters still holding all", &now, 'L', &now, {}, true, false},
      {"lost, the counters not to be asked", &now, 'L', nullptr, readLines, true, true},
      {"refused", &now, 'R', nullptr, {}, false, false},
      {"cleared, the check unreadable", nullptr, 'C', nullptr, readLines, true, false},
  };
  m_diesInClearing = true;  // the clearing below finishes the hand-over itself, then hands over what grew
  m_tellsNothing = true;
  for (const Case& c : cases) {
    std::filesystem::remove(m_folder / dob::plugin::kLedgerFile);
    const Outcome outcome = read(counted, [&](SalesHandover& handover) {
      dob::plugin::SalesSinceReadCheck since;
      const int checked = since.check(handover, counted, [&](std::vector<CTowar>& counters) {
        if (c.check == nullptr) return SetError(7, "");
        counters = *c.check;
        return 0;
      });
      ASSERT_EQ(checked, 0);
      dob::plugin::ClearingStep step;
      step.cleared = c.outcome == 'C';
      step.lost = c.outcome == 'L';
      if (c.after != nullptr) step.after = *c.after;
      if (step.cleared) {
        handover.cleared("T");
      } else if (step.lost) {
        handover.lost("T", "Brak odpowiedzi");
        if (step.after) handover.recheck(*step.after);
      } else {
        handover.refused("T", "Odmowa");
      }
      handover.finish();
      since.handOver(step);
    });
    if (outcome.status[0] != 'E') {
      EXPECT_EQ(outcome.handed, c.handed) << c.name;
    }
    int windows = 0;
    int unknowns = 0;
    for (const std::string& message : outcome.messages) {
      windows += message.rfind(dob::plugin::kClearingWindowStart, 0) == 0 ? 1 : 0;
      unknowns += message == unknown ? 1 : 0;
    }
    EXPECT_EQ(windows, c.windowNamed ? 1 : 0) << c.name;
    EXPECT_EQ(unknowns, c.unknownNamed ? 1 : 0) << c.name;
    if (c.check == &counted) {
      EXPECT_EQ(outcome.status, m_cleared) << c.name;
      EXPECT_EQ(dob::plugin::withoutClearingWindow(outcome.messages), Texts{}) << c.name;
    }
  }
}

// A register whose clearing tells nothing of what it took: a read whose clearing went out names, in one information
// line, the moment from the start of the last read of the counters to the clearing's answer, and leaves the status as
// it is; a refused clearing, a clearing alone, a read that wrote nothing and a register whose clearing tells what it
// took name nothing.
TEST_F(SalesHandoverTest, AClearingThatTellsNothingNamesTheMomentItCannotShow) {
  const auto lastRead = earlyToday();
  const std::string start = dob::plugin::kClearingWindowStart + "sprzeda\xbf zarejestrowana w kasie mi\xea" "dzy "
                            "03:04:05.006 a ";
  const std::vector<CTowar> goods{salesLine('T', "1", 2, 10)};
  struct Case {
    const char* name;
    bool tellsNothing;
    std::function<void(SalesHandover&)> clear;
    SalesHandover::Purpose purpose;
    std::string status;
    bool named;
  };
  const auto cleared = [](SalesHandover& h) { h.cleared("T"); };
  const std::vector<Case> cases{
      {"cleared", true, cleared, SalesHandover::Purpose::read, m_cleared, true},
      {"nothing to hand over, cleared", true, cleared, SalesHandover::Purpose::read, m_cleared, true},
      {"lost", true, [](SalesHandover& h) { h.lost("T", "Brak odpowiedzi"); }, SalesHandover::Purpose::read,
       "W|Brak odpowiedzi. " + m_unknown + dob::plugin::kSalesHandedUncheckedText, true},
      {"refused", true, [](SalesHandover& h) { h.refused("T", "Odmowa"); }, SalesHandover::Purpose::read,
       "E|Odmowa. " + m_kept, false},
      {"a clearing alone", true, cleared, SalesHandover::Purpose::clearOnly, m_cleared, false},
      {"a clearing that tells what it took", false, cleared, SalesHandover::Purpose::read, m_cleared, false},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(m_folder / dob::plugin::kLedgerFile);
    m_tellsNothing = c.tellsNothing;
    const bool none = std::string(c.name).rfind("nothing", 0) == 0;
    const Outcome outcome = read(none ? std::vector<CTowar>{} : goods, [&](SalesHandover& h) {
      h.countersReadFrom(lastRead);
      c.clear(h);
    }, c.purpose);
    EXPECT_EQ(outcome.status, c.status) << c.name;
    ASSERT_EQ(outcome.messages.size(), c.named ? 1u : 0u) << c.name;
    if (!c.named) continue;
    // "... między 03:04:05.006 a HH:MM:SS.mmm (...) ... sprawdź paragony z tych minut na kopii paragonów kasy ..."
    const std::string& line = outcome.messages[0];
    EXPECT_EQ(line.rfind(start, 0), 0u) << line;
    const std::string answered = line.substr(start.size(), 12);
    EXPECT_TRUE(answered.size() == 12 && answered[2] == ':' && answered[5] == ':' && answered[8] == '.') << line;
    EXPECT_EQ(line.substr(start.size() + 12),
              " (od ostatniego odczytu licznik\xf3w do ich wyzerowania) mog\xb3" "a zosta\xe6 wyzerowana bez "
              "przekazania - sprawd\x9f paragony z tych minut na kopii paragon\xf3w kasy i wprowad\x9f brakuj\xb9" "ce");
  }
}

// Such a clearing's moment outlives a read that ends before its report (killed, a power cut): before the clearing goes
// out, the read has left on the disk what the next run says of it - the time of the read and its line, from the
// start of the read on, since the clearing's answer is what such an end loses. A read whose clearing tells what it
// took, and a clearing alone, leave nothing; a read that cannot leave it clears nothing.
TEST_F(SalesHandoverTest, AClearingThatTellsNothingLeavesWhatToSayOfItsMomentOnTheDiskBeforeItGoesOut) {
  namespace words = dob::schemas::readwords;
  const std::string start = "Kasa zeruje liczniki sprzeda\xbfy, nie podaj\xb9" "c, co wyzerowa\xb3" "a, a odczyt "
                            "zosta\xb3 przerwany, gdy mog\xb3" "a je zerowa\xe6: sprzeda\xbf zarejestrowana w kasie od ";
  const std::string end =
      " (od pocz\xb9tku odczytu licznik\xf3w) mog\xb3" "a zosta\xe6 wyzerowana bez przekazania - sprawd\x9f paragony od "
      "tej godziny na kopii paragon\xf3w kasy i wprowad\x9f te, kt\xf3rych nie przeka\xbf" "e nast\xeapny odbi\xf3r "
      "sprzeda\xbfy";
  struct Case {
    const char* name;
    bool tellsNothing;
    SalesHandover::Purpose purpose;
    bool left;
  };
  const Case cases[] = {
      {"a read whose clearing tells nothing", true, SalesHandover::Purpose::read, true},
      {"a clearing alone", true, SalesHandover::Purpose::clearOnly, false},
      {"a read whose clearing tells what it took", false, SalesHandover::Purpose::read, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_tellsNothing = c.tellsNothing;
    const std::string before = dob::os::localTimeText(std::time(nullptr));
    std::optional<words::Moment> atTheClearing;
    read({salesLine('T', "1", 2, 10)}, [&](SalesHandover& h) {
      atTheClearing = words::momentOf(dob::os::readLineJournal(m_folder / words::kMomentFile));
      h.cleared("T");
    }, c.purpose);
    const std::string after = dob::os::localTimeText(std::time(nullptr));
    ASSERT_EQ(atTheClearing.has_value(), c.left);
    std::filesystem::remove(m_folder / words::kMomentFile);
    if (!c.left) continue;
    EXPECT_LE(before, atTheClearing->time);
    EXPECT_GE(after, atTheClearing->time);
    ASSERT_EQ(atTheClearing->messages.size(), 1u);
    const words::Message& line = atTheClearing->messages[0];
    EXPECT_EQ(line.kind, "I");
    EXPECT_EQ(line.text.rfind(start, 0), 0u) << line.text;
    EXPECT_TRUE(dob::plugin::isTimeOfDay(line.text.substr(start.size(), 12))) << line.text;
    EXPECT_EQ(line.text.substr(start.size() + 12), end);
  }

  // A place the file cannot take: the read fails before anything is cleared, saying why.
  m_tellsNothing = true;
  std::filesystem::create_directory(m_folder / words::kMomentFile);
  bool cleared = false;
  const Outcome refused = read({salesLine('T', "1", 2, 10)}, [&](SalesHandover&) { cleared = true; });
  EXPECT_FALSE(cleared);
  EXPECT_EQ(refused.status, std::string("E|B\xb3\xb9" "d zapisu pliku zerowanie_chwila.txt. ") + m_kept);
}

// The check before such a clearing: what grew since the read is journaled, and the counters are read again until a
// read finds nothing more to journal, so that the last read is followed by the clearing alone (kChecks reads at the
// most); a register that pauses before its clearing anyway reads them once. The moment starts with the last read
// that answered.
TEST_F(SalesHandoverTest, TheCheckReadsAgainUntilNothingIsLeftToWriteBeforeTheClearing) {
  using After = dob::plugin::SalesSinceReadCheck::AfterJournal;
  const std::vector<CTowar> counted{salesLine('T', "1", 2, 10)};
  const std::vector<CTowar> more{salesLine('T', "1", 3, 15)};
  const std::vector<CTowar> evenMore{salesLine('T', "1", 4, 20)};
  const std::vector<CTowar> most{salesLine('T', "1", 5, 25)};
  struct Case {
    const char* name;
    After after;
    std::vector<std::vector<CTowar>> reads;  // what each read of the check finds; an empty list: it fails
    int readsMade;
    Texts journaled;  // the journal's lines the check wrote: "P", kind, quantity and value in ten-thousandths, code
    bool lastReadStarts;  // the moment starts with the check (else with the read)
  };
  const std::vector<Case> cases{
      {"nothing grew", After::readAgain, {counted}, 1, {}, true},
      {"grew once", After::readAgain, {more, more}, 2, {"P\tT\t30000\t150000\t1"}, true},
      {"grew on every read", After::readAgain, {more, evenMore, most, most}, 3,
       {"P\tT\t30000\t150000\t1", "P\tT\t40000\t200000\t1", "P\tT\t50000\t250000\t1"}, true},
      {"grew, the pause before the clearing holds the writing", After::clear, {more, more}, 1,
       {"P\tT\t30000\t150000\t1"}, true},
      {"grew, the read again unanswered", After::readAgain, {more, {}}, 2, {"P\tT\t30000\t150000\t1"}, true},
      {"unanswered", After::readAgain, {{}}, 1, {}, false},
  };
  const auto readStart = earlyToday();
  m_tellsNothing = true;
  for (const Case& c : cases) {
    std::filesystem::remove(m_folder / dob::plugin::kLedgerFile);
    std::filesystem::remove(m_folder / dob::schemas::sales::kJournalFile);
    SalesClearingJournal journal(true, m_folder.path());
    journal.load();
    m_journal = &journal;
    int readsMade = 0;
    const Outcome outcome = read(counted, [&](SalesHandover& handover) {
      handover.countersReadFrom(readStart);
      dob::plugin::SalesSinceReadCheck since;
      const int checked = since.check(handover, counted, [&](std::vector<CTowar>& counters) {
        const std::vector<CTowar>& found = c.reads.at(static_cast<size_t>(readsMade++));
        if (found.empty()) return SetError(1004, "");
        counters = found;
        return 0;
      }, c.after);
      EXPECT_EQ(checked, 0) << c.name;
      handover.cleared("T");
    });
    m_journal = nullptr;
    EXPECT_EQ(readsMade, c.readsMade) << c.name;
    EXPECT_EQ(outcome.status, m_cleared) << c.name;
    // The journal: its header, the read's own line, then what the check wrote.
    Texts lines;
    const std::string text = m_folder.read(dob::schemas::sales::kJournalFile);
    for (size_t begin = 0, end; (end = text.find('\n', begin)) != std::string::npos; begin = end + 1) {
      lines.push_back(text.substr(begin, end - begin));
    }
    ASSERT_GE(lines.size(), 2u) << c.name << "\n" << text;
    EXPECT_EQ(Texts(lines.begin() + 2, lines.end()), c.journaled) << c.name;
    // A read that does not answer leaves its port's error in the report; the moment is named once.
    const Texts windows = outcome.messages.back().rfind(dob::plugin::kClearingWindowStart, 0) == 0
                              ? Texts{outcome.messages.back()}
                              : Texts{};
    ASSERT_EQ(windows.size(), 1u) << c.name;
    EXPECT_EQ(dob::plugin::withoutClearingWindow(outcome.messages).size(), outcome.messages.size() - 1) << c.name;
    const bool fromRead = windows[0].find(" 03:04:05.006 a ") != std::string::npos;
    EXPECT_EQ(fromRead, !c.lastReadStarts) << c.name << "\n" << windows[0];
  }
}

// "12:34:56.789", local time, as the report shows a moment.
std::string shownAs(std::chrono::system_clock::time_point moment) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(moment);
  std::tm parts{};
  ::localtime_r(&seconds, &parts);
  char text[16] = "";
  std::strftime(text, sizeof text, "%H:%M:%S", &parts);
  const auto millisecond =
      std::chrono::duration_cast<std::chrono::milliseconds>(moment.time_since_epoch()).count() % 1000;
  return dob::text::format("%s.%03d", text, static_cast<int>(millisecond));
}

// The moment named runs from the start of the last read of the counters (not its end, nor an earlier read) to the
// clearing's answer: a check whose counters grew reads them twice, each read taking a while, and the two times of
// the line fall where those reads and the clearing fell.
TEST_F(SalesHandoverTest, TheMomentRunsFromTheStartOfTheLastReadOfTheCountersToTheClearingsAnswer) {
  using Clock = std::chrono::system_clock;
  const std::vector<CTowar> counted{salesLine('T', "1", 2, 10)};
  const std::vector<CTowar> more{salesLine('T', "1", 3, 15)};
  m_tellsNothing = true;
  std::vector<Clock::time_point> began;
  std::vector<Clock::time_point> ended;
  Clock::time_point beforeClearing;
  Clock::time_point afterClearing;
  const Outcome outcome = read(counted, [&](SalesHandover& handover) {
    dob::plugin::SalesSinceReadCheck since;
    EXPECT_EQ(since.check(handover, counted, [&](std::vector<CTowar>& counters) {
      began.push_back(Clock::now());
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      counters = more;
      ended.push_back(Clock::now());
      return 0;
    }), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    beforeClearing = Clock::now();
    handover.cleared("T");
    afterClearing = Clock::now();
  });
  ASSERT_EQ(began.size(), 2u);
  if (shownAs(began[0]) > shownAs(afterClearing)) GTEST_SKIP() << "midnight passed during the read";
  ASSERT_FALSE(outcome.messages.empty());
  const std::string& line = outcome.messages.back();
  const std::string start = dob::plugin::kClearingWindowStart + "sprzeda\xbf zarejestrowana w kasie mi\xea" "dzy ";
  ASSERT_EQ(line.rfind(start, 0), 0u) << line;
  const std::string from = line.substr(start.size(), 12);
  const std::string to = line.substr(start.size() + 15, 12);
  EXPECT_GE(from, shownAs(ended[0])) << line;  // after the first read
  EXPECT_LE(from, shownAs(began[1])) << line;  // as the last one began
  EXPECT_GE(to, shownAs(beforeClearing)) << line;
  EXPECT_LE(to, shownAs(afterClearing)) << line;
}

}  // namespace
