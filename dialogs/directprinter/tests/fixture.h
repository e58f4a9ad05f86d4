// What the directprinterdialogs tests share: the module object of the test program, a host store with one
// direct-printer device in a private folder, the host's configuration object over it, and a script of prompts.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "configlibs/directprinterconfig/configthermal.h"
#include "dialogs/universal/library.h"
#include "host/configuration.h"
#include "platform/com/bstr.h"
#include "platform/com/com.h"
#include "platform/com/comptr.h"
#include "platform/os/prompt.h"
#include "platform/os/tests/testutil.h"
#include "platform/ui/dialog.h"

namespace thermaldlg_test {

// The test program as a build of directprinterdialogs.
dob::dialogs::DialogLibrary& testLibrary();

inline std::string text(BSTR value) {
  std::string cp1250 = dob::com::cp1250FromBstr(value);
  SysFreeString(value);
  return cp1250;
}

// The settings record of a direct printer as bytes.
inline std::vector<uint8_t> recordBytes(const thermal::CCzConfigDataThermal& record) {
  std::vector<uint8_t> bytes(thermal::CCzConfigDataThermal::kSize);
  record.toBytes(bytes.data());
  return bytes;
}

class ThermalDialogTest : public ::testing::Test {
protected:
  void SetUp() override {
    testLibrary();
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  }
  void TearDown() override {
    dob::ui::setDialogRunner(std::move(m_runner));
    m_hosts.clear();
    CoUninitialize();
  }

  // A store holding one direct printer of the model `uf` (id 1), and another device named "Zaj\xEAta".
  void makeStore(const std::string& uf, const thermal::CCzConfigDataThermal& record) {
    dob::host::HostStore store = dob::host::HostStore::withDefaults();
    dob::host::DeviceConfiguration device;
    device.id = 1;
    device.name = "Drukarka w sklepie";
    device.model = uf;
    device.driver = "Thermal";
    device.computer = "KASA1";
    device.medium = "COM2";
    device.dataFolder = (m_folder / "dane").string();
    std::filesystem::create_directories(device.dataFolder);
    device.settings = recordBytes(record);
    device.vatMap = {{'A', 1, 0}, {'B', 2, 0}};
    store.devices.push_back(device);
    dob::host::DeviceConfiguration other;
    other.id = 2;
    other.name = "Zaj\xEAta";
    other.model = uf;
    other.dataFolder = device.dataFolder;
    store.devices.push_back(other);
    std::filesystem::create_directories(storePath().parent_path());
    std::string error;
    ASSERT_TRUE(dob::host::saveStore(storePath(), store, error)) << error;
  }
  // In a folder of its own, which a test may take away to make the host's writes fail.
  std::filesystem::path storePath() const { return m_folder / "host" / "devices.ini"; }

  // The host's configuration object of device 1, over its own reading of the store.
  dob::com::ComPtr<dob::host::HostConfiguration> hostConfiguration() {
    m_hosts.push_back(std::make_unique<dob::host::StoreFile>(storePath()));
    std::string error;
    EXPECT_TRUE(m_hosts.back()->load(false, error)) << error;
    dob::com::ComPtr<DobUFKonfiguracja> host;
    EXPECT_EQ(dob::com::createObject<dob::host::HostConfiguration>(host.put(), *m_hosts.back(), 1), S_OK);
    return dob::com::ComPtr<dob::host::HostConfiguration>(static_cast<dob::host::HostConfiguration*>(host.get()));
  }
  // Device 1 as the store file holds it now.
  dob::host::DeviceConfiguration stored() const {
    dob::host::StoreFile file(storePath());
    std::string error;
    EXPECT_TRUE(file.load(false, error)) << error;
    const dob::host::DeviceConfiguration* device = file.store().findDevice(1);
    return device != nullptr ? *device : dob::host::DeviceConfiguration{};
  }
  thermal::CCzConfigDataThermal storedRecord() const {
    thermal::CCzConfigDataThermal record;
    const dob::host::DeviceConfiguration device = stored();
    if (device.settings.size() == thermal::CCzConfigDataThermal::kSize) record.fromBytes(device.settings.data());
    return record;
  }

  void script(std::function<int(dob::ui::DialogModel&)> runner) {
    dob::ui::DialogRunner previous = dob::ui::setDialogRunner(std::move(runner));
    if (!m_scripted) m_runner = std::move(previous);
    m_scripted = true;
  }

  dob::os::testing::TempFolder m_folder;
  dob::os::PromptRecorder prompts;

private:
  std::vector<std::unique_ptr<dob::host::StoreFile>> m_hosts;
  dob::ui::DialogRunner m_runner;
  bool m_scripted = false;
};

// A record with every setting different from the defaults.
inline thermal::CCzConfigDataThermal sampleRecord() {
  thermal::CCzConfigDataThermal record;
  record.predkosc = 19200;
  record.oznaczenieTerminala = "T01";
  record.linie = {"Zapraszamy", "ponownie", ""};
  record.drukowanieNiefiskalnychNaOryginale = true;
  record.otwieranieSzuflady = true;
  record.kontrolaDatyICzasu = false;
  record.drukowanieRabatow = true;
  record.drukowanieNumeruTransakcji = false;
  record.drukowanieJednostekMiar = true;
  record.drukowanieFormPlatnosci = false;
  record.czasPotwierdzenia = 5;
  record.czasPrzedOtwarciemSzuflady = 300;
  record.raportOkresowyOd = 1700000000;
  record.raportOkresowyDo = 1700600000;
  return record;
}

}  // namespace thermaldlg_test
