// The maps of a direct-printer configuration: the framework's maps (framework/config/maps.h) with the model
// code, the sizing of the device positions and the lookups by host id that the receipts and the goods check use.
// Every lookup scans the positions from index 0 and takes the first match.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "framework/config/maps.h"

namespace thermal {

template <class Map>
class CMapaThermal : public Map {
 public:
  int32_t& KodModelu() { return m_modelCode; }
  // Makes and names the device positions when the map has none (and the library gives any); true when the map
  // has positions afterwards.
  virtual bool Wymiaruj() = 0;

  // The device position mapped to the host id; -1 when none.
  int32_t PozycjaDlaIdHosta(int32_t hostId) const {
    const int32_t index = IndeksDlaIdHosta(hostId);
    return index < 0 ? -1 : this->DeviceList().Item(index).id;
  }
  // The index of that position; -1 when none. The host id -1 marks a position as not mapped: it finds none.
  int32_t IndeksDlaIdHosta(int32_t hostId) const {
    if (hostId == -1) return -1;
    for (int32_t i = 0; i < this->HostList().Count(); ++i) {
      if (this->HostList().Item(i).id == hostId) return i;
    }
    return -1;
  }
  // The name of the device position; nothing when there is no such position.
  std::optional<std::string> NazwaPozycji(int32_t positionId) const { return this->GetName(positionId); }
  bool CzyPozycja(int32_t positionId) const { return this->Contains(positionId); }
  bool CzyIdHosta(int32_t hostId) const { return IndeksDlaIdHosta(hostId) >= 0; }

 protected:
  // Loads positions made by `make(list)` into an empty map (a count of 0 leaves it as it is).
  template <class Make>
  bool sizeWith(int32_t count, Make make) {
    if (this->Count() == 0 && count > 0) {
      CListaPozycji positions;
      positions.Create(count);
      make(positions);
      this->Load(positions);
    }
    return this->Count() > 0;
  }

  int32_t m_modelCode = 0;
};

// Prices: one position, id 49, "Cena w urządzeniu" (string 703).
class CCzCena final : public CMapaThermal<CMapCena> {
 public:
  static constexpr int32_t kPozycja = 49;
  bool Wymiaruj() override;
};

// Departments (string 704 "Dział %lu") or groups (705 "Grupa %lu"), numbered from 1; as many as the library
// gives.
class CCzDzial final : public CMapaThermal<CMapDzialGrupa> {
 public:
  explicit CCzDzial(uint32_t count = 0, unsigned itemTextId = kStrDzial)
      : m_positions(count) { SetItemTextId(itemTextId); }
  bool Wymiaruj() override;

 private:
  uint32_t m_positions;
};

}  // namespace thermal
