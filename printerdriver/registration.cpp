/*
 * Registers and unregisters the fiscal-printer driver by running registration scripts through a
 * registrar. The registrar replaces the Module mark with the module path and fills the class and
 * driver-key marks with fixed values. The code then records the built-in models and the registry
 * version for the driver's device kind. On registration, only the class script's result is
 * reported.
 */
#include "printerdriver/registration.h"

#include "configlibs/printerconfig/printerconfig.h"
#include "framework/models/driverscripts.h"
#include "framework/schemas/namespaces.h"
#include "framework/models/install.h"
#include "platform/com/registrar.h"

namespace printerdriver {

namespace {

constexpr dob::models::DriverClass kClass{"Dobmar.DobDrvDFZovED", "2", "Dobmar.DobDrvDF ZovED Driver",
                                         "{FFB4E473-388C-11d9-AAE0-000C2963BED9}", nullptr};

const dob::models::DriverKey& driverKey() {
  static const dob::models::DriverKey key{"Drukarki fiskalne", "{FFB4E470-388C-11d9-AAE0-000C2963BED9}",
                                          "printerdriver",     "printerconfig",
                                          "printerdialogs",    "printerdriver.drx"};
  return key;
}

// Only the low byte of deviceKind counts: 0x0103 gives 3.
LONG rodzaj() { return CAboutDrvZovED::m_dataAboutDrv.deviceKind & 0xFF; }

HRESULT uruchom(int id, bool registering, const std::string& modulePath) {
  dob::com::Registrar registrar;
  registrar.addReplacement("Module", modulePath);
  dob::models::addClassMarks(registrar, kClass);
  dob::models::addDriverKeyMarks(registrar, driverKey());
  // Unregistering runs the same script text through unregisterScript. An id that Skrypt does not
  // know gives an empty script text.
  return registering ? registrar.registerScript(Skrypt(id)) : registrar.unregisterScript(Skrypt(id));
}

}  // namespace

std::string_view Skrypt(int id) {
  switch (id) {
    case kSkryptKlasy: return dob::models::classScript(false);
    case kSkryptKluczaSterownika: return dob::models::driverKeyScript();
    case kSkryptCzyszczenia: return dob::models::driverCleanUpScript();
    default: return {};
  }
}

HRESULT ZarejestrujSterownik(const std::string& modulePath) {
  const HRESULT result = uruchom(kSkryptKlasy, true, modulePath);
  uruchom(kSkryptKluczaSterownika, true, modulePath);
  registerBuiltinModels(dob::schemas::kBuiltinDescriptorId, rodzaj());
  updateRegistryVersion(rodzaj());
  return result;
}

// Removal runs in this order: the class goes first, the clean-up script runs in register mode, the
// models go, and the driver key is removed last. No step's result changes the S_OK that is
// returned.
HRESULT WyrejestrujSterownik(const std::string& modulePath) {
  uruchom(kSkryptKlasy, false, modulePath);
  uruchom(kSkryptCzyszczenia, true, modulePath);
  unregisterBuiltinModels(dob::schemas::kBuiltinDescriptorId, rodzaj());
  uruchom(kSkryptKluczaSterownika, false, modulePath);
  return S_OK;
}

}  // namespace printerdriver
