#include "host/factorydriver.h"

#include "host/installed.h"
#include "interfaces/idobuf.h"
#include "platform/com/comptr.h"
#include "platform/com/computername.h"
#include "platform/com/moniker.h"

namespace dob::host {

namespace {

// The factory's class; items name drivers by their CLSID without braces.
std::u16string braceless(REFCLSID clsid) {
  const std::string text = dob::com::guidToString(clsid);
  return std::u16string(text.begin() + 1, text.end() - 1);
}

// "; register it with: COMMAND" for a driver the host knows; empty for another class.
std::string howToRegister(REFCLSID clsid) {
  for (const KnownDriver& driver : knownDrivers()) {
    if (driver.clsid == clsid) return "; register it with: " + driverRegistrationCommand(driver);
  }
  return std::string();
}

}  // namespace

std::u16string factoryDriverName(REFCLSID clsid, const std::string& computer) {
  std::u16string name;
  // The computer's bytes go in as they are: createFactoryDriver has taken only a host name.
  if (!computer.empty()) name = u"KuzniaInstance:" + std::u16string(computer.begin(), computer.end()) + u":";
  return name + u"clsid:" + braceless(CLSID_KuzniaClassFactory) + u":!" + braceless(clsid);
}

HRESULT createFactoryDriver(REFCLSID clsid, const std::string& computer, IUnknown** object, std::string& error) {
  *object = nullptr;
  // Checked before the name is composed: a computer text holding ':' would compose further monikers
  // ("name:clsid:...:!x" is no computer).
  if (!computer.empty() && !isComputer(computer)) {
    error = "'" + computer + "' is not a computer name (" + kComputerNameRule + ")";
    return MK_E_SYNTAX;
  }
  const std::string where = computer.empty() ? "on this computer" : "on " + computer + " (over SSH)";
  dob::com::ComPtr<IBindCtx> context;
  HRESULT hr = CreateBindCtx(0, context.put());
  if (FAILED(hr)) return hr;
  const std::u16string name = factoryDriverName(clsid, computer);
  ULONG eaten = 0;
  dob::com::ComPtr<IMoniker> moniker;
  hr = MkParseDisplayName(context.get(), name.c_str(), &eaten, moniker.put());
  if (FAILED(hr)) {
    error = "the moniker that reaches the factory " + where + " is not registered here; register it with: " +
            libraryRegistrationCommand("kuzniamonikers.so");
    return hr;
  }
  hr = moniker->BindToObject(context.get(), nullptr, IID_IUnknown, reinterpret_cast<void**>(object));
  if (hr == REGDB_E_CLASSNOTREG && computer.empty()) {
    error = registeredServer(CLSID_KuzniaClassFactory).empty()
                ? "the driver factory is not registered here; register it with: " + serverRegistrationCommand("kuznia")
                : "the factory " + where + " cannot make the driver: it is not registered" + howToRegister(clsid);
  } else if (hr == REGDB_E_CLASSNOTREG) {
    error = "the factory " + where + " or the driver there is not registered; register them there (drivers/kuznia "
            "-RegServer, and the driver's server)";
  } else if (FAILED(hr)) {
    error = "the factory " + where + " did not give the driver";
  }
  return hr;
}

bool isComputer(const std::string& name) {
  return dob::com::isComputerName(std::u16string(name.begin(), name.end()));
}

}  // namespace dob::host
