// The test program as a build of directprinterdialogs: its module object over the library's binding and the
// test program's copy of the library's string table.
#include "dialogs/directprinter/build.h"
#include "dialogs/directprinter/tests/fixture.h"

const dob::os::ResourceModule& dialogTestResources();

namespace thermaldlg_test {

dob::dialogs::DialogLibrary& testLibrary() {
  static dob::dialogs::DialogLibrary library(dob::dialogs::thermaldlg::directPrinterBinding(), dialogTestResources());
  return library;
}

}  // namespace thermaldlg_test

namespace {
[[maybe_unused]] const dob::dialogs::DialogLibrary& madeAtStart = thermaldlg_test::testLibrary();
}  // namespace
