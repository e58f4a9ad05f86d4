// The configuration printout of the universal drivers (see printout.h).
#include "dialogs/universal/printout.h"

#include "dialogs/universal/configsheet.h"
#include "framework/config/maps.h"
#include "platform/os/resources.h"
#include "platform/text/codepage.h"

namespace dob::dialogs {

using dob::text::utf8ToCp1250;

void CConfigPrintout::attachConfiguration(IConfigForDialog& configuration) {
  m_configuration = &configuration;
  setDevice(configuration.Nazwa(), m_about.deviceKind & 0xFF);
}

void CConfigPrintout::buildPrintout(bool withSectionEnd) {
  headerSections(withSectionEnd);
  if (m_configuration == nullptr) return;
  IConfigForDialog& c = *m_configuration;
  const int32_t sections = c.Mapowania() & m_pageMask;
  if (sections & kPagePrices) {
    mappingSection(utf8ToCp1250("Mapowanie cen (nazwa w urządzeniu - symbol w programie)"), c.MapaCena(), withSectionEnd);
  }
  if (sections & kPageVat) {
    mappingSection(utf8ToCp1250("Mapowanie stawek VAT (nazwa w urządzeniu - symbol w programie)"), c.MapaVAT(),
                   withSectionEnd);
  }
  if (sections & kPageDepartments) {
    const bool groups = c.MapaDzialGrupa().ItemTextId() == kStrGrupa;
    mappingSection(utf8ToCp1250(groups ? "Mapowanie grup (nazwa grupy w urządzeniu - nazwa grupy w programie)"
                                       : "Mapowanie grup (nazwa działu w urządzeniu - nazwa grupy w programie)"),
                   c.MapaDzialGrupa(), withSectionEnd);
  }
  if (sections & kPageUnits) {
    mappingSection(utf8ToCp1250("Mapowanie jednostek miar (nazwa w urządzeniu - nazwa w programie)"), c.MapaJM(),
                   withSectionEnd);
  }
  if (sections & kPageOwn) {
    mappingSection(utf8ToCp1250("Mapowanie pól własnych (atrybut towaru w urządzeniu - nazwa pola w programie)"),
                   c.MapaInne(), withSectionEnd);
  }
}

void CConfigPrintout::headerSections(bool withSectionEnd) {
  using dob::os::resourceString;
  beginPrintout();
  sectionTitle(utf8ToCp1250("Urządzenie"));
  lines() << "Typ: " << PrintDeviceKind{deviceKind()} << kEndLine;
  labelValue("Model: ", m_configuration != nullptr ? m_configuration->UF() : std::string());
  endSection();

  sectionTitle("Sterownik");
  labelValue("Nazwa sterownika: ", resourceString(m_about.idsNazwa));
  labelValue("Wersja sterownika: ", resourceString(m_about.idsWersja));
  labelValue("Producent sterownika: ", resourceString(m_about.idsProducent));
  endSection();

  sectionTitle("Podstawowe parametry konfiguracji");
  if (m_configuration != nullptr) {
    IConfigForDialog& c = *m_configuration;
    labelValue(utf8ToCp1250("Nazwa urządzenia w programie: "), deviceName());
    labelValue(utf8ToCp1250("Podłączone do komputera: "), c.Komputer());
    lines() << utf8ToCp1250("Dostępne przez sieć: ") << PrintYesNo{c.DostepnePrzezSiec()} << kEndLine;
    lines() << utf8ToCp1250("Podłączone do innego komputera: ") << PrintYesNo{c.CzyPolaczenieSieciowe()} << kEndLine;
    if (deviceKind() == 1) labelValue(utf8ToCp1250("W programie przyporządkowane do magazynu: "), c.Magazyn().name);
    labelValue("Katalog danych: ", c.KatalogDanych());
  }
  if (withSectionEnd) endSection();
}

void CConfigPrintout::mappingSection(std::string_view title, const CMapPropertyGroupBase& map, bool withSectionEnd) {
  sectionTitle(title);
  const CListaPozycji& device = map.DeviceList();
  const CListaPozycji& host = map.HostList();
  for (int32_t i = 0; i < device.Count() && i < host.Count(); ++i) {
    const CPozycjaListy mapped = host.Item(i);
    if (mapped.id == -1) continue;
    lines() << device.Item(i).name << " - " << mapped.name << kEndLine;
  }
  if (withSectionEnd) endSection();
}

bool printConfigurationSections(IConfigForDialog& configuration, const CAboutDrvDataUni& about, int32_t mask) {
  CConfigPrintout printout(about);
  printout.attachConfiguration(configuration);
  printout.setPageMask(mask);
  return printout.printConfiguration();
}

}  // namespace dob::dialogs
