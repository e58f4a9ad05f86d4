// The simulated printer on a recording link: its answers to ENQ, DLE and the queries, receipts and reports,
// the refusals, the goods lock, and the states in which it keeps ENQs until it can go on.
#include <gtest/gtest.h>

#include <ctime>

#include "simulators/common/recordinglink.h"
#include "simulators/thermal/printer.h"
#include "simulators/thermal/tests/testframes.h"

namespace dob::sim::thermal {
namespace {

std::string unchecked(const std::string& body) { return "\x1bP" + body + "\x1b\\"; }

// A printer on a recording link.
struct Bench {
  // Feeds the bytes and returns what the printer answered.
  std::string feed(const std::string& bytes) {
    for (char c : bytes) printer.onByte(static_cast<std::uint8_t>(c), link);
    return link.take();
  }
  // A command and the status byte after it.
  std::string command(const std::string& frame) { return feed(frame + kEnquiry); }
  int errorNumber() {
    const std::string reply = feed(checked("0#s"));
    return std::atoi(reply.substr(5).c_str());
  }

  ThermalPrinter printer;
  RecordingLink link;
};

class ThermalPrinterTest : public ::testing::Test, protected Bench {};

// The identification reply echoes the mnemonic after "1" and joins the type text and the firmware
// version with a slash; the type text is used as set, trailing space included.
TEST_F(ThermalPrinterTest, IdentificationStatusAndMechanism) {
  EXPECT_EQ(feed(kEnquiry), "\x64");
  EXPECT_EQ(feed(kDleByte), "\x74");
  EXPECT_EQ(feed(checked("#v")), "\x1bP1#vPOSNET Thermal/1.10\x1b\\");
  printer.setTypeText("INNOVA PROFIT ");
  printer.setFirmwareVersion("2.03");
  EXPECT_EQ(feed(checked("#v")), "\x1bP1#vINNOVA PROFIT /2.03\x1b\\");
  // Both commands are taken: an ENQ after each gets the same status the bare ENQ got above.
  EXPECT_EQ(command(checked("1#e")), "\x64");
  EXPECT_EQ(command(checked("1#a")), "\x64");
  EXPECT_TRUE(printer.copyOnOriginal());
  // The error request reports 0 after these commands were taken.
  EXPECT_EQ(feed(checked("0#s")), "\x1bP1#s0;\x1b\\");
}

TEST_F(ThermalPrinterTest, AReceiptWithAPackageEndsWithTheThermalEnd) {
  EXPECT_EQ(command(checked("0$h")), "\x66");
  // Quantities become thousandths and money becomes hundredths: "1.500" is kept as 1500 and
  // "0.50/0.75" as 50 and 75, with the unit text "szt" split off the quantity.
  EXPECT_EQ(command(checked("1;0$lBULKA\r1.500 szt\rA/0.50/0.75/")), "\x66");
  // A line with no unit text keeps an empty unit, and the extra fourth amount "1.00" is stored as
  // 100 in the line's last field.
  EXPECT_EQ(command(checked("2;1$lMleko\r2.000\rB/3.00/6.00/1.00/")), "\x66");
  EXPECT_EQ(command(checked("6$d0.50/0001\r2.000\r")), "\x66");
  // The end answers 0x64, not 0x66 like the lines before it; going by the bit check in the refusal
  // test, bit 0x02 is cleared because no receipt is open any more.
  EXPECT_EQ(command(checked("1;0;1;0;0;1;0;1;0;0;0$yK1\rKowalski Jan\r12/2024\rDzi\x91kujemy\r0001\r2.000\r"
                            "5.75/6.75/0.00/0.00/0.00/0.50/")),
            "\x64");
  const auto receipts = printer.receipts();
  ASSERT_EQ(receipts.size(), 1u);
  const Receipt& r = receipts[0];
  EXPECT_EQ(r.end, Receipt::End::thermal);
  EXPECT_EQ(r.lines, (std::vector<ReceiptLine>{{"BULKA", 1500, "szt", 'A', 50, 75, 0},
                                               {"Mleko", 2000, "", 'B', 300, 600, 100}}));
  EXPECT_EQ(r.packages, (std::vector<PackageLine>{{false, 1, 50, 2000}}));
  EXPECT_EQ(r.total, 575);
  EXPECT_EQ(r.issuedPackages, 100);
  EXPECT_EQ(r.transactionNumber, "12/2024");
  EXPECT_EQ(r.cashier, "Kowalski Jan");
  // The footer is stored after a byte conversion: byte 0x91 in the frame is kept as 0xEA.
  EXPECT_EQ(r.footer, std::vector<std::string>{"Dzi\xEAkujemy"});
  // Each sold name is locked to the rate letter it was sold at, which is what later refuses the
  // same name at another rate (error 18).
  EXPECT_EQ(printer.goodsLock(), (std::map<std::string, char>{{"BULKA", 'A'}, {"Mleko", 'B'}}));
}

// The packages an end names must be the package lines the receipt holds; otherwise error 26 and the receipt stays
// open. A THERMAL's package line carries a unit price and a quantity, an INNOVA's the value.
TEST_F(ThermalPrinterTest, AnEndWhosePackagesAreNotTheReceiptsPackageLinesIsRefused) {
  // taken says whether the end is accepted and closes the receipt.
  struct Case {
    const char* what;
    const char* typeText;
    std::string packageLine;
    std::string end;
    bool taken;
  };
  const std::string thermalEnd = "0;0;1;0;0;1;0;0;0;0;0$yK1\r\r\r0001\r2.000\r";
  const std::string payments = "0;0;0;0;1;0;0;0;1;0;0$xK  \r\r\r\r\r\r\r\r\r";
  // The one line is 0.75 and the package line is 0.50 x 2.000 = 1.00, so an accepted end names
  // 1.75 due and 0.50 as the package price. Naming 0.60 instead, or 0.75 due without the packages,
  // is refused. So is naming 1.00 of packages with no package line. The INNOVA line gives the
  // value 1.00 directly.
  const Case cases[] = {
      {"$y as the lines", "POSNET Thermal", "6$d0.50/0001\r2.000\r", thermalEnd + "0.75/1.75/0.00/0.00/0.00/0.50/", true},
      {"$y other entry", "POSNET Thermal", "6$d0.50/0001\r2.000\r", thermalEnd + "0.75/1.75/0.00/0.00/0.00/0.60/",
       false},
      {"$y other due", "POSNET Thermal", "6$d0.50/0001\r2.000\r", thermalEnd + "0.75/0.75/0.00/0.00/0.00/0.50/", false},
      {"$x as the lines", "POSNET Thermal", "6$d0.50/0001\r2.000\r",
       payments + "0.75/0.00/1.75/0.00/0.00/0.00/1.00/0.00/0.00/", true},
      {"$x no package line", "POSNET Thermal", "", payments + "0.75/0.00/1.75/0.00/0.00/0.00/1.00/0.00/0.00/", false},
      {"$x INNOVA value", "INNOVA PROFIT ", "6;1$d1.00/0001\r2.000\r",
       payments + "0.75/0.00/1.75/0.00/0.00/0.00/1.00/0.00/0.00/", true},
  };
  for (const Case& c : cases) {
    // A fresh printer per case, so no receipt, lock or error leaks from one case into the next.
    Bench bench;
    bench.printer.setTypeText(c.typeText);
    bench.command(checked("0$h"));
    bench.command(checked("1;0$lBULKA\r1.500\rA/0.50/0.75/"));
    // The case with no package line skips the frame, so the end names packages the receipt does
    // not hold.
    if (!c.packageLine.empty()) {
      EXPECT_EQ(bench.command(checked(c.packageLine)), "\x66") << c.what;
    }
    bench.command(checked(c.end));
    EXPECT_EQ(bench.printer.receiptOpen(), !c.taken) << c.what;
    if (!c.taken) {
      // Error 26 is only checked for refusals; for a taken end there is no refusal to report.
      EXPECT_EQ(bench.errorNumber(), 26) << c.what;
    }
  }
}

TEST_F(ThermalPrinterTest, RefusedCommandsLeaveTheirErrorForTheErrorRequest) {
  struct Case {
    const char* what;
    std::string bytes;
    int error;
    bool receipt;  // a receipt with one line of 0.75 is open first
  };
  // Worked causes: "2.000" at 1.00 should be 2.00, not 1.00 (error 20), and a total of 1.00
  // against the one open line of 0.75 is error 27.
  const Case cases[] = {
      {"wrong check code", "\x1bP#vAB\x1b\\", 2, false},
      {"missing check code", unchecked("0$h"), 2, false},
      {"line without a receipt", checked("1;0$lX\r1.000\rA/1.00/1.00/"), 21, false},
      {"empty name", checked("2;0$l\r1.000\rA/1.00/1.00/"), 16, true},
      {"zero quantity", checked("2;0$lX\r0.000\rA/1.00/0.00/"), 17, true},
      {"rate the printer lacks", checked("2;0$lX\r1.000\rZ/1.00/1.00/"), 18, true},
      {"name locked at another rate", checked("2;0$lBULKA\r1.000\rB/1.00/1.00/"), 18, true},
      {"value not quantity times price", checked("2;0$lX\r2.000\rA/1.00/1.00/"), 20, true},
      {"total not the sum of the lines", checked("0;0;0;0;1;0;0;0;0;0;0$xK1KJ\r\r\r\r\r\r\r\r\r"
                                                 "1.00/0.00/1.00/0.00/0.00/0.00/0.00/0.00/0.00/"), 27, true},
      {"end without a receipt", checked("1;0$eK1KJ\r0.00/0.00/"), 29, false},
      {"cancel without a receipt", checked("0$e"), 21, false},
      {"daily report during a receipt", checked("#r"), 95, true},
      {"second receipt start", checked("0$h"), 95, true},
      {"unknown mnemonic", checked("#q"), 4, false},
      {"wrong parameter count", checked("1;2;3#e"), 3, false},
  };
  for (const Case& c : cases) {
    Bench bench;
    if (c.receipt) bench.feed(checked("0$h") + checked("1;0$lBULKA\r1.500\rA/0.50/0.75/"));
    const std::string status = bench.command(c.bytes);
    ASSERT_EQ(status.size(), 1u) << c.what;
    // After every refusal bit 0x04 of the status is clear.
    EXPECT_EQ(status[0] & 0x04, 0) << c.what;
    // Bit 0x02 follows whether a receipt is open, so a refusal leaves the receipt as it was.
    EXPECT_EQ((status[0] & 0x02) != 0, c.receipt) << c.what;
    // The error stays with the printer until the error request reads it, after the status was
    // already given.
    EXPECT_EQ(bench.errorNumber(), c.error) << c.what;
  }
}

TEST_F(ThermalPrinterTest, OutOfPaperItKeepsEnquiriesAndAnswersEachOnceWhenPaperIsLoaded) {
  feed(checked("0$h"));
  // Arms the fault for the next $l frame only; the $h before it runs normally.
  printer.runOutOfPaperAtNext("$l");
  // The frame and its ENQ are both kept: no status comes back.
  EXPECT_EQ(command(checked("1;0$lBULKA\r1.500\rA/0.50/0.75/")), "");
  // DLE is still answered while out of paper, with a byte other than the normal 0x74.
  EXPECT_EQ(feed(kDleByte), "\x72");
  EXPECT_EQ(feed(kEnquiry), "") << "kept too";
  EXPECT_TRUE(printer.receipts()[0].lines.empty()) << "not printed yet";
  // Loading paper answers nothing by itself; the kept ENQs are answered when the next byte
  // arrives.
  printer.loadPaper();
  EXPECT_EQ(feed(kEnquiry), "\x66\x66\x66") << "the two kept ENQs, then this one";
  EXPECT_EQ(printer.receipts()[0].lines.size(), 1u);
  // With paper back, DLE gives the same answer as at the identification test.
  EXPECT_EQ(feed(kDleByte), "\x74");
  printer.setMechanismError(true);
  // A mechanism error gives DLE yet another answer.
  EXPECT_EQ(feed(kDleByte), "\x71");
}

// The operator changes the paper once the printer has shown it out to the chosen number of mechanism requests; the
// kept frame and ENQ go on at the next byte. Switched off and on while at it, the printer loses them and its receipt.
TEST_F(ThermalPrinterTest, TheOperatorChangesThePaperWhenAskedAndMaySwitchThePrinterOffAndOn) {
  // Both runs use a fresh Bench, so the switch-off in the second run cannot affect the first.
  for (const bool restart : {false, true}) {
    SCOPED_TRACE(restart ? "switched off and on" : "paper changed");
    Bench bench;
    // The paper goes in after the second DLE request; with restart the printer is also switched
    // off and on.
    bench.printer.changePaperWhenAsked(2, restart);
    bench.feed(checked("0$h"));
    bench.printer.runOutOfPaperAtNext("$l");
    EXPECT_EQ(bench.command(checked("1;0$lBULKA\r1.500\rA/0.50/0.75/")), "");
    EXPECT_EQ(bench.feed(kDleByte), "\x72");
    EXPECT_EQ(bench.feed(kDleByte), "\x72") << "the second request still sees no paper; the paper goes in after it";
    // With restart the kept frame and ENQ are lost, so only the new ENQ is answered, with no
    // receipt open; otherwise the kept ENQ and the new one both show an open receipt.
    EXPECT_EQ(bench.feed(kEnquiry), restart ? "\x64" : "\x66\x66") << "the kept ENQ, then this one";
    const std::vector<Receipt> receipts = bench.printer.receipts();
    ASSERT_EQ(receipts.size(), 1u);
    EXPECT_EQ(receipts[0].lines.size(), restart ? 0u : 1u);
    EXPECT_EQ(receipts[0].end, restart ? Receipt::End::powerLost : Receipt::End::open);
    EXPECT_EQ(bench.feed(kDleByte), "\x74");
  }
}

TEST_F(ThermalPrinterTest, ADailyReportWaitsForTheOperatorsConfirmation) {
  printer.requireReportConfirmation(true);
  // The report frame and its ENQ are kept until confirm, so no status comes back.
  EXPECT_EQ(command(checked("#rK1\r \r")), "");
  // DLE is answered normally while the report waits.
  EXPECT_EQ(feed(kDleByte), "\x74");
  EXPECT_TRUE(printer.reports().empty());
  printer.confirm();
  // Two answers: the ENQ kept with the report, then this one.
  EXPECT_EQ(feed(kEnquiry), "\x64\x64");
  ASSERT_EQ(printer.reports().size(), 1u);
  EXPECT_EQ(printer.reports()[0].kind, Report::Kind::daily);
}

TEST_F(ThermalPrinterTest, CanForgetsAFrameBegun) {
  // CAN (0x18) before the frame ends drops the bytes gathered so far, so the $h never runs and the
  // ENQ sees no receipt.
  EXPECT_EQ(feed("\x1bP0$h\x18" + kEnquiry), "\x64");
  EXPECT_FALSE(printer.receiptOpen());
}

TEST_F(ThermalPrinterTest, ThePrinterCancelsItsReceipt) {
  feed(checked("0$h"));
  printer.cancelReceiptAtNext("$l");
  // 0x60 has bit 0x02 clear, so the receipt is closed, and bit 0x04 clear, as after a refusal.
  EXPECT_EQ(command(checked("1;0$lBULKA\r1.500\rA/0.50/0.75/")), "\x60");
  EXPECT_EQ(printer.receipts()[0].end, Receipt::End::cancelledByPrinter);
}

TEST_F(ThermalPrinterTest, ClockReadAndSetting) {
  printer.setClockOffset(std::chrono::minutes(-16));
  // The clock query is answered without a check code.
  const std::string reply = feed(unchecked("0#c"));
  // Expected length: 2 bytes of ESC P, 3 of "1#c", six fields of two digits and a ';' each (18),
  // and 2 closing bytes.
  ASSERT_EQ(reply.size(), 2u + 3u + 18u + 2u) << reply;
  const std::time_t expected = std::time(nullptr) - 16 * 60;
  std::tm parts{};
  localtime_r(&expected, &parts);
  char minute[4];
  std::snprintf(minute, sizeof minute, "%02d;", parts.tm_min);
  // Searching from position 14 skips the reply's header and its first three fields.
  EXPECT_NE(reply.find(minute, 14), std::string::npos) << reply;
  // A setting within an hour is taken; further is refused.
  const auto setting = [](std::time_t when) {
    std::tm t{};
    localtime_r(&when, &t);
    char body[40];
    std::snprintf(body, sizeof body, "%02d;%02d;%02d;%02d;%02d;%02d$c", t.tm_year % 100, t.tm_mon + 1, t.tm_mday,
                  t.tm_hour, t.tm_min, t.tm_sec);
    return checked(std::string(body) + "K1\r \r");
  };
  // Two hours ahead is beyond the hour allowed, so the setting is refused with error 10.
  EXPECT_EQ(command(setting(std::time(nullptr) + 2 * 3600)), "\x60");
  EXPECT_EQ(errorNumber(), 10);
  EXPECT_EQ(command(setting(std::time(nullptr))), "\x64");
}

TEST_F(ThermalPrinterTest, GoodsCheckLocksNames) {
  EXPECT_EQ(command(checked("0#b")), "\x64");
  EXPECT_EQ(command(checked("1#bChleb\rA/")), "\x64");
  // Rechecking a name at another rate is refused with error 18, the same error a receipt line gets
  // for a locked name.
  EXPECT_EQ(command(checked("1#bChleb\rB/")), "\x60");
  EXPECT_EQ(errorNumber(), 18);
  EXPECT_EQ(command(checked("2#bK1\r \r")), "\x64");
  // Only the name that was taken is listed.
  EXPECT_EQ(printer.goodsChecked(), std::vector<std::string>{"Chleb"});
}

TEST_F(ThermalPrinterTest, KeptAnswersAndFaultsOfEnquiries) {
  // The replacement answer is used for one ENQ; the following one gets the normal status again.
  printer.answerNextEnquiryWith("\x15");
  EXPECT_EQ(feed(kEnquiry), "\x15");
  // Silence swallows the given number of ENQs, here one, with no answer.
  printer.silenceNextEnquiries(1);
  EXPECT_EQ(feed(kEnquiry), "");
  EXPECT_EQ(feed(kEnquiry), "\x64");
  printer.answerNextEnquiryWith("\x66");
  printer.silenceNextEnquiries(1);
  EXPECT_EQ(feed(kEnquiry), "\x66") << "the answer given first, then the silence";
  EXPECT_EQ(feed(kEnquiry), "");
  EXPECT_EQ(feed(kEnquiry), "\x64");
  // The next $h is refused with the given error number instead of running.
  printer.failNext("$h", 43);
  EXPECT_EQ(command(checked("0$h")), "\x60");
  EXPECT_EQ(errorNumber(), 43);
  printer.failFrame(3, 25);  // the third frame since the start: the refused start and the error request came first
  EXPECT_EQ(command(checked("0$h")), "\x60");
  EXPECT_EQ(errorNumber(), 25);
  // The fault fired once at the third frame, so this start is taken and a receipt opens.
  EXPECT_EQ(command(checked("0$h")), "\x66");
}

// Switched off, the printer takes nothing and answers nothing; the receipt it held open is lost, not registered.
// Switched on, it is a printer just started: no receipt, the last command counted as carried out.
TEST_F(ThermalPrinterTest, SwitchedOffItTakesNothingAndLosesItsOpenReceipt) {
  // The end totals 0.75, the single line sent before it.
  const std::string end = checked("0;0;1;0;0;0;0;0;0;0;0$yK1\r\r\r0.75/0.75/0.00/0.00/0.00/");
  EXPECT_EQ(command(checked("0$h")), "\x66");
  EXPECT_EQ(command(checked("1;0$lBULKA\r1.500\rA/0.50/0.75/")), "\x66");
  printer.switchOff();
  EXPECT_FALSE(printer.poweredOn());
  EXPECT_EQ(command(end), "") << "no end taken, no status";
  EXPECT_EQ(feed(kDleByte), "");
  // Every byte fed while off is counted: the end frame and its ENQ, plus the DLE.
  EXPECT_EQ(printer.bytesWhileOff(), end.size() + 2);
  // The open receipt is marked lost at the switch-off itself, before any further frame.
  EXPECT_EQ(printer.receipts().at(0).end, Receipt::End::powerLost);
  printer.switchOn();
  EXPECT_EQ(feed(kEnquiry), "\x64") << "carried out, no receipt open: as after a registered end";
  EXPECT_EQ(printer.registeredCount(), 0u);
  // Error 29 is the same one the refusal test gives for an end with no receipt.
  EXPECT_EQ(command(end), "\x60") << "no receipt to end";
  EXPECT_EQ(errorNumber(), 29);

  EXPECT_EQ(command(checked("0$h")), "\x66");
  EXPECT_EQ(command(checked("1;0$lBULKA\r1.500\rA/0.50/0.75/")), "\x66");
  EXPECT_EQ(command(end), "\x64");
  EXPECT_EQ(printer.registeredCount(), 1u);
  ASSERT_EQ(printer.receipts().size(), 2u);
  EXPECT_EQ(printer.receipts().at(1).end, Receipt::End::thermal);
}

// Switched off as a chosen frame reaches it: that frame is lost with the receipt, and the test's hook runs then.
TEST_F(ThermalPrinterTest, SwitchedOffAsAChosenFrameReachesIt) {
  int hooked = 0;
  // Fires at the second $l frame only; the hook runs as that frame arrives.
  printer.switchOffAtFrame("$l", 2, [&] { ++hooked; });
  EXPECT_EQ(command(checked("0$h")), "\x66");
  EXPECT_EQ(command(checked("1;0$lBULKA\r1.500\rA/0.50/0.75/")), "\x66");
  EXPECT_EQ(hooked, 0);
  EXPECT_EQ(command(checked("2;0$lBULKA\r1.500\rA/0.50/0.75/")), "");
  EXPECT_EQ(hooked, 1);
  EXPECT_FALSE(printer.poweredOn());
  EXPECT_EQ(printer.receipts().at(0).lines.size(), 1u) << "the second line never printed";
  EXPECT_EQ(printer.receipts().at(0).end, Receipt::End::powerLost);
  printer.switchOn();
  EXPECT_EQ(command(checked("0$h")), "\x66");
  // The trigger does not fire again after the restart.
  EXPECT_EQ(command(checked("1;0$lBULKA\r1.500\rA/0.50/0.75/")), "\x66") << "switched off once only";
  EXPECT_EQ(hooked, 1);

  // A restart while the driver asks: on again by itself after the bytes it was sent while off.
  printer.switchOffAtFrame("$l", 1, {}, 3);
  EXPECT_EQ(command(checked("2;0$lBULKA\r1.500\rA/0.50/0.75/")), "");
  // The ENQ after the lost frame, then this DLE and ENQ, make the three bytes; none of them is
  // answered.
  EXPECT_EQ(feed(kDleByte + kEnquiry), "");
  EXPECT_TRUE(printer.poweredOn());
  // After coming back on by itself the printer has no receipt open; the second receipt was lost.
  EXPECT_EQ(feed(kEnquiry), "\x64");
  EXPECT_EQ(printer.receipts().at(1).end, Receipt::End::powerLost);
}

}  // namespace
}  // namespace dob::sim::thermal
