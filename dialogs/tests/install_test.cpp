// Installing a descriptor file for the model of a driver card.
#include "dialogs/tests/fixture.h"

#include "dialogs/universal/install.h"
#include "framework/models/install.h"
#include "framework/models/modeleuni.h"
#include "framework/util/lasterror.h"

namespace dialogs_test {
namespace {

using namespace dob::dialogs;

// Each test starts from two descriptor files for the same model and producer, a registry version
// of 1.4.2 and one model entry with an empty value, so every install happens beside one other
// model.
class InstallTest : public DialogTest {
protected:
  void SetUp() override {
    DialogTest::SetUp();
    // The two descriptors describe the same model under the same driver name and differ only in
    // file name, so installing one over the other replaces the same model.
    newer_ = descriptor("nowa.xml", cashRegisters("Firma", model("Kasa", "Wytw\xC3\xB3rca")));
    older_ = descriptor("stara.xml", cashRegisters("Firma", model("Kasa", "Wytw\xC3\xB3rca")));
    // The success checks compare against this value: an install raises it to 1.5.2, and a refusal
    // or failure leaves it at 1.4.2.
    setString(models_test::kCashRegisterPath, "Wersja", "1.4.2");
    // This entry is the other model: the lookup test counts it as the second model, and the
    // uninstall test expects it to survive.
    install("Elzab|Dobmar", "");
  }

  // Full paths returned by descriptor(); registry values are compared against them exactly.
  std::string newer_;
  std::string older_;
};

// The value name joins model and producer with a bar, and a bare model name must not be written.
TEST_F(InstallTest, TheFileIsEnteredUnderTheNameModelsAreLookedUpBy) {
  ASSERT_EQ(installDescriptor(newer_, 1, "Kasa", "Firma"), InstallResult::Installed);
  EXPECT_EQ(installed("Kasa|Firma"), newer_);
  EXPECT_EQ(installed("Kasa"), "<missing>");
  EXPECT_EQ(version(), "1.5.2");
  // An install over no existing entry asks the user nothing.
  EXPECT_TRUE(prompts.prompts().empty());

  // The framework finds the model with its new file, and no model without a producer appears.
  CModeleUni models;
  models.UstawDane(testLibrary().about());
  ASSERT_TRUE(models.Wczytaj());
  // Two models are the new entry plus the one from SetUp, so a stray bare-name entry would raise
  // the count to 3.
  EXPECT_EQ(models.Liczba(), 2);
  std::unique_ptr<CZiverareroXml> found = models.Znajdz("Kasa", "Firma");
  ASSERT_NE(found, nullptr);
  // The found model must carry the installed path as its source, and that file must load.
  EXPECT_EQ(found->Model().source, newer_);
  EXPECT_TRUE(found->Wczytaj());
}

TEST_F(InstallTest, AFileInstalledFromTheCardIsUninstalledByTheDriver) {
  ASSERT_EQ(installDescriptor(newer_, 1, "Kasa", "Firma"), InstallResult::Installed);
  // Uninstall takes the same path and kind and removes only the entry that points at that file.
  ASSERT_TRUE(uninstallSpecFile(newer_, 1));
  EXPECT_EQ(installed("Kasa|Firma"), "<missing>");
  EXPECT_EQ(installed("Elzab|Dobmar"), "");  // the built-in descriptor's model stays
}

TEST_F(InstallTest, WithoutAProducerTheDriversOwnNamesTheValue) {
  // With an empty producer argument the value name still ends in Firma, the same as when the
  // producer is given.
  ASSERT_TRUE(installDescriptorFile(newer_, 1, "Kasa", ""));
  EXPECT_EQ(installed("Kasa|Firma"), newer_);
}

TEST_F(InstallTest, ReplacingAnotherExistingFileAsksFirst) {
  struct Case {
    const char* name;
    std::function<std::string()> registered;  // what ModeleUni holds before
    int answer;                              // 0: no question expected
    InstallResult result;
    bool replaced;
  };
  // A path that names the same file, or a registered file no longer on disk, is replaced silently;
  // only another existing file prompts, and the answer decides.
  const Case cases[] = {
      {"the same file in another spelling", [&] { return folder_.string() + "/./nowa.xml"; }, 0,
       InstallResult::Installed, true},
      {"a registered file that is gone", [&] { return folder_.string() + "/usunieta.xml"; }, 0, InstallResult::Installed,
       true},
      {"another file, the user keeps it", [&] { return older_; }, IDNO, InstallResult::Refused, false},
      {"another file, the user replaces it", [&] { return older_; }, IDYES, InstallResult::Installed, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The prompt log and the version are reset so one case's results never carry into the next.
    prompts.clear();
    setString(models_test::kCashRegisterPath, "Wersja", "1.4.2");
    const std::string before = c.registered();
    install("Kasa|Firma", before);
    // An answer is queued only where a question is expected; the count check below catches any
    // unexpected prompt.
    if (c.answer != 0) prompts.queueAnswer(c.answer);
    EXPECT_EQ(installDescriptor(newer_, 1, "Kasa", "Firma"), c.result);
    EXPECT_EQ(installed("Kasa|Firma"), c.replaced ? newer_ : before);
    EXPECT_EQ(version(), c.replaced ? "1.5.2" : "1.4.2");
    ASSERT_EQ(prompts.prompts().size(), c.answer != 0 ? 1u : 0u);
    if (c.answer == 0) continue;
    EXPECT_EQ(prompts.prompts()[0].text,
              "Sterownik do urz\xb9" "dzenia 'Kasa' jest ju\xbf zainstalowany.\nCzy zast\xb9pi\xe6 go instalowan\xb9 wersj\xb9?");
    EXPECT_EQ(prompts.prompts()[0].caption, "Urz\xb9" "dzenia zewn\xeatrzne");
    // The second button is the default, so pressing Enter keeps the existing file.
    EXPECT_EQ(prompts.prompts()[0].style, MB_ICONQUESTION | MB_YESNO | MB_DEFBUTTON2);
  }
}

// Each case must fail without touching the registry: the export taken before the loop is compared
// after every attempt.
TEST_F(InstallTest, FailuresLeaveTheRegistryAsItWas) {
  const std::string other = descriptor("inna.xml", cashRegisters("Firma", model("Inna", "X")));
  const std::string broken = descriptor("zla.xml", "<nie jest opisem/>");
  const std::string open = descriptor("otwarta.xml", cashRegisters("Firma", model("Kasa", "X")));
  ::chmod(open.c_str(), 0666);
  struct Case {
    std::string path;
    LONG kind;
    const char* error;  // the last error's beginning; nullptr: none
  };
  // Empty and nonexistent paths fail with no error text required; a descriptor for another model,
  // a file that is no descriptor and the writable file each set an error; kind 4 fails for lack of
  // a driver key.
  const Case cases[] = {
      {"", 1, nullptr},
      {(folder_ / "brak.xml").string(), 1, nullptr},
      {other, 1, "Brak sterownika Firma do kasy fiskalnej \"Kasa\""},
      {broken, 1, "Nieprawid\xb3owy format pliku"},
      {open, 1, "Plik \""},
      {newer_, 4, nullptr},  // no driver key for the kind
  };
  const std::string registry = exported();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Clearing first ensures the error checked came from this attempt.
    clearLastError();
    EXPECT_EQ(installDescriptor(c.path, c.kind, "Kasa", "Firma"), InstallResult::Failed);
    if (c.error != nullptr) {
      // rfind starting at position 0 can only match at the start, so this is a prefix test.
      EXPECT_EQ(lastErrorText().rfind(c.error, 0), 0u) << lastErrorText();
    }
    EXPECT_EQ(exported(), registry);
  }
  // No failure may ask the user anything.
  EXPECT_TRUE(prompts.prompts().empty());
}

TEST_F(InstallTest, ADriverWithoutInstalledModelsHasNothingToInstallInto) {
  // With the ModeleUni key deleted, the install fails and does not recreate the key, so installed
  // reports no key rather than a missing value.
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, kModeleUni.c_str());
  EXPECT_EQ(installDescriptor(newer_, 1, "Kasa", "Firma"), InstallResult::Failed);
  EXPECT_EQ(installed("Kasa|Firma"), "<no key>");
}

}  // namespace
}  // namespace dialogs_test
