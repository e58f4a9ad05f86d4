// What the universal driver core needs of the configuration object and of the operation's context: the few
// configuration values of one operation (folders, model, identifications, price and own-field mappings,
// header dates, the configured mark) and the status, progress and dialog proxies it reports through.
//
// The accessors keep the names of the configuration interface (CConfigUF) so that the configuration object
// plugs in through a thin adapter.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/engine/ufprogress.h"
#include "framework/engine/ufstatus.h"
#include "platform/com/oleauto.h"

namespace dob::unicore {

// One mapping of device positions to host items (price or own-field mapping), read only. Item i of the
// device side and item i of the host side belong to device position i.
class PositionMap {
 public:
  virtual ~PositionMap() = default;
  virtual int32_t Count() const = 0;
  // Device id of position `index`; -1 outside 0..Count()-1.
  virtual int32_t DeviceId(int32_t index) const = 0;
  // Host item id mapped to position `index`; -1 when unmapped or outside.
  virtual int32_t HostId(int32_t index) const = 0;
  // Name of device position `index` and of the host item mapped to it; empty outside.
  virtual std::string DeviceName(int32_t /*index*/) const { return {}; }
  virtual std::string HostName(int32_t /*index*/) const { return {}; }
  // The default position of the device list (a device id), -1 when none.
  virtual int32_t DefaultPosition() const { return -1; }
  // Index of the first position with this device id, -1 when none.
  int32_t FindIndex(int32_t deviceId) const;
  bool Contains(int32_t deviceId) const { return FindIndex(deviceId) >= 0; }
  // Index of the first position whose host item has this name (letter case ignored), -1 when none.
  int32_t FindByName(std::string_view hostName) const;
};

// A mapping held as a list of positions.
class MapPositions final : public PositionMap {
 public:
  struct Position {
    int32_t deviceId = -1;
    int32_t hostId = -1;
    std::string deviceName;
    std::string hostName;
  };

  MapPositions() = default;
  // Positions given as (device id, host id).
  explicit MapPositions(const std::vector<std::pair<int32_t, int32_t>>& positions);
  MapPositions(std::vector<Position> positions, int32_t defaultPosition)
      : positions_(std::move(positions)), default_(defaultPosition) {}
  int32_t Count() const override { return static_cast<int32_t>(positions_.size()); }
  int32_t DeviceId(int32_t index) const override;
  int32_t HostId(int32_t index) const override;
  std::string DeviceName(int32_t index) const override;
  std::string HostName(int32_t index) const override;
  int32_t DefaultPosition() const override { return default_; }

 private:
  bool inside(int32_t index) const { return index >= 0 && index < Count(); }
  std::vector<Position> positions_;
  int32_t default_ = -1;
};

// The configuration of the running operation as the core reads it.
class UniConfig {
 public:
  virtual ~UniConfig() = default;

  // Name of the device configuration (caption of the core's message boxes).
  virtual std::string Nazwa() const = 0;
  // Data folder of the configuration, ending with '/'.
  virtual std::string KatalogDanych() const = 0;
  // Folder of the driver.
  virtual std::string KatalogSterownika() const = 0;
  // Path of the device program from the descriptor; a bare file name lives in the driver folder's "Uni/".
  virtual std::string PlikExe() const = 0;
  // The model's id for the device program and its parameter (argument 1 of the device program).
  virtual std::string IdModelu() const = 0;
  virtual std::string ParametrModelu() const = 0;
  // Goods identification of a goods kind: 1 PLU code, 2 bar code, 4 name (0 without a descriptor).
  virtual int32_t IdentyfikatorTowaru(unsigned char kind) const = 0;
  virtual const PositionMap& MapaCena() const = 0;
  virtual const PositionMap& MapaInne() const = 0;
  // The two dates of the settings header (periodic reports).
  virtual DATE NaglowekData1() const = 0;
  virtual DATE NaglowekData2() const = 0;
  // The model deletes its sales when it hands them over.
  virtual bool CzyUsuwanieSprzedazy() const = 0;
  // The configured mark of the settings header and the changed flag.
  virtual int32_t& Skonfigurowany() = 0;
  virtual bool UstawZmiane(bool changed) = 0;
  // The process-wide last error (text and code) of the framework's loaders.
  virtual std::string OstatniBlad() const;
  virtual int32_t KodOstatniegoBledu() const;
};

// Where the core reports while it works for one operation. The status and progress proxies and the
// configuration are required; without a dialog proxy error boxes are not shown.
struct OperationContext {
  CUfStatusBase& status;
  CUfPasekPostepuBase& progress;
  CUfDialogBase* dialog;
  UniConfig& config;
};

}  // namespace dob::unicore
