// A retry is answered from the device's receipt journal only for the same document: jobs of the printer thread, each
// document read from a host's document by the driver's reader, the simulated printer behind the fake line.
//
// The journal knows a document by the digest of its contents, with its number beside it. A first print of
// "PA/15/2024" whose answer the host never stored (its ZarejestrowanoFiskalnie fails, as when the host dies before it
// stores it) stays in the journal; a print of the same document is answered from there, and a print of another
// document under that number is refused before anything is printed, answered "not registered" (its receipt is no
// receipt of this sale), and the journal stays as it was. A record that names a document by its number alone, as
// journals of earlier builds hold them, stands for every document of that number.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "directprinter/receiptjournal.h"
#include "directprinter/tests/printerthreadbench.h"
#include "platform/os/files.h"

namespace {

using namespace directprintertest;

constexpr VARIANT_BOOL kNoAnswer = -1;
const char kNumber[] = "PA/15/2024";

// What the user reads of a print answered or refused from the journal: the description's start and its code.
struct Said {
  const char* start;
  const char* code;
};
const Said kAlreadyRegistered{"Paragon \"PA/15/2024\" zosta\xB3 ju\xBF zarejestrowany przez drukark\xEA", "400004BF"};
const Said kLeftToTheUser{"Nie mo\xBFna ustali\xE6, czy drukarka zarejestrowa\xB3" "a paragon \"PA/15/2024\"",
                          "800004C2"};
const Said kNumberRegistered{"Paragon \"PA/15/2024\" nie zosta\xB3 wydrukowany: drukarka zarejestrowa\xB3" "a ju\xBF "
                             "inny dokument o tym numerze",
                             "800004C3"};
const Said kNumberLeftToTheUser{"Paragon \"PA/15/2024\" nie zosta\xB3 wydrukowany: drukarka nie mog\xB3" "a "
                                "ustali\xE6, czy zarejestrowa\xB3" "a inny dokument o tym numerze",
                                "800004C3"};

struct JournalCase {
  const char* what;
  // How the journal holds the number before the print: as an earlier build wrote it (this text, nothing printed
  // before), or else as the first document's print left it, its answer lost unless `firstStored`, and then `state`
  // recorded for it (nullptr: the printer registered it).
  const char* earlierBuildJournal;
  bool firstStored;
  const char* state;
  bool sameDocument;  // the print is of the first document again, else of another one under its number
  VARIANT_BOOL answer;
  Said said;  // start nullptr: nothing said of the journal, the document printed
  // What a print of the first document hears afterwards (not tried for a row of the same document, nor of an earlier
  // build's journal).
  VARIANT_BOOL firstAgain;
};

const JournalCase kJournalCases[] = {
    {"the same document, registered", nullptr, false, nullptr, true, 1, kAlreadyRegistered, 0},
    {"the same document, left to the user", nullptr, false, "nieustalony", true, kNoAnswer, kLeftToTheUser, 0},
    {"another document, the number registered", nullptr, false, nullptr, false, 0, kNumberRegistered, 1},
    {"another document, the number left to the user", nullptr, false, "nieustalony", false, 0, kNumberLeftToTheUser,
     kNoAnswer},
    {"another document, the number's answer stored", nullptr, true, nullptr, false, 1, {nullptr, nullptr}, 0},
    {"an earlier build's record of the number, registered", "dokument PA/15/2024\nzarejestrowany\n", false, nullptr,
     false, 1, kAlreadyRegistered, 0},
    {"an earlier build's record of the number, left to the user", "dokument PA/15/2024\nnieustalony\n", false, nullptr,
     false, kNoAnswer, kLeftToTheUser, 0},
};

class ReceiptIdentityTest : public PrinterThreadBench, public ::testing::WithParamInterface<JournalCase> {
 protected:
  ReceiptIdentityTest() {
    ON_CALL(document.document, ZarejestrowanoFiskalnie(_)).WillByDefault([this](VARIANT_BOOL value) {
      registered.push_back(value);
      return loseAnswers ? E_FAIL : S_OK;
    });
    shopDocument(other);
    other.items.at(0).name = "Chleb pszenny";  // the same number, the same total, other goods
    ON_CALL(other.document, ZarejestrowanoFiskalnie(_)).WillByDefault([this](VARIANT_BOOL value) {
      otherRegistered.push_back(value);
      return S_OK;
    });
  }

  // Prints the document in a job of its own; what the host was told (kNoAnswer: nothing).
  VARIANT_BOOL print(HostDocument& host, std::vector<VARIANT_BOOL>& heard) {
    const size_t before = heard.size();
    queueDocument(host);
    run();
    EXPECT_LE(heard.size(), before + 1);
    return heard.size() == before ? kNoAnswer : heard.back();
  }

  std::filesystem::path journalFile() const {
    return directprinter::receiptJournalFile(configuration.folder, configuration.id);
  }
  // The documents the journal holds unconfirmed under the number.
  std::vector<directprinter::ReceiptDocument> ofTheNumber() const {
    return directprinter::ReceiptJournal(journalFile()).ofNumber(kNumber);
  }

  std::string journalText() const {
    std::error_code error;
    return dob::os::readWholeFile(journalFile(), error).value_or("");
  }

  // A line the host read that starts as `said` does and carries its code.
  bool heardSaid(const Said& said) const {
    const std::string start = std::string("Opis(") + said.start;
    const std::string end = std::string(",") + said.code + ")";
    for (const std::string& line : status.lines()) {
      if (line.rfind(start, 0) == 0 && line.size() > end.size() &&
          line.compare(line.size() - end.size(), end.size(), end) == 0)
        return true;
    }
    return false;
  }

  HostDocument other;
  std::vector<VARIANT_BOOL> otherRegistered;
  bool loseAnswers = true;
};

TEST_P(ReceiptIdentityTest, OnlyTheSameDocumentIsAnsweredAndNoOtherIsPrintedUnderItsNumber) {
  const JournalCase& row = GetParam();
  size_t receipts = 0;
  if (row.earlierBuildJournal != nullptr) {
    std::filesystem::create_directories(journalFile().parent_path());
    std::error_code error;
    ASSERT_TRUE(dob::os::writeWholeFile(journalFile(), row.earlierBuildJournal, error)) << error.message();
  } else {
    loseAnswers = !row.firstStored;
    ASSERT_EQ(print(document, registered), 1);
    ++receipts;
    loseAnswers = true;
    if (!row.firstStored) {
      // Named by its contents, with its number beside them, by which the host finds it.
      const std::vector<directprinter::ReceiptDocument> first = ofTheNumber();
      ASSERT_EQ(first.size(), 1u);
      EXPECT_EQ(first.front().identity.size(), 16u) << first.front().identity;
      EXPECT_EQ(directprinter::ReceiptJournal(journalFile()).numberOf(first.front().identity), kNumber);
    }
    if (row.state != nullptr) {
      std::error_code error;
      ASSERT_EQ(ofTheNumber().size(), 1u);
      const std::string identity = ofTheNumber().front().identity;
      ASSERT_TRUE(directprinter::ReceiptJournal(journalFile()).record(identity, row.state, error));
    }
  }
  const std::vector<directprinter::ReceiptDocument> before = ofTheNumber();
  const std::string journalBefore = journalText();
  status.clear();

  HostDocument& printed = row.sameDocument ? document : other;
  std::vector<VARIANT_BOOL>& heard = row.sameDocument ? registered : otherRegistered;
  EXPECT_EQ(print(printed, heard), row.answer);
  if (row.said.start == nullptr) {
    ++receipts;
    EXPECT_EQ(simulated.registeredCount(), receipts) << "printed";
  } else {
    EXPECT_TRUE(heardSaid(row.said)) << ::testing::PrintToString(status.lines());
    EXPECT_EQ(simulated.receipts().size(), receipts) << "nothing printed";
  }
  if (!row.sameDocument && row.answer == 1) {
    EXPECT_TRUE(ofTheNumber().empty()) << "the answer the host stored confirms the record that gave it";
  }
  if (row.said.start != nullptr && row.answer != 1) {
    EXPECT_EQ(status.finals(), Lines{"Koniec(128,)"});
    EXPECT_EQ(ofTheNumber(), before) << "the journal's documents of the number stay as they were";
    EXPECT_EQ(journalText(), journalBefore) << "nothing of the journal changed by the refusal or its answer";
  }

  if (row.firstAgain == 0) return;
  status.clear();
  loseAnswers = false;
  EXPECT_EQ(print(document, registered), row.firstAgain) << "the first document, printed again";
  EXPECT_EQ(simulated.receipts().size(), receipts) << "registered once";
}

INSTANTIATE_TEST_SUITE_P(EachJournalOfTheNumber, ReceiptIdentityTest, ::testing::ValuesIn(kJournalCases),
                         [](const ::testing::TestParamInfo<JournalCase>& info) {
                           std::string name = info.param.what;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

}  // namespace
