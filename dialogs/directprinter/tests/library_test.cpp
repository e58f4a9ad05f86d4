// The built library as a host meets it: registered, its two classes created through the registry by CLSID and
// ProgID.
#include <gtest/gtest.h>

#include "interfaces/idobuf.h"
#include "platform/com/bstr.h"
#include "platform/com/com.h"
#include "platform/com/comptr.h"
#include "platform/com/server.h"
#include "platform/os/tests/testutil.h"

namespace {

using dob::com::ComPtr;

// Registers the built dialogs library in the fixture's private registry before each test and
// unloads it after.
class LibraryTest : public dob::os::testing::RegistryFixture {
protected:
  void SetUp() override {
    RegistryFixture::SetUp();
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    ASSERT_EQ(dob::com::registerServerLibrary(DOB_DIRECTPRINTERDIALOGS, true), S_OK);
  }
  void TearDown() override {
    // Runs before CoUninitialize so COM can unload the library it loaded.
    CoFreeUnusedLibraries();
    CoUninitialize();
    RegistryFixture::TearDown();
  }
  // Reads under SOFTWARE\Classes in HKEY_LOCAL_MACHINE. A null name reads the key's default value,
  // and an absent value reads as "<missing>".
  static std::string classValue(const std::string& key, const char* name = nullptr) {
    return dob::os::readStringValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes\\" + key, name).value_or("<missing>");
  }
};

TEST_F(LibraryTest, BothClassesAreRegisteredAndCreated) {
  EXPECT_EQ(classValue("CLSID\\{A9DC91A2-CDFE-11D5-ACB0-0000E8ECB447}\\InprocServer32"), DOB_DIRECTPRINTERDIALOGS);
  EXPECT_EQ(classValue("CLSID\\{A9DC91A1-CDFE-11D5-ACB0-0000E8ECB447}\\InprocServer32", "ThreadingModel"), "Both");
  // The version-independent ProgID points through CurVer to the .2 ProgID.
  EXPECT_EQ(classValue("Dobmar.DobDrvDFThermalDialog\\CurVer"), "Dobmar.DobDrvDFThermalDialog.2");
  EXPECT_EQ(classValue("Dobmar.DobDrvDFThermalAbout.2"), "Dobmar.DobDrvDF Thermal About");

  CLSID dialogClass{};
  // The ProgID is resolved to a CLSID through the registry just written.
  ASSERT_EQ(CLSIDFromProgID(u"Dobmar.DobDrvDFThermalDialog", &dialogClass), S_OK);
  ComPtr<DobUFDrvDlg> dialog;
  ASSERT_EQ(CoCreateInstance(dialogClass, nullptr, CLSCTX_INPROC_SERVER, IID_DobUFDrvDlg, dialog.putVoid()), S_OK);
  ComPtr<IConnectionPointContainer> points;
  EXPECT_EQ(dialog->QueryInterface(IID_IConnectionPointContainer, points.putVoid()), S_OK);

  ComPtr<DobUFWizytowkaDrv> card;
  ASSERT_EQ(CoCreateInstance(CLSID_ThermalA, nullptr, CLSCTX_INPROC_SERVER, IID_DobUFWizytowkaDrv, card.putVoid()),
            S_OK);
  int32_t models = 0;
  EXPECT_EQ(card->get_IloscUF(&models), S_OK);
  EXPECT_EQ(models, 4);
  BSTR name = nullptr;
  ASSERT_EQ(card->get_Nazwa(&name), S_OK);
  // The name is read as CP1250 and then freed.
  EXPECT_EQ(dob::com::cp1250FromBstr(name), "directprinter");
  SysFreeString(name);

  // Unregistering with false removes the class key, which then reads as missing.
  ASSERT_EQ(dob::com::registerServerLibrary(DOB_DIRECTPRINTERDIALOGS, false), S_OK);
  EXPECT_EQ(classValue("CLSID\\{A9DC91A2-CDFE-11D5-ACB0-0000E8ECB447}"), "<missing>");
}

}  // namespace
