// The host's store of device configurations and of its own lists (VAT rates, units, groups, prices,
// warehouses, own fields): one UTF-8 text file of sections, "devices.ini" by default.
//
//   [vat]                 id = name ; rate      (one line per VAT rate of the host)
//   [units] [groups] [prices] [warehouses] [other]
//                         id = name
//   [device N]            one device configuration with id N (N > 0)
//   name = Kasa 1         model = Novitus PS3000|Novitus     computer = ...      medium = COM1
//   driver = VidUZ        (the driver class; VidUZ when left out)
//   dataFolder = /var/lib/dob         companyFolder = ...     driverFolder = ...  helpFile = ...
//   warehouse = 1         exemptVat = 5        network = 0    networkConnection = 0   binaryDump = 0
//   dialogs = 1           locked = 0           reserved = ...
//   vatMap = 1:1,2:2      priceMap = 1:1       unitMap = 1:1  otherMap = ...  (device position : host id)
//   groupMap = 1:3:0,2:4:7                                   (position : first host id : second host id)
//   settings = 0A1B...    the driver's settings bytes in hexadecimal
//
// Lines starting with '#' or ';' and blank lines are ignored, and so is a byte-order mark before the first line
// (an editor's). Texts are UTF-8 here and code page 1250 in memory. The file is written whole to a temporary file
// beside it and renamed over it, mode 0600. A text stands on its key's line as it is, so a writer may give no text the
// file cannot hold so: none with a control character (a line break would start a line of its own, a section or a key
// of another device) and none with a blank at either end (reading trims it); updateStore refuses such a change.
//
// Several processes write one store (commands run at once, a driver handing back its settings while a command
// configures another device). Every writer goes through updateStore: under the store's lock it reads the file again,
// changes only what it was asked to change, and replaces the file whole; so a writer never undoes another's write.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace dob::host {

// One entry of a host list; texts in code page 1250.
struct HostEntry {
  int32_t id = 0;
  std::string name;
  int64_t rate = 0;  // VAT rate in ten-thousandths of a percent (VAT list only)
};

// The entry of a list with this id, or nullptr.
const HostEntry* findEntry(const std::vector<HostEntry>& list, int32_t id);
// The rate of a VAT list's entry; 0 when the list has no such entry.
int64_t vatRateOf(const std::vector<HostEntry>& vat, int32_t vatId);

struct MapEntry {
  int32_t position = 0;
  int32_t hostId = 0;
  int32_t secondHostId = 0;  // department/group map only
  bool operator==(const MapEntry&) const = default;
};

// One device configuration; texts in code page 1250.
struct DeviceConfiguration {
  int32_t id = 0;
  std::string name, model, computer, medium, reserved;
  std::string driver = "VidUZ";  // the driver class the device is driven by
  std::string dataFolder, companyFolder, driverFolder, helpFile;
  int32_t warehouse = 0;
  int32_t exemptVat = 0;
  bool network = false, networkConnection = false, binaryDump = false;
  bool dialogs = true, locked = false;
  std::vector<MapEntry> vatMap, priceMap, unitMap, groupMap, otherMap;
  std::vector<uint8_t> settings;
};

// The driver's settings bytes start with its 40-byte header once the driver has written one (after the device's
// first operation): its own size (40) and the length of the device program's record after it, both 32-bit
// little-endian, then the driver's own fields.
inline constexpr size_t kSettingsHeaderSize = 40;
bool hasSettingsHeader(const std::vector<uint8_t>& settings);

struct HostStore;

// The maps of a device configuration, each with its key in the store file, its option of `configure`, the host list
// its ids name and the kind of device positions it maps (the flag of the drivers' descriptors: 4 prices, 8 VAT, 16
// departments/groups, 32 units, 64 own fields).
struct DeviceMapKind {
  const char* key;     // "vatMap"
  const char* option;  // "vat-map"
  std::vector<MapEntry> DeviceConfiguration::*field;
  bool withSecondId;   // position : first host id : second host id (the department/group map)
  std::vector<HostEntry> HostStore::*list;
  const char* section;      // the list's section in the store file ("vat")
  const char* positions;    // what the device's positions are, for messages ("VAT")
  int descriptorFlag;
};
// Every map, in the store file's order.
const std::vector<DeviceMapKind>& deviceMapKinds();
// The kind of one map (&DeviceConfiguration::unitMap).
const DeviceMapKind& deviceMapKind(std::vector<MapEntry> DeviceConfiguration::*field);

struct HostStore {
  std::vector<HostEntry> vat, units, groups, prices, warehouses, other;
  std::vector<DeviceConfiguration> devices;

  // The lists a new store starts with: the Polish VAT rates, a few units, one price, one warehouse.
  static HostStore withDefaults();

  DeviceConfiguration* findDevice(int32_t id);
  DeviceConfiguration* findDeviceByName(std::string_view name);  // compared as written
  // The next free device id.
  int32_t nextDeviceId() const;
};

// Why the store file cannot hold `text` as it is: its first control character (a line break, a carriage return, a
// NUL, a tab, any other byte below 0x20 and 0x7F), named with its place ("a line break at character 5"), or a blank
// at either end; empty when it can. controlCharacterIn looks at the control characters alone.
std::string unstorableText(std::string_view text);
std::string controlCharacterIn(std::string_view text);
// Reads a store. False with `error` ("devices.ini:12: ...") when the file cannot be read or a line is
// malformed; a missing file is an error too (callers that create it check first).
bool loadStore(const std::filesystem::path& file, HostStore& store, std::string& error);
// The same, where a missing file is the default lists when `createMissing` is set.
bool loadStoreOrDefaults(const std::filesystem::path& file, bool createMissing, HostStore& store, std::string& error);
// The file's text, and the writing of it (atomic replace, synced). False with `error` on failure. A store that other
// processes may be writing is changed through updateStore, never written whole from an earlier read.
std::string storeText(const HostStore& store);
// One device's section of the file's text: "[device 1]", then every field as "key = value", one a line.
std::string deviceSectionText(const DeviceConfiguration& device);
bool saveStore(const std::filesystem::path& file, const HostStore& store, std::string& error);

// The lock of the store's writers: a file beside it, "devices.ini.lck" for "devices.ini", naming the process that
// took it last.
std::filesystem::path storeLockFile(const std::filesystem::path& file);
// How long a writer waits for the lock while another writes (a write takes milliseconds).
inline constexpr std::chrono::milliseconds kStoreLockWait{5000};

// What became of an update of the store.
enum class StoreUpdate {
  Written,  // the file holds the change
  Dropped,  // the change was given up (it said why itself); the file is as it was
  Busy,     // another process held the lock for the whole wait; nothing was written
  Failed,   // the file could not be read, locked or written; nothing was written
  Refused,  // the change holds what the store does not take (a text the file cannot hold as it is, a device named
            // as another device is); nothing was written
};
// Changes the store file: takes its lock (waiting up to kStoreLockWait, DOB_TIMEOUT_SCALE shortens it), reads the
// file again (a missing one is the default lists when `createMissing` is set), lets `change` make this writer's
// change in the store as read (false gives it up), and replaces the file whole. `change` must not write the store
// itself. Busy, Failed and Refused say why in `error`: a busy store names the process that holds its lock, a refused
// change the device and the field ("device 2's medium holds a line break at character 5, which the store file cannot
// hold as it is"). Every writer comes here, so whatever gives the store a text (a command, a dialog, a driver's
// hand-back) is held to it: a change that gives a text the file cannot hold as it is (unstorableText), or gives a
// device the name another device has, is refused.
StoreUpdate updateStore(const std::filesystem::path& file, bool createMissing,
                        const std::function<bool(HostStore&)>& change, std::string& error);

// A field of a device configuration that another writer stored while a writer ran, and that this writer changed too:
// the last writer's value replaced the other's.
struct ReplacedField {
  int32_t device = 0;
  std::string key;     // the field's key in the store file ("vatMap")
  std::string theirs;  // the value the other writer stored, as a user reads it (UTF-8)
  std::string ours;    // the value this writer stored
};
// Carries into `stored` (the device as the store holds it now) every field in which `changed` differs from `handed`
// (the device as the writer read it at its start), and no other field: what other writers stored meanwhile in the
// fields this writer left alone stays. Returns the fields this writer changed that the store held at a value of
// another writer's (neither `handed`'s nor `changed`'s).
std::vector<ReplacedField> applyDeviceChanges(DeviceConfiguration& stored, const DeviceConfiguration& handed,
                                              const DeviceConfiguration& changed);
// Whether two configurations hold the same in every field the store file keeps.
bool sameDeviceFields(const DeviceConfiguration& a, const DeviceConfiguration& b);
// "device 1's vatMap = 1:1,2:5, which another command stored while this one ran, was replaced by 1:1,2:2".
std::string replacedFieldText(const ReplacedField& field);

// The drivers speak the device's ids for VAT rates and departments; the host's lists hold its own. A device
// without such a map uses the host's ids as they are.
// The price map the driver is handed: the device's own, or, for a device without one, each host price at the
// device's price position of the same number (price 1 at position 1), the host's ids as they are. The driver
// asks for prices only at positions the map gives a host price.
std::vector<MapEntry> priceMapOf(const DeviceConfiguration& device, const std::vector<HostEntry>& prices);
// The device position mapped to a host id; -1 when the map does not list it.
int32_t deviceIdOf(const std::vector<MapEntry>& map, int32_t hostId);
// The host ids mapped to a device position (the first, and for departments a second one when not 0); empty
// when the map does not list the position.
std::vector<int32_t> hostIdsOf(const std::vector<MapEntry>& map, int32_t deviceId);

// "1:1,2:5" <-> entries; a malformed text gives false.
bool parseMap(std::string_view text, bool withSecondId, std::vector<MapEntry>& entries);
std::string formatMap(const std::vector<MapEntry>& entries, bool withSecondId);

}  // namespace dob::host
