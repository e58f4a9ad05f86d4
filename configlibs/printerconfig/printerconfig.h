// printerconfig: the configuration library of the universal fiscal-printer driver (device kind 2). It holds no
// logic: its string table, its XML resources (schemas 5001 to 5005 and the built-in descriptor 5010, whose
// models are the printers the device program serves) and its about-data record `CAboutDrvZovED::m_dataAboutDrv`.
// Its file is printerconfig.cfx.
#pragma once

#include "framework/schemas/aboutdrvdata.h"

// The exported holder of the fiscal-printer driver's about-data record.
class CAboutDrvZovED {
public:
    static const CAboutDrvDataUni m_dataAboutDrv;
};

// Links the library's resources into the process's resource chain (behind the caller's own), so that its
// strings and XML resources are found. Safe to call more than once; never fails.
void InitZovEDCfg();
