#include "configlibs/printerconfig/printerconfig.h"

#include "configlibs/printerconfig/printerconfig_resources.h"
#include "platform/os/resources.h"

// String ids of the about data (see strings.txt).
const CAboutDrvDataUni CAboutDrvZovED::m_dataAboutDrv = {
    2,    // fiscal printer
    811,  // "{FFB4E473-388C-11D9-AAE0-000C2963BED9}"
    810,  // "{FFB4E472-388C-11D9-AAE0-000C2963BED9}"
    791,  // "{FFB4E470-388C-11d9-AAE0-000C2963BED9}"
    851,  // "printerdriver"
    795,  // "2.1.0"
    780,  // "Dobmar"
    852,  // "printerdriver.drx"
    853,  // "printerdriver.chm"
};

void InitZovEDCfg() { dob::os::addResourceModule(printerconfigResources(), dob::os::ResourceRank::Linked); }
