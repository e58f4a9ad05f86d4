// A device whose units are positions: its model's driver descriptor lists unit positions and a goods sent to it
// carries its unit. The driver finds a goods' unit (JM, a text) among the names of the host units the device's unit
// map gives positions, letter case aside, and refuses a goods whose unit it does not find there (an empty unit
// included) unless the driver's settings name a default unit position; an import gives a goods the host unit the map
// gives the position the device holds it at, and none where the map gives that position no unit.
//
// What the host says of it, naming the map, its option and the positions: why the driver refuses a goods' unit, and
// that a device configured without a unit map would have every goods refused.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/modeldescriptor.h"
#include "host/store.h"

namespace dob::host {

struct UnitMapView {
  const std::vector<DevicePosition>& positions;  // the model's unit positions
  const std::vector<MapEntry>& map;               // the device's unit map
  const std::vector<HostEntry>& units;            // the host's [units]
};

// Whether the model takes a goods' unit through the unit map: it has unit positions and is sent goods' units.
bool takesUnitsByMap(const ModelDescription& model);
// Whether the driver's settings header names a default unit position, which takes every unit the map does not find.
bool namesDefaultUnit(const std::vector<uint8_t>& settings);
// Whether the unit map gives a position to the host unit of this name (letter case aside).
bool unitMapFinds(std::string_view unit, const UnitMapView& view);
// The map with each position it gives no unit given the host unit of the position's name, where [units] has one the
// map does not give a position yet ("0:1,1:2"); empty when that adds nothing.
std::string mapWithSameNamedUnits(const UnitMapView& view);
// Why the driver refuses a goods of this unit (code page 1250), naming the map, its option and the positions; empty
// when the map finds the unit.
std::string unitRefusalNote(const std::string& unit, const UnitMapView& view);

// For a device configured with a model that takes units through the unit map (`model`) and no unit map, nor a
// default unit position: the warning (UTF-8, without the "dobhost: warning: " and the line feed) that every goods
// sent to it would be refused for its unit, naming the map, its option and the model's positions; empty otherwise.
std::string unitMapNeeded(const ModelDescription& model, const DeviceConfiguration& device,
                          const std::vector<HostEntry>& units);

}  // namespace dob::host
