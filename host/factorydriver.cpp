#include "host/factorydriver.h"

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
  if (!computer.empty() && !dob::com::isComputerName(std::u16string(computer.begin(), computer.end()))) {
    error = "'" + computer + "' is not a computer name (letters, digits, '-' and '.')";
    return MK_E_SYNTAX;
  }
  const std::string where = computer.empty() ? "the driver factory on this computer"
                                             : "the driver factory on " + computer + " (over SSH)";
  dob::com::ComPtr<IBindCtx> context;
  HRESULT hr = CreateBindCtx(0, context.put());
  if (FAILED(hr)) return hr;
  const std::u16string name = factoryDriverName(clsid, computer);
  ULONG eaten = 0;
  dob::com::ComPtr<IMoniker> moniker;
  hr = MkParseDisplayName(context.get(), name.c_str(), &eaten, moniker.put());
  if (FAILED(hr)) {
    error = where + " (the factory's moniker is not registered)";
    return hr;
  }
  hr = moniker->BindToObject(context.get(), nullptr, IID_IUnknown, reinterpret_cast<void**>(object));
  if (FAILED(hr)) error = where;
  return hr;
}

}  // namespace dob::host
