// testdialogs: a build of the universal dialog library on the test configuration library, with classes of
// its own.
#include "dialogs/builds/binding.h"
#include "dialogs/tests/testconfig/testconfig.h"

namespace dob::dialogs {

namespace {

const DialogBuild kTestDialogs{
    "testdialogs",
    {dob::com::guid("5E1D0C01-7A2B-4C3D-9E4F-0000000000D2"), "Dobmar.TestDialogsDialog.1", "Dobmar.Test Dialog"},
    {dob::com::guid("5E1D0C01-7A2B-4C3D-9E4F-0000000000D1"), "Dobmar.TestDialogsAbout.1", "Dobmar.Test About"},
};

}  // namespace

const LibraryBinding& libraryBinding() {
  static const LibraryBinding binding{
      kTestDialogs, {InitTestDialogsCfg, &CAboutDrvUniKFWE::m_dataAboutDrv, "_ZN16CAboutDrvUniKFWE14m_dataAboutDrvE"}};
  return binding;
}

}  // namespace dob::dialogs
