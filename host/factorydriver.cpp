#include "host/factorydriver.h"

#include "interfaces/idobuf.h"
#include "platform/com/comptr.h"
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
  // The computer's bytes go in as they are: the moniker accepts host names only and refuses anything else.
  if (!computer.empty()) name = u"KuzniaInstance:" + std::u16string(computer.begin(), computer.end()) + u":";
  return name + u"clsid:" + braceless(CLSID_KuzniaClassFactory) + u":!" + braceless(clsid);
}

HRESULT createFactoryDriver(REFCLSID clsid, const std::string& computer, IUnknown** object, std::string& error) {
  *object = nullptr;
  const std::string where = computer.empty() ? "the driver factory on this computer"
                                             : "the driver factory on " + computer + " (over SSH)";
  dob::com::ComPtr<IBindCtx> context;
  HRESULT hr = CreateBindCtx(0, context.put());
  if (FAILED(hr)) return hr;
  const std::u16string name = factoryDriverName(clsid, computer);
  ULONG eaten = 0;
  dob::com::ComPtr<IMoniker> moniker;
  hr = MkParseDisplayName(context.get(), name.c_str(), &eaten, moniker.put());
  if (hr == MK_E_SYNTAX) {
    error = "'" + computer + "' is not a computer name (letters, digits, '-' and '.')";
    return hr;
  }
  if (FAILED(hr)) {
    error = where + " (the factory's moniker is not registered)";
    return hr;
  }
  hr = moniker->BindToObject(context.get(), nullptr, IID_IUnknown, reinterpret_cast<void**>(object));
  if (FAILED(hr)) error = where;
  return hr;
}

}  // namespace dob::host
