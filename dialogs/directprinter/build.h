// The build of directprinterdialogs: its COM classes and its configuration library.
#pragma once

#include "dialogs/universal/library.h"

namespace dob::dialogs::thermaldlg {

extern const DialogBuild kDirectPrinterDialogs;
const LibraryBinding& directPrinterBinding();

}  // namespace dob::dialogs::thermaldlg
