// What the host reads of an installed model's driver descriptor: the device positions of its maps (its VAT rates,
// prices, units, own fields, departments and groups), which a device configuration's maps map from, and the goods
// fields it takes when goods are sent, which tell which columns of a goods file reach the device.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/installed.h"
#include "host/store.h"

namespace dob::host {

// One device position: its id and its name (code page 1250).
struct DevicePosition {
  int32_t id = 0;
  std::string name;
};

// The goods fields a model takes when goods of one sort (goods, or packaging) are sent: the goods field word of
// the drivers' descriptors (0x2 PLU code, 0x8 bar code, 0x2000 weighed, ...; framework/descriptor/goodsrules.h).
struct SentGoodsFields {
  uint32_t fields = 0;
  // Which code identifies the goods (1 PLU code, 2 bar code, 4 name), and another one the configuration may choose
  // instead (0: none).
  uint8_t identification = 0, otherIdentification = 0;
  bool pluOnlyAsIdentifier = false, barcodeOnlyAsIdentifier = false;
  // The longest name the model takes, in characters (0: no limit); the driver refuses a goods of a longer one.
  int32_t nameLength = 0;
  // The fields that reach the device for a configured identification (0: the model's own): a code the model takes
  // only as the identifier is left out when it does not identify the goods.
  uint32_t reaching(uint8_t configured) const;
};

struct ModelDescription {
  std::string id;  // the model's id for the device program ("devbase_PS3000"), which names its plug-in
  std::map<int, std::vector<DevicePosition>> positions;  // by DeviceMapKind::descriptorFlag
  SentGoodsFields goods, packaging;
  // The model's capability word (framework/descriptor/descriptorxml.h: its operations, kOp..., and special functions,
  // kFn...); none where no driver descriptor describes the model.
  std::optional<uint32_t> operations;

  // The positions of a map kind; none when the model has no such map.
  const std::vector<DevicePosition>& positionsOf(const DeviceMapKind& kind) const;
  // The position of an id, or nullptr.
  const DevicePosition* find(const DeviceMapKind& kind, int32_t id) const;
  // What the model takes when goods of `kind` (4 packaging, any other goods) are sent.
  const SentGoodsFields& sentFieldsOf(uint8_t kind) const;
  // The fields that reach the device when goods of `kind` (4 packaging, any other goods) are sent from a device
  // whose driver settings are `settings` (which hold the configured identification once the driver has written
  // its header).
  uint32_t fieldsReaching(uint8_t kind, const std::vector<uint8_t>& settings) const;
};

// Reads the model `entry` from its descriptor: the descriptor file it was installed from, or the built-in descriptor
// of its driver's configuration library (dobhost links the configuration libraries, so that their descriptors are
// found). False with `why` (UTF-8) when the descriptor cannot be read or does not describe the model.
bool readModelDescription(const InstalledModelEntry& entry, const KnownDriver& driver, ModelDescription& description,
                          std::string& why);
// The same for a model as a device configuration names it ("model|producer") with its driver class, among the
// installed models.
bool describeModel(const std::string& model, const std::string& driver, const std::vector<InstalledModelEntry>& installed,
                   ModelDescription& description, std::string& why);

// Whether the device program serves the two models with one plug-in, which takes the record of its settings that
// the device's settings keep (devprogram's table of the models its plug-ins serve). False where either model cannot
// be read.
bool sameDevicePlugin(const std::string& model, const std::string& otherModel, const std::string& driver,
                      const std::vector<InstalledModelEntry>& installed);

// "0 PTU A, 1 PTU B, ..." (UTF-8), long lists shortened to their first and last positions.
std::string positionsText(const std::vector<DevicePosition>& positions);

// A map of a device that its new model's positions do not carry: the map's kind, and why (UTF-8, naming the new
// model's positions of the kind).
struct MapNotCarried {
  const DeviceMapKind* kind;
  std::string why;
};
// The maps of a device whose model changes from `before`'s to `device`'s (`device` holds the maps as they will be
// stored) that the new model's positions do not carry: a map naming a position the new model lacks, or one whose
// name differs between the two models (PTU A at position 1 of one register is PTU B at position 1 of another). An
// empty map, and one `givenAnew` for the new model, are carried. Where the new model's positions cannot be read
// no map is carried, nor, where the old model's cannot, any map the new model has positions for.
std::vector<MapNotCarried> mapsNotCarried(const DeviceConfiguration& before, const DeviceConfiguration& device,
                                          const std::function<bool(const DeviceMapKind&)>& givenAnew,
                                          const std::vector<InstalledModelEntry>& installed);

}  // namespace dob::host
