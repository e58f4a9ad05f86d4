// The configuration printout of the universal drivers (see printout.h).
#include "dialogs/universal/printout.h"

#include "dialogs/universal/configsheet.h"
#include "framework/config/maps.h"
#include "platform/os/resources.h"
#include "platform/text/codepage.h"

namespace dob::dialogs {

using dob::text::utf8ToCp1250;

// Only the pointer is kept, so the configuration must outlive the printout. The title takes the
// device name and only the low byte of the device kind.
void CConfigPrintout::attachConfiguration(IConfigForDialog& configuration) {
  m_configuration = &configuration;
  setDevice(configuration.Nazwa(), m_about.deviceKind & 0xFF);
}

// The header is always printed, even with no configuration attached; in that case the printout
// ends after it.
void CConfigPrintout::buildPrintout(bool withSectionEnd) {
  headerSections(header(), withSectionEnd);
  if (m_configuration == nullptr) return;
  IConfigForDialog& c = *m_configuration;
  // Only sections present in both the configuration's mappings and the page mask are printed. For
  // example, mappings with prices and VAT under a VAT-only mask print only the VAT section.
  const int32_t sections = c.Mapowania() & m_pageMask;
  if (sections & kPagePrices) {
    mapping(utf8ToCp1250("Mapowanie cen (nazwa w urządzeniu - symbol w programie)"), c.MapaCena(), withSectionEnd);
  }
  if (sections & kPageVat) {
    mapping(utf8ToCp1250("Mapowanie stawek VAT (nazwa w urządzeniu - symbol w programie)"), c.MapaVAT(), withSectionEnd);
  }
  if (sections & kPageDepartments) {
    // The wording switches to groups only when the departments map names its items with the
    // kStrGrupa text. Any other text uses the department wording.
    const bool groups = c.MapaDzialGrupa().ItemTextId() == kStrGrupa;
    mapping(utf8ToCp1250(groups ? "Mapowanie grup (nazwa grupy w urządzeniu - nazwa grupy w programie)"
                                : "Mapowanie grup (nazwa działu w urządzeniu - nazwa grupy w programie)"),
            c.MapaDzialGrupa(), withSectionEnd);
  }
  if (sections & kPageUnits) {
    mapping(utf8ToCp1250("Mapowanie jednostek miar (nazwa w urządzeniu - nazwa w programie)"), c.MapaJM(), withSectionEnd);
  }
  if (sections & kPageOwn) {
    mapping(utf8ToCp1250("Mapowanie pól własnych (atrybut towaru w urządzeniu - nazwa pola w programie)"),
            c.MapaInne(), withSectionEnd);
  }
}

PrintoutHeader CConfigPrintout::header() const {
  using dob::os::resourceString;
  // With no configuration, the device field is empty and the basic settings stay unset.
  PrintoutHeader header{m_configuration != nullptr ? m_configuration->UF() : std::string(),
                        resourceString(m_about.idsNazwa), resourceString(m_about.idsWersja),
                        resourceString(m_about.idsProducent), std::nullopt};
  if (m_configuration != nullptr) {
    IConfigForDialog& c = *m_configuration;
    header.basic = PrintoutHeader::BasicSettings{c.Komputer(), c.DostepnePrzezSiec(), c.CzyPolaczenieSieciowe(),
                                                 c.Magazyn().name, c.KatalogDanych()};
  }
  return header;
}

// Builds a one-off printout on the stack and prints it at once; the result is whatever
// printConfiguration reports.
bool printConfigurationSections(IConfigForDialog& configuration, const CAboutDrvDataUni& about, int32_t mask) {
  CConfigPrintout printout(about);
  printout.attachConfiguration(configuration);
  printout.setPageMask(mask);
  return printout.printConfiguration();
}

}  // namespace dob::dialogs
