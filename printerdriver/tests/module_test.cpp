// The module printerdriver.drx as a host loads it: its exports, its registration in a private registry and the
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

// The driver's own key under HKEY_LOCAL_MACHINE, where registration writes the version, the
// default value, the name, the producer and the ModeleUni and Pliki subkeys checked below.
constexpr const char* kDriverKey =
    "Software\\Dobmar\\Ziverarero2\\Drukarki fiskalne\\{FFB4E470-388C-11d9-AAE0-000C2963BED9}";
constexpr const char* kClassKey = "Software\\Classes\\CLSID\\{FFB4E473-388C-11d9-AAE0-000C2963BED9}";

// The registry store lives in one temporary folder for the whole suite, and each test opens the
// module afresh.
class ModuleTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // mkdtemp replaces the trailing XXXXXX in place, so it needs the string's writable buffer; a
    // null result fails the suite setup.
    std::string pattern = (std::filesystem::temp_directory_path() / "dob-printermodule-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    ::setenv("DOBMAR_REGISTRY", (folder_ / "registry.db").c_str(), 1);
    dob::os::resetRegistryStore();
  }
  static void TearDownTestSuite() {
    // The store is reset before its folder is removed.
    dob::os::resetRegistryStore();
    std::filesystem::remove_all(folder_);
  }
  void SetUp() override { ASSERT_TRUE(library_.open(DOB_PRINTERDRIVER_MODULE)); }

  // The value names of a key.
  static std::vector<std::string> valueNames(const std::string& key) {
    return dob::os::valueNames(HKEY_LOCAL_MACHINE, key);
  }
  static std::string value(const std::string& key, const char* name) {
    // A value that is absent reads as "(missing)", so a test can tell an empty value (the model
    // entry expects "") from no value at all.
    return dob::os::readStringValue(HKEY_LOCAL_MACHINE, key, name).value_or("(missing)");
  }
  static bool keyExists(const std::string& key) { return dob::os::registryKeyExists(HKEY_LOCAL_MACHINE, key); }

  static inline std::filesystem::path folder_;
  dob::os::DynamicLibrary library_;
};

// Each registration raises the middle number of Wersja, from 2.1.0 to 2.2.0 here, while ModeleUni
// still holds a single model entry.
TEST_F(ModuleTest, RegisteringTwiceKeepsOneValuePerModelAndRaisesTheMiddleOfTheVersion) {
  ASSERT_EQ(dob::com::registerServerLibrary(DOB_PRINTERDRIVER_MODULE, true), S_OK);
  EXPECT_EQ(value(kDriverKey, "Wersja"), "2.1.0");
  ASSERT_EQ(dob::com::registerServerLibrary(DOB_PRINTERDRIVER_MODULE, true), S_OK);
  EXPECT_EQ(value(kDriverKey, "Wersja"), "2.2.0");
  EXPECT_EQ(valueNames(std::string(kDriverKey) + "\\ModeleUni"), std::vector<std::string>{"Elemis Giga|Dobmar"});
  EXPECT_EQ(value(std::string(kDriverKey) + "\\ModeleUni", "Elemis Giga|Dobmar"), "");
  // A null name reads the key's default value.
  EXPECT_EQ(value(kDriverKey, nullptr), "uni");
  EXPECT_EQ(value(kDriverKey, "Nazwa"), "printerdriver");
  EXPECT_EQ(value(kDriverKey, "Producent"), "Dobmar");
  EXPECT_EQ(valueNames(std::string(kDriverKey) + "\\Pliki"),
            (std::vector<std::string>{"printerconfig", "printerdialogs", "printerdriver.drx", "printerdriver.chm"}));
  // The class's default InprocServer32 value is the canonical path of the module that was
  // registered.
  EXPECT_EQ(value(std::string(kClassKey) + "\\InprocServer32", nullptr),
            std::filesystem::canonical(DOB_PRINTERDRIVER_MODULE).string());
  EXPECT_EQ(value(std::string(kClassKey) + "\\InprocServer32", "ThreadingModel"), "Free");
  EXPECT_EQ(value("Software\\Classes\\Dobmar.DobDrvDFZovED\\CurVer", nullptr), "Dobmar.DobDrvDFZovED.2");
  EXPECT_TRUE(keyExists(std::string(kClassKey) + "\\Programmable"));

  // Unregistering removes the class key and the driver's Pliki and ModeleUni subkeys.
  EXPECT_EQ(dob::com::registerServerLibrary(DOB_PRINTERDRIVER_MODULE, false), S_OK);
  EXPECT_FALSE(keyExists(kClassKey));
  EXPECT_FALSE(keyExists(std::string(kDriverKey) + "\\Pliki"));
  EXPECT_FALSE(keyExists(std::string(kDriverKey) + "\\ModeleUni"));
}

TEST_F(ModuleTest, TheExportsServeOnlyTheDriverClass) {
  using GetClassObject = HRESULT (*)(REFCLSID, REFIID, void**);
  using CanUnloadNow = HRESULT (*)();
  const auto getClassObject = library_.function<GetClassObject>("DllGetClassObject");
  const auto canUnloadNow = library_.function<CanUnloadNow>("DllCanUnloadNow");
  ASSERT_NE(getClassObject, nullptr);
  ASSERT_NE(canUnloadNow, nullptr);
  dob::com::ComPtr<IClassFactory> factory;
  // The module's factory serves only CLSID_ZovED; any other class is refused, and a null out
  // pointer gives E_POINTER.
  EXPECT_EQ(getClassObject(CLSID_VidUZ, IID_IClassFactory, factory.putVoid()), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(getClassObject(CLSID_ZovED, IID_IClassFactory, nullptr), E_POINTER);
  ASSERT_EQ(getClassObject(CLSID_ZovED, IID_IClassFactory, factory.putVoid()), S_OK);
  // A held factory does not keep the module loaded, but a live driver object does (S_FALSE) until
  // it is released.
  EXPECT_EQ(canUnloadNow(), S_OK);
  dob::com::ComPtr<IUnknown> refused;
  // A non-null outer object is refused, since the class cannot be aggregated.
  EXPECT_EQ(factory->CreateInstance(factory.get(), IID_IUnknown, refused.putVoid()), CLASS_E_NOAGGREGATION);
  dob::com::ComPtr<DobDFDrvSprzedaz> driver;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_DobDFDrvSprzedaz, driver.putVoid()), S_OK);
  EXPECT_EQ(canUnloadNow(), S_FALSE);
  driver = nullptr;
  EXPECT_EQ(canUnloadNow(), S_OK);
}

TEST_F(ModuleTest, TheRegisteredClassIsMadeInProcess) {
  ASSERT_EQ(dob::com::registerServerLibrary(DOB_PRINTERDRIVER_MODULE, true), S_OK);
  // A multithreaded apartment fits the Free threading model that registration writes.
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  dob::com::ComPtr<DobDFDrvFunSpec> driver;
  ASSERT_EQ(CoCreateInstance(CLSID_ZovED, nullptr, CLSCTX_INPROC_SERVER, IID_DobDFDrvFunSpec, driver.putVoid()), S_OK);
  EXPECT_EQ(driver->OdczytajParam(nullptr), S_FALSE);
  driver = nullptr;
  CoUninitialize();
  // Unregistering here only cleans up, so its result is not checked.
  dob::com::registerServerLibrary(DOB_PRINTERDRIVER_MODULE, false);
}

}  // namespace
