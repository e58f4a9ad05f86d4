// registerconfig: the configuration library of the universal cash-register driver (device kind 1). It holds
// no logic: its string table, its XML resources (schemas 5001 to 5005 and the built-in descriptor 5010) and
// its about-data record `CAboutDrvUniKFWE::m_dataAboutDrv`. Its file is registerconfig.cfx.
#pragma once

#include "framework/schemas/aboutdrvdata.h"

// Links the library's resources into the process's resource chain (behind the caller's own), so that its
// strings are found by id. Safe to call more than once; never fails.
void InitVidUZCfg();
