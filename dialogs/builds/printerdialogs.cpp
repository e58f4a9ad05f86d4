// printerdialogs: the dialogs of the universal fiscal-printer driver, on printerconfig.
#include "configlibs/printerconfig/printerconfig.h"
#include "dialogs/builds/binding.h"

namespace dob::dialogs {

const LibraryBinding& libraryBinding() {
  static const LibraryBinding binding{
      kPrinterDialogs, {InitZovEDCfg, &CAboutDrvZovED::m_dataAboutDrv, "_ZN14CAboutDrvZovED14m_dataAboutDrvE"}};
  return binding;
}

}  // namespace dob::dialogs
