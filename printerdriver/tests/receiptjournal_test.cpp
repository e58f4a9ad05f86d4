// Whether a print was registered, as the receipt journal of the data folder tells it (the fake device program
// records a plug-in's steps there): whatever way the device program's run ended, the host hears what the printer
// did; a journal left unresolved is resolved by a connection test; a document printed again after its host never
// heard the outcome is not printed twice.
#include "printerdriver/tests/driverfixture.h"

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
  std::string lastJournalLine() const {
    const std::string journal = deviceFile("paragon.stan");
    const size_t end = journal.size() - 1;
    return journal.substr(journal.rfind('\n', end - 1) + 1, end - journal.rfind('\n', end - 1) - 1);
  }
};

TEST_F(ReceiptJournalTest, WhatThePrinterDidDecidesWhatTheHostHearsWhateverWayTheRunEnded) {
  struct Case {
    const char* what;
    std::string fake;
    int registered;
    std::vector<std::string> runs;
    const char* message;
    const char* journalEnd = "potwierdzony";  // an outcome the host heard for certain is confirmed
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
      {"the printer does not answer when asked", "journal=druk,zaplata\nreport=0\n", 0, {kPrint, kTest}, kUnknown,
       "zaplata"},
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
    EXPECT_EQ(lastJournalLine(), c.journalEnd) << c.what;
  }
}

TEST_F(ReceiptJournalTest, ADocumentWhoseHostNeverHeardItWasRegisteredIsNotPrintedAgain) {
  ON_CALL(document_.document, ZarejestrowanoFiskalnie(_)).WillByDefault([](VARIANT_BOOL) { return E_FAIL; });
  printWith("journal=druk,zaplata,zarejestrowany\n");
  ON_CALL(document_.document, ZarejestrowanoFiskalnie(_)).WillByDefault([this](VARIANT_BOOL value) {
    document_.registered = value;
    ++document_.registrations;
    return S_OK;
  });
  EXPECT_EQ(printWith("journal=druk,zaplata,zarejestrowany\n"), 1);
  EXPECT_THAT(runs(), ElementsAre(kPrint));  // printed once
  EXPECT_TRUE(told(kAlready));
  EXPECT_EQ(status_.final(), "Koniec(0,)");
  EXPECT_EQ(lastJournalLine(), "potwierdzony");

  // Another document prints as usual.
  document_.numer = "PA 2/2024";
  EXPECT_EQ(printWith("journal=druk,zaplata,zarejestrowany\n"), 1);
  EXPECT_THAT(runs(), ElementsAre(kPrint, kPrint));
}

TEST_F(ReceiptJournalTest, AnUnresolvedPrintIsResolvedBeforeTheSameDocumentIsPrintedAgain) {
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
      {"the printer still does not answer: not printed", "", 0, {kPrint, kTest, kTest}},
  };
  for (const Case& c : cases) {
    forget();
    EXPECT_EQ(printWith("journal=druk,zaplata\nreport=0\n"), 0) << c.what;  // unknown: its resolution fails
    EXPECT_EQ(printWith(c.resolve), c.registered) << c.what;
    EXPECT_THAT(runs(), ElementsAreArray(c.runs)) << c.what;
  }
  EXPECT_TRUE(told(kAlready));
}

}  // namespace
}  // namespace pdtest
