// The driver object with the fake device program: what its methods queue and answer, the order and pace of the
// work, the final status of every request, and how failures of the host and of a job end.
#include "printerdriver/tests/driverfixture.h"
#include "printerdriver/tests/hold.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "configlibs/printerconfig/printerconfig.h"
#include "platform/os/prompt.h"

namespace pdtest {
namespace {

using ::testing::_;
using ::testing::ElementsAre;
using ::testing::Contains;
using ::testing::HasSubstr;

// The literal is split so the hex escape ends before the following letters, which would otherwise
// be read as more hex digits.
constexpr const char* kPolaczenie = "SprawdzeniePo\xB3\xB9" "czenia";

// Each case creates and releases its own object, so each request's final status is the last status
// line and its operation is the last run logged.
TEST_F(DriverTest, EveryRequestEndsWithItsFinalStatus) {
  document_.list = {Position{}};
  goods_.names = {"Chleb", "Mleko"};
  struct Case {
    const char* what;
    std::function<HRESULT()> call;
    std::string final;
    std::string run;
  };
  const Case cases[] = {
      {"test", [this] { return test(); }, "KodKoniec(0,50)", kPolaczenie},
      {"report", [this] { return report(); }, "Koniec(0,)", "RaportFiskalny"},
      {"drawer", [this] { return special(38); }, "Koniec(0,)", "OtwieranieSzuflady"},
      {"print", [this] { return print(); }, "Koniec(0,)", "WydrukFiskalny"},
      {"goods", [this] { return checkGoods(); }, "Koniec(0,)", "SprawdzenieDanychTowar\xF3w"},
  };
  for (const Case& c : cases) {
    create();
    EXPECT_EQ(c.call(), S_OK) << c.what;
    release();
    EXPECT_EQ(status_.final(), c.final) << c.what;
    EXPECT_EQ(runs().back(), c.run) << c.what;
  }
  EXPECT_EQ(document_.registered, 1);  // 1, not VARIANT_TRUE
  EXPECT_EQ(deviceFile("runs.log").substr(0, 7), "=== P1\n");  // the model's parameter is the first argument
}

TEST_F(DriverTest, WhatTheHostSeesOfAConnectionTest) {
  writeDeviceFile("fake.cfg", "message=Drukarka gotowa\n");
  create();
  test();
  release();
  // The fake program reads its message from fake.cfg, and that message reaches the host as the
  // Opis text. The code after it is the mock's unsigned decimal form.
  EXPECT_THAT(status_.lines(), ElementsAre("KodOperacja(17)", "KodStatus(268435461)",
                                           "Opis(Drukarka gotowa," + std::to_string(0x400003E8u) + ")",
                                           "KodKoniec(0,50)"));
}

TEST_F(DriverTest, AFailedOrMissingDeviceProgramEndsTheConnectionTestWithoutConnection) {
  writeDeviceFile("fake.cfg", "status=E\n");
  create();
  test();
  release();
  // A device program that ends with status E gives this KodKoniec code, and so does a model with
  // no installed program.
  EXPECT_EQ(status_.final(), "KodKoniec(128," + std::to_string(0x80000033u) + ")");

  model_ = "Nieznana|Nikt";  // not installed: no device program
  create();
  test();
  release();
  EXPECT_EQ(status_.final(), "KodKoniec(128," + std::to_string(0x80000033u) + ")");
  // Only the first object wrote to runs.log; the uninstalled model ran nothing.
  EXPECT_EQ(runs().size(), 1u);
}

TEST_F(DriverTest, MethodsAnswerAtOnceAndRequestsRunInTheOrderOfTheCalls) {
  create();
  Hold hold(deviceFolder());
  // Each call returns S_OK while the first job is still held, so queuing never waits for earlier
  // jobs.
  EXPECT_EQ(test(), S_OK);
  ASSERT_TRUE(hold.waitUntilRunning());  // the first job is inside its device program
  EXPECT_EQ(report(), S_OK);
  EXPECT_EQ(special(38), S_OK);
  EXPECT_EQ(special(39), S_OK);
  EXPECT_EQ(special(40), S_OK);
  // Only the held run is logged so far; the other four requests wait behind it.
  EXPECT_EQ(runs().size(), 1u);
  hold.letGo();
  release();
  // Special functions 38, 39 and 40 run as these three operations, in the order the calls came.
  EXPECT_THAT(runs(), ElementsAre(kPolaczenie, "RaportFiskalny", "OtwieranieSzuflady", "SprawdzenieDatyICzasu",
                                  "SynchronizacjaDatyICzasu"));
  EXPECT_EQ(status_.finals(), 5);
}

TEST_F(DriverTest, SixWaitingJobsMakeTheDispatcherWait) {
  create();
  Hold hold(deviceFolder());
  test();
  ASSERT_TRUE(hold.waitUntilRunning());
  for (int i = 0; i < 7; ++i) report();
  // The sixth request leaves its queue only after its job was queued: wait for both.
  const auto sixWaitAndOneIsLeft = [&] {
    // The held test's job is running, not waiting. So six waiting jobs plus one request still
    // queued account for all seven reports.
    return object_->Dyspozytor().WatekZadan().Zadania().Ilosc() == 6 && object_->Zlecenia().Ilosc() == 1;
  };
  ASSERT_TRUE(eventually(sixWaitAndOneIsLeft));
  // The dispatcher looks again every 5 ms; over several of its looks the seventh request still waits.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_TRUE(sixWaitAndOneIsLeft());
  hold.letGo();
  release();
  // Eight runs happen once the hold is let go: the test plus seven reports.
  EXPECT_EQ(runs().size(), 8u);
  EXPECT_EQ(status_.finals(), 8);
}

TEST_F(DriverTest, ReleaseWaitsForEveryQueuedRequest) {
  create();
  Hold hold(deviceFolder());
  test();
  ASSERT_TRUE(hold.waitUntilRunning());
  for (int i = 0; i < 3; ++i) special(39);
  // release blocks until every queued request has run. The hold must therefore be let go from
  // another thread, or release would wait forever.
  std::thread letGo([&] { hold.letGo(); });
  release();  // returns only when every request has run
  letGo.join();
  EXPECT_EQ(runs().size(), 4u);
  EXPECT_EQ(status_.finals(), 4);
}

TEST_F(DriverTest, ReadingParametersAndANullLinkQueueNothing) {
  create();
  // Reading parameters answers S_FALSE, even with a null link. Every method that would queue work
  // answers E_POINTER for a null link instead.
  EXPECT_EQ(funSpec_->OdczytajParam(&link_), S_FALSE);
  EXPECT_EQ(funSpec_->OdczytajParam(nullptr), S_FALSE);
  EXPECT_EQ(funSpec_->TestujPolaczenie(nullptr), E_POINTER);
  EXPECT_EQ(funSpec_->FunkcjaSpecjalna(nullptr, 38), E_POINTER);
  EXPECT_EQ(reports_->RaportFiskalny(nullptr), E_POINTER);
  EXPECT_EQ(sales_->DrukujFiskalnieDokument(nullptr), E_POINTER);
  EXPECT_EQ(goodsDriver_->TowarySprawdz(nullptr), E_POINTER);
  EXPECT_EQ(object_->Zlecenia().Ilosc(), 0u);
  release();
  EXPECT_TRUE(status_.lines().empty());
  EXPECT_TRUE(runs().empty());
}

TEST_F(DriverTest, TheObjectAnswersItsFourInterfacesAndRefusesAggregation) {
  create();
  for (const IID* iid : {&IID_DobDFDrvPLU, &IID_DobDFDrvSprzedaz, &IID_DobDFDrvRaport, &IID_DobDFDrvFunSpec}) {
    dob::com::ComPtr<IUnknown> face;
    EXPECT_EQ(funSpec_->QueryInterface(*iid, face.putVoid()), S_OK);
  }
  dob::com::ComPtr<IUnknown> other;
  // Any IID outside the four, such as IID_DobKFDrvPLU, is answered with E_NOINTERFACE.
  EXPECT_EQ(funSpec_->QueryInterface(IID_DobKFDrvPLU, other.putVoid()), E_NOINTERFACE);
  IUnknown* inner = nullptr;
  // Passing an outer IUnknown asks for aggregation. Creation refuses it and leaves the out pointer
  // null.
  EXPECT_EQ(dob::com::createInstance<printerdriver::CComDriverDF>(funSpec_.get(), IID_IUnknown,
                                                                   reinterpret_cast<void**>(&inner),
                                                                   &CAboutDrvZovED::m_dataAboutDrv, shortTimes()),
            CLASS_E_NOAGGREGATION);
  EXPECT_EQ(inner, nullptr);
  // A dispatcher that cannot be started is a failure, never a success code without an object.
  EXPECT_EQ(object_->FinalConstruct(), E_FAIL);
}

TEST_F(DriverTest, SpecialFunction35MarksTheConfigurationConfiguredAndWritesItBack) {
  writeDeviceFile("fake.cfg", "status=E\n");
  create();
  special(35);
  release();
  // A configuration program that fails writes nothing back to the host.
  EXPECT_EQ(configurationWrites_, 0);

  writeDeviceFile("fake.cfg", "status=OK\n");
  std::vector<uint8_t> written;
  ON_CALL(configuration_, put_Konfiguracja(_)).WillByDefault([&](VARIANT value) {
    written.assign(static_cast<uint8_t*>(value.parray->pvData),
                   static_cast<uint8_t*>(value.parray->pvData) + value.parray->rgsabound[0].cElements);
    return S_OK;
  });
  create();
  special(35);
  release();
  // The written bytes must at least hold the 40-byte header that settingsWith builds; byte 20 of
  // that header is the one checked.
  ASSERT_GE(written.size(), 40u);
  EXPECT_EQ(written[20], 1);
  // Both objects ran the Konfiguracja operation, including the one whose program failed.
  EXPECT_THAT(runs(), ElementsAre("Konfiguracja", "Konfiguracja"));
}

TEST_F(DriverTest, ASpecialFunctionWithoutAnOperationNameRunsWithAnEmptyOperation) {
  create();
  special(77);
  release();
  // An unknown special function still runs the program, and its data file carries an empty
  // operation.
  EXPECT_THAT(runs(), ElementsAre(""));
  EXPECT_EQ(status_.final(), "Koniec(0,)");
}

TEST_F(DriverTest, PeriodicReportsCarryTheDatesOfTheSettingsHeader) {
  const double from = 45292, to = 45306;  // 2024-01-01, 2024-01-15
  // Both dates are OLE DATE doubles written into the settings header at offsets 24 and 32, inside
  // the 40 zeroed header bytes.
  std::memcpy(settings_.data() + 24, &from, 8);
  std::memcpy(settings_.data() + 32, &to, 8);
  create();
  special(59);
  release();
  EXPECT_THAT(deviceFile("ster_uni.xml"), HasSubstr("<Data od=\"2024-01-01\" do=\"2024-01-15\"/>"));
  EXPECT_THAT(runs(), ElementsAre("RaportOkresowyPe\xB3ny"));
}

TEST_F(DriverTest, EachJobStartsWithFreshResultsAndFreshExchangeFiles) {
  writeDeviceFile("fake.cfg", "status=E\ntext=Awaria\n");
  create();
  report();
  release();
  // The failing run's text from fake.cfg becomes the text of the final status.
  EXPECT_EQ(status_.final(), "Koniec(128,Awaria)");
  writeDeviceFile("fake.cfg", "report=0\n");  // the next run leaves no report: the old one must not count
  create();
  Hold hold(deviceFolder());
  report();
  ASSERT_TRUE(hold.waitUntilRunning());
  // While the second run is held, the report file left by the first run is already gone. So a run
  // that writes no report ends with 128 and an empty text, not with the old result.
  EXPECT_FALSE(std::filesystem::exists(deviceFolder() / "raport.xml"));
  hold.letGo();
  release();
  EXPECT_EQ(status_.final(), "Koniec(128,)");
}

TEST_F(DriverTest, ADocumentTheLinkCannotGiveEndsWithAnErrorAndNoJob) {
  ON_CALL(printLink_, CreateSinkDokument(_)).WillByDefault([](DobDokument** out) {
    *out = nullptr;
    return E_FAIL;
  });
  ON_CALL(goodsLink_, CreateSinkPLU(_)).WillByDefault([](DobUFPLUExport** out) {
    *out = nullptr;
    return E_FAIL;
  });
  create();
  print();
  checkGoods();
  release();
  // Each request whose document or goods cannot be obtained ends at once with its own message and
  // starts no device program.
  EXPECT_THAT(status_.lines(),
              ElementsAre("Koniec(128,Nie mo\xBFna wczyta\xE6 dokumentu do rejestracji fiskalnej)",
                          "Koniec(128,Nie mo\xBFna wczyta\xE6 towar\xF3w do sprawdzenia)"));
  EXPECT_TRUE(runs().empty());
}

TEST_F(DriverTest, ALinkWithoutSinksIsShownAndDropped) {
  dob::os::PromptRecorder prompts;
  ON_CALL(link_, GetSinkBase(_, _, _)).WillByDefault([](DobUFStatus**, DobUFPasekPostepu**, DobUFKonfiguracja**) {
    return E_ACCESSDENIED;
  });
  create();
  test();
  special(38);
  release();
  // Without sinks there is no status to report to, so each request is shown as a prompt and then
  // dropped. The first prompt carries the HRESULT in hex.
  EXPECT_EQ(prompts.prompts().size(), 2u);
  EXPECT_THAT(prompts.prompts().at(0).text, HasSubstr("80070005"));
  EXPECT_TRUE(status_.lines().empty());
  EXPECT_TRUE(runs().empty());
}

TEST_F(DriverTest, AFailureInsideAJobStillEndsItAndReleaseDoesNotHang) {
  document_.list = {Position{}};
  ON_CALL(document_.document, ZarejestrowanoFiskalnie(_)).WillByDefault([](VARIANT_BOOL) { return E_FAIL; });
  create();
  print();
  test();  // the next job runs normally
  release();
  const auto lines = status_.lines();
  EXPECT_EQ(status_.finals(), 2);
  // The host call's failure is reported with its HRESULT and ends the print with 128. The next job
  // still runs, and its final status is the last line.
  EXPECT_THAT(lines, Contains(HasSubstr("80004005")));
  EXPECT_THAT(lines, Contains("Koniec(128,)"));
  EXPECT_EQ(lines.back(), "KodKoniec(0,50)");
}

TEST_F(DriverTest, IdleWorkersStopAndTheNextRequestStartsThemAgain) {
  printerdriver::CzasyDyspozytora times = shortTimes();
  // A 20 ms idle time lets both the job thread and the pump stop between the two requests, so the
  // report must start them again.
  times.bezczynnoscMs = 20;
  create(times);
  test();
  EXPECT_TRUE(eventually([&] { return status_.finals() == 1; }));
  EXPECT_TRUE(eventually([&] { return !object_->Dyspozytor().WatekZadan().IsRunning() && !object_->Dyspozytor().Pompa().IsRunning(); }));
  report();
  release();
  EXPECT_EQ(status_.finals(), 2);
  EXPECT_THAT(runs(), ElementsAre(kPolaczenie, "RaportFiskalny"));
}

}  // namespace
}  // namespace pdtest
