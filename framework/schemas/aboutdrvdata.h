// The about-data record that every configuration library exports: the device kind and the ids of eight of
// its string resources.
#pragma once

#include "platform/os/wintypes.h"

struct CAboutDrvDataUni {
    LONG deviceKind;            // 1 cash register, 2 fiscal printer, 8 label scale (only the low byte is used)
    UINT idsDriverCLSID;        // driver CLSID text
    UINT idsDialogCLSID;        // dialog CLSID text
    UINT idsAboutCLSID;         // card-object CLSID text, also the driver's registry key
    UINT idsNazwa;              // driver name
    UINT idsWersja;             // version text "a.b.c"
    UINT idsProducent;          // producer
    UINT idsNazwaDVC;           // device name
    UINT idsNazwaPlikuPomocy;   // help file name
};
static_assert(sizeof(CAboutDrvDataUni) == 36, "nine 32-bit values");

// The exported holder of a universal driver's configuration library record (registerconfig, scaleconfig).
class CAboutDrvUniKFWE {
public:
    static const CAboutDrvDataUni m_dataAboutDrv;
};
