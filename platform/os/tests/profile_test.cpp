// Reading integers from INI settings files.
#include "platform/os/profile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "platform/os/tests/testutil.h"

namespace {

using dob::os::testing::TempFolder;

// Each test gets a fresh temporary folder, named to the settings lookup through
// DOBMAR_SETTINGS_DIR, so a bare file name such as DobDrv.ini is looked up there; TearDown removes
// the variable so no later test inherits it.
class ProfileTest : public ::testing::Test {
protected:
  void SetUp() override { ::setenv("DOBMAR_SETTINGS_DIR", folder_.path().c_str(), 1); }
  void TearDown() override { ::unsetenv("DOBMAR_SETTINGS_DIR"); }
  void write(const std::string& name, const std::string& text) { std::ofstream(folder_ / name) << text; }

  TempFolder folder_;
};

TEST_F(ProfileTest, ValuesAsTheDriversReadThem) {
  // The [Other] section also holds FALWIT1, so only the section asked for counts. Sections and
  // keys match without case or surrounding blanks, and lines may end in CRLF. A negative or
  // non-numeric value gives 0, a numeric prefix such as 12ms gives 12, and a number past 32 bits
  // gives 0xFFFFFFFF. Only a missing key gives the default, 20.
  write("DobDrv.ini",
        "; timings\r\n[Other]\r\nFALWIT1=99\r\n[ falwi ]\r\n falwit1 = 7 \r\nFALWIT2=-4\r\nFALWIT3=12ms\r\n"
        "FALWIT4=abc\r\nBIG=99999999999\r\n");
  struct Case { const char* key; UINT expected; };
  for (const Case& c : {Case{"FALWIT1", 7}, Case{"FALWIT2", 0}, Case{"FALWIT3", 12}, Case{"FALWIT4", 0},
                        Case{"BIG", 0xFFFFFFFFu}, Case{"MISSING", 20}}) {
    EXPECT_EQ(GetPrivateProfileIntA("FALWI", c.key, 20, "DobDrv.ini"), c.expected) << c.key;
  }
  EXPECT_EQ(GetPrivateProfileIntA("NONE", "FALWIT1", 3, "DobDrv.ini"), 3u);
}

TEST_F(ProfileTest, MissingFileOrSymbolicLinkGivesTheDefault) {
  EXPECT_EQ(GetPrivateProfileIntA("FALWI", "FALWIT1", 3, "DobDrv.ini"), 3u);
  write("real.ini", "[FALWI]\nFALWIT1=9\n");
  // The lookup does not follow a symbolic link that stands in place of the settings file: it
  // answers the default 3, though the target holds 9. The target read by its own full path gives
  // 9.
  std::filesystem::create_symlink(folder_ / "real.ini", folder_ / "DobDrv.ini");
  EXPECT_EQ(GetPrivateProfileIntA("FALWI", "FALWIT1", 3, "DobDrv.ini"), 3u);
  EXPECT_EQ(GetPrivateProfileIntA("FALWI", "FALWIT1", 3, (folder_ / "real.ini").c_str()), 9u);
}

}  // namespace
