// The models a driver lists in its own registry list (`Modele`) rather than installs from a driver descriptor: no
// descriptor describes them, and their positions are the ones the driver's configuration library gives the maps of
// a device of the model. The direct printer (Thermal) is such a driver: its configuration library directprinterconfig
// finds the model by its name, as the driver does when it reads a device's configuration, and sizes the VAT, price
// and department maps for the model's code.
#pragma once

#include <string>

#include "host/installed.h"
#include "host/modeldescriptor.h"

namespace dob::host {

// Reads the model `entry` of the driver's own list as the driver's configuration library knows it. False with `why`
// (UTF-8) when the library knows no model of that name (naming the ones it knows), or when the host knows no
// configuration library of the driver.
bool describeOwnModel(const InstalledModelEntry& entry, const KnownDriver& driver, ModelDescription& description,
                      std::string& why);

}  // namespace dob::host
