// Whether a print was registered, as the receipt journal of the data folder tells it (the fake device program
// records a plug-in's steps there): whatever way the device program's run ended, the host hears what the printer
// did, or nothing when the printer cannot tell; a journal left unresolved is settled by a connection test; a
// document printed again after its host never stored the outcome is not printed twice, whatever came between.
#include <cctype>
#include <fstream>
#include <set>
#include <sstream>

#include "framework/schemas/receiptjournal.h"
#include "platform/os/files.h"
#include "platform/os/resources.h"
#include "printerdriver/tests/driverfixture.h"
#include "printerdriver/transmisjadf.h"

namespace pdtest {
namespace {

using ::testing::_;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

constexpr const char* kPrint = "WydrukFiskalny";
constexpr const char* kTest = "SprawdzeniePo\xB3\xB9" "czenia";
constexpr const char* kRegisteredAnyway = "Drukarka zarejestrowa\xB3" "a paragon, cho\xE6 program urz\xB9" "dzenia";
constexpr const char* kUnknown = "Nie mo\xBFna ustali\xE6, czy drukarka zarejestrowa\xB3" "a paragon";
constexpr const char* kAlready = "Dokument zosta\xB3 ju\xBF zarejestrowany fiskalnie przy poprzednim wydruku";

class ReceiptJournalTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    document_.list = {Position{}};
  }
  // Prints the document once with the fake program's settings; what the host heard of its registration.
  int printWith(const std::string& fake) {
    writeDeviceFile("fake.cfg", fake);
    document_.registered = -100;
    document_.registrations = 0;
    create();
    print();
    release();
    return document_.registered;
  }
  void forget() {
    std::filesystem::remove(deviceFolder() / "runs.log");
    std::filesystem::remove(deviceFolder() / "paragon.stan");
  }
  bool told(const char* fragment) {
    for (const std::string& line : status_.lines())
      if (line.find(fragment) != std::string::npos) return true;
    return false;
  }
  std::string journalText() const {
    std::error_code error;
    return dob::os::readWholeFile(deviceFolder() / "paragon.stan", error).value_or("");
  }
  // The states of the documents the journal keeps unconfirmed, oldest first.
  std::vector<std::string> unconfirmed() const {
    std::vector<std::string> states;
    for (const auto& document : dob::schemas::receipt::Journal(deviceFolder() / "paragon.stan").unconfirmed())
      states.push_back(document.state);
    return states;
  }
};

constexpr int kNotTold = -100;

TEST_F(ReceiptJournalTest, WhatThePrinterDidDecidesWhatTheHostHearsWhateverWayTheRunEnded) {
  struct Case {
    const char* what;
    std::string fake;
    int registered;  // what the host heard (kNotTold: nothing)
    std::vector<std::string> runs;
    const char* message;
    std::vector<std::string> unconfirmed = {};  // an outcome the host heard is confirmed
  };
  const Case cases[] = {
      {"the report confirms the receipt", "journal=druk,zaplata,zarejestrowany\n", 1, {kPrint}, nullptr},
      {"killed once the printer took the payment (no report)", "journal=druk,zaplata,zarejestrowany\nreport=0\n", 1,
       {kPrint}, kRegisteredAnyway},
      {"killed while the payment's answer was awaited, the printer had taken it",
       "journal=druk,zaplata\nreport=0\nresolve=zarejestrowany\n", 1, {kPrint, kTest}, kRegisteredAnyway},
      {"killed while the payment's answer was awaited, the printer had not taken it",
       "journal=druk,zaplata\nreport=0\nresolve=anulowany\n", 0, {kPrint, kTest}, nullptr},
      {"killed while the lines were sent (the open receipt is cancelled)",
       "journal=druk\nreport=0\nresolve=anulowany\n", 0, {kPrint, kTest}, nullptr},
      {"the printer refused the payment and the receipt was cancelled", "journal=druk,zaplata,anulowany\nstatus=E\n",
       0, {kPrint}, nullptr},
      {"the printer cannot tell: the host hears neither", "journal=druk,zaplata\nreport=0\n", kNotTold,
       {kPrint, kTest}, kUnknown, {"zaplata"}},
      {"a plug-in that keeps no journal: its report decides", "status=E\n", 0, {kPrint}, nullptr},
      {"a plug-in that keeps no journal, a run that succeeded", "", 1, {kPrint}, nullptr},
  };
  for (const Case& c : cases) {
    forget();
    const size_t lines = status_.lines().size();
    EXPECT_EQ(printWith(c.fake), c.registered) << c.what;
    EXPECT_THAT(runs(), ElementsAreArray(c.runs)) << c.what;
    const std::vector<std::string> all = status_.lines();
    const bool messaged = c.message != nullptr && std::any_of(all.begin() + static_cast<long>(lines), all.end(),
                                                                [&](const std::string& line) {
                                                                  return line.find(c.message) != std::string::npos;
                                                                });
    EXPECT_EQ(messaged, c.message != nullptr) << c.what;
    EXPECT_EQ(unconfirmed(), c.unconfirmed) << c.what;
    if (c.registered == kNotTold) {
      EXPECT_EQ(document_.registrations, 0) << c.what;
      EXPECT_THAT(status_.final(), ::testing::StartsWith("Koniec(128,")) << c.what;
    }
  }
}

// The host never stored that PA 1/2024 was registered (its answer refused); it prints another document first, then
// PA 1/2024 again: that is answered registered, not printed again.
TEST_F(ReceiptJournalTest, ADocumentWhoseHostNeverStoredItWasRegisteredIsNotPrintedAgainWhateverCameBetween) {
  ON_CALL(document_.document, ZarejestrowanoFiskalnie(_)).WillByDefault([](VARIANT_BOOL) { return E_FAIL; });
  printWith("journal=druk,zaplata,zarejestrowany\n");
  EXPECT_EQ(unconfirmed(), std::vector<std::string>{"zarejestrowany"});
  ON_CALL(document_.document, ZarejestrowanoFiskalnie(_)).WillByDefault([this](VARIANT_BOOL value) {
    document_.registered = value;
    ++document_.registrations;
    return S_OK;
  });
  document_.numer = "PA 2/2024";
  EXPECT_EQ(printWith("journal=druk,zaplata,zarejestrowany\n"), 1);
  EXPECT_THAT(runs(), ElementsAre(kPrint, kPrint));
  EXPECT_EQ(unconfirmed(), std::vector<std::string>{"zarejestrowany"});  // PA 1/2024's, still not stored

  document_.numer = "PA 1/2024";
  EXPECT_EQ(printWith("journal=druk,zaplata,zarejestrowany\n"), 1);
  EXPECT_THAT(runs(), ElementsAre(kPrint, kPrint));  // printed once
  EXPECT_TRUE(told(kAlready));
  EXPECT_THAT(status_.lines(), ::testing::Contains(HasSubstr("," + std::to_string(0x4000008Cu) + ")")));
  EXPECT_EQ(status_.final(), "Koniec(0,)");
  EXPECT_TRUE(unconfirmed().empty());
}

TEST_F(ReceiptJournalTest, AnUnresolvedPrintIsSettledBeforeTheSameDocumentIsPrintedAgain) {
  struct Case {
    const char* what;
    std::string resolve;
    int registered;
    std::vector<std::string> runs;
  };
  const Case cases[] = {
      {"the printer had registered it: not printed again", "resolve=zarejestrowany\n", 1, {kPrint, kTest, kTest}},
      {"the printer had cancelled it: printed", "resolve=anulowany\njournal=druk,zaplata,zarejestrowany\n", 1,
       {kPrint, kTest, kTest, kPrint}},
      {"the printer still cannot tell: not printed, the host hears neither", "", kNotTold, {kPrint, kTest, kTest}},
  };
  for (const Case& c : cases) {
    forget();
    EXPECT_EQ(printWith("journal=druk,zaplata\nreport=0\n"), kNotTold) << c.what;  // unknown: its settling fails
    EXPECT_EQ(printWith(c.resolve), c.registered) << c.what;
    EXPECT_THAT(runs(), ElementsAreArray(c.runs)) << c.what;
  }
  EXPECT_TRUE(told(kAlready));
}

// A document under a number the journal holds for another document (its outcome never stored by the host, or not
// told by the printer) is not printed until that one is settled: the printer's receipt of the number is no receipt of
// this document. The host hears "not registered" of it, and that answer confirms nothing in the journal. A number
// whose earlier document the host stored is free.
TEST_F(ReceiptJournalTest, AnotherDocumentUnderANumberTheJournalHoldsIsNotPrinted) {
  constexpr const char* kRegisteredOther = "drukarka zarejestrowa\xB3" "a ju\xBF inny dokument o tym numerze";
  constexpr const char* kUnresolvedOther = "drukarka nie mog\xB3" "a ustali\xE6, czy zarejestrowa\xB3" "a inny dokument";
  struct Case {
    const char* what;
    std::string first;
    bool firstAnswerLost;  // the host refuses the first document's answer, so it never stores it
    std::string second;    // the fake program's settings for the other document's print
    int registered;        // what the host heard of the other document
    std::vector<std::string> runs;
    const char* refusal;  // nullptr: the other document is printed
    uint32_t code = 0;
  };
  const std::string registers = "journal=druk,zaplata,zarejestrowany\n";
  const std::string unresolved = "journal=druk,zaplata\nreport=0\n";
  const Case cases[] = {
      {"the first one's outcome stored: the number is free", registers, false, registers, 1, {kPrint, kPrint}, nullptr},
      {"the first one registered, its answer lost", registers, true, registers, 0, {kPrint}, kRegisteredOther,
       0x80000096u},
      {"the first one unresolved, and still so", unresolved, false, registers, 0, {kPrint, kTest, kTest},
       kUnresolvedOther, 0x80000097u},
      {"the first one unresolved, then settled as registered", unresolved, false,
       "resolve=zarejestrowany\n" + registers, 0, {kPrint, kTest, kTest}, kRegisteredOther, 0x80000096u},
      {"the first one unresolved, then settled as cancelled", unresolved, false, "resolve=anulowany\n" + registers, 1,
       {kPrint, kTest, kTest, kPrint}, nullptr},
  };
  for (const Case& c : cases) {
    forget();
    document_.list = {Position{}};
    if (c.firstAnswerLost) {
      ON_CALL(document_.document, ZarejestrowanoFiskalnie(_)).WillByDefault([](VARIANT_BOOL) { return E_FAIL; });
    }
    printWith(c.first);
    ON_CALL(document_.document, ZarejestrowanoFiskalnie(_)).WillByDefault([this](VARIANT_BOOL value) {
      document_.registered = value;
      ++document_.registrations;
      return S_OK;
    });
    document_.list.front().nazwa = "Mleko";  // another document under the same number
    const size_t lines = status_.lines().size();
    EXPECT_EQ(printWith(c.second), c.registered) << c.what;
    EXPECT_THAT(runs(), ElementsAreArray(c.runs)) << c.what;
    const std::vector<std::string> all = status_.lines();
    const std::vector<std::string> said(all.begin() + static_cast<long>(lines), all.end());
    if (c.refusal == nullptr) {
      EXPECT_TRUE(unconfirmed().empty()) << c.what;
      continue;
    }
    EXPECT_THAT(said, ::testing::Contains(HasSubstr(std::string("Paragon \"PA 1/2024\" nie zosta\xB3 wydrukowany: ") +
                                                    c.refusal)))
        << c.what;
    EXPECT_THAT(said, ::testing::Contains(HasSubstr("," + std::to_string(c.code) + ")"))) << c.what;
    EXPECT_THAT(status_.final(), ::testing::StartsWith("Koniec(128,")) << c.what;
    EXPECT_EQ(unconfirmed().size(), 1u) << c.what;  // the first one's alone: nothing of this one was started
    EXPECT_EQ(journalText().find("potwierdzony"), std::string::npos)
        << c.what << ": nothing confirmed by the answer";
    if (c.code != 0x80000096u) continue;
    document_.list = {Position{}};  // the first document again: answered from the journal, not printed
    EXPECT_EQ(printWith(registers), 1) << c.what;
    EXPECT_THAT(runs(), ElementsAreArray(c.runs)) << c.what;
    EXPECT_TRUE(told(kAlready)) << c.what;
  }
}

// The printer registered a document, its answer lost; the same goods under the same number come back with another
// issue date (numbering started again the next day, a file without its date). Whether the data file holds the date
// (the document then has another identity) or not (the same identity), it is never answered "registered" and never
// printed: the host is told neither and hears why (0x80000098, both dates named), until the user says whether it is
// that sale. The same day is answered; other goods, and a journal of an earlier build (nothing recorded of what the
// host handed over), go as they always did (another document under a registered number: "not registered").
TEST_F(ReceiptJournalTest, TheSameGoodsUnderARegisteredNumberOnAnotherDayAreLeftToTheUser) {
  constexpr const char* kOtherDay = "drukarka zarejestrowa\xB3" "a paragon o tym numerze i tej samej tre\x9C" "ci z dat\xB9"
                                    " wystawienia 2024-01-01, a jego wynik nie zosta\xB3 zapisany; ten dokument ma "
                                    "dat\xEA wystawienia 2024-01-02";
  constexpr const char* kRegisteredOther = "drukarka zarejestrowa\xB3" "a ju\xBF inny dokument o tym numerze";
  struct Case {
    const char* what;
    bool dateInTheDataFile;
    bool otherDay;
    bool otherGoods;
    bool earlierBuild;  // the journal holds nothing of what was handed over
    int registered;     // what the host heard of the second print
    std::vector<std::string> runs;
    const char* said;
    uint32_t code;
  };
  const Case cases[] = {
      {"the date in the data file, another day", true, true, false, false, kNotTold, {kPrint}, kOtherDay, 0x80000098u},
      {"no date in the data file, another day", false, true, false, false, kNotTold, {kPrint}, kOtherDay, 0x80000098u},
      {"the same day", true, false, false, false, 1, {kPrint}, kAlready, 0x4000008Cu},
      {"other goods on another day", true, true, true, false, 0, {kPrint}, kRegisteredOther, 0x80000096u},
      {"an earlier build's journal, the date in the data file", true, true, false, true, 0, {kPrint},
       kRegisteredOther, 0x80000096u},
      {"an earlier build's journal, no date in the data file", false, true, false, true, 1, {kPrint}, kAlready,
       0x4000008Cu},
  };
  for (const Case& c : cases) {
    forget();
    model_ = c.dateInTheDataFile ? "Drukarka testowa|Test" : "Drukarka testowa bez p\xF3l|Test";
    document_.list = {Position{}};
    document_.wystawienie = 45292;  // 2024-01-01
    ON_CALL(document_.document, ZarejestrowanoFiskalnie(_)).WillByDefault([](VARIANT_BOOL) { return E_FAIL; });
    printWith("journal=druk,zaplata,zarejestrowany\n");
    ON_CALL(document_.document, ZarejestrowanoFiskalnie(_)).WillByDefault([this](VARIANT_BOOL value) {
      document_.registered = value;
      ++document_.registrations;
      return S_OK;
    });
    if (c.earlierBuild) {
      std::string kept;
      std::istringstream lines(deviceFile("paragon.stan"));
      for (std::string line; std::getline(lines, line);)
        if (line.rfind("tresc ", 0) != 0) kept += line + "\n";
      writeDeviceFile("paragon.stan", kept);
    }
    if (c.otherDay) document_.wystawienie = 45293;
    if (c.otherGoods) document_.list.front().nazwa = "Mleko";
    const size_t lines = status_.lines().size();
    EXPECT_EQ(printWith("journal=druk,zaplata,zarejestrowany\n"), c.registered) << c.what;
    EXPECT_THAT(runs(), ElementsAreArray(c.runs)) << c.what;
    const std::vector<std::string> all = status_.lines();
    const std::vector<std::string> said(all.begin() + static_cast<long>(lines), all.end());
    EXPECT_THAT(said, ::testing::Contains(HasSubstr(c.said))) << c.what;
    EXPECT_THAT(said, ::testing::Contains(HasSubstr("," + std::to_string(c.code) + ")"))) << c.what;
    if (c.registered != 1) {
      EXPECT_EQ(unconfirmed(), std::vector<std::string>{"zarejestrowany"}) << c.what;  // that day's receipt, kept
      EXPECT_THAT(status_.final(), ::testing::StartsWith("Koniec(128,")) << c.what;
    }
  }
}

// An earlier receipt the printer could not settle, and a print of another document whose device program fails
// before anything of its receipt reaches the printer: not registered, and the host hears that the earlier
// receipt's state is still unknown, named by its number (the message of the printer's own document names that one).
TEST_F(ReceiptJournalTest, APrintWhoseLoadFailsSaysAnEarlierReceiptIsStillUnknown) {
  EXPECT_EQ(printWith("journal=druk,zaplata\nreport=0\n"), kNotTold);
  EXPECT_TRUE(told((std::string(kUnknown) + " \"PA 1/2024\" - ").c_str()));
  document_.numer = "PA 2/2024";
  const size_t lines = status_.lines().size();
  EXPECT_EQ(printWith("status=E\n"), 0);
  const std::vector<std::string> all = status_.lines();
  EXPECT_TRUE(std::any_of(all.begin() + static_cast<long>(lines), all.end(), [](const std::string& line) {
    return line.find(std::string(kUnknown) + " \"PA 1/2024\" - ") != std::string::npos;
  }));
  EXPECT_TRUE(std::none_of(all.begin() + static_cast<long>(lines), all.end(),
                           [](const std::string& line) { return line.find("PA 2/2024") != std::string::npos; }));
  EXPECT_EQ(unconfirmed(), std::vector<std::string>{"zaplata"});
}

// Each code of the driver's own receipt messages has one meaning: its text in printerconfig's string table (5000 +
// n) is the one the driver sends, and no other driver's table gives the number another text.
TEST_F(ReceiptJournalTest, EachReceiptCodeHasOneMeaning) {
  std::ifstream in(DOB_GOODS_DRIVER_TEXTS);
  std::set<unsigned> registerTexts;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0]))) registerTexts.insert(std::stoul(line));
  }
  ASSERT_FALSE(registerTexts.empty());
  for (const int32_t code : {printerdriver::kKodStanNieznany, printerdriver::kKodZarejestrowanyMimoBledu,
                             printerdriver::kKodJuzZarejestrowany, printerdriver::kKodNumerInnegoZarejestrowanego,
                             printerdriver::kKodNumerInnegoNieustalonego, printerdriver::kKodInnaDataWystawienia}) {
    const unsigned id = 5000u + (static_cast<uint32_t>(code) & 0x0FFFFFFFu);
    EXPECT_EQ(registerTexts.count(id), 0u) << id;
    EXPECT_FALSE(dob::os::resourceString(id).empty()) << id;
  }
  EXPECT_EQ(dob::os::resourceString(5140).rfind(kAlready, 0), 0u);
  EXPECT_EQ(dob::os::resourceString(5138).rfind(kUnknown, 0), 0u);
  // The text names the document (its number in place of %s) and nothing only one host could do.
  EXPECT_NE(dob::os::resourceString(5138).find("\"%s\""), std::string::npos);
  EXPECT_EQ(dob::os::resourceString(5138).find("dobhost"), std::string::npos);
  EXPECT_EQ(dob::os::resourceString(5139).rfind(kRegisteredAnyway, 0), 0u);
  for (const unsigned id : {5150u, 5151u, 5152u}) {
    EXPECT_EQ(dob::os::resourceString(id).rfind("Paragon \"%s\" nie zosta\xB3 wydrukowany", 0), 0u) << id;
  }
}

// The driver says its built-in text of a code where the string table lacks it: word for word the table's, so a host
// reads the same advice whichever it gets.
TEST_F(ReceiptJournalTest, EachReceiptCodesBuiltInTextIsTheStringTablesText) {
  for (const int32_t code : {printerdriver::kKodStanNieznany, printerdriver::kKodZarejestrowanyMimoBledu,
                             printerdriver::kKodJuzZarejestrowany, printerdriver::kKodNumerInnegoZarejestrowanego,
                             printerdriver::kKodNumerInnegoNieustalonego, printerdriver::kKodInnaDataWystawienia}) {
    const unsigned id = printerdriver::numerTekstuKodu(code);
    EXPECT_EQ(id, 5000u + (static_cast<uint32_t>(code) & 0x0FFFFFFFu));
    EXPECT_FALSE(dob::os::resourceString(id).empty()) << id;
    EXPECT_EQ(std::string(printerdriver::wbudowanyTekstKodu(code)), dob::os::resourceString(id)) << id;
  }
  EXPECT_STREQ(printerdriver::wbudowanyTekstKodu(0x40000001), "");
}

}  // namespace
}  // namespace pdtest
