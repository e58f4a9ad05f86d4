// The printer operations on the fake line with the simulated printer: identification, receipts by model and
// setting, failures and what they cancel, the goods check, reports, drawer, clock and the special functions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <iterator>
#include <system_error>
#include <map>
#include <vector>

#include <sys/stat.h>

#include "directprinter/goods.h"
#include "directprinter/receiptjournal.h"
#include "directprinter/tests/thermalbench.h"
#include "platform/os/files.h"
#include "platform/os/linejournal.h"
#include "simulators/thermal/linefault.h"

namespace {

using namespace directprintertest;
using Calls = std::vector<std::string>;
using Frames = std::vector<std::string>;
using dob::sim::thermal::Receipt;

std::string checked(const std::string& body) {
  char check[3];
  std::snprintf(check, sizeof check, "%02X", computeCheckCode(body));
  return body + check;
}

bool contains(const Calls& calls, const std::string& call) {
  return std::find(calls.begin(), calls.end(), call) != calls.end();
}

// A bench whose simulated printer is the configured model.
class Bench : public PrinterBench {
 public:
  explicit Bench(const std::string& model = kThermal, thermal::CCzConfigDataThermal settings = plainSettings(),
                 std::string firmware = "1.10")
      : PrinterBench(model, settings) {
    simulated.setTypeText(kTypeTexts.at(model));
    simulated.setFirmwareVersion(std::move(firmware));
    EXPECT_TRUE(connect());
  }
  // Identifies the printer and forgets the frames of it.
  void identify() {
    EXPECT_TRUE(printer.identifyPrinterModel());
    newFrames();
  }
  // The document with the lines of the receipts below: BULKA, a discounted Mąka, a bottle issued and one returned.
  std::unique_ptr<CDokumentThermal> document() {
    auto doc = std::make_unique<CDokumentThermal>(configuration.config->MapaVAT());
    doc->numer = "FV/2023/ABCD/0001";
    doc->kasjer = {7, "Jan", "Kowalski"};
    doc->brutto = cents(575);
    doc->opakowaniaWydane = cents(100);
    doc->opakowaniaZwrocone = cents(50);
    doc->gotowka = cents(500);
    doc->karta = cents(125);
    doc->pozycje.Dodaj(std::make_unique<CPozycjaDokumentu>(position("BULKA", 1500, 'A', 50)));
    CPozycjaDokumentu flour = position("M\xB9ka", 2000, 'B', 300);
    flour.cenaBruttoPoRabacie = cents(250);
    flour.wartoscBruttoPoRabacie = cents(500);
    doc->pozycje.Dodaj(std::make_unique<CPozycjaDokumentu>(flour));
    doc->opakowania.Dodaj(std::make_unique<CPozycjaDokumentu>(position("Butelka", 2000, 'A', 50, 4)));
    doc->opakowania.Dodaj(std::make_unique<CPozycjaDokumentu>(position("Butelka", -1000, 'A', 50, 4)));
    return doc;
  }
  bool print(CDokumentThermal& doc) { return printDocument(printer, doc); }
};

thermal::CCzConfigDataThermal receiptSettings(bool payments) {
  thermal::CCzConfigDataThermal settings = plainSettings();
  settings.linie[0] = "Dzi\xEAkujemy";
  settings.drukowanieRabatow = true;
  settings.drukowanieNumeruTransakcji = true;
  settings.drukowanieFormPlatnosci = payments;
  return settings;
}

// ---- Identification -------------------------------------------------------------------------------------------

TEST(PrinterIdentification, ByModel) {
  struct Case {
    const char* model;
    bool copyOnOriginal;
    Frames frames;
  };
  const Case cases[] = {
      {kThermal, false, {"#vAA", "1#e88", "0#a8D"}},
      {kTemo, true, {"#vAA", "1#e88", "1#a8C"}},
      {kProfit, false, {"#vAA", "1#e88"}},
      {kMarket, true, {"#vAA", "1#e88"}},
  };
  for (const Case& c : cases) {
    thermal::CCzConfigDataThermal settings = plainSettings();
    settings.drukowanieNiefiskalnychNaOryginale = c.copyOnOriginal;
    Bench bench(c.model, settings, "2.03");
    EXPECT_TRUE(bench.printer.identifyPrinterModel()) << c.model;
    EXPECT_EQ(bench.newFrames(), c.frames) << c.model;
    EXPECT_EQ(bench.written().substr(0, 1), "\x05") << "the status byte first";
    EXPECT_EQ(bench.printer.firmwareVersion(), "2.03");
    EXPECT_EQ(bench.result.type, kResultSuccess);
    for (const std::string& call : bench.status.calls()) EXPECT_EQ(call, "WyzerujSzum()") << c.model;
  }
}

TEST(PrinterIdentification, AnotherModelIsAWarningAndTheJobGoesOn) {
  Bench bench;
  bench.simulated.setTypeText("POSNET THERMAL");
  EXPECT_TRUE(bench.printer.identifyPrinterModel());
  EXPECT_EQ(bench.result.type, kResultWarning);
  const Calls calls = bench.status.calls();
  EXPECT_TRUE(contains(calls, "Typ(2)"));
  EXPECT_TRUE(contains(calls, "Opis(Wykryto inny typ drukarki - \"POSNET THERMAL\". Sterownik dedykowany dla drukarki "
                              "\"POSNET THERMAL\"., 400004B2)"));
  EXPECT_EQ(bench.newFrames(), (Frames{"#vAA", "1#e88", "0#a8D"}));
}

TEST(PrinterIdentification, APrinterOffLineIsNamed) {
  // Out of paper before the status byte, or after it (while the identification is printed): the printer keeps its
  // answers and tells DLE it is off line.
  for (bool afterTheStatusByte : {false, true}) {
    Bench bench;
    if (afterTheStatusByte) {
      bench.simulated.runOutOfPaperAtNext("#v");
    } else {
      bench.simulated.setPaperOut(true);
    }
    EXPECT_FALSE(bench.printer.identifyPrinterModel());
    EXPECT_EQ(bench.result.type, kResultError);
    EXPECT_TRUE(contains(bench.status.calls(), "Opis(#1208, 800004B8)")) << afterTheStatusByte;
    EXPECT_TRUE(bench.prompts.prompts().empty()) << "no time-out may wait during the identification";
  }
}

TEST(PrinterIdentification, APrinterOnLineIsNotCalledOffLine) {
  Bench bench;
  bench.simulated.silenceNextEnquiries(1);  // the status byte does not come; the printer itself is well
  EXPECT_FALSE(bench.printer.identifyPrinterModel());
  EXPECT_FALSE(contains(bench.status.calls(), "Opis(#1208, 800004B8)"));
  EXPECT_TRUE(contains(bench.status.calls(), "KodStatusOpis(8000000E)"));
}

// ---- What became of earlier receipts ------------------------------------------------------------------------

const char* const kCancelledInPrinter = "Opis(Paragon otwarty w drukarce zosta\xB3 anulowany., 400004BB)";

// A receipt an earlier job (or another run) left open in the printer is cancelled when the next job identifies the
// printer, before anything else is sent, and the host is told.
TEST(PrinterEarlierReceipts, AReceiptLeftOpenIsCancelledAtTheStartOfTheNextJob) {
  Bench bench;
  auto doc = bench.document();
  bench.printer.setDocument(doc.get());
  ASSERT_TRUE(bench.printer.beginReceipt());
  ASSERT_TRUE(bench.printer.addReceiptLine(*doc->pozycje.Pobierz()));
  bench.printer.setDocument(nullptr);
  bench.newFrames();
  bench.status.clear();
  EXPECT_TRUE(bench.printer.identifyPrinterModel());
  EXPECT_EQ(bench.newFrames(), (Frames{"#vAA", checked("0$eK1\r \r"), "1#e88", "0#a8D"}));
  EXPECT_TRUE(contains(bench.status.calls(), kCancelledInPrinter));
  EXPECT_EQ(bench.simulated.receipts().at(0).end, Receipt::End::cancelled);
  EXPECT_EQ(bench.result.type, kResultSuccess);
}

// A line whose confirmation never comes (the printer does not answer within the confirmation time): the driver
// asks the printer afterwards and cancels the receipt it still holds open.
TEST(PrinterEarlierReceipts, AfterAFailedTransmissionInAReceiptAnOpenReceiptIsCancelled) {
  Bench bench;
  auto doc = bench.document();
  bench.printer.setDocument(doc.get());
  ASSERT_TRUE(bench.printer.beginReceipt());
  bench.simulated.silenceNextEnquiries(13);  // the line's confirmation, 12 time-outs of two minutes, then one more
  EXPECT_FALSE(bench.printer.addReceiptLine(*doc->pozycje.Pobierz()));
  EXPECT_TRUE(contains(bench.status.calls(), "KodStatusOpis(8000000E)"));
  EXPECT_TRUE(contains(bench.status.calls(), kCancelledInPrinter));
  EXPECT_EQ(bench.simulated.receipts().at(0).end, Receipt::End::cancelled);
  EXPECT_FALSE(bench.simulated.receiptOpen());
  EXPECT_EQ(bench.result.type, kResultError);
}

// The receipt of the document up to its end: start, every line, every package.
void printUpToTheEnd(Bench& bench, CDokumentThermal& doc) {
  bench.printer.setDocument(&doc);
  ASSERT_TRUE(bench.printer.beginReceipt());
  while (CPozycjaDokumentu* item = doc.pozycje.Pobierz()) {
    ASSERT_TRUE(bench.printer.addReceiptLine(*item));
    doc.pozycje.Przesun();
  }
  ASSERT_TRUE(bench.printer.beginPackages());
  while (CPozycjaDokumentu* item = doc.opakowania.Pobierz()) {
    ASSERT_TRUE(bench.printer.addPackageLine(*item));
    doc.opakowania.Przesun();
  }
}

// A receipt whose end the journal names but which never reached the printer (its run was killed there): the receipt
// open in the printer, "zaplata" the journal's last word on it.
void endNeverSent(Bench& bench, CDokumentThermal& doc) {
  printUpToTheEnd(bench, doc);
  std::error_code error;
  ASSERT_TRUE(bench.printer.receiptJournal().record("zaplata", error));
}

// The state the device's journal gives the document of `number` started last, or "-" when it holds none unconfirmed.
std::string journalled(Bench& bench, const std::string& number) {
  const std::vector<directprinter::ReceiptDocument> documents = bench.printer.receiptJournal().ofNumber(number);
  return documents.empty() ? "-" : documents.back().state;
}

// Another job on the same bench: the port closed and opened again, the status forgotten.
void nextJob(Bench& bench) {
  bench.printer.setDocument(nullptr);
  bench.printer.disconnect();
  bench.result = CPrinterJobResult{};
  bench.status.clear();
  ASSERT_TRUE(bench.connect());
}

const char kNumber[] = "FV/2023/ABCD/0001";

// How often the user was told that the printer cannot tell whether it registered the receipt of `number`.
long toldLeftToTheUser(const Calls& calls, const std::string& number) {
  const std::string start =
      "Opis(Nie mo\xBFna ustali\xE6, czy drukarka zarejestrowa\xB3" "a paragon \"" + number + "\": nie ma go ju\xBF otwartego";
  const std::string end = ", 800004C2)";
  return std::count_if(calls.begin(), calls.end(), [&](const std::string& call) {
    return call.rfind(start, 0) == 0 && call.find("Sprawd\x9F kopi\xEA paragonu w drukarce") != std::string::npos &&
           call.size() > end.size() && call.compare(call.size() - end.size(), end.size(), end) == 0;
  });
}
bool leftToTheUser(const Calls& calls, const std::string& number) { return toldLeftToTheUser(calls, number) > 0; }

// The document's retry in a job of its own: refused with no answer while its registration is left to the user.
void retryIsRefusedUntilTheVerdict(Bench& bench, CDokumentThermal& doc) {
  nextJob(bench);
  bench.identify();
  bench.status.clear();
  bench.printer.setDocument(&doc);
  EXPECT_TRUE(bench.printer.answerFromJournal()) << "not printed again";
  EXPECT_EQ(bench.printer.receiptOutcome(), ReceiptOutcome::unknown) << "no answer";
  EXPECT_EQ(bench.result.registered, 0);
  EXPECT_EQ(bench.result.type, kResultError);
  EXPECT_TRUE(leftToTheUser(bench.status.calls(), doc.numer)) << ::testing::PrintToString(bench.status.calls());
}

// The user's verdict on the document of `number` left to it, as the host records it after checking the printer's copy.
void recordVerdict(Bench& bench, const std::string& number, bool registered) {
  const std::vector<directprinter::ReceiptDocument> documents = bench.printer.receiptJournal().ofNumber(number);
  ASSERT_EQ(documents.size(), 1u);
  const std::string& identity = documents.front().identity;
  std::error_code error;
  ASSERT_TRUE(bench.printer.receiptJournal().record(identity, registered ? "zarejestrowany" : "anulowany", error));
  ASSERT_TRUE(bench.printer.receiptJournal().confirm(identity, error));
}

// The next job finds the end's receipt closed in the printer, before its first command: the printer says the same of
// a registered receipt and of one it lost when it was switched off and on, so the document is left to the user, the
// job goes on, and the document's retry is refused with no answer.
void nextJobLeavesTheReceiptToTheUser(Bench& bench, CDokumentThermal& doc) {
  nextJob(bench);
  bench.newFrames();
  EXPECT_TRUE(bench.printer.identifyPrinterModel());
  EXPECT_EQ(bench.newFrames().front(), "#vAA") << "asked before the first command";
  EXPECT_EQ(journalled(bench, kNumber), "nieustalony");
  bench.printer.setDocument(&doc);
  EXPECT_TRUE(bench.printer.answerFromJournal()) << "the retry in that job, refused";
  EXPECT_EQ(bench.printer.receiptOutcome(), ReceiptOutcome::unknown);
  EXPECT_EQ(toldLeftToTheUser(bench.status.calls(), kNumber), 1) << ::testing::PrintToString(bench.status.calls());
  retryIsRefusedUntilTheVerdict(bench, doc);
}

// An end the printer did not confirm at once: the status byte that comes after a silence says "closed, last command
// carried out" both when the printer registered the receipt and when it was switched off and on as the end came and
// lost it. Either way the host hears no answer, the document waits for the user's verdict (its retry refused, other
// documents printed), and the verdict decides: registered once.
TEST(PrinterEarlierReceipts, AnEndNotConfirmedAtOnceIsLeftToTheUserWhateverThePrinterDid) {
  struct Case {
    const char* what;
    bool restarted;  // switched off as the end came, on again while the driver asked; else its answers were lost
  };
  for (const Case c : {Case{"answers lost", false}, Case{"restarted as the end came", true}}) {
    SCOPED_TRACE(c.what);
    Bench bench;
    auto doc = bench.document();
    printUpToTheEnd(bench, *doc);
    if (c.restarted) {
      bench.simulated.switchOffAtFrame("$y", 1, {}, 3);
    } else {
      bench.simulated.silenceNextEnquiries(13);
    }
    bench.newFrames();
    EXPECT_FALSE(bench.printer.endReceipt());
    EXPECT_EQ(bench.result.registered, 0);
    EXPECT_EQ(bench.result.type, kResultError);
    EXPECT_EQ(bench.printer.receiptOutcome(), ReceiptOutcome::unknown);
    EXPECT_TRUE(leftToTheUser(bench.status.calls(), kNumber)) << ::testing::PrintToString(bench.status.calls());
    EXPECT_EQ(bench.simulated.registeredCount(), c.restarted ? 0u : 1u);
    EXPECT_EQ(journalled(bench, kNumber), "nieustalony");
    bench.printer.receiptToldToHost();
    EXPECT_EQ(journalled(bench, kNumber), "nieustalony") << "an undetermined outcome is not confirmed";

    retryIsRefusedUntilTheVerdict(bench, *doc);
    nextJob(bench);
    bench.identify();
    auto other = bench.document();
    other->numer = "FV/2023/ABCD/0002";
    bench.printer.setDocument(other.get());
    EXPECT_FALSE(bench.printer.answerFromJournal()) << "another document is printed";
    EXPECT_TRUE(bench.print(*other));
    EXPECT_EQ(bench.result.registered, 1);
    EXPECT_EQ(journalled(bench, kNumber), "nieustalony");

    recordVerdict(bench, kNumber, !c.restarted);
    nextJob(bench);
    bench.identify();
    bench.printer.setDocument(doc.get());
    EXPECT_FALSE(bench.printer.answerFromJournal());
    if (c.restarted) {
      auto again = bench.document();
      EXPECT_TRUE(bench.print(*again));
      EXPECT_EQ(bench.result.registered, 1);
    }
    EXPECT_EQ(bench.simulated.registeredCount(), 2u) << "each document registered once";
  }
}

// The paper runs out as the end is printed: the printer keeps the end and the status request, and answers the
// mechanism request with no paper; the user puts paper in and closes the prompt, and when the driver asks again the
// printer ends the receipt and answers both status requests. It answered every request of the wait: the receipt is
// registered and the drawer opened. Switched off and on while the paper was changed, the printer lost the receipt and
// the request it kept, and then says the same of its last command: that receipt is left to the user.
TEST(PrinterEarlierReceipts, APaperOutDuringTheEndIsRegisteredAndARestartDuringItLeftToTheUser) {
  for (const bool restarted : {false, true}) {
    SCOPED_TRACE(restarted ? "switched off and on while the paper was changed" : "paper changed");
    thermal::CCzConfigDataThermal settings = plainSettings();
    settings.otwieranieSzuflady = true;
    Bench bench(kThermal, settings);
    auto doc = bench.document();
    printUpToTheEnd(bench, *doc);
    bench.simulated.runOutOfPaperAtNext("$y");
    int prompts = 0;
    const dob::os::PromptBackend previous =
        dob::os::setPromptBackend([&](const std::string& text, const std::string&, UINT) {
          prompts += text.rfind("W drukarce zabrak\xB3o papieru.", 0) == 0 ? 1 : 0;
          if (restarted) {
            bench.simulated.switchOff();
            bench.simulated.switchOn();
          }
          bench.simulated.loadPaper();
          return IDOK;
        });
    const bool ended = bench.printer.endReceipt();
    dob::os::setPromptBackend(previous);
    EXPECT_EQ(prompts, 1);
    EXPECT_EQ(ended, !restarted);
    EXPECT_EQ(bench.simulated.registeredCount(), restarted ? 0u : 1u);
    EXPECT_EQ(bench.result.registered, restarted ? 0 : 1);
    EXPECT_EQ(bench.result.type, restarted ? kResultError : kResultSuccess);
    EXPECT_EQ(bench.printer.receiptOutcome(), restarted ? ReceiptOutcome::unknown : ReceiptOutcome::registered);
    EXPECT_EQ(bench.simulated.drawerOpenings(), restarted ? 0u : 1u);
    EXPECT_EQ(leftToTheUser(bench.status.calls(), kNumber), restarted) << ::testing::PrintToString(bench.status.calls());
    EXPECT_EQ(journalled(bench, kNumber), restarted ? "nieustalony" : "zarejestrowany");
  }
}

// The printer cancels the receipt itself when its end comes, and the first answer about it is lost: the status byte
// it gives afterwards (no command carried out, no receipt open) says "not registered", whatever asking for its error
// brings; nothing is cancelled again.
TEST(PrinterEarlierReceipts, AReceiptThePrinterCancelledAtItsEndIsNotRegistered) {
  Bench bench;
  auto doc = bench.document();
  printUpToTheEnd(bench, *doc);
  bench.simulated.cancelReceiptAtNext("$y");
  bench.simulated.silenceNextEnquiries(13);
  bench.newFrames();
  EXPECT_FALSE(bench.printer.endReceipt());
  EXPECT_EQ(bench.result.registered, 0);
  EXPECT_EQ(bench.result.type, kResultError);
  EXPECT_EQ(bench.printer.receiptOutcome(), ReceiptOutcome::notRegistered);
  EXPECT_EQ(journalled(bench, kNumber), "anulowany");
  EXPECT_TRUE(contains(bench.status.calls(), "Opis(#1096, 80000448)")) << "the printer's own error";
  EXPECT_EQ(bench.newFrames().back(), checked("0#s")) << "no cancel";
  EXPECT_EQ(bench.simulated.receipts().at(0).end, Receipt::End::cancelledByPrinter);
}

// A status byte after the end decides, whatever came with it: by the table of the bits that matter.
TEST(PrinterEarlierReceipts, OnlyACarriedOutEndWithNoReceiptOpenIsRegistered) {
  struct Case {
    uint8_t status;
    bool registered;
  };
  for (const Case c : {Case{0x64, true}, Case{0x60, false}, Case{0x66, false}, Case{0x62, false}, Case{0x04, true},
                       Case{0xFB, false}}) {
    EXPECT_EQ(endRegistered(c.status), c.registered) << std::hex << int{c.status};
  }
}

// The printer cannot be asked after the end (it stays silent): the host hears no answer, only the reason, and the
// journal keeps the end unresolved. The next job asks the printer before anything else and finds the receipt closed,
// which the printer would say also of a receipt it lost: the document is left to the user's verdict.
TEST(PrinterEarlierReceipts, AnEndTheDriverCouldNotSettleIsLeftToTheUserByTheNextJob) {
  Bench bench;
  auto doc = bench.document();
  printUpToTheEnd(bench, *doc);
  bench.simulated.silenceNextEnquiries(1000);
  EXPECT_FALSE(bench.printer.endReceipt());
  EXPECT_EQ(bench.result.registered, 0);
  EXPECT_TRUE(contains(bench.status.calls(),
                       "Opis(Nie mo\xBFna ustali\xE6, czy drukarka zarejestrowa\xB3" "a paragon \"FV/2023/ABCD/0001\"; "
                       "zostanie to sprawdzone przy nast\xEApnej operacji na drukarce., 800004BE)"));
  EXPECT_EQ(bench.simulated.receipts().at(0).end, Receipt::End::thermal) << "the printer registered it";
  bench.printer.receiptToldToHost();
  EXPECT_EQ(journalled(bench, kNumber), "zaplata") << "an unknown outcome is not confirmed";

  // The next job: the printer answers again.
  bench.simulated.silenceNextEnquiries(0);
  nextJobLeavesTheReceiptToTheUser(bench, *doc);
  bench.printer.receiptToldToHost();
  EXPECT_EQ(journalled(bench, kNumber), "nieustalony");
  // A later job does not ask the printer about it again: its word now speaks of later commands.
  nextJob(bench);
  bench.simulated.failNext("#e", 4);
  EXPECT_FALSE(bench.printer.identifyPrinterModel());
  nextJob(bench);
  bench.identify();
  EXPECT_EQ(journalled(bench, kNumber), "nieustalony");
  EXPECT_FALSE(contains(bench.status.calls(), "Opis(Paragon \"FV/2023/ABCD/0001\" nie zosta\xB3 zarejestrowany przez "
                                              "drukark\xEA., 400004BD)"));
  recordVerdict(bench, kNumber, true);
  bench.printer.setDocument(doc.get());
  EXPECT_FALSE(bench.printer.answerFromJournal()) << "the host knows now";
  EXPECT_EQ(bench.simulated.receipts().size(), 1u);
}

// The same, but the end never reached the printer: the next job finds the receipt open, tells that it was not
// registered and cancels it; a retry of the document prints it.
TEST(PrinterEarlierReceipts, AnEndThatNeverReachedThePrinterIsFoundNotRegistered) {
  Bench bench;
  auto doc = bench.document();
  endNeverSent(bench, *doc);
  nextJob(bench);
  EXPECT_TRUE(bench.printer.identifyPrinterModel());
  const Calls calls = bench.status.calls();
  EXPECT_TRUE(contains(calls, "Opis(Paragon \"FV/2023/ABCD/0001\" nie zosta\xB3 zarejestrowany przez drukark\xEA., "
                              "400004BD)"));
  EXPECT_TRUE(contains(calls, kCancelledInPrinter));
  EXPECT_EQ(bench.simulated.receipts().at(0).end, Receipt::End::cancelled);
  EXPECT_EQ(journalled(bench, kNumber), "anulowany");
  bench.printer.setDocument(doc.get());
  EXPECT_FALSE(bench.printer.answerFromJournal());
}

// Another printer object (a dialog's connection test, another driver object) settles the end that never reached the
// printer and cancels the receipt: the first object's next job reads the journal afresh, so it neither settles that
// end again by the printer's later state nor answers the retry from what it saw before; the retry prints.
TEST(PrinterEarlierReceipts, AReceiptAnotherObjectSettledIsSeenByTheNextJob) {
  Bench bench;
  auto doc = bench.document();
  endNeverSent(bench, *doc);
  bench.printer.setDocument(nullptr);
  bench.printer.disconnect();
  {
    CPrinterJobResult result;
    CThermalPrinter other;
    ASSERT_TRUE(other.initPrinter());
    other.setJobResult(&result);
    other.protocol()->port()->setLineOpener([&](const std::string&, const dob::serial::LineSettings& settings,
                                                std::error_code&) {
      auto line = std::make_unique<dob::serial::FakeLine>(&bench.clock);
      line->configure(settings);
      bench.device = std::make_unique<dob::sim::FakeLineDevice>(bench.simulated, *line);
      return std::unique_ptr<dob::serial::ISerialLine>(std::move(line));
    });
    other.protocol()->port()->setClock(&bench.clock);
    ASSERT_TRUE(other.connect());
    EXPECT_TRUE(other.testConnection());
    other.disconnect();
    other.releasePrinter();
    bench.device.reset();
  }
  EXPECT_EQ(bench.simulated.receipts().at(0).end, Receipt::End::cancelled);
  nextJob(bench);
  bench.identify();
  bench.printer.setDocument(doc.get());
  EXPECT_FALSE(bench.printer.answerFromJournal());
  auto again = bench.document();
  EXPECT_TRUE(bench.print(*again));
  EXPECT_EQ(bench.result.registered, 1);
  ASSERT_EQ(bench.simulated.receipts().size(), 2u);
  EXPECT_EQ(bench.simulated.receipts().at(1).end, Receipt::End::thermal);
}

// The journal cannot take what the printer said of the end (its file gave way to a folder while the end printed): the
// host hears the truth of this job, nothing more goes out (not even the drawer), and the next job, which did not send
// the end, cannot tell by the printer's word whether it registered it: it is left to the user.
TEST(PrinterEarlierReceipts, AnEndTheJournalCannotRecordIsLeftToTheUserByTheNextJob) {
  thermal::CCzConfigDataThermal settings = plainSettings();
  settings.otwieranieSzuflady = true;
  Bench bench(kThermal, settings);
  auto doc = bench.document();
  printUpToTheEnd(bench, *doc);
  const std::filesystem::path file = bench.printer.receiptJournal().file();
  std::string kept;
  bench.simulated.setPrintSink([&](const std::vector<std::string>&) {
    std::error_code error;
    kept = dob::os::readWholeFile(file, error).value_or("");
    std::filesystem::remove(file);
    std::filesystem::create_directory(file);
  });
  bench.newFrames();
  EXPECT_TRUE(bench.printer.endReceipt());
  EXPECT_EQ(bench.result.registered, 1);
  EXPECT_EQ(bench.result.type, kResultWarning);
  EXPECT_EQ(bench.newFrames().back().find("$y"), 21u) << "the end is the last frame: no drawer";
  EXPECT_EQ(bench.simulated.drawerOpenings(), 0u);
  const Calls calls = bench.status.calls();
  EXPECT_TRUE(std::any_of(calls.begin(), calls.end(), [](const std::string& call) {
    return call.find("Drukarka nie zostanie u\xBFyta") != std::string::npos;
  })) << ::testing::PrintToString(calls);

  std::filesystem::remove(file);
  std::error_code error;
  ASSERT_TRUE(dob::os::writeWholeFile(file, kept, error));
  nextJobLeavesTheReceiptToTheUser(bench, *doc);
  EXPECT_EQ(bench.simulated.receipts().size(), 1u);
}

// A printer that answers the job's first enquiry but not the one that would settle an earlier end: the job goes no
// further (a command now would change what the printer says of that end), and the end stays unresolved.
TEST(PrinterEarlierReceipts, AnEarlierEndThePrinterCannotBeAskedAboutStopsTheJob) {
  Bench bench;
  auto doc = bench.document();
  endNeverSent(bench, *doc);
  nextJob(bench);
  bench.newFrames();
  bench.simulated.answerNextEnquiryWith(std::string(1, '\x66'));
  bench.simulated.silenceNextEnquiries(1000);
  EXPECT_FALSE(bench.printer.identifyPrinterModel());
  EXPECT_EQ(bench.result.type, kResultError);
  EXPECT_TRUE(bench.newFrames().empty()) << "no command went out";
  EXPECT_EQ(journalled(bench, kNumber), "zaplata");
}

// Documents the host never heard about stay in the journal, whatever the host prints meanwhile: a receipt registered
// while the host was not told, then another document printed and confirmed, and the first one's retry is answered
// from the journal without a second receipt.
TEST(PrinterEarlierReceipts, AnotherDocumentBetweenDoesNotMakeTheJournalForgetTheFirst) {
  Bench bench;
  auto first = bench.document();
  ASSERT_TRUE(bench.print(*first));  // registered; the host is never told (its run ends here)
  nextJob(bench);
  auto second = bench.document();
  second->numer = "FV/2023/ABCD/0002";
  bench.identify();
  bench.printer.setDocument(second.get());
  EXPECT_FALSE(bench.printer.answerFromJournal());
  ASSERT_TRUE(bench.print(*second));
  bench.printer.receiptToldToHost();
  nextJob(bench);
  bench.identify();
  bench.printer.setDocument(first.get());
  EXPECT_TRUE(bench.printer.answerFromJournal());
  EXPECT_EQ(bench.result.registered, 1);
  EXPECT_EQ(bench.simulated.receipts().size(), 2u);
  EXPECT_EQ(journalled(bench, "FV/2023/ABCD/0002"), "-");
}

// A document number longer than a journal line may be (the host's numbers have no bound): the journal names the
// document by its digest, so the receipt is journaled like any other. Two receipts registered while the host was
// never told, the long one last: each retry is answered from the journal and nothing prints twice; the long
// receipt's steps never land on the document before it.
TEST(PrinterEarlierReceipts, AReceiptWithANumberLongerThanAJournalLineIsJournaledByItsDigest) {
  Bench bench;
  auto first = bench.document();
  ASSERT_TRUE(bench.print(*first));  // registered; the host is never told
  nextJob(bench);
  auto longer = bench.document();
  longer->numer = std::string(5000, '7');
  bench.identify();
  ASSERT_TRUE(bench.print(*longer));
  EXPECT_EQ(bench.result.registered, 1);
  EXPECT_EQ(journalled(bench, longer->numer), "zarejestrowany");
  EXPECT_EQ(journalled(bench, kNumber), "zarejestrowany") << "the long receipt's steps are its own";
  for (const std::string& line : dob::os::readLineJournal(bench.printer.receiptJournal().file())) {
    EXPECT_LE(line.size(), dob::os::kJournalLineBound);
  }

  for (CDokumentThermal* retried : {longer.get(), first.get()}) {
    nextJob(bench);
    bench.identify();
    bench.printer.setDocument(retried);
    EXPECT_TRUE(bench.printer.answerFromJournal()) << retried->numer.size();
    EXPECT_EQ(bench.result.registered, 1);
    bench.printer.receiptToldToHost();
    EXPECT_EQ(journalled(bench, retried->numer), "-");
  }
  EXPECT_EQ(bench.simulated.receipts().size(), 2u);
}

// Each device's journal is its own, named by its configuration's id in the data folder: names that a file name
// cannot tell apart do not share one, and a renamed device keeps it. The journal a device kept under its name is taken
// over once, by the first of the devices whose names give that file.
TEST(PrinterEarlierReceipts, TheJournalOfADeviceIsNamedByItsId) {
  TestFolder data;
  const std::string folder = data.path().string();
  EXPECT_EQ(directprinter::receiptJournalFile(folder, 7), data.path() / "7" / "paragon.stan");
  EXPECT_EQ(directprinter::namedReceiptJournalFile(folder, "Kasa 1/A"), data.path() / "Kasa 1_A - paragon.stan");
  EXPECT_EQ(directprinter::namedReceiptJournalFile(folder, "Kasa 1:A"), data.path() / "Kasa 1_A - paragon.stan");

  std::error_code error;
  ASSERT_TRUE(dob::os::writeWholeFile(data.path() / "Kasa 1_A - paragon.stan", "dokument PA 1\nzarejestrowany\n", error));
  const std::filesystem::path first = directprinter::prepareReceiptJournal(folder, 1, "Kasa 1/A", error);
  EXPECT_EQ(first, data.path() / "1" / "paragon.stan") << error.message();
  const std::filesystem::path second = directprinter::prepareReceiptJournal(folder, 2, "Kasa 1:A", error);
  EXPECT_EQ(second, data.path() / "2" / "paragon.stan") << error.message();
  EXPECT_EQ(directprinter::ReceiptJournal(first).unconfirmed(),
            (std::vector<directprinter::ReceiptDocument>{{"PA 1", "zarejestrowany"}}));
  EXPECT_TRUE(directprinter::ReceiptJournal(second).unconfirmed().empty()) << "taken once";
  EXPECT_FALSE(std::filesystem::exists(data.path() / "Kasa 1_A - paragon.stan"));

  // Renamed: the id finds the same journal; a file under the new name is not taken over it.
  ASSERT_TRUE(dob::os::writeWholeFile(data.path() / "Kasa 2 - paragon.stan", "dokument PA 9\nzaplata\n", error));
  EXPECT_EQ(directprinter::prepareReceiptJournal(folder, 1, "Kasa 2", error), first);
  EXPECT_EQ(directprinter::ReceiptJournal(first).unconfirmed(),
            (std::vector<directprinter::ReceiptDocument>{{"PA 1", "zarejestrowany"}}));
}

// A device whose name holds a NUL byte never had a journal under its name (no file can be named so): the first job
// takes over nothing, neither the file its name cut at the NUL byte names (another device's journal here) nor the
// one its name with the NUL byte made safe would give.
TEST(PrinterEarlierReceipts, ADeviceNameWithANulByteTakesOverNoOtherFile) {
  TestFolder data;
  const std::string folder = data.path().string();
  const std::string name("Kasa\0 1", 7);
  EXPECT_EQ(directprinter::namedReceiptJournalFile(folder, name), std::filesystem::path());
  std::error_code error;
  const std::string other = "dokument PA 3\nzaplata\n";
  for (const char* file : {"Kasa", "Kasa_ 1 - paragon.stan"}) {
    ASSERT_TRUE(dob::os::writeWholeFile(data.path() / file, other, error)) << error.message();
  }
  const std::filesystem::path own = directprinter::prepareReceiptJournal(folder, 8, name, error);
  EXPECT_EQ(own, data.path() / "8" / "paragon.stan") << error.message();
  EXPECT_TRUE(directprinter::ReceiptJournal(own).unconfirmed().empty());
  for (const char* file : {"Kasa", "Kasa_ 1 - paragon.stan"}) {
    EXPECT_EQ(dob::os::readWholeFile(data.path() / file, error).value_or(""), other) << file;
  }
}

// Environment variables set for a test's while, then put back as they were.
class SetEnvironment {
 public:
  SetEnvironment(std::initializer_list<std::pair<const char*, std::string>> variables) {
    for (const auto& [name, value] : variables) {
      const char* before = std::getenv(name);
      saved_.push_back({name, before != nullptr ? std::optional<std::string>(before) : std::nullopt});
      ::setenv(name, value.c_str(), 1);
    }
  }
  ~SetEnvironment() {
    for (const auto& [name, value] : saved_) {
      if (value) ::setenv(name, value->c_str(), 1); else ::unsetenv(name);
    }
  }
  SetEnvironment(const SetEnvironment&) = delete;
  SetEnvironment& operator=(const SetEnvironment&) = delete;

 private:
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

// Without a data folder the journal lives in the user's own folder that a restart keeps (a restart follows a power
// cut in the middle of a receipt), per id too; a journal kept in the private temporary folder before is taken over,
// also from another file system.
TEST(PrinterEarlierReceipts, WithoutADataFolderTheJournalOutlivesARestart) {
  TestFolder data;
  std::filesystem::create_directories(data.path() / "run");
  std::filesystem::permissions(data.path() / "run", std::filesystem::perms::owner_all);
  SetEnvironment environment{{"XDG_STATE_HOME", (data.path() / "state").string()},
                             {"XDG_RUNTIME_DIR", (data.path() / "run").string()}};
  std::error_code error;
  const std::filesystem::path own = data.path() / "state" / "dobmar";
  EXPECT_EQ(directprinter::prepareReceiptJournal("", 3, "Kasa", error), own / "3" / "paragon.stan");
  EXPECT_EQ(std::filesystem::status(own).permissions() & std::filesystem::perms::all, std::filesystem::perms::owner_all);

  const auto takenOver = [&](const std::filesystem::path& runtime, int32_t id) {
    SetEnvironment place{{"XDG_RUNTIME_DIR", runtime.string()}};
    const std::filesystem::path earlier = runtime / "dobmar" / std::to_string(id) / "paragon.stan";
    std::filesystem::create_directories(earlier.parent_path());
    EXPECT_TRUE(dob::os::writeWholeFile(earlier, "dokument PA 5\nzaplata\n", error)) << error.message();
    const std::filesystem::path file = directprinter::prepareReceiptJournal("", id, "Kasa", error);
    EXPECT_EQ(file, own / std::to_string(id) / "paragon.stan");
    EXPECT_FALSE(std::filesystem::exists(earlier));
    return directprinter::ReceiptJournal(file).unconfirmed() ==
           std::vector<directprinter::ReceiptDocument>{{"PA 5", "zaplata"}};
  };
  EXPECT_TRUE(takenOver(data.path() / "run", 4));

  // A memory file system beside the disk: the earlier journal is copied, then removed.
  std::string shm = "/dev/shm/dob-run-XXXXXX";
  struct stat disk {}, memory {};
  if (::mkdtemp(shm.data()) != nullptr) {
    if (::stat(shm.c_str(), &memory) == 0 && ::stat(data.path().c_str(), &disk) == 0 && memory.st_dev != disk.st_dev) {
      EXPECT_TRUE(takenOver(shm, 5));
    }
    std::filesystem::remove_all(shm);
  }
}

// A data folder that does not exist is made (with the device's own folder), and the receipt prints; one that cannot
// be made, or a journal that cannot be replaced (a folder in its place), refuses the receipt before its first frame,
// saying which file and why.
TEST(PrinterEarlierReceipts, AMissingDataFolderIsMadeAndAJournalThatCannotBeWrittenRefusesTheReceipt) {
  TestFolder data;
  struct Case {
    const char* what;
    std::function<void(const std::filesystem::path& folder)> prepare;
    const char* reason;  // nullptr: the receipt prints
  };
  const Case cases[] = {
      {"missing", [](const std::filesystem::path&) {}, nullptr},
      {"a file in the folder's place",
       [](const std::filesystem::path& folder) {
         std::error_code error;
         ASSERT_TRUE(dob::os::writeWholeFile(folder, "x", error));
       },
       "dane/1/paragon.stan\": "},
      {"a folder in the journal's place",
       [](const std::filesystem::path& folder) { std::filesystem::create_directories(folder / "1" / "paragon.stan"); },
       "dane/1/paragon.stan\": "},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::filesystem::path folder = data.path() / std::to_string(++index) / "dane";
    std::filesystem::create_directories(folder.parent_path());
    c.prepare(folder);
    Bench bench;
    bench.configuration.folder = folder.string();
    bench.configuration.read();
    thermal::setCurrentConfig(bench.configuration.config.get());
    nextJob(bench);
    bench.identify();
    auto doc = bench.document();
    const bool printed = bench.print(*doc);
    EXPECT_EQ(printed, c.reason == nullptr);
    if (c.reason == nullptr) {
      EXPECT_TRUE(std::filesystem::is_directory(folder / "1"));
      EXPECT_EQ(journalled(bench, kNumber), "zarejestrowany");
      continue;
    }
    EXPECT_TRUE(bench.newFrames().empty()) << "nothing of the receipt went out";
    const Calls calls = bench.status.calls();
    EXPECT_TRUE(std::any_of(calls.begin(), calls.end(), [&](const std::string& call) {
      return call.find(c.reason) != std::string::npos && call.find("Paragon nie zosta\xB3 rozpocz\xEAty.") != std::string::npos;
    })) << ::testing::PrintToString(calls);
    EXPECT_EQ(bench.printer.receiptOutcome(), ReceiptOutcome::none);
  }
}

// ---- Receipts -------------------------------------------------------------------------------------------------

TEST(PrinterReceipts, TheBytesOfAReceiptByModelAndSetting) {
  const std::string bulka = checked("1;0$lBULKA\r1.500\rA/0.50/0.75/");
  const std::string flour = checked("2;1$lM\x86ka\r2.000\rB/3.00/6.00/1.00/");
  const std::string thermalEnd = "1;0;1;0;0;1;1;1;0;0;0$yK1\rKowalski Jan\r%s\rDzi\x91kujemy\r0001\r2.000\r0001\r"
                                 "1.000\r5.75/6.25/0.00/0.00/0.00/0.50/0.50/";
  const auto thermalEndWith = [&](const std::string& number) {
    const auto at = thermalEnd.find("%s");
    return checked(thermalEnd.substr(0, at) + number + thermalEnd.substr(at + 2));
  };
  struct Case {
    const char* what;
    const char* model;
    const char* firmware;
    bool payments;
    Frames frames;
    Receipt::End end;
  };
  const Case cases[] = {
      {"THERMAL without payments", kThermal, "1.10", false,
       {checked("0$h"), bulka, flour, checked("6$d0.50/0001\r2.000\r"), checked("10$d0.50/0002\r1.000\r"),
        thermalEndWith("FV/2023/ABCD/0001")},
       Receipt::End::thermal},
      {"early THERMAL without payments", kThermal, "1.01", false,
       {checked("0$h"), bulka, flour, checked("6$d0.50/0001\r2.000\r"), checked("10$d0.50/0002\r1.000\r"),
        thermalEndWith("2023BCD0001")},
       Receipt::End::thermal},
      {"THERMAL with a firmware version it cannot read", kThermal, "v1", false,
       {checked("0$h"), bulka, flour, checked("6$d0.50/0001\r2.000\r"), checked("10$d0.50/0002\r1.000\r"),
        thermalEndWith("FV/2023/ABCD/0001")},
       Receipt::End::thermal},
      {"temo without payments", kTemo, "1.01", false,
       {checked("0$h"), bulka, flour, checked("6$d0.50/0001\r2.000\r"), checked("10$d0.50/0002\r1.000\r"),
        thermalEndWith("FV/2023/ABCD/0001")},
       Receipt::End::thermal},
      {"THERMAL with payments", kThermal, "1.10", true,
       {checked("0$h"), bulka, flour, checked("6$d0.50/0001\r2.000\r"), checked("10$d0.50/0002\r1.000\r"),
        checked("2;0;0;0;1;1;0;0;1;1;0$xK1KJ\r#FV/2023/ABCD/0001\rDzi\x91kujemy\r\r\r\r\r\r\r"
                "5.75/0.00/5.00/1.25/0.00/0.00/1.00/0.50/0.00/")},
       Receipt::End::payments},
      {"INNOVA PROFIT with payments", kProfit, "2.00", true,
       {checked("0;1$h#/2023/BCD/0001\r"), bulka, flour, checked("6;1$d1.00/0001\r2.000\r"),
        checked("10;1$d0.50/0002\r1.000\r"),
        checked("1;0;0;0;1;1;0;0;1;1;0$xK1KJ\rDzi\x91kujemy\r\r\r\r\r\r\r\r5.75/0.00/5.00/1.25/0.00/0.00/1.00/0.50/0.00/")},
       Receipt::End::payments},
      {"INNOVA MARKET without payments", kMarket, "2.00", false,
       {checked("0;1$h#/2023/BCD/0001\r"), bulka, flour, checked("6;1$d1.00/0001\r2.000\r"),
        checked("10;1$d0.50/0002\r1.000\r"),
        checked("1;0;0;0;0;0;0;0;1;1;0$xK1KJ\rDzi\x91kujemy\r\r\r\r\r\r\r\r5.75/0.00/0.00/0.00/0.00/0.00/1.00/0.50/0.00/")},
       Receipt::End::payments},
  };
  for (const Case& c : cases) {
    Bench bench(c.model, receiptSettings(c.payments), c.firmware);
    bench.identify();
    auto doc = bench.document();
    EXPECT_TRUE(bench.print(*doc)) << c.what;
    EXPECT_EQ(bench.newFrames(), c.frames) << c.what;
    EXPECT_EQ(bench.simulated.lastError(), 0) << c.what;
    const auto receipts = bench.simulated.receipts();
    ASSERT_EQ(receipts.size(), 1u) << c.what;
    EXPECT_EQ(receipts[0].end, c.end) << c.what;
    EXPECT_EQ(receipts[0].total, 575) << c.what;
    EXPECT_EQ(bench.result.registered, 1) << c.what;
    EXPECT_EQ(bench.result.type, kResultSuccess) << c.what;
    EXPECT_EQ(bench.printer.protocol()->receiptOpen, 0) << c.what;
  }
}

TEST(PrinterReceipts, AnInnovaReceiptWithoutValueEndsWithTheZeroEnd) {
  Bench bench(kProfit, plainSettings());
  auto doc = std::make_unique<CDokumentThermal>(bench.configuration.config->MapaVAT());
  doc->kasjer = {1, "Jan", "Kowalski"};
  EXPECT_TRUE(bench.print(*doc));
  EXPECT_EQ(bench.newFrames(), (Frames{checked("0$h"), checked("1;0$eK1KJ\r0.00/0.00/")}));
  EXPECT_EQ(bench.simulated.receipts().at(0).end, Receipt::End::zero);
}

TEST(PrinterReceipts, PaymentsGiveTheChange) {
  thermal::CCzConfigDataThermal settings = plainSettings();
  settings.drukowanieFormPlatnosci = true;
  Bench bench(kProfit, settings);
  auto doc = std::make_unique<CDokumentThermal>(bench.configuration.config->MapaVAT());
  doc->pozycje.Dodaj(std::make_unique<CPozycjaDokumentu>(position("Chleb", 1000, 'A', 900)));
  doc->brutto = cents(900);
  doc->gotowka = cents(1000);
  doc->reszta = cents(100);
  EXPECT_TRUE(bench.print(*doc));
  EXPECT_EQ(bench.newFrames().back(),
            checked("0;0;0;0;1;0;0;0;0;0;1$xK1  \r\r\r\r\r\r\r\r\r9.00/0.00/10.00/0.00/0.00/0.00/0.00/0.00/1.00/"));
  const Receipt receipt = bench.simulated.receipts().at(0);
  EXPECT_EQ(receipt.cash, 1000);
  EXPECT_EQ(receipt.change, 100);
}

TEST(PrinterReceipts, ALineTheprinterRefusesCancelsTheReceipt) {
  Bench bench;
  bench.simulated.failNext("$l", 17);
  auto doc = bench.document();
  EXPECT_FALSE(bench.print(*doc));
  EXPECT_TRUE(contains(bench.status.calls(), "Opis(#1017, 800003F9)"));
  EXPECT_EQ(bench.newFrames().back(), checked("0$eK1\r \r"));
  EXPECT_EQ(bench.simulated.receipts().at(0).end, Receipt::End::cancelled);
  EXPECT_EQ(bench.result.type, kResultError);
  EXPECT_EQ(bench.result.registered, 0);
}

TEST(PrinterReceipts, AReceiptThePrinterCancelledIsNotCancelledAgain) {
  Bench bench;
  bench.simulated.cancelReceiptAtNext("$l");
  auto doc = bench.document();
  EXPECT_FALSE(bench.print(*doc));
  EXPECT_TRUE(contains(bench.status.calls(), "Opis(#1203, 800004B3)"));
  EXPECT_EQ(bench.newFrames().back().substr(0, 2), "1;") << "no cancel after the refused line";
  EXPECT_EQ(bench.simulated.receipts().at(0).end, Receipt::End::cancelledByPrinter);
  EXPECT_EQ(bench.result.type, kResultError);
}

TEST(PrinterReceipts, AnEndTheprinterRefusesCancelsTheReceipt) {
  Bench bench;
  bench.simulated.failNext("$y", 27);
  auto doc = bench.document();
  EXPECT_FALSE(bench.print(*doc));
  EXPECT_EQ(bench.newFrames().back(), checked("0$eK1\r \r"));
  EXPECT_EQ(bench.result.registered, 0);
  EXPECT_EQ(bench.simulated.receipts().at(0).end, Receipt::End::cancelled);
}

TEST(PrinterReceipts, TheDrawerOpensAfterItsDelay) {
  thermal::CCzConfigDataThermal settings = plainSettings();
  settings.otwieranieSzuflady = true;
  settings.czasPrzedOtwarciemSzuflady = 500;
  Bench bench(kThermal, settings);
  auto doc = bench.document();
  EXPECT_TRUE(bench.print(*doc));
  const Frames frames = bench.newFrames();
  ASSERT_GE(frames.size(), 2u);
  EXPECT_EQ(frames[frames.size() - 2].find("$y"), 21u) << "the end first";
  EXPECT_EQ(frames.back(), "1$d") << "then the drawer";
  EXPECT_EQ(bench.clock.sleeps(), std::vector<dob::os::Clock::Duration>{std::chrono::milliseconds(500)});
  EXPECT_EQ(bench.simulated.drawerOpenings(), 1u);
}

TEST(PrinterReceipts, ADrawerThatFailsLeavesTheReceiptRegisteredWithAWarning) {
  thermal::CCzConfigDataThermal settings = plainSettings();
  settings.otwieranieSzuflady = true;
  Bench bench(kThermal, settings);
  bench.simulated.failNext("$d", 9);
  auto doc = std::make_unique<CDokumentThermal>(bench.configuration.config->MapaVAT());
  doc->pozycje.Dodaj(std::make_unique<CPozycjaDokumentu>(position("BULKA", 1000, 'A', 50)));
  doc->brutto = cents(50);
  EXPECT_TRUE(bench.print(*doc));
  const Frames frames = bench.newFrames();
  EXPECT_EQ(frames[frames.size() - 2], "1$d");
  EXPECT_EQ(frames.back(), checked("0#s")) << "the drawer's error asked, and no cancel after it";
  EXPECT_EQ(bench.result.registered, 1);
  EXPECT_EQ(bench.result.type, kResultWarning);
  EXPECT_TRUE(contains(bench.status.calls(), "Opis(#1009, 800003F1)"));
  EXPECT_EQ(bench.simulated.receipts().at(0).end, Receipt::End::thermal);
}

TEST(PrinterReceipts, AReceiptAbortedByTheHostIsCancelledInThePrinter) {
  Bench bench;
  auto doc = bench.document();
  bench.printer.setDocument(doc.get());
  ASSERT_TRUE(bench.printer.beginReceipt());
  ASSERT_TRUE(bench.printer.addReceiptLine(*doc->pozycje.Pobierz()));
  EXPECT_TRUE(bench.printer.onReceiptAborted());
  EXPECT_EQ(bench.newFrames().back(), checked("0$eK1\r \r"));
  EXPECT_EQ(bench.simulated.receipts().at(0).end, Receipt::End::cancelled);
  EXPECT_TRUE(bench.printer.onReceiptAborted());
  EXPECT_TRUE(bench.newFrames().empty()) << "nothing to cancel any more";
}

TEST(PrinterReceipts, AnExpiredWaitCancelsTheReceipt) {
  Bench bench;
  auto doc = bench.document();
  bench.printer.setDocument(doc.get());
  ASSERT_TRUE(bench.printer.beginReceipt());
  EXPECT_EQ(doc->pozycje.Limit(), 600000);
  EXPECT_EQ(doc->opakowania.Limit(), 600000);
  EXPECT_FALSE(bench.printer.onReceiptTimeout());
  EXPECT_NE(bench.written().find(std::string("\x18\x1bP") + checked("0$eK1\r \r")), std::string::npos);
  EXPECT_EQ(bench.simulated.receipts().at(0).end, Receipt::End::cancelled);
  EXPECT_FALSE(bench.printer.onPackagesTimeout());
}

TEST(PrinterReceipts, TheTimeAtAPromptDoesNotCountAgainstTheReceiptsWait) {
  Bench bench;
  auto doc = bench.document();
  bench.printer.setDocument(doc.get());
  ASSERT_TRUE(bench.printer.beginReceipt());
  bench.simulated.runOutOfPaperAtNext("$l");
  const dob::os::PromptBackend previous = dob::os::setPromptBackend([&](const std::string&, const std::string&, UINT) {
    bench.clock.advance(std::chrono::minutes(7));  // the user changes the paper
    bench.simulated.loadPaper();
    return IDOK;
  });
  EXPECT_TRUE(bench.printer.addReceiptLine(*doc->pozycje.Pobierz()));
  dob::os::setPromptBackend(previous);
  EXPECT_EQ(doc->pozycje.Limit(), 600000 + 7 * 60000);
  EXPECT_EQ(doc->opakowania.Limit(), 600000 + 7 * 60000);
}

TEST(PrinterReceipts, NoPaperIsReportedOnceAndTheCancelIsSent) {
  Bench bench;
  auto doc = bench.document();
  bench.printer.setDocument(doc.get());
  ASSERT_TRUE(bench.printer.beginReceipt());
  bench.simulated.runOutOfPaperAtNext("$l");
  EXPECT_FALSE(bench.printer.addReceiptLine(*doc->pozycje.Pobierz()));
  EXPECT_EQ(bench.prompts.prompts().size(), 1u);
  const Calls calls = bench.status.calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "Opis(#1204, 800004B4)"), 1);
  EXPECT_EQ(bench.newFrames().back(), checked("0$eK1\r \r")) << "the cancel was sent";
  EXPECT_EQ(bench.result.type, kResultError);
}

// ---- Clock ----------------------------------------------------------------------------------------------------

TEST(PrinterClock, HalfASecondIsAddedBeforeTheMinutesAreCut) {
  std::tm printer{};
  printer.tm_year = 124;
  printer.tm_mon = 2;
  printer.tm_mday = 5;
  printer.tm_hour = 12;
  printer.tm_isdst = -1;
  std::tm copy = printer;
  const auto at = std::chrono::system_clock::from_time_t(std::mktime(&copy));
  struct Case {
    std::chrono::milliseconds ahead;
    int64_t minutes;
  };
  using std::chrono::milliseconds;
  for (const Case& c : {Case{milliseconds(0), 0}, Case{milliseconds(15 * 60000 + 59499), 15},
                        Case{milliseconds(15 * 60000 + 59500), 16}, Case{milliseconds(16 * 60000), 16},
                        Case{milliseconds(-(15 * 60000 + 59600)), -15}, Case{milliseconds(-16 * 60000 - 600), -16}}) {
    EXPECT_EQ(clockDifferenceMinutes(at + c.ahead, printer), c.minutes) << c.ahead.count();
  }
}

TEST(PrinterClock, AReceiptChecksTheClockWithinFifteenMinutes) {
  thermal::CCzConfigDataThermal settings = plainSettings();
  settings.kontrolaDatyICzasu = true;
  for (int behind : {15, 16}) {
    Bench bench(kThermal, settings);
    bench.simulated.setClockOffset(std::chrono::minutes(-behind));
    auto doc = bench.document();
    bench.printer.setDocument(doc.get());
    EXPECT_EQ(bench.printer.beginReceipt(), behind == 15) << behind;
    const Frames frames = bench.newFrames();
    EXPECT_EQ(frames.front(), "0#c");
    if (behind == 15) {
      EXPECT_EQ(frames.back(), checked("0$h"));
      continue;
    }
    EXPECT_EQ(frames.size(), 1u) << "no receipt started";
    EXPECT_TRUE(contains(bench.status.calls(),
                         "Opis(Wyst\xB9pi\xB3" "a r\xF3\xBFnica pomi\xEA" "dzy czasem w komputerze a czasem w drukarce "
                         "(   16 min.)., 800004B1)"));
    EXPECT_EQ(bench.result.type, kResultError);
  }
}

TEST(PrinterClock, TheClockIsSetWithinFiftyNineMinutes) {
  for (int behind : {59, 60}) {
    Bench bench;
    bench.simulated.setClockOffset(std::chrono::minutes(-behind));
    EXPECT_EQ(bench.printer.synchronizeClock(), behind == 59) << behind;
    const Frames frames = bench.newFrames();
    EXPECT_EQ(frames.size(), behind == 59 ? 2u : 1u);
    EXPECT_EQ(bench.result.type, behind == 59 ? kResultSuccess : kResultError);
  }
  Bench bench;
  bench.simulated.setClockOffset(std::chrono::minutes(-59));
  ASSERT_TRUE(bench.printer.synchronizeClock());
  bench.newFrames();
  EXPECT_TRUE(bench.printer.verifyPrinterClock()) << "the printer's clock is right now";
  EXPECT_EQ(bench.newFrames(), (Frames{"3$d", "0#c"}));
}

TEST(PrinterClock, AnUnreadableClockIsAnRtcError) {
  Bench bench;
  bench.simulatedPrinter = false;
  bench.printer.disconnect();
  ASSERT_TRUE(bench.connect());
  bench.line->queueIncoming("\x1bP1#c24;13;40;10;00;00;\x1b\\");
  EXPECT_FALSE(bench.printer.synchronizeClock());
  EXPECT_TRUE(contains(bench.status.calls(), "Opis(#1005, 800003ED)"));
}

// ---- Reports, drawer and special functions --------------------------------------------------------------------

TEST(PrinterReports, TheDailyReportWaitsForTheConfirmationTime) {
  for (const char* model : {kThermal, kProfit}) {
    Bench bench(model);
    bench.simulated.requireReportConfirmation(true);
    bench.printer.printDailyReport();
    EXPECT_EQ(bench.result.type, kResultError) << model;
    EXPECT_TRUE(contains(bench.status.calls(), "Opis(#1200, 800004B0)")) << model;
    const std::string written = bench.written();
    EXPECT_EQ(std::count(written.begin(), written.end(), '\x05'), 13) << model;
    EXPECT_EQ(std::count(written.begin(), written.end(), '\x10'), std::string(model) == kThermal ? 0 : 12)
        << "THERMAL is not asked for its mechanism during the report";
    EXPECT_EQ(bench.printer.protocol()->dlePolling, 1);
    EXPECT_EQ(bench.printer.protocol()->confirmationExpected, 1);
    EXPECT_TRUE(bench.simulated.reports().empty());
  }
}

TEST(PrinterReports, AConfirmedDailyReportIsPrinted) {
  Bench bench;
  bench.simulated.requireReportConfirmation(true);
  bench.simulated.confirmAfterEnquiries(3);
  EXPECT_TRUE(bench.printer.printDailyReport());
  EXPECT_EQ(bench.simulated.reports().size(), 1u);
  EXPECT_EQ(bench.result.type, kResultSuccess);
  const std::string written = bench.written();
  EXPECT_EQ(std::count(written.begin(), written.end(), '\x05'), 5)
      << "every kept ENQ answered once, then the printer asked afresh";
  EXPECT_EQ(bench.line->pendingIncoming(), 0u);
}

TEST(PrinterReports, PeriodicReportsTakeTheirDatesFromTheSettings) {
  thermal::CCzConfigDataThermal settings = plainSettings();
  settings.raportOkresowyOd = static_cast<int32_t>(localTime(2024, 1, 1));
  settings.raportOkresowyDo = static_cast<int32_t>(localTime(2024, 1, 31));
  Bench bench(kThermal, settings);
  EXPECT_TRUE(bench.printer.printPeriodicReportFull());
  EXPECT_TRUE(bench.printer.printPeriodicReportShort());
  EXPECT_EQ(bench.newFrames(), (Frames{checked("24;01;01;24;01;31;0#oK1\r \r"), checked("24;01;01;24;01;31;1#oK1\r \r")}));
  ASSERT_EQ(bench.simulated.reports().size(), 2u);
  EXPECT_EQ(bench.simulated.reports()[1].kind, dob::sim::thermal::Report::Kind::periodicShort);
}

// How often the status was told something with `code` (8 hexadecimal digits).
long describedWith(const Calls& calls, const std::string& code) {
  const std::string end = ", " + code + ")";
  return std::count_if(calls.begin(), calls.end(), [&](const std::string& call) {
    return call.rfind("Opis(", 0) == 0 && call.size() > end.size() &&
           call.compare(call.size() - end.size(), end.size(), end) == 0;
  });
}

// A report or the drawer whose confirmation comes only after a silence. The printer's word counts when it answered
// every request of the wait: an answer that came late, answers it kept while the operator had not confirmed the
// daily report. When a request went unanswered, the printer may have been switched off and on as the command came
// (it lost the command and the requests sent while off, and then says its last command was carried out); an answer
// lost on the line looks the same. The job then ends in an error that says the printer cannot tell, whatever the
// printer did. A refusal whose answer came late is the printer's error, not a success.
TEST(PrinterReports, AReportOrTheDrawerCountsOnlyWhenEveryRequestOfItsWaitWasAnswered) {
  using dob::sim::thermal::FaultyLine;
  using dob::sim::thermal::LineFault;
  using dob::sim::thermal::ThermalPrinter;
  struct Operation {
    const char* what;
    const char* model;
    const char* mnemonic;
    bool (CThermalPrinter::*run)();
    size_t (*made)(const ThermalPrinter&);
    const char* doubt;  // the code that says the printer cannot tell
  };
  const auto reports = [](const ThermalPrinter& p) { return p.reports().size(); };
  const auto openings = [](const ThermalPrinter& p) { return p.drawerOpenings(); };
  const Operation operations[] = {
      {"daily report, THERMAL", kThermal, "#r", &CThermalPrinter::printDailyReport, reports, "800004C8"},
      {"daily report, INNOVA", kProfit, "#r", &CThermalPrinter::printDailyReport, reports, "800004C8"},
      {"full periodic report", kThermal, "#o", &CThermalPrinter::printPeriodicReportFull, reports, "800004C8"},
      {"short periodic report", kTemo, "#o", &CThermalPrinter::printPeriodicReportShort, reports, "800004C8"},
      {"drawer", kThermal, "$d", &CThermalPrinter::openDrawer, openings, "800004C9"},
  };
  enum class Fault { none, restarted, answerLost, answerLate, refusedLate, keptForTheOperator };
  struct Case {
    const char* what;
    Fault fault;
    bool confirmed;  // the job succeeds
    bool made;       // the printer carried the command out
  };
  const Case cases[] = {
      {"answered at once", Fault::none, true, true},
      {"switched off and on as it came", Fault::restarted, false, false},
      {"its answer lost", Fault::answerLost, false, true},
      {"its answer late", Fault::answerLate, true, true},
      {"refused, its answer late", Fault::refusedLate, false, false},
      {"answers kept until the operator confirmed", Fault::keptForTheOperator, true, true},
  };
  for (const Operation& operation : operations) {
    for (const Case& c : cases) {
      const bool daily = std::string(operation.mnemonic) == "#r";
      if (c.fault == Fault::keptForTheOperator && !daily) continue;
      SCOPED_TRACE(std::string(operation.what) + ", " + c.what);
      PrinterBench bench(operation.model);
      FaultyLine line(bench.simulated);
      bench.behindTheLine = &line;
      ASSERT_TRUE(bench.connect());
      switch (c.fault) {
        case Fault::none:
          break;
        case Fault::restarted:
          bench.simulated.switchOffAtFrame(operation.mnemonic, 1, {}, 2);
          break;
        case Fault::answerLost:
          line.arm({LineFault::Kind::dropAnswer, operation.mnemonic, 1});
          break;
        case Fault::refusedLate:
          bench.simulated.failNext(operation.mnemonic, 9);
          [[fallthrough]];
        case Fault::answerLate:
          line.arm({LineFault::Kind::delayAnswer, operation.mnemonic, 1});
          break;
        case Fault::keptForTheOperator:
          bench.simulated.requireReportConfirmation(true);
          bench.simulated.confirmAfterEnquiries(3);
          break;
      }
      EXPECT_EQ((bench.printer.*operation.run)(), c.confirmed);
      EXPECT_EQ(bench.result.type, c.confirmed ? kResultSuccess : kResultError);
      EXPECT_EQ(operation.made(bench.simulated), c.made ? 1u : 0u);
      const Calls calls = bench.status.calls();
      EXPECT_EQ(describedWith(calls, operation.doubt), c.confirmed || c.fault == Fault::refusedLate ? 0 : 1)
          << ::testing::PrintToString(calls);
      if (c.fault == Fault::refusedLate) {
        EXPECT_TRUE(contains(calls, "Opis(#1009, 800003F1)")) << "the printer's own error";
      }
    }
  }
}

// The drawer after a receipt whose command the printer did not confirm: the receipt stays registered, with a warning
// that says the drawer may not have opened.
TEST(PrinterReceipts, ADrawerThePrinterDidNotConfirmLeavesTheReceiptRegisteredAndSaysSo) {
  thermal::CCzConfigDataThermal settings = plainSettings();
  settings.otwieranieSzuflady = true;
  Bench bench(kThermal, settings);
  auto doc = bench.document();
  printUpToTheEnd(bench, *doc);
  bench.simulated.switchOffAtFrame("$d", 1, {}, 2);
  EXPECT_TRUE(bench.printer.endReceipt());
  EXPECT_EQ(bench.result.registered, 1);
  EXPECT_EQ(bench.result.type, kResultWarning);
  EXPECT_EQ(bench.simulated.drawerOpenings(), 0u);
  EXPECT_EQ(describedWith(bench.status.calls(), "800004C9"), 1) << ::testing::PrintToString(bench.status.calls());
  EXPECT_EQ(journalled(bench, kNumber), "zarejestrowany");
}

TEST(PrinterSpecialFunctions, EachNumberItsOperation) {
  struct Case {
    int32_t number;
    const char* description;
    Frames frames;
  };
  const Case cases[] = {
      {38, "Opis(#770, 00000000)", {"1$d"}},
      {39, "Opis(#776, 00000000)", {"3$d", "0#c"}},
      {40, "Opis(#777, 00000000)", {"0#c", "$c"}},
      {59, "Opis(#773, 00000000)", {"#o"}},
      {60, "Opis(#774, 00000000)", {"#o"}},
      {41, "", {}},
      {35, "", {}},
  };
  for (const Case& c : cases) {
    Bench bench;
    int prepared = 0;
    runSpecialFunction(bench.printer, c.number, [&] {
      ++prepared;
      return true;
    });
    EXPECT_EQ(prepared, c.frames.empty() ? 0 : 1) << c.number;
    const Frames frames = bench.newFrames();
    ASSERT_EQ(frames.size(), c.frames.size()) << c.number;
    for (size_t i = 0; i < frames.size(); ++i) EXPECT_NE(frames[i].find(c.frames[i]), std::string::npos) << c.number;
    if (c.frames.empty()) {
      EXPECT_EQ(bench.written(), "") << "special function " << c.number << " sends nothing";
      EXPECT_TRUE(bench.status.calls().empty());
    } else {
      EXPECT_TRUE(contains(bench.status.calls(), c.description)) << c.number;
    }
    EXPECT_EQ(bench.result.type, kResultSuccess) << c.number;
  }
  Bench failed;
  runSpecialFunction(failed.printer, 38, [] { return false; });
  EXPECT_TRUE(failed.newFrames().empty()) << "nothing after a failed preparation";
}

// ---- Goods check ----------------------------------------------------------------------------------------------

TEST(PrinterGoodsCheck, ItemsCarryThePrintersRateOfTheirVatId) {
  Bench bench(kTemo);
  CRekordTowaruDF bread;
  bread.nazwa = "Chleb \xBFytni";
  bread.vat = 2;
  CRekordTowaruDF unmapped;
  unmapped.nazwa = "Nieznany";
  unmapped.vat = 9;
  EXPECT_TRUE(bench.printer.beginGoodsCheck());
  EXPECT_TRUE(bench.printer.checkGoodsItem(bread));
  EXPECT_FALSE(bench.printer.checkGoodsItem(unmapped));
  EXPECT_TRUE(bench.printer.endGoodsCheck());
  EXPECT_EQ(bench.newFrames(), (Frames{checked("0#b"), checked("1#bChleb \xA7ytni\rB/"), checked("2#bK1\r \r")}));
  EXPECT_TRUE(contains(bench.status.calls(),
                       "Opis(Stawka VAT towaru \"Nieznany\" nie jest przypisana do \xBF" "adnej stawki drukarki., 800004B9)"));
  EXPECT_EQ(bench.result.type, kResultSuccess) << "one refused goods does not end the check";
  EXPECT_EQ(bench.simulated.goodsChecked(), std::vector<std::string>{"Chleb \xBFytni"});
}

TEST(PrinterGoodsCheck, AnItemThePrinterRefusesEndsTheCheck) {
  Bench bench;
  CRekordTowaruDF bread;
  bread.nazwa = "Chleb";
  bread.vat = 1;
  EXPECT_TRUE(bench.printer.beginGoodsCheck());
  EXPECT_TRUE(bench.printer.checkGoodsItem(bread));
  bread.vat = 2;  // the printer has it locked at A
  EXPECT_FALSE(bench.printer.checkGoodsItem(bread));
  EXPECT_TRUE(contains(bench.status.calls(), "Opis(#1018, 800003FA)"));
  EXPECT_EQ(bench.newFrames().back(), checked("2#bK1\r \r"));
  EXPECT_EQ(bench.result.type, kResultError);
  bench.newFrames();
  EXPECT_FALSE(bench.printer.onGoodsCheckTimeout());
  EXPECT_NE(bench.written().find("\x18\x1bP2#b"), std::string::npos) << "CAN, then the end";
}

}  // namespace
