// The driver object in the test process, end to end: the host's calls queue tasks, the dispatch thread prepares
// them, the printer thread prints over a pseudo-terminal on the simulated printer, and the host's status sink
// hears each task's end. The 10 s time-outs of the printer last 200 ms, the pump's period 10 ms.
#include <stdlib.h>
#include <time.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "directprinter/comdriver.h"
#include "directprinter/tests/driverhost.h"
#include "directprinter/tests/thermalbench.h"
#include "framework/printjobs/tests/driverthreads.h"
#include "framework/printjobs/tests/eventually.h"
#include "interfaces/mocks/DobDFLinkDrukujFiskDok.h"
#include "interfaces/mocks/DobDFLinkTowarySprawdz.h"
#include "interfaces/mocks/DobUFLink.h"
#include "interfaces/mocks/DobUFPasekPostepu.h"
#include "platform/com/comptr.h"
#include "platform/com/module.h"
#include "platform/os/resources.h"
#include "simulators/common/simulator.h"

namespace {

using namespace directprintertest;
using directprinter::CComDriverDF;
using directprinter::CzasyDyspozytora;
using dob::sim::thermal::Receipt;
using dob::sim::thermal::ReceiptLine;
using dob::testing::eventually;
using Lines = std::vector<std::string>;
using ::testing::_;

// Holds the printer thread inside a host call until let go.
class Gate {
 public:
  void hold() {
    std::unique_lock<std::mutex> lock(mutex_);
    ++waiting_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_; });
  }
  void open() {
    std::lock_guard<std::mutex> guard(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  bool someoneWaits() {
    std::lock_guard<std::mutex> guard(mutex_);
    return waiting_ > 0;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int waiting_ = 0;
  bool open_ = false;
};

// The simulated printer behind a gate: once armed, the printer takes no byte after the frame of the second receipt
// line (the enquiry that asks whether the line was printed) until the gate opens, or for at most 10 s.
class GatedPrinter final : public dob::sim::DeviceModel {
 public:
  explicit GatedPrinter(dob::sim::thermal::ThermalPrinter& printer) : printer_(printer) {}
  void onByte(std::uint8_t byte, dob::sim::DeviceLink& link) override {
    if (armed_ && lines_ >= 2) {
      std::unique_lock<std::mutex> lock(mutex_);
      opened_.wait_for(lock, std::chrono::seconds(10), [this] { return open_; });
    }
    const size_t before = printer_.framesReceived();
    printer_.onByte(byte, link);
    if (printer_.framesReceived() != before && printer_.frames().back().find("$l") != std::string::npos) ++lines_;
  }
  void corruptCheck(dob::sim::Reply& reply) const override { printer_.corruptCheck(reply); }
  void arm() { armed_ = true; }
  void open() {
    std::lock_guard<std::mutex> guard(mutex_);
    open_ = true;
    opened_.notify_all();
  }

 private:
  dob::sim::thermal::ThermalPrinter& printer_;
  std::atomic<bool> armed_{false};
  int lines_ = 0;
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

class DriverTest : public ::testing::Test {
 protected:
  // The driver and the simulated printer convert local times on two threads; with TZ set the C library reads
  // the zone once.
  static void SetUpTestSuite() {
    ::setenv("TZ", ":/etc/localtime", 0);
    ::tzset();
  }

  void SetUp() override {
    simulator->start();
    configuration.setMedium(simulator->portName());
    wireLink(link, status, &progress, &configuration.host);
    wireLink(printLink, status, &progress, &configuration.host);
    wireLink(goodsLink, status, &progress, &configuration.host);
    ON_CALL(printLink, CreateSinkDokument(_)).WillByDefault([this](DobDokument** out) {
      return handOut<DobDokument>(&document.document, out);
    });
    ON_CALL(goodsLink, CreateSinkPLU(_)).WillByDefault([this](DobUFPLUExport** out) {
      return handOut<DobUFPLUExport>(&goods.exported, out);
    });
    ON_CALL(document.document, ZarejestrowanoFiskalnie(_)).WillByDefault([this](VARIANT_BOOL value) {
      registered.push_back(value);
      return S_OK;
    });
    shopDocument(document);
  }
  void TearDown() override {
    release();
    simulator->stop();
  }

  void create(CzasyDyspozytora times = {300000000, 500, 500}) {
    ASSERT_EQ(dob::com::createInstance<CComDriverDF>(nullptr, IID_DobDFDrvSprzedaz, sales.putVoid(), times,
                                                     directprinter::PrzygotowanieDrukarki{}),
              S_OK);
    ASSERT_EQ(sales->QueryInterface(IID_DobDFDrvFunSpec, funSpec.putVoid()), S_OK);
    ASSERT_EQ(sales->QueryInterface(IID_DobDFDrvRaport, reports.putVoid()), S_OK);
    ASSERT_EQ(sales->QueryInterface(IID_DobDFDrvPLU, plu.putVoid()), S_OK);
    object = static_cast<CComDriverDF*>(plu.get());
  }
  // Releases the driver: returns once every queued task has been prepared and run.
  void release() {
    object = nullptr;
    funSpec = nullptr;
    reports = nullptr;
    plu = nullptr;
    sales = nullptr;
  }
  // Releases the driver as it goes: declared after a clock of the test's own, it ends the driver's threads before
  // that clock goes, on every way out of the test (a failed assertion included).
  struct ReleasedAtEnd {
    DriverTest& test;
    ~ReleasedAtEnd() { test.release(); }
  };
  bool endsCame(size_t count) {
    return eventually([&] { return status.finals().size() >= count; });
  }

  dob::os::ScaledClock clock{0.02};
  dob::os::ScopedClock processClock{clock};
  dob::os::PromptRecorder prompts;
  dob::sim::thermal::ThermalPrinter simulated;
  GatedPrinter gated{simulated};
  std::unique_ptr<dob::sim::Simulator> simulator = std::make_unique<dob::sim::Simulator>(gated, &clock);
  ThermalTestConfig configuration{kThermal, shopSettings()};
  StatusHost status;
  ::testing::NiceMock<dob::mocks::MockDobUFPasekPostepu> progress;
  ::testing::NiceMock<dob::mocks::MockDobUFLink> link;
  ::testing::NiceMock<dob::mocks::MockDobDFLinkDrukujFiskDok> printLink;
  ::testing::NiceMock<dob::mocks::MockDobDFLinkTowarySprawdz> goodsLink;
  HostDocument document;
  HostExport goods;
  std::vector<VARIANT_BOOL> registered;

  dob::com::ComPtr<DobDFDrvSprzedaz> sales;
  dob::com::ComPtr<DobDFDrvFunSpec> funSpec;
  dob::com::ComPtr<DobDFDrvRaport> reports;
  dob::com::ComPtr<DobDFDrvPLU> plu;
  CComDriverDF* object = nullptr;
};

TEST_F(DriverTest, EveryTaskTypeEndsAsItsResultAndTheReleaseWaitsForThemAll) {
  dob::os::ShortSleepClock realWaits{0.01};  // every answer comes: a loaded machine never makes one late
  dob::os::ScopedClock useRealWaits{realWaits};
  goods.goods = {{"Chleb", 1}, {"Mas\xB3o", 2}};
  create();
  EXPECT_EQ(funSpec->TestujPolaczenie(&link), S_OK);
  EXPECT_EQ(sales->DrukujFiskalnieDokument(&printLink), S_OK);
  EXPECT_EQ(reports->RaportFiskalny(&link), S_OK);
  EXPECT_EQ(funSpec->FunkcjaSpecjalna(&link, 38), S_OK);
  EXPECT_EQ(funSpec->FunkcjaSpecjalna(&link, 99), S_OK);
  EXPECT_EQ(plu->TowarySprawdz(&goodsLink), S_OK);
  release();

  EXPECT_EQ(status.finals(), (Lines{"KodKoniec(0,32)", "Koniec(0,)", "Koniec(0,)", "Koniec(0,)", "Koniec(0,)",
                                    "Koniec(0,)"}));
  EXPECT_EQ(registered, (std::vector<VARIANT_BOOL>{1}));
  const std::vector<Receipt> receipts = simulated.receipts();
  ASSERT_EQ(receipts.size(), 1u);
  EXPECT_EQ(receipts[0].end, Receipt::End::payments);
  EXPECT_EQ(receipts[0].lines, (std::vector<ReceiptLine>{{"Chleb \xBFytni", 1000, "szt", 'A', 450, 450, 0},
                                                         {"Mas\xB3o", 2000, "szt", 'B', 799, 1598, 160},
                                                         {"Woda 0,5 l", 6000, "but", 'C', 120, 720, 0}}));
  EXPECT_EQ(receipts[0].total, 2608);
  EXPECT_EQ(simulated.reports().size(), 1u);
  EXPECT_EQ(simulated.drawerOpenings(), 1u);
  EXPECT_EQ(simulated.goodsChecked(), (Lines{"Chleb", "Mas\xB3o"}));
  EXPECT_EQ(status.sum("Powodzenie"), 3 + 2 + 2) << "three lines, two packages, two goods";
  EXPECT_TRUE(status.has("Operacja(Drukowanie fiskalne dokumentu)"));
  EXPECT_TRUE(status.has("Operacja(Raport fiskalny)"));
}

TEST_F(DriverTest, ReadingParametersAndANullLinkQueueNothing) {
  create();
  EXPECT_EQ(funSpec->OdczytajParam(&link), S_FALSE);
  EXPECT_EQ(funSpec->TestujPolaczenie(nullptr), E_POINTER);
  EXPECT_EQ(funSpec->FunkcjaSpecjalna(nullptr, 38), E_POINTER);
  EXPECT_EQ(reports->RaportFiskalny(nullptr), E_POINTER);
  EXPECT_EQ(sales->DrukujFiskalnieDokument(nullptr), E_POINTER);
  EXPECT_EQ(plu->TowarySprawdz(nullptr), E_POINTER);
  EXPECT_EQ(object->Zlecenia().Ilosc(), 0u);
  release();
  EXPECT_TRUE(status.lines().empty());
}

TEST_F(DriverTest, CreatingAndReleasingStartsOnlyTheDispatchThread) {
  create();
  EXPECT_TRUE(object->Dyspozytor().IsRunning());
  EXPECT_FALSE(object->Dyspozytor().WatekDrukarki().ExitCode().has_value());
  EXPECT_FALSE(object->Dyspozytor().Pompa().ExitCode().has_value());
  release();
  EXPECT_EQ(simulated.framesReceived(), 0u);
}

TEST_F(DriverTest, APortThatDoesNotOpenEndsTheDocumentWithItsName) {
  const std::string missing = (std::filesystem::temp_directory_path() / "dob-no-such-port").string();
  configuration.setMedium(missing);
  create();
  EXPECT_EQ(sales->DrukujFiskalnieDokument(&printLink), S_OK);
  release();
  EXPECT_EQ(status.finals(),
            Lines{"Koniec(128,Nie mo\xBFna otworzy\xE6 portu szeregowego '" + missing + "'. Przyczyna: ENOENT.)"});
  EXPECT_TRUE(registered.empty()) << "a job that never reached the printer says nothing of the registration";
  EXPECT_EQ(simulated.framesReceived(), 0u);
}

// The host asks to abort once it has heard of the first printed line; the printer answers for the second line
// only when the job's status proxy has read that abort (the pump's second look at it after the request), so the
// job sees it before the third line. Waits here keep their real length: only the pump's period is short.
TEST_F(DriverTest, AnAbortDuringTheLinesCancelsTheReceiptInThePrinter) {
  dob::os::ShortSleepClock realWaits{0.01};
  dob::os::ScopedClock useRealWaits{realWaits};
  document.items.assign(20, HostPosition{"Bu\xB3ka", 1, 1000, 50, 50});
  document.vatRows = {{1, 813, 187, 1000}};
  document.gross = 1000;
  document.paid = document.cash = 1000;
  document.issued = document.returned = document.card = 0;
  ON_CALL(progress, Rosnij(_)).WillByDefault([this](int32_t) {
    status.abort = true;
    return S_OK;
  });
  std::atomic<int> abortsRead{0};
  ON_CALL(status.sink, get_Przerwij(_)).WillByDefault([&](VARIANT_BOOL* value) {
    *value = status.abort ? VARIANT_TRUE : VARIANT_FALSE;
    if (status.abort && ++abortsRead == 2) gated.open();
    return S_OK;
  });
  gated.arm();
  create({300000000, 500, 20});
  EXPECT_EQ(sales->DrukujFiskalnieDokument(&printLink), S_OK);
  release();
  EXPECT_EQ(status.finals(), Lines{"Koniec(4,)"});
  EXPECT_EQ(registered, (std::vector<VARIANT_BOOL>{0}));
  const std::vector<Receipt> receipts = simulated.receipts();
  ASSERT_EQ(receipts.size(), 1u);
  EXPECT_EQ(receipts[0].end, Receipt::End::cancelled);
  EXPECT_EQ(receipts[0].lines.size(), 2u);
  EXPECT_FALSE(simulated.receiptOpen());
  EXPECT_EQ(status.sum("Powodzenie"), 0) << "no line of a cancelled receipt is a success";
  EXPECT_EQ(status.sum("Niepowodzenie"), 2);
}

// Two driver objects of one process on one printer: while the first prints a receipt, the second's receipt is
// refused at once as the device busy, before it touches the port; the first's receipt is registered, the second's
// host told "not registered", and the printer holds one receipt.
TEST_F(DriverTest, TwoDriverObjectsOnOnePrinterRunOneJobAtATime) {
  dob::os::ShortSleepClock realWaits{0.01};
  dob::os::ScopedClock useRealWaits{realWaits};
  StatusHost secondStatus;
  ::testing::NiceMock<dob::mocks::MockDobDFLinkDrukujFiskDok> secondLink;
  HostDocument secondDocument;
  shopDocument(secondDocument);
  secondDocument.number = "PA/16/2024";
  std::vector<VARIANT_BOOL> secondRegistered;
  wireLink(secondLink, secondStatus, &progress, &configuration.host);
  ON_CALL(secondLink, CreateSinkDokument(_)).WillByDefault([&](DobDokument** out) {
    return handOut<DobDokument>(&secondDocument.document, out);
  });
  ON_CALL(secondDocument.document, ZarejestrowanoFiskalnie(_)).WillByDefault([&](VARIANT_BOOL value) {
    secondRegistered.push_back(value);
    return S_OK;
  });
  gated.arm();  // the first receipt waits after its second line
  create();
  dob::com::ComPtr<DobDFDrvSprzedaz> second;
  ASSERT_EQ(dob::com::createInstance<CComDriverDF>(nullptr, IID_DobDFDrvSprzedaz, second.putVoid(),
                                                   CzasyDyspozytora{300000000, 500, 500},
                                                   directprinter::PrzygotowanieDrukarki{}),
            S_OK);
  EXPECT_EQ(sales->DrukujFiskalnieDokument(&printLink), S_OK);
  ASSERT_TRUE(eventually([&] { return simulated.receiptOpen(); }));
  EXPECT_EQ(second->DrukujFiskalnieDokument(&secondLink), S_OK);
  ASSERT_TRUE(secondStatus.waitForFinal(std::chrono::seconds(30)));
  gated.open();
  second = nullptr;
  release();
  EXPECT_EQ(registered, (std::vector<VARIANT_BOOL>{1}));
  EXPECT_TRUE(secondRegistered.empty()) << "a job refused as busy says nothing of the registration";
  const std::vector<std::string> finals = secondStatus.finals();
  ASSERT_EQ(finals.size(), 1u);
  EXPECT_EQ(finals[0].rfind("Koniec(128,Urz\xB9" "dzenie jest zaj\xEAte", 0), 0u) << finals[0];
  const std::vector<Receipt> receipts = simulated.receipts();
  ASSERT_EQ(receipts.size(), 1u);
  EXPECT_EQ(receipts[0].end, Receipt::End::payments);
  const Lines frames = simulated.frames();
  EXPECT_EQ(std::count(frames.begin(), frames.end(), "#vAA"), 1) << "the second never identified the printer";
}

// A job refused the printer because another host's job holds it hands nothing back to its host's configuration,
// though what it read there (a device without the driver's record) would be written back by a job that ran: the
// store is the running job's to write. Run once the printer is free, the same job hands its record back.
TEST_F(DriverTest, AJobRefusedThePrinterHandsNothingBackToItsHost) {
  dob::os::ShortSleepClock realWaits{0.01};
  dob::os::ScopedClock useRealWaits{realWaits};
  ThermalTestConfig second{kThermal, shopSettings(), simulator->portName()};
  ON_CALL(second.host, get_Konfiguracja(_)).WillByDefault([](VARIANT* out) {
    *out = dob::config::testing::makeBytes({});
    return S_OK;
  });
  StatusHost secondStatus;
  ::testing::NiceMock<dob::mocks::MockDobUFLink> secondLink;
  wireLink(secondLink, secondStatus, &progress, &second.host);
  gated.arm();  // the first receipt waits after its second line
  create();
  dob::com::ComPtr<DobDFDrvFunSpec> other;
  ASSERT_EQ(dob::com::createInstance<CComDriverDF>(nullptr, IID_DobDFDrvFunSpec, other.putVoid(),
                                                   CzasyDyspozytora{300000000, 500, 500},
                                                   directprinter::PrzygotowanieDrukarki{}),
            S_OK);
  EXPECT_EQ(sales->DrukujFiskalnieDokument(&printLink), S_OK);
  ASSERT_TRUE(eventually([&] { return simulated.receiptOpen(); }));
  EXPECT_CALL(second.host, put_Konfiguracja(_)).Times(0);
  EXPECT_CALL(second.host, ZapiszMedium()).Times(0);
  EXPECT_EQ(other->TestujPolaczenie(&secondLink), S_OK);
  ASSERT_TRUE(secondStatus.waitForFinal(std::chrono::seconds(30)));
  EXPECT_EQ(secondStatus.finals()[0].rfind("Koniec(128,Urz\xB9" "dzenie jest zaj\xEAte", 0), 0u)
      << secondStatus.finals()[0];
  ::testing::Mock::VerifyAndClearExpectations(&second.host);
  gated.open();
  release();
  EXPECT_EQ(registered, (std::vector<VARIANT_BOOL>{1}));

  EXPECT_CALL(second.host, put_Konfiguracja(_)).Times(1);
  EXPECT_EQ(other->TestujPolaczenie(&secondLink), S_OK);
  other = nullptr;
  ::testing::Mock::VerifyAndClearExpectations(&second.host);
  ASSERT_EQ(secondStatus.finals().size(), 2u);
  EXPECT_EQ(secondStatus.finals()[1], "KodKoniec(0,32)");
}

TEST_F(DriverTest, ARefusedDocumentIsNotPrintedAndItsProxiesLeaveThePump) {
  dob::os::ShortSleepClock realWaits{0.01};  // every answer comes: a loaded machine never makes one late
  dob::os::ScopedClock useRealWaits{realWaits};
  document.items[0].vat = 9;  // no printer rate
  create();
  EXPECT_EQ(sales->DrukujFiskalnieDokument(&printLink), S_OK);
  ASSERT_TRUE(endsCame(1));
  EXPECT_TRUE(eventually([&] { return object->Zlecenia().Ilosc() == 0; }));
  EXPECT_TRUE(object->Dyspozytor().Pompa().CzyPuste());
  EXPECT_EQ(funSpec->TestujPolaczenie(&link), S_OK);
  release();
  EXPECT_EQ(status.finals(), (Lines{"Koniec(128,)", "KodKoniec(0,32)"}));
  EXPECT_EQ(registered, (std::vector<VARIANT_BOOL>{0}));
  EXPECT_TRUE(simulated.receipts().empty());
}

// Every position has a printer rate, but one VAT row has none: the receipt could not be ended with its total, so
// the document is refused before the printer hears anything, and the host learns which rate it is.
TEST_F(DriverTest, ADocumentWithAVatRowOfAnUnmappedRateIsRefusedBeforeAnythingIsPrinted) {
  dob::os::ShortSleepClock realWaits{0.01};  // every answer comes: a loaded machine never makes one late
  dob::os::ScopedClock useRealWaits{realWaits};
  document.vatRows.push_back({5, 0, 0, 0});
  create();
  EXPECT_EQ(sales->DrukujFiskalnieDokument(&printLink), S_OK);
  release();
  EXPECT_EQ(status.finals(), Lines{"Koniec(128,)"});
  EXPECT_TRUE(status.has("Opis(Stawka VAT \"E zw.\" dokumentu nie jest przypisana do \xBF" "adnej stawki drukarki.,800004BA)"));
  EXPECT_EQ(registered, (std::vector<VARIANT_BOOL>{0}));
  EXPECT_EQ(simulated.framesReceived(), 0u);
}

TEST_F(DriverTest, AHostFailureWhileGoodsAreReadEndsTheCheckAndTheNextTaskRuns) {
  dob::os::ShortSleepClock realWaits{0.01};  // the printer's answers are never late on a loaded machine
  dob::os::ScopedClock useRealWaits{realWaits};
  goods.goods = {{"Chleb", 1}, {"Mas\xB3o", 2}, {"Woda", 3}};
  goods.failAt = 1;
  create();
  EXPECT_EQ(plu->TowarySprawdz(&goodsLink), S_OK);
  EXPECT_EQ(funSpec->TestujPolaczenie(&link), S_OK);
  release();
  EXPECT_EQ(status.finals(), (Lines{"Koniec(128,)", "KodKoniec(0,32)"}));
  EXPECT_EQ(simulated.goodsChecked(), Lines{"Chleb"});
}

// The printer refuses the goods check at once while the host's goods never end: nobody takes goods any more, so the
// dispatch thread stops reading them, the job ends and the next task runs.
TEST_F(DriverTest, AGoodsCheckThePrinterEndsStopsTheReadingOfTheHostsGoods) {
  dob::os::ShortSleepClock realWaits{0.01};
  dob::os::ScopedClock useRealWaits{realWaits};
  goods.goods = {{"Chleb", 1}, {"Mas\xB3o", 2}};
  goods.endless = true;
  simulated.failNext("#b", 95);
  create();
  EXPECT_EQ(plu->TowarySprawdz(&goodsLink), S_OK);
  EXPECT_EQ(funSpec->TestujPolaczenie(&link), S_OK);
  ASSERT_TRUE(endsCame(2));
  release();
  EXPECT_EQ(status.finals(), (Lines{"Koniec(128,)", "KodKoniec(0,32)"}));
  EXPECT_LT(goods.cursor.load(), size_t{1000000});
  EXPECT_TRUE(simulated.goodsChecked().empty());
}

// A link that gives no sinks or no document: one message box each, no job, and the next task runs normally.
TEST_F(DriverTest, ALinkThatGivesNothingIsShownAndItsTaskDropped) {
  dob::os::ShortSleepClock realWaits{0.01};  // every answer comes: a loaded machine never makes one late
  dob::os::ScopedClock useRealWaits{realWaits};
  ON_CALL(link, GetSinkBase(_, _, _)).WillByDefault([](DobUFStatus**, DobUFPasekPostepu**, DobUFKonfiguracja**) {
    return E_FAIL;
  });
  ON_CALL(printLink, CreateSinkDokument(_)).WillByDefault([](DobDokument**) { return E_ACCESSDENIED; });
  create();
  EXPECT_EQ(reports->RaportFiskalny(&link), S_OK);
  EXPECT_EQ(sales->DrukujFiskalnieDokument(&printLink), S_OK);
  EXPECT_EQ(plu->TowarySprawdz(&goodsLink), S_OK);
  release();
  EXPECT_EQ(status.finals(), Lines{"Koniec(0,)"});
  const auto shown = prompts.prompts();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].text.rfind("B\xB3\xB9" "d 80004005.\n", 0), 0u) << shown[0].text;
  EXPECT_EQ(shown[1].text.rfind("B\xB3\xB9" "d 80070005.\n", 0), 0u) << shown[1].text;
  EXPECT_TRUE(registered.empty());
  EXPECT_TRUE(simulated.reports().empty());
}

TEST_F(DriverTest, SixWaitingJobsKeepTheNextTaskInTheTaskList) {
  dob::os::ShortSleepClock realWaits{0.01};  // every answer comes: a loaded machine never makes one late
  dob::os::ScopedClock useRealWaits{realWaits};
  Gate gate;
  ON_CALL(document.document, ZarejestrowanoFiskalnie(_)).WillByDefault([&](VARIANT_BOOL) {
    gate.hold();
    return S_OK;
  });
  create();
  EXPECT_EQ(sales->DrukujFiskalnieDokument(&printLink), S_OK);
  ASSERT_TRUE(eventually([&] { return gate.someoneWaits(); }));
  for (int i = 0; i < 7; ++i) EXPECT_EQ(funSpec->TestujPolaczenie(&link), S_OK);
  // A request leaves the list just after its job was queued: both counts are waited for.
  ASSERT_TRUE(eventually([&] {
    return object->Dyspozytor().WatekDrukarki().Zadania().Ilosc() == 6 && object->Zlecenia().Ilosc() == 1;
  }));
  // The dispatch thread looks again every 10 ms; over 20 of its looks the seventh task stays queued.
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(object->Zlecenia().Ilosc(), 1u);
    EXPECT_EQ(object->Dyspozytor().WatekDrukarki().Zadania().Ilosc(), 6u);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  gate.open();
  release();
  const Lines finals = status.finals();
  ASSERT_EQ(finals.size(), 8u);
  EXPECT_EQ(finals[0], "Koniec(0,)");
  EXPECT_EQ(Lines(finals.begin() + 1, finals.end()), Lines(7, "KodKoniec(0,32)"));
}

TEST_F(DriverTest, IdleWorkersStopAndTheNextTaskStartsThemAgain) {
  dob::os::ShortSleepClock realWaits{0.01};  // every answer comes: a loaded machine never makes one late
  dob::os::ScopedClock useRealWaits{realWaits};
  const ReleasedAtEnd releasedAtEnd{*this};
  create({2000, 500, 500});
  EXPECT_EQ(funSpec->TestujPolaczenie(&link), S_OK);
  ASSERT_TRUE(endsCame(1));
  EXPECT_TRUE(eventually([&] {
    return !object->Dyspozytor().WatekDrukarki().IsRunning() && !object->Dyspozytor().Pompa().IsRunning();
  }));
  // The second task ends only on a printer thread started again. Whether it still runs afterwards is not
  // asserted: the idle wait (2 s) may already have stopped it again on a loaded machine.
  EXPECT_EQ(funSpec->TestujPolaczenie(&link), S_OK);
  ASSERT_TRUE(endsCame(2));
  release();
  EXPECT_EQ(status.finals(), (Lines{"KodKoniec(0,32)", "KodKoniec(0,32)"}));
}

// An outer object that aggregates the driver: the four interfaces are answered through the inner unknown, and
// each of them leads back to the outer object.
class Outer final : public IUnknown {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (IsEqualIID(riid, IID_IUnknown)) {
      *ppv = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    ++forwarded;
    return inner->QueryInterface(riid, ppv);
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  IUnknown* inner = nullptr;
  ULONG refs = 1;
  int forwarded = 0;
};

TEST_F(DriverTest, AnOuterObjectAnswersTheFourInterfacesThroughTheDriver) {
  dob::os::ShortSleepClock realWaits{0.01};  // every answer comes: a loaded machine never makes one late
  dob::os::ScopedClock useRealWaits{realWaits};
  Outer outer;
  ASSERT_EQ(dob::com::createInstance<CComDriverDF>(&outer, IID_IUnknown, reinterpret_cast<void**>(&outer.inner),
                                                   CzasyDyspozytora{}, directprinter::PrzygotowanieDrukarki{}),
            S_OK);
  dob::com::ComPtr<DobDFDrvFunSpec> tests;
  ASSERT_EQ(outer.QueryInterface(IID_DobDFDrvFunSpec, tests.putVoid()), S_OK);
  for (const IID* iid : {&IID_DobDFDrvPLU, &IID_DobDFDrvSprzedaz, &IID_DobDFDrvRaport}) {
    dob::com::ComPtr<IUnknown> other;
    EXPECT_EQ(tests->QueryInterface(*iid, other.putVoid()), S_OK);
  }
  dob::com::ComPtr<IUnknown> identity;
  ASSERT_EQ(tests->QueryInterface(IID_IUnknown, identity.putVoid()), S_OK);
  EXPECT_EQ(identity.get(), static_cast<IUnknown*>(&outer));
  EXPECT_EQ(outer.forwarded, 4);
  dob::com::ComPtr<IUnknown> none;
  EXPECT_EQ(outer.inner->QueryInterface(IID_DobUFLink, none.putVoid()), E_NOINTERFACE);
  EXPECT_EQ(tests->TestujPolaczenie(&link), S_OK);
  identity = nullptr;
  tests = nullptr;
  EXPECT_EQ(outer.refs, 1u);
  outer.inner->Release();  // the release waits for the queued test
  EXPECT_EQ(status.finals(), Lines{"KodKoniec(0,32)"});
}

// Every status code the host hears (the steps' status, the transmission's reports, the final codes) has a text of
// its own in the driver's string table: a host shows those texts (string 5000 + n of the code's number n).
TEST_F(DriverTest, EveryStatusCodeTheHostHearsHasATextOfItsOwn) {
  using dob::sim::Fault;
  // Sleeps pass quickly and a silent printer is given up soon, yet an answer has a tenth of its real wait: each
  // fault lands on the answer it was set for even when a loaded machine makes the answers slow.
  dob::os::ShortSleepClock shortWaits{0.01, 0.1};
  dob::os::ScopedClock useShortWaits{shortWaits};
  const ReleasedAtEnd releasedAtEnd{*this};
  configuration.settings().czasPotwierdzenia = 0;
  struct Case {
    const char* what;
    std::function<void()> fault;
    Lines heard;  // status lines the fault makes the host hear
  };
  const auto answerWith = [this](std::vector<std::uint8_t> bytes) {
    return [this, bytes] {
      const size_t identification = simulator->replyCount() + 2;  // after the status byte
      simulator->faultReply(identification, Fault::truncate(0));
      simulator->faultReply(identification, Fault::extraBytes(bytes));
    };
  };
  const Case cases[] = {
      {"a clean line", [] {}, {"KodStatus(10000005)", "KodKoniec(0,32)"}},
      {"a silent printer",
       [this] { simulator->setSilent(true); },
       {"KodStatusOpis(8000000E)", "KodKoniec(128,80000033)"}},
      {"noise", answerWith({'x'}), {"KodStatusOpis(8000000B)"}},
      {"a NAK", answerWith({0x15}), {"KodStatusOpis(8000000C)"}},
      {"a BS", answerWith({0x08}), {"KodStatusOpis(8000000D)"}},
  };
  create({300000000, 500, 10});
  size_t ends = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.fault();
    EXPECT_EQ(funSpec->TestujPolaczenie(&link), S_OK);
    ASSERT_TRUE(endsCame(++ends));
    // Every byte the driver sent is handed to the printer before the next case counts the answers for its fault: a
    // loaded machine can leave the printer's thread a request behind the driver, which has ended by then.
    ASSERT_TRUE(simulator->waitUntilReceived(std::chrono::seconds(30)));
    simulator->setSilent(false);
    for (const std::string& line : c.heard) EXPECT_TRUE(status.has(line)) << line;
  }
  std::map<std::string, unsigned> owners;
  for (const std::string& line : status.lines()) {
    const size_t open = line.find('(');
    const std::string call = line.substr(0, open);
    if (call != "KodStatus" && call != "KodStatusOpis" && call != "KodKoniec") continue;
    std::string hex = line.substr(open + 1, line.size() - open - 2);
    if (call == "KodKoniec") hex = hex.substr(hex.find(',') + 1);
    const unsigned number = static_cast<unsigned>(std::stoul(hex, nullptr, 16)) & 0x0FFFFFFFu;
    const auto text = dob::os::loadResourceString(5000 + number);
    ASSERT_TRUE(text && !text->empty()) << line;
    const auto [owner, fresh] = owners.emplace(std::string(*text), number);
    EXPECT_EQ(owner->second, number) << line << " shares its text with " << owner->second;
  }
  EXPECT_GE(owners.size(), 6u);
}

// ---- Letting go of the driver on any thread ----------------------------------------------------------------------

using dob::testing::Watek;

// The host lets go of the driver inside one of its callbacks: the first call of that callback on the wanted
// thread drops every reference the host holds. The release returns there and then, the work still queued is
// done, and every thread of the driver ends (the module's lock count comes back to where it was).
class ReleaseTest : public DriverTest {
 protected:
  void create(CzasyDyspozytora times = {300000000, 500, 500}) {
    DriverTest::create(times);
    dispatcherOf = &object->Dyspozytor();
  }
  // Called from a callback; lets go once, and only on the wanted thread. The host's own thread uses its
  // references until it has queued its requests: a refused document can reach its callbacks before that, so the
  // callback waits for it (queuing returns at once, it never waits for the callback).
  void releaseHereIf(Watek wanted) {
    if (released.load() || dob::testing::threadOf(*dispatcherOf) != wanted) return;
    EXPECT_TRUE(eventually([&] { return requestsQueued.load(); }));
    releasedOn = wanted;
    release();
    released = true;
  }
  bool allThreadsEnded() { return dob::testing::driverThreadsEnded(locksBefore); }

  // Waits keep their real length (only pauses are short): a loaded machine never makes the printer's answers late.
  dob::os::ShortSleepClock realWaits{0.01};
  dob::os::ScopedClock useRealWaits{realWaits};
  const LONG locksBefore = dob::com::thisModule().lockCount();
  directprinter::CWatekZlecenDF* dispatcherOf = nullptr;  // set before any callback, alive while they come
  std::atomic<bool> released{false};
  std::atomic<bool> requestsQueued{false};  // the host's thread is done with its references
  Watek releasedOn = Watek::other;
};

enum class Callback { registered, end, status };

struct ReleaseCase {
  Callback callback;
  Watek thread;
  bool refused;         // the document is refused on the dispatch thread
  uint32_t pumpPeriod;  // a long one leaves every call to the last flush by the thread that ends the job
  Lines finals;
  std::vector<VARIANT_BOOL> registered;
};

std::ostream& operator<<(std::ostream& out, const ReleaseCase& c) {
  static const char* const kCallbacks[] = {"registered", "end", "status"};
  return out << kCallbacks[static_cast<int>(c.callback)] << " on the " << dob::testing::nameOf(c.thread) << " thread";
}

class ReleaseInCallbackTest : public ReleaseTest, public ::testing::WithParamInterface<ReleaseCase> {};

TEST_P(ReleaseInCallbackTest, TheReleaseReturnsTheQueuedWorkIsDoneAndEveryThreadEnds) {
  const ReleaseCase& c = GetParam();
  if (c.refused) document.items[0].vat = 9;
  ON_CALL(document.document, ZarejestrowanoFiskalnie(_)).WillByDefault([this, c](VARIANT_BOOL value) {
    registered.push_back(value);
    if (c.callback == Callback::registered) releaseHereIf(c.thread);
    return S_OK;
  });
  ON_CALL(status.sink, put_Koniec(_, _)).WillByDefault([this, c](RTCD type, BSTR text) {
    status.record("Koniec(" + std::to_string(type) + "," + dob::com::cp1250FromBstr(text) + ")");
    if (c.callback == Callback::end) releaseHereIf(c.thread);
    return S_OK;
  });
  const auto statusThen = [this, c](const char* name) {
    return [this, c, name](int32_t code) {
      status.record(std::string(name) + "(" + std::to_string(code) + ")");
      if (c.callback != Callback::status) return S_OK;
      releaseHereIf(c.thread);
      if (released) gated.open();
      return S_OK;
    };
  };
  ON_CALL(status.sink, KodStatus(_)).WillByDefault(statusThen("KodStatus"));
  ON_CALL(status.sink, Powodzenie(_)).WillByDefault(statusThen("Powodzenie"));
  ON_CALL(status.sink, StatusOpis(_, _)).WillByDefault([this, c](BSTR text, int32_t) {
    status.record("StatusOpis(" + dob::com::cp1250FromBstr(text) + ")");
    if (c.callback == Callback::status) releaseHereIf(c.thread);
    return S_OK;
  });
  // On the pump's row the printer waits after the second line until the pump has handed over a status call.
  if (c.thread == Watek::pump) gated.arm();
  create({300000000, 500, c.pumpPeriod});
  EXPECT_EQ(sales->DrukujFiskalnieDokument(&printLink), S_OK);
  EXPECT_EQ(funSpec->TestujPolaczenie(&link), S_OK);  // queued behind the document: still done after the release
  requestsQueued = true;
  ASSERT_TRUE(eventually([&] { return released.load(); }));
  EXPECT_EQ(releasedOn, c.thread);
  EXPECT_TRUE(allThreadsEnded());
  EXPECT_EQ(status.finals(), c.finals);
  EXPECT_EQ(registered, c.registered);
}

constexpr uint32_t kNoPumpFlush = 300000000;
const Lines kPrinted = {"Koniec(0,)", "KodKoniec(0,32)"};
const Lines kRefused = {"Koniec(128,)", "KodKoniec(0,32)"};

INSTANTIATE_TEST_SUITE_P(
    EachCallbackOnEachThread, ReleaseInCallbackTest,
    ::testing::Values(ReleaseCase{Callback::registered, Watek::job, false, kNoPumpFlush, kPrinted, {1}},
                      ReleaseCase{Callback::registered, Watek::dispatcher, true, kNoPumpFlush, kRefused, {0}},
                      ReleaseCase{Callback::end, Watek::job, false, kNoPumpFlush, kPrinted, {1}},
                      ReleaseCase{Callback::end, Watek::dispatcher, true, kNoPumpFlush, kRefused, {0}},
                      ReleaseCase{Callback::status, Watek::job, false, kNoPumpFlush, kPrinted, {1}},
                      ReleaseCase{Callback::status, Watek::dispatcher, true, kNoPumpFlush, kRefused, {0}},
                      ReleaseCase{Callback::status, Watek::pump, false, 10, kPrinted, {1}}));

// A host thread of its own lets go while the printer is inside a receipt: that release waits for the queued work
// (it is no thread of the driver's), then returns; every thread ends.
TEST_F(ReleaseTest, FromAnotherThreadMidJobTheReleaseWaitsForTheWorkAndReturns) {
  gated.arm();
  create();
  EXPECT_EQ(sales->DrukujFiskalnieDokument(&printLink), S_OK);
  ASSERT_TRUE(eventually([&] { return simulated.framesReceived() > 0; }));
  std::atomic<bool> releasing{false};
  std::atomic<bool> returned{false};
  std::thread host([&] {
    releasing = true;
    release();
    returned = true;
  });
  ASSERT_TRUE(eventually([&] { return releasing.load(); }));
  gated.open();
  host.join();
  EXPECT_TRUE(returned.load());
  EXPECT_TRUE(allThreadsEnded());
  EXPECT_EQ(status.finals(), Lines{"Koniec(0,)"});
  EXPECT_EQ(registered, (std::vector<VARIANT_BOOL>{1}));
}

TEST_F(DriverTest, AskingForAnotherInterfaceGivesTheSameObject) {
  create();
  dob::com::ComPtr<DobDFDrvSprzedaz> again;
  ASSERT_EQ(plu->QueryInterface(IID_DobDFDrvSprzedaz, again.putVoid()), S_OK);
  EXPECT_EQ(again.get(), sales.get());
  dob::com::ComPtr<IUnknown> none;
  EXPECT_EQ(plu->QueryInterface(IID_DobUFLink, none.putVoid()), E_NOINTERFACE);
}

}  // namespace
