// The exports of directprinterdialogs (dialogs/universal/exports.h).
#include "dialogs/universal/exports.h"

#include "dialogs/directprinter/build.h"
#include "dialogs/directprinter/thermalcard.h"
#include "dialogs/directprinter/thermaldlg.h"

// Exports the library's entry points for the thermal dialog and about classes, bound to the direct
// printer's configuration library.
DOB_DIALOG_LIBRARY_EXPORTS(dob::dialogs::thermaldlg::CThermalDlg, dob::dialogs::thermaldlg::CThermalAbout,
                           dob::dialogs::thermaldlg::directPrinterBinding())
