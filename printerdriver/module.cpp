// printerdriver.drx: the module of the universal fiscal-printer driver (framework/engine/drivermodule.h): it
// links printerconfig's resources as it loads and serves the ZovED class object.
#include "configlibs/printerconfig/printerconfig.h"
#include "framework/engine/drivermodule.h"
#include "interfaces/idobuf.h"
#include "printerdriver/comdriverdf.h"
#include "printerdriver/registration.h"

namespace {

HRESULT createDriver(IUnknown* outer, REFIID riid, void** ppv) {
  return dob::com::createInstance<printerdriver::CComDriverDF>(outer, riid, ppv, &CAboutDrvZovED::m_dataAboutDrv,
                                                                printerdriver::CzasyDyspozytora{});
}

}  // namespace

DOB_DRIVER_MODULE(InitZovEDCfg, CLSID_ZovED, createDriver, printerdriver::ZarejestrujSterownik,
                  printerdriver::WyrejestrujSterownik)
