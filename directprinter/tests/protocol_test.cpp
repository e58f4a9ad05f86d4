// The printer's protocol on the fake line: the status check after a command, the time-out limit of the
// confirmation time, the mechanism polling with its prompts, the causes of a give-up, opening the port and the
// dump's name.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>

#include "directprinter/tests/thermalbench.h"

namespace {

using namespace directprintertest;
using Calls = std::vector<std::string>;

class ProtocolTest : public ::testing::Test {
 protected:
  // Every test here drives the CThermalProtocol of the bench's printer. run() and command() turn a
  // give-up into its code, so each test compares codes instead of catching exceptions itself.
  CThermalProtocol& protocol() { return *bench.printer.protocol(); }
  // Runs the exchange; the code it threw, or nothing.
  std::optional<int32_t> run(const std::function<void()>& exchange) {
    try {
      exchange();
      return std::nullopt;
    } catch (const CPrtclException& e) {
      // A give-up is expected to have unwound every nested retry, so the depth is checked at the
      // moment the code is caught.
      EXPECT_EQ(protocol().nestingDepth(), 0);
      return e.m_code;
    }
  }
  std::optional<int32_t> command() {
    // The error-mode command goes through checkAfterFailure. The written bytes in later tests show
    // its frame (with #e) followed by the enquiry bytes that wait for its confirmation.
    CErrorModeCommand errorMode;
    return run([&] { protocol().checkAfterFailure(errorMode); });
  }
  size_t countWritten(char byte) const {
    // This counts over everything the bench's line has received since connecting, so repeated
    // command() calls in one test add up.
    const std::string written = bench.written();
    return static_cast<size_t>(std::count(written.begin(), written.end(), byte));
  }
  bool has(const std::string& call) const {
    // This is an exact match against the recorded status calls; calling bench.status.clear()
    // restricts it to the calls made afterwards.
    const Calls calls = bench.status.calls();
    return std::find(calls.begin(), calls.end(), call) != calls.end();
  }

  PrinterBench bench;
};

TEST_F(ProtocolTest, TheStatusByteAfterACommand) {
  // Each row is one status byte the printer may answer the enquiry with. receiptOpen is set before
  // the command and compared after it, because the byte can close an open receipt.
  struct Case {
    const char* what;
    char statusByte;
    uint8_t receiptOpen;
    int printerError;  // what the error request answers
    std::optional<int32_t> thrown;
    const char* description;  // "" for none
    uint8_t receiptOpenAfter;
  };
  // Printer errors become codes 1000 higher: error 17 gives 0x800003F9 (0x3F9 = 1017, shown as
  // "#1017") and error 15 gives 0x3F7 = 1015. With status byte 0x60, error 0 gives 0x3E8 = 1000
  // and error 99 gives 0x44B = 1099, and both are described as "#1300".
  const Case cases[] = {
      {"carried out, no receipt", 0x04, 0, 0, std::nullopt, "", 0},
      {"carried out byte while a receipt is open", 0x04, 1, 0, prtclCode(0x800004B3), "Opis(#1203, 800004B3)", 0},
      {"carried out during a receipt", 0x06, 1, 0, std::nullopt, "", 1},
      {"error 17 during a receipt", 0x02, 1, 17, prtclCode(0x800003F9), "Opis(#1017, 800003F9)", 1},
      {"error without a text", 0x00, 0, 15, prtclCode(0x800003F7), "Opis(#1015, 800003F7)", 0},
      {"error number 0", 0x60, 0, 0, prtclCode(0x800003E8), "Opis(#1300, 800003E8)", 0},
      {"error number 99", 0x60, 0, 99, prtclCode(0x8000044B), "Opis(#1300, 8000044B)", 0},
  };
  for (const Case& c : cases) {
    // Each row gets a fresh bench, so one row's injected error, receipt flag and recorded status
    // calls cannot reach the next row.
    PrinterBench fresh;
    ASSERT_TRUE(fresh.connect());
    CThermalProtocol& prtcl = *fresh.printer.protocol();
    prtcl.receiptOpen = c.receiptOpen;
    // An error is scripted only when it is non-zero; in the other rows the simulated printer
    // answers the error request by itself.
    if (c.printerError != 0) fresh.simulated.failNext("#e", c.printerError);
    fresh.simulated.answerNextEnquiryWith(std::string(1, c.statusByte));
    std::optional<int32_t> thrown;
    try {
      CErrorModeCommand errorMode;
      prtcl.checkAfterFailure(errorMode);
    } catch (const CPrtclException& e) {
      thrown = e.m_code;
    }
    EXPECT_EQ(thrown, c.thrown) << c.what;
    EXPECT_EQ(prtcl.receiptOpen, c.receiptOpenAfter) << c.what;
    const Calls calls = fresh.status.calls();
    // An empty description means the row expects no description call, so described must then be
    // false.
    const bool described = std::find(calls.begin(), calls.end(), c.description) != calls.end();
    EXPECT_EQ(described, *c.description != 0) << c.what;
    // The error request "0#s" is written exactly when a code other than 0x800004B3 is thrown. The
    // carried-out byte during an open receipt gives up without asking the printer for its error.
    const bool asked = fresh.written().find("0#s") != std::string::npos;
    EXPECT_EQ(asked, c.thrown && *c.thrown != prtclCode(0x800004B3)) << c.what;
  }
}

TEST_F(ProtocolTest, TwoMinutesOfConfirmationAllowTwelveTimeOuts) {
  // The bench's two minutes of confirmation, at a 10000 ms read time-out, give a limit of 12 (the
  // TimeoutLimit table has the same case). The 13th unanswered enquiry is therefore the one that
  // gives up.
  ASSERT_TRUE(bench.connect());
  // More enquiries are silenced than the limit can use, so the give-up comes from the limit and
  // not from an answer.
  bench.simulated.silenceNextEnquiries(1000);
  EXPECT_EQ(command(), prtclCode(0x8000000E));
  EXPECT_EQ(countWritten('\x05'), 13u) << "the thirteenth time-out gives up";
  EXPECT_EQ(protocol().m_timeoutLimit, 0u) << "the limit holds only while the enquiry waits";
  // There are twelve mechanism polls for thirteen enquiries: no poll follows the time-out that
  // gives up.
  EXPECT_EQ(countWritten('\x10'), 12u) << "the mechanism asked after each of the others";
  EXPECT_TRUE(has("KodStatusOpis(8000000E)"));
  // A printer that never answers is neither out of paper nor reporting a mechanism error, so no
  // prompt is shown.
  EXPECT_TRUE(bench.prompts.prompts().empty());
}

// The confirmation time is the enquiry's alone: a request after a confirmed command that is not answered gives up at
// its first time-out, as one before any command does.
TEST_F(ProtocolTest, AfterAConfirmedCommandAnUnansweredRequestGivesUpAtItsFirstTimeOut) {
  ASSERT_TRUE(bench.connect());
  // The command is confirmed first, so the next request runs after the confirmation-time limit has
  // been dropped.
  EXPECT_EQ(command(), std::nullopt);
  EXPECT_EQ(protocol().m_timeoutLimit, 0u);
  bench.device->faultNextReply(dob::sim::Fault::silence());
  const auto clock = bench.clock.now();
  CClockReadCommand read;
  CClockReply reply;
  EXPECT_EQ(run([&] { protocol().sendReceive(read, reply); }), prtclCode(0x8000000E));
  // The manual clock moves only by time-outs, so the elapsed time counts them: exactly one byte
  // time-out.
  EXPECT_EQ(bench.clock.now() - clock, std::chrono::milliseconds(kPrinterByteTimeoutMs)) << "one time-out, not 13";
}

// A printer that lost one answer to an enquiry answers the next: the command stands confirmed after one more
// read time-out at most, instead of waiting for a second answer until the confirmation time is over.
TEST_F(ProtocolTest, ALostAnswerToTheEnquiryCostsOneRetryAndTheCommandStandsConfirmed) {
  ASSERT_TRUE(bench.connect());
  // Only the first enquiry goes unanswered: two ENQ bytes with one mechanism poll between them,
  // and no time-out description.
  bench.simulated.silenceNextEnquiries(1);
  const auto clock = bench.clock.now();
  EXPECT_EQ(command(), std::nullopt);
  EXPECT_EQ(countWritten('\x05'), 2u);
  EXPECT_EQ(countWritten('\x10'), 1u);
  EXPECT_LE(bench.clock.now() - clock, std::chrono::milliseconds(2 * kPrinterByteTimeoutMs));
  EXPECT_FALSE(has("KodStatusOpis(8000000E)"));
}

TEST_F(ProtocolTest, PaperOutPromptsOnceAndGivesUpOnceAsNoPaper) {
  ASSERT_TRUE(bench.connect());
  bench.simulated.setPaperOut(true);
  // Paper out ends the command with its own code, described as #1204, and shows one informational
  // prompt. The prompt text is compared only on its first 28 characters.
  EXPECT_EQ(command(), prtclCode(0x800004B4));
  ASSERT_EQ(bench.prompts.prompts().size(), 1u);
  EXPECT_EQ(bench.prompts.prompts()[0].style, MB_OK | MB_ICONINFORMATION);
  EXPECT_EQ(bench.prompts.prompts()[0].text.substr(0, 28), "W drukarce zabrak\xB3o papieru.");
  EXPECT_TRUE(has("Opis(#1204, 800004B4)"));
  // The paper is still out: the next exchange shows no new prompt and ends as a broken connection.
  bench.status.clear();
  EXPECT_EQ(command(), prtclCode(0x8000000E));
  EXPECT_EQ(bench.prompts.prompts().size(), 1u);
  EXPECT_FALSE(has("Opis(#1204, 800004B4)"));
  EXPECT_TRUE(has("KodStatusOpis(8000000E)"));
}

TEST_F(ProtocolTest, AMechanismErrorPromptsAndGivesUpAsSuch) {
  ASSERT_TRUE(bench.connect());
  bench.simulated.setMechanismError(true);
  // A mechanism error works like paper out: one prompt, its own code, and the description #1205.
  EXPECT_EQ(command(), prtclCode(0x800004B5));
  ASSERT_EQ(bench.prompts.prompts().size(), 1u);
  EXPECT_EQ(bench.prompts.prompts()[0].text.substr(0, 28), "B\xB3\xB9" "d mechanizmu drukuj\xB9" "cego.");
  EXPECT_TRUE(has("Opis(#1205, 800004B5)"));
}

TEST_F(ProtocolTest, PaperLoadedDuringThePromptCompletesTheCommand) {
  ASSERT_TRUE(bench.connect());
  bench.simulated.runOutOfPaperAtNext("#e");
  int shown = 0;
  // The prompt backend stands in for the user. It counts prompts and loads paper before answering
  // OK, so the polling then finds the printer ready and the command completes.
  const dob::os::PromptBackend previous = dob::os::setPromptBackend([&](const std::string&, const std::string&, UINT) {
    ++shown;
    bench.simulated.loadPaper();
    return IDOK;
  });
  EXPECT_EQ(command(), std::nullopt);
  // The previous backend is restored before the assertions, because the stub captures this test's
  // locals by reference.
  dob::os::setPromptBackend(previous);
  EXPECT_EQ(shown, 1);
  // Two ENQ bytes and nothing left unread: the enquiry is repeated once after the prompt, and both
  // of the printer's answers are consumed.
  EXPECT_EQ(countWritten('\x05'), 2u);
  EXPECT_EQ(bench.line->pendingIncoming(), 0u) << "both answers of the printer taken";
  // The command ends with no printer error left in the simulated printer.
  EXPECT_EQ(bench.simulated.lastError(), 0);
}

TEST_F(ProtocolTest, MechanismAnswersDecideThePrompts) {
  // Without the simulated printer, the bench's line answers only what is queued here, item by
  // item.
  bench.simulatedPrinter = false;
  ASSERT_TRUE(bench.connect());
  // No answer, paper out (prompt), no answer, all well (flags cleared), no answer, paper out (prompt again), then the
  // printer answers the ENQ and the three kept ones.
  bench.line->queueSilence();
  bench.line->queueIncoming("\x72");
  bench.line->queueSilence();
  bench.line->queueIncoming("\x70");
  bench.line->queueSilence();
  bench.line->queueIncoming("\x72");
  bench.line->queueIncoming("\x64\x64\x64\x64");
  EXPECT_EQ(command(), std::nullopt);
  EXPECT_EQ(bench.prompts.prompts().size(), 2u);
  // There are three polls, one after each queued silence, and two prompts for the two paper-out
  // answers.
  EXPECT_EQ(countWritten('\x10'), 3u);
}

TEST_F(ProtocolTest, AnAnswerThatIsNoMechanismStatusChangesNothing) {
  bench.simulatedPrinter = false;
  ASSERT_TRUE(bench.connect());
  bench.line->queueSilence();
  // 0x41 is not a mechanism answer, so it raises no prompt and sets no paper flag. The written
  // bytes show one poll and then the enquiry again.
  bench.line->queueIncoming("\x41\x64\x64");
  EXPECT_EQ(command(), std::nullopt);
  EXPECT_TRUE(bench.prompts.prompts().empty());
  EXPECT_EQ(bench.written(), "\x1bP1#e88\x1b\\\x05\x10\x05");
  EXPECT_EQ(protocol().paperPromptShown, 0);
}

TEST_F(ProtocolTest, WithoutPollingATimeOutSendsTheRequestAgainAtOnce) {
  bench.simulatedPrinter = false;
  ASSERT_TRUE(bench.connect());
  // dlePolling 0 turns the mechanism poll off: the expected bytes hold two ENQ bytes with nothing
  // between them.
  protocol().dlePolling = 0;
  bench.line->queueSilence();
  bench.line->queueIncoming("\x64\x64");
  EXPECT_EQ(command(), std::nullopt);
  EXPECT_EQ(bench.written(), "\x1bP1#e88\x1b\\\x05\x05");
}

TEST_F(ProtocolTest, ATimeOutWhileAConfirmationIsExpectedNamesIt) {
  ASSERT_TRUE(bench.connect());
  bench.simulated.silenceNextEnquiries(1000);
  // With confirmationExpected set by hand, the same silent printer gives up with 0x800004B0 and
  // "#1200" instead of the time-out code and its description.
  protocol().confirmationExpected = 1;
  EXPECT_EQ(command(), prtclCode(0x800004B0));
  EXPECT_TRUE(has("Opis(#1200, 800004B0)"));
  EXPECT_FALSE(has("KodStatusOpis(8000000E)"));
  // Disconnecting and connecting again must reset confirmationExpected to 0.
  bench.printer.disconnect();
  ASSERT_TRUE(bench.connect()) << "opening again";
  EXPECT_EQ(protocol().confirmationExpected, 0);
}

TEST_F(ProtocolTest, APortThatDoesNotOpen) {
  // This opener always fails with ENODEV. connect throws 0x80000011 while the protocol keeps
  // 0x80000022 as its own result, and nothing reaches the status sink.
  bench.printer.protocol()->port()->setLineOpener(
      [](const std::string&, const dob::serial::LineSettings&, std::error_code& error) {
        error = std::make_error_code(std::errc::no_such_device);
        return std::unique_ptr<dob::serial::ISerialLine>();
      });
  try {
    bench.printer.connect();
    ADD_FAILURE() << "opened";
  } catch (const CPrtclException& e) {
    EXPECT_EQ(e.m_code, prtclCode(0x80000011));
  }
  EXPECT_EQ(protocol().getResult(), prtclCode(0x80000022));
  EXPECT_EQ(bench.status.calls(), Calls{}) << "the printer thread describes it";
}

TEST_F(ProtocolTest, ThePortTakesThePrintersSettings) {
  struct Case {
    const char* model;
    uint8_t lineControl;
  };
  // The two models share the same settings. Only kTemo turns on DTR and RTS control; the other
  // values come from the settings (speed 19200) or stay fixed for both models.
  for (const Case& c : {Case{kThermal, 0}, Case{kTemo, 1}}) {
    thermal::CCzConfigDataThermal settings = plainSettings();
    settings.predkosc = 19200;
    PrinterBench printer(c.model, settings);
    // setMedium picks the port and read() rebuilds the configuration, which is then made current
    // before connecting.
    printer.configuration.setMedium("COM3");
    printer.configuration.read();
    thermal::setCurrentConfig(printer.configuration.config.get());
    ASSERT_TRUE(printer.connect());
    const CSerialPort::Settings& port = printer.printer.protocol()->port()->settings;
    EXPECT_EQ(port.portName, "COM3");
    EXPECT_EQ(port.speed, 19200u);
    EXPECT_EQ(port.parity, 0);
    EXPECT_EQ(port.stopBits, 0);
    EXPECT_EQ(port.dataBits, 8);
    EXPECT_EQ(port.readTimeout, 10000u);
    EXPECT_EQ(port.writeTimeout, 10000u);
    EXPECT_EQ(port.xonXoffOutput, 1);
    EXPECT_EQ(port.dtrControl, c.lineControl) << c.model;
    EXPECT_EQ(port.rtsControl, c.lineControl) << c.model;
  }
}

TEST_F(ProtocolTest, TheDumpIsNamedForTheDeviceWhenItIsAskedFor) {
  PrivateFolder folder;
  bench.configuration.folder = folder.path().string();
  bench.configuration.name = "Drukarka";
  // With dump off, the name is empty even though the folder and the device name are set.
  EXPECT_EQ(protocol().buildDumpFileName(), "");
  bench.configuration.dump = true;
  bench.configuration.read();
  thermal::setCurrentConfig(bench.configuration.config.get());
  const std::string name = protocol().buildDumpFileName();
  const std::string prefix = folder.path().string() + "/Drukarka - ";
  // The name is the folder, "/Drukarka - ", twelve further characters and ".dmp". The twelve
  // characters are only counted, not compared.
  ASSERT_EQ(name.size(), prefix.size() + 12 + 4) << name;
  EXPECT_EQ(name.substr(0, prefix.size()), prefix);
  EXPECT_EQ(name.substr(name.size() - 4), ".dmp");
  ASSERT_TRUE(bench.connect());
  bench.printer.disconnect();
  int dumps = 0;
  // One connect and disconnect must leave exactly one file with that prefix and extension in the
  // folder.
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    const std::string file = entry.path().filename().string();
    dumps += file.rfind("Drukarka - ", 0) == 0 && entry.path().extension() == ".dmp";
  }
  EXPECT_EQ(dumps, 1) << "the connection wrote its dump";
}

}  // namespace
