// End to end over a pseudo-terminal: the host's document read by the document reader and printed by the printer
// operations through the protocol and the serial port on the simulated printer (in this process, and the
// sim-thermal program); after each receipt and report the printer's journal holds exactly what was asked.
#include <signal.h>
#include <stdlib.h>
#include <time.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "directprinter/goods.h"
#include "directprinter/tests/hostdocument.h"
#include "directprinter/tests/thermalbench.h"
#include "framework/engine/ufprogress.h"
#include "platform/os/process.h"
#include "platform/text/codepage.h"
#include "simulators/common/simulator.h"

namespace {

using namespace directprintertest;
using dob::sim::thermal::PackageLine;
using dob::sim::thermal::Receipt;
using dob::sim::thermal::ReceiptLine;
using Calls = std::vector<std::string>;

// The printer object of a job on the port of a simulated printer, identified; its configuration and context.
struct Station {
  // Members are initialized in declaration order, so `configuration` is built before `context`,
  // which reads `configuration.config`. Reordering the fields would hand `context` an unbuilt
  // configuration.
  Station(dob::os::Clock& clock, RecordingStatus& status, const std::string& model,
          thermal::CCzConfigDataThermal settings, const std::string& port)
      : configuration(model, settings, port), context(status, *configuration.config) {
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a constructor. A
    // failed step is recorded and construction goes on, so the test fails on the step itself and
    // not on a later symptom.
    EXPECT_TRUE(printer.initPrinter());
    // The job result is attached before connecting so that what connection and identification
    // report lands in `result`. AnotherPrinterOnThePortIsAWarning reads its type right after
    // `start`.
    printer.setJobResult(&result);
    // The port's waits run on the given clock, so the fixture's shortened pauses, or
    // silenceClock's shortened answer wait, govern the serial exchange.
    printer.protocol()->port()->setClock(&clock);
    EXPECT_TRUE(printer.connect());
    EXPECT_TRUE(printer.identifyPrinterModel());
  }
  // Undoes the constructor in reverse: the port is closed first, then the printer object is
  // released.
  ~Station() {
    printer.disconnect();
    printer.releasePrinter();
  }

  ThermalTestConfig configuration;
  ThreadContext context;
  CPrinterJobResult result;
  // Declared after `result`, so it is destroyed before the result it holds a pointer to.
  CThermalPrinter printer;
};

// The printer's fixed pauses last a fiftieth of their time; its answers keep their real 10 s wait, as every answer
// comes: a loaded machine never makes one late.
class EndToEndTest : public ::testing::Test {
 protected:
  // The driver and the simulated printer convert local times on two threads. Without TZ the C library reads the
  // zone again at every conversion, under a lock of its own that the thread sanitizer does not see; with TZ
  // naming the same zone it reads it once.
  static void SetUpTestSuite() {
    ::setenv("TZ", ":/etc/localtime", 0);
    ::tzset();
  }

  // Starts the simulated printer as the model (unless a port is given) and a station on its port, whose waits go
  // through `portClock` (the fixture's clock unless given).
  void start(const std::string& model, thermal::CCzConfigDataThermal settings = shopSettings(),
             std::string port = {}, dob::os::Clock* portClock = nullptr) {
    // With no port, the fixture's own simulated printer takes the model's type text and is served
    // here. Otherwise the caller already runs a printer on `port`, either another simulator or the
    // sim-thermal program, and nothing is started.
    if (port.empty()) {
      // `at` throws for a model absent from kTypeTexts, ending the test there.
      simulated->setTypeText(kTypeTexts.at(model));
      simulator = std::make_unique<dob::sim::Simulator>(*simulated, &clock);
      simulator->start();
      port = simulator->portName();
    }
    // Only the port's waits may take another clock; the rest of the driver keeps the fixture's
    // `clock` through processClock.
    station = std::make_unique<Station>(portClock ? *portClock : clock, status, model, settings, port);
  }
  void stop() {
    // The station goes first, so the printer disconnects and is released while the simulator still
    // serves its port; only then is the simulator stopped.
    station.reset();
    if (simulator) simulator->stop();
    simulator.reset();
  }
  // Runs even when a fatal assertion ended the test early. Calling stop twice is harmless because
  // both pointers are null after the first call.
  void TearDown() override { stop(); }
  // The host's document read as the preparation reads it.
  std::unique_ptr<CDokumentThermal> read(HostDocument& host) {
    // Uses the station's VAT map, so `start` must come before `read`. The reader calls below run
    // in the order a preparation needs: header, cashier, VAT rates, then positions.
    auto document = std::make_unique<CDokumentThermal>(station->configuration.config->MapaVAT());
    CCzytnikDokumentuThermal reader(&host.document, *document, status, progress);
    EXPECT_TRUE(reader.CzytajNaglowek());
    EXPECT_TRUE(reader.CzytajKasjera());
    EXPECT_TRUE(reader.CzytajStawkiVAT());
    EXPECT_TRUE(reader.WczytajPozycje());
    return document;
  }
  CThermalPrinter& printer() { return station->printer; }
  CPrinterJobResult& result() { return station->result; }
  // True only when RecordingStatus recorded this exact call text, arguments and code included.
  bool described(const std::string& call) const {
    const Calls calls = status.calls();
    return std::find(calls.begin(), calls.end(), call) != calls.end();
  }

  // A factor of 0.02 makes each fixed pause last a fiftieth of its time.
  dob::os::ShortSleepClock clock{0.02};
  dob::os::ScopedClock processClock{clock};
  // For a test whose printer stays silent until a wait for its answer ends: that wait lasts a tenth of its time.
  dob::os::ShortSleepClock silenceClock{0.02, 0.1};
  dob::os::PromptRecorder prompts;
  RecordingStatus status;
  CUfPasekPostepuProxy progress;
  // Each test starts with an empty journal. TheHostsReceiptOnEveryModel replaces it for each model
  // so that every model's receipts are counted alone.
  std::unique_ptr<dob::sim::thermal::ThermalPrinter> simulated = std::make_unique<dob::sim::thermal::ThermalPrinter>();
  std::unique_ptr<dob::sim::Simulator> simulator;
  std::unique_ptr<Station> station;
};

TEST_F(EndToEndTest, TheHostsReceiptOnEveryModel) {
  // Each model gets a fresh simulator and station. Stopping at the end of the loop body frees the
  // port before the next model starts.
  for (const char* model : {kThermal, kProfit, kMarket, kTemo}) {
    SCOPED_TRACE(model);
    simulated = std::make_unique<dob::sim::thermal::ThermalPrinter>();
    start(model);
    HostDocument host;
    shopDocument(host);
    auto document = read(host);
    EXPECT_TRUE(printDocument(printer(), *document));
    EXPECT_EQ(result().registered, 1);
    EXPECT_EQ(result().type, kResultSuccess);

    // The Profit and Market models differ in four respects: the issued bottle's package field, the
    // change, a transaction-number field, and a footer without the number line.
    const bool innova = std::string(model) == kProfit || std::string(model) == kMarket;
    // Amount due is 2608 + 100 issued − 1000 returned = 1708. Of the 2000 paid, card is 708, so
    // cash is recorded as 1292 and the Innova models show change 292.
    const auto receipts = simulated->receipts();
    ASSERT_EQ(receipts.size(), 1u);
    const Receipt& r = receipts[0];
    EXPECT_EQ(r.end, Receipt::End::payments);
    // Butter is printed at its price before the discount: 2 × 7.99 = 15.98. The discount of 160 is
    // 1598 − 1438. Water's 6000 thousandths print as six bottles.
    EXPECT_EQ(r.lines, (std::vector<ReceiptLine>{{"Chleb \xBFytni", 1000, "szt", 'A', 450, 450, 0},
                                                 {"Mas\xB3o", 2000, "szt", 'B', 799, 1598, 160},
                                                 {"Woda 0,5 l", 6000, "but", 'C', 120, 720, 0}}));
    // Issued bottle is package 1 and the returned crate package 2. On Thermal the issued line
    // carries 50, printed x0.50 on the sim-thermal paper; on the Innova models that field holds
    // 100.
    EXPECT_EQ(r.packages, (std::vector<PackageLine>{{false, 1, innova ? 100 : 50, 2000}, {true, 2, 1000, 1000}}));
    EXPECT_EQ(r.total, 2608);
    EXPECT_EQ(r.cash, 1292);
    EXPECT_EQ(r.card, 708);
    EXPECT_EQ(r.change, innova ? 292 : 0);
    EXPECT_EQ(r.issuedPackages, 100);
    EXPECT_EQ(r.returnedPackages, 1000);
    EXPECT_EQ(r.terminal, "K1KJ");
    // Models without a transaction-number field get the number as a footer line prefixed with '#'
    // instead.
    EXPECT_EQ(r.transactionNumber, innova ? "PA/15/2024" : "");
    const std::vector<std::string> footer =
        innova ? std::vector<std::string>{"Dzi\xEAkujemy za zakupy"}
               : std::vector<std::string>{"#PA/15/2024", "Dzi\xEAkujemy za zakupy"};
    EXPECT_EQ(r.footer, footer);
    // Confirms that closing the receipt completed, so none stays open on the printer.
    EXPECT_FALSE(simulated->receiptOpen());
    stop();
  }
}

TEST_F(EndToEndTest, AReceiptWithoutPaymentFormsOnThermal) {
  thermal::CCzConfigDataThermal settings = shopSettings();
  // Without payment forms the receipt closes the Thermal way. The cash field then holds the whole
  // amount due: 2608 + 100 − 1000 = 1708.
  settings.drukowanieFormPlatnosci = false;
  start(kThermal, settings);
  HostDocument host;
  shopDocument(host);
  auto document = read(host);
  EXPECT_TRUE(printDocument(printer(), *document));
  const Receipt r = simulated->receipts().at(0);
  EXPECT_EQ(r.end, Receipt::End::thermal);
  EXPECT_EQ(r.transactionNumber, "PA/15/2024");
  EXPECT_EQ(r.cashier, "Kowalski Jan");
  EXPECT_EQ(r.issuedPackages, 100);
  EXPECT_EQ(r.returnedPackages, 1000);
  EXPECT_EQ(r.cash, 1708) << "the amount due";
}

TEST_F(EndToEndTest, AGoodsNameHoldingAPrinterCommandIsPrintedAsText) {
  start(kThermal);
  HostDocument host;
  // The fields are name, VAT id 1, quantity 1000 thousandths (one piece), and price and value of
  // 100 cents each.
  host.items = {{"Towar\x1bP#rAE\x1b\\", 1, 1000, 100, 100}};
  host.gross = 100;
  auto document = read(host);
  EXPECT_TRUE(printDocument(printer(), *document));
  // An empty report list shows the embedded bytes did not run as a command on the printer.
  EXPECT_TRUE(simulated->reports().empty()) << "no daily report";
  ASSERT_EQ(simulated->receipts().size(), 1u);
  // Both ESC bytes are dropped and the remaining characters print as plain text.
  EXPECT_EQ(simulated->receipts()[0].lines.at(0).name, "TowarP#rAE\\");
  EXPECT_EQ(simulated->receipts()[0].end, Receipt::End::payments);
}

TEST_F(EndToEndTest, PaperChangedAtThePromptPrintsTheLineOnce) {
  // An out-of-paper printer stays silent, so the driver's wait for an answer must end before it
  // prompts; silenceClock makes that wait a tenth as long.
  start(kThermal, shopSettings(), {}, &silenceClock);  // out of paper, the printer answers nothing
  HostDocument host;
  shopDocument(host);
  auto document = read(host);
  // Paper runs out at the next `$l` frame, in the middle of the receipt.
  simulated->runOutOfPaperAtNext("$l");
  // The prompt answers by loading paper and confirming with IDOK, so the driver resumes printing
  // after it.
  const dob::os::PromptBackend previous = dob::os::setPromptBackend([&](const std::string&, const std::string&, UINT) {
    simulated->loadPaper();
    return IDOK;
  });
  EXPECT_TRUE(printDocument(printer(), *document));
  // Restoring the previous backend keeps this handler away from later tests.
  dob::os::setPromptBackend(previous);
  const Receipt r = simulated->receipts().at(0);
  // Exactly three lines: the line interrupted by the paper change is not printed twice after
  // resuming.
  EXPECT_EQ(r.lines.size(), 3u);
  EXPECT_EQ(r.end, Receipt::End::payments);
  EXPECT_EQ(result().type, kResultSuccess);
}

TEST_F(EndToEndTest, ReportsDrawerAndClock) {
  thermal::CCzConfigDataThermal settings = shopSettings();
  // The period comes from the configuration in local time. The printer reports it as yy-mm-dd, so
  // May 2024 becomes 24-05-01 to 24-05-31.
  settings.raportOkresowyOd = static_cast<int32_t>(localTime(2024, 5, 1));
  settings.raportOkresowyDo = static_cast<int32_t>(localTime(2024, 5, 31));
  // The printer's clock starts 30 minutes behind the host's.
  simulated->setClockOffset(std::chrono::minutes(-30));
  start(kTemo, settings);
  EXPECT_TRUE(printer().printDailyReport());
  // Each special function runs with a confirmation that always agrees. Together with the daily
  // report, the checks below require two periodic reports, one drawer opening and one
  // clock-setting line.
  runSpecialFunction(printer(), 59, [] { return true; });
  runSpecialFunction(printer(), 60, [] { return true; });
  runSpecialFunction(printer(), 38, [] { return true; });
  runSpecialFunction(printer(), 40, [] { return true; });
  runSpecialFunction(printer(), 39, [] { return true; });
  EXPECT_EQ(result().type, kResultSuccess);
  const auto reports = simulated->reports();
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_EQ(reports[0].kind, dob::sim::thermal::Report::Kind::daily);
  EXPECT_EQ(reports[1].kind, dob::sim::thermal::Report::Kind::periodicFull);
  EXPECT_EQ(reports[1].from, "24-05-01");
  EXPECT_EQ(reports[1].to, "24-05-31");
  EXPECT_EQ(reports[2].kind, dob::sim::thermal::Report::Kind::periodicShort);
  EXPECT_EQ(simulated->drawerOpenings(), 1u);
  const auto paper = simulated->printout();
  EXPECT_NE(std::find(paper.begin(), paper.end(), "RAPORT DOBOWY FISKALNY"), paper.end());
  // `rfind(…, 0) == 0` is a prefix test; exactly one printed line may start with the setting
  // header.
  EXPECT_EQ(std::count_if(paper.begin(), paper.end(), [](const std::string& l) { return l.rfind("USTAWIENIE", 0) == 0; }),
            1);
}

TEST_F(EndToEndTest, AGoodsCheckStreamedFromTheHost) {
  start(kProfit);
  // Records are queued as a host stream would deliver them. UstawKoniecDanych marks the end, so
  // Usun returns null after the last record instead of waiting.
  CKolejkaPozycjiDF<CRekordTowaruDF> queue;
  for (const auto& [name, vat] : std::vector<std::pair<std::string, int32_t>>{{"Chleb", 1}, {"Mleko", 2}, {"Cukier", 4}}) {
    auto record = std::make_unique<CRekordTowaruDF>();
    record->nazwa = name;
    record->vat = vat;
    queue.Dodaj(std::move(record));
  }
  queue.UstawKoniecDanych();
  ASSERT_TRUE(printer().beginGoodsCheck());
  queue.Restart();
  while (auto record = queue.Usun()) EXPECT_TRUE(printer().checkGoodsItem(*record));
  EXPECT_TRUE(printer().endGoodsCheck());
  EXPECT_EQ(simulated->goodsChecked(), (std::vector<std::string>{"Chleb", "Mleko", "Cukier"}));
  // VAT ids map to printer letters: 1→A, 2→B, 4→D.
  EXPECT_EQ(simulated->goodsLock(), (std::map<std::string, char>{{"Chleb", 'A'}, {"Cukier", 'D'}, {"Mleko", 'B'}}));
}

TEST_F(EndToEndTest, AnotherPrinterOnThePortIsAWarning) {
  // The port answers as a Market while the driver is started for the Profit. Because a port is
  // passed to `start`, the type text set here is kept.
  simulated->setTypeText("INNOVA MARKET ");
  simulator = std::make_unique<dob::sim::Simulator>(*simulated, &clock);
  simulator->start();
  start(kProfit, shopSettings(), simulator->portName());
  // A different model on the port leaves the job as a warning, not an error.
  EXPECT_EQ(result().type, kResultWarning);
  EXPECT_TRUE(described("Opis(Wykryto inny typ drukarki - \"INNOVA MARKET \". Sterownik dedykowany dla drukarki "
                        "\"INNOVA PROFIT\"., 400004B2)"));
}

// The sim-thermal program, as the demo runs it.
TEST_F(EndToEndTest, TheSimThermalProgramPrintsTheReceiptOnItsPaper) {
  // mkdtemp rewrites the trailing XXXXXX in place, so it needs the string's writable buffer.
  std::string pattern = (std::filesystem::temp_directory_path() / "dob-thermal-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const std::filesystem::path folder = pattern;
  const std::string link = (folder / "port").string();
  const std::string paper = (folder / "paper.txt").string();
  dob::os::ChildProcess program;
  std::error_code error;
  // The program writes its paper to `paper` and publishes its port as a symlink at `link`.
  ASSERT_TRUE(program.start({DOB_SIM_THERMAL_PATH, {"--printout", paper, "--link", link}, folder.string()}, error))
      << error.message();
  // Polls up to 200 × 50 ms = 10 s for the link before connecting to it.
  for (int i = 0; i < 200 && !std::filesystem::is_symlink(link); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  start(kThermal, shopSettings(), link);
  HostDocument host;
  shopDocument(host);
  auto document = read(host);
  EXPECT_TRUE(printDocument(printer(), *document));
  // The port is closed before SIGTERM, and exit code 0 is required after the signal.
  printer().disconnect();
  ::kill(program.pid(), SIGTERM);
  EXPECT_EQ(program.wait(), 0);
  std::ifstream in(paper);
  std::stringstream text;
  text << in.rdbuf();
  // The paper file is UTF-8; the expected text is written in cp1250 and converted. On Thermal the
  // transaction number is the '#' footer line.
  EXPECT_EQ(text.str(), dob::text::cp1250ToUtf8("PARAGON FISKALNY\n"
                                                 "Chleb \xBFytni 1.000 szt x4.50 4.50A\n"
                                                 "Mas\xB3o 2.000 szt x7.99 15.98B\n"
                                                 "  rabat -1.60\n"
                                                 "Woda 0,5 l 6.000 but x1.20 7.20C\n"
                                                 "KAUCJA POBRANA 0001 2.000 x0.50\n"
                                                 "KAUCJA ZWR\xD3" "CONA 0002 1.000 x10.00\n"
                                                 "SUMA PLN 26.08\n"
                                                 "GOT\xD3WKA 12.92\n"
                                                 "KARTA 7.08\n"
                                                 "#PA/15/2024\n"
                                                 "Dzi\xEAkujemy za zakupy\n"
                                                 "K1KJ \n\n"));
  // The temporary folder with its link and paper is removed only when the test gets this far.
  std::filesystem::remove_all(folder);
}

}  // namespace
