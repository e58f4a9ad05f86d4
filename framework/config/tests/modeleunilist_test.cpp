// The configuration object over the registry's installed-model list.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "configlibs/registerconfig/registerconfig.h"
#include "framework/config/czconfiguni.h"
#include "framework/config/modeleunilist.h"
#include "framework/config/tests/descriptorfixture.h"
#include "framework/config/tests/hosttables.h"
#include "framework/util/lasterror.h"
#include "interfaces/mocks/DobUFKonfiguracja.h"
#include "platform/os/registry.h"

namespace {

using ::testing::_;

// Key the installed models are listed under. Each value's name is a model|driver pair and its data
// is a descriptor path.
const std::string kModelsKey =
    "Software\\Dobmar\\Ziverarero2\\Kasy fiskalne\\{FED75241-388C-11d9-AAE0-000C2963BED9}\\ModeleUni";

class RegistryModels : public ::testing::Test {
 protected:
  // Each test gets its own temporary folder and points the registry store file into it through an
  // environment variable. The store is then reset, so no values carry over from one test to the
  // next.
  void SetUp() override {
    InitVidUZCfg();
    std::string pattern = (std::filesystem::temp_directory_path() / "dobcfgregXXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    ::setenv("DOBMAR_REGISTRY", (folder_ / "registry.db").c_str(), 1);
    dob::os::resetRegistryStore();
    clearLastError();
    // The mocked host reports uf_ as the configured model and the temporary folder as the data
    // folder, both converted from code page 1250.
    ON_CALL(host_, get_UF(_)).WillByDefault([this](BSTR* out) {
      *out = dob::com::bstrFromCp1250(uf_);
      return S_OK;
    });
    ON_CALL(host_, get_KatalogDanych(_)).WillByDefault([this](BSTR* out) {
      *out = dob::com::bstrFromCp1250(folder_.string());
      return S_OK;
    });
  }
  void TearDown() override {
    dob::os::resetRegistryStore();
    std::filesystem::remove_all(folder_);
  }

  static void install(const std::string& name, const std::string& source) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kModelsKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // The size includes the terminating null, as REG_SZ data requires.
    ASSERT_EQ(RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(source.c_str()),
                             static_cast<DWORD>(source.size() + 1)), ERROR_SUCCESS);
    RegCloseKey(key);
  }

  std::filesystem::path folder_;
  // Matches one of the value names that install writes in the first test.
  std::string uf_ = "POSNET Thermal|Dobmar";
  ::testing::NiceMock<dob::mocks::MockDobUFKonfiguracja> host_;
  // Collects host-data warnings so that tests do not emit them.
  dob::config::testing::WarningCapture quiet_;
};

TEST_F(RegistryModels, TheConfiguredModelIsFoundAmongTheInstalledOnes) {
  const std::string descriptor = dob::config::testing::writeDescriptor(folder_);
  install("Elzab|Dobmar", descriptor);
  install("POSNET Thermal|Dobmar", descriptor);
  // Attaching looks up the configured pair among the installed values and reads the model id from
  // the descriptor they point to.
  CCzConfigUni config(CAboutDrvUniKFWE::m_dataAboutDrv, std::make_unique<CModeleUniList>());
  ASSERT_TRUE(config.PodlaczKonfiguracje(&host_)) << lastErrorText();
  EXPECT_EQ(config.Dodatkowy(), 2);
  EXPECT_EQ(config.IdModelu(), "devbase_POSNET");
  EXPECT_EQ(static_cast<CModeleUniList&>(config.Modele()).Modele().Liczba(), 2);
  // Zwolnij empties the model list that was filled while attaching.
  config.Zwolnij();
  EXPECT_EQ(static_cast<CModeleUniList&>(config.Modele()).Modele().Liczba(), 0);
}

// With no installed models, attaching fails and the error text names the configured model.
TEST_F(RegistryModels, WithoutInstalledModelsAttachingFailsWithString5060) {
  CCzConfigUni config(CAboutDrvUniKFWE::m_dataAboutDrv, std::make_unique<CModeleUniList>());
  EXPECT_FALSE(config.PodlaczKonfiguracje(&host_));
  EXPECT_EQ(config.OstatniBlad(), "Brak zainstalowanego sterownika do urz\xB9" "dzenia o nazwie 'POSNET Thermal'");
  EXPECT_EQ(static_cast<uint32_t>(config.KodOstatniegoBledu()), 0x8000003Cu);
}

}  // namespace
