#include "configlibs/registerconfig/registerconfig.h"

#include "configlibs/registerconfig/registerconfig_resources.h"
#include "platform/os/resources.h"

// String ids of the about data (see strings.txt).
const CAboutDrvDataUni CAboutDrvUniKFWE::m_dataAboutDrv = {
    1,    // cash register
    801,  // "{FED75243-388C-11D9-AAE0-000C2963BED9}"
    800,  // "{FED75242-388C-11D9-AAE0-000C2963BED9}"
    790,  // "{FED75241-388C-11d9-AAE0-000C2963BED9}"
    850,  // "registerserver"
    795,  // "3.0.2"
    780,  // "Dobmar"
    850,  // "registerserver"
    850,  // "registerserver"
};

void InitVidUZCfg() { dob::os::addResourceModule(registerconfigResources(), dob::os::ResourceRank::Linked); }
