// registerdialogs: the dialogs of the universal cash-register driver, on registerconfig.
#include "configlibs/registerconfig/registerconfig.h"
#include "dialogs/builds/binding.h"

namespace dob::dialogs {

const LibraryBinding& libraryBinding() {
  static const LibraryBinding binding{
      kRegisterDialogs, {InitVidUZCfg, &CAboutDrvUniKFWE::m_dataAboutDrv, "_ZN16CAboutDrvUniKFWE14m_dataAboutDrvE"}};
  return binding;
}

}  // namespace dob::dialogs
