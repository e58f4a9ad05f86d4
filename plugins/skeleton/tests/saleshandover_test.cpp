// The sales hand-over rule on its own: what goes into the result file, the final status and the ledger, for
// every outcome of the clearing, and how the next read uses the ledger.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "devbase/devbase.h"
#include "devbase/tests/testfolder.h"
#include "platform/text/format.h"
#include "plugins/skeleton/saleshandover.h"

namespace {

using dob::plugin::SalesHandover;
using Texts = std::vector<std::string>;

CTowar line(char kind, const std::string& id, int64_t quantity, int64_t value) {
  CTowar towar;
  towar.Ty() = kind;
  towar.IdUF() = id;
  towar.Ilosc() = CUfCurrency::FromRaw(quantity * 10000);
  towar.Wartosc() = CUfCurrency::FromRaw(value * 10000);
  return towar;
}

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
    SalesHandover handover(purpose, m_folder.path());
    for (const CTowar& towar : lines) handover.add(towar);
    if (purpose == SalesHandover::Purpose::clearOnly || handover.writeResults() == 0) {
      clear(handover);
      handover.finish();
    }
    delete progKom;
    progKom = nullptr;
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
    return outcome;
  }
  bool ledgerExists() const { return m_folder.exists(dob::plugin::kLedgerFile); }

  TestFolder m_folder;
  const std::vector<CTowar> m_sales{line('T', "1", 2, 10), line('T', "2", 1, 5), line('O', "7", 3, 3),
                                    line('O', "7", -1, -1)};
  const std::string m_cleared = std::string("OK|") + dob::plugin::kSalesClearedText;
  const std::string m_kept = dob::plugin::kSalesKeptText;
  const std::string m_unknown = dob::plugin::kSalesClearingUnknownText;
};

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
       "I|Odmowa. " + partly, goods, false},
      {"packages never tried", [](SalesHandover& h) { h.cleared("T"); }, "I|" + partly, goods, false},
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
       "I|Brak odpowiedzi. " + partly, goods, false},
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

TEST_F(SalesHandoverTest, AnUnsettledClearingIsComparedAtTheNextRead) {
  read(m_sales, [](SalesHandover& h) { h.lost("TO", "Brak odpowiedzi"); });
  ASSERT_TRUE(ledgerExists());

  // The register did not clear: it still holds all of it, and sold more of goods 1 since.
  std::vector<CTowar> more = m_sales;
  more[0] = line('T', "1", 5, 25);
  Outcome next = read(more, [](SalesHandover& h) { h.cleared("TO"); });
  EXPECT_EQ(next.status, m_cleared);
  EXPECT_EQ(next.handed, Texts{"T 1 3 15"});
  EXPECT_EQ(next.messages, Texts{dob::plugin::kSalesHandedBeforeText});
  EXPECT_FALSE(ledgerExists());

  // Once more unsettled, then the register did clear: what it holds now is new and goes over whole.
  read(m_sales, [](SalesHandover& h) { h.lost("TO", "Brak odpowiedzi"); });
  next = read({line('T', "1", 1, 5)}, [](SalesHandover& h) { h.cleared("TO"); });
  EXPECT_EQ(next.handed, Texts{"T 1 1 5"});
  EXPECT_EQ(next.messages, Texts{dob::plugin::kSalesClearedSinceText});
  EXPECT_FALSE(ledgerExists());
}

TEST_F(SalesHandoverTest, ALedgerOfAReadThatFailsAgainStays) {
  read(m_sales, [](SalesHandover& h) { h.lost("TO", "Brak odpowiedzi"); });
  const std::string ledger = m_folder.read(dob::plugin::kLedgerFile);
  // The register refuses to clear: what it holds stays there and the ledger still covers what the host has.
  const Outcome refused = read(m_sales, [](SalesHandover& h) { h.refused("TO", "Odmowa"); });
  EXPECT_EQ(refused.status, "E|Odmowa. " + m_kept);
  EXPECT_EQ(m_folder.read(dob::plugin::kLedgerFile), ledger);
  const Outcome next = read(m_sales, [](SalesHandover& h) { h.cleared("TO"); });
  EXPECT_TRUE(next.handed.empty());
  EXPECT_EQ(next.status, m_cleared);
  EXPECT_FALSE(ledgerExists());
}

TEST_F(SalesHandoverTest, SalesTheRegisterClearsByItsOwnReportAreHandedOverOnce) {
  const auto clearGoods = [](SalesHandover& h) {
    h.clearedOnlyByReport('O', "Wykonaj raport Z opakowa\xf1");
    h.cleared("T");
  };
  Outcome first = read(m_sales, clearGoods);
  EXPECT_EQ(first.handed, (Texts{"T 1 2 10", "T 2 1 5", "O 7 3 3", "O 7 -1 -1"}));
  EXPECT_EQ(first.status.substr(0, 2), "I|");
  EXPECT_EQ(first.messages, Texts{"Wykonaj raport Z opakowa\xf1"});

  // Without the report: the packages' counters grew; only the growth goes over.
  Outcome second = read({line('O', "7", 4, 4), line('O', "7", -1, -1)}, clearGoods);
  EXPECT_EQ(second.handed, Texts{"O 7 1 1"});

  // After the report the counters start again from nothing: all of them go over.
  Outcome third = read({line('O', "7", 1, 1)}, clearGoods);
  EXPECT_EQ(third.handed, Texts{"O 7 1 1"});
  EXPECT_TRUE(ledgerExists());
}

TEST_F(SalesHandoverTest, ADamagedLedgerIsReportedAndLeftOut) {
  m_folder.write(dob::plugin::kLedgerFile, "something else\n");
  const Outcome outcome = read(m_sales, [](SalesHandover& h) { h.cleared("TO"); });
  EXPECT_EQ(outcome.handed.size(), 4u);
  EXPECT_EQ(outcome.messages, Texts{"Plik obroty_przekazane.txt jest uszkodzony i zosta\xb3 pomini\xeaty"});
}

TEST_F(SalesHandoverTest, ClearingAloneSaysWhatTheCountersAreAndForgetsWhatWasCleared) {
  read(m_sales, [](SalesHandover& h) { h.lost("TO", "Brak odpowiedzi"); });
  ASSERT_TRUE(ledgerExists());
  struct Case {
    const char* name;
    std::function<void(SalesHandover&)> clear;
    std::string status;
    bool ledger;
  };
  const Case cases[] = {
      {"refused", [](SalesHandover& h) { h.refused("TO", "Odmowa"); }, "E|Odmowa. " + m_kept, true},
      {"unsettled", [](SalesHandover& h) { h.lost("TO", "Brak odpowiedzi"); }, "W|Brak odpowiedzi. " + m_unknown,
       true},
      {"lost, then found cleared",
       [](SalesHandover& h) {
         h.lost("TO");
         h.recheck({});
       },
       m_cleared, false},
  };
  for (const Case& c : cases) {
    const Outcome outcome = read({}, c.clear, SalesHandover::Purpose::clearOnly);
    EXPECT_EQ(outcome.status, c.status) << c.name;
    EXPECT_EQ(ledgerExists(), c.ledger) << c.name;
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
  EXPECT_EQ(outcome.status.substr(0, 2), "I|");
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
    counters.push_back(line('T', "1", 1, 1));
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

}  // namespace
