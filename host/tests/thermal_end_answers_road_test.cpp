// Single answers of a THERMAL lost or late after a receipt's end, the printer on all along: dobhost prints a receipt
// (the drawer opened after it) through the in-process direct-printer driver on the simulated printer, behind a line that
// loses or delays one chosen answer the printer gives after the end frame. Once with the printer ready, whose answers
// after the end are the status byte of the end and the one of the drawer; once with the paper run out as the end is
// printed, whose answers are the mechanism status with no paper, then (the operator has put paper in and the driver
// asks again) the status request it kept and the one asked after the paper went in.
//
// The receipt is registered where the printer answered every request after the end, also late or once it had paper
// again: the drawer opens. Where one answer was lost, or came only after the driver had stopped waiting for it, the
// printer could as well have been switched off and on, which loses the receipt and the requests sent meanwhile and then
// gives the same word: the receipt is left to the user's verdict, never said registered, and printed once. A printer
// switched off and on while its paper was changed is left to the user too. The table, printed in the test's output,
// counts the receipts left to the user.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "configlibs/directprinterconfig/configthermal.h"
#include "host/commands.h"
#include "host/tests/testutil.h"
#include "host/tests/thermalfaultroad.h"
#include "simulators/thermal/linefault.h"
#include "simulators/thermal/printer.h"

namespace dob::host {
namespace {

namespace sim = dob::sim::thermal;
using testing::kLeftToTheUser;
using testing::Outcome;
using Kind = sim::LineFault::Kind;

struct Row {
  const char* what;
  bool paperOut;  // the paper runs out as the end is printed; the operator puts paper in at the first mechanism request
  std::optional<Kind> fault;  // on the answer below
  int answer;                 // which answer after the end frame
  bool leftToTheUser;
  // Run under the sanitizers too (DOB_FAULT_TABLE=sample): one row of each way through the driver's code (a lost and a
  // late answer, the drawer's, the paper's); the others by the default preset.
  bool sampled;
  bool restartAtThePaper = false;  // the operator switches the printer off and on while putting the paper in
};

const Row kRows[] = {
    {"ready, the end's status lost", false, Kind::dropAnswer, 1, true, true},
    {"ready, the end's status late", false, Kind::delayAnswer, 1, false, true},
    {"ready, the drawer's status lost", false, Kind::dropAnswer, 2, false, true},
    {"ready, the drawer's status late", false, Kind::delayAnswer, 2, false, false},
    {"no paper, the mechanism status lost", true, Kind::dropAnswer, 1, true, false},
    {"no paper, the mechanism status late", true, Kind::delayAnswer, 1, false, true},
    {"no paper, the kept status lost", true, Kind::dropAnswer, 2, true, false},
    {"no paper, the kept status late", true, Kind::delayAnswer, 2, true, false},
    {"no paper, the status after the paper lost", true, Kind::dropAnswer, 3, true, false},
    {"no paper, the status after the paper late", true, Kind::delayAnswer, 3, true, false},
    {"no paper, no answer lost", true, std::nullopt, 0, false, true},
    {"no paper, switched off and on as the paper went in", true, std::nullopt, 0, true, true, true},
};

class ThermalEndAnswersRoad : public testing::ThermalFaultRoad {
 protected:
  void SetUp() override {
    ThermalFaultRoad::SetUp();
    if (HasFatalFailure()) return;
    changeSettings([](thermal::CCzConfigDataThermal& settings) {
      settings.otwieranieSzuflady = true;
      settings.czasPrzedOtwarciemSzuflady = 0;
      settings.czasPotwierdzenia = 10;
    });
  }

  // A receipt of two goods lines paid by card, numbered `number`, in file `index`; its print's arguments.
  std::vector<std::string> document(const std::string& number, int index) {
    return {"--document", receiptFile("paragon " + std::to_string(index) + ".txt", number)};
  }

  // A row: the receipt printed with the row's fault; where it is left to the user, the verdict from what the printer
  // holds and the print again. Whether it was left to the user.
  bool runRow(const Row& row, int index) {
    const std::string number = "PA " + std::to_string(index) + "/2026";
    SCOPED_TRACE(std::string(row.what) + ", document " + number);
    const std::vector<std::string> print = document(number, index);
    if (row.paperOut) {
      printer_.runOutOfPaperAtNext("$x");
      printer_.changePaperWhenAsked(1, row.restartAtThePaper);
    }
    if (row.fault) line_.arm({*row.fault, "$x", 1, 0, row.answer});
    const size_t drawerBefore = printer_.drawerOpenings();
    const Outcome first = operation("print", print);
    if (row.fault) {
      EXPECT_TRUE(line_.met());
    }
    const size_t held = registeredOf(number);
    EXPECT_EQ(held, row.restartAtThePaper ? 0u : 1u) << first.out;
    const bool left = first.out.find(kLeftToTheUser) != std::string::npos;
    EXPECT_EQ(left, row.leftToTheUser) << first.out << first.err;
    if (left) {
      expectLeftToTheUser(first, number);
      EXPECT_EQ(printer_.drawerOpenings(), drawerBefore) << "nothing more goes out";
      const Outcome again = printAfterTheVerdict(number, held == 1, print);
      EXPECT_EQ(again.status, kExitOk) << again.out << again.err;
      EXPECT_NE(again.out.find("Dokument zarejestrowany fiskalnie: tak"), std::string::npos) << again.out;
    } else {
      EXPECT_EQ(first.status, kExitOk) << first.out << first.err;
      EXPECT_NE(first.out.find("Dokument zarejestrowany fiskalnie: tak"), std::string::npos) << first.out;
      EXPECT_EQ(printer_.drawerOpenings(), drawerBefore + 1) << "the drawer opened after the receipt";
      const bool drawerUnconfirmed = first.out.find("[E 0x800004C9]") != std::string::npos;
      EXPECT_EQ(drawerUnconfirmed, row.fault == Kind::dropAnswer && row.answer == 2) << first.out;
    }
    EXPECT_EQ(registeredOf(number), 1u) << "registered once";
    EXPECT_FALSE(printer_.receiptOpen());
    std::cout << "[end answers] " << row.what << ": " << (left ? "left to the user" : "registered") << std::endl;
    return left;
  }
};

TEST_F(ThermalEndAnswersRoad, ASingleAnswerLostOrLateAfterTheEndIsLeftToTheUserOnlyWhereItCouldBeARestart) {
  int left = 0;
  int index = 0;
  int run = 0;
  for (const Row& row : kRows) {
    ++index;
    if (testing::faultTableSampled() && !row.sampled) continue;
    ++run;
    left += runRow(row, index) ? 1 : 0;
    if (HasFatalFailure()) return;
  }
  std::cout << "[end answers] left to the user: " << left << " of " << run << " receipts" << std::endl;
}

}  // namespace
}  // namespace dob::host
