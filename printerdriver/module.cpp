// printerdriver.drx: the module of the universal fiscal-printer driver. Loading it links printerconfig's
// resources into the process's chain; its four exports serve the ZovED class object, tell whether the module
// may be unloaded and register or unregister the driver.
#include "configlibs/printerconfig/printerconfig.h"
#include "interfaces/idobuf.h"
#include "platform/com/server.h"
#include "platform/os/files.h"
#include "printerdriver/comdriverdf.h"
#include "printerdriver/registration.h"

namespace {

// The module's start-up, once per load.
const struct Aplikacja {
  Aplikacja() { InitZovEDCfg(); }
} aplikacja;

HRESULT createDriver(IUnknown* outer, REFIID riid, void** ppv) {
  return dob::com::createInstance<printerdriver::CComDriverDF>(outer, riid, ppv, &CAboutDrvZovED::m_dataAboutDrv,
                                                                printerdriver::CzasyDyspozytora{});
}

dob::com::InprocServer& server() {
  static dob::com::InprocServer instance(dob::com::thisModule(), {dob::com::ClassEntry{CLSID_ZovED, &createDriver}});
  return instance;
}

std::string modulePath() { return dob::os::modulePathOf(reinterpret_cast<const void*>(&createDriver)).string(); }

}  // namespace

extern "C" DOB_COM_EXPORT HRESULT DllCanUnloadNow() { return server().canUnloadNow(); }

extern "C" DOB_COM_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  return server().getClassObject(clsid, riid, ppv);
}

extern "C" DOB_COM_EXPORT HRESULT DllRegisterServer() { return printerdriver::ZarejestrujSterownik(modulePath()); }

extern "C" DOB_COM_EXPORT HRESULT DllUnregisterServer() { return printerdriver::WyrejestrujSterownik(modulePath()); }
