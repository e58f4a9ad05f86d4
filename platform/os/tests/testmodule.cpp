// A loadable module for the tests of dynamic loading and of the resource chain.
#include "platform/os/resources.h"

#include <string>
#include "platform/os/tests/dob_os_testmodule_resources.h"

extern "C" {

__attribute__((visibility("default"))) int dob_os_testmodule_answer() { return 42; }

// Joins the module's resources to the chain behind the program's own (a configuration library's start-up call).
__attribute__((visibility("default"))) void dob_os_testmodule_init() {
    dob::os::addResourceModule(dob_os_testmodule_resources(), dob::os::ResourceRank::Linked);
}

__attribute__((visibility("default"))) const char* dob_os_testmodule_path() {
    static std::string path = dob_os_testmodule_resources().path().string();
    return path.c_str();
}
}
