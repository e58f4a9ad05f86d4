// The configuration dialogs of a device's driver, as the host calls them.
//
// The dialog object is reached the way the driver registered it: the device's installed model lies under a
// driver key named by the CLSID of the driver's card object, and the card (DobUFWizytowkaDrv, in the driver's
// dialog library) names the class of the dialog object (DialogCLSID). Both are in-process objects, so any
// driver whose dialog library is registered is reached the same way.
//
// A dialog call advises the host's objects on the dialog object's six connection points: the device's
// configuration (read, and written back by the dialogs), the host's other configurations, and the host's
// driver operations for each device kind, whose every call runs one operation of the device's driver.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/configuration.h"
#include "host/installed.h"
#include "host/session.h"
#include "interfaces/idobuf.h"
#include "platform/com/comptr.h"
#include "platform/com/connpt_interfaces.h"
#include "platform/com/object.h"

namespace dob::host {

// Runs one operation of the device's driver for a dialog; S_OK when it ended well.
using DriverOperationRunner = std::function<HRESULT(Operation operation, int32_t argument)>;

// The host's operations object of the dialogs (DobKFDrvOperacje, DobDFDrvOperacje, DobWEDrvOperacje).
class HostDriverOperations final
    : public dob::com::ComObject<HostDriverOperations, DobKFDrvOperacje, DobDFDrvOperacje, DobWEDrvOperacje> {
 public:
  using InterfaceMap =
      dob::com::InterfaceMap<dob::com::Expose<IUnknown, DobKFDrvOperacje>, dob::com::Expose<DobKFDrvOperacje>,
                             dob::com::Expose<DobDFDrvOperacje>, dob::com::Expose<DobWEDrvOperacje>,
                             dob::com::Expose<DobDrvOperacje, DobKFDrvOperacje>>;

  explicit HostDriverOperations(DriverOperationRunner run) : run_(std::move(run)) {}

  HRESULT WyczyscListeIdDobUF() override { return S_OK; }
  HRESULT DodajDoListyIdDobUF(std::int32_t) override { return S_OK; }
  HRESULT put_ParentWindow(HWND_LOCAL) override { return S_OK; }
  HRESULT TestujPolaczenie() override { return run_(Operation::TestConnection, 0); }
  HRESULT OdczytajParam() override { return run_(Operation::ReadParameters, 0); }
  HRESULT Autokonfiguracja() override { return run_(Operation::AutoConfigure, 0); }
  HRESULT FunkcjaSpecjalna(std::int32_t nr) override { return run_(Operation::SpecialFunction, nr); }
  HRESULT PrzeslijTowary() override { return run_(Operation::SendGoods, 0); }
  HRESULT ZmienTowary() override { return run_(Operation::ChangePrices, 0); }
  HRESULT UsunTowary() override { return run_(Operation::DeleteGoods, 0); }
  HRESULT ImportujTowary() override { return run_(Operation::ImportGoods, 0); }
  HRESULT SprawdzTowary(PARAM_SPRAWDZ_PLU co) override { return run_(Operation::CheckGoods, co); }
  HRESULT OdbierzSprzedaz() override { return run_(Operation::ReceiveSales, 0); }
  HRESULT TowarySprawdz() override { return run_(Operation::CheckGoods, 255); }
  HRESULT DrukujFiskalnieDokument(std::int32_t) override { return E_NOTIMPL; }
  HRESULT RaportFiskalny() override { return run_(Operation::FiscalReport, 0); }

 private:
  DriverOperationRunner run_;
};

// The installed model a configuration names ("model|producer", or a driver's own model), letter case ignored;
// nullptr when none.
const InstalledModelEntry* findInstalledModel(const std::vector<InstalledModelEntry>& installed, const std::string& model);

// The dialog object of the device's driver. An HRESULT and a text (UTF-8) saying why when it cannot be had.
HRESULT createDeviceDialog(const DeviceConfiguration& device, const std::vector<InstalledModelEntry>& installed,
                           dob::com::ComPtr<DobUFDrvDlg>& dialog, std::string& error);

// One special function a device model offers: its number and its name (code page 1250), as its driver's card says.
struct SpecialFunctionEntry {
  int32_t number = 0;
  std::string name;
};
// The special functions of the device's model, from its driver's card (in the driver's dialog library). An HRESULT
// and a text (UTF-8) saying why when the card cannot be had.
HRESULT modelSpecialFunctions(const DeviceConfiguration& device, const std::vector<InstalledModelEntry>& installed,
                              std::vector<SpecialFunctionEntry>& functions, std::string& error);

// One call of a dialog object: the host's objects advised for its duration.
class DialogCall {
 public:
  DialogCall(StoreFile& store, int32_t deviceId, DriverOperationRunner run);
  ~DialogCall();
  DialogCall(const DialogCall&) = delete;
  DialogCall& operator=(const DialogCall&) = delete;

  // Advises the host's objects on the dialog object's points; a failure of any of them is returned.
  HRESULT advise(DobUFDrvDlg* dialog);
  void unadvise();
  // How many driver operations the dialogs have asked for so far (run or not).
  int driverCalls() const { return *driverCalls_; }
  // The configuration the dialogs read and write back: what the store file could not take of it, and what it wrote
  // over another process's values.
  HostConfiguration& configuration() const { return *configuration_; }

 private:
  struct Advice {
    dob::com::ComPtr<IConnectionPoint> point;
    DWORD cookie = 0;
  };
  dob::com::ComPtr<HostConfiguration> configuration_;  // also the writer (DobUFKonfiguracjaUzytkownika)
  dob::com::ComPtr<DobUFKonfiguracjeInne> others_;
  dob::com::ComPtr<DobKFDrvOperacje> operations_;  // also the other kinds' operations
  std::vector<Advice> advised_;
  std::shared_ptr<int> driverCalls_ = std::make_shared<int>(0);  // shared with the operations object's runner
};

}  // namespace dob::host
