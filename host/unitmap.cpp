/*
 * Explains, in text for the user, why a device that takes units by position would refuse a goods'
 * unit, and warns of a device configured without a unit map. Every check rests on one lookup
 * chain: a model position is looked up in the device's map (entryAt), then the map entry's host id
 * in the host's [units] (findEntry), with names compared letter case aside through
 * equalsNoCase1250. mapWithSameNamedUnits builds the suggested --unit-map value that both
 * unitRefusalNote and unitMapNeeded quote. The refusal notes are built in code page 1250 and the
 * configure warning in UTF-8, so device and position texts are converted to match.
 */
#include "host/unitmap.h"

#include <algorithm>

#include "framework/descriptor/goodsrules.h"
#include "platform/text/casefold.h"
#include "platform/text/codepage.h"

namespace dob::host {

namespace {

// Where the driver's settings header keeps the default unit position (32-bit, -1 for none).
constexpr size_t kUnitDefaultOffset = 12;

// The first map entry for the position, or null when the map has none.
const MapEntry* entryAt(const std::vector<MapEntry>& map, int32_t position) {
  const auto found = std::find_if(map.begin(), map.end(), [&](const MapEntry& e) { return e.position == position; });
  return found == map.end() ? nullptr : &*found;
}

// The first host unit whose name matches, letter case aside, or null when [units] has none.
const HostEntry* unitNamed(std::string_view name, const std::vector<HostEntry>& units) {
  const auto found = std::find_if(units.begin(), units.end(),
                                  [&](const HostEntry& u) { return dob::text::equalsNoCase1250(u.name, name); });
  return found == units.end() ? nullptr : &*found;
}

// The host unit the map gives the position, where [units] has it.
const HostEntry* unitAt(const UnitMapView& view, int32_t position) {
  // A position counts as unmapped both when the map has no entry for it and when its entry names a
  // host id that [units] lacks.
  const MapEntry* entry = entryAt(view.map, position);
  return entry != nullptr ? findEntry(view.units, entry->hostId) : nullptr;
}

// Used by mapWithSameNamedUnits so that one host unit is not given a second position.
bool mapsHostUnit(const std::vector<MapEntry>& map, int32_t hostId) {
  return std::any_of(map.begin(), map.end(), [&](const MapEntry& e) { return e.hostId == hostId; });
}

// The model's positions the map gives no host unit.
std::vector<DevicePosition> positionsWithoutUnit(const UnitMapView& view) {
  std::vector<DevicePosition> without;
  for (const DevicePosition& position : view.positions) {
    if (unitAt(view, position.id) == nullptr) without.push_back(position);
  }
  return without;
}

std::string positionList(const std::vector<DevicePosition>& positions) {
  // positionsText gives UTF-8, which unitMapNeeded uses as is; the refusal notes are code page
  // 1250, hence the conversion here.
  return dob::text::utf8ToCp1250(positionsText(positions));
}

// "szt. (pozycja 0), kg (pozycja 1)": the host units the map gives the model's positions.
std::string mappedUnits(const UnitMapView& view) {
  std::string listed;
  for (const DevicePosition& position : view.positions) {
    const HostEntry* unit = unitAt(view, position.id);
    if (unit == nullptr) continue;
    // The separator goes in only after the first name: positions 0 and 1 mapped to "szt." and "kg"
    // give "szt. (pozycja 0), kg (pozycja 1)".
    listed += (listed.empty() ? "" : ", ") + unit->name + " (pozycja " + std::to_string(position.id) + ")";
  }
  return listed;
}

// "--unit-map 0:1,1:2" where same-named units can be added, else the option's form.
std::string mapOption(const UnitMapView& view) {
  const std::string suggested = mapWithSameNamedUnits(view);
  return "--unit-map " + (suggested.empty() ? std::string("POZYCJA:ID") : suggested);
}

}  // namespace

bool takesUnitsByMap(const ModelDescription& model) {
  // Both are needed: unit positions in the descriptor, and the unit field among the goods' or the
  // packaging's fields; the two masks are or-ed, so either one suffices.
  return !model.positionsOf(deviceMapKind(&DeviceConfiguration::unitMap)).empty() &&
         ((model.goods.fields | model.packaging.fields) & kFieldJednostkaMiary) != 0;
}

bool namesDefaultUnit(const std::vector<uint8_t>& settings) {
  // Without the settings header there is no default position to read, so the answer is no default.
  if (!hasSettingsHeader(settings)) return false;
  // Four bytes at kUnitDefaultOffset, lowest first: 02 00 00 00 gives 2, a default; FF FF FF FF
  // gives 0xFFFFFFFF, the -1 that means none.
  uint32_t position = 0;  // little-endian
  for (size_t i = 0; i < 4; ++i) position |= static_cast<uint32_t>(settings[kUnitDefaultOffset + i]) << (8 * i);
  return position != 0xFFFFFFFFu;
}

bool unitMapFinds(std::string_view unit, const UnitMapView& view) {
  return std::any_of(view.positions.begin(), view.positions.end(), [&](const DevicePosition& position) {
    const HostEntry* mapped = unitAt(view, position.id);
    return mapped != nullptr && dob::text::equalsNoCase1250(mapped->name, unit);
  });
}

std::string mapWithSameNamedUnits(const UnitMapView& view) {
  // A copy, so that entries added by this loop are seen by the checks of later positions.
  std::vector<MapEntry> map = view.map;
  for (const DevicePosition& position : positionsWithoutUnit(view)) {
    const HostEntry* unit = unitNamed(position.name, view.units);
    // Skipped: a position whose name no host unit has; a host unit already placed by the map or by
    // an earlier step here, so two positions both named "kg" get the unit only at the first; and a
    // position that has an entry whose host id [units] lacks, which is left as it is.
    if (unit == nullptr || mapsHostUnit(map, unit->id) || entryAt(map, position.id) != nullptr) continue;
    map.push_back({position.id, unit->id, 0});
  }
  // An unchanged size means nothing was added, and the result is empty. Otherwise the whole map,
  // old entries included, is formatted: an empty map with positions 0 "szt." and 1 "kg" and units
  // 1 "SZT." and 2 "kg" gives "0:1,1:2".
  return map.size() == view.map.size() ? std::string() : formatMap(map, false);
}

std::string unitRefusalNote(const std::string& unit, const UnitMapView& view) {
  if (unitMapFinds(unit, view)) return {};
  const std::vector<DevicePosition> without = positionsWithoutUnit(view);
  // For an empty unit, the note names the mapped units the user can write in JM and the positions
  // whose goods an import leaves without a unit.
  if (unit.empty()) {
    std::string note = "JM: towar nie ma jednostki miary, a urz\xb9" "dzenie bierze j\xb9 z mapy jednostek (unitMap)";
    const std::string mapped = mappedUnits(view);
    if (!mapped.empty()) note += ": podaj w JM jednostk\xea mapy: " + mapped;
    if (!without.empty()) {
      note += "; import nie daje jednostki towarom pozycji, kt\xf3rym mapa jej nie daje: " + positionList(without) +
              " (" + mapOption(view) + ")";
    }
    return note;
  }
  // Whether [units] has the name decides whether the note also asks for it to be added there.
  const bool listed = unitNamed(unit, view.units) != nullptr;
  std::string note = "JM: jednostki '" + unit + "' nie ma " + (listed ? "" : "na li\x9c" "cie [units] ani ") +
                     "w mapie jednostek urz\xb9" "dzenia (unitMap)";
  // A position of the unit's own name with no map entry at all; a position whose entry names a
  // missing host id is not offered, as in mapWithSameNamedUnits.
  const auto samePosition = std::find_if(without.begin(), without.end(), [&](const DevicePosition& p) {
    return dob::text::equalsNoCase1250(p.name, unit) && entryAt(view.map, p.id) == nullptr;
  });
  // The position is suggested only for a listed unit, since the map takes its host ids from
  // [units].
  if (listed && samePosition != without.end()) {
    return note + "; urz\xb9" "dzenie ma j\xb9 na pozycji " + std::to_string(samePosition->id) + " (" +
           mapOption(view) + ")";
  }
  // Otherwise the general advice: add the unit to [units] when it is missing, then map it, listing
  // every unit position of the model.
  return note + "; " + std::string(listed ? "" : "dopisz j\xb9 do listy [units], a ") +
         "--unit-map POZYCJA:ID da jej pozycj\xea (pozycje jednostek urz\xb9" "dzenia: " +
         positionList(view.positions) + ")";
}

std::string unitMapNeeded(const ModelDescription& model, const DeviceConfiguration& device,
                          const std::vector<HostEntry>& units) {
  // There is no warning when the model does not take units by map, when the device has a map of
  // any size, or when a default unit position takes every unit.
  if (!takesUnitsByMap(model) || !device.unitMap.empty() || namesDefaultUnit(device.settings)) return {};
  const std::vector<DevicePosition>& positions = model.positionsOf(deviceMapKind(&DeviceConfiguration::unitMap));
  // The model name is held in code page 1250 and the warning is UTF-8.
  const std::string name = dob::text::cp1250ToUtf8(device.model);
  // The device's map is empty here, so the suggestion pairs every position with the [units] entry
  // of its name, where one exists.
  const std::string sameNamed = mapWithSameNamedUnits(UnitMapView{positions, device.unitMap, units});
  return name + " takes a goods' unit (JM) only through the device's unit map (unitMap), which is empty: the driver " +
         "refuses every goods sent to it for its unit. Give the map: dobhost configure --device " +
         std::to_string(device.id) + " --unit-map POSITION:ID (the unit positions of " + name + " are " +
         positionsText(positions) +
         (sameNamed.empty() ? std::string() : "; the [units] of the same names: --unit-map " + sameNamed) + ")";
}

}  // namespace dob::host
