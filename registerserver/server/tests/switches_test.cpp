// The switch scan of the server's command line, and the registrar scripts' guard.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/com/serverswitches.h"
#include "platform/os/registry.h"
#include "registerserver/server/registration.h"
#include "registerserver/server/viduz.h"

namespace {

using regserver::ScanSwitches;
using regserver::SwitchKind;

// One row of the scan table: the command line as given, the switch kind the scan must report, and
// the argument it must return (empty when there is none).
struct Case {
  const char* line;
  SwitchKind kind;
  const char* argument;
};

// The rows show that a switch may start with '-' or '/' and matches in any letter case. A switch
// that takes no argument must end the line, so "-RegServer " with a trailing space gives None.
// Install and Uninstall take the rest of the line: "-installer" gives Install with "er", a quoted
// path loses its quotes and trailing blank, and "-install --help" takes "--help" as the argument
// rather than a second switch.
TEST(SwitchScan, FindsTheFirstRecognisedSwitchAtTheEndOfTheLine) {
  const Case cases[] = {
      {"/opt/dobmar/registerserver", SwitchKind::None, ""},
      {"registerserver -RegServer", SwitchKind::RegServer, ""},
      {"registerserver /regserver", SwitchKind::RegServer, ""},
      {"registerserver -RegServer ", SwitchKind::None, ""},  // the switch runs to the end of the line
      {"registerserver -UNREGSERVER", SwitchKind::UnregServer, ""},
      {"registerserver -Embedding", SwitchKind::Embedding, ""},
      {"registerserver -x -Embedding", SwitchKind::Embedding, ""},
      {"registerserver -install \"/tmp/my kasa.xml\" ", SwitchKind::Install, "/tmp/my kasa.xml"},
      {"registerserver -INSTALL", SwitchKind::Install, ""},
      {"registerserver /uninstall /tmp/a.xml", SwitchKind::Uninstall, "/tmp/a.xml"},
      // The path's own '/' is scanned only when the switch before it is not recognised.
      {"registerserver -installer", SwitchKind::Install, "er"},
      {"/usr/bin/registerserver", SwitchKind::None, ""},
      {"--help", SwitchKind::Help, ""},
      {"/HELP", SwitchKind::Help, ""},
      {"-install --help", SwitchKind::Install, "--help"},
  };
  // SCOPED_TRACE adds the command line to every failure message, so the failing row can be told
  // apart.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const auto found = ScanSwitches(c.line);
    EXPECT_EQ(found.kind, c.kind);
    EXPECT_EQ(found.argument, c.argument);
  }
}

// serverArgumentLine drops argv[0] and keeps the rest, so the "install" inside the program's own
// path is never scanned. With argc 1 the line is empty and scans to None.
TEST(SwitchScan, ThePathOfTheProgramIsNoSwitch) {
  char program[] = "/opt/dob-install/registerserver";
  char embedding[] = "-Embedding";
  char* argv[] = {program, embedding};
  EXPECT_EQ(dob::com::serverArgumentLine(2, argv), "-Embedding");
  EXPECT_EQ(ScanSwitches(dob::com::serverArgumentLine(2, argv)).kind, SwitchKind::Embedding);
  EXPECT_EQ(ScanSwitches(dob::com::serverArgumentLine(1, argv)).kind, SwitchKind::None);
}

// S_OK and S_FALSE exit 0. Any other result exits with its low byte: DISP_E_EXCEPTION (0x80020009)
// gives 0x09 and E_UNEXPECTED (0x8000FFFF) gives 0xFF. A failure whose low byte is 0 gives 1, so
// it still exits non-zero.
TEST(SwitchScan, EveryFailedRegistrationExitsNonZero) {
  EXPECT_EQ(dob::com::registrationExitStatus(S_OK), 0);
  EXPECT_EQ(dob::com::registrationExitStatus(S_FALSE), 0);
  EXPECT_EQ(dob::com::registrationExitStatus(DISP_E_EXCEPTION), 0x09);
  EXPECT_EQ(dob::com::registrationExitStatus(static_cast<HRESULT>(0x80040200u)), 1);  // low byte 0
  EXPECT_EQ(dob::com::registrationExitStatus(E_UNEXPECTED), 0xFF);
}

// "-uninstallX" also contains "install". The scan reports Uninstall with "X" as its argument, so
// the longer switch is the one taken.
TEST(SwitchScan, UninstallIsNeverTakenForInstall) {
  EXPECT_EQ(ScanSwitches("p -uninstallX").kind, SwitchKind::Uninstall);
  EXPECT_EQ(ScanSwitches("p -uninstallX").argument, "X");
}

}  // namespace

namespace {

// A server whose configuration library's texts are missing writes nothing.
TEST(Registration, WithoutTheConfigurationLibrarysTextsNoScriptRuns) {
  // mkdtemp replaces the trailing XXXXXX in place, which is why it gets the string's mutable
  // buffer; a null result means no directory was made.
  std::string pattern = (std::filesystem::temp_directory_path() / "dob-regscripts-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  ::setenv("DOBMAR_REGISTRY", (std::filesystem::path(pattern) / "registry.db").c_str(), 1);
  // Called after DOBMAR_REGISTRY points into the fresh directory, and again before that directory
  // is removed.
  dob::os::resetRegistryStore();
  // Device kind 1 with every string id 0: the about record whose texts are missing.
  const CAboutDrvDataUni withoutTexts{1, 0, 0, 0, 0, 0, 0, 0, 0};
  // A copy of the shared static description, so replacing its about pointer leaves VidUZServer's
  // object unchanged.
  regserver::ServerKind server = VidUZServer();
  server.about = &withoutTexts;
  // Each of the three scripts, run with the register flag set, must fail with E_UNEXPECTED.
  for (int id : {regserver::kScriptAppId, regserver::kScriptClass, regserver::kScriptDriverKey})
    EXPECT_EQ(regserver::RunScript(server, id, true, "/opt/dobmar/registerserver"), E_UNEXPECTED) << id;
  // None of the keys the scripts would write may exist afterwards; a failed open stands for
  // "nothing written".
  for (const char* written : {"Software\\Classes\\AppID", "Software\\Classes\\CLSID", "Software\\Dobmar"}) {
    HKEY key = nullptr;
    EXPECT_NE(RegOpenKeyExA(HKEY_LOCAL_MACHINE, written, 0, KEY_READ, &key), ERROR_SUCCESS) << written;
  }
  dob::os::resetRegistryStore();
  std::filesystem::remove_all(pattern);
}

}  // namespace
