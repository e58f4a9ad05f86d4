// The test program as a build of registerdialogs: its module object over the registerdialogs binding and the
// test program's copy of the library's string table.
#include "dialogs/builds/binding.h"
#include "dialogs/tests/fixture.h"

// The test program's copy of the string table.
const dob::os::ResourceModule& dialogTestResources();

namespace dialogs_test {

dob::dialogs::DialogLibrary& testLibrary() {
  static dob::dialogs::DialogLibrary library(dob::dialogs::libraryBinding(), dialogTestResources());
  return library;
}

}  // namespace dialogs_test

namespace {
// Made as the program starts, as a library makes its own as it loads.
[[maybe_unused]] const dob::dialogs::DialogLibrary& madeAtStart = dialogs_test::testLibrary();
}  // namespace
