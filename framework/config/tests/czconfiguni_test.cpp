/*
 * Tests of CCzConfigUni against a mocked host whose getters serve the fields of HostValues, each
 * in a fresh temporary folder. SetUp makes that folder, makes it the host's data folder, points
 * XDG_RUNTIME_DIR and XDG_STATE_HOME inside it and wires the mock's defaults. A test sets values_
 * first, then calls makeConfig and attaches with PodlaczKonfiguracje or Podlacz. It then checks
 * the accessors, prog_kom.cfg in the folder named by the id, and what ZapiszDoHosta hands back
 * through put_ expectations. CzConfigDeviceTest adds a device lock held for another operation, to
 * check that a refused or dialog configuration leaves that operation's prog_kom.cfg alone.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>

#include "configlibs/registerconfig/registerconfig.h"
#include "framework/config/comreport.h"
#include "framework/config/czconfiguni.h"
#include "framework/config/tests/descriptorfixture.h"
#include "framework/config/tests/hosttables.h"
#include "framework/util/devicefiles.h"
#include "framework/util/lasterror.h"
#include "framework/util/textpath.h"
#include "interfaces/mocks/DobUFKonfiguracja.h"
#include "interfaces/mocks/DobUFKonfiguracja2.h"
#include "interfaces/mocks/DobUFKonfiguracjaUzytkownika.h"
#include "interfaces/mocks/DobUFKonfiguracjeInne.h"
#include "platform/os/devicelock.h"
#include "platform/os/prompt.h"

namespace {

using ::testing::_;
using ::testing::NiceMock;
using ::testing::Return;
using dob::config::testing::Cell;
using dob::config::testing::makeBytes;
using dob::config::testing::makeTable;
using dob::config::testing::Money;
using dob::config::testing::readLongTable;
using dob::config::testing::WarningCapture;
using Bytes = std::vector<uint8_t>;

// A fixed clock that makeConfig installs through SetClock, so the header's two dates can be
// compared byte for byte; the short-array test copies these 8 bytes to offsets 24 and 32.
constexpr DATE kNow = 46000.25;

// Test strings are kept in cp1250; this builds the BSTR that a host getter hands out through its
// out parameter.
BSTR text(const std::string& cp1250) { return dob::com::bstrFromCp1250(cp1250); }

// Only a one-dimensional VT_UI1 array gives bytes, counted by its first bound. Any other type or a
// null array gives an empty vector, so a put of the wrong type compares unequal to the expected
// bytes.
Bytes bytesOf(const VARIANT& value) {
  if (value.vt != (VT_ARRAY | VT_UI1) || value.parray == nullptr) return {};
  const auto* data = static_cast<const uint8_t*>(value.parray->pvData);
  return Bytes(data, data + value.parray->rgsabound[0].cElements);
}

// The header size is written at byte 0 and the tail length at byte 4 in native order, which
// settings.h requires to be little-endian. The other 32 bytes are `fill`, by default 0x22, so a
// test can see whether bytes 8 to 39 are kept. For example, header(40, 10) begins 28 00 00 00 0A
// 00 00 00.
Bytes header(uint32_t size, uint32_t tail, uint8_t fill = 0x22) {
  Bytes bytes(40, fill);
  std::memcpy(bytes.data(), &size, 4);
  std::memcpy(bytes.data() + 4, &tail, 4);
  return bytes;
}

// Joins a header and a record into one array, as in header(40, 10) + run(10, 0x60).
Bytes operator+(const Bytes& a, const Bytes& b) {
  Bytes joined(a.size() + b.size());
  std::copy(a.begin(), a.end(), joined.begin());
  std::copy(b.begin(), b.end(), joined.begin() + static_cast<std::ptrdiff_t>(a.size()));
  return joined;
}

// Counts up from `first`, wrapping past 255; run(10, 0x60) gives 0x60 to 0x69, so a byte that
// lands at the wrong place shows.
Bytes run(size_t count, uint8_t first) {
  Bytes bytes(count);
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(first + i);
  return bytes;
}

// The values a host double hands out; the getters read them at every call.
struct HostValues {
  // The id also names the device's folder: dataFolder() is folder_/12.
  int32_t id = 12;
  std::string name = "Kasa w sklepie";
  std::string uf = "Elzab|Dobmar";
  std::string computer = "KOMPUTER";
  std::string medium = "COM1";
  // Filled in by SetUp with the test's temporary folder; a test that clears it checks the fallback
  // folder.
  std::string dataFolder;
  std::string driverFolder = "/opt/dobmar";
  // Empty makes the driver name its own help file (see HelpFileNames).
  std::string helpFile = "";
  Bytes settings;
  // Lets a test hand out a VARIANT of any type for the settings array, not just a byte array.
  std::function<VARIANT()> konfiguracja;  // overrides `settings` when set
  // Default tables with one warehouse row, three VAT rows (two for position 1) and one group row.
  std::function<VARIANT()> magazyn = [] { return makeTable(2, {{7, std::string("Magazyn g\xB3\xF3wny")}}); };
  std::function<VARIANT()> mapaVAT = [] {
    return makeTable(3, {{0, 100, std::string("23%")}, {1, 101, std::string("8%")}, {1, 102, std::string("8% nowy")}});
  };
  std::function<VARIANT()> mapaDzialGrupa = [] { return makeTable(4, {{2, 20, 200, std::string("Napoje")}}); };
  bool network = true;
};

// Each test gets its own temporary folder, its own XDG folders and a freshly wired host.
class CzConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitVidUZCfg();
    // Tests that read the last error must not see one left by an earlier test.
    clearLastError();
    std::string pattern = (std::filesystem::temp_directory_path() / "dobczcfgXXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, hence the writable pattern.data(); a null result stops
    // the test.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    values_.dataFolder = folder_.string();
    // The user's folders, where a configuration without a data folder falls back, are the test's own.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR")) savedRuntime_ = runtime;
    if (const char* state = std::getenv("XDG_STATE_HOME")) savedState_ = state;
    // The runtime folder gets owner-only access, as the XDG base directory rules require of it.
    std::filesystem::create_directory(folder_ / "run");
    std::filesystem::permissions(folder_ / "run", std::filesystem::perms::owner_all);
    ::setenv("XDG_RUNTIME_DIR", (folder_ / "run").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (folder_ / "state").c_str(), 1);
    // Runs after dataFolder is filled, though each getter reads values_ only when it is called.
    wireHost();
  }
  // Restores the environment before removing the folder that the XDG variables pointed into.
  void TearDown() override {
    if (savedRuntime_) {
      ::setenv("XDG_RUNTIME_DIR", savedRuntime_->c_str(), 1);
    } else {
      ::unsetenv("XDG_RUNTIME_DIR");
    }
    if (savedState_) {
      ::setenv("XDG_STATE_HOME", savedState_->c_str(), 1);
    } else {
      ::unsetenv("XDG_STATE_HOME");
    }
    std::filesystem::remove_all(folder_);
  }

  // Each default reads values_ at call time, so a test may change a value between two attaches.
  // NiceMock lets puts without an expectation pass silently.
  void wireHost() {
    ON_CALL(host_, get_IdDobUF(_)).WillByDefault([this](int32_t* out) { *out = values_.id; return S_OK; });
    ON_CALL(host_, get_Nazwa(_)).WillByDefault([this](BSTR* out) { *out = text(values_.name); return S_OK; });
    ON_CALL(host_, get_UF(_)).WillByDefault([this](BSTR* out) { *out = text(values_.uf); return S_OK; });
    ON_CALL(host_, get_Komputer(_)).WillByDefault([this](BSTR* out) { *out = text(values_.computer); return S_OK; });
    ON_CALL(host_, get_Medium(_)).WillByDefault([this](BSTR* out) { *out = text(values_.medium); return S_OK; });
    ON_CALL(host_, get_KatalogDanych(_)).WillByDefault([this](BSTR* out) {
      *out = text(values_.dataFolder);
      return S_OK;
    });
    ON_CALL(host_, get_KatalogSterownika(_)).WillByDefault([this](BSTR* out) {
      *out = text(values_.driverFolder);
      return S_OK;
    });
    ON_CALL(host_, get_HelpFileName(_)).WillByDefault([this](BSTR* out) { *out = text(values_.helpFile); return S_OK; });
    ON_CALL(host_, get_CzyPolaczenieSieciowe(_)).WillByDefault([this](VARIANT_BOOL* out) {
      *out = values_.network ? VARIANT_TRUE : VARIANT_FALSE;
      return S_OK;
    });
    // A konfiguracja function, when set, wins over the settings bytes.
    ON_CALL(host_, get_Konfiguracja(_)).WillByDefault([this](VARIANT* out) {
      *out = values_.konfiguracja ? values_.konfiguracja() : makeBytes(values_.settings);
      return S_OK;
    });
    ON_CALL(host_, get_Magazyn(_)).WillByDefault([this](VARIANT* out) { *out = values_.magazyn(); return S_OK; });
    ON_CALL(host_, get_MapaVAT(_)).WillByDefault([this](VARIANT* out) { *out = values_.mapaVAT(); return S_OK; });
    ON_CALL(host_, get_MapaDzialGrupa(_)).WillByDefault([this](VARIANT* out) {
      *out = values_.mapaDzialGrupa();
      return S_OK;
    });
  }

  // A configuration object of the cash-register driver whose installed models are the test descriptor's
  // "Elzab" (entry 3) and a model whose descriptor file is missing.
  std::unique_ptr<CCzConfigUni> makeConfig() {
    // Model 4's descriptor path names a file that is never written, so attaching "Zaginiony" fails
    // in the descriptor reader.
    std::vector<InstalledModel> models = {
        {3, 1, "Elzab", "Dobmar", dob::config::testing::writeDescriptor(folder_)},
        {4, 1, "Zaginiony", "Dobmar", (folder_ / "brak.xml").string()},
    };
    auto config =
        std::make_unique<CCzConfigUni>(CAboutDrvUniKFWE::m_dataAboutDrv, std::make_unique<FixedModelList>(models));
    // Every header date the configuration makes is kNow.
    config->SetClock([] { return kNow; });
    return config;
  }

  // The attach makes the device's folder inside the host's data folder, and KatalogDanych reports
  // it with a trailing '/'.
  std::filesystem::path dataFolder() const { return folder_ / std::to_string(values_.id); }
  std::filesystem::path progKomCfg() const { return dataFolder() / "prog_kom.cfg"; }

  std::filesystem::path folder_;
  std::optional<std::string> savedRuntime_;
  std::optional<std::string> savedState_;
  HostValues values_;
  NiceMock<dob::mocks::MockDobUFKonfiguracja> host_;
  dob::os::PromptRecorder prompts_;
  WarningCapture warnings_;
};

// A full attach: host values, the model's descriptor, the maps and the reference taken on the
// host.
TEST_F(CzConfigTest, AttachReadsTheHostAndTheModelsDescriptor) {
  auto config = makeConfig();
  ASSERT_TRUE(config->PodlaczKonfiguracje(&host_)) << lastErrorText();
  EXPECT_EQ(config->IdDobUF(), 12);
  EXPECT_EQ(config->Nazwa(), "Kasa w sklepie");
  EXPECT_EQ(config->UF(), "Elzab");
  EXPECT_EQ(config->UFCzesc2(), "Dobmar");
  EXPECT_EQ(config->Dodatkowy(), 3);
  EXPECT_EQ(config->Magazyn().id, 7);
  EXPECT_EQ(config->Magazyn().name, "Magazyn g\xB3\xF3wny");
  EXPECT_TRUE(config->CzyPolaczenieSieciowe());
  EXPECT_TRUE(config->WyswietlanieDialogow());  // no DobUFKonfiguracja2: the defaults
  EXPECT_FALSE(config->BlokadaEdycji());
  EXPECT_EQ(config->KatalogDanych(), folder_.string() + "/12/");
  EXPECT_TRUE(std::filesystem::is_directory(dataFolder()));
  EXPECT_EQ(config->HelpFileName(), "/opt/dobmar/registerserver.chm");
  EXPECT_EQ(config->Mapowania(), 0x4 | 0x8 | 0x10 | 0x20 | 0x2 | 0x4000 | 0x8000 | 0x1181);

  // The VAT map has 7 positions. The host table puts two rows at position 1, and the later one
  // (102) is what position 1 holds. Position 2 has no row, so its id is -1.
  EXPECT_EQ(config->MapaVAT().Count(), 7);
  EXPECT_EQ(config->MapaVAT().HostList().Item(0), (CPozycjaListy{100, "23%"}));
  EXPECT_EQ(config->MapaVAT().HostList().Item(1), (CPozycjaListy{102, "8% nowy"}));
  EXPECT_EQ(config->MapaVAT().HostList().Item(2).id, -1);
  // The single group row {2, 20, 200} maps position 2 to 20 and puts 200 in the second host list.
  EXPECT_EQ(config->MapaDzialGrupa().Count(), 99);
  EXPECT_EQ(config->MapaDzialGrupa().MappedId(2), 20);
  EXPECT_EQ(config->MapaDzialGrupa().SecondHostList().Item(1).id, 200);
  EXPECT_EQ(config->MapaJM().Count(), 4);
  EXPECT_EQ(config->MapaCena().Count(), 1);
  EXPECT_EQ(config->MapaInne().Count(), 0);

  EXPECT_TRUE(config->CzyZmianaCen());
  EXPECT_FALSE(config->CzyBrakZmianyCen());
  EXPECT_TRUE(config->CzyImportTowarow());
  EXPECT_EQ(config->IdModelu(), "devbase_Elzab");
  EXPECT_EQ(config->ProducentModelu(), "ELZAB");
  // One reference is held while attached; Zwolnij gives it back.
  EXPECT_EQ(host_.refCount(), 1u);
  config->Zwolnij();
  EXPECT_EQ(host_.refCount(), 0u);
  EXPECT_TRUE(prompts_.prompts().empty());
}

TEST_F(CzConfigTest, AShortSettingsArrayGetsTheDefaultHeaderAndIsWrittenBack) {
  // Both 0 and 39 bytes are shorter than the 40-byte header, so both take the defaults and count
  // as a change.
  for (size_t length : {0u, 39u}) {
    SCOPED_TRACE(length);
    values_.settings = run(length, 1);
    auto config = makeConfig();
    ASSERT_TRUE(config->PodlaczKonfiguracje(&host_));
    EXPECT_TRUE(config->CzyZmiana());
    // NaglowekPole8 and NaglowekData1 read the header's fields at offsets 8 and 24.
    EXPECT_EQ(config->NaglowekPole8(), -1);
    EXPECT_EQ(config->NaglowekData1(), kNow);
    Bytes put;
    EXPECT_CALL(host_, put_Konfiguracja(_)).WillOnce([&](VARIANT value) {
      put = bytesOf(value);
      return S_OK;
    });
    // With the default save scope only the settings array goes back, not the maps.
    EXPECT_CALL(host_, put_MapaVAT(_)).Times(0);
    ASSERT_TRUE(config->ZapiszDoHosta());
    ::testing::Mock::VerifyAndClearExpectations(&host_);
    // 40, 0, -1, -1, goods and packaging by PLU code (the model's identification), 0, 0, now, now.
    Bytes expected = header(40, 0, 0);
    std::memset(expected.data() + 8, 0xFF, 8);
    expected[16] = 1;
    expected[17] = 1;
    std::memcpy(expected.data() + 24, &kNow, 8);
    std::memcpy(expected.data() + 32, &kNow, 8);
    EXPECT_EQ(put, expected);
  }
}

TEST_F(CzConfigTest, TheDeviceProgramsRecordTravelsThroughProgKomCfg) {
  // The header announces a 10-byte record, so attaching writes exactly those 10 bytes to
  // prog_kom.cfg.
  values_.settings = header(40, 10) + run(10, 0x60);
  auto config = makeConfig();
  ASSERT_TRUE(config->PodlaczKonfiguracje(&host_));
  // A complete header needs no defaults, so nothing counts as changed yet.
  EXPECT_FALSE(config->CzyZmiana());
  std::ifstream written(progKomCfg(), std::ios::binary);
  EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(written), {}), run(10, 0x60));
  struct stat status {};
  ASSERT_EQ(::stat(progKomCfg().c_str(), &status), 0);
  // The file is readable and writable by its owner only.
  EXPECT_EQ(status.st_mode & 0777, 0600u);

  // The device program leaves 9000 bytes; the "Konfiguracja" function marked the configuration changed.
  std::ofstream(progKomCfg(), std::ios::binary | std::ios::trunc) << std::string(9000, 'x');
  config->Skonfigurowany() = 1;
  config->UstawZmiane(true);
  Bytes put;
  EXPECT_CALL(host_, put_Konfiguracja(_)).WillOnce([&](VARIANT value) {
    put = bytesOf(value);
    return S_OK;
  });
  ASSERT_TRUE(config->ZapiszDoHosta());
  ASSERT_EQ(put.size(), 7040u);
  Bytes expected = header(40, 7000);
  // configured = 1 is a little-endian int32 at byte 20, so bytes 21 to 23 are zero. Bytes 8 to 19
  // and 24 to 39 keep the 0x22 fill, since the rebuild replaces only the first 8 bytes and the
  // tail.
  expected[20] = 1;
  std::memset(expected.data() + 21, 0, 3);
  EXPECT_EQ(Bytes(put.begin(), put.begin() + 40), expected);
  EXPECT_EQ(put.back(), 'x');
  config->Zwolnij();
  // Releasing the configuration removes the file it wrote.
  EXPECT_FALSE(std::filesystem::exists(progKomCfg()));
}

TEST_F(CzConfigTest, WriteBackFollowsTheSaveScope) {
  auto config = makeConfig();
  ASSERT_TRUE(config->PodlaczKonfiguracje(&host_));
  config->UstawZmiane(true);
  EXPECT_EQ(config->UstawZakresZapisu(0x2 | 0x10 | 0x100 | 0x200), 0x2);
  config->Medium() = "COM2";
  std::vector<std::vector<int32_t>> vat;
  size_t groups = 0;
  std::string medium;
  ::testing::InSequence order;
  EXPECT_CALL(host_, put_MapaVAT(_)).WillOnce([&](VARIANT value) {
    vat = readLongTable(value);
    return S_OK;
  });
  EXPECT_CALL(host_, put_MapaDzialGrupa(_)).WillOnce([&](VARIANT value) {
    groups = readLongTable(value).size();
    return S_OK;
  });
  EXPECT_CALL(host_, put_Medium(_)).WillOnce([&](BSTR value) {
    medium = dob::com::cp1250FromBstr(value);
    return S_OK;
  });
  EXPECT_CALL(host_, ZapiszMedium()).WillOnce(Return(S_OK));
  EXPECT_CALL(host_, put_Konfiguracja(_)).WillOnce(Return(S_OK));
  ASSERT_TRUE(config->ZapiszDoHosta());
  // The VAT map goes back as position and id pairs of the host list. The row with 101 was replaced
  // at attach, so it does not return.
  EXPECT_EQ(vat, (std::vector<std::vector<int32_t>>{{0, 100}, {1, 102}}));
  // All 99 group positions go back, not only the one that was mapped.
  EXPECT_EQ(groups, 99u);
  EXPECT_EQ(medium, "COM2");
}

TEST_F(CzConfigTest, AFailingZapiszMediumIsShownAndFailsTheWriteBack) {
  auto config = makeConfig();
  ASSERT_TRUE(config->PodlaczKonfiguracje(&host_));
  config->UstawZmiane(true);
  // Scope 0x10 alone reaches ZapiszMedium, whose failure stops the write-back before the settings
  // array.
  config->UstawZakresZapisu(0x10);
  EXPECT_CALL(host_, ZapiszMedium()).WillOnce(Return(E_FAIL));
  EXPECT_CALL(host_, put_Konfiguracja(_)).Times(0);
  EXPECT_FALSE(config->ZapiszDoHosta());
  ASSERT_EQ(prompts_.prompts().size(), 1u);
  // The prompt starts with the HRESULT in hex, here E_FAIL's 80004005, and carries the error icon.
  EXPECT_EQ(prompts_.prompts()[0].text.rfind("B\xB3\xB9" "d 80004005.\n", 0), 0u);
  EXPECT_EQ(prompts_.prompts()[0].style & MB_ICONERROR, MB_ICONERROR);
}

// A data folder that does not exist is refused rather than created. The fallback folder for id 12
// is not made either.
TEST_F(CzConfigTest, AHostFolderThatDoesNotExistIsRefusedWithItsName) {
  values_.dataFolder = (folder_ / "nie-ma").string();
  auto config = makeConfig();
  EXPECT_FALSE(config->PodlaczKonfiguracje(&host_));
  EXPECT_NE(config->OstatniBlad().find("\"" + values_.dataFolder + "\" nie istnieje"), std::string::npos)
      << config->OstatniBlad();
  EXPECT_FALSE(std::filesystem::exists(values_.dataFolder));
  EXPECT_FALSE(std::filesystem::exists(dob::util::toFileSystemPath(getStateFolder() + "12/")));
}

// A missing host folder may have been moved with what the device has not yet handed over: the refusal says so, and
// names the device's folder in the drivers' own places when that holds files of the device (its lock and a
// settings file left by an operation do not count).
TEST_F(CzConfigTest, AMissingHostFolderSaysWhatItHoldsAndWhereTheDevicesFilesAre) {
  const std::string mustMoveWhole = "przenosi si\xEA go tylko w ca\xB3o\x9C" "ci";
  // One row per case: where the device's folder is made, the file put in it, and whether the
  // refusal must name that folder.
  struct Row {
    const char* place;     // "state", "temp" or nothing: where the device's folder is made
    const char* file;      // the file in it
    bool named;            // whether the refusal names the folder
  };
  // The lock file and prog_kom.cfg alone do not make the device's folder worth naming; any other
  // file does.
  const Row rows[] = {
      {nullptr, nullptr, false},
      {"state", "obroty.xml", true},
      {"temp", "zerowanie_sprzedazy.txt", true},
      {"state", "blokada.lck", false},
      {"state", "prog_kom.cfg", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.place ? row.place : "-") + " " + (row.file ? row.file : "-"));
    std::string base;
    if (row.place != nullptr) {
      base = std::string(row.place) == "state" ? getStateFolder() : getTempFolder();
      const std::filesystem::path device = dob::util::toFileSystemPath(base + "12");
      // The loop reuses id 12, so each row starts from an empty device folder.
      std::filesystem::remove_all(device);
      std::filesystem::create_directories(device);
      std::ofstream(device / row.file) << "x\n";
    }
    values_.dataFolder = (folder_ / "przeniesiony").string();
    auto config = makeConfig();
    EXPECT_FALSE(config->PodlaczKonfiguracje(&host_));
    const std::string text = config->OstatniBlad();
    EXPECT_NE(text.find("\"" + values_.dataFolder + "\" nie istnieje"), std::string::npos) << text;
    EXPECT_NE(text.find(mustMoveWhole), std::string::npos) << text;
    // The refusal gives the folder as base + "12/", and with it the base as the data folder to
    // use.
    const std::string named = " w katalogu \"" + base + "12/\"";
    EXPECT_EQ(text.find(named) != std::string::npos, row.named) << text;
    if (row.named) {
      EXPECT_NE(text.find("katalog danych \"" + base + "\"."), std::string::npos) << text;
    }
    if (row.place != nullptr) std::filesystem::remove_all(dob::util::toFileSystemPath(base + "12"));
  }
}

// Without a host folder the device's files are kept in the user's own folder that a restart keeps (its journals
// must outlive a power cut); what earlier runs kept in the private temporary folder moves there once.
TEST_F(CzConfigTest, NoHostFolderFallsBackToTheUsersOwnFolderThatARestartKeeps) {
  // An empty host folder selects the fallback in the user's state folder.
  values_.dataFolder.clear();
  const std::filesystem::path earlier = dob::util::toFileSystemPath(getTempFolder() + "12");
  std::filesystem::create_directories(earlier);
  std::ofstream(earlier / "zerowanie_sprzedazy.txt") << "P\tT\t1\n";

  auto config = makeConfig();
  ASSERT_TRUE(config->PodlaczKonfiguracje(&host_));
  const std::string expected = getStateFolder() + "12/";
  EXPECT_EQ(config->KatalogDanych(), expected);
  // The state folder lies under XDG_STATE_HOME, which SetUp set to folder_/state, with "dobmar"
  // and the id below it.
  EXPECT_EQ(expected, dob::util::fromFileSystemPath((folder_ / "state" / "dobmar" / "12").string()) + "/");
  struct stat status {};
  ASSERT_EQ(::stat(getStateFolder().c_str(), &status), 0);
  // No group or other permission bits are set on the state folder.
  EXPECT_EQ(status.st_mode & 077, 0u);
  // The temporary folder's files moved to the state folder, and the temporary folder is gone.
  EXPECT_FALSE(std::filesystem::exists(earlier));
  EXPECT_TRUE(std::filesystem::exists(dob::util::toFileSystemPath(expected + "zerowanie_sprzedazy.txt")));

  // Once the device has its folder, a folder left in the temporary one is not taken over it.
  std::filesystem::create_directories(earlier);
  std::ofstream(earlier / "obroty_przekazane.txt") << "x\n";
  auto again = makeConfig();
  ASSERT_TRUE(again->PodlaczKonfiguracje(&host_));
  EXPECT_FALSE(std::filesystem::exists(dob::util::toFileSystemPath(expected + "obroty_przekazane.txt")));
  EXPECT_TRUE(std::filesystem::exists(dob::util::toFileSystemPath(expected + "zerowanie_sprzedazy.txt")));
}

// Values of the wrong type from the host become empty values and warnings; they never fail the
// attach.
TEST_F(CzConfigTest, WrongVariantTypesFromTheHostAreEmptyValues) {
  values_.magazyn = [] {
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_I4;
    value.lVal = 0x1234;  // no array: never taken for a pointer
    return value;
  };
  values_.konfiguracja = [] {
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_BSTR;
    value.bstrVal = dob::com::bstrFromBytes("nie tablica");
    return value;
  };
  // Row one has a string where an id belongs and row two has 1.5 as its position, so neither fills
  // a VAT position.
  values_.mapaVAT = [] { return makeTable(3, {{0, std::string("zly"), std::string("x")}, {1.5, 3, std::string("y")}}); };
  NiceMock<dob::mocks::MockDobUFKonfiguracjaUzytkownika> user;
  ON_CALL(user, get_ZbiorVAT(_)).WillByDefault([](VARIANT* out) {
    *out = makeTable(3, {{1, std::string("A"), Money{230000}}, {2, 7.5, std::string("nie kwota")}});
    return S_OK;
  });
  ON_CALL(user, get_ZbiorMagazyn(_)).WillByDefault([](VARIANT* out) {
    VariantInit(out);
    out->vt = VT_ARRAY | VT_UI1;
    // A byte array where a table is expected gives an empty set, whose Item(0) is {-1, ""}.
    out->parray = SafeArrayCreateVector(VT_UI1, 0, 4);
    return S_OK;
  });
  auto config = makeConfig();
  ASSERT_TRUE(config->Podlacz(&host_, &user));
  EXPECT_EQ(config->Magazyn().id, -1);
  // A BSTR instead of a byte array counts as no settings array, so the defaults are made.
  EXPECT_TRUE(config->CzyZmiana());  // no settings array: the defaults
  EXPECT_EQ(config->MapaVAT().HostList().Item(0).id, -1);
  EXPECT_EQ(config->MapaVAT().HostList().Item(1).id, -1);
  EXPECT_EQ(config->ZbiorVAT().Count(), 2);
  EXPECT_EQ(config->ZbiorVAT().Item(1), (CPozycjaListy{2, ""}));
  EXPECT_EQ(config->ZbiorVAT().Value(1).GetRaw(), 0);
  EXPECT_EQ(config->ZbiorMagazyn().Count(), 0);
  EXPECT_EQ(config->ZbiorMagazyn().Item(0), (CPozycjaListy{-1, ""}));
  // At least one warning is raised for each wrong value above.
  EXPECT_GE(warnings_.warnings.size(), 4u);
  config->Zwolnij();
  EXPECT_EQ(user.refCount(), 0u);
}

TEST_F(CzConfigTest, TheSecondInterfaceIsReadWhenOffered) {
  NiceMock<dob::mocks::MockDobUFKonfiguracja2> second;
  ON_CALL(second, get_WyswietlanieDialogow(_)).WillByDefault([](VARIANT_BOOL* out) {
    *out = VARIANT_FALSE;
    return S_OK;
  });
  ON_CALL(second, get_BlokadaEdycji(_)).WillByDefault([](VARIANT_BOOL* out) {
    *out = 1;
    return S_OK;
  });
  // The host's QueryInterface now hands out `second` for DobUFKonfiguracja2.
  host_.answerAlso<DobUFKonfiguracja2>(&second);
  auto config = makeConfig();
  ASSERT_TRUE(config->PodlaczKonfiguracje(&host_));
  EXPECT_FALSE(config->WyswietlanieDialogow());
  EXPECT_TRUE(config->BlokadaEdycji());
  config->Zwolnij();
  // The second interface is released along with the host.
  EXPECT_EQ(second.refCount(), 0u);
}

// A host whose QueryInterface for DobUFKonfiguracja2 fails with something other than E_NOINTERFACE.
class BrokenHost : public NiceMock<dob::mocks::MockDobUFKonfiguracja> {
 public:
  // Only the DobUFKonfiguracja2 query fails; all others go to the mock.
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (IsEqualIID(riid, IID_DobUFKonfiguracja2)) {
      *ppv = nullptr;
      return E_FAIL;
    }
    return MockDobUFKonfiguracja::QueryInterface(riid, ppv);
  }
};

// A null host gives E_POINTER (80004003) and the broken QueryInterface gives E_FAIL (80004005).
// Each is shown in its own prompt.
TEST_F(CzConfigTest, ComErrorsWhileAttachingAreShownAndFailTheAttach) {
  auto config = makeConfig();
  EXPECT_FALSE(config->PodlaczKonfiguracje(nullptr));
  BrokenHost broken;
  EXPECT_FALSE(config->PodlaczKonfiguracje(&broken));
  const auto shown = prompts_.prompts();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].text.rfind("B\xB3\xB9" "d 80004003.\n", 0), 0u);
  EXPECT_EQ(shown[1].text.rfind("B\xB3\xB9" "d 80004005.\n", 0), 0u);
  EXPECT_EQ(shown[0].caption, "Urz\xB9" "dzenia zewn\xEA" "trzne");
  config->Zwolnij();
  // A failed attach still gives back the reference it took on the host.
  EXPECT_EQ(broken.refCount(), 0u);
}

TEST_F(CzConfigTest, AModelThatIsNotInstalledLeavesTheLastError) {
  // A last error left from earlier must be replaced, not kept.
  setLastError("stary b\xB3\xB9" "d", 0x80000001);
  values_.uf = "Nieznany";
  auto config = makeConfig();
  EXPECT_FALSE(config->PodlaczKonfiguracje(&host_));
  EXPECT_EQ(config->OstatniBlad(), "Brak zainstalowanego sterownika do urz\xB9" "dzenia o nazwie 'Nieznany'");
  EXPECT_EQ(static_cast<uint32_t>(config->KodOstatniegoBledu()), 0x8000003Cu);
  // No model matched, so the second part of the name and the model's entry stay empty.
  EXPECT_EQ(config->UFCzesc2(), "");
  EXPECT_EQ(config->Dodatkowy(), 0);

  // The descriptor reader's own text and code stand.
  values_.uf = "Zaginiony|Dobmar";
  EXPECT_FALSE(config->PodlaczKonfiguracje(&host_));
  EXPECT_EQ(static_cast<uint32_t>(config->KodOstatniegoBledu()), 0x8000003Du);
  EXPECT_EQ(config->OstatniBlad().find("Brak zainstalowanego"), std::string::npos);
  EXPECT_TRUE(prompts_.prompts().empty());
}

TEST_F(CzConfigTest, HelpFileNames) {
  struct Case {
    std::string given;
    std::string expected;
  };
  // A bare extension is joined to the driver folder and "registerserver". An empty name gives
  // .chm. Any other name is kept as given, whether it is a path or not.
  const Case cases[] = {
      {".CHM", "/opt/dobmar/registerserver.CHM"},
      {".hlp", "/opt/dobmar/registerserver.hlp"},
      {"", "/opt/dobmar/registerserver.chm"},
      {"/inne/pomoc.chm", "/inne/pomoc.chm"},
      {"x.chm", "x.chm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    values_.helpFile = c.given;
    auto config = makeConfig();
    ASSERT_TRUE(config->PodlaczKonfiguracje(&host_));
    EXPECT_EQ(config->HelpFileName(), c.expected);
  }
}

// Before any attach there is no descriptor, so every descriptor-based answer is its default and
// the save scope is 2.
TEST_F(CzConfigTest, WithoutADescriptorTheAccessorsAnswerDefaults) {
  auto config = makeConfig();
  CConfigUF& uf = *config;
  EXPECT_FALSE(uf.CzyIdentOpakowan());
  EXPECT_EQ(uf.PolaTowaru(), 0);
  EXPECT_EQ(uf.PolaRodzajuDlaOperacji(0x20, 1), 0);
  EXPECT_EQ(uf.PolaTowaruDlaOperacji(0x20), 0);
  EXPECT_EQ(uf.PolaOpakowaniaDlaOperacji(0x40), 0);
  EXPECT_EQ(uf.PolaNaglowkaDokumentu(), 0);
  EXPECT_EQ(uf.PolaPozycjiDokumentu(), 0);
  EXPECT_FALSE(uf.CzyImportTowarow());
  EXPECT_FALSE(uf.CzyUsuwanieTowarow());
  EXPECT_FALSE(uf.CzyOdbiorSprzedazy());
  EXPECT_FALSE(uf.CzyUsuwanieSprzedazy());
  EXPECT_FALSE(uf.CzyZmianaCen());
  EXPECT_TRUE(uf.CzyBrakZmianyCen());
  EXPECT_EQ(uf.IdentyfikatorTowaru(1), 0);
  EXPECT_EQ(config->IdentyfikatoryTowaru(4), 0);
  EXPECT_EQ(uf.ProducentModelu(), "");
  EXPECT_EQ(uf.IdModelu(), "");
  EXPECT_EQ(uf.ParametrModelu(), "");
  EXPECT_EQ(uf.PlikExe(), "");
  for (const CRegulyTowaru& rules : {uf.RegulyTowaru(), uf.RegulyOpakowania(), uf.RegulyRodzaju(2)}) {
    EXPECT_EQ(rules.PolaPrzesylania(), 0u);
    EXPECT_EQ(rules.KodPLUMax(), 0);
    EXPECT_TRUE(rules.KodKreskowyZera());
    EXPECT_TRUE(rules.CenaZerowa());
    EXPECT_EQ(rules.DozwoloneZnaki(), nullptr);
  }
  EXPECT_EQ(uf.Mapowania(), 0);
  EXPECT_EQ(uf.ZakresZapisu(), 2);
  EXPECT_TRUE(uf.WyswietlanieDialogow());
}

TEST_F(CzConfigTest, TheGoodsIdentificationIsKeptToWhatTheModelAllows) {
  // Byte 16 holds 4, which the model does not allow; byte 18 holds 9 so that a clearing of the
  // zero word shows.
  Bytes settings = header(40, 0, 0);
  settings[16] = 4;  // goods by name: not what the model allows
  settings[17] = 1;
  settings[18] = 9;
  values_.settings = settings;
  auto config = makeConfig();
  ASSERT_TRUE(config->PodlaczKonfiguracje(&host_));
  // Reading the packaging identification (argument 4) leaves the header as it was: zero still
  // holds 9.
  EXPECT_EQ(config->IdentyfikatoryTowaru(1), 1);
  EXPECT_EQ(config->IdentyfikatorTowaru(4), 1);
  EXPECT_EQ(config->Ustawienia().Header().zero, 9);
  // Reading the goods identification (argument 1) sets the header's goods byte to the allowed 1
  // and clears the zero word.
  EXPECT_EQ(config->IdentyfikatorTowaru(1), 1);
  EXPECT_EQ(config->Ustawienia().Header().goodsIdent, 1);
  EXPECT_EQ(config->Ustawienia().Header().packagingIdent, 1);
  EXPECT_EQ(config->Ustawienia().Header().zero, 0);
  // Setting the packaging identification changes byte 17 only; the goods byte stays 1.
  config->UstawIdentyfikatorTowaru(4, 2);
  EXPECT_EQ(config->Ustawienia().Header().packagingIdent, 2);
  EXPECT_EQ(config->Ustawienia().Header().goodsIdent, 1);
}

// With a user configuration the maps and names go back through it, and put_MapaInne is never
// called.
TEST_F(CzConfigTest, TheDialogsWriteThroughTheUserConfiguration) {
  NiceMock<dob::mocks::MockDobUFKonfiguracjaUzytkownika> user;
  values_.settings = header(40, 0);
  auto config = makeConfig();
  ASSERT_TRUE(config->Podlacz(&host_, &user));
  std::vector<std::vector<int32_t>> vat;
  EXPECT_CALL(user, put_Nazwa(_)).WillOnce(Return(S_OK));
  EXPECT_CALL(user, put_Magazyn(7)).WillOnce(Return(S_OK));
  EXPECT_CALL(user, put_DostepnePrzezSiec(VARIANT_FALSE)).WillOnce(Return(S_OK));
  EXPECT_CALL(user, put_MapaVAT(_)).WillOnce([&](VARIANT value) {
    vat = readLongTable(value);
    return S_OK;
  });
  EXPECT_CALL(user, put_MapaCena(_)).WillOnce(Return(S_OK));
  EXPECT_CALL(user, put_MapaDzialGrupa(_)).WillOnce(Return(S_OK));
  EXPECT_CALL(user, put_MapaJM(_)).WillOnce(Return(S_OK));
  EXPECT_CALL(user, put_MapaInne(_)).Times(0);
  // The header was complete and nothing marked a change, so the settings array is not handed back.
  EXPECT_CALL(host_, put_Konfiguracja(_)).Times(0);  // not changed
  ASSERT_TRUE(config->ZapiszDoHosta());
  EXPECT_EQ(vat, (std::vector<std::vector<int32_t>>{{0, 100}, {1, 102}}));
  ::testing::Mock::VerifyAndClearExpectations(&user);
  ::testing::Mock::VerifyAndClearExpectations(&host_);

  Bytes put;
  EXPECT_CALL(host_, put_Konfiguracja(_)).WillOnce([&](VARIANT value) {
    put = bytesOf(value);
    return S_OK;
  });
  // ZapiszWszystko puts the settings array before the user's Zapisz fails. The failure surfaces as
  // a _com_error.
  EXPECT_CALL(user, Zapisz()).WillOnce(Return(E_ACCESSDENIED));
  EXPECT_THROW(config->ZapiszWszystko(), _com_error);
  EXPECT_EQ(put, header(40, 0));
  EXPECT_CALL(user, CzyPoprawnaNazwa(_, _)).WillOnce([](BSTR, VARIANT_BOOL* valid) {
    *valid = VARIANT_TRUE;
    return S_OK;
  });
  EXPECT_TRUE(config->CzyPoprawnaNazwa("Kasa 2"));
  NiceMock<dob::mocks::MockDobUFKonfiguracjeInne> others;
  // The configuration holds one reference to `others` until Zwolnij.
  config->UstawKonfiguracjeInne(&others);
  EXPECT_EQ(others.refCount(), 1u);
  config->Zwolnij();
  EXPECT_EQ(others.refCount(), 0u);
  EXPECT_EQ(user.refCount(), 0u);
  // After Zwolnij the user configuration is released, so Zapisz throws.
  EXPECT_THROW(config->Zapisz(1), _com_error);
}


// ---- The device and its settings file ------------------------------------------------------------------------

class CzConfigDeviceTest : public CzConfigTest {
 protected:
  // The device taken by another operation (a thread of this process that works for another operation is refused
  // as another process is), which wrote its own settings file.
  void anotherOperationHoldsTheDevice() {
    std::filesystem::create_directories(dataFolder());
    std::error_code error;
    {
      // While `owner` lives, the lock is taken for otherOperation_. The test's own configuration
      // then counts as another operation and is refused the device.
      const dob::os::DeviceLockOwner owner(&otherOperation_);
      otherLock_ = dob::os::DeviceLock::take(dataFolder() / dob::os::kDeviceLockFile, error);
    }
    ASSERT_TRUE(otherLock_.held()) << error.message();
    // The holder's own record, which every test below expects to find unchanged.
    std::ofstream(progKomCfg(), std::ios::binary) << kOthersRecord;
  }
  std::string progKomCfgText() const {
    std::ifstream file(progKomCfg(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
  }
  void TearDown() override {
    // The lock is released before the base TearDown removes the folder that holds it.
    otherLock_.release();
    CzConfigTest::TearDown();
  }

  static constexpr const char* kOthersRecord = "the running operation's record";
  int otherOperation_ = 0;
  dob::os::DeviceLock otherLock_;
};

// A configuration refused the device touches nothing of it, however it ends: released once, twice, and destroyed;
// asked to write back, it hands nothing to the host.
TEST_F(CzConfigDeviceTest, ARefusedOperationLeavesTheHoldersSettingsFileAloneHoweverOftenItIsReleased) {
  ASSERT_NO_FATAL_FAILURE(anotherOperationHoldsTheDevice());
  values_.settings = header(40, 4) + run(4, 1);
  // The refused configuration is released 0, 1 or 2 times before its destructor runs; none of
  // these touches the holder's file.
  for (const int releases : {0, 1, 2}) {
    SCOPED_TRACE(std::to_string(releases) + " releases before the destructor's");
    auto config = makeConfig();
    EXPECT_FALSE(config->PodlaczKonfiguracje(&host_));
    // kKodUrzadzenieZajete reports the refusal; UstawZmiane then checks that even a marked change
    // is not handed back.
    EXPECT_EQ(static_cast<uint32_t>(config->KodOstatniegoBledu()), kKodUrzadzenieZajete);
    config->UstawZmiane(true);
    EXPECT_CALL(host_, put_Konfiguracja(_)).Times(0);
    EXPECT_CALL(host_, ZapiszMedium()).Times(0);
    EXPECT_FALSE(config->ZapiszDoHosta());
    ::testing::Mock::VerifyAndClearExpectations(&host_);
    for (int k = 0; k < releases; ++k) EXPECT_TRUE(config->Zwolnij());
    config.reset();
    EXPECT_EQ(progKomCfgText(), kOthersRecord);
  }
}

// Releasing twice is releasing once: the second release (here the destructor's) leaves the settings file of the
// operation that took the device since alone.
TEST_F(CzConfigDeviceTest, ASecondReleaseLeavesTheNextOperationsSettingsFileAlone) {
  values_.settings = header(40, 4) + run(4, 1);
  auto config = makeConfig();
  ASSERT_TRUE(config->PodlaczKonfiguracje(&host_)) << config->OstatniBlad();
  ASSERT_TRUE(std::filesystem::exists(progKomCfg()));
  // The first release removes this configuration's own file.
  EXPECT_TRUE(config->Zwolnij());
  EXPECT_FALSE(std::filesystem::exists(progKomCfg()));
  ASSERT_NO_FATAL_FAILURE(anotherOperationHoldsTheDevice());
  // The second release, and the destructor after it, leave the new holder's file alone.
  EXPECT_TRUE(config->Zwolnij());
  config.reset();
  EXPECT_EQ(progKomCfgText(), kOthersRecord);
}

// The dialogs never take the device, so the settings file may be a running operation's: attaching neither writes
// nor removes it, and the write-back hands the host the device program's record as the host handed it, not what
// the file holds.
TEST_F(CzConfigDeviceTest, TheDialogsLeaveTheSettingsFileToTheOperationThatHoldsTheDevice) {
  ASSERT_NO_FATAL_FAILURE(anotherOperationHoldsTheDevice());
  const Bytes handed = header(40, 4) + run(4, 1);
  // Three bytes beyond the announced 4-byte record are dropped from what goes back.
  values_.settings = handed + run(3, 0x70);  // bytes beyond the record the header announces are not the record
  NiceMock<dob::mocks::MockDobUFKonfiguracjaUzytkownika> user;
  auto config = makeConfig();
  ASSERT_TRUE(config->Podlacz(&host_, &user)) << config->OstatniBlad();
  EXPECT_EQ(progKomCfgText(), kOthersRecord);
  config->UstawZmiane(true);
  std::vector<Bytes> puts;
  // ZapiszDoHosta and ZapiszKonfiguracje each put the record as handed, with 4 bytes of tail and
  // not the holder's file.
  EXPECT_CALL(host_, put_Konfiguracja(_)).Times(2).WillRepeatedly([&](VARIANT value) {
    puts.push_back(bytesOf(value));
    return S_OK;
  });
  ASSERT_TRUE(config->ZapiszDoHosta());
  EXPECT_EQ(config->ZapiszKonfiguracje(), 1);
  EXPECT_EQ(puts, (std::vector<Bytes>{handed, handed}));
  EXPECT_TRUE(config->Zwolnij());
  config.reset();
  EXPECT_EQ(progKomCfgText(), kOthersRecord);
}
}  // namespace

#include "framework/config/engineconfig.h"

namespace {

// The engine wrapper forwards attach, write-back and release to the CCzConfigUni it owns.
TEST_F(CzConfigTest, TheEngineAttachesWritesBackAndReleases) {
  values_.settings = header(40, 4) + run(4, 1);
  CCzConfigUniForEngine engineConfig(makeConfig());
  dob::engine::DriverConfiguration& driver = engineConfig;
  ASSERT_TRUE(driver.PodlaczKonfiguracje(&host_));
  EXPECT_EQ(driver.ConfigUF(), static_cast<CConfigUF*>(&engineConfig.Config()));
  EXPECT_FALSE(driver.CzyBrakZmianyCen());
  EXPECT_EQ(driver.KodOstatniegoBledu(), 0);
  // Attaching through the engine writes the announced 4-byte record to prog_kom.cfg; its Zwolnij
  // removes it.
  EXPECT_TRUE(std::filesystem::exists(progKomCfg()));
  driver.ConfigUF()->UstawZmiane(true);
  EXPECT_CALL(host_, put_Konfiguracja(_)).WillOnce(Return(S_OK));
  driver.ZapiszDoHosta();
  driver.Zwolnij();
  EXPECT_FALSE(std::filesystem::exists(progKomCfg()));
  EXPECT_EQ(host_.refCount(), 0u);
}

}  // namespace
