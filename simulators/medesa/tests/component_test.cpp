// The EpelDLL stand-in as a caller reaches it: registered in a private registry, created by its class id through
// the runtime, put into its running state and called, on the scale of the current folder; and sim-medesa, which
// prepares that folder and registers the stand-in.
#include <gtest/gtest.h>

#include "devbase/tests/testfolder.h"
#include "platform/com/bstr.h"
#include "platform/com/comptr.h"
#include "platform/com/runnable.h"
#include "platform/com/server.h"
#include "platform/com/tests/private_registry.h"
#include "platform/os/process.h"
#include "plugins/medesa/epeldll.h"
#include "simulators/common/silentline.h"
#include "simulators/medesa/folder.h"

namespace dob::sim::medesa {
namespace {

using dob::com::ComPtr;

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  // Only lines ending in '\n' are returned; any text after the last newline is dropped.
  for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    result.push_back(text.substr(start, end - start));
  }
  return result;
}

// COM1, the port a serial connection such as "101" names by its first digit, stands for a silent line of the
// test's own in its private registry: the component asks who holds it.
class EpelComponentTest : public PrivateRegistryTest {
protected:
  void SetUp() override {
    // COM1 is made to stand for the test's silent line before the library is registered, so the
    // component finds the port's holder in the private registry.
    PrivateRegistryTest::SetUp();
    ASSERT_TRUE(m_line.standFor("COM1"));
    ASSERT_EQ(dob::com::registerServerLibrary(DOB_EPELDLL_PATH, true), S_OK);
    m_previous = std::filesystem::current_path();
    // The component works on the scale of the current folder, so each test runs inside its own
    // empty TestFolder; TearDown restores the old directory.
    std::filesystem::current_path(m_folder.path());
  }
  void TearDown() override {
    std::filesystem::current_path(m_previous);
    PrivateRegistryTest::TearDown();
  }

  // Creates the component for IUnknown and runs it, as a caller that may reach a local server does.
  HRESULT start(ComPtr<IEpelScale>& scale) {
    ComPtr<IUnknown> object;
    // Each step runs only if the one before succeeded, and start returns the first failing
    // HRESULT.
    HRESULT hr = CoCreateInstance(CLSID_EpelDLL, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, IID_IUnknown,
                                  object.putVoid());
    if (SUCCEEDED(hr)) hr = OleRun(object.get());
    if (SUCCEEDED(hr)) hr = object->QueryInterface(IID_IEpelScale, scale.putVoid());
    return hr;
  }
  // Prepare, Setup(10) and Connect with the text; the value result of Connect.
  int32_t open(IEpelScale& scale, int32_t serial, const std::string& text) {
    // Starting from -1 shows when no call wrote a result. Setup's result is overwritten by
    // Connect, so only Connect's answer is returned.
    int32_t result = -1;
    EXPECT_EQ(scale.Prepare(), S_OK);
    EXPECT_EQ(scale.Setup(10, &result), S_OK);
    dob::com::Bstr connection = dob::com::Bstr::fromCp1250(text);
    EXPECT_EQ(scale.Connect(8, serial, connection.get(), &result), S_OK);
    return result;
  }
  std::vector<std::string> journalLines() const { return lines(m_folder.read(kJournalFile)); }

  TestFolder m_folder;
  dob::sim::SilentLine m_line;
  std::filesystem::path m_previous;
};

TEST_F(EpelComponentTest, RegistrationNamesTheLibraryUnderTheClassIdAndTheInterfaceId) {
  EXPECT_EQ(readString(HKEY_CLASSES_ROOT, "CLSID\\{75DFD97C-51AD-491B-9DFB-DC89C91C0D53}\\InprocServer32"),
            std::filesystem::path(DOB_EPELDLL_PATH).string());
  EXPECT_EQ(readString(HKEY_CLASSES_ROOT, "Interface\\{5ADFF6FA-8151-4C6A-91F9-089EA2BA9171}"), "IEpelScale");
  // After unregistering, the whole CLSID key is gone, not just its InprocServer32 value.
  ASSERT_EQ(dob::com::registerServerLibrary(DOB_EPELDLL_PATH, false), S_OK);
  EXPECT_FALSE(keyExists(HKEY_CLASSES_ROOT, "CLSID\\{75DFD97C-51AD-491B-9DFB-DC89C91C0D53}"));
}

TEST_F(EpelComponentTest, ARecordTakenIsKeptInTheFolderWithEveryByteOfItsName) {
  {
    ComPtr<IEpelScale> scale;
    ASSERT_EQ(start(scale), S_OK);
    ASSERT_EQ(open(*scale, 1, "101"), 0);
    // The name is built from raw bytes, and 0x83 is one the code page does not define. The state
    // and journal checks below show all three bytes kept, as 438B83.
    dob::com::Bstr name = dob::com::Bstr::fromCp1250("\x43\x8b\x83");  // 0x83 is no code page 1250 character
    EpelPluRecord record{11, 11, 0, 0, 2499, 0, 1, 0, 0, name.get(), 0, 0, 0};
    int32_t result = -1;
    ASSERT_EQ(scale->SendPlu(&record, &result), S_OK);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(scale->Close(&result), S_OK);
    EXPECT_EQ(result, 0);
  }
  // The state file is written after the record is taken, with the name in hexadecimal.
  EXPECT_EQ(m_folder.read(kStateFile), "scale ecolabel 101\ngoods 11 11 2499 1 438B83\n");
  EXPECT_EQ(journalLines(), (std::vector<std::string>{"create", "start", "prepare", "setup 10 -> 0",
                                                      "connect 8 1 \"101\" -> 0", "plu 11 11 2499 1 [43 8B 83] -> 0",
                                                      "close -> 0", "release"}));
}

TEST_F(EpelComponentTest, InjectedAnswersTakeThePlaceOfTheScales) {
  // Each script line answers the first call of its kind: "connect fail" makes the first Connect
  // return E_FAIL, and "plu 1002" makes the first SendPlu answer 1002 and store nothing.
  m_folder.write(kScriptFile, "plu 1002\nconnect fail\n");
  ComPtr<IEpelScale> scale;
  ASSERT_EQ(start(scale), S_OK);
  int32_t result = -1;
  ASSERT_EQ(scale->Prepare(), S_OK);
  ASSERT_EQ(scale->Setup(10, &result), S_OK);
  dob::com::Bstr connection = dob::com::Bstr::fromCp1250("101");
  EXPECT_EQ(scale->Connect(8, 1, connection.get(), &result), E_FAIL);
  // The connect entry is used up, so the second Connect gets the scale's own answer.
  EXPECT_EQ(scale->Connect(8, 1, connection.get(), &result), S_OK);
  EpelPluRecord record{5, 5, 0, 0, 100, 0, 0, 0, 0, nullptr, 0, 0, 0};
  EXPECT_EQ(scale->SendPlu(&record, &result), S_OK);
  EXPECT_EQ(result, 1002);
  EXPECT_EQ(scale->SendPlu(&record, &result), S_OK);
  EXPECT_EQ(result, 0);
  // Only the second SendPlu reached the scale, so PLU 5 appears once, without a name.
  EXPECT_EQ(m_folder.read(kStateFile), "scale ecolabel 101\ngoods 5 5 100 0 -\n");
  // The script is written back with each used entry's count at 0.
  EXPECT_EQ(m_folder.read(kScriptFile), "plu 1002 0\nconnect fail 0\n");
}

TEST_F(EpelComponentTest, AComponentWhoseScaleCannotBeReadDoesNotStart) {
  ComPtr<IEpelScale> scale;
  // The first start fails because of the script's "start fail" entry.
  m_folder.write(kScriptFile, "start fail\n");
  EXPECT_EQ(start(scale), E_FAIL);
  m_folder.write(kStateFile, "scale ecolabel 1\n");
  EXPECT_EQ(start(scale), E_FAIL);
  EXPECT_EQ(journalLines(), (std::vector<std::string>{
                                "create", "start -> fail", "release", "create",
                                "start -> fail: medesa-scale.txt, line 1: an address the model cannot have", "release"}));
}

TEST_F(EpelComponentTest, SimMedesaPreparesTheFolderAndRegistersTheStandIn) {
  ASSERT_EQ(dob::com::registerServerLibrary(DOB_EPELDLL_PATH, false), S_OK);
  std::error_code error;
  // Before this run the test removed the registration, so the CLSID value read back afterwards is
  // the one sim-medesa wrote.
  EXPECT_EQ(dob::os::runProcess({DOB_SIM_MEDESA_PATH, {"--register", DOB_EPELDLL_PATH}, {}}, error), 0);
  EXPECT_EQ(readString(HKEY_CLASSES_ROOT, "CLSID\\{75DFD97C-51AD-491B-9DFB-DC89C91C0D53}\\InprocServer32"),
            std::filesystem::path(DOB_EPELDLL_PATH).string());

  const std::string folder = (m_folder.path() / "7").string();
  // The run prepares a subfolder with a Proxima state, stocked with three goods, and copies the
  // script line into it as given.
  EXPECT_EQ(dob::os::runProcess({DOB_SIM_MEDESA_PATH,
                                 {"--folder", folder, "--scale", "proxima", "10.0.0.5", "--stocked", "--script",
                                  "plu 1002 2", "--show"},
                                 {}},
                                error),
            0);
  EXPECT_EQ(readFileBytes(std::filesystem::path(folder) / kStateFile),
            "scale proxima 10.0.0.5\ngoods 1 1 0 0 54415241\ngoods 2 2 2390 1 534552205749454A534B49\n"
            "goods 3 3 799 0 4D4153BA4F\n");
  EXPECT_EQ(readFileBytes(std::filesystem::path(folder) / kScriptFile), "plu 1002 2\n");
  // An Eco LABEL with a dotted address is refused, and sim-medesa exits with 1.
  EXPECT_EQ(dob::os::runProcess({DOB_SIM_MEDESA_PATH, {"--folder", folder, "--scale", "ecolabel", "10.0.0.5"}, {}},
                                error),
            1);
}

}  // namespace
}  // namespace dob::sim::medesa
