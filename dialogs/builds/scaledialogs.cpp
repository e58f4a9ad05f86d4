// scaledialogs: the dialogs of the universal scale driver, on scaleconfig.
#include "dialogs/builds/binding.h"
#include "scaleconfig/scaleconfig.h"

namespace dob::dialogs {

const LibraryBinding& libraryBinding() {
  static const LibraryBinding binding{
      kScaleDialogs, {InitDodAZCfg, &CAboutDrvUniKFWE::m_dataAboutDrv, "_ZN16CAboutDrvUniKFWE14m_dataAboutDrvE"}};
  return binding;
}

}  // namespace dob::dialogs
