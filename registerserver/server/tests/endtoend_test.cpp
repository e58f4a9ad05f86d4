// A host in this process drives a spawned server through the interfaces (hostfixture.h): connection test,
// parameters, autoconfiguration, special functions and the goods export.
#include "registerserver/server/tests/hostfixture.h"
#include "registerserver/server/tests/processfixture.h"

#include "platform/os/faultpoint.h"
#include "platform/os/process.h"
#include "platform/os/tests/scopedenvironment.h"

#include <fstream>
#include <future>
#include <initializer_list>
#include <set>
#include <sstream>
#include <thread>
#include <utility>

#include <unistd.h>

namespace {

using namespace regservertest;
using dob::com::ComPtr;
using ::testing::_;

TEST_F(HostTest, TheConnectionTestRunsTheDeviceProgram) {
  createAndAdvise();
  ASSERT_EQ(driver_->TestujPolaczenie(), S_OK);
  // The device program's report gave the final text; the step keeps it.
  EXPECT_EQ(endings(), std::vector<std::string>{"Koniec(0, Po\xB3\xB9" "czenie jest prawid\xB3owe.)"});
  EXPECT_EQ(foreignThreadCalls_, 0);
  EXPECT_TRUE(std::filesystem::exists(dataFolder_ / "7" / "ster_uni.xml"));
}

TEST_F(HostTest, AFailedConnectionEndsAsAnError) {
  progKomCfg_ = "connection=0\n";
  createAndAdvise();
  ASSERT_EQ(driver_->TestujPolaczenie(), S_OK);
  const auto seen = endings();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].rfind("K", 0), 0u);
  EXPECT_NE(seen[0].find("(128, "), std::string::npos) << seen[0];
}

TEST_F(HostTest, ParameterReadingAlwaysFailsAndAutoconfigurationAlwaysSucceeds) {
  createAndAdvise();
  ASSERT_EQ(driver_->OdczytajParam(), S_OK);
  ASSERT_EQ(driver_->Autokonfiguracja(), S_OK);
  EXPECT_EQ(endings(), (std::vector<std::string>{"KodKoniec(128, 2147483703)", "KodKoniec(0, 52)"}));
  // Neither ran the device program: no data file was saved.
  EXPECT_FALSE(std::filesystem::exists(dataFolder_ / "7" / "ster_uni.xml"));
}

TEST_F(HostTest, ASpecialFunctionRunsTheDeviceProgram) {
  createAndAdvise();
  ASSERT_EQ(driver_->FunkcjaSpecjalna(38), S_OK);  // OtwieranieSzuflady
  const auto seen = endings();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_NE(seen[0].find("(0, "), std::string::npos) << seen[0];
  EXPECT_TRUE(std::filesystem::exists(dataFolder_ / "7" / "ster_uni.xml"));
}

}  // namespace

namespace {

// One record rejected by the goods rules (PLU code beyond the model's maximum), one refused by the device
// program (goods id 3), the rest confirmed.
TEST_F(HostTest, SendingGoodsConfirmsWhatTheDeviceTookAndReportsTheRest) {
  progKomCfg_ = "refuse=3\n";
  goods_.records = {{1, "11", "Chleb"}, {2, "1234567", "Za dlugi kod"}, {3, "13", "Mleko"}, {4, "14", "Maslo"}};
  createAndAdvise();
  adviseGoods(true, true);
  ComPtr<DobKFDrvPLU> plu;
  ASSERT_EQ(driver_->QueryInterface(IID_DobKFDrvPLU, plu.putVoid()), S_OK);
  ASSERT_EQ(plu->PrzeslijTowary(), S_OK);
  plu.reset();
  const std::string written = dataFile("ster_uni.xml");
  EXPECT_NE(written.find("Chleb"), std::string::npos) << written;
  EXPECT_EQ(written.find("Za dlugi kod"), std::string::npos) << written;
  EXPECT_EQ(successes_, 2);
  EXPECT_EQ(failures_, 2);
  // The device's refusal is a warning: the operation ends as a warning.
  const auto seen = endings();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].rfind("Koniec(2, ", 0), 0u) << seen[0];
  EXPECT_EQ(foreignThreadCalls_, 0);
}

// A model with prices needs the host's price export: without it the export ends before anything is read or
// sent, instead of failing after the goods already went to the device.
TEST_F(HostTest, AMissingPriceSinkIsReportedBeforeAnythingIsSent) {
  goods_.records = {{1, "11", "Chleb"}};
  createAndAdvise();
  adviseGoods(false, true);
  ComPtr<DobKFDrvPLU> plu;
  ASSERT_EQ(driver_->QueryInterface(IID_DobKFDrvPLU, plu.putVoid()), S_OK);
  EXPECT_CALL(goodsHost_, PierwszyTowar()).Times(0);
  ASSERT_EQ(plu->PrzeslijTowary(), S_OK);
  plu.reset();
  EXPECT_EQ(endings(), std::vector<std::string>{"Koniec(128, Brak interfejsu DobUFCenaExport wymaganego do "
                                                "przesy\xB3" "ania towar\xF3w)"});
  EXPECT_FALSE(std::filesystem::exists(dataFolder_ / "7" / "ster_uni.xml"));
}

// Removes every piece of the text from `start` up to and including the first `end` after it.
void erasePieces(std::string& text, const std::string& start, const std::string& end) {
  for (size_t at = text.find(start); at != std::string::npos; at = text.find(start, at)) {
    const size_t stop = text.find(end, at);
    if (stop == std::string::npos) return;
    text.erase(at, stop + end.size() - at);
  }
}

// The test model without prices and departments/groups, installed from a descriptor file as "Bez cen|Dobmar".
void installModelWithoutPricesOrGroups() {
  std::ifstream in(DOB_BUILTIN_DESCRIPTOR, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const std::string builtin = text.str();
  // The file holds the test model alone, so that no other model changes where it comes from.
  const size_t modelsAt = builtin.find("<Modele>") + 8;
  const size_t modelAt = builtin.find("<Model id=\"devbase_TEST\">");
  const size_t modelEnd = builtin.find("</Model>", modelAt) + 8;
  std::string xml = builtin.substr(0, modelsAt) + builtin.substr(modelAt, modelEnd - modelAt) +
                    "</Modele></Sterownik></Vazededovu>\n";
  const std::string declaration = "encoding=\"windows-1250\"";
  xml.replace(xml.find(declaration), declaration.size(), "encoding=\"UTF-8\"");
  const std::string name = "<Nazwa>devbase TEST</Nazwa>";
  xml.replace(xml.find(name), name.size(), "<Nazwa>Bez cen</Nazwa>");
  erasePieces(xml, "<Mapowanie rodzaj=\"Ceny\">", "</Mapowanie>");
  erasePieces(xml, "<Mapowanie rodzaj=\"Grupy\"", "/>");
  erasePieces(xml, "<Cena ", "/>");
  erasePieces(xml, "<Cena/>", "/>");
  erasePieces(xml, "<Grupa/>", "/>");
  const auto path = privateFolder() / "bez-cen.xml";
  std::ofstream(path, std::ios::binary) << xml;
  // A model installed from a file runs the device program that lies beside the file.
  std::error_code ignored;
  std::filesystem::create_symlink(std::filesystem::path(DOB_UNI_STAGE_DIR) / "devbase.exe", privateFolder() / "devbase.exe",
                                  ignored);
  ASSERT_EQ(runProgram(DOB_REGISTERSERVER, {"-install", path.string()}), 0);
}

// A model that carries neither prices nor departments/groups needs neither sink: the export runs without them.
TEST_F(HostTest, AModelWithoutPricesOrGroupsSendsWithoutTheirSinks) {
  installModelWithoutPricesOrGroups();
  ON_CALL(configuration_, get_UF(_)).WillByDefault([](BSTR* out) { *out = text("Bez cen|Dobmar"); return S_OK; });
  goods_.records = {{1, "11", "Chleb"}, {2, "12", "Bulka"}};
  createAndAdvise();
  adviseGoods(false, false);
  ComPtr<DobKFDrvPLU> plu;
  ASSERT_EQ(driver_->QueryInterface(IID_DobKFDrvPLU, plu.putVoid()), S_OK);
  ASSERT_EQ(plu->PrzeslijTowary(), S_OK);
  plu.reset();
  const auto seen = endings();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].rfind("Koniec(0", 0), 0u) << seen[0];
  EXPECT_EQ(successes_, 2);
  const std::string written = dataFile("ster_uni.xml");
  EXPECT_NE(written.find("Bulka"), std::string::npos) << written;
  EXPECT_EQ(written.find("<Ce>"), std::string::npos) << written;
}

}  // namespace

namespace {

// The other goods operations run through the same pipeline: every valid record is confirmed.
TEST_F(HostTest, DeletingChangingAndCheckingGoodsConfirmEveryRecord) {
  struct Case {
    const char* name;
    HRESULT (*run)(DobKFDrvPLU&);
    const char* operation;  // the operation name in ster_uni.xml
  };
  const Case cases[] = {
      {"delete", [](DobKFDrvPLU& d) { return d.UsunTowary(); }, "operacja=\"UsuwanieTowar\xF3w\""},
      {"prices", [](DobKFDrvPLU& d) { return d.ZmienTowary(); }, "operacja=\"ZmianaCenTowar\xF3w\""},
  };
  goods_.records = {{1, "11", "Chleb"}, {2, "12", "Bulka"}};
  createAndAdvise();
  adviseGoods(true, true);
  ComPtr<DobKFDrvPLU> plu;
  ASSERT_EQ(driver_->QueryInterface(IID_DobKFDrvPLU, plu.putVoid()), S_OK);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    successes_ = 0;
    failures_ = 0;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      endings_.clear();
    }
    ASSERT_EQ(c.run(*plu), S_OK);
    EXPECT_EQ(successes_, 2);
    EXPECT_EQ(failures_, 0);
    const auto seen = endings();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_NE(seen[0].find("(0, "), std::string::npos) << seen[0];
    EXPECT_NE(dataFile("ster_uni.xml").find(c.operation), std::string::npos) << dataFile("ster_uni.xml");
  }
  // The goods check: the device program checks every record and confirms the ones it accepts.
  forgetOutcome();
  ASSERT_EQ(plu->SprawdzTowary(sprPLUWszystko), S_OK);
  EXPECT_NE(dataFile("ster_uni.xml").find("operacja=\"SprawdzenieDanychTowar\xF3w\""), std::string::npos);
  EXPECT_EQ(successes_, 2);
  EXPECT_EQ(failures_, 0);
  const auto seen = endings();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_NE(seen[0].find("(0, "), std::string::npos) << seen[0];
}

// A host without goods: "Brak towarów" as a warning and no device program run.
TEST_F(HostTest, NoGoodsEndsWithAWarningAndRunsNothing) {
  createAndAdvise();
  adviseGoods(true, true);
  ComPtr<DobKFDrvPLU> plu;
  ASSERT_EQ(driver_->QueryInterface(IID_DobKFDrvPLU, plu.putVoid()), S_OK);
  ASSERT_EQ(plu->PrzeslijTowary(), S_OK);
  EXPECT_EQ(endings(), std::vector<std::string>{"KodKoniec(2, 1073741937)"});
  EXPECT_FALSE(std::filesystem::exists(dataFolder_ / "7" / "ster_uni.xml"));
}

// The children of this process that run the server program.
std::set<long> serverChildren() {
  const std::vector<long> children = dob::os::childrenNamed(::getpid(), "registerserver");
  return {children.begin(), children.end()};
}

// The servers started here are told apart by their process ids: a server of an earlier test in this process may
// still be ending, and leaves the count while this test runs.
TEST_F(HostTest, EveryDriverObjectLivesInAServerProcessOfItsOwn) {
  const std::set<long> before = serverChildren();
  ComPtr<DobKFDrvPLU> first;
  ComPtr<DobKFDrvPLU> second;
  ASSERT_EQ(CoCreateInstance(CLSID_VidUZ, nullptr, CLSCTX_LOCAL_SERVER, IID_DobKFDrvPLU, first.putVoid()), S_OK);
  ASSERT_EQ(CoCreateInstance(CLSID_VidUZ, nullptr, CLSCTX_LOCAL_SERVER, IID_DobKFDrvPLU, second.putVoid()), S_OK);
  std::vector<long> started;
  for (long pid : serverChildren())
    if (!before.count(pid)) started.push_back(pid);
  EXPECT_EQ(started.size(), 2u);
}

}  // namespace

namespace {

// A host call that fails while the operation thread writes a record it took: the export is abandoned (the consumer
// is released, the thread ends while what it reads still lives) and the method answers E_FAIL after its messages.
// The server holds its operation thread as it takes the first record (before it writes it) and its COM thread as it
// abandons the operation; the host's call for the third record fails once the first hold is reached, and both go on
// once the second is, so the record is written after the failure has left the export's reading.
TEST_F(HostTest, AFailingHostCallDuringTheExportAbandonsItWithoutHanging) {
  goods_.records = {{1, "11", "Chleb"}, {2, "12", "Bulka"}, {3, "13", "Mleko"}};
  const std::filesystem::path hold = dataFolder_ / "hold";
  std::filesystem::create_directories(hold);
  ASSERT_TRUE(dob::os::makeHoldFolder(hold));
  std::promise<bool> taken;
  std::shared_future<bool> recordTaken = taken.get_future().share();
  ON_CALL(goodsHost_, get_Nazwa(_)).WillByDefault([this, recordTaken](BSTR* out) {
    if (goods_.records.at(goods_.current).id == 3) {
      recordTaken.wait();
      return E_FAIL;
    }
    *out = text(goods_.records.at(goods_.current).name);
    return S_OK;
  });
  {
    const dob::os::testing::ScopedEnvironment held({{"DOB_HOLD_AT", "driver:record-taken,driver:operation-abandoned"},
                                  {"DOB_HOLD_FOLDER", hold.string()}});
    createAndAdvise();
  }
  adviseGoods(true, true);
  ComPtr<DobKFDrvPLU> plu;
  ASSERT_EQ(driver_->QueryInterface(IID_DobKFDrvPLU, plu.putVoid()), S_OK);
  bool abandoning = false;
  std::thread holds([&] {
    taken.set_value(dob::os::waitUntilHeld(hold, 60000));
    abandoning = recordTaken.get() && dob::os::waitUntilHeld(hold, 60000);
    dob::os::releaseHeld(hold);
  });
  const HRESULT sent = plu->PrzeslijTowary();
  holds.join();
  EXPECT_TRUE(recordTaken.get()) << "the operation thread took no record";
  EXPECT_TRUE(abandoning) << "the operation was not abandoned";
  EXPECT_EQ(sent, E_FAIL);
  // No final status reaches the host on this path.
  EXPECT_TRUE(endings().empty());
  // The object is still usable.
  EXPECT_EQ(driver_->Autokonfiguracja(), S_OK);
  EXPECT_EQ(endings(), std::vector<std::string>{"KodKoniec(0, 52)"});
}

}  // namespace
