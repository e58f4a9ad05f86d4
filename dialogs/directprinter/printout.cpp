// The configuration printout of the direct printer (see printout.h).
#include "dialogs/directprinter/printout.h"

namespace dob::dialogs::thermaldlg {

bool printConfiguration(thermal::CCzConfigThermal&, int32_t) { return false; }

}  // namespace dob::dialogs::thermaldlg
