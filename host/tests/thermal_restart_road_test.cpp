// A THERMAL switched off and on at each frame of a receipt: dobhost, the real program, prints through the in-process
// direct-printer driver on the simulated printer, which goes off as the row's frame reaches it (the receipt's start,
// each goods line, the bottle, the end, the drawer after it) and loses the receipt it held open. Once dobhost is
// killed right then (SIGKILL: a power cut of the shop takes both) and the printer switched on again; once dobhost
// waits for the printer's answer, and the printer comes back before that wait gives up, or only after it. Then the
// user prints the document again.
//
// In every row no run says, and no run stores, "tak" for a receipt the printer does not hold, nor "nie" for one it
// holds; the document ends registered exactly once: printed again, or, where the printer cannot tell (a receipt it
// closed while a request of the driver went unanswered, or that a later run found closed), left to the user, whose
// verdict (dobhost receipt-outcome) the test gives from what the printer holds. The printer's answers time out in a tenth of their time here, and the
// confirmation time is the longest (10 minutes) where the printer comes back while dobhost waits, none where it does
// not.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "configlibs/directprinterconfig/configthermal.h"
#include "host/commands.h"
#include "host/tests/testutil.h"
#include "host/tests/thermalfaultroad.h"
#include "simulators/thermal/printer.h"

namespace dob::host {
namespace {

namespace sim = dob::sim::thermal;
using testing::kLeftToTheUser;
using testing::Outcome;
using Host = testing::HostAtRestart;

// A frame of the receipt: the Nth of its mnemonic.
struct Frame {
  const char* what;
  const char* mnemonic;
  int occurrence;
  bool end;     // the receipt's end: the printer's word on it cannot tell a registered receipt from a lost one
  bool drawer;  // the drawer after the receipt: the receipt was registered before the printer went off
};

const Frame kFrames[] = {
    {"the start", "$h", 1, false, false},     {"the first line", "$l", 1, false, false},
    {"the second line", "$l", 2, false, false}, {"the bottle", "$d", 1, false, false},
    {"the end", "$x", 1, true, false},        {"the drawer", "$d", 2, false, true},
};

class ThermalRestartRoad : public testing::ThermalFaultRoad {
 protected:
  // The test's own confirmation time, the drawer opened after each receipt.
  void prepare(Host host) {
    changeSettings([host](thermal::CCzConfigDataThermal& settings) {
      settings.otwieranieSzuflady = true;
      settings.czasPrzedOtwarciemSzuflady = 0;
      settings.czasPotwierdzenia = confirmationMinutes(host);
    });
  }

  // A receipt of two goods lines and a returnable bottle, paid by card, numbered `number`; its print's arguments.
  std::vector<std::string> document(const std::string& number) {
    const std::filesystem::path file = folder / ("paragon " + std::to_string(++documents_) + ".txt");
    testing::writeText(file, "[document]\nnumber = " + number + "\npaidCard = 15.48\n[positions]\n"
                             "Nazwa;Typ;VAT;Ilosc;Cena\nChleb;1;2;1;4.50\nPiwo;1;1;2;4.99\nButelka;4;1;2;0.50\n");
    return {"--document", file.string()};
  }

  // What a run said of the document's registration: nothing (-1), "nie" (0) or "tak" (1).
  static int said(const Outcome& run) {
    if (run.out.find("Dokument zarejestrowany fiskalnie: tak") != std::string::npos) return 1;
    return run.out.find("Dokument zarejestrowany fiskalnie: nie") != std::string::npos ? 0 : -1;
  }

  // A row: the document printed with the printer restarted at `frame`, then printed again by the user.
  void row(const Frame& frame, Host host) {
    const std::string number = "PA " + std::to_string(++rows_) + "/2026";
    SCOPED_TRACE(std::string("the printer off at ") + frame.what + ", document " + number);
    const std::vector<std::string> print = document(number);
    const Outcome first = runWithTheRestart("print", print, frame.mnemonic, frame.occurrence, host);
    ASSERT_TRUE(simulator_.waitUntilReceived(std::chrono::seconds(60)));
    const size_t held = registeredOf(number);
    EXPECT_EQ(held, frame.drawer ? 1u : 0u) << "only a receipt registered before the printer went off is held";
    if (frame.end && host != Host::killed) {
      expectLeftToTheUser(first, number);  // the run that sent the end says so itself
    }
    if (said(first) >= 0) {
      EXPECT_EQ(said(first), static_cast<int>(held)) << "an untrue answer\n" << first.out;
    }
    for (const bool stored : testing::storedAnswersOf(folder.path(), number)) {
      EXPECT_EQ(stored, held == 1) << "an untrue answer stored\n" << first.out;
    }

    Outcome again = operation("print", print);
    bool leftToTheUser = first.out.find(kLeftToTheUser) != std::string::npos;
    if (again.out.find(kLeftToTheUser) != std::string::npos) {
      leftToTheUser = true;
      expectLeftToTheUser(again, number);
      EXPECT_EQ(registeredOf(number), held) << "printed again before the verdict";
      again = printAfterTheVerdict(number, held == 1, print);
    }
    EXPECT_EQ(leftToTheUser, frame.end) << "only the end's receipt is left to the user\n" << first.out << again.out;
    EXPECT_EQ(again.status, kExitOk) << again.out << again.err;
    EXPECT_EQ(said(again), 1) << again.out;
    EXPECT_EQ(registeredOf(number), 1u) << "registered once\n" << again.out;
    const std::vector<bool> answers = testing::storedAnswersOf(folder.path(), number);
    ASSERT_FALSE(answers.empty());
    EXPECT_TRUE(answers.back());
    if (held == 1) {
      for (const bool stored : answers) EXPECT_TRUE(stored) << "\"nie\" stored of a receipt the printer held";
    }
    EXPECT_FALSE(printer_.receiptOpen());
    EXPECT_TRUE(printer_.poweredOn());
  }

  void everyFrame(Host host) {
    prepare(host);
    if (HasFatalFailure()) return;
    for (const Frame& frame : kFrames) {
      row(frame, host);
      if (HasFatalFailure()) return;
    }
    EXPECT_EQ(printer_.registeredCount(), std::size(kFrames)) << "each document once";
  }

  int documents_ = 0;
  int rows_ = 0;
};

TEST_F(ThermalRestartRoad, TheHostKilledAsThePrinterGoesOffAtEachFrameNeverHearsAnUntruth) { everyFrame(Host::killed); }

TEST_F(ThermalRestartRoad, TheHostWaitingWhileThePrinterIsOffAndBackAtEachFrameNeverHearsAnUntruth) {
  everyFrame(Host::waitsBack);
}

TEST_F(ThermalRestartRoad, TheHostWaitingUntilItGivesUpOnThePrinterOffAtEachFrameNeverHearsAnUntruth) {
  everyFrame(Host::givesUp);
}

}  // namespace
}  // namespace dob::host
