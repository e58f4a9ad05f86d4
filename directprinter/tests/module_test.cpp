// The module directprinter.drx as a host loads it: its exports, its registration in a private registry and the
// driver object made through the registry.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "interfaces/idobuf.h"
#include "platform/com/activation.h"
#include "platform/com/comptr.h"
#include "platform/com/server.h"
#include "platform/os/dynlib.h"
#include "platform/os/registry.h"

namespace {

// The driver's own key, which registration fills with its name, version, maker, models and files;
// its GUID differs from the class's CLSID in kClassKey.
constexpr const char* kDriverKey =
    "Software\\Dobmar\\Ziverarero2\\Drukarki fiskalne\\{A9DC91A1-CDFE-11d5-ACB0-0000E8ECB447}";
constexpr const char* kClassKey = "Software\\Classes\\CLSID\\{A9DC91A3-CDFE-11d5-ACB0-0000E8ECB447}";
constexpr const char* kName = "Dobmar.DobDrvDF Thermal Driver";

class ModuleTest : public ::testing::Test {
 protected:
  // The variable is set before the store is reset, so the reset sees this test's own registry
  // file. The module is opened only after that.
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "dob-thermalmodule-XXXXXX").string();
    // mkdtemp rewrites the X's inside the buffer, hence pattern.data(), and returns null on
    // failure, which stops SetUp here.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    ::setenv("DOBMAR_REGISTRY", (folder_ / "registry.db").c_str(), 1);
    dob::os::resetRegistryStore();
    // The path comes from the build as DOB_DIRECTPRINTER_MODULE; library_ keeps the module loaded
    // for the test's exports.
    ASSERT_TRUE(library_.open(DOB_DIRECTPRINTER_MODULE));
  }
  // The store is reset before its file's folder is removed.
  void TearDown() override {
    dob::os::resetRegistryStore();
    std::filesystem::remove_all(folder_);
  }

  // The names of a key's subkeys, or of its values, in order.
  static std::vector<std::string> names(const std::string& key, bool values) {
    // With values set this returns value names; otherwise it returns subkey names, both under
    // HKEY_LOCAL_MACHINE.
    return values ? dob::os::valueNames(HKEY_LOCAL_MACHINE, key) : dob::os::subKeyNames(HKEY_LOCAL_MACHINE, key);
  }
  static std::string value(const std::string& key, const char* name) {
    // An absent key or value reads as "(missing)", so a mismatch prints something readable. A null
    // name reads the key's default value, which the ProgID checks rely on.
    return dob::os::readStringValue(HKEY_LOCAL_MACHINE, key, name).value_or("(missing)");
  }
  static bool keyExists(const std::string& key) { return dob::os::registryKeyExists(HKEY_LOCAL_MACHINE, key); }

  std::filesystem::path folder_;
  dob::os::DynamicLibrary library_;
};

TEST_F(ModuleTest, RegistrationWritesTheClassAndTheDriverKeyOnceHoweverOftenItRuns) {
  using Strings = std::vector<std::string>;
  // Registering twice lets the checks below show that a second run adds nothing; for example,
  // Modele still holds exactly four values.
  ASSERT_EQ(dob::com::registerServerLibrary(DOB_DIRECTPRINTER_MODULE, true), S_OK);
  ASSERT_EQ(dob::com::registerServerLibrary(DOB_DIRECTPRINTER_MODULE, true), S_OK);

  EXPECT_EQ(value("Software\\Classes\\Dobmar.DobDrvDFThermal.2", nullptr), kName);
  EXPECT_EQ(value("Software\\Classes\\Dobmar.DobDrvDFThermal.2\\CLSID", nullptr),
            "{A9DC91A3-CDFE-11d5-ACB0-0000E8ECB447}");
  EXPECT_EQ(value("Software\\Classes\\Dobmar.DobDrvDFThermal", nullptr), kName);
  EXPECT_EQ(value("Software\\Classes\\Dobmar.DobDrvDFThermal\\CurVer", nullptr), "Dobmar.DobDrvDFThermal.2");
  EXPECT_EQ(names(kClassKey, false), (Strings{"InprocServer32", "ProgID", "Programmable", "VersionIndependentProgID"}));
  EXPECT_EQ(value(kClassKey, nullptr), kName);
  EXPECT_EQ(value(std::string(kClassKey) + "\\ProgID", nullptr), "Dobmar.DobDrvDFThermal.2");
  EXPECT_EQ(value(std::string(kClassKey) + "\\VersionIndependentProgID", nullptr), "Dobmar.DobDrvDFThermal");
  // The path is made canonical, so a relative or linked build path still compares equal to the
  // stored one.
  EXPECT_EQ(value(std::string(kClassKey) + "\\InprocServer32", nullptr),
            std::filesystem::canonical(DOB_DIRECTPRINTER_MODULE).string());
  EXPECT_EQ(value(std::string(kClassKey) + "\\InprocServer32", "ThreadingModel"), "Free");

  EXPECT_EQ(names(kDriverKey, true), (Strings{"Nazwa", "Wersja", "Producent"}));
  EXPECT_EQ(value(kDriverKey, "Nazwa"), "directprinter");
  EXPECT_EQ(value(kDriverKey, "Wersja"), "3.8.3");
  EXPECT_EQ(value(kDriverKey, "Producent"), "Dobmar");
  EXPECT_EQ(names(kDriverKey, false), (Strings{"Modele", "Pliki"}));
  const std::string models = std::string(kDriverKey) + "\\Modele";
  EXPECT_EQ(names(models, true), (Strings{"POSNET THERMAL 2001", "INNOVA PROFIT", "INNOVA MARKET", "POSNET temo"}));
  // Every model is a value name whose data is an empty string.
  for (const std::string& model : names(models, true)) EXPECT_EQ(value(models, model.c_str()), "");
  const std::string files = std::string(kDriverKey) + "\\Pliki";
  EXPECT_EQ(names(files, true),
            (Strings{"directprinterconfig", "directprinterdialogs", "directprinter.drx", "directprinter.chm"}));
  EXPECT_EQ(value(files, "directprinterdialogs"), "1");
  EXPECT_EQ(value(files, "directprinter.chm"), "0");

  // Passing false unregisters, which removes the class key, the driver key and the
  // version-independent ProgID.
  EXPECT_EQ(dob::com::registerServerLibrary(DOB_DIRECTPRINTER_MODULE, false), S_OK);
  EXPECT_FALSE(keyExists(kClassKey));
  EXPECT_FALSE(keyExists(kDriverKey));
  EXPECT_FALSE(keyExists("Software\\Classes\\Dobmar.DobDrvDFThermal"));
}

TEST_F(ModuleTest, TheExportsServeTheThermalClassPlainOrAggregated) {
  using GetClassObject = HRESULT (*)(REFCLSID, REFIID, void**);
  using CanUnloadNow = HRESULT (*)();
  const auto getClassObject = library_.function<GetClassObject>("DllGetClassObject");
  const auto canUnloadNow = library_.function<CanUnloadNow>("DllCanUnloadNow");
  ASSERT_NE(getClassObject, nullptr);
  ASSERT_NE(canUnloadNow, nullptr);
  dob::com::ComPtr<IClassFactory> factory;
  // A CLSID the module does not serve gets CLASS_E_CLASSNOTAVAILABLE, and a null out pointer gets
  // E_POINTER.
  EXPECT_EQ(getClassObject(CLSID_ZovED, IID_IClassFactory, factory.putVoid()), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(getClassObject(CLSID_Thermal, IID_IClassFactory, nullptr), E_POINTER);
  ASSERT_EQ(getClassObject(CLSID_Thermal, IID_IClassFactory, factory.putVoid()), S_OK);
  // A factory alone does not hold the module. The module reports S_OK until an object exists,
  // S_FALSE while the driver lives, and S_OK again once the driver is released.
  EXPECT_EQ(canUnloadNow(), S_OK);
  dob::com::ComPtr<DobDFDrvSprzedaz> driver;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_DobDFDrvSprzedaz, driver.putVoid()), S_OK);
  EXPECT_EQ(canUnloadNow(), S_FALSE);
  driver = nullptr;
  EXPECT_EQ(canUnloadNow(), S_OK);
  dob::com::ComPtr<IUnknown> refused;
  // With an outer object, any interface but IUnknown is refused with CLASS_E_NOAGGREGATION, while
  // IID_IUnknown is served with the inner object.
  EXPECT_EQ(factory->CreateInstance(factory.get(), IID_DobDFDrvSprzedaz, refused.putVoid()), CLASS_E_NOAGGREGATION);
  dob::com::ComPtr<IUnknown> inner;
  EXPECT_EQ(factory->CreateInstance(factory.get(), IID_IUnknown, inner.putVoid()), S_OK);
}

TEST_F(ModuleTest, TheRegisteredClassIsMadeInProcess) {
  ASSERT_EQ(dob::com::registerServerLibrary(DOB_DIRECTPRINTER_MODULE, true), S_OK);
  // This uses the multithreaded apartment, in line with the "Free" threading model that
  // registration writes.
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  dob::com::ComPtr<DobDFDrvFunSpec> driver;
  // The class is found through the registration just written and is made in process.
  ASSERT_EQ(CoCreateInstance(CLSID_Thermal, nullptr, CLSCTX_INPROC_SERVER, IID_DobDFDrvFunSpec, driver.putVoid()), S_OK);
  // A null argument answers S_FALSE rather than a failure code.
  EXPECT_EQ(driver->OdczytajParam(nullptr), S_FALSE);
  // The driver is released before CoUninitialize, so no object outlives COM.
  driver = nullptr;
  CoUninitialize();
}

}  // namespace
