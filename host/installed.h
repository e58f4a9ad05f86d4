// What the registry says is installed: the drivers' classes (local server or in-process library) and, per
// driver key Software\Dobmar\Ziverarero2\<kind>\<card CLSID>, its version and installed models (`ModeleUni`:
// value name "model|producer", data the descriptor file or empty for the built-in one; `Modele`: a driver's own
// models, value name the model).
#pragma once

#include <string>
#include <vector>

#include "platform/com/guid.h"

namespace dob::host {

// Operations a driver class does not have (KnownDriver::lacks).
enum DriverLack : unsigned {
  kLacksPriceChange = 0x1,  // ZmienTowary
  kLacksGoodsImport = 0x2,  // ImportujTowary
  kLacksSales = 0x4,        // DobKFDrvSprzedaz
};

struct KnownDriver {
  const char* name;        // "VidUZ"
  const char* purpose;     // "cash registers"
  CLSID clsid;
  unsigned lacks = 0;      // DriverLack bits
  // An in-process fiscal-printer driver: it takes a link object with every call and answers at once; the work
  // ends when the driver is released.
  bool printer = false;
  // The driver maps the goods' VAT rates itself: the goods list hands it the host's rate id in `VAT`, not the
  // device's position from the VAT map.
  bool mapsGoodsVat = false;
  // The driver speaks to the device over the configuration's medium itself; the others' device plug-ins open the
  // port of their own record.
  bool opensMedium = false;
  // The kind of devices the driver serves, as its descriptors name it: 1 cash registers, 2 fiscal printers, 8 label
  // scales.
  int deviceKind = 1;
  // Where the driver installs its models: the kind folder of its driver key (code page 1250), and the key's
  // card CLSID when another driver shares the folder (null: any other card of the folder).
  const char* kindFolder = nullptr;
  const char* card = nullptr;
  // The driver's server and its dialog library in the installed layout's driver folder.
  const char* serverFile = nullptr;
  const char* dialogsFile = nullptr;
};
// The driver classes the host can use.
const std::vector<KnownDriver>& knownDrivers();
// The driver named (letter case ignored), or nullptr.
const KnownDriver* findKnownDriver(const std::string& name);
// "VidUZ, DodAZ, ZovED or Thermal".
std::string knownDriverNames();

// A file of the installed layout this program runs from (bin/ and drivers/ side by side), by its path in the
// layout ("drivers/kuznia"): absolute when the layout holds it, else the layout path as given.
std::string layoutPath(const std::string& relative);
// The commands below are as the user pastes them into a shell: each path one word of it whatever it holds.
// The command that registers a driver: its local server with -RegServer, an in-process library with dobregsvr.
std::string driverRegistrationCommand(const KnownDriver& driver);
// The command that registers a local server of the driver folder (drivers/FILE -RegServer).
std::string serverRegistrationCommand(const std::string& file);
// The command that registers a driver's dialog library (dobregsvr LIBRARY).
std::string dialogsRegistrationCommand(const KnownDriver& driver);
// The command that registers an in-process library of the driver folder (dobregsvr drivers/FILE).
std::string libraryRegistrationCommand(const std::string& file);
// The registered server (LocalServer32, else InprocServer32) of a class; empty when it is not registered.
std::string registeredServer(REFCLSID clsid);

struct DriverRegistration {
  std::string name, clsid, server;  // server: the registered program or library, empty when not registered
  bool localServer = false;
};
std::vector<DriverRegistration> registeredDrivers();
// The folder of the registered server of a driver class ("VidUZ"), the installed driver folder; empty when the
// class is not registered.
std::string installedDriverFolder(const std::string& driverName);

struct InstalledModelEntry {
  std::string kindFolder, cardClsid, version;
  std::string model, producer, descriptor;  // code page 1250
  // A model of the driver's own list (`Modele`), which no driver descriptor describes (ownmodels.h).
  bool ownModel = false;
};
std::vector<InstalledModelEntry> installedModels();
// "model|producer" as the registry names the model (the model alone when it has no producer).
std::string installedModelName(const InstalledModelEntry& entry);

// The driver whose driver key an installed model lies under; nullptr when none of the known ones.
const KnownDriver* driverOfModel(const InstalledModelEntry& model);

}  // namespace dob::host
