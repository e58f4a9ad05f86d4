// The registration switches of the server program against a private registry, checked with dobreg.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/com/tests/serverhelp.h"
#include "registerserver/server/tests/processfixture.h"

namespace {

using namespace regservertest;

// The class key as it appears in the lower-cased export, brackets included; tests drop the closing
// bracket to build the headers of its subkeys.
const std::string kClassKey = "[hkey_local_machine\\software\\classes\\clsid\\{fed75243-388c-11d9-aae0-000c2963bed9}]";
const std::string kDriverKey =
    "[hkey_local_machine\\software\\dobmar\\ziverarero2\\kasy fiskalne\\{fed75241-388c-11d9-aae0-000c2963bed9}]";

class RegistrationTest : public ::testing::Test {
 protected:
  // Each test starts from an empty HKLM\SOFTWARE, because one registry store serves the whole test
  // program and earlier tests leave keys in it.
  void SetUp() override {
    privateFolder();
    runProgram(DOB_DOBREG, {"delete", "HKLM\\SOFTWARE"});
  }
  int server(const std::vector<std::string>& arguments) { return runProgram(DOB_REGISTERSERVER, arguments); }
};

TEST_F(RegistrationTest, HelpListsTheSwitchesAndChangesNothing) {
  dob::com::test::expectHelp(DOB_REGISTERSERVER, {"Embedding", "UnregServer", "RegServer", "install [PATH]", "uninstall [PATH]"});
  EXPECT_EQ(exportLowerCase("HKLM\\SOFTWARE").find("classes"), std::string::npos);
}

TEST_F(RegistrationTest, RegServerWritesTheKeysAndValuesOfTheScripts) {
  ASSERT_EQ(server({"-RegServer"}), 0);
  const std::string all = exportLowerCase("HKLM\\SOFTWARE");
  // Each entry is searched for anywhere in the export; entries spanning lines also require the
  // values to follow their key's header directly.
  const std::string expected[] = {
      "[hkey_local_machine\\software\\classes\\appid\\{7a487104-d1e1-11d5-acb2-0000e8ecb447}]\n"
      "@=\"dobmar.vazededovu kas fiskalnych\"",
      "\"runas\"=\"interactive user\"",
      "\"authenticationlevel\"=dword:00000001",
      "[hkey_local_machine\\software\\classes\\appid\\dobmar.vazededovu kas fiskalnych]\n"
      "\"appid\"=\"{7a487104-d1e1-11d5-acb2-0000e8ecb447}\"",
      "[hkey_local_machine\\software\\classes\\dobmar.dobdrvkfviduzdriver.1]\n@=\"dobmar.dobdrvkf viduz driver\"",
      "[hkey_local_machine\\software\\classes\\dobmar.dobdrvkfviduzdriver\\curver]\n"
      "@=\"dobmar.dobdrvkfviduzdriver.1\"",
      kClassKey + "\n@=\"dobmar.dobdrvkf viduz driver\"\n\"appid\"=\"{7a487104-d1e1-11d5-acb2-0000e8ecb447}\"",
      kClassKey.substr(0, kClassKey.size() - 1) + "\\localserver32]\n@=\"" + lowerCase(DOB_REGISTERSERVER) + "\"",
      kClassKey.substr(0, kClassKey.size() - 1) + "\\progid]\n@=\"dobmar.dobdrvkfviduzdriver.1\"",
      kDriverKey + "\n@=\"uni\"",
      "\"nazwa\"=\"registerserver\"",
      "\"producent\"=\"dobmar\"",
      "\"registerconfig.cfx\"=\"0\"",
      "\"registerserver.exe\"=\"1\"",
      "\"wersja\"=\"3.0.2\"",
      "\\modeleuni]",
  };
  for (const std::string& line : expected) EXPECT_NE(all.find(line), std::string::npos) << line << "\n" << all;
}

TEST_F(RegistrationTest, UnregServerRemovesTheClassAndEmptiesTheDriverKey) {
  ASSERT_EQ(server({"-RegServer"}), 0);
  ASSERT_EQ(server({"-UnregServer"}), 0);
  const std::string all = exportLowerCase("HKLM\\SOFTWARE");
  // Unregistration must leave none of these: the class key, the ProgIDs, the AppID's runas value,
  // the driver's registerserver.exe value and the subkeys ending in pliki and modele.
  for (const char* gone : {"{fed75243-388c-11d9-aae0-000c2963bed9}]", "dobmar.dobdrvkfviduzdriver", "\\pliki]",
                           "\\modele]", "runas", "\"registerserver.exe\""})
    EXPECT_EQ(all.find(gone), std::string::npos) << gone << "\n" << all;
}

TEST_F(RegistrationTest, AServerInAFolderNamedLikeASwitchRegisters) {
  const auto folder = privateFolder() / "dob-install";
  std::filesystem::create_directories(folder);
  const auto program = folder / "registerserver";
  std::filesystem::remove(program);
  // The link's path contains "-install", the text of a switch; run through it, -RegServer must
  // still write the class key.
  std::filesystem::create_symlink(DOB_REGISTERSERVER, program);
  ASSERT_EQ(runProgram(program.string(), {"-RegServer"}), 0);
  EXPECT_NE(exportLowerCase("HKLM\\SOFTWARE").find(kClassKey), std::string::npos);
}

TEST_F(RegistrationTest, RegServerWithoutAUsableRegistryExitsNonZero) {
  // privateFolder, called in SetUp, has set the variable; its value is put back after the run so
  // later tests use the store again.
  const std::string kept = std::getenv("DOBMAR_REGISTRY");
  ::setenv("DOBMAR_REGISTRY", privateFolder().c_str(), 1);  // a folder: the store cannot be opened
  const int code = server({"-RegServer"});
  ::setenv("DOBMAR_REGISTRY", kept.c_str(), 1);
  EXPECT_NE(code, 0);
}

TEST_F(RegistrationTest, RegServerDropsWhatAnEarlierRegistrationLeftUnderTheClass) {
  ASSERT_EQ(server({"-RegServer"}), 0);
  const auto stale = privateFolder() / "stale.reg";
  // The stale subkey is written in capitals as a .reg file and imported with dobreg, so it sits
  // under the class key before the second registration.
  std::ofstream(stale) << "Windows Registry Editor Version 5.00\n\n"
                       << "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\CLSID\\{FED75243-388C-11d9-AAE0-000C2963BED9}\\Stale]\n"
                       << "@=\"old\"\n";
  ASSERT_EQ(runProgram(DOB_DOBREG, {"import", stale.string()}), 0);
  ASSERT_NE(exportLowerCase("HKLM\\SOFTWARE").find("\\stale]"), std::string::npos);
  // Registering again must clear what the class key held before, not only rewrite its own values.
  ASSERT_EQ(server({"-RegServer"}), 0);
  EXPECT_EQ(exportLowerCase("HKLM\\SOFTWARE").find("\\stale]"), std::string::npos);
}

TEST_F(RegistrationTest, NoSwitchOrATrailingBlankChangesNothing) {
  EXPECT_EQ(server({}), 0);
  // A switch with a trailing blank and one without a leading dash or slash are both ignored, and
  // the program still exits with 0.
  EXPECT_EQ(server({"-RegServer "}), 0);
  EXPECT_EQ(server({"RegServer"}), 0);
  EXPECT_EQ(exportLowerCase("HKLM\\SOFTWARE").find("classes"), std::string::npos);
}

// A descriptor file of the cash-register kind: the built-in one with one model renamed.
std::filesystem::path writeDescriptor() {
  std::ifstream in(DOB_BUILTIN_DESCRIPTOR, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  std::string xml = text.str();
  const std::string declaration = "encoding=\"windows-1250\"";
  // The built-in descriptor must contain both strings. The encoding becomes UTF-8, and the model
  // is renamed so the installed model can be told apart from the built-in one.
  xml.replace(xml.find(declaration), declaration.size(), "encoding=\"UTF-8\"");
  const std::string name = "<Nazwa>devbase TEST</Nazwa>";
  xml.replace(xml.find(name), name.size(), "<Nazwa>Kasa z pliku</Nazwa>");
  // The folder name contains a blank, which is why the install test quotes the path.
  const auto path = privateFolder() / "descriptor folder" / "kasa.xml";
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << xml;
  return path;
}

TEST_F(RegistrationTest, InstallAndUninstallEnterAndRemoveTheFilesModels) {
  ASSERT_EQ(server({"-RegServer"}), 0);
  const auto descriptor = writeDescriptor();
  // The switch text runs to the end of the line: a quoted path with a blank.
  ASSERT_EQ(server({"-install", "\"" + descriptor.string() + "\""}), 0);
  std::string all = exportLowerCase("HKLM\\SOFTWARE");
  EXPECT_NE(all.find("kasa z pliku"), std::string::npos) << all;
  EXPECT_NE(all.find(lowerCase(descriptor.string())), std::string::npos) << all;
  // The capitalised slash form with an unquoted path must work just as -install with a quoted one
  // did.
  ASSERT_EQ(server({"/UNINSTALL", descriptor.string()}), 0);
  all = exportLowerCase("HKLM\\SOFTWARE");
  EXPECT_EQ(all.find("kasa z pliku"), std::string::npos) << all;
  // A built-in model the file does not name stays.
  EXPECT_NE(all.find("\"devbase test|dobmar\"=\"\""), std::string::npos) << all;
}

TEST_F(RegistrationTest, InstallWithoutAFileAsksAndEndsQuietly) {
  EXPECT_EQ(server({"-install"}), 0);
  // Whether no file is given or the named file does not exist, install exits with 0 and writes no
  // model list.
  EXPECT_EQ(server({"-install", "/nowhere/brak.xml"}), 0);
  EXPECT_EQ(exportLowerCase("HKLM\\SOFTWARE").find("modeleuni"), std::string::npos);
}

}  // namespace
