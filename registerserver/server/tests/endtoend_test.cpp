// A host in this process drives a spawned server through the interfaces: the driver is created by its CLSID
// through the registry, the host's objects (GoogleMock doubles) are advised on its connection points, and
// each operation runs against the device program with the test plug-in (model "devbase TEST").
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "framework/config/tests/hosttables.h"
#include "interfaces/idobuf_mocks.h"
#include "platform/com/activation.h"
#include "platform/com/bstr.h"
#include "platform/com/comptr.h"
#include "platform/com/remote/connection.h"
#include "platform/com/remote/localserver.h"
#include "registerserver/server/tests/processfixture.h"

namespace dob::com::remote {
void registerIDobUFMarshallers();
}

namespace {

using dob::com::ComPtr;
using ::testing::_;
using ::testing::NiceMock;
using namespace regservertest;

VARIANT bytesVariant(const std::vector<uint8_t>& bytes) {
  SAFEARRAYBOUND bound{static_cast<ULONG>(bytes.size()), 0};
  SAFEARRAY* array = SafeArrayCreate(VT_UI1, 1, &bound);
  if (!bytes.empty()) std::memcpy(array->pvData, bytes.data(), bytes.size());
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_ARRAY | VT_UI1;
  value.parray = array;
  return value;
}

// The settings record the host keeps for the configuration: the 40-byte header (goods and packaging
// identified by PLU code) followed by the device program's own record, prog_kom.cfg.
std::vector<uint8_t> settings(const std::string& progKomCfg) {
  std::vector<uint8_t> bytes(40, 0);
  const uint32_t size = 40;
  const auto tail = static_cast<uint32_t>(progKomCfg.size());
  std::memcpy(bytes.data(), &size, 4);
  std::memcpy(bytes.data() + 4, &tail, 4);
  bytes[16] = 1;
  bytes[17] = 1;
  bytes.insert(bytes.end(), progKomCfg.begin(), progKomCfg.end());
  return bytes;
}

BSTR text(const std::string& cp1250) { return dob::com::bstrFromCp1250(cp1250); }


// The host's goods of kind Towar (other kinds are empty), answered field by field for the current record.
struct HostGoods {
  struct Record {
    int32_t id;
    std::string plu;
    std::string name;
  };
  std::vector<Record> records;
  size_t current = 0;

  void wire(NiceMock<dob::mocks::MockDobUFPLUExport>& host) {
    ON_CALL(host, PierwszyTowar()).WillByDefault([this] { current = 0; return S_OK; });
    ON_CALL(host, NastepnyTowar()).WillByDefault([this] { ++current; return S_OK; });
    ON_CALL(host, get_CzyOstatniTowar(_)).WillByDefault([this](VARIANT_BOOL* end) {
      *end = current >= records.size() ? VARIANT_TRUE : VARIANT_FALSE;
      return S_OK;
    });
    ON_CALL(host, get_IloscTowarow(_)).WillByDefault([this](int32_t* n) {
      *n = static_cast<int32_t>(records.size());
      return S_OK;
    });
    const auto empty = [](VARIANT_BOOL* end) { *end = VARIANT_TRUE; return S_OK; };
    ON_CALL(host, get_CzyOstatniaUsluga(_)).WillByDefault(empty);
    ON_CALL(host, get_CzyOstatneOpakowanie(_)).WillByDefault(empty);
    ON_CALL(host, get_CzyOstatniKomplet(_)).WillByDefault(empty);
    ON_CALL(host, get_Id(_)).WillByDefault([this](int32_t* id) { *id = records.at(current).id; return S_OK; });
    ON_CALL(host, get_Typ(_)).WillByDefault([](unsigned char* kind) { *kind = 1; return S_OK; });
    ON_CALL(host, get_KodPLU(_)).WillByDefault([this](BSTR* out) { *out = text(records.at(current).plu); return S_OK; });
    ON_CALL(host, get_Nazwa(_)).WillByDefault([this](BSTR* out) { *out = text(records.at(current).name); return S_OK; });
    ON_CALL(host, get_Kod(_)).WillByDefault([this](BSTR* out) { *out = text("S" + records.at(current).plu); return S_OK; });
    ON_CALL(host, get_KodPask(_)).WillByDefault([this](BSTR* out) {
      static const char* const codes[] = {"5901234123419", "5901234123426", "5901234123433", "5901234123440"};
      *out = text(codes[records.at(current).id % 4]);
      return S_OK;
    });
    ON_CALL(host, get_DataWaznosci(_)).WillByDefault([](DATE* date) { *date = 46000.0; return S_OK; });
    ON_CALL(host, get_VAT(_)).WillByDefault([](int32_t* vat) { *vat = 0; return S_OK; });
    ON_CALL(host, get_JM(_)).WillByDefault([](BSTR* out) { *out = text("szt."); return S_OK; });
  }
};

class HostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    privateFolder();
    dob::com::remote::registerIDobUFMarshallers();
    dob::com::remote::installLocalServerActivation();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    ASSERT_EQ(runProgram(DOB_REGISTERSERVER, {"-RegServer"}), 0);
    // A data folder of each test's own.
    dataFolder_ = privateFolder() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::create_directories(dataFolder_);
    hostThread_ = std::this_thread::get_id();
    wireConfiguration();
    wireStatus();
  }
  void TearDown() override {
    container_.reset();
    driver_.reset();
    serveUntilReleased();
    CoUninitialize();
    EXPECT_EQ(configuration_.refCount(), 0u);
    EXPECT_EQ(status_.refCount(), 0u);
    EXPECT_EQ(goodsHost_.refCount(), 0u);
    EXPECT_EQ(prices_.refCount(), 0u);
  }

  // The server releases the host's objects as it ends, after the driver is gone: serve its calls until then
  // (at most ten seconds).
  void serveUntilReleased() {
    auto queue = dob::com::remote::currentThreadQueue();
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < limit &&
           (configuration_.refCount() != 0 || status_.refCount() != 0 || progress_.refCount() != 0 ||
            dialog_.refCount() != 0 || goodsHost_.refCount() != 0 || prices_.refCount() != 0 ||
            groups_.refCount() != 0))
      queue->waitUntil([] { return false; }, std::chrono::steady_clock::now() + std::chrono::milliseconds(20));
  }

  void wireConfiguration() {
    ON_CALL(configuration_, get_IdDobUF(_)).WillByDefault([](int32_t* out) { *out = 7; return S_OK; });
    ON_CALL(configuration_, get_Nazwa(_)).WillByDefault([](BSTR* out) { *out = text("Kasa testowa"); return S_OK; });
    ON_CALL(configuration_, get_UF(_)).WillByDefault([](BSTR* out) { *out = text("devbase TEST|Dobmar"); return S_OK; });
    ON_CALL(configuration_, get_Komputer(_)).WillByDefault([](BSTR* out) { *out = text("KOMPUTER"); return S_OK; });
    ON_CALL(configuration_, get_Medium(_)).WillByDefault([](BSTR* out) { *out = text("COM1"); return S_OK; });
    ON_CALL(configuration_, get_KatalogDanych(_)).WillByDefault([this](BSTR* out) {
      *out = text(dataFolder_.string());
      return S_OK;
    });
    ON_CALL(configuration_, get_KatalogSterownika(_)).WillByDefault([](BSTR* out) {
      *out = text(std::filesystem::path(DOB_UNI_STAGE_DIR).parent_path().string());
      return S_OK;
    });
    ON_CALL(configuration_, get_MapaVAT(_)).WillByDefault([](VARIANT* out) {
      *out = dob::config::testing::makeTable(3, {{0, 100, std::string("23%")}});
      return S_OK;
    });
    ON_CALL(configuration_, get_MapaJM(_)).WillByDefault([](VARIANT* out) {
      *out = dob::config::testing::makeTable(3, {{0, 1, std::string("szt.")}});
      return S_OK;
    });
    ON_CALL(configuration_, get_MapaCena(_)).WillByDefault([](VARIANT* out) {
      *out = dob::config::testing::makeTable(3, {{1, 10, std::string("detaliczna")}});
      return S_OK;
    });
    ON_CALL(configuration_, get_Konfiguracja(_)).WillByDefault([this](VARIANT* out) {
      *out = bytesVariant(settings(progKomCfg_));
      return S_OK;
    });
  }

  void wireStatus() {
    ON_CALL(status_, KodKoniec(_, _)).WillByDefault([this](RTCD type, int32_t code) {
      record("KodKoniec(" + std::to_string(type) + ", " + std::to_string(static_cast<uint32_t>(code)) + ")");
      return S_OK;
    });
    ON_CALL(status_, Opis(_, _)).WillByDefault([this](BSTR value, int32_t code) {
      std::lock_guard<std::mutex> guard(mutex_);
      messages_.push_back(dob::com::cp1250FromBstr(value) + " #" + std::to_string(static_cast<uint32_t>(code)));
      return S_OK;
    });
    ON_CALL(status_, KodOpis(_)).WillByDefault([this](int32_t code) {
      std::lock_guard<std::mutex> guard(mutex_);
      messages_.push_back("#" + std::to_string(static_cast<uint32_t>(code)));
      return S_OK;
    });
    ON_CALL(status_, Powodzenie(_)).WillByDefault([this](int32_t n) { successes_ += n; return S_OK; });
    ON_CALL(status_, Niepowodzenie(_)).WillByDefault([this](int32_t n) { failures_ += n; return S_OK; });
    ON_CALL(prices_, Wczytaj(_, _)).WillByDefault([](int32_t, VARIANT_BOOL* loaded) {
      *loaded = VARIANT_TRUE;
      return S_OK;
    });
    ON_CALL(prices_, get_Brutto(_)).WillByDefault([](CURRENCY* price) { price->int64 = 12345; return S_OK; });
    goods_.wire(goodsHost_);
    ON_CALL(status_, put_Koniec(_, _)).WillByDefault([this](RTCD type, BSTR value) {
      record("Koniec(" + std::to_string(type) + ", " + dob::com::cp1250FromBstr(value) + ")");
      return S_OK;
    });
  }

  void record(const std::string& line) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (std::this_thread::get_id() != hostThread_) foreignThreadCalls_++;
    endings_.push_back(line);
  }
  std::vector<std::string> endings() {
    std::lock_guard<std::mutex> guard(mutex_);
    return endings_;
  }

  void createAndAdvise() {
    ASSERT_EQ(CoCreateInstance(CLSID_VidUZ, nullptr, CLSCTX_LOCAL_SERVER, IID_DobKFDrvFunSpec, driver_.putVoid()),
              S_OK);
    ASSERT_EQ(driver_->QueryInterface(IID_IConnectionPointContainer, container_.putVoid()), S_OK);
    advise(IID_DobUFKonfiguracja, &configuration_);
    advise(IID_DobUFStatus, &status_);
    advise(IID_DobUFPasekPostepu, &progress_);
    advise(IID_DobUFDialog, &dialog_);
  }
  void advise(REFIID iid, IUnknown* sink) {
    ComPtr<IConnectionPoint> point;
    ASSERT_EQ(container_->FindConnectionPoint(iid, point.put()), S_OK);
    DWORD cookie = 0;
    ASSERT_EQ(point->Advise(sink, &cookie), S_OK);
  }

  void adviseGoods(bool prices, bool groups) {
    advise(IID_DobUFPLUExport, &goodsHost_);
    if (prices) advise(IID_DobUFCenaExport, &prices_);
    if (groups) advise(IID_DobUFDzialGrupa, &groups_);
  }
  std::string dataFile(const char* name) {
    std::ifstream in(dataFolder_ / "7" / name, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }

  HostGoods goods_;
  NiceMock<dob::mocks::MockDobUFPLUExport> goodsHost_;
  NiceMock<dob::mocks::MockDobUFCenaExport> prices_;
  NiceMock<dob::mocks::MockDobUFDzialGrupa> groups_;
  std::vector<std::string> messages_;
  int32_t successes_ = 0;
  int32_t failures_ = 0;
  std::filesystem::path dataFolder_;
  std::string progKomCfg_ = "connection=1\n";
  std::thread::id hostThread_;
  std::mutex mutex_;
  std::vector<std::string> endings_;
  int foreignThreadCalls_ = 0;
  NiceMock<dob::mocks::MockDobUFKonfiguracja> configuration_;
  NiceMock<dob::mocks::MockDobUFStatus> status_;
  NiceMock<dob::mocks::MockDobUFPasekPostepu> progress_;
  NiceMock<dob::mocks::MockDobUFDialog> dialog_;
  ComPtr<DobKFDrvFunSpec> driver_;
  ComPtr<IConnectionPointContainer> container_;
};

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
  // The goods check reaches the device program, which does not know the operation yet: its report's error
  // is the outcome, and no record is confirmed.
  {
    std::lock_guard<std::mutex> guard(mutex_);
    endings_.clear();
  }
  successes_ = 0;
  ASSERT_EQ(plu->SprawdzTowary(sprPLUWszystko), S_OK);
  EXPECT_NE(dataFile("ster_uni.xml").find("operacja=\"SprawdzenieDanychTowar\xF3w\""), std::string::npos);
  EXPECT_EQ(successes_, 0);
  EXPECT_EQ(endings(), std::vector<std::string>{"Koniec(128, Nieznana operacja SprawdzenieDanychTowar\xF3w)"});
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
int serverChildren() {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string pid, name, state;
    long parent = 0;
    if (!(stat >> pid >> name >> state >> parent)) continue;
    if (parent == ::getpid() && name == "(registerserver)") ++count;
  }
  return count;
}

TEST_F(HostTest, EveryDriverObjectLivesInAServerProcessOfItsOwn) {
  const int before = serverChildren();
  ComPtr<DobKFDrvPLU> first;
  ComPtr<DobKFDrvPLU> second;
  ASSERT_EQ(CoCreateInstance(CLSID_VidUZ, nullptr, CLSCTX_LOCAL_SERVER, IID_DobKFDrvPLU, first.putVoid()), S_OK);
  ASSERT_EQ(CoCreateInstance(CLSID_VidUZ, nullptr, CLSCTX_LOCAL_SERVER, IID_DobKFDrvPLU, second.putVoid()), S_OK);
  EXPECT_EQ(serverChildren(), before + 2);
}

}  // namespace

namespace {

// A host call that fails while the operation thread already waits for records: the export is abandoned (the
// consumer is released, the thread ends) and the method answers E_FAIL after its messages.
TEST_F(HostTest, AFailingHostCallDuringTheExportAbandonsItWithoutHanging) {
  goods_.records = {{1, "11", "Chleb"}, {2, "12", "Bulka"}, {3, "13", "Mleko"}};
  ON_CALL(goodsHost_, get_Nazwa(_)).WillByDefault([this](BSTR* out) {
    if (goods_.records.at(goods_.current).id == 3) return E_FAIL;
    *out = text(goods_.records.at(goods_.current).name);
    return S_OK;
  });
  createAndAdvise();
  adviseGoods(true, true);
  ComPtr<DobKFDrvPLU> plu;
  ASSERT_EQ(driver_->QueryInterface(IID_DobKFDrvPLU, plu.putVoid()), S_OK);
  EXPECT_EQ(plu->PrzeslijTowary(), E_FAIL);
  // No final status reaches the host on this path.
  EXPECT_TRUE(endings().empty());
  // The object is still usable.
  EXPECT_EQ(driver_->Autokonfiguracja(), S_OK);
  EXPECT_EQ(endings(), std::vector<std::string>{"KodKoniec(0, 52)"});
}

}  // namespace
