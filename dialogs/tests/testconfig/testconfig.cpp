/*
 * Defines the test driver's about-data record and, on initialisation, links the test
 * configuration's resource module into the process.
 */
#include "dialogs/tests/testconfig/testconfig.h"

#include "dialogs/tests/testconfig_resources.h"
#include "platform/os/resources.h"

const CAboutDrvDataUni CAboutDrvUniKFWE::m_dataAboutDrv = {8, 803, 802, 792, 851, 795, 780, 851, 851};

void InitTestDialogsCfg() { dob::os::addResourceModule(testconfigResources(), dob::os::ResourceRank::Linked); }
