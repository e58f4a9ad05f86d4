/*
 * Builds the two-dimensional VARIANT arrays that the driver reads, and reads back the map and
 * settings arrays it hands in. HostTable owns a SAFEARRAY of rows by items, fills it one element
 * at a time, and gives up ownership in detachTo. The make functions lay out host lists and maps
 * row by row in that table. The read functions work on a copy of the incoming value through
 * CPropertyArray and change their output only when the whole value parsed.
 */
#include "host/hostarrays.h"

#include <stdexcept>

#include "framework/config/propertyarray.h"
#include "platform/com/bstr.h"

namespace dob::host {

HostTable::HostTable(int32_t rows, int32_t items) {
  // Both dimensions have lower bound 0. The first dimension is the row and the second the item,
  // matching the (row, item) index order used by put.
  SAFEARRAYBOUND bounds[2] = {{static_cast<ULONG>(rows), 0}, {static_cast<ULONG>(items), 0}};
  array_ = SafeArrayCreate(VT_VARIANT, 2, bounds);
  // A failed creation is reported as an allocation failure, so a HostTable always holds an array
  // until detachTo.
  if (array_ == nullptr) throw std::bad_alloc();
}

HostTable::~HostTable() {
  if (array_ != nullptr) SafeArrayDestroy(array_);
}

void HostTable::put(int32_t row, int32_t item, VARIANT& element) {
  LONG indices[2] = {row, item};
  const HRESULT hr = SafeArrayPutElement(array_, indices, &element);
  // SafeArrayPutElement stores its own copy of the variant, so the local one is cleared
  // afterwards, which frees a text's BSTR. It is cleared even when the store failed, before the
  // throw.
  VariantClear(&element);
  if (FAILED(hr)) throw std::out_of_range("host table element out of range");
}

void HostTable::setLong(int32_t row, int32_t item, int32_t value) {
  VARIANT element;
  VariantInit(&element);
  element.vt = VT_I4;
  element.lVal = value;
  put(row, item, element);
}

void HostTable::setText(int32_t row, int32_t item, const std::string& cp1250) {
  VARIANT element;
  VariantInit(&element);
  element.vt = VT_BSTR;
  element.bstrVal = dob::com::bstrFromBytes(cp1250);
  put(row, item, element);
}

void HostTable::setCurrency(int32_t row, int32_t item, int64_t raw) {
  VARIANT element;
  VariantInit(&element);
  element.vt = VT_CY;
  element.cyVal.int64 = raw;
  put(row, item, element);
}

void HostTable::detachTo(VARIANT* out) {
  VariantInit(out);
  out->vt = VT_ARRAY | VT_VARIANT;
  // Ownership of the array passes to `out`; setting array_ to null keeps the destructor from
  // destroying it.
  out->parray = array_;
  array_ = nullptr;
}

namespace {

std::string nameOf(const std::vector<HostEntry>& names, int32_t id) {
  for (const auto& entry : names) {
    // The first entry with the id wins; an unknown id yields an empty name.
    if (entry.id == id) return entry.name;
  }
  return std::string();
}

int32_t countOf(size_t size) { return static_cast<int32_t>(size); }

}  // namespace

void makeProperty(const HostEntry& entry, VARIANT* out) {
  HostTable table(2, 1);
  table.setLong(0, 0, entry.id);
  table.setText(1, 0, entry.name);
  table.detachTo(out);
}

void makePropertySet(const std::vector<HostEntry>& list, bool withRate, VARIANT* out) {
  // The rate row exists only for the VAT set; one column is made per list entry.
  HostTable table(withRate ? 3 : 2, countOf(list.size()));
  for (int32_t i = 0; i < countOf(list.size()); ++i) {
    table.setLong(0, i, list[i].id);
    table.setText(1, i, list[i].name);
    if (withRate) table.setCurrency(2, i, list[i].rate);
  }
  table.detachTo(out);
}

void makeMapGet(const std::vector<MapEntry>& map, const std::vector<HostEntry>& names, VARIANT* out) {
  HostTable table(3, countOf(map.size()));
  for (int32_t i = 0; i < countOf(map.size()); ++i) {
    table.setLong(0, i, map[i].position);
    table.setLong(1, i, map[i].hostId);
    // The name is looked up by the first host id, and in makeMap2Get as well.
    table.setText(2, i, nameOf(names, map[i].hostId));
  }
  table.detachTo(out);
}

void makeMap2Get(const std::vector<MapEntry>& map, const std::vector<HostEntry>& names, VARIANT* out) {
  HostTable table(4, countOf(map.size()));
  for (int32_t i = 0; i < countOf(map.size()); ++i) {
    table.setLong(0, i, map[i].position);
    table.setLong(1, i, map[i].hostId);
    table.setLong(2, i, map[i].secondHostId);
    table.setText(3, i, nameOf(names, map[i].hostId));
  }
  table.detachTo(out);
}

bool readMapPut(const VARIANT& value, bool withSecondId, std::vector<MapEntry>& map, std::string& error) {
  CPropertyArray array;
  VARIANT copy;
  VariantInit(&copy);
  // The comma expression sets the error text and returns false in one statement.
  if (FAILED(VariantCopy(&copy, &value))) return error = "the map cannot be copied", false;
  array.Attach(copy);
  const int32_t rows = withSecondId ? 3 : 2;
  // Extra rows beyond the needed ones are ignored; fewer rows, or a value that is not a table, is
  // refused.
  if (!array.IsTable() || array.GetCount(1) < rows) {
    error = "the map is not a table of " + std::to_string(rows) + " rows";
    return false;
  }
  std::vector<MapEntry> read;
  for (int32_t i = 0; i < array.GetCount(2); ++i) {
    MapEntry entry;
    const auto position = array.TryGetLong(0, i), hostId = array.TryGetLong(1, i);
    // A two-row map has no third row, so its second id is taken as 0 and never fails the check
    // below.
    const auto second = withSecondId ? array.TryGetLong(2, i) : std::optional<int32_t>(0);
    // The first item that is not a number stops the read with its index in the message. Because
    // the entries collect in `read`, `map` stays unchanged.
    if (!position || !hostId || !second) return error = "map item " + std::to_string(i) + " is not a number", false;
    read.push_back({*position, *hostId, *second});
  }
  map = std::move(read);
  return true;
}

bool readSettingsBytes(const VARIANT& value, std::vector<uint8_t>& bytes, std::string& error) {
  CPropertyArray array;
  VARIANT copy;
  VariantInit(&copy);
  if (FAILED(VariantCopy(&copy, &value))) return error = "the settings cannot be copied", false;
  array.Attach(copy);
  const auto read = array.TryGetBytes();
  if (!read) return error = "the settings are not a byte array", false;
  bytes = *read;
  return true;
}

void makeSettingsBytes(const std::vector<uint8_t>& bytes, VARIANT* out) {
  VariantInit(out);
  // No bytes give a VT_EMPTY value rather than an empty array.
  if (bytes.empty()) return;
  CPropertyArray array;
  if (!array.PutBytes(bytes) || !array.CopyTo(*out)) throw std::bad_alloc();
}

}  // namespace dob::host
