// The configuration dialogs of a device's driver (see dialogs.h).
#include "host/dialogs.h"

#include "host/comhelpers.h"
#include "host/otherconfigurations.h"
#include "platform/com/bstr.h"
#include "platform/com/com.h"
#include "platform/text/casefold.h"
#include "platform/text/codepage.h"

namespace dob::host {

// Scans in order and returns the first entry whose installed model name equals the given name,
// case ignored under code page 1250, so a duplicate later in the list is never found. The pointer
// points into the vector and is valid only while the vector is unchanged.
const InstalledModelEntry* findInstalledModel(const std::vector<InstalledModelEntry>& installed, const std::string& model) {
  for (const InstalledModelEntry& entry : installed) {
    if (dob::text::equalsNoCase1250(installedModelName(entry), model)) return &entry;
  }
  return nullptr;
}

namespace {

// The card of the device's driver (DobUFWizytowkaDrv, in the driver's dialog library).
HRESULT createDriverCard(const DeviceConfiguration& device, const std::vector<InstalledModelEntry>& installed,
                         dob::com::ComPtr<DobUFWizytowkaDrv>& card, std::string& error) {
  const InstalledModelEntry* model = findInstalledModel(installed, device.model);
  // A model that is not installed and a key that is not a class id both return
  // REGDB_E_CLASSNOTREG. Only the error text tells them apart.
  if (model == nullptr) {
    error = "the model '" + dob::text::cp1250ToUtf8(device.model) + "' is not installed";
    return REGDB_E_CLASSNOTREG;
  }
  const auto cardClass = dob::com::parseGuid(model->cardClsid);
  if (!cardClass) {
    error = "the driver key " + model->cardClsid + " is not a class id";
    return REGDB_E_CLASSNOTREG;
  }
  // The HRESULT is returned as it is. The error text is set only on failure and is left untouched
  // on success.
  const HRESULT hr = CoCreateInstance(*cardClass, nullptr, CLSCTX_INPROC_SERVER,
                                      dob::com::iidOf<DobUFWizytowkaDrv>(), card.putVoid());
  if (FAILED(hr)) {
    const KnownDriver* driver = driverOfModel(*model);
    error = "the driver's card " + model->cardClsid + " cannot be made";
    // Only a known driver that has a dialogs file gets the exact registration command. Other
    // unregistered classes get the generic hint, and any other failure gets just the base text.
    if (hr == REGDB_E_CLASSNOTREG && driver != nullptr && driver->dialogsFile != nullptr) {
      error += ": the driver's dialog library is not registered; register it with: " + dialogsRegistrationCommand(*driver);
    } else if (hr == REGDB_E_CLASSNOTREG) {
      error += ": the driver's dialog library is not registered (dobregsvr LIBRARY registers it)";
    }
  }
  return hr;
}

}  // namespace

HRESULT createDeviceDialog(const DeviceConfiguration& device, const std::vector<InstalledModelEntry>& installed,
                           dob::com::ComPtr<DobUFDrvDlg>& dialog, std::string& error) {
  dob::com::ComPtr<DobUFWizytowkaDrv> card;
  HRESULT hr = createDriverCard(device, installed, card, error);
  if (FAILED(hr)) return hr;
  dob::com::Bstr text;
  hr = card->get_DialogCLSID(text.put());
  // The text is parsed only when get_DialogCLSID succeeded. A failed call and text that is not a
  // GUID both leave dialogClass empty.
  const auto dialogClass = SUCCEEDED(hr) ? dob::com::parseGuid(text.toCp1250()) : std::nullopt;
  if (!dialogClass) {
    error = "the driver's card names no dialog class";
    // The card's own failure code is passed on if there is one; otherwise REGDB_E_CLASSNOTREG is
    // returned.
    return FAILED(hr) ? hr : REGDB_E_CLASSNOTREG;
  }
  hr = CoCreateInstance(*dialogClass, nullptr, CLSCTX_INPROC_SERVER, dob::com::iidOf<DobUFDrvDlg>(), dialog.putVoid());
  if (FAILED(hr)) error = "the dialog object " + text.toCp1250() + " cannot be made";
  return hr;
}

HRESULT modelSpecialFunctions(const DeviceConfiguration& device, const std::vector<InstalledModelEntry>& installed,
                              std::vector<SpecialFunctionEntry>& functions, std::string& error) {
  // The list is cleared first, so a caller sees an empty list on every failure path.
  functions.clear();
  dob::com::ComPtr<DobUFWizytowkaDrv> card;
  HRESULT hr = createDriverCard(device, installed, card, error);
  if (FAILED(hr)) return hr;
  // createDriverCard succeeded, so the same lookup has already found this model and the pointer is
  // not null here.
  const std::string model = installedModelName(*findInstalledModel(installed, device.model));
  dob::com::ComPtr<DobUFWizytowkaUF> modelCard;
  const dob::com::Bstr modelText = dob::com::Bstr::fromCp1250(model);
  hr = card->Wczytaj(modelText.get(), modelCard.put());
  dob::com::ComPtr<DobUFFunSpecInfo> list;
  // FunSpecInfo is asked for only when Wczytaj succeeded and returned a model card.
  if (SUCCEEDED(hr) && modelCard) hr = modelCard->get_FunSpecInfo(list.put());
  if (FAILED(hr) || !list) {
    error = "the driver's card does not describe the model '" + dob::text::cp1250ToUtf8(model) + "'";
    // A success HRESULT with no list becomes E_FAIL.
    return FAILED(hr) ? hr : E_FAIL;
  }
  VARIANT_BOOL past = VARIANT_FALSE;
  // Bounded: a card's list is a handful of functions; one that never ends is the card's fault, not a hang here.
  constexpr size_t kMostFunctions = 256;
  // Pierwszy starts the walk and get_CzyOstatni reports being past the end. The walk stops when
  // that query fails, when it is past the end, or at 256 entries, and in each case returns S_OK
  // with the entries read so far.
  for (list->Pierwszy(); SUCCEEDED(list->get_CzyOstatni(&past)) && past == VARIANT_FALSE && functions.size() < kMostFunctions;
       list->Nastepny()) {
    SpecialFunctionEntry entry;
    dob::com::Bstr name;
    // A failed read of one entry ends the walk but keeps the earlier entries.
    if (FAILED(list->get_Id(&entry.number)) || FAILED(list->get_Nazwa(name.put()))) break;
    entry.name = name.toCp1250();
    functions.push_back(std::move(entry));
  }
  return S_OK;
}

DialogCall::DialogCall(StoreFile& store, int32_t deviceId, DriverOperationRunner run) {
  // driverCalls_ is set by its member initializer before this body runs, so the lambda copies a
  // live shared counter.
  configuration_ = makeObject<HostConfiguration, DobUFKonfiguracja>(store, deviceId);
  dob::com::createObject<OtherConfigurations>(others_.put(), store.store(), *store.store().findDevice(deviceId));
  dob::com::createObject<HostDriverOperations>(
      operations_.put(), [calls = driverCalls_, run = std::move(run)](Operation operation, int32_t argument) {
        // The count is raised before the operation runs, so failed operations are counted too.
        ++*calls;
        return run(operation, argument);
      });
}

// Disconnecting here releases the host objects from the dialog's connection points when the call
// ends.
DialogCall::~DialogCall() { unadvise(); }

HRESULT DialogCall::advise(DobUFDrvDlg* dialog) {
  dob::com::ComPtr<IConnectionPointContainer> container;
  HRESULT hr = dialog->QueryInterface(dob::com::iidOf<IConnectionPointContainer>(), container.putVoid());
  if (FAILED(hr)) return hr;
  struct Sink {
    IID iid;
    IUnknown* object;
  };
  // One configuration object serves both configuration points, and one operations object serves
  // all three operation kinds.
  const Sink sinks[] = {
      {dob::com::iidOf<DobUFKonfiguracja>(), static_cast<DobUFKonfiguracja*>(configuration_.get())},
      {dob::com::iidOf<DobUFKonfiguracjaUzytkownika>(), static_cast<DobUFKonfiguracja*>(configuration_.get())},
      {dob::com::iidOf<DobUFKonfiguracjeInne>(), others_.get()},
      {dob::com::iidOf<DobKFDrvOperacje>(), operations_.get()},
      {dob::com::iidOf<DobDFDrvOperacje>(), operations_.get()},
      {dob::com::iidOf<DobWEDrvOperacje>(), operations_.get()},
  };
  for (const Sink& sink : sinks) {
    Advice advice;
    // Points that the dialog does not offer are skipped without failing.
    if (FAILED(container->FindConnectionPoint(sink.iid, advice.point.put()))) continue;
    hr = advice.point->Advise(sink.object, &advice.cookie);
    // The first failed Advise is returned at once. Points advised before it stay in advised_ until
    // unadvise or the destructor disconnects them.
    if (FAILED(hr)) return hr;
    advised_.push_back(std::move(advice));
  }
  return S_OK;
}

void DialogCall::unadvise() {
  // Unadvise results are ignored. Clearing the list makes a second call, such as the destructor's
  // after an explicit unadvise, do nothing.
  for (auto& advice : advised_) advice.point->Unadvise(advice.cookie);
  advised_.clear();
}

}  // namespace dob::host
