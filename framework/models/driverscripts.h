// The registrar scripts every driver registers with: its class (ProgIDs and CLSID entry, as an in-process or a
// local server), its driver key under Ziverarero2 (name, maker, files) and the clean-up of that key. The texts
// carry marks (%PROGID%, %KINDFOLDER%, ...) that addClassMarks and addDriverKeyMarks fill for one driver;
// %MODULE% is the driver's own path, which the caller adds.
#pragma once

#include <string>

#include "platform/com/registrar.h"

namespace dob::models {

// What a driver's class script writes.
struct DriverClass {
  const char* progId;       // the version-independent ProgID; the versioned one adds "." and the version
  const char* version;      // "1", "2"
  const char* description;  // the class's description
  const char* clsid;        // the class's CLSID as the script writes it, in braces
  const char* appId;        // a local server's AppID, in braces; nullptr for an in-process server (free-threaded)
};

// The class script of a local server (appId set) or of an in-process server.
const std::string& classScript(bool localServer);
void addClassMarks(dob::com::Registrar& registrar, const DriverClass& driverClass);

// What a universal driver's driver key holds: its name, its maker Dobmar, no models (the built-in ones are
// registered from the descriptor) and its files.
struct DriverKey {
  std::string kindFolder;   // the device kind's folder ("Kasy fiskalne", ...)
  std::string cardClsid;    // the driver card's CLSID, the key's name
  std::string name;         // the driver's name
  std::string configFile;   // its configuration library
  std::string dialogsFile;  // its dialog library
  std::string driverFile;   // the driver itself (program or module)
};

const std::string& driverKeyScript();
// Deletes the driver key's models and files (registered before the driver key is unregistered).
const std::string& driverCleanUpScript();
void addDriverKeyMarks(dob::com::Registrar& registrar, const DriverKey& key);

}  // namespace dob::models
