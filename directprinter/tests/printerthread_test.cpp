// The printer thread on its own, on the scripted fake line with the simulated printer behind it and the process
// clock a manual one: jobs built as the dispatch thread builds them, run in order, each ended with its final
// status. The pump is not started: each job's proxies hand their calls to the host when the job withdraws them.
#include <gtest/gtest.h>

#include <memory>

#include "directprinter/jobconfig.h"
#include "directprinter/printerthread.h"
#include "directprinter/tests/driverhost.h"
#include "directprinter/tests/thermalbench.h"
#include "framework/engine/comsinks.h"

namespace {

using namespace directprintertest;
using directprinter::CKonfiguracjaThermal;
using directprinter::CWatekThermal;
using directprinter::CZadanieDokumentu;
using dob::sim::thermal::Receipt;
using Lines = std::vector<std::string>;
using ::testing::_;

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

class PrinterThreadTest : public ::testing::Test {
 protected:
  PrinterThreadTest() {
    wireLink(link, status, &progress, &configuration.host);
    ON_CALL(document.document, ZarejestrowanoFiskalnie(_)).WillByDefault([this](VARIANT_BOOL value) {
      registered.push_back(value);
      return S_OK;
    });
    shopDocument(document);
  }
  ~PrinterThreadTest() override { thread.ZatrzymajIZaczekaj(); }

  // The proxies over the host's sinks and the configuration read from the host, as a task's preparation has them.
  struct Parts {
    std::unique_ptr<CUfStatusProxy> status = std::make_unique<CUfStatusProxy>();
    std::unique_ptr<CUfPasekPostepuProxy> progress = std::make_unique<CUfPasekPostepuProxy>();
    std::unique_ptr<CKonfiguracjaThermal> config = std::make_unique<CKonfiguracjaThermal>();
  };
  Parts parts() {
    Parts p;
    p.status->Bind(dob::engine::makeStatusSink(&status.sink));
    p.progress->SetSink(dob::engine::makeProgressSink(&progress));
    EXPECT_TRUE(p.config->CzytajZHosta(&configuration.host));
    return p;
  }
  void queueTest() {
    Parts p = parts();
    auto job = std::make_unique<CZadanieLinkDF>(directprinter::kTestPolaczenia, std::move(p.status),
                                                std::move(p.progress), std::move(p.config), &link);
    job->Kompletne().set();
    thread.Zadania().Dodaj(std::move(job));
  }
  void queueDocument() {
    Parts p = parts();
    auto read = std::make_unique<CDokumentThermal>(p.config->Config()->MapaVAT());
    CCzytnikDokumentuThermal reader(&document.document, *read, *p.status, *p.progress);
    reader.CzytajNaglowek();
    reader.CzytajKasjera();
    reader.CzytajStawkiVAT();
    EXPECT_TRUE(reader.WczytajPozycje());
    auto job = std::make_unique<CZadanieDokumentu>(directprinter::kDokumentFiskalny, std::move(p.status),
                                                   std::move(p.progress), std::move(p.config), &document.document,
                                                   std::move(read), nullptr);
    job->Kompletne().set();
    thread.Zadania().Dodaj(std::move(job));
  }
  // Runs every queued job and ends the thread.
  void run() {
    ASSERT_TRUE(thread.CreateThread());
    thread.ZatrzymajIZaczekaj();
  }

  dob::os::ManualClock clock;
  dob::os::ScopedClock processClock{clock};
  dob::os::PromptRecorder prompts;
  ThermalTestConfig configuration{kThermal, shopSettings()};
  StatusHost status;
  ::testing::NiceMock<dob::mocks::MockDobUFPasekPostepu> progress;
  ::testing::NiceMock<dob::mocks::MockDobUFLink> link;
  HostDocument document;
  std::vector<VARIANT_BOOL> registered;
  dob::sim::thermal::ThermalPrinter simulated;
  SlowPrinter slow{simulated, clock};
  // Thrown by the line's next write, once.
  bool throwAtNextWrite = false;
  std::vector<std::unique_ptr<dob::sim::FakeLineDevice>> devices;
  CWatekStatusuDF pump;
  CWatekThermal thread{pump, [this](CThermalPrinter& printer) {
                         printer.protocol()->port()->setLineOpener(
                             [this](const std::string&, const dob::serial::LineSettings& settings, std::error_code&) {
                               auto line = std::make_unique<dob::serial::FakeLine>(&clock);
                               line->configure(settings);
                               devices.push_back(std::make_unique<dob::sim::FakeLineDevice>(slow, *line));
                               if (throwAtNextWrite) {
                                 line->setWriteHook([this](std::span<const std::uint8_t>) {
                                   if (std::exchange(throwAtNextWrite, false)) throw 42;
                                 });
                               }
                               return std::unique_ptr<dob::serial::ISerialLine>(std::move(line));
                             });
                         printer.protocol()->port()->setClock(&clock);
                       }};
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

// Whatever escapes a job's steps ends that job with its text and the final status 128; the host hears about
// the document, the proxies leave the pump and the next job runs.
TEST_F(PrinterThreadTest, AnExceptionInAJobEndsItAndTheNextJobRuns) {
  throwAtNextWrite = true;
  queueDocument();
  queueTest();
  run();
  EXPECT_EQ(status.finals(), (Lines{"Koniec(128,)", "KodKoniec(0,32)"}));
  EXPECT_TRUE(status.has("Opis(Nieznany b\xB3\xB9" "d,8000FFFF)"));
  EXPECT_EQ(registered, (std::vector<VARIANT_BOOL>{0}));
  EXPECT_TRUE(simulated.receipts().empty());
  EXPECT_TRUE(pump.CzyPuste());
}

TEST_F(PrinterThreadTest, ThePortIsOpenOnlyWhileAJobRuns) {
  queueTest();
  queueTest();
  run();
  EXPECT_EQ(status.finals(), (Lines{"KodKoniec(0,32)", "KodKoniec(0,32)"}));
  ASSERT_EQ(devices.size(), 2u) << "one line opened per job";
}

}  // namespace
