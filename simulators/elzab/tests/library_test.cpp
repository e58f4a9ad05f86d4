// libWinIP.so as the plug-in sees it: functions found by their "__" names, the file list, the files of the
// current folder, the association checks, the output files and the journal.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "devbase/tests/testfolder.h"
#include "platform/os/registry.h"
#include "plugins/elzab/winip.h"
#include "simulators/common/silentline.h"
#include "simulators/elzab/register.h"

namespace dob::sim::elzab {
namespace {

// Every test writes this text as SKONFIG.TXT. Each entry ends in CR LF, like the other input files
// the tests write.
const std::string kSystemConfig =
    "$0DH:0AH\r\n$KONFIG.TXT\r\n$RAPORT.TXT\r\n$KOMENT.TXT\r\n$MODKONF.TXT\r\n$ECRTBUF.TXT\r\n$0:0\r\n";

// COM1, the port KONFIG.TXT associates, stands for a silent line of the test's own in a registry of its own: the
// library asks who holds it.
class WinipLibraryTest : public ::testing::Test {
protected:
  // The order matters. The current folder changes first because the library works on the files of
  // the current folder. DOBMAR_REGISTRY is set and the store reset before standFor, so COM1's line
  // is recorded in this test's own registry. The library is loaded after that, and the default
  // files then associate register 1 with COM1.
  void SetUp() override {
    m_previous = std::filesystem::current_path();
    std::filesystem::current_path(m_folder.path());
    setenv("DOBMAR_REGISTRY", (m_folder / "registry.db").c_str(), 1);
    dob::os::resetRegistryStore();
    ASSERT_TRUE(m_line.standFor("COM1"));
    // RTLD_NOW resolves every symbol at load time, so a library with missing symbols fails here
    // rather than at the first call.
    m_library = dlopen(DOB_WINIP_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(m_library, nullptr) << dlerror();
    m_folder.write("SKONFIG.TXT", kSystemConfig);
    m_folder.write("KONFIG.TXT", "$1\tCOM1:9600:MUX0:1\t3");
    m_folder.write("EZB_IN.TXT", "#1\r\n#\r\n#\r\n");
  }
  // The library is closed before the folder is left, and the registry store is reset again, as in
  // SetUp.
  void TearDown() override {
    if (m_library != nullptr) dlclose(m_library);
    std::filesystem::current_path(m_previous);
    dob::os::resetRegistryStore();
  }

  // The export name is "__" plus the function name: "KTowMax" is looked up as "__KTowMax". A
  // missing symbol fails the test and gives -1, which matches no expected status.
  int call(const char* name, const char* files) {
    const auto function = reinterpret_cast<winip::Function>(dlsym(m_library, (std::string("__") + name).c_str()));
    EXPECT_NE(function, nullptr) << name;
    return function == nullptr ? -1 : function(files);
  }

  TestFolder m_folder;
  dob::sim::SilentLine m_line;
  std::filesystem::path m_previous;
  void* m_library = nullptr;
};

// Only the "__" names may resolve; neither the "winip"-prefixed name nor the C++ symbol may be
// visible to dlsym.
TEST_F(WinipLibraryTest, OnlyTheRegisterFunctionsAreExported) {
  EXPECT_NE(dlsym(m_library, "__KTowMax"), nullptr);
  EXPECT_EQ(dlsym(m_library, "winipKTowMax"), nullptr);
  EXPECT_EQ(dlsym(m_library, "_ZN3dob3sim5elzab11runFunctionERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEPKcRKNSt10filesystem7__cxx114pathE"),
            nullptr);
}

// The statuses are the library's answers to each fault. The expectations say, for example, that a
// file list with an extra output file and one with a path leading out of the folder both give 5.
TEST_F(WinipLibraryTest, FilesAndAssociationFaults) {
  struct Case {
    const char* what;
    std::string input;
    std::string konfig;
    const char* files;
    int status;
  };
  // The input file comes first in the list and the configuration last; here there is no output
  // file.
  const char* twoFiles = "EZB_IN.TXT;SKONFIG.TXT";
  const Case cases[] = {
      {"no file list", "#1\r\n#\r\n#\r\n", "$1\tCOM1:9600:MUX0:1\t3", "", 1},
      {"an output file too many", "#1\r\n#\r\n#\r\n", "$1\tCOM1:9600:MUX0:1\t3", "EZB_IN.TXT;EZB_OUT.TXT;SKONFIG.TXT", 5},
      {"a path outside the folder", "#1\r\n#\r\n#\r\n", "$1\tCOM1:9600:MUX0:1\t3", "../EZB_IN.TXT;SKONFIG.TXT", 5},
      {"no input file", "", "$1\tCOM1:9600:MUX0:1\t3", "NONE.TXT;SKONFIG.TXT", 6},
      {"no configuration", "#1\r\n#\r\n#\r\n", "$1\tCOM1:9600:MUX0:1\t3", "EZB_IN.TXT;NONE.TXT", 7},
      {"input without its header", "$1\r\n", "$1\tCOM1:9600:MUX0:1\t3", twoFiles, 11},
      {"register 0", "#0\r\n#\r\n#\r\n", "$0\tCOM1:9600:MUX0:1\t3", twoFiles, 19},
      {"another register associated", "#1\r\n#\r\n#\r\n", "$2\tCOM1:9600:MUX0:1\t3", twoFiles, 14},
      {"a broken association", "#1\r\n#\r\n#\r\n", "$1\tLPT1\t3", twoFiles, 12},
      {"the modem without its session", "#1\r\n#\r\n#\r\n", "$1\tCOM1:9600:MUX2:1\t3\tELZAB\tT1:x:60:40:4", twoFiles, 30},
      {"all is well", "#1\r\n#\r\n#\r\n", "$1\tCOM1:9600:MUX0:1\t3", twoFiles, 0},
  };
  // Both files are rewritten before each call, so no case depends on the files an earlier case
  // left.
  for (const Case& c : cases) {
    m_folder.write("EZB_IN.TXT", c.input);
    m_folder.write("KONFIG.TXT", c.konfig);
    EXPECT_EQ(call("KTowMax", c.files), c.status) << c.what;
  }
}

// The goods name in the input is padded with spaces, and TowarMax gives it back without them. The
// journal records each call and its status, in call order.
TEST_F(WinipLibraryTest, GoodsOutTheWayTheyWentIn) {
  m_folder.write("EZB_IN.TXT", "#1\r\n#\r\n#\r\n$12\t\x98liwki             \t1\t2\t3\t1\t0\t0000000000123\t1299\t0\r\n");
  ASSERT_EQ(call("ZBPTowar", "EZB_IN.TXT;EZB_OUT.TXT;SKONFIG.TXT"), 0);
  m_folder.write("EZB_IN.TXT", "#1\r\n#\r\n#\r\n");
  ASSERT_EQ(call("TowarMax", "EZB_IN.TXT;EZB_OUT.TXT;SKONFIG.TXT"), 0);
  EXPECT_EQ(m_folder.read("EZB_OUT.TXT"), "#1\r\n#\r\n#\r\n$12\t\x98liwki\t1\t2\t3\t1\t0\t0000000000123\t1299\t0\r\n");
  EXPECT_EQ(m_folder.read(kJournalFile), "ZBPTowar 0\nTowarMax 0\n");
}

// The register state is written directly, with goods 7 already carrying sales. OSpOpMax takes the
// three output file names from the input line: A.TXT gets the summary, B.TXT the sales line (1500
// as 1.500), and C.TXT only the header. A "../" name among them gives 5, as a path outside the
// folder does in the file list.
TEST_F(WinipLibraryTest, SalesFilesAreTheOnesNamed) {
  ElzabRegister device;
  device.goods[7] = Goods{"Ser", 0, 1, 0, "", 2990, false, {1500, 4485}, {}};
  ASSERT_TRUE(writeRegister(m_folder.path(), device));
  m_folder.write("EZB_IN.TXT", "#1\r\n#\r\n#\r\n$A.TXT\tB.TXT\tC.TXT");
  ASSERT_EQ(call("OSpOpMax", "EZB_IN.TXT;SKONFIG.TXT"), 0);
  EXPECT_EQ(m_folder.read("A.TXT"), "#1\r\n#\r\n#\r\n$1\t4485\r\n");
  EXPECT_EQ(m_folder.read("B.TXT"), "#1\r\n#\r\n#\r\n$00007\t1.500\t4485\r\n");
  EXPECT_EQ(m_folder.read("C.TXT"), "#1\r\n#\r\n#\r\n");
  m_folder.write("EZB_IN.TXT", "#1\r\n#\r\n#\r\n$A.TXT\t../B.TXT\tC.TXT");
  EXPECT_EQ(call("OSpOpMax", "EZB_IN.TXT;SKONFIG.TXT"), 5);
}

}  // namespace
}  // namespace dob::sim::elzab
