// The scale driver's installed models: the registry's list first, then the built-in scale descriptor's models,
// so that a built-in scale is found with or without a `ModeleUni` entry, and an installed file takes the lead.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "framework/util/lasterror.h"
#include "platform/os/registry.h"
#include "platform/text/codepage.h"
#include "scaleconfig/scaleconfig.h"
#include "scaleserver/scalemodels.h"

namespace {

std::string cp(std::string_view utf8) { return dob::text::utf8ToCp1250(utf8); }

const std::string kModeleUniPath =
    cp("Software\\Dobmar\\Ziverarero2\\Wagi etykietujące\\{DCC51001-388C-11d9-AAE0-000C2963BED9}\\ModeleUni");

class ScaleModelsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitDodAZCfg();
    std::string pattern = (std::filesystem::temp_directory_path() / "dob-scalemodels-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    ::setenv("DOBMAR_REGISTRY", (folder_ / "registry.db").c_str(), 1);
    dob::os::resetRegistryStore();
    clearLastError();
  }
  void TearDown() override {
    dob::os::resetRegistryStore();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  // A ModeleUni value "model|Dobmar" whose descriptor file describes that model under the id `id`.
  void installFile(const std::string& model, const std::string& id) {
    const std::filesystem::path file = folder_ / (id + ".xml");
    std::ofstream(file, std::ios::binary)
        << cp("<?xml version=\"1.0\" encoding=\"windows-1250\"?>\n"
              "<Vazededovu xmlns=\"http://www.dobmar.pl/UF/Vazededovu.xsd\" wersja=\"1.0\">"
              "<Sterownik typ=\"Waga etykietująca\"><Nazwa>d</Nazwa><Producent>Dobmar</Producent><Wersja>1</Wersja>"
              "<PlikExe>devbase.exe</PlikExe><Modele><Model id=\"" + id + "\"><Nazwa>" + model +
              "</Nazwa><Producent>P</Producent></Model></Modele></Sterownik></Vazededovu>\n");
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kModeleUniPath.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const std::string name = model + "|Dobmar";
    const std::string data = file.string();
    ASSERT_EQ(RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                             static_cast<DWORD>(data.size() + 1)),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }

  // The model id of the descriptor found for "model|producer", with its index; "" when none is found.
  std::string found(const std::string& model, const std::string& producer, int32_t& index) {
    CModeleWagUni list;
    EXPECT_TRUE(list.Wczytaj(CAboutDrvUniKFWE::m_dataAboutDrv));
    index = -1;
    std::unique_ptr<CZiverareroXml> descriptor = list.Znajdz(model, producer, index);
    if (!descriptor) return {};
    EXPECT_TRUE(descriptor->Wczytaj()) << lastErrorText();
    EXPECT_TRUE(descriptor->WczytajInfo());
    return descriptor->IdModelu();
  }

  std::filesystem::path folder_;
};

TEST_F(ScaleModelsTest, ABuiltinScaleIsFoundWithoutAnyModeleUniEntry) {
  struct Case {
    const char* model;
    const char* id;
    int32_t index;
  };
  const Case cases[] = {{"Dataprocess DSP-585", "devbase_DSP585", 1},
                        {"Dataprocess Alexia", "devbase_ALEXIA", 2},
                        {"Medesa Eco LABEL", "devbase_Medesa_EcoLabel", 3},
                        {"Medesa Proxima", "devbase_Medesa_Proxima", 4}};
  for (const Case& c : cases) {
    int32_t index = 0;
    EXPECT_EQ(found(c.model, "Dobmar", index), c.id) << c.model;
    EXPECT_EQ(index, c.index) << c.model;
  }
  EXPECT_EQ(lastErrorText(), "");
}

TEST_F(ScaleModelsTest, TheRegistrysEntriesComeFirstAndTheBuiltinModelsFollowThem) {
  installFile("Dataprocess DSP-585", "devbase_FILE");
  int32_t index = 0;
  EXPECT_EQ(found("Dataprocess DSP-585", "Dobmar", index), "devbase_FILE");
  EXPECT_EQ(index, 1);
  EXPECT_EQ(found("Medesa Proxima", "Dobmar", index), "devbase_Medesa_Proxima");
  EXPECT_EQ(index, 5);  // after the registry's one entry
}

TEST_F(ScaleModelsTest, AModelNeitherListsIsNotFound) {
  int32_t index = 0;
  for (const auto& [model, producer] : std::vector<std::pair<std::string, std::string>>{
           {"Dataprocess DSP-586", "Dobmar"},      // no such scale
           {"dataprocess dsp-585", "Dobmar"},      // names compare exactly
           {"Dataprocess DSP-585", "Dataprocess"},  // the driver's producer, not the scale's
           {"devbase TEST", "Dobmar"}}) {         // a cash register's model
    EXPECT_EQ(found(model, producer, index), "") << model << "|" << producer;
    EXPECT_EQ(index, -1);
  }
}

}  // namespace
