// The server programs' command line: the switch scan, --help, the argument line without the program's path, and
// the exit status of a registration.
#include "platform/com/serverswitches.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

using dob::com::FoundSwitch;
using dob::com::ServerSwitch;

enum : int { kEmbedding = 1, kUnreg, kReg, kInstall, kUninstall };

// Each entry holds an id, a switch name, an argument placeholder (`nullptr` when the switch takes
// none) and a description. `printServerUsage` shows the placeholder in brackets, as in "-install
// [PATH]".
constexpr ServerSwitch kSwitches[] = {
    {kEmbedding, "Embedding", nullptr, "serves"},
    {kUnreg, "UnregServer", nullptr, "unregisters"},
    {kReg, "RegServer", nullptr, "registers"},
    {kInstall, "install", "PATH", "installs"},
    {kUninstall, "uninstall", "PATH", "uninstalls"},
};

// A switch starts with - or / and its name matches regardless of case. A switch without an
// argument must end the line, so "-RegServer " with a trailing space and "--help me" find nothing.
// An unknown word such as "-x" is passed over. A quoted argument loses its quotes and trailing
// space, and "-uninstallX" takes "X" as its argument without a separator. An argument can swallow
// a later help switch: "-install --help" yields install.
TEST(ServerSwitches, TheFirstSwitchThatEndsTheLineIsFound) {
  struct Case {
    const char* line;
    int id;
    const char* argument;
  };
  const Case cases[] = {
      {"", dob::com::kNoSwitch, ""},
      {"plain words", dob::com::kNoSwitch, ""},
      {"-RegServer", kReg, ""},
      {"/regserver", kReg, ""},
      {"-RegServer ", dob::com::kNoSwitch, ""},  // the switch runs to the end of the line
      {"-UNREGSERVER", kUnreg, ""},
      {"-x -Embedding", kEmbedding, ""},
      {"-install \"/tmp/my kasa.xml\" ", kInstall, "/tmp/my kasa.xml"},
      {"/uninstall /tmp/a.xml", kUninstall, "/tmp/a.xml"},
      {"-uninstallX", kUninstall, "X"},  // never taken for install
      {"--help", dob::com::kHelpSwitch, ""},
      {"-Help", dob::com::kHelpSwitch, ""},
      {"/HELP", dob::com::kHelpSwitch, ""},
      {"--help me", dob::com::kNoSwitch, ""},
      {"-install --help", kInstall, "--help"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const FoundSwitch found = dob::com::scanServerSwitches(c.line, kSwitches);
    EXPECT_EQ(found.id, c.id);
    EXPECT_EQ(found.argument, c.argument);
  }
  // A program that knows no switch of its own still answers help.
  EXPECT_EQ(dob::com::scanServerSwitches("--help", {}).id, dob::com::kHelpSwitch);
  EXPECT_EQ(dob::com::scanServerSwitches("-RegServer", {}).id, dob::com::kNoSwitch);
}

// Only the arguments are scanned: a program saved as "kuznia-RegServer", or in a folder "/opt/x-install/", is no
// switch when started bare.
TEST(ServerSwitches, ThePathOfTheProgramIsNoSwitch) {
  // `serverArgumentLine` joins the arguments after `argv[0]`, so with `argc` 1 it is empty. A
  // switch-like program name or folder is therefore never scanned. Passing `argc` 1 for `started`
  // also hides its "-Embedding".
  char saved[] = "/opt/dobmar/kuznia-RegServer";
  char folder[] = "/opt/x-install/registerserver";
  char embedding[] = "-Embedding";
  char* bare[] = {saved};
  char* started[] = {folder, embedding};
  EXPECT_EQ(dob::com::serverArgumentLine(1, bare), "");
  EXPECT_EQ(dob::com::scanServerSwitches(dob::com::serverArgumentLine(1, bare), kSwitches).id, dob::com::kNoSwitch);
  EXPECT_EQ(dob::com::serverArgumentLine(2, started), "-Embedding");
  EXPECT_EQ(dob::com::scanServerSwitches(dob::com::serverArgumentLine(2, started), kSwitches).id, kEmbedding);
  EXPECT_EQ(dob::com::scanServerSwitches(dob::com::serverArgumentLine(1, started), kSwitches).id, dob::com::kNoSwitch);
}

// Success codes such as `S_OK` and `S_FALSE` exit 0. A failure exits with its HRESULT's low byte:
// `DISP_E_EXCEPTION` (0x80020009) gives 9 and `E_UNEXPECTED` (0x8000FFFF) gives 0xFF. When that
// low byte is 0 the status becomes 1, so a failure never exits with 0.
TEST(ServerSwitches, EveryFailedRegistrationExitsNonZero) {
  EXPECT_EQ(dob::com::registrationExitStatus(S_OK), 0);
  EXPECT_EQ(dob::com::registrationExitStatus(S_FALSE), 0);
  EXPECT_EQ(dob::com::registrationExitStatus(DISP_E_EXCEPTION), 0x09);
  EXPECT_EQ(dob::com::registrationExitStatus(static_cast<HRESULT>(0x80040200u)), 1);  // low byte 0
  EXPECT_EQ(dob::com::registrationExitStatus(E_UNEXPECTED), 0xFF);
}

TEST(ServerSwitches, TheUsageNamesTheProgramAndEachSwitch) {
  // The usage goes to a temporary stream, which is rewound and read back whole into `text`.
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  dob::com::printServerUsage(out, "kuznia", "the driver factory", kSwitches);
  std::rewind(out);
  std::string text;
  char buffer[512];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, out)) > 0;) text.append(buffer, n);
  std::fclose(out);
  // `rfind` from position 0 checks that the text starts with the name and description. In each
  // expected line below, the switch is padded so the description starts at the same column.
  EXPECT_EQ(text.rfind("kuznia: the driver factory\n", 0), 0u) << text;
  for (const char* line : {"  -Embedding           serves\n", "  -install [PATH]      installs\n",
                           "  -help                prints these lines\n",
                           "Without a switch the program does nothing and ends with 0.\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << text;
  }
}

}  // namespace
