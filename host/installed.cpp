/*
 * Describes the known device drivers and finds what is installed and registered for them in the
 * registry. knownDrivers is a static table that the other functions search by name, by registered
 * class, or by the kind folder and card under which a model is installed. Registration commands
 * are shell command lines built from files laid out next to the running program. registeredServer,
 * registeredDrivers and installedDriverFolder read the COM class registration. installedModels
 * walks the vendor key to list models from each card's ModeleUni and Modele subkeys, and
 * driverOfModel maps such an entry back to its driver.
 */
#include "host/installed.h"

#include <cstring>
#include <filesystem>
#include <strings.h>

#include "interfaces/idobuf.h"
#include "platform/os/registry.h"
#include "platform/text/casefold.h"
#include "platform/text/fields.h"

namespace dob::host {

const std::vector<KnownDriver>& knownDrivers() {
  constexpr unsigned kNoPricesImportOrSales = kLacksPriceChange | kLacksGoodsImport | kLacksSales;
  // Built once on first call and kept for the life of the process; callers receive references and
  // pointers into it.
  static const std::vector<KnownDriver> drivers = {
      {.name = "VidUZ", .purpose = "cash registers", .clsid = CLSID_VidUZ, .kindFolder = "Kasy fiskalne",
       .serverFile = "registerserver", .dialogsFile = "registerdialogs.so"},
      {.name = "DodAZ", .purpose = "label scales", .clsid = CLSID_DodAZ, .lacks = kNoPricesImportOrSales,
       .deviceKind = 8, .kindFolder = "Wagi etykietuj\xb9" "ce", .serverFile = "scaleserver",
       .dialogsFile = "scaledialogs.so"},
      {.name = "ZovED", .purpose = "fiscal printers", .clsid = CLSID_ZovED, .lacks = kNoPricesImportOrSales,
       .printer = true, .deviceKind = 2, .kindFolder = "Drukarki fiskalne", .serverFile = "printerdriver.drx",
       .dialogsFile = "printerdialogs.so"},
      // The direct printer's driver key is its own card's; the universal printer driver's models lie under
      // another card of the same folder.
      {.name = "Thermal", .purpose = "direct fiscal printers", .clsid = CLSID_Thermal, .lacks = kNoPricesImportOrSales,
       .printer = true, .mapsGoodsVat = true, .opensMedium = true, .deviceKind = 2, .kindFolder = "Drukarki fiskalne",
       .card = "{A9DC91A1-CDFE-11d5-ACB0-0000E8ECB447}", .serverFile = "directprinter.drx",
       .dialogsFile = "directprinterdialogs.so"},
  };
  return drivers;
}

std::string knownDriverNames() {
  std::string names;
  const auto& drivers = knownDrivers();
  for (size_t i = 0; i < drivers.size(); ++i) {
    // Separators are chosen by position: nothing before the first name, " or " before the last, ",
    // " between the others. The four drivers give "VidUZ, DodAZ, ZovED or Thermal".
    names += i == 0 ? "" : i + 1 == drivers.size() ? " or " : ", ";
    names += drivers[i].name;
  }
  return names;
}

std::string layoutPath(const std::string& relative) {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return relative;
  // Two parent_path steps go from the executable to the folder above its own folder. An executable
  // inside bin thus resolves "drivers/x" beside that bin folder.
  const std::filesystem::path candidate = (self.parent_path().parent_path() / relative).lexically_normal();
  // The relative path is returned unchanged when the executable's link cannot be read or the
  // candidate does not exist.
  return std::filesystem::exists(candidate, error) ? candidate.string() : relative;
}

std::string libraryRegistrationCommand(const std::string& file) {
  // Both the helper and the library are passed through shellWord, so paths with spaces stay single
  // words.
  return dob::text::shellWord(layoutPath("bin/dobregsvr")) + " " + dob::text::shellWord(layoutPath("drivers/" + file));
}

std::string serverRegistrationCommand(const std::string& file) {
  return dob::text::shellWord(layoutPath("drivers/" + file)) + " -RegServer";
}

std::string driverRegistrationCommand(const KnownDriver& driver) {
  const std::string file = driver.serverFile != nullptr ? driver.serverFile : driver.name;
  // Printer drivers are registered through the library helper; the others are run with -RegServer.
  return driver.printer ? libraryRegistrationCommand(file) : serverRegistrationCommand(file);
}

std::string dialogsRegistrationCommand(const KnownDriver& driver) {
  return libraryRegistrationCommand(driver.dialogsFile != nullptr ? driver.dialogsFile : "");
}

const KnownDriver* driverOfModel(const InstalledModelEntry& model) {
  // A cardless driver is only remembered, not returned, so a driver whose card matches wins even
  // if it comes later in the table.
  const KnownDriver* anyCard = nullptr;  // a driver of the folder that names no card: when no card matches
  for (const auto& driver : knownDrivers()) {
    if (driver.kindFolder == nullptr || !dob::text::equalsNoCase1250(model.kindFolder, driver.kindFolder)) continue;
    if (driver.card == nullptr) {
      anyCard = anyCard != nullptr ? anyCard : &driver;
    } else if (dob::text::equalsNoCase1250(model.cardClsid, driver.card)) {
      return &driver;
    }
  }
  return anyCard;
}

const KnownDriver* findKnownDriver(const std::string& name) {
  for (const auto& driver : knownDrivers()) {
    // The name comparison ignores ASCII case only.
    if (strcasecmp(driver.name, name.c_str()) == 0) return &driver;
  }
  return nullptr;
}

namespace {

// An open registry key, closed at the end of its scope.
class Key {
 public:
  Key(HKEY parent, const std::string& path) {
    // A key that fails to open is held as null; every member then yields empty results instead of
    // failing.
    if (RegOpenKeyExA(parent, path.c_str(), 0, KEY_READ, &key_) != ERROR_SUCCESS) key_ = nullptr;
  }
  ~Key() {
    if (key_ != nullptr) RegCloseKey(key_);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  explicit operator bool() const { return key_ != nullptr; }
  HKEY get() const { return key_; }

  std::vector<std::string> subkeys() const {
    std::vector<std::string> names;
    for (DWORD i = 0; key_ != nullptr; ++i) {
      char name[512];
      DWORD length = sizeof name;
      // Enumeration stops at the first error, which includes running past the last subkey.
      if (RegEnumKeyExA(key_, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
      names.emplace_back(name, length);
    }
    return names;
  }
  // Text values (name, data) in the registry's order.
  std::vector<std::pair<std::string, std::string>> textValues() const {
    std::vector<std::pair<std::string, std::string>> values;
    for (DWORD i = 0; key_ != nullptr; ++i) {
      char name[512];
      BYTE data[2048];
      // One byte is kept back from the data buffer so a terminating zero always fits.
      DWORD nameLength = sizeof name, dataLength = sizeof data - 1, type = 0;
      const LONG rc = RegEnumValueA(key_, i, name, &nameLength, nullptr, &type, data, &dataLength);
      // The skipped value still advances the index, so the listing continues with the next value.
      if (rc == ERROR_MORE_DATA) continue;  // a value too long for a listing
      if (rc != ERROR_SUCCESS) break;
      if (type != REG_SZ && type != REG_EXPAND_SZ) continue;
      data[dataLength] = 0;
      values.emplace_back(std::string(name, nameLength), std::string(reinterpret_cast<char*>(data)));
    }
    return values;
  }
  // A null value name reads the key's default value; a missing or non-text value gives an empty
  // string.
  std::string text(const char* valueName) const {
    char data[2048];
    DWORD length = sizeof data - 1, type = 0;
    if (key_ == nullptr ||
        RegQueryValueExA(key_, valueName, nullptr, &type, reinterpret_cast<BYTE*>(data), &length) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ)) {
      return std::string();
    }
    data[length] = 0;
    return data;
  }

 private:
  HKEY key_ = nullptr;
};

}  // namespace

namespace {

// The class's registered server; `local` tells whether it is a local server.
std::string registeredServer(REFCLSID clsid, bool& local) {
  const std::string classKey = "CLSID\\" + dob::com::guidToString(clsid);
  local = false;
  // LocalServer32 takes precedence, and `local` is set as soon as that key opens, even if its
  // default value is empty.
  if (Key server(HKEY_CLASSES_ROOT, classKey + "\\LocalServer32"); server) {
    local = true;
    return server.text(nullptr);
  }
  Key inproc(HKEY_CLASSES_ROOT, classKey + "\\InprocServer32");
  return inproc.text(nullptr);
}

}  // namespace

std::string registeredServer(REFCLSID clsid) {
  bool local = false;
  return registeredServer(clsid, local);
}

std::vector<DriverRegistration> registeredDrivers() {
  std::vector<DriverRegistration> list;
  for (const auto& driver : knownDrivers()) {
    DriverRegistration registration;
    registration.name = driver.name;
    registration.clsid = dob::com::guidToString(driver.clsid);
    registration.server = registeredServer(driver.clsid, registration.localServer);
    list.push_back(registration);
  }
  return list;
}

std::string installedDriverFolder(const std::string& driverName) {
  for (const auto& registration : registeredDrivers()) {
    // Only the first registration with that name and a non-empty server is used.
    if (strcasecmp(registration.name.c_str(), driverName.c_str()) != 0 || registration.server.empty()) continue;
    const size_t slash = registration.server.rfind('/');
    // The folder is everything before the last '/'; a server path without one gives an empty
    // folder.
    return slash == std::string::npos ? std::string() : registration.server.substr(0, slash);
  }
  return std::string();
}

std::string installedModelName(const InstalledModelEntry& entry) {
  // The "model|producer" form is the same one that installedModels splits when reading ModeleUni
  // names.
  return entry.producer.empty() ? entry.model : entry.model + "|" + entry.producer;
}

std::vector<InstalledModelEntry> installedModels() {
  std::vector<InstalledModelEntry> entries;
  const std::string root = "Software\\Dobmar\\Ziverarero2";
  Key rootKey(HKEY_LOCAL_MACHINE, root);
  // Missing keys at any level give empty subkey and value lists, so an absent root yields no
  // entries.
  for (const auto& kind : rootKey.subkeys()) {
    Key kindKey(HKEY_LOCAL_MACHINE, root + "\\" + kind);
    for (const auto& card : kindKey.subkeys()) {
      const std::string driverPath = root + "\\" + kind + "\\" + card;
      Key driverKey(HKEY_LOCAL_MACHINE, driverPath);
      const std::string version = driverKey.text("Wersja");
      Key models(HKEY_LOCAL_MACHINE, driverPath + "\\ModeleUni");
      for (const auto& [name, data] : models.textValues()) {
        InstalledModelEntry entry{kind, card, version, name, std::string(), data};
        const size_t bar = name.find('|');
        // The name is split at the first '|' into the model and the producer.
        if (bar != std::string::npos) {
          entry.model = name.substr(0, bar);
          entry.producer = name.substr(bar + 1);
        }
        entries.push_back(entry);
      }
      // A driver's own models (`Modele`: value name the model, no producer).
      Key ownModels(HKEY_LOCAL_MACHINE, driverPath + "\\Modele");
      for (const auto& [name, data] : ownModels.textValues()) {
        // These entries carry no producer and no value data, and their last field is set to true.
        entries.push_back(InstalledModelEntry{kind, card, version, name, std::string(), std::string(), true});
      }
    }
  }
  return entries;
}

}  // namespace dob::host
