// The printer's operations against the simulated Giga: preparation at load, the abort sequence, reports and
// footer, drawer, connection test, the clock check and setting.
#include "plugins/elemis/operations.h"

#include <gtest/gtest.h>

#include "devbase/tests/serialfixture.h"
#include "platform/os/prompt.h"
#include "plugins/elemis/tests/printerfixture.h"

namespace plugelemis {
namespace {

using Texts = std::vector<std::string>;
using std::chrono::milliseconds;

const std::string kAbort2007 = "81";  // shown without its data

// Each test connects the simulated printer and sets the password 000 before building the
// operations.
class OperationsTest : public PrinterFixture {
protected:
  void SetUp() override {
    PrinterFixture::SetUp();
    connectPrinter();
    m_settings.password = "000";
  }
  // A fresh ElemisOperations per call whose clock reads m_now, so a test can move the computer's
  // time between operations.
  ElemisOperations operations() { return ElemisOperations(m_link, m_settings, [this] { return m_now; }); }

  PrinterSettings m_settings;
  CDateTime m_now{2024, 6, 15, 13, 30, 31};
};

// The login data is the cashier id then the password: 1 and 000 give 99 1000, as 7 and 951 give 99
// 7951 below.
TEST_F(OperationsTest, PreparationAsksTheStatusAndLogsTheCashierIn) {
  EXPECT_EQ(operations().prepare(), 0);
  EXPECT_EQ(newCommands(), (Texts{"47", "99 1000"}));
  EXPECT_TRUE(m_printer.loggedIn());
}

TEST_F(OperationsTest, ABusyPrinterIsAskedOnceMore) {
  // stateNext(0, 1) keeps the printer busy for one status query, which is repeated once before the
  // login; busy for two, preparation gives up with an error and never logs in.
  m_printer.stateNext(0, 1);
  EXPECT_EQ(operations().prepare(), 0);
  EXPECT_EQ(newCommands(), (Texts{"47 -> P0", "47", "99 1000"}));
  m_printer.stateNext(0, 2);
  EXPECT_EQ(operations().prepare(), -1);
  EXPECT_EQ(newCommands(), (Texts{"47 -> P0", "47 -> P0"}));
  EXPECT_EQ(numberedMessages(), Texts{"E|4352|Drukarka zaj\xea" "ta"});
}

TEST_F(OperationsTest, AWrongPasswordRefusesTheLoad) {
  // The printer expects another password, so the login is refused and reported.
  m_printer.setCashier('1', "123");
  EXPECT_EQ(operations().prepare(), -1);
  EXPECT_FALSE(m_printer.loggedIn());
  EXPECT_EQ(numberedMessages(), Texts{"E|61|Nieprawid\xb3owe has\xb3o kasjera"});
}

TEST_F(OperationsTest, ALoginRefusedForAnOpenDocumentEndsItAndTheLoadGoesOn) {
  struct Case {
    bool certification2007;
    Texts commands;
    std::vector<milliseconds> waits;
  };
  const Case cases[] = {
      {true, {"47", "99 1000 -> E65", kAbort2007, "39", "37"}, {}},
      {false, {"47", "99 1000 -> E65", "39", "37"}, {milliseconds(kAbortWaitMs)}},
  };
  for (const Case& c : cases) {
    m_printer.leaveReceiptOpen();
    m_settings.certification2007 = c.certification2007;
    // Only the waits recorded during this case are compared: with certification2007 the sequence
    // starts with 81 and has no wait; without it a single kAbortWaitMs wait takes the place of 81.
    const size_t waitsBefore = m_clock.sleeps().size();
    EXPECT_EQ(operations().prepare(), 0);
    EXPECT_EQ(newCommands(), c.commands);
    const std::vector<milliseconds> sleeps = m_clock.sleeps();
    EXPECT_EQ(std::vector<milliseconds>(sleeps.begin() + static_cast<long>(waitsBefore), sleeps.end()), c.waits);
    EXPECT_FALSE(m_printer.documentOpen());
    EXPECT_TRUE(m_printer.documents().back().cancelled);
  }
  EXPECT_EQ(messages(), Texts{});
}

TEST_F(OperationsTest, ARefusedAbortIsKeptOrReported) {
  m_settings.certification2007 = true;
  // Without the simulator the link reads these scripted frames in order.
  disconnectPrinter();  // scripted replies: 81 done, 39 refused with 9, 37 done
  incoming(sim::frame(1, "O0") + sim::frame(2, "E009") + sim::frame(3, "O0"));
  // The refusal of 39 does not fail the abort, yet its code stays pending on the link after 37
  // succeeds.
  EXPECT_EQ(operations().abortDocument(true), 0);
  EXPECT_EQ(m_link.pendingCode(), 9);  // the end command does not hide the refusal
  connectPrinter();
  m_printer.refuseNext(81, 81);
  // A refused 81 ends the abort at once with the error, before 39 and 37 are sent.
  EXPECT_EQ(operations().abortDocument(true), -1);
  EXPECT_EQ(newCommands(), Texts{"81 -> E81"});
  EXPECT_EQ(numberedMessages(), Texts{"E|81|Nieprawid\xb3owe dane polecenia anulowania"});
}

TEST_F(OperationsTest, TheCashiersPasswordNeverReachesTheDump) {
  DataFolderScope folder;
  dob::os::PromptRecorder prompts;
  CRS232 port;
  port.SetPort("/dev/fake-elemis-dump");
  dob::serial::FakeLine* line = nullptr;
  // The opener gives the port a fake line on the test's clock and keeps a pointer to it for the
  // device to drive.
  port.SetLineOpener([&](const std::string&, const dob::serial::LineSettings&, std::error_code&) {
    auto opened = std::make_unique<dob::serial::FakeLine>(&m_clock);
    line = opened.get();
    return std::unique_ptr<dob::serial::ISerialLine>(std::move(opened));
  });
  // The binary dump is named after the operation, which gives the file suffix searched for below.
  port.SetBinDump("Konfiguracja");
  ASSERT_EQ(port.Open(), 0);
  m_printer.setCashier('7', "951");
  m_settings.cashierId = '7';
  m_settings.password = "951";
  {
    dob::sim::FakeLineDevice device(m_printer, *line);
    ElemisLink link(port, 0);
    EXPECT_EQ(ElemisOperations(link, m_settings).prepare(), 0);
    // The write hook is cleared inside the scope, before the device is destroyed.
    line->setWriteHook(nullptr);
  }
  EXPECT_EQ(newCommands(), (Texts{"47", "99 7951"}));
  ASSERT_EQ(port.Close(), 0);

  const auto files = folder.filesEndingWith("_Konfiguracja.dmp");
  ASSERT_EQ(files.size(), 1u);
  const std::vector<uint8_t> dump = bytesOf(readFileBytes(files[0]));
  const std::vector<uint8_t> records =
      rc4Decipher(defaultDumpKeyBytes(), std::vector<uint8_t>(dump.begin() + 4, dump.end()));
  const std::string text(records.begin(), records.end());
  // The password digits must appear nowhere in the dump, while the login record must appear in the
  // masked form given.
  EXPECT_EQ(text.find("951"), std::string::npos);
  const std::string login = "\xaa\x55" "997****\xc0";
  EXPECT_NE(text.find(login), std::string::npos);  // the check byte is hidden too
}

TEST_F(OperationsTest, TheDailyReportEndsWithTheFooterWhenThereIsOne) {
  struct Case {
    std::string footer;
    Texts commands;
  };
  // Trailing spaces, tabs and line ends are trimmed, a blank footer sends no 34 at all, and a long
  // footer loses the 0xC0 byte and is cut to 32 characters.
  const Case cases[] = {
      {"Dzi\xea" "kujemy  \t\r\n", {"20", "34 Dzi\xea" "kujemy"}},
      {" \t ", {"20"}},
      {"", {"20"}},
      {"Zapraszamy \xc0ponownie, sklep czynny 8-20 codziennie", {"20", "34 Zapraszamy ponownie, sklep czynn"}},
  };
  for (const Case& c : cases) {
    m_settings.footer = c.footer;
    EXPECT_EQ(operations().raportFiskalny(), 0);
    EXPECT_EQ(newCommands(), c.commands) << c.footer;
  }
  // A refused report ends the operation before the footer; a refused footer fails it after the
  // report was printed.
  m_printer.refuseNext(20, 72);
  m_settings.footer = "Stopka";
  EXPECT_EQ(operations().raportFiskalny(), -1);
  EXPECT_EQ(newCommands(), Texts{"20 -> E72"});
  m_printer.refuseNext(34, 43);
  EXPECT_EQ(operations().raportFiskalny(), -1);
  EXPECT_EQ(newCommands(), (Texts{"20", "34 Stopka -> E43"}));
  EXPECT_EQ(numberedMessages(), (Texts{"E|72|Konieczno\x9c\xe6 wykonania raportu dobowego",
                                       "E|43|Nieprawid\xb3owy tekst stopki"}));
}

TEST_F(OperationsTest, PeriodicReportsForTheDataFilesRange) {
  loadDocument("RaportOkresowyPe\xb3ny", "<Data od=\"2024-01-01\" do=\"2024-03-31\"/>\r\n");
  m_settings.footer = "Stopka";
  EXPECT_EQ(operations().raportOkresowy(true), 0);
  EXPECT_EQ(operations().raportOkresowy(false), 0);
  // The range goes as ddmmyy from and to, then a byte 1 for the full report or 0 for the short
  // one, each report followed by the footer.
  EXPECT_EQ(newCommands(), (Texts{"22 010124310324\x01", "34 Stopka", "22 010124310324" + std::string(1, '\0'),
                                  "34 Stopka"}));
  EXPECT_EQ(m_printer.documents()[0].period, "010124-310324 pelny");
  m_printer.setFiscal(false);
  // On a non-fiscal printer 22 is refused with 35, command 91 follows, and the refusal is reported
  // as a message.
  EXPECT_EQ(operations().raportOkresowy(true), -1);
  EXPECT_EQ(newCommands(), (Texts{"22 010124310324\x01 -> E35", "91"}));
  EXPECT_EQ(messages(), Texts{"Wykonanie raportu okresowego mo\xbfliwe jest tylko w trybie fiskalnym"});
}

TEST_F(OperationsTest, DrawerAndConnectionTest) {
  EXPECT_EQ(operations().otwieranieSzuflady(), 0);
  EXPECT_EQ(operations().sprawdzeniePolaczenia(), 0);
  EXPECT_EQ(newCommands(), (Texts{"82", "47"}));
  EXPECT_EQ(m_printer.drawerOpenings(), 1);
  // The drawer command carries a single zero byte.
  EXPECT_EQ(m_printer.commands().back().data, std::string(1, '\0'));
  m_printer.refuseNext(82, 66);
  EXPECT_EQ(operations().otwieranieSzuflady(), -1);
  // The printer state set for the next status query makes the connection test fail with its
  // message.
  m_printer.stateNext(6);
  EXPECT_EQ(operations().sprawdzeniePolaczenia(), -1);
  EXPECT_EQ(messages(), (Texts{"Szuflada nie jest pod\xb3\xb9" "czona", "Drukarka od\xb3\xb9" "czona (off-line)"}));
}

TEST_F(OperationsTest, TheClockCheckWarnsFromAnHourOn) {
  struct Case {
    CDateTime printer;
    CDateTime computer;
    bool warned;
  };
  // The warning starts just past an hour: per the cases, 3599 seconds passes and 3601 warns, the
  // printer's seconds are left out, and a change of day warns.
  const Case cases[] = {
      {{2024, 6, 15, 12, 30, 10}, {2024, 6, 15, 13, 30, 31}, true},   // 3601
      {{2024, 6, 15, 12, 30, 45}, {2024, 6, 15, 13, 29, 59}, false},  // 3569: the printer's seconds do not count
      {{2024, 6, 15, 13, 30, 0}, {2024, 6, 15, 12, 30, 31}, false},   // 3599
      {{2024, 6, 15, 13, 30, 0}, {2024, 6, 15, 12, 30, 29}, true},    // 3601
      {{2024, 6, 14, 23, 59, 59}, {2024, 6, 15, 0, 0, 1}, true},      // another day
      {{2024, 6, 15, 13, 30, 31}, {2024, 6, 15, 13, 30, 31}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(clockDiffers(c.printer, c.computer), c.warned) << c.printer.GetHour() << ":" << c.printer.GetMinute();
  }
  // The printer reads 12:30:10 against the computer's 13:30:31, so the check succeeds but adds the
  // warning after the information text.
  m_printer.setTimeSource([] { return *sim::localTimeOf(2024, 6, 15, 12, 30, 10); });
  EXPECT_EQ(operations().sprawdzenieDatyICzasu(), 0);
  EXPECT_EQ(newCommands(), Texts{"41"});
  EXPECT_EQ(numberedMessages(),
            (Texts{"I|Odczytano dat\xea i czas z drukarki: 2024.06.15 12:30:10. Bie\xbf\xb9"
                   "ca data systemowa w komputerze: 2024.06.15 13:30:31",
                   "W|R\xf3\xbfnica czasu mi\xea" "dzy drukark\xb9 a komputerem jest wi\xeaksza ni\xbf 60 minut"}));
}

TEST_F(OperationsTest, TheClockIsSetToTheComputersWithinAnHour) {
  m_printer.setTimeSource([] { return *sim::localTimeOf(2024, 6, 15, 13, 0, 0); });
  EXPECT_EQ(operations().synchronizacjaDatyICzasu(), 0);
  // The time goes first as hhmmss, then the date as ddmmyy; the printer at 13:00:00 set to
  // 13:30:31 ends 30 minutes 31 seconds ahead of its source.
  EXPECT_EQ(newCommands(), (Texts{"4 133031", "42 150624"}));
  EXPECT_EQ(m_printer.clockOffset(), std::chrono::seconds(30 * 60 + 31));

  m_now = CDateTime(2024, 6, 15, 16, 0, 0);
  // At 16:00 the time command is refused with 73, being more than an hour from the printer's time,
  // and no date command follows.
  EXPECT_EQ(operations().synchronizacjaDatyICzasu(), -1);
  EXPECT_EQ(newCommands(), (Texts{"4 160000 -> E73"}));
  // ClearError resets the error state between the refused runs; the messages still collect from
  // all four runs.
  ClearError("");
  m_printer.refuseNext(4, 5);
  EXPECT_EQ(operations().synchronizacjaDatyICzasu(), -1);
  m_printer.refuseNext(42, 74);
  m_now = CDateTime(2024, 6, 15, 14, 0, 0);
  ClearError("");
  EXPECT_EQ(operations().synchronizacjaDatyICzasu(), -1);
  EXPECT_EQ(messages(), (Texts{"Ustawiono dat\xea i czas drukarki: 15.06.2024 13:30:31",
                               "Niedozwolona zmiana czasu, czas mo\xbfna zmieni\xe6 o +/-1 godzin\xea",
                               "Synchronizacja czasu musi by\xe6 wykonana przed wydrukiem fiskalnym.",
                               "Podana data jest wcze\x9cniejsza ni\xbf zaprogramowana"}));
}

}  // namespace
}  // namespace plugelemis
