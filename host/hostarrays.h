// The host's side of the array layouts the drivers read: two-dimensional VT_VARIANT arrays indexed
// (row, item) with texts as 8-bit code page 1250 BSTRs, and the map putters' arrays read back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/store.h"
#include "platform/com/oleauto.h"

namespace dob::host {

// A table under construction: rows x items of VT_EMPTY; the setters store one element each.
class HostTable {
 public:
  HostTable(int32_t rows, int32_t items);
  ~HostTable();
  HostTable(const HostTable&) = delete;
  HostTable& operator=(const HostTable&) = delete;

  void setLong(int32_t row, int32_t item, int32_t value);
  void setText(int32_t row, int32_t item, const std::string& cp1250);
  void setCurrency(int32_t row, int32_t item, int64_t raw);
  // Hands the array over as VT_ARRAY|VT_VARIANT into `out` (an [out] value: initialised, not cleared); the table is empty afterwards.
  void detachTo(VARIANT* out);

 private:
  void put(int32_t row, int32_t item, VARIANT& element);
  SAFEARRAY* array_ = nullptr;
};

// DOBPROPERTY: (0,0) id, (1,0) name.
void makeProperty(const HostEntry& entry, VARIANT* out);
// DOBPROPERTYSET (row 0 id, row 1 name) and DOBPROPERTYVATSET (row 2 the rate as CURRENCY).
void makePropertySet(const std::vector<HostEntry>& list, bool withRate, VARIANT* out);
// DOBMAP_GET (row 0 position, row 1 host id, row 2 host name) and DOBMAP2_GET (position, first id, second id,
// name of the first). Names come from `names`; an id it lacks gets an empty name.
void makeMapGet(const std::vector<MapEntry>& map, const std::vector<HostEntry>& names, VARIANT* out);
void makeMap2Get(const std::vector<MapEntry>& map, const std::vector<HostEntry>& names, VARIANT* out);

// Reads DOBMAP_PUT (2 rows) or DOBMAP2_PUT (3 rows). False with `error` when the value is not such an array or
// an element is not a long; `map` is then unchanged.
bool readMapPut(const VARIANT& value, bool withSecondId, std::vector<MapEntry>& map, std::string& error);
// The bytes of DOBKONFIGURACJA (a 1-D byte array; VT_EMPTY gives none). False with `error` otherwise.
bool readSettingsBytes(const VARIANT& value, std::vector<uint8_t>& bytes, std::string& error);
// A 1-D VT_UI1 array of the bytes, or VT_EMPTY when there are none.
void makeSettingsBytes(const std::vector<uint8_t>& bytes, VARIANT* out);

}  // namespace dob::host
