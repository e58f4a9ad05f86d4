// A receipt under one fault at each step, on the printer thread with the simulated printer behind a faulty line
// (the fake line, its time-outs at once on the manual clock): the answer to the status request lost or late after
// the receipt's start, each line, each package and the end, and the line cut after or before each of those frames,
// for a few of the driver's bytes or until the job is over.
//
// In every row the host's last word on the document is what the printer's journal holds: the host is told
// "registered" exactly when the printer registered the receipt. Where the line stayed cut from the end on (the end
// delivered or not) the driver cannot ask; it says so and gives no answer, and the host's retry of the same document
// learns from the printer what became of it, without a second receipt. An answer to the end that came late still
// answers every request of the wait: registered at once. Where the printer's answer to the end was lost, or the line
// was cut after the end, a request went unanswered, as it does for a printer switched off and on, which then says the
// same of its last command: the driver cannot tell, the retry is refused, and the user's verdict (from the printer's
// copy) settles it. The sale is registered once, no receipt is left open, and the next receipt prints.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "directprinter/receiptjournal.h"
#include "directprinter/tests/portfixture.h"
#include "directprinter/tests/printerthreadbench.h"
#include "simulators/thermal/linefault.h"

namespace {

using namespace directprintertest;
using dob::sim::thermal::FaultyLine;
using dob::sim::thermal::LineFault;
using dob::sim::thermal::Receipt;

struct Row {
  LineFault fault;
  bool mayNotTell = false;  // the line stays cut from the end on: the driver cannot know in that job
  // The printer received every frame and answers again within the confirmation time.
  bool printerTookEveryFrame() const {
    return fault.kind == LineFault::Kind::dropAnswer || fault.kind == LineFault::Kind::delayAnswer ||
           (fault.kind == LineFault::Kind::cutAfterFrame && fault.cutBytes > 0);
  }
  // Before the end, the receipt is registered at once (a command the printer confirmed is done, whatever answer was
  // lost or late before); at the end, a late answer still answers every request, while a lost one, or a cut line,
  // leaves a request unanswered and the printer unable to tell.
  bool answeredEveryRequest() const { return fault.kind == LineFault::Kind::delayAnswer; }
  bool registersAtOnce() const {
    return printerTookEveryFrame() && (fault.mnemonic != "$x" || answeredEveryRequest());
  }
  bool leftToTheUser() const { return printerTookEveryFrame() && !registersAtOnce(); }
};

std::string nameOf(const LineFault& fault) {
  static const char* const kKinds[] = {"answer lost", "answer late", "cut after", "cut before"};
  std::string name = std::string(kKinds[static_cast<int>(fault.kind)]) + " " + fault.mnemonic + " #" +
                     std::to_string(fault.occurrence);
  if (fault.kind == LineFault::Kind::cutAfterFrame || fault.kind == LineFault::Kind::cutBeforeFrame)
    name += fault.cutBytes == 0 ? " until the job ends" : " for " + std::to_string(fault.cutBytes) + " bytes";
  return name;
}

std::vector<Row> rows() {
  // The steps of the shop's receipt on a THERMAL with payment forms: the start, three lines, two packages, the end.
  const std::vector<std::pair<const char*, int>> steps = {{"$h", 1}, {"$l", 1}, {"$l", 2}, {"$l", 3},
                                                          {"$d", 1}, {"$d", 2}, {"$x", 1}};
  std::vector<Row> all;
  for (const auto& [mnemonic, occurrence] : steps) {
    const bool end = std::string(mnemonic) == "$x";
    all.push_back({{LineFault::Kind::dropAnswer, mnemonic, occurrence}});
    all.push_back({{LineFault::Kind::delayAnswer, mnemonic, occurrence}});
    all.push_back({{LineFault::Kind::cutAfterFrame, mnemonic, occurrence, 4}});
    all.push_back({{LineFault::Kind::cutBeforeFrame, mnemonic, occurrence, 4}});
    all.push_back({{LineFault::Kind::cutAfterFrame, mnemonic, occurrence, 0}, end});
    all.push_back({{LineFault::Kind::cutBeforeFrame, mnemonic, occurrence, 0}, end});
  }
  return all;
}

class ReceiptFaultTest : public PrinterThreadBench, public ::testing::WithParamInterface<Row> {
 protected:
  ReceiptFaultTest() {
    model = &line;
    configuration.folder = folder.path().string();
  }

  size_t registeredReceipts() const {
    const std::vector<Receipt> receipts = simulated.receipts();
    return static_cast<size_t>(std::count_if(receipts.begin(), receipts.end(), [](const Receipt& r) {
      return r.end == Receipt::End::payments || r.end == Receipt::End::thermal || r.end == Receipt::End::zero;
    }));
  }
  // Prints the document in a job of its own; what the host was told (-1: nothing, the outcome unknown).
  VARIANT_BOOL print() {
    const size_t before = registered.size();
    queueDocument();
    run();
    EXPECT_LE(registered.size(), before + 1);
    return registered.size() == before ? VARIANT_BOOL{-1} : registered.back();
  }

  // The user's verdict on the document, from the printer's copy, in the device's journal.
  void recordVerdict(bool registeredThen) {
    std::error_code error;
    const directprinter::ReceiptJournal journal(directprinter::receiptJournalFile(folder.path().string(), 1));
    const std::vector<directprinter::ReceiptDocument> documents = journal.ofNumber("PA/15/2024");
    ASSERT_EQ(documents.size(), 1u);
    ASSERT_EQ(documents.front().state, "nieustalony");
    ASSERT_TRUE(journal.record(documents.front().identity, registeredThen ? "zarejestrowany" : "anulowany", error));
  }

  PrivateFolder folder;
  FaultyLine line{simulated};
};

const char kCannotAsk[] = "Opis(Nie mo\xBFna ustali\xE6, czy drukarka zarejestrowa\xB3" "a paragon \"PA/15/2024\"; "
                          "zostanie to sprawdzone przy nast\xEApnej operacji na drukarce.,800004BE)";
const char kCannotTell[] = "Opis(Nie mo\xBFna ustali\xE6, czy drukarka zarejestrowa\xB3" "a paragon \"PA/15/2024\": nie ma go";

TEST_P(ReceiptFaultTest, TheHostHearsWhatThePrinterRegisteredAndTheNextReceiptPrints) {
  const Row& row = GetParam();
  line.arm(row.fault);
  const VARIANT_BOOL told = print();
  ASSERT_TRUE(line.met());
  line.restore();
  const bool registeredThen = registeredReceipts() == 1;
  if (row.registersAtOnce()) {
    EXPECT_EQ(told, 1) << "the printer took every frame and answered in time";
  }
  if (row.leftToTheUser()) {
    EXPECT_EQ(told, -1) << "the printer did not confirm the end at once";
  }
  if (told == 1) {
    EXPECT_TRUE(registeredThen) << "told registered, but the printer did not register it";
  } else if (told == 0) {
    EXPECT_FALSE(registeredThen) << "told not registered, but the printer registered it";
  } else if (row.mayNotTell) {
    EXPECT_TRUE(status.has(kCannotAsk));
  } else {
    EXPECT_TRUE(row.leftToTheUser()) << "not told, though the printer could be asked";
    EXPECT_TRUE(status.hasPrefix(kCannotTell));
  }
  if (told != 1) {
    // The host sells the same document again, as it was not told that it was registered.
    VARIANT_BOOL again = print();
    if (again == -1) {
      // Refused: the printer closed the receipt without telling at once (or, asked by this later job, cannot tell
      // whether the end it closed came from that job). The user records what the printer's copy shows.
      EXPECT_TRUE(row.mayNotTell || row.leftToTheUser());
      EXPECT_TRUE(status.hasPrefix(kCannotTell));
      EXPECT_TRUE(registeredThen) << "only a receipt the printer closed is left to the user here";
      recordVerdict(registeredThen);
      again = print();
    }
    EXPECT_EQ(again, 1);
  }
  EXPECT_EQ(registeredReceipts(), 1u) << "the sale is registered once";
  EXPECT_FALSE(simulated.receiptOpen());
  document.number = "PA/16/2024";
  EXPECT_EQ(print(), 1) << "the next receipt";
  EXPECT_EQ(registeredReceipts(), 2u);
  EXPECT_FALSE(simulated.receiptOpen());
  const std::vector<Receipt> receipts = simulated.receipts();
  EXPECT_EQ(receipts.back().footer.at(0), "#PA/16/2024");
  EXPECT_TRUE(std::all_of(receipts.begin(), receipts.end(), [](const Receipt& r) { return r.end != Receipt::End::open; }));
}

INSTANTIATE_TEST_SUITE_P(EachAnswerAndCutOfAReceipt, ReceiptFaultTest, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row>& info) {
                           std::string name = nameOf(info.param.fault);
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name + "_" + std::to_string(info.index);
                         });

}  // namespace
