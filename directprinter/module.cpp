// directprinter.drx: the module of the direct fiscal-printer driver (framework/engine/drivermodule.h): it links
// directprinterconfig's resources as it loads and serves the Thermal class object.
#include "configlibs/directprinterconfig/configthermal.h"
#include "directprinter/comdriver.h"
#include "directprinter/registration.h"
#include "framework/engine/drivermodule.h"
#include "interfaces/idobuf.h"

namespace {

HRESULT createDriver(IUnknown* outer, REFIID riid, void** ppv) {
  return dob::com::createInstance<directprinter::CComDriverDF>(outer, riid, ppv, directprinter::CzasyDyspozytora{},
                                                                directprinter::PrzygotowanieDrukarki{});
}

}  // namespace

DOB_DRIVER_MODULE(InitThermalCfg, CLSID_Thermal, createDriver, directprinter::ZarejestrujSterownik,
                  directprinter::WyrejestrujSterownik)
