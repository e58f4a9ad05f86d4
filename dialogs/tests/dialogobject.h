// The dialog object of the test program (a build of registerdialogs) with a host configuration in a store file
// of the test folder, and a script of the dialogs the user sees.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dialogs/tests/advise.h"
#include "dialogs/tests/fixture.h"
#include "dialogs/universal/unidlg.h"
#include "host/configuration.h"
#include "platform/com/comptr.h"
#include "platform/com/connpt_interfaces.h"
#include "platform/ui/dialog.h"

namespace dialogs_test {

using namespace dob::dialogs;
using dob::com::ComPtr;

class DialogObjectTest : public DialogTest {
protected:
  void SetUp() override {
    DialogTest::SetUp();
    install("Elzab|Dobmar", "");
    ASSERT_EQ(dob::com::createObject<CUniDlg>(dialog_.put()), S_OK);
  }
  void TearDown() override {
    dialog_ = nullptr;
    dob::ui::setDialogRunner(std::move(runner_));
    DialogTest::TearDown();
  }

  // A host configuration of `model` in a store file of the test folder; `edit` changes the device first.
  ComPtr<DobUFKonfiguracja> hostConfiguration(const std::string& uf,
                                              const std::function<void(dob::host::DeviceConfiguration&)>& edit = {}) {
    dob::host::HostStore store = dob::host::HostStore::withDefaults();
    dob::host::DeviceConfiguration device;
    device.id = 1;
    device.name = "Kasa w sklepie";
    device.model = uf;
    device.dataFolder = (folder_ / "dane").string();
    std::filesystem::create_directories(device.dataFolder);  // a folder the host names must exist
    if (edit) edit(device);
    store.devices.push_back(device);
    std::string error;
    EXPECT_TRUE(dob::host::saveStore(folder_ / "devices.ini", store, error)) << error;
    stores_.push_back(std::make_unique<dob::host::StoreFile>(folder_ / "devices.ini"));
    EXPECT_TRUE(stores_.back()->load(false, error)) << error;
    ComPtr<DobUFKonfiguracja> host;
    EXPECT_EQ(dob::com::createObject<dob::host::HostConfiguration>(host.put(), *stores_.back(), 1), S_OK);
    return host;
  }

  HRESULT advise(std::size_t point, IUnknown* sink, DWORD* cookie = nullptr) {
    return adviseDialog(dialog_.get(), point, sink, cookie);
  }

  void script(std::function<int(dob::ui::DialogModel&)> runner) { runner_ = dob::ui::setDialogRunner(std::move(runner)); }

  ComPtr<DobUFDrvDlg> dialog_;
  dob::ui::DialogRunner runner_;
  std::vector<std::unique_ptr<dob::host::StoreFile>> stores_;
};

}  // namespace dialogs_test
