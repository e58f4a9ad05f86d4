// The listing of installed drivers and models, read from a private registry file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>

#include "host/commands.h"
#include "host/installed.h"
#include "host/tests/testutil.h"
#include "interfaces/idobuf.h"
#include "platform/os/registry.h"

namespace dob::host {
namespace {

class InstalledTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Saves the variable as it was before the test; nullopt stands for "unset", so TearDown can
    // remove the variable rather than leave it set to an empty string.
    const char* previous = std::getenv("DOBMAR_REGISTRY");
    previous_ = previous != nullptr ? std::optional<std::string>(previous) : std::nullopt;
    setenv("DOBMAR_REGISTRY", (folder / "registry.db").c_str(), 1);
    // The registry store is reset once the variable names this test's file. TearDown resets it
    // again after restoring the variable.
    dob::os::resetRegistryStore();
  }
  void TearDown() override {
    if (previous_) setenv("DOBMAR_REGISTRY", previous_->c_str(), 1);
    else unsetenv("DOBMAR_REGISTRY");
    dob::os::resetRegistryStore();
  }
  // Creates the key and writes one REG_SZ value. A null name writes the key's default value. A
  // failed ASSERT here ends only this helper, not the calling test.
  static void setText(HKEY root, const std::string& path, const char* name, const std::string& value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // The size counts the terminating NUL, so "4.0" is written as 4 bytes.
    ASSERT_EQ(RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                             static_cast<DWORD>(value.size() + 1)),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }

  testing::TempFolder folder;
  std::optional<std::string> previous_;
};

TEST_F(InstalledTest, ListsRegisteredServersAndInstalledModels) {
  const std::string clsid = dob::com::guidToString(CLSID_VidUZ);
  setText(HKEY_CLASSES_ROOT, "CLSID\\" + clsid + "\\LocalServer32", nullptr, "/opt/dob/registerserver");
  const std::string printer = dob::com::guidToString(CLSID_ZovED);
  setText(HKEY_CLASSES_ROOT, "CLSID\\" + printer + "\\InprocServer32", nullptr, "/opt/dob/printerdriver.drx");
  const std::string driverKey = "Software\\Dobmar\\Ziverarero2\\KF\\{11111111-2222-3333-4444-555555555555}";
  setText(HKEY_LOCAL_MACHINE, driverKey, "Wersja", "4.0");
  // The value name carries "model|producer" and its data is empty. This gives model PS3000 and
  // producer Novitus below.
  setText(HKEY_LOCAL_MACHINE, driverKey + "\\ModeleUni", "PS3000|Novitus", "");
  // A name without "|" leaves the producer empty, and the value's data becomes the model's
  // descriptor.
  setText(HKEY_LOCAL_MACHINE, driverKey + "\\ModeleUni", "Bez producenta", "/opt/dob/opis.xml");
  // A driver with models of its own.
  const std::string ownKey = "Software\\Dobmar\\Ziverarero2\\Drukarki fiskalne\\{66666666-2222-3333-4444-555555555555}";
  setText(HKEY_LOCAL_MACHINE, ownKey, "Wersja", "3.8.3");
  setText(HKEY_LOCAL_MACHINE, ownKey + "\\Modele", "POSNET THERMAL 2001", "");

  const auto drivers = registeredDrivers();
  // Four drivers come back though only two servers are registered. Entries 1 and 3 have no server,
  // so the list follows knownDrivers() rather than the registry.
  ASSERT_EQ(drivers.size(), 4u);
  EXPECT_EQ(drivers[0].name, "VidUZ");
  EXPECT_EQ(drivers[0].server, "/opt/dob/registerserver");
  EXPECT_TRUE(drivers[0].localServer);
  EXPECT_EQ(drivers[1].server, "");
  EXPECT_EQ(drivers[2].name, "ZovED");  // the in-process fiscal-printer driver
  EXPECT_EQ(drivers[2].server, "/opt/dob/printerdriver.drx");
  EXPECT_FALSE(drivers[2].localServer);
  EXPECT_EQ(drivers[3].name, "Thermal");  // the direct fiscal-printer driver, not registered here
  EXPECT_EQ(drivers[3].server, "");

  const auto models = installedModels();
  // Each model takes the Wersja of its driver key: 3.8.3 for the Modele entry, 4.0 for both
  // ModeleUni entries.
  ASSERT_EQ(models.size(), 3u);
  // The kinds in the registry's order ("Drukarki fiskalne" before "KF").
  EXPECT_EQ(models[0].model, "POSNET THERMAL 2001");
  EXPECT_EQ(models[0].producer, "");
  EXPECT_EQ(models[0].version, "3.8.3");
  EXPECT_EQ(models[0].kindFolder, "Drukarki fiskalne");
  EXPECT_EQ(models[1].model, "PS3000");
  EXPECT_EQ(models[1].producer, "Novitus");
  EXPECT_EQ(models[1].version, "4.0");
  EXPECT_EQ(models[1].kindFolder, "KF");
  EXPECT_EQ(models[2].model, "Bez producenta");
  EXPECT_EQ(models[2].producer, "");
  EXPECT_EQ(models[2].descriptor, "/opt/dob/opis.xml");
  // The lookup ignores letter case and returns a pointer into knownDrivers(), so identity is
  // compared, not a copy.
  EXPECT_EQ(findKnownDriver("viduz"), &knownDrivers()[0]);
  EXPECT_EQ(findKnownDriver("thermal"), &knownDrivers()[3]);
  EXPECT_EQ(findKnownDriver("other"), nullptr);
  // The installed driver folder: where the registered server lies.
  EXPECT_EQ(installedDriverFolder("VidUZ"), "/opt/dob");
  EXPECT_EQ(installedDriverFolder("DodAZ"), "");
}

TEST_F(InstalledTest, PortNamesAreShownAndSetInTheRegistry) {
  // Output and errors share one temporary file, so their order in the combined text is checked
  // too.
  std::FILE* out = std::tmpfile();
  CommandContext context;
  context.out = out;
  context.err = out;
  // With no mapping stored, COM4 is shown as /dev/ttyS3, one below its number.
  EXPECT_EQ(runDobhost({"port", "--name", "COM4"}, context), kExitOk);
  EXPECT_EQ(runDobhost({"port", "--name", "COM3", "--path", "/dev/ttyUSB7"}, context), kExitOk);
  // A lower-case name reads the mapping set on the line before and is echoed as given.
  EXPECT_EQ(runDobhost({"port", "--name", "com3"}, context), kExitOk);
  // A relative device path is refused with a usage exit, and nothing is stored.
  EXPECT_EQ(runDobhost({"port", "--name", "COM3", "--path", "ttyUSB7"}, context), kExitUsage);
  EXPECT_EQ(runDobhost({"port", "--name", "LPT1"}, context), kExitUsage);
  std::fflush(out);
  std::rewind(out);
  std::string text;
  // The whole file is read back after the rewind, one byte at a time.
  for (int c; (c = std::fgetc(out)) != EOF;) text += static_cast<char>(c);
  std::fclose(out);
  EXPECT_EQ(text, "COM4 is /dev/ttyS3\nCOM3 is /dev/ttyUSB7\ncom3 is /dev/ttyUSB7\n"
                  "dobhost: --path: expected an absolute device path\n"
                  "dobhost: --name: expected a port name COM1 ... COM256\n");
}

}  // namespace
}  // namespace dob::host
