// The dialog object of a universal driver (DobUFDrvDlg; coclasses UniKFV, UniDFV, UniWEV). The host advises
// its configuration objects and the driver's operations object on the six connection points, then calls an
// entry point; each call attaches the host's objects to the object's configuration for its duration.
//
// Connection points, in this order, one sink each: DobUFKonfiguracja (the configuration to edit or print),
// DobUFKonfiguracjaUzytkownika (the writer that saves it), DobUFKonfiguracjeInne (the host's other
// configurations), DobKFDrvOperacje, DobDFDrvOperacje, DobWEDrvOperacje (the driver of each device kind).
//
// The entry points: Konfiguruj and Konfiguruj2 show the configuration sheet with the pages both the request
// and the configuration have, and on OK save them and write the configuration back (true only when the
// write-back succeeded); Konfiguruj2 with a mask that keeps only the driver card (0x100) shows the card with
// the "Zainstaluj" button and saves nothing. DrukujKonfiguracje and DrukujKonfiguracje2 print the sections of
// a mask (true only when printed whole). FunkcjaSpecjalna 59 and 60 ask for the period of a periodic report,
// store it in the configuration, write that back and only then call the driver of the configured device kind;
// other numbers answer S_FALSE.
#pragma once

#include "dialogs/universal/dialogobject.h"
#include "framework/config/czconfiguni.h"
#include "interfaces/idobuf.h"
#include "platform/com/connpoints.h"
#include "platform/com/object.h"

namespace dob::dialogs {

// Page mask bit of the driver card (kAllPages: dialogobject.h).
inline constexpr int32_t kPageCard = 0x100;

// Strings of the periodic reports' dialog.
inline constexpr unsigned kStrFullPeriodicReport = 659;    // "Pełny raport okresowy"
inline constexpr unsigned kStrShortPeriodicReport = 660;   // "Skrócony raport okresowy"

// The special functions with a dialog: the periodic reports.
inline constexpr std::int32_t kSpecialFullPeriodicReport = 59;
inline constexpr std::int32_t kSpecialShortPeriodicReport = 60;

class CUniDlg final : public CDialogObject<CUniDlg> {
public:
  CUniDlg();
  ~CUniDlg() override;

  HRESULT FunkcjaSpecjalna(std::int32_t nr) override;
  // The configuration sheet (Konfiguruj, Konfiguruj2) and the printout (DrukujKonfiguracje, DrukujKonfiguracje2).
  HRESULT configure(VARIANT_BOOL* pVal, std::int32_t mask);
  HRESULT print(VARIANT_BOOL* pVal, std::int32_t mask);

  // Attaches the sinks of points 1 and 2 to the configuration (which reads it, its model and descriptor and
  // the host's sets); true when the configuration and its model were read.
  bool attachHostConfig();
  // The same with point 1 only (printing: no writer, no sets).
  bool attachHostConfigForPrint();
  // Lets go of everything the configuration attached.
  bool releaseHostConfig();
  // The driver-operations sink of the configured device kind (points 4 to 6), held; null when none.
  dob::com::ComPtr<DobDrvOperacje> sinkForDeviceKind() const;
  // Special functions 59 and 60: the period dialog, the dates saved to the host, then the driver. False for
  // other numbers. A failed save, a missing driver or a failed call raises a COM error.
  bool runPeriodicReport(std::int32_t nr);

  CCzConfigUni& configuration() { return m_config; }

private:
  HRESULT runSheet(VARIANT_BOOL* pVal, std::int32_t mask);
  // The device kind of the configured models (1, 2, 8).
  LONG deviceKind() const;
  // The card with "Zainstaluj" for the configured model; nothing is saved.
  void showInstallCard();
  // A configuration that could not be attached: released, and the reason it left shown; false when it left none
  // (nothing advised).
  bool refuseConfiguration();

  CCzConfigUni m_config;
};

}  // namespace dob::dialogs
