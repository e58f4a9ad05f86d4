// directprinter.drx: the module of the direct fiscal-printer driver. Loading it links directprinterconfig's
// resources into the process's chain; its four exports serve the Thermal class object, tell whether the module
// may be unloaded and register or unregister the driver.
#include "configlibs/directprinterconfig/configthermal.h"
#include "directprinter/comdriver.h"
#include "directprinter/registration.h"
#include "interfaces/idobuf.h"
#include "platform/com/server.h"
#include "platform/os/files.h"

namespace {

// The module's start-up, once per load.
const struct Aplikacja {
  Aplikacja() { InitThermalCfg(); }
} aplikacja;

HRESULT createDriver(IUnknown* outer, REFIID riid, void** ppv) {
  return dob::com::createInstance<directprinter::CComDriverDF>(outer, riid, ppv, directprinter::CzasyDyspozytora{},
                                                                directprinter::PrzygotowanieDrukarki{});
}

dob::com::InprocServer& server() {
  static dob::com::InprocServer instance(dob::com::thisModule(), {dob::com::ClassEntry{CLSID_Thermal, &createDriver}});
  return instance;
}

std::string modulePath() { return dob::os::modulePathOf(reinterpret_cast<const void*>(&createDriver)).string(); }

}  // namespace

extern "C" DOB_COM_EXPORT HRESULT DllCanUnloadNow() { return server().canUnloadNow(); }

extern "C" DOB_COM_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  return server().getClassObject(clsid, riid, ppv);
}

extern "C" DOB_COM_EXPORT HRESULT DllRegisterServer() { return directprinter::ZarejestrujSterownik(modulePath()); }

extern "C" DOB_COM_EXPORT HRESULT DllUnregisterServer() { return directprinter::WyrejestrujSterownik(modulePath()); }
