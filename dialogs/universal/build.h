// The universal dialog library is one source built three times, once per universal driver (registerdialogs,
// printerdialogs, scaledialogs). This is what differs between the builds besides the configuration library
// each links (library.h): the COM classes, their ProgIDs and descriptions.
#pragma once

#include "platform/com/guid.h"

namespace dob::dialogs {

struct ComClass {
  CLSID clsid;
  const char* progId;       // versioned, "Dobmar.DobDrvKFVidUZDialog.1"
  const char* description;  // "Dobmar.DobDrvKF VidUZ Dialog"
};

struct DialogBuild {
  const char* name;  // the library, "registerdialogs"
  ComClass dialog;   // the dialog object (configuration sheet, printout, special functions)
  ComClass card;     // the card object (driver card and installed models)
};

extern const DialogBuild kRegisterDialogs;
extern const DialogBuild kPrinterDialogs;
extern const DialogBuild kScaleDialogs;

}  // namespace dob::dialogs
