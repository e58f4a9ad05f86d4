// The three builds of the universal dialog library (see build.h).
#include "dialogs/universal/build.h"

#include "interfaces/idobuf.h"

namespace dob::dialogs {

// Each build pairs a dialog class with a card class. The ProgID ends in a version and the
// description repeats its words with a space.
const DialogBuild kRegisterDialogs{
    "registerdialogs",
    {CLSID_UniKFV, "Dobmar.DobDrvKFVidUZDialog.1", "Dobmar.DobDrvKF VidUZ Dialog"},
    {CLSID_UniKFA, "Dobmar.DobDrvKFVidUZAbout.1", "Dobmar.DobDrvKF VidUZ About"},
};

// The printer classes carry version 2 in their ProgIDs, the other two builds version 1.
const DialogBuild kPrinterDialogs{
    "printerdialogs",
    {CLSID_UniDFV, "Dobmar.DobDrvDFZovEDDialog.2", "Dobmar.DobDrvDF ZovED Dialog"},
    {CLSID_UniDFA, "Dobmar.DobDrvDFZovEDAbout.2", "Dobmar.DobDrvDF ZovED About"},
};

const DialogBuild kScaleDialogs{
    "scaledialogs",
    {CLSID_UniWEV, "Dobmar.DobDrvWEDodAZDialog.1", "Dobmar.DobDrvWE DodAZ Dialog"},
    {CLSID_UniWEA, "Dobmar.DobDrvWEDodAZAbout.1", "Dobmar.DobDrvWE DodAZ About"},
};

}  // namespace dob::dialogs
