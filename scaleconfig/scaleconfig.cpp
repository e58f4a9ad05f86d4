#include "scaleconfig/scaleconfig.h"

#include "platform/os/resources.h"
#include "scaleconfig/scaleconfig_resources.h"

// String ids of the about data (see strings.txt and the shared drivers' texts).
const CAboutDrvDataUni CAboutDrvUniKFWE::m_dataAboutDrv = {
    8,    // label scale
    803,  // "{DCC51003-388C-11d9-AAE0-000C2963BED9}"
    802,  // "{DCC51002-388C-11d9-AAE0-000C2963BED9}"
    792,  // "{DCC51001-388C-11d9-AAE0-000C2963BED9}"
    851,  // "scaleserver"
    795,  // "3.0.2"
    780,  // "Dobmar"
    851,  // "scaleserver"
    851,  // "scaleserver"
};

void InitDodAZCfg() { dob::os::addResourceModule(scaleconfigResources(), dob::os::ResourceRank::Linked); }
