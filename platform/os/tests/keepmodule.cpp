// A loadable module that the test of keepModuleLoaded keeps in the process for good.
extern "C" __attribute__((visibility("default"))) int dob_os_keepmodule_answer() { return 7; }
