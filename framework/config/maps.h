// Mappings between device positions and host items, one per kind (prices, VAT rates, departments or groups,
// units, own fields). Item i of the device list (position id and name, from the model's descriptor) belongs to
// item i of the host list (host item id, -1 when unmapped, and host item name or an unassigned text). The
// department/group map has a second host list of the same length.
//
// The host's side is filled from its map arrays (DOBMAP_GET: rows position id, host id, name; DOBMAP2_GET:
// rows position id, first host id, second host id, name) and written back as DOBMAP_PUT (2 x mapped positions)
// or DOBMAP2_PUT (3 x all positions).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "framework/config/positions.h"
#include "framework/config/propertyarray.h"
#include "platform/com/oleauto.h"

class CMapPropertyGroupBase {
 public:
  virtual ~CMapPropertyGroupBase() = default;

  // Device list := copy of the list (items and default position); host list := as many unassigned items.
  // False, leaving the map as it was, when the map already has positions or the list is empty.
  virtual bool Load(const CListaPozycji& positions);
  // Frees the device and host lists (and the second host list).
  virtual bool Clear();
  int32_t Count() const { return device_.Count(); }

  // Index of the device position with this id, or -1.
  int32_t FindIndex(int32_t deviceId) const;
  bool Contains(int32_t deviceId) const { return FindIndex(deviceId) >= 0; }
  // Name of the device position with this id.
  std::optional<std::string> GetName(int32_t deviceId) const;
  // Host id mapped to the device position with this id; -1 when unmapped or unknown.
  int32_t MappedId(int32_t deviceId) const;
  // Index of the first host item whose name equals the text without regard to letter case (code page 1250
  // letters included), or -1.
  int32_t FindByName(const std::string& name) const;

  const CListaPozycji& DeviceList() const { return device_; }
  CListaPozycji& HostList() { return host_; }
  const CListaPozycji& HostList() const { return host_; }
  // The map's default position (the default of the device list).
  int32_t& DefaultPosition() { return device_.DefaultPosition(); }

  // Every host item back to unassigned (before the host's array is read again).
  void ResetHost() { resetHostNames(); }
  // Fills the host list from the host's map array; true when the array could be read (an empty or missing
  // array fills nothing and is no failure).
  virtual bool FillFromHost(const CPropertyArray& hostMap);
  // Builds the array the host's putter takes into `out`; false when it cannot be made.
  virtual bool BuildPut(VARIANT& out) const;

  // String id of the unassigned text of the host list.
  virtual unsigned UnassignedTextId() const = 0;

 protected:
  virtual void resetHostNames();

  CListaPozycji device_;
  CListaPozycji host_;
};

class CMapVAT : public CMapPropertyGroupBase {
 public:
  unsigned UnassignedTextId() const override { return kStrNieuzywany; }
};

class CMapCena : public CMapPropertyGroupBase {
 public:
  unsigned UnassignedTextId() const override { return kStrNieuzywana; }
};

class CMapJM final : public CMapPropertyGroupBase {
 public:
  unsigned UnassignedTextId() const override { return kStrNieuzywana; }
};

class CMapInne final : public CMapPropertyGroupBase {
 public:
  unsigned UnassignedTextId() const override { return kStrNieuzywane; }
};

inline constexpr unsigned kStrDzial = 704;  // "Dział %lu"
inline constexpr unsigned kStrGrupa = 705;  // "Grupa %lu"

// Departments or groups: a second host list, and the string of its item text (groups by default).
class CMapDzialGrupa : public CMapPropertyGroupBase {
 public:
  explicit CMapDzialGrupa(unsigned itemTextId = kStrGrupa) : itemTextId_(itemTextId) {}

  bool Load(const CListaPozycji& positions) override;
  // Load, then the second host list gets as many items and, when `second` has the same count, becomes its copy;
  // then the host lists get their unassigned texts.
  bool Load2(const CListaPozycji& positions, const CListaPozycji& second);
  bool Clear() override;

  CListaPozycji& SecondHostList() { return host2_; }
  const CListaPozycji& SecondHostList() const { return host2_; }
  unsigned ItemTextId() const { return itemTextId_; }
  void SetItemTextId(unsigned id) { itemTextId_ = id; }

  bool FillFromHost(const CPropertyArray& hostMap) override;
  bool BuildPut(VARIANT& out) const override;
  unsigned UnassignedTextId() const override { return itemTextId_ == kStrGrupa ? kStrNieuzywana : kStrNieuzywany; }

 protected:
  void resetHostNames() override;

 private:
  unsigned itemTextId_;
  CListaPozycji host2_;
};
