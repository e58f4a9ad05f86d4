// The configuration printout of the universal drivers: the device, the driver, the basic settings, then the
// mappings of the sections both the configuration and the page mask have (prices, VAT rates, departments or
// groups, units, own fields), one line per mapped position: the device's name, " - ", the host's name.
#pragma once

#include <cstdint>

#include "framework/schemas/aboutdrvdata.h"
#include "dialogs/common/printout.h"
#include "framework/config/configuf.h"

namespace dob::dialogs {

class CConfigPrintout final : public CPrintout {
public:
  // `about` names the driver (its name, version and producer texts) and the device kind.
  explicit CConfigPrintout(const CAboutDrvDataUni& about) : m_about(about) {}

  // The configuration printed (not owned): its device name and kind become the title.
  void attachConfiguration(IConfigForDialog& configuration);
  void setPageMask(int32_t mask) { m_pageMask = mask; }
  int32_t pageMask() const { return m_pageMask; }

  void buildPrintout(bool withSectionEnd) override;

private:
  PrintoutHeader header() const;
  void mapping(std::string_view title, const CMapPropertyGroupBase& map, bool withSectionEnd) {
    mappingSection(title, map.DeviceList(), map.HostList(), withSectionEnd);
  }

  const CAboutDrvDataUni& m_about;
  IConfigForDialog* m_configuration = nullptr;
  int32_t m_pageMask = 0xFFFF;
};

// What the page set prints: the sections of `mask` of an attached configuration; true when printed whole.
bool printConfigurationSections(IConfigForDialog& configuration, const CAboutDrvDataUni& about, int32_t mask);

}  // namespace dob::dialogs
