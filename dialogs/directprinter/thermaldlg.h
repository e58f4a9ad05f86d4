// The dialog object of the direct printer (DobUFDrvDlg; coclass ThermalV). The host advises its configuration
// objects and the driver's operations object on the six connection points, then calls an entry point; each
// call attaches the host's objects to the object's configuration (the direct printer's CCzConfigThermal) for
// its duration.
//
// Connection points, in this order, one sink each: DobUFKonfiguracja, DobUFKonfiguracjaUzytkownika,
// DobUFKonfiguracjeInne, DobKFDrvOperacje, DobDFDrvOperacje, DobWEDrvOperacje; the direct printer's driver is
// reached through DobDFDrvOperacje.
//
// Entry points: Konfiguruj and Konfiguruj2 show the configuration sheet (the pages of the mask) and on OK write
// the configuration back; DrukujKonfiguracje and DrukujKonfiguracje2 print it; FunkcjaSpecjalna asks for the
// period of a periodic report, stores it in the configuration, writes the configuration to the host and has
// the driver print the report.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>

#include "configlibs/directprinterconfig/configthermal.h"
#include "dialogs/directprinter/thermalsheet.h"
#include "dialogs/universal/dialogobject.h"
#include "interfaces/idobuf.h"
#include "platform/com/connpoints.h"
#include "platform/com/object.h"

namespace dob::dialogs::thermaldlg {

inline constexpr int32_t kFullPeriodicReport = 59;
inline constexpr int32_t kShortPeriodicReport = 60;

inline constexpr unsigned kStrFullReportTitle = 901;   // "Pełny raport okresowy"
inline constexpr unsigned kStrShortReportTitle = 902;  // "Skrócony raport okresowy"

class CThermalDlg final : public CDialogObject<CThermalDlg> {
public:
  CThermalDlg();
  ~CThermalDlg() override;

  HRESULT FunkcjaSpecjalna(std::int32_t nr) override;
  // The configuration sheet (Konfiguruj, Konfiguruj2) and the printout (DrukujKonfiguracje, DrukujKonfiguracje2).
  HRESULT configure(VARIANT_BOOL* pVal, std::int32_t mask);
  HRESULT print(VARIANT_BOOL* pVal, std::int32_t mask);

  // The configuration read from the sinks of points 1 and 2 (with the host's sets); true when it was read.
  bool attachHostConfig();
  // The configuration read from the sink of point 1 only (printing).
  bool attachHostConfigForPrint();
  // Lets go of everything the host lent for the call.
  void releaseHostConfig();
  // Asks for the period, stores it, writes the configuration to the host and runs the driver's special
  // function. True when the user cancelled or the driver ran it; false after a failure was reported.
  bool runPeriodicReport(std::int32_t nr);

  thermal::CCzConfigThermal& configuration() { return m_config; }
  CThermalPageSet& pageSet() { return m_pageSet; }

private:
  dob::com::ComPtr<DobDrvOperacje> driverOperations() const { return sinkAs<DobDFDrvOperacje>(kFiscalPrinter); }

  thermal::CCzConfigThermal m_config;
  dob::com::ComPtr<DobUFKonfiguracjeInne> m_others;
  CThermalPageSet m_pageSet;
};

}  // namespace dob::dialogs::thermaldlg
