/*
 * Reads and writes the host's store file of lists and device configurations, and updates it with
 * several writers at once. loadStore parses the file line by line into a fresh HostStore. It
 * tracks the current section with a list pointer or a device pointer. storeText and
 * deviceSectionText write the same layout back. Both directions go through the deviceFields table,
 * which gives each device key its formatting, parsing, comparison and copy. updateStore orders
 * each write: the process-wide mutex, then the lock file taken by lockStore, a fresh read, the
 * caller's change, the refusedChange check against the store as read, and the save.
 */
#include "host/store.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <thread>

#include "host/csv.h"
#include "host/money.h"
#include "host/textfile.h"
#include "platform/os/clock.h"
#include "platform/os/devicelock.h"
#include "platform/os/faultpoint.h"
#include "platform/os/files.h"
#include "platform/serial/lineholder.h"
#include "platform/text/codepage.h"

namespace dob::host {

namespace {

// Every text crosses the file boundary through these two: UTF-8 on disk, code page 1250 in a
// HostStore.
std::string toCp(std::string_view utf8) { return dob::text::utf8ToCp1250(utf8); }
std::string toUtf8(std::string_view cp) { return dob::text::cp1250ToUtf8(cp); }

// Only these exact lowercase spellings are accepted; "Yes" or "2" returns false and leaves `value`
// untouched, which readDeviceKey reports as a bad value.
bool parseBool(const std::string& text, bool& value) {
  if (text == "1" || text == "yes" || text == "true") value = true;
  else if (text == "0" || text == "no" || text == "false") value = false;
  else return false;
  return true;
}

// An odd length is rejected before any byte is decoded; digits of either case are read, so "0a1B"
// gives {0x0A, 0x1B}, and an empty text gives an empty vector.
bool parseHex(const std::string& text, std::vector<uint8_t>& bytes) {
  if (text.size() % 2 != 0) return false;
  bytes.clear();
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  // Each pair is high nibble first: "1B" gives 1 * 16 + 11 = 27.
  for (size_t i = 0; i < text.size(); i += 2) {
    const int high = nibble(text[i]), low = nibble(text[i + 1]);
    if (high < 0 || low < 0) return false;
    bytes.push_back(static_cast<uint8_t>(high * 16 + low));
  }
  return true;
}

// Always uppercase, two digits a byte: 0x0A gives b >> 4 = 0 and b & 15 = 10, so "0A"; parseHex
// reads it back to the same bytes.
std::string formatHex(const std::vector<uint8_t>& bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (uint8_t b : bytes) {
    text += kDigits[b >> 4];
    text += kDigits[b & 15];
  }
  return text;
}

// The list a section name stands for, or nullptr.
std::vector<HostEntry>* listOf(HostStore& store, std::string_view section) {
  // Names are matched exactly as loadStore trimmed them, so "[VAT]" is not a list and ends loading
  // as an unknown section.
  if (section == "vat") return &store.vat;
  if (section == "units") return &store.units;
  if (section == "groups") return &store.groups;
  if (section == "prices") return &store.prices;
  if (section == "warehouses") return &store.warehouses;
  if (section == "other") return &store.other;
  return nullptr;
}

// The key must parse as the entry's id; for the VAT list the rate follows the last ';', so a name
// may itself hold semicolons ("A;b ; 23" gives the name "A;b").
bool readListEntry(const std::string& key, const std::string& value, bool isVat, std::vector<HostEntry>& list) {
  const auto id = parseInt(key);
  if (!id) return false;
  HostEntry entry;
  entry.id = *id;
  std::string name = value;
  if (isVat) {
    const size_t split = value.rfind(';');
    if (split == std::string::npos) return false;
    const auto rate = parseAmount(trimmed(value.substr(split + 1)));
    if (!rate) return false;
    entry.rate = *rate;
    name = trimmed(value.substr(0, split));
  }
  // The name is converted to code page 1250 only after the rate has been split off the UTF-8
  // value.
  entry.name = toCp(name);
  list.push_back(entry);
  return true;
}

// A field of a device configuration as the store file keeps it: its key, its value as the file writes it, the reading
// of that value, and the field's comparison and copy between two configurations.
struct DeviceField {
  std::string key;
  // Produces the value as deviceSectionText writes it, UTF-8 for texts; refusedChange checks this
  // form.
  std::function<std::string(const DeviceConfiguration&)> text;
  std::function<bool(const std::string&, DeviceConfiguration&)> read;  // false when the value is malformed
  // Compares one field only; refusedChange, applyDeviceChanges and sameDeviceFields use it to see
  // which fields a writer touched.
  std::function<bool(const DeviceConfiguration&, const DeviceConfiguration&)> same;
  std::function<void(DeviceConfiguration&, const DeviceConfiguration&)> copy;
};

// Wraps one pointer to member in the four lambdas, each capturing the member and the format and
// parse functions by copy; comparison uses T's operator==, which MapEntry defaults, so maps
// compare entry by entry.
template <class T>
DeviceField memberField(const char* key, T DeviceConfiguration::*member, std::function<std::string(const T&)> format,
                        std::function<bool(const std::string&, T&)> parse) {
  return {key, [=](const DeviceConfiguration& d) { return format(d.*member); },
          [=](const std::string& value, DeviceConfiguration& d) { return parse(value, d.*member); },
          [=](const DeviceConfiguration& a, const DeviceConfiguration& b) { return a.*member == b.*member; },
          [=](DeviceConfiguration& to, const DeviceConfiguration& from) { to.*member = from.*member; }};
}

// Reading a text never fails: any value is taken and converted to code page 1250.
DeviceField textField(const char* key, std::string DeviceConfiguration::*member) {
  return memberField<std::string>(key, member, toUtf8, [](const std::string& value, std::string& field) {
    field = toCp(value);
    return true;
  });
}

// On a value that does not parse, the field keeps its previous number and the key is reported as
// bad.
DeviceField numberField(const char* key, int32_t DeviceConfiguration::*member) {
  return memberField<int32_t>(key, member, [](const int32_t& n) { return std::to_string(n); },
                              [](const std::string& value, int32_t& field) {
                                const auto number = parseInt(value);
                                if (number) field = *number;
                                return number.has_value();
                              });
}

DeviceField flagField(const char* key, bool DeviceConfiguration::*member) {
  return memberField<bool>(key, member, [](const bool& on) { return std::string(on ? "1" : "0"); }, parseBool);
}

// The kind's withSecondId picks two-part or three-part items, e.g. "1:1" for vatMap and "1:3:0"
// for groupMap, both when writing and when reading.
DeviceField mapField(const DeviceMapKind& kind) {
  const bool second = kind.withSecondId;
  return memberField<std::vector<MapEntry>>(
      kind.key, kind.field, [second](const std::vector<MapEntry>& map) { return formatMap(map, second); },
      [second](const std::string& value, std::vector<MapEntry>& map) { return parseMap(value, second, map); });
}

// Every field of a device section, in the file's order.
const std::vector<DeviceField>& deviceFields() {
  // Built once, on the first call; this order is the order deviceSectionText writes the keys:
  // texts, numbers, flags, then the maps in deviceMapKinds order, and settings last.
  static const std::vector<DeviceField> fields = [] {
    std::vector<DeviceField> all = {
        textField("name", &DeviceConfiguration::name),
        textField("model", &DeviceConfiguration::model),
        textField("driver", &DeviceConfiguration::driver),
        textField("computer", &DeviceConfiguration::computer),
        textField("medium", &DeviceConfiguration::medium),
        textField("dataFolder", &DeviceConfiguration::dataFolder),
        textField("companyFolder", &DeviceConfiguration::companyFolder),
        textField("driverFolder", &DeviceConfiguration::driverFolder),
        textField("helpFile", &DeviceConfiguration::helpFile),
        textField("reserved", &DeviceConfiguration::reserved),
        numberField("warehouse", &DeviceConfiguration::warehouse),
        numberField("exemptVat", &DeviceConfiguration::exemptVat),
        flagField("network", &DeviceConfiguration::network),
        flagField("networkConnection", &DeviceConfiguration::networkConnection),
        flagField("binaryDump", &DeviceConfiguration::binaryDump),
        flagField("dialogs", &DeviceConfiguration::dialogs),
        flagField("locked", &DeviceConfiguration::locked)};
    for (const DeviceMapKind& kind : deviceMapKinds()) all.push_back(mapField(kind));
    all.push_back(memberField<std::vector<uint8_t>>("settings", &DeviceConfiguration::settings, formatHex, parseHex));
    return all;
  }();
  return fields;
}

// Applies one key of a device section; false when the key is unknown or its value malformed.
bool readDeviceKey(const std::string& key, const std::string& value, DeviceConfiguration& device) {
  // Exact key match; a key repeated within one section is applied again, so its later line wins.
  for (const DeviceField& field : deviceFields()) {
    if (key == field.key) return field.read(value, device);
  }
  return false;
}

// A field's value as a user reads it in a message: the settings bytes by their count.
std::string shownValue(const DeviceField& field, const DeviceConfiguration& device) {
  // Settings are shown by their count ("40 bytes"), so a message does not carry the whole hex
  // dump.
  if (field.key == "settings") return std::to_string(device.settings.size()) + " bytes";
  const std::string text = field.text(device);
  return text.empty() ? "(empty)" : text;
}

// A control character by its name, for the messages.
std::string controlCharacterName(unsigned char c) {
  // The four common ones get words; any other, 0x7F included, is shown in hex: 0x1B gives c >> 4 =
  // 1 and c & 15 = 11, "0x1B".
  switch (c) {
    case '\n': return "a line break";
    case '\r': return "a carriage return";
    case '\0': return "a NUL";
    case '\t': return "a tab";
    default: break;
  }
  static constexpr char kDigits[] = "0123456789ABCDEF";
  return std::string("the control character 0x") + kDigits[c >> 4] + kDigits[c & 15];
}

// The character (counted from 1) that the byte at `index` of a UTF-8 text belongs to.
size_t characterAt(std::string_view text, size_t index) {
  size_t characters = 0;
  // Counts the bytes up to and including `index` that are not UTF-8 continuation bytes (10xxxxxx);
  // in "a", a two-byte character, then '\n' (bytes 0 to 3), the line break at index 3 is character
  // 3.
  for (size_t i = 0; i <= index && i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++characters;
  }
  return characters;
}

// The device (or list) whose `key` holds a text the file cannot hold, as a message names it.
std::string textOfStoreRefused(const std::string& owner, const std::string& key, const std::string& why) {
  // `owner` is "device N" or "[section] entry N", so a message reads "device 2's medium holds
  // ...".
  return owner + "'s " + key + " " + why + ", which the store file cannot hold as it is";
}

// A const lookup for refusedChange, where findDevice cannot be called; the pointer stays valid
// only while `store.devices` is not resized.
const DeviceConfiguration* deviceIn(const HostStore& store, int32_t id) {
  const auto found = std::find_if(store.devices.begin(), store.devices.end(),
                                  [&](const DeviceConfiguration& device) { return device.id == id; });
  return found == store.devices.end() ? nullptr : &*found;
}

// What a writer's change (the store `before` it, `after` it) holds that the store does not take: a text it gave
// that the file cannot hold as it is, or a name it gave a device that another device has. The message, else empty.
// Only what the change gave is looked at: a text a user wrote into the file by hand (a tab within a name) does not
// keep every later writer out.
std::string refusedChange(const HostStore& before, const HostStore& after) {
  // Pairs each section name with its list member, so the loop can name the section in a refusal.
  const std::pair<const char*, std::vector<HostEntry> HostStore::*> lists[] = {
      {"vat", &HostStore::vat},       {"units", &HostStore::units},           {"groups", &HostStore::groups},
      {"prices", &HostStore::prices}, {"warehouses", &HostStore::warehouses}, {"other", &HostStore::other}};
  for (const auto& [section, list] : lists) {
    for (const HostEntry& entry : after.*list) {
      const HostEntry* earlier = findEntry(before.*list, entry.id);
      // An entry is skipped only when `before` has an entry with the same id and the same name; a
      // new id or a renamed entry is checked.
      if (earlier != nullptr && earlier->name == entry.name) continue;
      // The name is converted back to UTF-8 first, so the check sees the text as the file would
      // hold it.
      if (const std::string why = unstorableText(toUtf8(entry.name)); !why.empty())
        return textOfStoreRefused(std::string("[") + section + "] entry " + std::to_string(entry.id), "name", why);
    }
  }
  for (const DeviceConfiguration& device : after.devices) {
    const DeviceConfiguration* earlier = deviceIn(before, device.id);
    for (const DeviceField& field : deviceFields()) {
      // A device new in `after` has no earlier version, so every one of its fields is checked; for
      // an existing device only the fields whose comparison differs.
      if (earlier != nullptr && field.same(*earlier, device)) continue;
      if (const std::string why = unstorableText(field.text(device)); !why.empty())
        return textOfStoreRefused("device " + std::to_string(device.id), field.key, why);
    }
  }
  // The name check runs after every text check, so a text refusal is reported first. Only a device
  // whose name is new or changed is compared with the others; devices already sharing a name in
  // the file are left alone until one of them is renamed.
  for (const DeviceConfiguration& device : after.devices) {
    const DeviceConfiguration* earlier = deviceIn(before, device.id);
    if (earlier != nullptr && earlier->name == device.name) continue;
    for (const DeviceConfiguration& other : after.devices) {
      // A device is skipped against itself by id; the first other device with the same name is the
      // one the message names.
      if (other.id == device.id || other.name != device.name) continue;
      return "device " + std::to_string(device.id) + "'s name \"" + toUtf8(device.name) + "\" is device " +
             std::to_string(other.id) + "'s name: a device's name is its own";
    }
  }
  // Empty means the change is taken.
  return {};
}

}  // namespace

std::string controlCharacterIn(std::string_view text) {
  // Only the first control character is reported; bytes from 0x80 up, as in UTF-8 multibyte
  // characters, pass. The place is in characters, not bytes: "Kasa\n1" gives "a line break at
  // character 5".
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) return controlCharacterName(c) + " at character " + std::to_string(characterAt(text, i));
  }
  return {};
}

std::string unstorableText(std::string_view text) {
  // Control characters come first, so a text with both faults gets the control message; only the
  // space counts as a blank, since a leading tab is already a control character.
  if (std::string control = controlCharacterIn(text); !control.empty()) return "holds " + control;
  if (!text.empty() && text.front() == ' ') return "begins with a blank";
  if (!text.empty() && text.back() == ' ') return "ends with a blank";
  return {};
}

bool hasSettingsHeader(const std::vector<uint8_t>& settings) {
  // Checks the length and that the first 32-bit little-endian word is 40 (byte 0 is 40, bytes 1 to
  // 3 are 0); the rest of the header is not looked at.
  return settings.size() >= kSettingsHeaderSize && settings[0] == kSettingsHeaderSize && settings[1] == 0 &&
         settings[2] == 0 && settings[3] == 0;
}

const std::vector<DeviceMapKind>& deviceMapKinds() {
  // This order fixes the order of the map keys in the file and in deviceFields; the last number is
  // each kind's descriptorFlag.
  static const std::vector<DeviceMapKind> kinds = {
      {"vatMap", "vat-map", &DeviceConfiguration::vatMap, false, &HostStore::vat, "vat", "VAT", 8},
      {"priceMap", "price-map", &DeviceConfiguration::priceMap, false, &HostStore::prices, "prices", "price", 4},
      {"unitMap", "unit-map", &DeviceConfiguration::unitMap, false, &HostStore::units, "units", "unit", 32},
      {"otherMap", "other-map", &DeviceConfiguration::otherMap, false, &HostStore::other, "other", "own-field", 64},
      {"groupMap", "group-map", &DeviceConfiguration::groupMap, true, &HostStore::groups, "groups",
       "department/group", 16},
  };
  return kinds;
}

const DeviceMapKind& deviceMapKind(std::vector<MapEntry> DeviceConfiguration::*field) {
  const auto& kinds = deviceMapKinds();
  // Dereferences the search result without an end check, so `field` must be one of the map members
  // listed in deviceMapKinds.
  return *std::find_if(kinds.begin(), kinds.end(), [field](const DeviceMapKind& kind) { return kind.field == field; });
}

HostStore HostStore::withDefaults() {
  HostStore store;
  // Rates are in ten-thousandths of a percent, so 230000 / 10000 is 23 percent; names are given as
  // code page 1250 bytes, the in-memory form, and `other` and `devices` start empty.
  store.vat = {{1, "A", 230000}, {2, "B", 80000}, {3, "C", 50000}, {4, "D", 0}, {5, "E zw.", 0}};
  store.units = {{1, "szt."}, {2, "kg"}, {3, "l"}, {4, "m"}, {5, "opak."}};
  store.groups = {{1, "Spo\xBFywcze"}, {2, "Przemys\xB3owe"}, {3, "Napoje"}};
  store.prices = {{1, "Detaliczna"}, {2, "Hurtowa"}};
  store.warehouses = {{1, "Magazyn g\xB3\xF3wny"}};
  return store;
}

int32_t deviceIdOf(const std::vector<MapEntry>& map, int32_t hostId) {
  // An empty map is the identity (host id 3 gives 3). Otherwise the first entry whose host id
  // matches wins; a second id of 0 stands for none, so it never matches. With "1:1,2:5", host 5
  // gives 2 and host 3 gives -1.
  if (map.empty()) return hostId;
  for (const MapEntry& entry : map) {
    if (entry.hostId == hostId || (entry.secondHostId != 0 && entry.secondHostId == hostId)) return entry.position;
  }
  return -1;
}

std::vector<MapEntry> priceMapOf(const DeviceConfiguration& device, const std::vector<HostEntry>& prices) {
  if (!device.priceMap.empty()) return device.priceMap;
  std::vector<MapEntry> identity;
  identity.reserve(prices.size());
  // Position equals host id, so the prices 1 and 2 give "1:1,2:2"; a device's own map is returned
  // as it is.
  for (const HostEntry& price : prices) identity.push_back({price.id, price.id, 0});
  return identity;
}

std::vector<int32_t> hostIdsOf(const std::vector<MapEntry>& map, int32_t deviceId) {
  // The inverse of deviceIdOf: groupMap "1:3:0,2:4:7" gives position 2 as {4, 7} and position 1 as
  // {3}; the first entry with the position wins.
  if (map.empty()) return {deviceId};
  for (const MapEntry& entry : map) {
    if (entry.position != deviceId) continue;
    std::vector<int32_t> ids{entry.hostId};
    if (entry.secondHostId != 0) ids.push_back(entry.secondHostId);
    return ids;
  }
  return {};
}

// The pointer is into `devices` and is invalidated when that vector grows.
DeviceConfiguration* HostStore::findDevice(int32_t id) {
  for (auto& device : devices) {
    if (device.id == id) return &device;
  }
  return nullptr;
}

DeviceConfiguration* HostStore::findDeviceByName(std::string_view name) {
  for (auto& device : devices) {
    // Compared byte for byte with the stored code page 1250 text, so a UTF-8 name must be
    // converted before the call.
    if (device.name == name) return &device;
  }
  return nullptr;
}

const HostEntry* findEntry(const std::vector<HostEntry>& list, int32_t id) {
  for (const auto& entry : list) {
    if (entry.id == id) return &entry;
  }
  return nullptr;
}

int64_t vatRateOf(const std::vector<HostEntry>& vat, int32_t vatId) {
  const HostEntry* entry = findEntry(vat, vatId);
  return entry != nullptr ? entry->rate : 0;
}

int32_t HostStore::nextDeviceId() const {
  // One above the highest id, not the first gap: ids {1, 4} give 5, and no devices give 1.
  int32_t next = 1;
  for (const auto& device : devices) next = std::max(next, device.id + 1);
  return next;
}

bool parseMap(std::string_view text, bool withSecondId, std::vector<MapEntry>& entries) {
  // Cleared first, so on a false return the entries hold only the items read before the malformed
  // one.
  entries.clear();
  for (const std::string& item : splitList(trimmed(text), ',')) {
    const auto parts = splitList(trimmed(item), ':');
    // The part count must match exactly: "1:1:0" is malformed in a two-part map, and "1:3" in the
    // group map.
    if (parts.size() != (withSecondId ? 3u : 2u)) return false;
    MapEntry entry;
    const auto position = parseInt(parts[0]), hostId = parseInt(parts[1]);
    if (!position || !hostId) return false;
    entry.position = *position;
    entry.hostId = *hostId;
    if (withSecondId) {
      const auto second = parseInt(parts[2]);
      if (!second) return false;
      entry.secondHostId = *second;
    }
    entries.push_back(entry);
  }
  return true;
}

std::string formatMap(const std::vector<MapEntry>& entries, bool withSecondId) {
  std::vector<std::string> items;
  for (const auto& e : entries) {
    std::string item = std::to_string(e.position) + ":" + std::to_string(e.hostId);
    // The second id is always written for group maps, even 0 ("1:3:0"), because parseMap demands
    // three parts back.
    if (withSecondId) item += ":" + std::to_string(e.secondHostId);
    items.push_back(item);
  }
  return joinList(items, ',');
}

bool loadStore(const std::filesystem::path& file, HostStore& store, std::string& error) {
  std::error_code ec;
  const auto text = dob::os::readWholeFile(file, ec);
  if (!text) {
    error = file.string() + ": " + ec.message();
    return false;
  }
  // Everything is parsed into `parsed` and moved into `store` only at the end, so on any error the
  // caller's store is untouched.
  HostStore parsed;
  std::vector<HostEntry>* list = nullptr;
  bool isVat = false;
  DeviceConfiguration* device = nullptr;
  int lineNumber = 0;
  // Messages name the file without its folder, as "devices.ini:12: ...".
  const std::string where = file.filename().string() + ":";
  for (const std::string& raw : splitList(withoutByteOrderMark(*text), '\n')) {
    // Counted before blank and comment lines are skipped, so the number matches the line in an
    // editor.
    ++lineNumber;
    const std::string line = trimmed(raw);
    // Comments are recognised only at the start of the trimmed line; a ';' inside a value is data,
    // as the VAT rate separator is.
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    const std::string at = where + std::to_string(lineNumber) + ": ";
    if (line.front() == '[') {
      // The comma expression sets `error` and returns false in one statement; the same form is
      // used for each error below.
      if (line.back() != ']') return error = at + "a section name lacks its ']'", false;
      // The name between the brackets is trimmed, so "[ vat ]" is the VAT list.
      const std::string section = trimmed(std::string_view(line).substr(1, line.size() - 2));
      list = listOf(parsed, section);
      isVat = section == "vat";
      // At most one of `list` and `device` is non-null, and it is the section that the following
      // keys belong to.
      device = nullptr;
      if (list != nullptr) continue;
      // The prefix is exact, lowercase with one space: "[device 3]" is device 3, and "[device 0]"
      // or "[device x]" is an error.
      if (section.rfind("device ", 0) == 0) {
        const auto id = parseInt(trimmed(section.substr(7)));
        if (!id || *id <= 0) return error = at + "a device id must be a number above 0", false;
        if (parsed.findDevice(*id) != nullptr) return error = at + "device " + std::to_string(*id) + " twice", false;
        // emplace_back may reallocate and move earlier devices, but `device` is taken again from
        // back() right after, and no older pointer is kept.
        parsed.devices.emplace_back().id = *id;
        device = &parsed.devices.back();
        continue;
      }
      return error = at + "unknown section [" + section + "]", false;
    }
    // Split at the first '=', so a value may itself contain '='.
    const size_t equals = line.find('=');
    if (equals == std::string::npos) return error = at + "a line needs 'key = value'", false;
    const std::string key = trimmed(std::string_view(line).substr(0, equals));
    const std::string value = trimmed(std::string_view(line).substr(equals + 1));
    if (list != nullptr) {
      if (!readListEntry(key, value, isVat, *list)) return error = at + "malformed entry '" + line + "'", false;
    } else if (device != nullptr) {
      if (!readDeviceKey(key, value, *device)) return error = at + "unknown key or bad value '" + line + "'", false;
    } else {
      return error = at + "a key outside any section", false;
    }
  }
  store = std::move(parsed);
  return true;
}

std::string storeText(const HostStore& store) {
  // Every list section is written even when empty, in a fixed order, then the devices in vector
  // order, each section after a blank line.
  std::string text = "# Device configurations and lists of the host (dobhost).\n";
  auto writeList = [&](const char* section, const std::vector<HostEntry>& list, bool isVat) {
    text += std::string("\n[") + section + "]\n";
    for (const auto& e : list) {
      text += std::to_string(e.id) + " = " + toUtf8(e.name);
      // The " ; " form is what readListEntry splits at the last ';' when reading it back.
      if (isVat) text += " ; " + formatAmount(e.rate);
      text += "\n";
    }
  };
  writeList("vat", store.vat, true);
  writeList("units", store.units, false);
  writeList("groups", store.groups, false);
  writeList("prices", store.prices, false);
  writeList("warehouses", store.warehouses, false);
  writeList("other", store.other, false);
  for (const auto& d : store.devices) text += "\n" + deviceSectionText(d);
  return text;
}

std::string deviceSectionText(const DeviceConfiguration& device) {
  std::string text = "[device " + std::to_string(device.id) + "]\n";
  // Every field is written, defaults included, so reading the section back gives the same values.
  for (const DeviceField& field : deviceFields()) text += field.key + " = " + field.text(device) + "\n";
  return text;
}

bool saveStore(const std::filesystem::path& file, const HostStore& store, std::string& error) {
  std::error_code ec;
  // The error names the full path, unlike loadStore's line messages.
  if (!dob::os::writeWholeFile(file, storeText(store), ec)) {
    error = file.string() + ": " + ec.message();
    return false;
  }
  return true;
}

bool loadStoreOrDefaults(const std::filesystem::path& file, bool createMissing, HostStore& store, std::string& error) {
  std::error_code ec;
  // Defaults are used only when the existence check itself worked and found no file; if it failed,
  // loadStore runs and reports the read error.
  if (createMissing && !std::filesystem::exists(file, ec) && !ec) {
    store = HostStore::withDefaults();
    return true;
  }
  return loadStore(file, store, error);
}

std::filesystem::path storeLockFile(const std::filesystem::path& file) {
  // Same folder, with ".lck" appended to the whole name: "devices.ini" gives "devices.ini.lck".
  return file.parent_path() / (file.filename().string() + ".lck");
}

namespace {

// The writers of this process take turns before the lock between processes, which the threads of one operation
// would share.
std::mutex& writersOfThisProcess() {
  static std::mutex mutex;
  return mutex;
}

// The process that holds the store's lock, for a refusal: " (process 4711, flock)". The one the kernel lists as
// holding it, whatever program locked the file, with the program the lock file names where that is the same process
// (the kernel keeps only the start of a name); else the dobhost the lock file names, while it runs. Empty where
// neither tells.
std::string storeLockHolder(const std::filesystem::path& lockFile, const dob::os::LockHolder& named) {
  // The lock file's process counts only while it runs; a holder the kernel lists replaces the pid,
  // and it replaces the program name too when it is a different process.
  long pid = named.running ? named.pid : 0;
  std::string program = named.program;
  if (const std::optional<dob::serial::LineHolder> listed = dob::serial::findLineHolder(lockFile.string())) {
    if (listed->pid != pid) program = listed->program;
    pid = listed->pid;
  }
  if (pid <= 0) return {};
  return " (process " + std::to_string(pid) + (program.empty() ? "" : ", " + dob::serial::shownProgramName(program)) +
         ")";
}

// The store's lock, waited for while another process holds it; not held, with the reason in `error`, when it was not
// free within the wait (`busy`) or cannot be had.
dob::os::DeviceLock lockStore(const std::filesystem::path& file, bool& busy, std::string& error) {
  const std::filesystem::path lockFile = storeLockFile(file);
  // Set at the first busy attempt, so an immediate success never starts the clock.
  std::optional<std::chrono::steady_clock::time_point> deadline;  // from the first time the lock was found held
  for (;;) {
    std::error_code ec;
    dob::os::LockHolder holder;
    dob::os::DeviceLock lock = dob::os::DeviceLock::take(lockFile, ec, &holder);
    if (lock.held()) return lock;
    // Any failure other than busy ends the wait at once with the error; a default-constructed lock
    // is returned, which the caller tests with held().
    if (!dob::os::isDeviceBusy(ec)) {
      error = lockFile.string() + ": " + ec.message();
      return {};
    }
    if (!deadline) {
      dob::os::faultPoint("host:store-busy");
      // realTimeout may shorten kStoreLockWait; the message below still states the nominal wait,
      // 5000 / 1000 = 5 seconds.
      deadline = std::chrono::steady_clock::now() + dob::os::processClock().realTimeout(kStoreLockWait);
    }
    if (std::chrono::steady_clock::now() >= *deadline) {
      busy = true;
      error = file.string() + ": another process" + storeLockHolder(lockFile, holder) + " is writing it: its lock " +
              lockFile.filename().string() +
              " was not free within " + std::to_string(kStoreLockWait.count() / 1000) + " seconds";
      return {};
    }
    // Polls every 5 ms until the lock is free or the deadline passes.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace

StoreUpdate updateStore(const std::filesystem::path& file, bool createMissing,
                        const std::function<bool(HostStore&)>& change, std::string& error) {
  HostStore store;
  std::error_code missing;
  if (!createMissing && !std::filesystem::exists(file, missing)) {  // no lock file is left beside a store not there
    // Called only to fill `error` with the reason the missing file cannot be read; no lock is
    // taken.
    loadStore(file, store, error);
    return StoreUpdate::Failed;
  }
  // This process's writers queue on the mutex first and only then poll the lock file; both stay
  // held until the function returns.
  const std::lock_guard<std::mutex> turn(writersOfThisProcess());
  bool busy = false;
  const dob::os::DeviceLock lock = lockStore(file, busy, error);
  if (!lock.held()) return busy ? StoreUpdate::Busy : StoreUpdate::Failed;
  // The file is read again under the lock, so the change works on what the last writer stored, not
  // on an earlier read.
  if (!loadStoreOrDefaults(file, createMissing, store, error)) return StoreUpdate::Failed;
  // A copy of the store as read, for refusedChange to tell what this change gave.
  const HostStore before = store;
  // The change's false return writes nothing; the change itself is expected to report why.
  if (!change(store)) return StoreUpdate::Dropped;
  if (const std::string refusal = refusedChange(before, store); !refusal.empty()) {
    error = file.string() + ": " + refusal + "; nothing was stored";
    return StoreUpdate::Refused;
  }
  return saveStore(file, store, error) ? StoreUpdate::Written : StoreUpdate::Failed;
}

// Three-way merge, field by field. A field the writer left alone (`handed` equals `changed`) keeps
// whatever `stored` holds. Otherwise `changed` wins, and the field is reported when `stored`
// matches neither: warehouse handed 1, changed 2, stored 3 becomes 2, reported as theirs "3", ours
// "2"; stored 1 or 2 is not reported.
std::vector<ReplacedField> applyDeviceChanges(DeviceConfiguration& stored, const DeviceConfiguration& handed,
                                              const DeviceConfiguration& changed) {
  std::vector<ReplacedField> replaced;
  for (const DeviceField& field : deviceFields()) {
    if (field.same(handed, changed)) continue;
    if (!field.same(stored, handed) && !field.same(stored, changed)) {
      replaced.push_back({stored.id, field.key, shownValue(field, stored), shownValue(field, changed)});
    }
    field.copy(stored, changed);
  }
  return replaced;
}

// The id is not among the fields, so two devices with different ids compare equal when every kept
// field matches.
bool sameDeviceFields(const DeviceConfiguration& a, const DeviceConfiguration& b) {
  const auto& fields = deviceFields();
  return std::all_of(fields.begin(), fields.end(), [&](const DeviceField& field) { return field.same(a, b); });
}

std::string replacedFieldText(const ReplacedField& field) {
  // `theirs` and `ours` come already formatted by shownValue, so settings show as a byte count.
  return "device " + std::to_string(field.device) + "'s " + field.key + " = " + field.theirs +
         ", which another command stored while this one ran, was replaced by this one's " + field.ours +
         " (the last to store wins)";
}

}  // namespace dob::host
