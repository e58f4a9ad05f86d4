// dobhost with --factory: the driver object comes from the driver factory (kuznia, registered in a private
// registry), which holds the cash-register driver's double from its local server; on a named computer through a
// stand-in for the ssh program that runs the bridge directly.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "configlibs/registerconfig/registerconfig.h"
#include "host/commands.h"
#include "host/factorydriver.h"
#include "host/tests/testutil.h"
#include "interfaces/idobuf.h"
#include "platform/com/remote/localserver.h"
#include "platform/com/server.h"
#include "platform/os/process.h"
#include "platform/os/registry.h"

namespace dob::com::remote {
// Called in SetUp before COM is initialized, the same order the driver double's server uses at its
// start.
void registerIDobUFMarshallers();
}

namespace dob::host {
namespace {

// Each test gets a private registry in a temporary folder, the factory registered in it, a device
// named Kasa configured, and every run's output in one temporary file.
class FactoryDobhostTest : public ::testing::Test {
 protected:
  // The order matters: the private registry must exist before kuznia -RegServer and the moniker
  // library write into it, and the device must be configured last, through the finished context.
  void SetUp() override {
    dob::com::remote::registerIDobUFMarshallers();
    InitVidUZCfg();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // ASSERT_NO_FATAL_FAILURE ends SetUp here when the registry helper failed, instead of
    // registering the factory into the wrong store.
    ASSERT_NO_FATAL_FAILURE(testing::useOwnRegistryWithDriverServer(folder.path(), DOBHOST_FAKE_SERVER));
    std::error_code error;
    // The process's exit status must be 0; when it could not start at all, the error's message
    // says why.
    ASSERT_EQ(dob::os::runProcess({KUZNIA_PROGRAM, {"-RegServer"}, {}}, error), 0) << error.message();
    ASSERT_EQ(dob::com::registerServerLibrary(KUZNIA_MONIKERS, true), S_OK);
    // Standard output and errors share one file, so output() sees both in the order they were
    // written.
    out = std::tmpfile();
    context.out = out;
    context.err = out;
    // Every driver dobhost opens goes through createFactoryDriver with the driver's CLSID and the
    // computer name; an empty name reaches this computer's factory, as the first test's moniker
    // shows.
    context.sharedFactory = [](const KnownDriver& driver, const std::string& computer, IUnknown** object,
                               std::string& error) { return createFactoryDriver(driver.clsid, computer, object, error); };
    context.installed = testing::installedPs3000;
    // Creates the device that the tests reach as "1" or by its name "Kasa".
    ASSERT_EQ(run({"configure", "--name", "Kasa", "--model", "PS3000|Novitus", "--medium", "COM1"}), kExitOk);
  }
  void TearDown() override {
    std::fclose(out);
    // These variables are set by the SSH test, so each is removed to keep it from reaching the
    // next test's runs.
    for (const char* name : {"DOBMAR_SSH", "FAKESSH_BRIDGE", "FAKESSH_BRIDGE_ARGS", "DOBMAR_REGISTRY", "XDG_RUNTIME_DIR"})
      ::unsetenv(name);
    dob::os::resetRegistryStore();
    CoUninitialize();
  }

  // Every run gets the store in the test's folder, the same store that SetUp's configure wrote.
  int run(std::vector<std::string> arguments) {
    arguments.push_back("--store=" + (folder / "devices.ini").string());
    return runDobhost(arguments, context);
  }
  std::string output() { return testing::readAll(out); }

  testing::TempFolder folder;
  CommandContext context;
  std::FILE* out = nullptr;
};

TEST_F(FactoryDobhostTest, TheDriverComesFromTheFactoryOnThisComputer) {
  EXPECT_EQ(run({"test", "--device", "1", "--factory"}), kExitOk) << output();
  EXPECT_NE(output().find("Wynik: "), std::string::npos) << output();
  EXPECT_EQ(factoryDriverName(CLSID_VidUZ, ""),
            u"clsid:0FE7AE69-956B-11D6-B97B-000102CD13C0:!FED75243-388C-11D9-AAE0-000C2963BED9");
}

// dobhost runs as a separate process, which inherits the variables set above: the fake ssh starts
// the bridge with the driver's CLSID as its argument.
TEST_F(FactoryDobhostTest, TheProgramReachesTheFactoryOfANamedComputer) {
  ::setenv("DOBMAR_SSH", FAKE_SSH, 1);
  ::setenv("FAKESSH_BRIDGE", BRIDGE_PROGRAM, 1);
  ::setenv("FAKESSH_BRIDGE_ARGS", "0FE7AE69-956B-11D6-B97B-000102CD13C0", 1);
  std::error_code error;
  const auto store = (folder / "devices.ini").string();
  auto status = dob::os::runProcess(
      {DOBHOST_PROGRAM, {"test", "--device", "Kasa", "--factory", "kasa-2", "--store", store}, folder.path()}, error);
  // An empty status means the program did not start; the error then says why.
  ASSERT_TRUE(status.has_value()) << error.message();
  EXPECT_EQ(*status, kExitOk);
  EXPECT_EQ(factoryDriverName(CLSID_VidUZ, "kasa-2"),
            u"KuzniaInstance:kasa-2:clsid:0FE7AE69-956B-11D6-B97B-000102CD13C0:!FED75243-388C-11D9-AAE0-000C2963BED9");
}

// Each name is refused twice: by dobhost's command line with kExitUsage, and by
// createFactoryDriver itself with MK_E_SYNTAX, whatever its caller.
TEST_F(FactoryDobhostTest, ANameThatIsNoComputerIsRefusedBeforeAnythingStarts) {
  // Nor a text that would compose further monikers after the computer's: a wrong command line.
  for (const std::string name : {"-oProxyCommand=x", "name:clsid:0FE7AE69-956B-11D6-B97B-000102CD13C0:!x",
                                 "kasa 2", "kasa@2", "kasa!2"}) {
    EXPECT_EQ(run({"test", "--device", "1", "--factory=" + name}), kExitUsage) << name;
    EXPECT_NE(output().find("--factory: '" + name + "' is not a computer name (a host name"), std::string::npos)
        << output();
    // The binding refuses it too, whoever calls it.
    IUnknown* object = nullptr;
    std::string error;
    EXPECT_EQ(createFactoryDriver(CLSID_VidUZ, name, &object, error), MK_E_SYNTAX);
    EXPECT_EQ(error, "'" + name + "' is not a computer name (a host name: letters, digits, '-' and '.', not starting "
                     "with '-')");
  }
  // The help shows that the computer after --factory is optional.
  EXPECT_EQ(run({"test", "--help"}), kExitOk);
  EXPECT_NE(output().find("--factory [COMPUTER]"), std::string::npos) << output();
}

// What is not registered is named with the command that registers it, in the installed layout.
TEST_F(FactoryDobhostTest, AnUnregisteredFactoryOrMonikerIsNamedWithTheCommandThatRegistersIt) {
  // With the factory unregistered, a run on this computer ends with kExitNoDriver and a message
  // naming the command that registers it.
  std::error_code error;
  ASSERT_EQ(dob::os::runProcess({KUZNIA_PROGRAM, {"-UnregServer"}, {}}, error), 0) << error.message();
  EXPECT_EQ(run({"test", "--device", "1", "--factory"}), kExitNoDriver);
  EXPECT_NE(output().find("dobhost: the VidUZ driver cannot be had from the driver factory: the driver factory is not "
                          "registered here; register it with: drivers/kuznia -RegServer (80040154)"),
            std::string::npos)
      << output();
  // Now the moniker library is unregistered as well, and a run on a named computer reports the
  // moniker with its own registering command.
  ASSERT_EQ(dob::com::registerServerLibrary(KUZNIA_MONIKERS, false), S_OK);
  EXPECT_EQ(run({"test", "--device", "1", "--factory", "kasa-2"}), kExitNoDriver);
  EXPECT_NE(output().find("the moniker that reaches the factory on kasa-2 (over SSH) is not registered here; register "
                          "it with: bin/dobregsvr drivers/kuzniamonikers.so"),
            std::string::npos)
      << output();
}

}  // namespace
}  // namespace dob::host
