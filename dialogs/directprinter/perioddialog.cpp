// The period dialog of the periodic reports (see periodic.h).
#include "dialogs/directprinter/periodic.h"

namespace dob::dialogs::thermaldlg {

bool choosePeriod(PeriodicReportRequest&) { return false; }

}  // namespace dob::dialogs::thermaldlg
