// The exports of a universal dialog library (dialogs/universal/exports.h), from the binding of its build
// (builds/<library>.cpp).
#include "dialogs/universal/exports.h"

#include "dialogs/builds/binding.h"
#include "dialogs/universal/uniabout.h"
#include "dialogs/universal/unidlg.h"

DOB_DIALOG_LIBRARY_EXPORTS(dob::dialogs::CUniDlg, dob::dialogs::CUniAbout, dob::dialogs::libraryBinding())
