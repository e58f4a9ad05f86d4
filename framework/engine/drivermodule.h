// The module of an in-process driver library (printerdriver.drx, directprinter.drx): its start-up links the
// configuration library's resources into the process's chain, once per load; its four exports serve the
// driver's one class object, tell whether the module may be unloaded and register or unregister the driver for
// the library's path.
//
//   DOB_DRIVER_MODULE(InitZovEDCfg, CLSID_ZovED, createDriver, printerdriver::ZarejestrujSterownik,
//                     printerdriver::WyrejestrujSterownik)
//
// createDriver(outer, riid, ppv) makes the driver object; the two registration functions take the module's path.
#pragma once

#include <string>

#include "platform/com/server.h"
#include "platform/os/files.h"

#define DOB_DRIVER_MODULE(linkConfiguration, clsid, createDriver, registerDriver, unregisterDriver)              \
  namespace {                                                                                                  \
  const struct DobDriverModuleStart {                                                                          \
    DobDriverModuleStart() { linkConfiguration(); }                                                            \
  } dobDriverModuleStart;                                                                                      \
  ::dob::com::InprocServer& dobDriverServer() {                                                                \
    static ::dob::com::InprocServer instance(::dob::com::thisModule(),                                         \
                                             {::dob::com::ClassEntry{clsid, &createDriver}});                  \
    return instance;                                                                                           \
  }                                                                                                            \
  HRESULT dobDriverRegistration(bool registering, const void* address) {                                       \
    const std::string modulePath = ::dob::os::modulePathOf(address).string();                                  \
    return registering ? registerDriver(modulePath) : unregisterDriver(modulePath);                           \
  }                                                                                                            \
  }                                                                                                            \
  DOB_INPROC_SERVER_EXPORTS_REGISTERED_BY(dobDriverServer, dobDriverRegistration)
