// The build of directprinterdialogs (see build.h).
#include "dialogs/directprinter/build.h"

#include "configlibs/directprinterconfig/configthermal.h"
#include "interfaces/idobuf.h"

namespace dob::dialogs::thermaldlg {

const DialogBuild kDirectPrinterDialogs{
    "directprinterdialogs",
    {CLSID_ThermalV, "Dobmar.DobDrvDFThermalDialog.2", "Dobmar.DobDrvDF Thermal Dialog"},
    {CLSID_ThermalA, "Dobmar.DobDrvDFThermalAbout.2", "Dobmar.DobDrvDF Thermal About"},
};

// The direct printer's about data are the configuration library's own records (CAboutThermal), not the
// universal drivers' about record.
const LibraryBinding& directPrinterBinding() {
  static const LibraryBinding binding{kDirectPrinterDialogs, {InitThermalCfg, nullptr, nullptr}};
  return binding;
}

}  // namespace dob::dialogs::thermaldlg
