// The built dialog libraries as a host meets them: registered, created through the registry, and two of them
// in one process, each speaking for its own driver with its own texts.
#include <gtest/gtest.h>

#include "dialogs/tests/fixture.h"
#include "interfaces/idobuf.h"
#include "platform/com/bstr.h"
#include "platform/com/com.h"
#include "platform/com/comptr.h"
#include "platform/com/server.h"
#include "platform/os/dynlib.h"

namespace {

using dialogs_test::text;
using dob::com::ComPtr;
using models_test::cp;

// The test library's card and dialog class ids; the card id also forms the scale models key below.
constexpr CLSID kTestCard = dob::com::guid("5E1D0C01-7A2B-4C3D-9E4F-0000000000D1");
constexpr CLSID kTestDialog = dob::com::guid("5E1D0C01-7A2B-4C3D-9E4F-0000000000D2");
// The key sits under the test card's class id and is where the scale card looks for its installed
// models.
const std::string kScaleModels = cp("Software\\Dobmar\\Ziverarero2\\Wagi etykietujące\\") +
                                 "{5E1D0C01-7A2B-4C3D-9E4F-0000000000D1}\\ModeleUni";

// Each test registers both libraries inside an apartment-threaded COM apartment; TearDown frees
// unused libraries before uninitialising so the loaded modules can be released.
class Libraries : public models_test::RegistryTest {
protected:
  void SetUp() override {
    RegistryTest::SetUp();
    // CoCreateInstance needs COM initialised on this thread, and S_OK rather than S_FALSE shows no
    // earlier initialisation leaked from another test.
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    ASSERT_EQ(dob::com::registerServerLibrary(DOB_REGISTERDIALOGS, true), S_OK);
    ASSERT_EQ(dob::com::registerServerLibrary(DOB_TESTDIALOGS, true), S_OK);
  }
  void TearDown() override {
    CoFreeUnusedLibraries();
    CoUninitialize();
    RegistryTest::TearDown();
  }

  // Reads from HKLM\SOFTWARE\Classes, where registration writes; a null name reads the key's
  // default value, and an absent key or value becomes "<missing>".
  static std::string classValue(const std::string& key, const char* name = nullptr) {
    return dob::os::readStringValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes\\" + key, name).value_or("<missing>");
  }

  // Creates an in-process instance and records a failure instead of aborting; on failure the
  // pointer comes back empty, which callers check.
  template <class Interface>
  ComPtr<Interface> create(REFCLSID clsid) {
    ComPtr<Interface> object;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, dob::com::iidOf<Interface>(), object.putVoid()),
              S_OK);
    return object;
  }

  // The names of the special functions of the first installed model of a card.
  static std::vector<std::string> functionNames(DobUFWizytowkaDrv& card) {
    // Pierwszy moves the card to its first model; a card without models yields a null model and an
    // empty list.
    card.Pierwszy();
    ComPtr<DobUFWizytowkaUF> model;
    EXPECT_EQ(card.get_WizytowkaUF(model.put()), S_OK);
    if (!model) return {};
    ComPtr<DobUFFunSpecInfo> functions;
    EXPECT_EQ(model->get_FunSpecInfo(functions.put()), S_OK);
    std::vector<std::string> names;
    VARIANT_BOOL last = 0;
    // The loop stops as soon as get_CzyOstatni fails or sets last to nonzero, and it checks this
    // before each name is read.
    for (functions->Pierwszy(); functions->get_CzyOstatni(&last) == S_OK && last == 0; functions->Nastepny()) {
      BSTR name = nullptr;
      functions->get_Nazwa(&name);
      names.push_back(text(name));
    }
    return names;
  }
};

TEST_F(Libraries, RegistrationNamesEachLibraryFile) {
  // Registration writes each class's InprocServer32 as the library path, a Both threading model,
  // and a CurVer pointing the version-independent ProgID at version 1.
  EXPECT_EQ(classValue("CLSID\\{FED75241-388C-11D9-AAE0-000C2963BED9}\\InprocServer32"), DOB_REGISTERDIALOGS);
  EXPECT_EQ(classValue("CLSID\\{FED75242-388C-11D9-AAE0-000C2963BED9}\\InprocServer32", "ThreadingModel"), "Both");
  EXPECT_EQ(classValue("Dobmar.DobDrvKFVidUZAbout\\CurVer"), "Dobmar.DobDrvKFVidUZAbout.1");
  EXPECT_EQ(classValue("CLSID\\{5E1D0C01-7A2B-4C3D-9E4F-0000000000D1}\\InprocServer32"), DOB_TESTDIALOGS);

  // Unregistering one library removes its class and ProgID keys but leaves the other library's
  // registration in place.
  ASSERT_EQ(dob::com::registerServerLibrary(DOB_REGISTERDIALOGS, false), S_OK);
  EXPECT_EQ(classValue("CLSID\\{FED75241-388C-11D9-AAE0-000C2963BED9}"), "<missing>");
  EXPECT_EQ(classValue("Dobmar.DobDrvKFVidUZDialog.1"), "<missing>");
  EXPECT_NE(classValue("CLSID\\{5E1D0C01-7A2B-4C3D-9E4F-0000000000D1}\\InprocServer32"), "<missing>");
}

TEST_F(Libraries, TwoLibrariesInOneProcessEachSpeakForTheirOwnDriver) {
  // Both drivers get one installed model: the cash register from an entry with an empty value, the
  // scale from a written descriptor under the test card's ModeleUni key.
  setString(models_test::kCashRegisterPath + "\\ModeleUni", "Elzab|Dobmar", "");
  const std::string scale = write(
      "waga.xml", models_test::descriptorBytes(models_test::driverXml(
                      "Waga etykietująca", "Firma",
                      "<Model><Nazwa>Waga</Nazwa><Producent>P</Producent>"
                      "<Operacje><UsuwanieWszystkichTowarów/></Operacje></Model>")));
  setString(kScaleModels, "Waga|Firma", scale);

  // Both cards live in one process, so each library must answer from its own binding and its own
  // string table.
  ComPtr<DobUFWizytowkaDrv> scales = create<DobUFWizytowkaDrv>(kTestCard);
  ComPtr<DobUFWizytowkaDrv> registers = create<DobUFWizytowkaDrv>(CLSID_UniKFA);
  ASSERT_TRUE(scales && registers);
  struct Row {
    // A pointer to member lets one loop ask both cards the same getter.
    HRESULT (DobUFWizytowkaDrv::*getter)(BSTR*);
    const char* cashRegisters;
    const char* testScales;
  };
  // The strings are compared exactly, letter case included, so the AboutCLSID text must keep the
  // case the library returns.
  const Row rows[] = {
      {&DobUFWizytowkaDrv::get_Nazwa, "registerserver", "testserver"},
      {&DobUFWizytowkaDrv::get_Wersja, "3.0.2", "9.8.7"},
      {&DobUFWizytowkaDrv::get_AboutCLSID, "{FED75241-388C-11d9-AAE0-000C2963BED9}",
       "{5E1D0C01-7A2B-4C3D-9E4F-0000000000D1}"},
  };
  for (const Row& row : rows) {
    BSTR value = nullptr;
    ASSERT_EQ(((*registers).*row.getter)(&value), S_OK);
    EXPECT_EQ(text(value), row.cashRegisters);
    ASSERT_EQ(((*scales).*row.getter)(&value), S_OK);
    EXPECT_EQ(text(value), row.testScales);
  }
  // get_IloscUF counts installed models, which is one for each card from the entries set above.
  std::int32_t count = 0;
  registers->get_IloscUF(&count);
  EXPECT_EQ(count, 1);
  scales->get_IloscUF(&count);
  EXPECT_EQ(count, 1);
  // The function names differ by library, which shows each card takes its texts from its own
  // library.
  EXPECT_EQ(functionNames(*registers), std::vector<std::string>{"Usu\xf1 wszystkie towary"});
  EXPECT_EQ(functionNames(*scales), std::vector<std::string>{"Usu\xf1 wszystkie towary (testdialogs)"});
}

#ifdef DOB_SCALEDIALOGS
TEST_F(Libraries, ScaledialogsSpeaksForTheScaleDriver) {
  // The test registers this library itself and unregisters it at the end, so other tests see only
  // the two libraries from SetUp.
  ASSERT_EQ(dob::com::registerServerLibrary(DOB_SCALEDIALOGS, true), S_OK);
  EXPECT_EQ(classValue("CLSID\\{DCC51001-388C-11D9-AAE0-000C2963BED9}\\InprocServer32"), DOB_SCALEDIALOGS);
  EXPECT_EQ(classValue("Dobmar.DobDrvWEDodAZDialog\\CurVer"), "Dobmar.DobDrvWEDodAZDialog.1");
  setString(models_test::kCashRegisterPath + "\\ModeleUni", "Elzab|Dobmar", "");
  // The scale driver's models key sits under its own class id, so the scale card finds one model
  // while the register card keeps its own name.
  setString(cp("Software\\Dobmar\\Ziverarero2\\Wagi etykietujące\\") + "{DCC51001-388C-11d9-AAE0-000C2963BED9}\\ModeleUni",
            cp("Dataprocess DSP-585|Dobmar"), "");

  ComPtr<DobUFWizytowkaDrv> registers = create<DobUFWizytowkaDrv>(CLSID_UniKFA);
  ComPtr<DobUFWizytowkaDrv> scales = create<DobUFWizytowkaDrv>(CLSID_UniWEA);
  ASSERT_TRUE(scales && registers);
  struct Row {
    HRESULT (DobUFWizytowkaDrv::*getter)(BSTR*);
    const char* expected;
  };
  // The scale card reports three distinct class ids and uses one string for its name, device name
  // and help file name.
  const Row rows[] = {
      {&DobUFWizytowkaDrv::get_AboutCLSID, "{DCC51001-388C-11d9-AAE0-000C2963BED9}"},
      {&DobUFWizytowkaDrv::get_DialogCLSID, "{DCC51002-388C-11d9-AAE0-000C2963BED9}"},
      {&DobUFWizytowkaDrv::get_DriverCLSID, "{DCC51003-388C-11d9-AAE0-000C2963BED9}"},
      {&DobUFWizytowkaDrv::get_Wersja, "3.0.2"},
      {&DobUFWizytowkaDrv::get_Producent, "Dobmar"},
      {&DobUFWizytowkaDrv::get_Nazwa, "scaleserver"},
      {&DobUFWizytowkaDrv::get_NazwaDVC, "scaleserver"},
      {&DobUFWizytowkaDrv::get_NazwaPlikuPomocy, "scaleserver"},
  };
  for (const Row& row : rows) {
    BSTR value = nullptr;
    ASSERT_EQ(((*scales).*row.getter)(&value), S_OK);
    EXPECT_EQ(text(value), row.expected);
  }
  BSTR name = nullptr;
  registers->get_Nazwa(&name);
  EXPECT_EQ(text(name), "registerserver");
  std::int32_t count = 0;
  scales->get_IloscUF(&count);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(functionNames(*scales), std::vector<std::string>{"Usu\xf1 wszystkie towary"});
  ASSERT_EQ(dob::com::registerServerLibrary(DOB_SCALEDIALOGS, false), S_OK);
}
#endif

#ifdef DOB_PRINTERDIALOGS
TEST_F(Libraries, PrinterdialogsSpeaksForTheFiscalPrinterDriver) {
  ASSERT_EQ(dob::com::registerServerLibrary(DOB_PRINTERDIALOGS, true), S_OK);
  // This library's version-independent ProgID points at version 2, unlike the version 1 of the
  // register library.
  EXPECT_EQ(classValue("Dobmar.DobDrvDFZovEDDialog\\CurVer"), "Dobmar.DobDrvDFZovEDDialog.2");
  ComPtr<DobUFWizytowkaDrv> printers = create<DobUFWizytowkaDrv>(CLSID_UniDFA);
  ASSERT_TRUE(printers);
  struct Row {
    HRESULT (DobUFWizytowkaDrv::*getter)(BSTR*);
    const char* expected;
  };
  const Row rows[] = {
      {&DobUFWizytowkaDrv::get_AboutCLSID, "{FFB4E470-388C-11d9-AAE0-000C2963BED9}"},
      {&DobUFWizytowkaDrv::get_DialogCLSID, "{FFB4E472-388C-11D9-AAE0-000C2963BED9}"},
      {&DobUFWizytowkaDrv::get_DriverCLSID, "{FFB4E473-388C-11D9-AAE0-000C2963BED9}"},
      {&DobUFWizytowkaDrv::get_Wersja, "2.1.0"},
      {&DobUFWizytowkaDrv::get_Producent, "Dobmar"},
      {&DobUFWizytowkaDrv::get_Nazwa, "printerdriver"},
  };
  for (const Row& row : rows) {
    BSTR value = nullptr;
    ASSERT_EQ(((*printers).*row.getter)(&value), S_OK);
    EXPECT_EQ(text(value), row.expected);
  }
  // The dialog class the card names is the library's dialog object.
  EXPECT_TRUE(create<DobUFDrvDlg>(dob::com::guid("FFB4E472-388C-11D9-AAE0-000C2963BED9")));
  // Releasing the card first leaves no object from the library alive when it is unregistered.
  printers = nullptr;
  ASSERT_EQ(dob::com::registerServerLibrary(DOB_PRINTERDIALOGS, false), S_OK);
}
#endif

TEST_F(Libraries, ClassObjectsAndUnloading) {
  // The library is loaded directly and its exports are called without going through the COM
  // registry.
  dob::os::DynamicLibrary library;
  ASSERT_TRUE(library.open(DOB_REGISTERDIALOGS)) << library.error();
  using GetClassObject = HRESULT (*)(REFCLSID, REFIID, void**);
  using CanUnloadNow = HRESULT (*)();
  const auto getClassObject = library.function<GetClassObject>("DllGetClassObject");
  const auto canUnloadNow = library.function<CanUnloadNow>("DllCanUnloadNow");
  ASSERT_TRUE(getClassObject && canUnloadNow);
  ComPtr<IClassFactory> factory;
  // A class the library does not serve, here the test library's dialog, is refused, and a null out
  // pointer is rejected with E_POINTER.
  EXPECT_EQ(getClassObject(kTestDialog, IID_IClassFactory, factory.putVoid()), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(getClassObject(CLSID_UniKFV, IID_IClassFactory, nullptr), E_POINTER);
  ASSERT_EQ(getClassObject(CLSID_UniKFV, IID_IClassFactory, factory.putVoid()), S_OK);
  // Holding only a class factory does not keep the library loaded: DllCanUnloadNow still answers
  // S_OK.
  EXPECT_EQ(canUnloadNow(), S_OK);

  ComPtr<DobUFDrvDlg> dialog;
  // A non-null outer unknown asks for aggregation, which the factory refuses.
  EXPECT_EQ(factory->CreateInstance(reinterpret_cast<IUnknown*>(0x1), IID_DobUFDrvDlg, dialog.putVoid()),
            CLASS_E_NOAGGREGATION);
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_DobUFDrvDlg, dialog.putVoid()), S_OK);
  // A live object keeps the library loaded; once it is released, the answer returns to S_OK.
  EXPECT_EQ(canUnloadNow(), S_FALSE);
  dialog = nullptr;
  EXPECT_EQ(canUnloadNow(), S_OK);
}

}  // namespace
