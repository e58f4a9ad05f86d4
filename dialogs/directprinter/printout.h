// The configuration printout of the direct printer.
#pragma once

#include <cstdint>

#include "configlibs/directprinterconfig/configthermal.h"

namespace dob::dialogs::thermaldlg {

// Prints the configuration read from the host; true when printing started.
bool printConfiguration(thermal::CCzConfigThermal& configuration, int32_t mask);

}  // namespace dob::dialogs::thermaldlg
