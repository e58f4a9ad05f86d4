/*
 * Maps pair each device position with a host position at the same index: device_ holds the
 * device's list and host_ the chosen host entry. Load sizes host_ to the device list, and it must
 * run before FillFromHost and BuildPut, which index host_ by device_'s positions. FillFromHost
 * reads the host's map array, where row 0 is the device position id, row 1 the host id and row 2
 * its name. BuildPut writes the mapped pairs back as a table. The department/group map keeps a
 * second host list in host2_, reads two ids from rows 1 and 2 with the name in row 3, and writes
 * all three ids back.
 */
#include "framework/config/maps.h"

#include "platform/text/casefold.h"
#include "platform/text/format.h"

namespace {

// Rows a host map array needs: DOBMAP_GET has 3, DOBMAP2_GET 4.
constexpr int32_t kSimpleGetRows = 3;
constexpr int32_t kGroupGetRows = 4;

// True when the host's map array can be read with `rows` rows; an empty value is no array and no fault.
bool readableHostMap(const CPropertyArray& hostMap, int32_t rows, const char* what) {
  // An empty VARIANT means the host sent no map; callers treat that as success, and only a
  // malformed array as a failure.
  if (hostMap.Value().vt == VT_EMPTY) return false;
  if (!hostMap.IsTable()) {
    reportHostDataProblem(dob::text::format("%s: not a two-dimensional array of VARIANT (type 0x%04X)", what,
                                            static_cast<unsigned>(hostMap.Value().vt)));
    return false;
  }
  // Dimension 1 is the rows of fields and dimension 2 the entries, as forEachMappedEntry reads
  // them.
  if (hostMap.GetCount(1) < rows) {
    reportHostDataProblem(dob::text::format("%s: %d rows where %d are needed", what, hostMap.GetCount(1), rows));
    return false;
  }
  return true;
}

// Calls fill(position index, entry) for every entry of the host's map that names a device position of the map
// (a later entry for the same position fills it again).
template <class Fill>
void forEachMappedEntry(const CListaPozycji& device, const CPropertyArray& hostMap, Fill fill) {
  const int32_t entries = hostMap.GetCount(2);
  for (int32_t i = 0; i < device.Count(); ++i) {
    const int32_t position = device.Data()[static_cast<size_t>(i)].id;
    for (int32_t j = 0; j < entries; ++j) {
      const std::optional<int32_t> entryPosition = hostMap.TryGetLong(0, j);
      // An entry whose row 0 is not a number matches no position and is skipped.
      if (entryPosition && *entryPosition == position) fill(i, j);
    }
  }
}

// Puts a freshly built table into the caller's VARIANT.
bool handOver(const CPropertyArray& table, VARIANT& out) { return table.CopyTo(out); }

}  // namespace

// ---- CMapPropertyGroupBase ----------------------------------------------------------------------------------

bool CMapPropertyGroupBase::Load(const CListaPozycji& positions) {
  // A loaded map refuses a second Load until Clear empties it, and an empty position list is
  // refused too.
  if (Count() > 0 || positions.Count() == 0) return false;
  device_.Assign(positions);
  host_.Free();
  host_.Create(positions.Count());
  resetHostNames();
  return true;
}

bool CMapPropertyGroupBase::Clear() {
  device_.Free();
  host_.Free();
  return true;
}

void CMapPropertyGroupBase::resetHostNames() { host_.ResetNamesTo(UnassignedTextId()); }

int32_t CMapPropertyGroupBase::FindIndex(int32_t deviceId) const {
  for (int32_t i = 0; i < device_.Count(); ++i) {
    if (device_.Data()[static_cast<size_t>(i)].id == deviceId) return i;
  }
  return -1;
}

std::optional<std::string> CMapPropertyGroupBase::GetName(int32_t deviceId) const {
  const int32_t index = FindIndex(deviceId);
  if (index < 0) return std::nullopt;
  return device_.Item(index).name;
}

int32_t CMapPropertyGroupBase::MappedId(int32_t deviceId) const {
  const int32_t index = FindIndex(deviceId);
  // Answers -1 both for an unknown device id and for a position whose host id is -1, which
  // BuildPut treats as unmapped.
  return index < 0 ? -1 : host_.Item(index).id;
}

int32_t CMapPropertyGroupBase::FindByName(const std::string& name) const {
  for (int32_t i = 0; i < host_.Count(); ++i) {
    // The comparison ignores case in code page 1250, and the first match wins.
    if (dob::text::equalsNoCase1250(host_.Data()[static_cast<size_t>(i)].name, name)) return i;
  }
  return -1;
}

bool CMapPropertyGroupBase::FillFromHost(const CPropertyArray& hostMap) {
  if (!readableHostMap(hostMap, kSimpleGetRows, "map")) return hostMap.Value().vt == VT_EMPTY;
  forEachMappedEntry(device_, hostMap, [&](int32_t i, int32_t j) {
    const std::optional<int32_t> hostId = hostMap.TryGetLong(1, j);
    // An entry whose host id is not numeric leaves the position as it was.
    if (hostId) host_.SetItemText(i, *hostId, hostMap.GetString(2, j));
  });
  return true;
}

bool CMapPropertyGroupBase::BuildPut(VARIANT& out) const {
  int32_t mapped = 0;
  // Counting first sizes the table exactly. With host ids 3, -1, 7 the count is 2, giving the
  // pairs (device id 0, 3) and (device id 2, 7).
  for (const CPozycjaListy& item : host_.Data()) mapped += item.id != -1 ? 1 : 0;
  CPropertyArray table;
  if (!table.Create(2, mapped)) return false;
  int32_t k = 0;
  for (int32_t i = 0; i < Count(); ++i) {
    const int32_t hostId = host_.Item(i).id;
    if (hostId == -1) continue;
    table.PutLong(0, k, device_.Item(i).id);
    table.PutLong(1, k, hostId);
    ++k;
  }
  return handOver(table, out);
}

// ---- CMapDzialGrupa -----------------------------------------------------------------------------------------

bool CMapDzialGrupa::Load(const CListaPozycji& positions) {
  if (!CMapPropertyGroupBase::Load(positions)) return false;
  host2_.Free();
  host2_.Create(positions.Count());
  host2_.ResetNamesTo(kStrNieuzywany);
  return true;
}

bool CMapDzialGrupa::Load2(const CListaPozycji& positions, const CListaPozycji& second) {
  if (!Load(positions)) return false;
  // The second list is taken only when its size matches the positions; otherwise host2_ keeps the
  // names just reset.
  if (second.Count() == host2_.Count()) host2_.Assign(second);
  return true;
}

bool CMapDzialGrupa::Clear() {
  host2_.Free();
  return CMapPropertyGroupBase::Clear();
}

void CMapDzialGrupa::resetHostNames() {
  CMapPropertyGroupBase::resetHostNames();
  // Keeps host2_ reset together with host_, so both lists always describe the same positions.
  host2_.ResetNamesTo(kStrNieuzywany);
}

bool CMapDzialGrupa::FillFromHost(const CPropertyArray& hostMap) {
  if (!readableHostMap(hostMap, kGroupGetRows, "department/group map")) return hostMap.Value().vt == VT_EMPTY;
  forEachMappedEntry(device_, hostMap, [&](int32_t i, int32_t j) {
    const std::optional<int32_t> firstId = hostMap.TryGetLong(1, j);
    const std::optional<int32_t> secondId = hostMap.TryGetLong(2, j);
    // Both ids must be numeric, or the position keeps its earlier values.
    if (!firstId || !secondId) return;
    host_.SetItemText(i, *firstId, hostMap.GetString(3, j));
    host2_.SetItemText(i, *secondId, std::string());
  });
  return true;
}

bool CMapDzialGrupa::BuildPut(VARIANT& out) const {
  CPropertyArray table;
  // Unlike the base map, every position is written, unmapped ones included, in three rows.
  if (!table.Create(3, Count())) return false;
  for (int32_t i = 0; i < Count(); ++i) {
    table.PutLong(0, i, device_.Item(i).id);
    table.PutLong(1, i, host_.Item(i).id);
    table.PutLong(2, i, host2_.Item(i).id);
  }
  return handOver(table, out);
}
