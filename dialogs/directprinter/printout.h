// The configuration printout of the direct printer: the general section (device, driver, basic settings), the
// connection, the VAT mapping and the additional settings, printed by the shared print routine.
#pragma once

#include <cstdint>

#include "configlibs/directprinterconfig/configthermal.h"
#include "dialogs/common/printout.h"

namespace dob::dialogs::thermaldlg {

class CThermalPrintout final : public dob::dialogs::CPrintout {
public:
  // Over a configuration read from the host, whose model record is then known; the mask is kept (every
  // section is printed whatever it holds).
  CThermalPrintout(thermal::CCzConfigThermal& configuration, int32_t mask);

  void buildPrintout(bool withSectionEnd) override { thermalPrintSection(withSectionEnd); }
  void thermalPrintSection(bool withSectionEnd);

  int32_t sectionMask() const { return m_mask; }

private:
  void generalSection(bool withSectionEnd);
  void connectionSection(bool withSectionEnd);
  void vatSection(bool withSectionEnd);
  void additionalSection(bool withSectionEnd);
  void yesNoLine(const char* utf8Label, bool flag);

  thermal::CCzConfigThermal& m_config;
  int32_t m_mask;
  const thermal::ThermalModelRecord* m_model = nullptr;
};

// Prints the configuration read from the host; true when it was printed.
bool printConfiguration(thermal::CCzConfigThermal& configuration, int32_t mask);

}  // namespace dob::dialogs::thermaldlg
