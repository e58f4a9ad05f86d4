// The printer thread on its own, on the scripted fake line with the simulated printer behind it and the process
// clock a manual one: jobs built as the dispatch thread builds them, run in order, each ended with its final
// status. The pump is not started: each job's proxies hand their calls to the host when the job withdraws them.
#include <gtest/gtest.h>

#include <memory>

#include "directprinter/tests/portfixture.h"
#include "directprinter/tests/printerthreadbench.h"
#include "platform/serial/portname.h"

namespace {

using namespace directprintertest;
using dob::sim::thermal::Receipt;

// The simulated printer, with the clock moved on by `step` when it has received the frame of the first receipt
// line: the printer then seems to have taken that long.
class SlowPrinter final : public dob::sim::DeviceModel {
 public:
  SlowPrinter(dob::sim::thermal::ThermalPrinter& printer, dob::os::ManualClock& clock) : printer_(printer), clock_(clock) {}
  void onByte(std::uint8_t byte, dob::sim::DeviceLink& link) override {
    const size_t before = printer_.framesReceived();
    printer_.onByte(byte, link);
    if (step_.count() == 0 || printer_.framesReceived() == before) return;
    if (printer_.frames().back().find("$l") == std::string::npos) return;
    clock_.advance(step_);
    step_ = {};
  }
  void corruptCheck(dob::sim::Reply& reply) const override { printer_.corruptCheck(reply); }
  void slowAtTheFirstLine(std::chrono::milliseconds step) { step_ = step; }

 private:
  dob::sim::thermal::ThermalPrinter& printer_;
  dob::os::ManualClock& clock_;
  std::chrono::milliseconds step_{0};
};

class PrinterThreadTest : public PrinterThreadBench {
 protected:
  PrinterThreadTest() { model = &slow; }

  SlowPrinter slow{simulated, clock};
};

TEST_F(PrinterThreadTest, LinesThatTakeLongerThanTheReceiptsBudgetCancelTheReceipt) {
  slow.slowAtTheFirstLine(std::chrono::milliseconds(600001));
  queueDocument();
  run();
  EXPECT_EQ(status.finals(), Lines{"Koniec(128,)"});
  EXPECT_EQ(registered, (std::vector<VARIANT_BOOL>{0}));
  const std::vector<Receipt> receipts = simulated.receipts();
  ASSERT_EQ(receipts.size(), 1u);
  EXPECT_EQ(receipts[0].end, Receipt::End::cancelled);
  EXPECT_EQ(receipts[0].lines.size(), 1u) << "no line after the budget, no package, no end";
  EXPECT_TRUE(receipts[0].packages.empty());
  EXPECT_TRUE(pump.CzyPuste());
}

TEST_F(PrinterThreadTest, LinesWithinTheBudgetArePrinted) {
  slow.slowAtTheFirstLine(std::chrono::milliseconds(599000));
  queueDocument();
  run();
  EXPECT_EQ(status.finals(), Lines{"Koniec(0,)"});
  EXPECT_EQ(registered, (std::vector<VARIANT_BOOL>{1}));
  ASSERT_EQ(simulated.receipts().size(), 1u);
  EXPECT_EQ(simulated.receipts()[0].end, Receipt::End::payments);
}

// Whatever escapes a job's steps ends that job with its text and the final status 128; the host hears nothing of a
// document whose job ended before the printer was prepared (the journal, not read, may hold an earlier print of it),
// the proxies leave the pump and the next job runs.
TEST_F(PrinterThreadTest, AnExceptionInAJobEndsItAndTheNextJobRuns) {
  throwAtNextWrite = true;
  queueDocument();
  queueTest();
  run();
  EXPECT_EQ(status.finals(), (Lines{"Koniec(128,)", "KodKoniec(0,32)"}));
  EXPECT_TRUE(status.has("Opis(Nieznany b\xB3\xB9" "d,8000FFFF)"));
  EXPECT_TRUE(registered.empty());
  EXPECT_TRUE(simulated.receipts().empty());
  EXPECT_TRUE(pump.CzyPuste());
}

// The host cannot store the answer "registered" (its ZarejestrowanoFiskalnie fails): the document stays in the journal,
// and a later document job that ends before its receipt began (its port does not open) confirms nothing of it and
// says nothing of its registration ("not registered" would be untrue); the retry is answered "registered" without a
// second receipt.
TEST_F(PrinterThreadTest, AnAnswerTheHostDidNotStoreStaysUntilTheHostHasIt) {
  ON_CALL(document.document, ZarejestrowanoFiskalnie(_)).WillByDefault([this](VARIANT_BOOL value) {
    registered.push_back(value);
    return registered.size() == 1 ? E_FAIL : S_OK;
  });
  portMissingAt = 2;
  queueDocument();
  queueDocument();
  queueDocument();
  run();
  EXPECT_EQ(registered, (std::vector<VARIANT_BOOL>{1, 1}));
  EXPECT_EQ(status.finals(), (Lines{"Koniec(0,)",
                                    "Koniec(128,Nie mo\xBFna otworzy\xE6 portu szeregowego 'COM1'. Przyczyna: ENODEV.)",
                                    "Koniec(2,)"}));
  ASSERT_EQ(simulated.receipts().size(), 1u);
  EXPECT_TRUE(status.has("Opis(Paragon \"PA/15/2024\" zosta\xB3 ju\xBF zarejestrowany przez drukark\xEA; nie jest "
                         "drukowany ponownie.,400004BF)"));
}

// A port held by another program: the job's end says why, beside the port's name (no holder of a port that is
// not there to be looked at).
TEST_F(PrinterThreadTest, APortRefusedEndsTheJobSayingWhy) {
  PrivateFolder own;  // COM1 stands for a path of the test's own that is not there, which nobody holds
  ASSERT_EQ(dob::serial::storePortPath("COM1", (own.path() / "ttyS0").string()), ERROR_SUCCESS);
  portMissingAt = 1;
  portRefusal = std::make_error_code(std::errc::resource_unavailable_try_again);
  queueDocument();
  run();
  EXPECT_EQ(status.finals(),
            Lines{"Koniec(128,Nie mo\xBFna otworzy\xE6 portu szeregowego 'COM1'. Przyczyna: EAGAIN.)"});
}

// A port that fails to open for another reason (a terminal that hung up for good answers EIO) says why too.
TEST_F(PrinterThreadTest, APortThatFailsOtherwiseEndsTheJobSayingWhy) {
  portMissingAt = 1;
  portRefusal = std::make_error_code(std::errc::io_error);
  queueDocument();
  run();
  EXPECT_EQ(status.finals(), Lines{"Koniec(128,Nie mo\xBFna otworzy\xE6 portu szeregowego 'COM1'. Przyczyna: EIO.)"});
}

TEST_F(PrinterThreadTest, ThePortIsOpenOnlyWhileAJobRuns) {
  queueTest();
  queueTest();
  run();
  EXPECT_EQ(status.finals(), (Lines{"KodKoniec(0,32)", "KodKoniec(0,32)"}));
  ASSERT_EQ(devices.size(), 2u) << "one line opened per job";
}

}  // namespace
