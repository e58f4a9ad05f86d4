// The scale server's registration switches against a private registry, checked with dobreg: what RegServer and
// UnregServer leave, key for key, and descriptors installed into and removed from the scale drivers' folder.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/com/tests/serverhelp.h"
#include "platform/os/files.h"
#include "registerserver/server/tests/processfixture.h"
#include "scaleserver/tests/testscale.h"

namespace {

using namespace regservertest;

// The ModeleUni section header as the lower-cased export writes it, its newline included, so
// installedModels matches the header line itself.
const std::string kModeleUni =
    "[hkey_local_machine\\software\\dobmar\\ziverarero2\\wagi etykietujące\\{dcc51001-388c-11d9-aae0-000c2963bed9}"
    "\\modeleuni]\n";

std::string golden(const char* name) {
  std::error_code error;
  // A missing golden file reads as "missing", so the comparison fails rather than passing on an
  // empty text.
  return dob::os::readWholeFile(std::filesystem::path(DOB_SCALESERVER_GOLDEN_DIR) / name, error).value_or("missing");
}

// The whole registry as dobreg exports it, the server's path written as %MODULE%.
std::string wholeRegistry() {
  std::string all = exportLowerCase("HKLM\\SOFTWARE");
  const std::string module = lowerCase(DOB_SCALESERVER);
  // Each copy of the server's path becomes %module%, so the export matches the goldens wherever
  // the build puts the server; the next search starts at the replacement.
  for (size_t at = all.find(module); at != std::string::npos; at = all.find(module, at))
    all.replace(at, module.size(), "%module%");
  return all;
}

// The values of the scale driver's ModeleUni, one "name"="data" line each.
std::string installedModels() {
  const std::string all = exportLowerCase("HKLM\\SOFTWARE");
  // Without the key the answer is "none"; otherwise the values run to the blank line ending the
  // section, or to the export's end when none follows.
  const size_t at = all.find(kModeleUni);
  if (at == std::string::npos) return "none";
  const size_t from = at + kModeleUni.size();
  return all.substr(from, all.find("\n\n", from) - from);
}

class ScaleRegistrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    privateFolder();
    // Every test starts with HKLM\SOFTWARE deleted, so keys another test left cannot reach the
    // comparisons.
    runProgram(DOB_DOBREG, {"delete", "HKLM\\SOFTWARE"});
  }
  int server(const std::vector<std::string>& arguments) { return runProgram(DOB_SCALESERVER, arguments); }
};

TEST_F(ScaleRegistrationTest, HelpListsTheSwitchesAndChangesNothing) {
  dob::com::test::expectHelp(DOB_SCALESERVER, {"Embedding", "UnregServer", "RegServer", "install [PATH]", "uninstall [PATH]"});
  // No classes key shows that asking for help registered nothing.
  EXPECT_EQ(exportLowerCase("HKLM\\SOFTWARE").find("classes"), std::string::npos);
}

TEST_F(ScaleRegistrationTest, RegServerWritesExactlyWhatTheScriptsSay) {
  ASSERT_EQ(server({"-RegServer"}), 0);
  EXPECT_EQ(wholeRegistry(), lowerCase(golden("registered.reg")));
  // Registering again changes nothing but the version's middle number.
  ASSERT_EQ(server({"/regserver"}), 0);
  std::string again = lowerCase(golden("registered.reg"));
  // The 16 characters replaced are exactly "wersja"="3.0.2": 8 for the quoted name, 1 for the
  // equals sign, 7 for the quoted version.
  again.replace(again.find("\"wersja\"=\"3.0.2\""), 16, "\"wersja\"=\"3.1.2\"");
  EXPECT_EQ(wholeRegistry(), again);
}

TEST_F(ScaleRegistrationTest, UnregServerLeavesOnlyTheKeysTheScriptsKeep) {
  ASSERT_EQ(server({"-RegServer"}), 0);
  ASSERT_EQ(server({"-UnregServer"}), 0);
  EXPECT_EQ(wholeRegistry(), lowerCase(golden("unregistered.reg")));
}

TEST_F(ScaleRegistrationTest, InstallAndUninstallEnterAndRemoveAScaleDescriptorsModels) {
  ASSERT_EQ(server({"-RegServer"}), 0);
  const std::string builtin =
      "\"dataprocess dsp-585|dobmar\"=\"\"\n\"dataprocess alexia|dobmar\"=\"\"\n"
      "\"medesa eco label|dobmar\"=\"\"\n\"medesa proxima|dobmar\"=\"\"";
  ASSERT_EQ(installedModels(), builtin);
  const auto descriptor = scaleservertest::writeTestScaleDescriptor(privateFolder());
  ASSERT_EQ(server({"-install", "\"" + descriptor.string() + "\""}), 0);
  // The installed model's data is the descriptor's path, lower-cased like the rest of the export;
  // uninstall takes an upper-case switch and an unquoted path.
  EXPECT_EQ(installedModels(), builtin + "\n\"devbase test|dobmar\"=\"" + lowerCase(descriptor.string()) + "\"");
  ASSERT_EQ(server({"-UNINSTALL", descriptor.string()}), 0);
  EXPECT_EQ(installedModels(), builtin);
}

TEST_F(ScaleRegistrationTest, ACashRegisterDescriptorInstallsNoScale) {
  ASSERT_EQ(server({"-RegServer"}), 0);
  const std::string before = wholeRegistry();
  const auto scale = scaleservertest::writeTestScaleDescriptor(privateFolder());
  std::ifstream in(scale, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  std::string xml = text.str();
  // The descriptor is written in code page 1250, so its kind is looked up in that code page; with
  // a cash register's kind, install still returns 0 but must leave the registry unchanged.
  const std::string kind = dob::text::utf8ToCp1250("Waga etykietująca");
  xml.replace(xml.find(kind), kind.size(), "Kasa fiskalna");
  const auto path = privateFolder() / "kasa.xml";
  std::ofstream(path, std::ios::binary) << xml;
  ASSERT_EQ(server({"-install", path.string()}), 0);
  EXPECT_EQ(wholeRegistry(), before);
}

}  // namespace
