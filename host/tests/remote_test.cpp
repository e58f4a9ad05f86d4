// dobhost against a driver in another process: the driver double runs in a local server registered as the
// cash-register driver in a private registry, and calls the host's objects back through the proxies while
// the host waits in its call.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "configlibs/registerconfig/registerconfig.h"
#include "host/commands.h"
#include "host/goods.h"
#include "host/store.h"
#include "host/tests/testutil.h"
#include "interfaces/idobuf.h"
#include "platform/com/remote/localserver.h"
#include "platform/os/process.h"
#include "platform/os/registry.h"

namespace dob::com::remote {
// Called first in SetUp, before the fixture's configure run creates any driver object in the
// server process.
void registerIDobUFMarshallers();
}

namespace dob::host {
namespace {

// Saves one environment variable when constructed and puts it back when destroyed: the old value
// is set again, or the variable is unset if it had none. Whatever the test sets for that variable
// is therefore undone when the fixture ends.
class SavedEnvironment {
 public:
  explicit SavedEnvironment(const char* name) : name_(name) {
    const char* value = std::getenv(name);
    // value_ stays empty when the variable is unset, which lets the destructor tell "unset" apart
    // from "set to an empty string".
    if (value != nullptr) value_ = value;
  }
  ~SavedEnvironment() {
    if (value_) setenv(name_, value_->c_str(), 1);
    else unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name must outlive this object; the fixture passes string
  // literals.
  const char* name_;
  std::optional<std::string> value_;
};

class RemoteDobhostTest : public ::testing::Test {
 protected:
  // Runs the configure command last, which creates device 1 named "Kasa"; the tests address it by
  // number or by name.
  void SetUp() override {
    dob::com::remote::registerIDobUFMarshallers();
    dob::com::remote::installLocalServerActivation();
    InitVidUZCfg();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    ASSERT_NO_FATAL_FAILURE(testing::useOwnRegistryWithDriverServer(folder.path(), DOBHOST_FAKE_SERVER));
    // One temporary file takes both the normal and the error output of in-process runs, so
    // output() returns them interleaved.
    out = std::tmpfile();
    context.out = out;
    context.err = out;
    // Each driver is created as a local server, so it runs in another process rather than in this
    // one. The error text is left untouched, and the HRESULT from CoCreateInstance is returned.
    context.factory = [](const KnownDriver& driver, IUnknown** object, std::string&) {
      return CoCreateInstance(driver.clsid, nullptr, CLSCTX_LOCAL_SERVER, dob::com::iidOf<IUnknown>(),
                              reinterpret_cast<void**>(object));
    };
    context.installed = testing::installedPs3000;
    ASSERT_EQ(run({"configure", "--name", "Kasa", "--model", "PS3000|Novitus", "--medium", "COM1"}), kExitOk);
  }
  void TearDown() override {
    std::fclose(out);
    dob::os::resetRegistryStore();
  }

  // Taken by value, so the caller's vector is unchanged; the appended --store keeps every run on
  // the test's own devices.ini.
  int run(std::vector<std::string> arguments) {
    arguments.push_back("--store=" + (folder / "devices.ini").string());
    return runDobhost(arguments, context);
  }
  // Rewinds and reads to the end, so each call returns all output since SetUp, including the
  // configure run. The position is left at the end, so later writes append.
  std::string output() {
    std::fflush(out);
    std::rewind(out);
    std::string text;
    char buffer[1024];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, out)) > 0) text.append(buffer, n);
    return text;
  }

  testing::TempFolder folder;
  SavedEnvironment registry{"DOBMAR_REGISTRY"};
  SavedEnvironment runtime{"XDG_RUNTIME_DIR"};
  CommandContext context;
  std::FILE* out = nullptr;
};

TEST_F(RemoteDobhostTest, GoodsStatusAndProgressCrossTheProcessBoundary) {
  // The third record has an empty Ceny column; the expected counts are 2 succeeded and 1 failed.
  testing::writeText(folder / "towary.csv",
                     "Id;KodPLU;Nazwa;VAT;Ceny\n1;10;\xC5\x81osoś;1;1:29.99\n2;11;Chleb;2;1:4.50\n"
                     "3;12;Bez ceny;1;\n");
  EXPECT_EQ(run({"send", "--device", "1", "--goods", (folder / "towary.csv").string()}), kExitOk) << output();
  const std::string text = output();
  EXPECT_NE(text.find("progress 3/3"), std::string::npos) << text;
  EXPECT_NE(text.find("powodzenia 2, niepowodzenia 1"), std::string::npos) << text;
  EXPECT_NE(text.find("Koniec (ostrze\xC5\xBC" "enie): [W 0x40000071] Brak towar\xC3\xB3w"), std::string::npos) << text;
}

TEST_F(RemoteDobhostTest, ImportAndSalesFilesAreWritten) {
  // import.csv does not exist beforehand; the import writes it with the two goods checked below.
  EXPECT_EQ(run({"import", "--device", "1", "--goods", (folder / "import.csv").string()}), kExitOk) << output();
  std::vector<GoodsRecord> goods;
  std::string error;
  ASSERT_TRUE(loadGoodsFile(folder / "import.csv", {}, goods, error)) << error;
  ASSERT_EQ(goods.size(), 2u);
  EXPECT_EQ(goods[1].name, "Towar 30 \xB3\xF3" "d\x9F");
  EXPECT_EQ(run({"sales", "--device", "1", "--out", folder.path().string()}), kExitOk) << output();
  EXPECT_NE(testing::readText(folder / "obroty.csv").find("\n1;10;1;3.00;"), std::string::npos);
}

// Runs the real program as a child process, whose exit status should follow the final status.
// After the medium is changed to COM9 the test fails, and the --driver DodAZ run gives
// kExitNoDriver.
TEST_F(RemoteDobhostTest, TheProgramGivesTheFinalStatusAsItsExitStatus) {
  std::error_code ec;
  auto status = dob::os::runProcess(
      {DOBHOST_PROGRAM, {"test", "--device", "Kasa", "--store", (folder / "devices.ini").string()}, folder.path()}, ec);
  ASSERT_TRUE(status.has_value()) << ec.message();
  EXPECT_EQ(*status, kExitOk);
  // Run in-process, this writes the same store that the next child process reads.
  ASSERT_EQ(run({"configure", "--device", "1", "--medium", "COM9"}), kExitOk);
  status = dob::os::runProcess(
      {DOBHOST_PROGRAM, {"test", "--device", "Kasa", "--store", (folder / "devices.ini").string()}, folder.path()}, ec);
  ASSERT_TRUE(status.has_value()) << ec.message();
  EXPECT_EQ(*status, kExitOperationFailed);
  status = dob::os::runProcess(
      {DOBHOST_PROGRAM, {"test", "--device", "Kasa", "--driver", "DodAZ", "--store", (folder / "devices.ini").string()},
       folder.path()},
      ec);
  ASSERT_TRUE(status.has_value()) << ec.message();
  EXPECT_EQ(*status, kExitNoDriver);
}

}  // namespace
}  // namespace dob::host
