/*
 * Implements the lookups shared by every position mapping, the bounds-checked accessors of the
 * list-backed mapping, and UniConfig's default last-error accessors, which read the framework's
 * process-wide last error.
 */
#include "registerserver/core/uniconfig.h"

#include "framework/util/lasterror.h"
#include "platform/text/casefold.h"

namespace dob::unicore {

// Linear scan through the virtual accessors, so a duplicated device id resolves to its lowest
// index; -1 when Count() is 0.
int32_t PositionMap::FindIndex(int32_t deviceId) const {
  for (int32_t i = 0; i < Count(); ++i) {
    if (DeviceId(i) == deviceId) return i;
  }
  return -1;
}

int32_t PositionMap::FindByName(std::string_view hostName) const {
  for (int32_t i = 0; i < Count(); ++i) {
    if (dob::text::equalsNoCase1250(HostName(i), hostName)) return i;
  }
  return -1;
}

// Names stay empty and the default position stays -1.
MapPositions::MapPositions(const std::vector<std::pair<int32_t, int32_t>>& positions) {
  for (const auto& [deviceId, hostId] : positions) positions_.push_back({deviceId, hostId, {}, {}});
}

// An index of -1 or Count() gives -1 instead of reading outside the vector.
int32_t MapPositions::DeviceId(int32_t index) const { return inside(index) ? positions_[index].deviceId : -1; }

int32_t MapPositions::HostId(int32_t index) const { return inside(index) ? positions_[index].hostId : -1; }

std::string MapPositions::DeviceName(int32_t index) const { return inside(index) ? positions_[index].deviceName : ""; }

std::string MapPositions::HostName(int32_t index) const { return inside(index) ? positions_[index].hostName : ""; }

std::string UniConfig::OstatniBlad() const { return lastErrorText(); }

int32_t UniConfig::KodOstatniegoBledu() const { return static_cast<int32_t>(lastErrorCode()); }

}  // namespace dob::unicore
