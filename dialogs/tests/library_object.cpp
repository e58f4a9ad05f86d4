// The test program as a build of registerdialogs: its module object over the registerdialogs binding and the
// test program's copy of the library's string table.
#include "dialogs/builds/binding.h"
#include "dialogs/tests/dob_dialogs_tests_resources.h"
#include "dialogs/tests/fixture.h"

namespace dialogs_test {

dob::dialogs::DialogLibrary& testLibrary() {
  static dob::dialogs::DialogLibrary library(dob::dialogs::libraryBinding(), dob_dialogs_tests_resources());
  return library;
}

}  // namespace dialogs_test
