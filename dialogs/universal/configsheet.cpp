// The configuration sheet (see configsheet.h).
#include "dialogs/universal/configsheet.h"

#include <algorithm>

#include "dialogs/universal/help.h"
#include "dialogs/universal/library.h"
#include "dialogs/universal/printout.h"
#include "framework/config/comreport.h"
#include "framework/config/czconfiguni.h"
#include "platform/com/comerror.h"
#include "platform/os/resources.h"
#include "platform/text/format.h"

namespace dob::dialogs {

namespace {

// Device kind 1 is the cash register, 2 the printer, and any other kind gets the other-device
// page.
int basicTemplate(int32_t deviceKind) {
  switch (deviceKind) {
    case 1: return kTemplateBasicCashRegister;
    case 2: return kTemplateBasicPrinter;
    default: return kTemplateBasicOther;
  }
}

}  // namespace

CConfigSheet::CConfigSheet(int32_t deviceKind)
    : basic(basicTemplate(deviceKind)), m_deviceKind(deviceKind), m_tabControl(*this) {
  m_controls.tabs(kIdTabs, m_tabControl.tabs());
  m_controls.button(IDOK, "&OK", m_ok);
  m_controls.button(IDCANCEL, "&Anuluj", m_cancel);
  // The help button opens the help index of this library's help file.
  m_controls.button(kIdHelpButton, "&Pomoc", m_help).onChange = [] {
    thisLibrary().help().command(kCommandHelpIndex, 0);
  };
  // Commands raised on the connection page come back to the sheet's onCommand.
  connection.setCommandSink([this](int command) { onCommand(command); });
}

void CConfigSheet::onInit() {
  const int32_t mask = getPageMask();
  // A page whose bit is clear counts as success without being added. A failing addPage stops the
  // rest and leaves no page selected.
  const auto add = [&](int32_t bit, CSheetPage& page) { return (mask & bit) == 0 || m_tabControl.addPage(page); };
  if (!add(kPageBasic, basic)) return;
  // Bits 14 and 15 of the mask allow the connection page's check and configure commands: mask
  // 0x4000 allows checking only.
  connection.checkAllowed = ((mask >> 14) & 1) != 0;
  connection.configureAllowed = ((mask >> 15) & 1) != 0;
  if (!add(kPageConnection, connection)) return;
  for (auto [bit, page] : {std::pair<int32_t, CSheetPage*>{kPagePrices, &prices}, {kPageVat, &vat},
                           {kPageDepartments, &departments}, {kPageUnits, &units}, {kPageOwn, &own},
                           {kPageAdditional, &additional}}) {
    if (!add(bit, *page)) return;
  }
  // Extra pages come after the additional page, and the card is always added last.
  if (!addExtraPages()) return;
  if (!add(kPageCard, card)) return;
  m_tabControl.selectPage(0, true);
}

bool CConfigSheet::exchangePage(CSheetPage& page, bool save) { return m_tabControl.exchangePage(page, save); }

bool CConfigSheet::validateName() {
  std::function<bool(const std::string&)> nameIsFree;
  if (m_configuration != nullptr) {
    // Without a configuration there is no nameIsFree, so duplicate names are not checked.
    nameIsFree = [this](const std::string& name) { return m_configuration->CzyPoprawnaNazwa(name); };
  }
  return validateDeviceName(m_tabControl, basic, *this, nameIsFree);
}

bool CConfigSheet::saveExchange() {
  // The order matters: the basic name first, then the other settings pages, then the extra checks,
  // then the card. The first failure stops, and later pages are not saved.
  if (!validateName()) return false;
  for (CSheetPage* page : {static_cast<CSheetPage*>(&connection), static_cast<CSheetPage*>(&prices),
                           static_cast<CSheetPage*>(&vat), static_cast<CSheetPage*>(&departments),
                           static_cast<CSheetPage*>(&units), static_cast<CSheetPage*>(&own),
                           static_cast<CSheetPage*>(&additional)}) {
    if (!exchangePage(*page, true)) return false;
  }
  if (!validateExtra()) return false;
  return exchangePage(card, true);
}

bool CConfigSheet::loadExchange() { return m_tabControl.updatePages(false); }

// Only the basic and connection pages are checked here.
bool CConfigSheet::validatePages() { return validateName() && exchangePage(connection, true); }

bool CConfigSheet::validateBasicPage() { return validateName(); }

std::array<CSheetPage*, 8> CConfigSheet::settingsPages() {
  return {&basic, &connection, &prices, &vat, &departments, &units, &own, &additional};
}

bool CConfigSheet::isModified() {
  for (CSheetPage* page : settingsPages()) {
    // A page the sheet does not show never counts as modified.
    if (shows(*page) && page->modified) return true;
  }
  return false;
}

void CConfigSheet::reloadPages() {
  if (m_pageSet != nullptr && m_configuration != nullptr) m_pageSet->loadPages(*m_configuration, *this);
}

void CConfigSheet::driverAction(HRESULT (DobDrvOperacje::*call)(), bool reloadAll) {
  // The pages are saved first, so the driver acts on the user's current values.
  saveForAction();
  // A failed HRESULT is raised as an exception carrying the interface id, so nothing is reloaded
  // after a failure.
  dob::com::raiseOnFailure((operations().*call)(), IID_DobDrvOperacje);
  if (reloadAll) {
    m_configuration->WczytajWszystko();
  } else {
    // A partial reload with the mask 0xFFFF; the other actions reload everything.
    m_configuration->Wczytaj(0xFFFF);
  }
  reloadPages();
}

void CConfigSheet::checkConnection() { driverAction(&DobDrvOperacje::TestujPolaczenie, true); }

void CConfigSheet::readParams() { driverAction(&DobDrvOperacje::OdczytajParam, true); }

void CConfigSheet::autoConfigure() { driverAction(&DobDrvOperacje::Autokonfiguracja, false); }

// The program is configured for this computer; the computer the device is attached to is put back on every
// path, so a failing driver leaves the host's setting as it was.
void CConfigSheet::configureProgram() {
  // The attached computer is taken before computerName is replaced, because effectiveComputer
  // reads that field.
  const std::string remembered = basic.effectiveComputer();
  const std::string typed = basic.computerName;
  // During the call the saved configuration names this computer.
  basic.computerName = localComputerName();
  const auto putBack = [&] {
    // The configuration is written back only when the driver left a different computer in it.
    if (m_configuration != nullptr && m_configuration->Komputer() != remembered) {
      m_configuration->Komputer() = remembered;
      m_configuration->Zapisz(1);
    }
  };
  try {
    saveForAction();
    dob::com::raiseOnFailure(operations().FunkcjaSpecjalna(kSpecialConfigureProgram), IID_DobDrvOperacje);
  } catch (...) {
    // On failure the page gets the typed name back too, and the exception continues to the caller.
    basic.computerName = typed;
    putBack();
    throw;
  }
  // On success the configuration is reread before putBack, so the computer the driver wrote is
  // replaced. reloadPages then shows the remembered one.
  m_configuration->WczytajWszystko();
  putBack();
  reloadPages();
}

void CConfigSheet::printFromSheet() {
  if (m_pageSet == nullptr || m_configuration == nullptr) return;
  // The pages are written into the configuration first, so the printout includes edits not yet
  // confirmed.
  m_pageSet->savePages(*m_configuration, *this);
  m_pageSet->printPages(getPageMask());
}

// --- copies between the configuration and the pages -------------------------------------------------------

namespace {

void loadMap(CMapBasePP& page, const CMapPropertyGroupBase& map, const CPozycjeBase& hostSet, int32_t deviceKind) {
  page.device.Assign(map.DeviceList());
  page.program.Assign(map.HostList());
  // Only a pointer to the configuration's set is kept, so the page depends on that configuration
  // while it uses the set.
  page.hostSet = &hostSet;
  page.setup.deviceKind = deviceKind;
}

}  // namespace

void CConfigSheet::loadFrom(CCzConfigUni& c) {
  basic.modelText = c.UF();
  basic.deviceName = c.Nazwa();
  basic.computerName = c.Komputer();
  basic.shared = c.DostepnePrzezSiec();
  basic.warehouses = &c.ZbiorMagazyn();
  basic.warehouseId = c.Magazyn().id;
  connection.medium = c.Medium();
  // Only the low byte of the configured value is read as the flag.
  connection.configured = (c.Skonfigurowany() & 0xFF) != 0;
  additional.deviceKind = m_deviceKind;
  additional.dataFolder = c.KatalogDanych();
  additional.allowedGoods = c.IdentyfikatoryTowaru(kGoodsKindGoods);
  additional.allowedPackage = c.IdentyfikatoryTowaru(kGoodsKindPackage);
  additional.goodsIdentification = c.IdentyfikatorTowaru(kGoodsKindGoods);
  additional.packageIdentification = c.IdentyfikatorTowaru(kGoodsKindPackage);
  loadMap(prices, c.MapaCena(), c.ZbiorCena(), m_deviceKind);
  loadMap(vat, c.MapaVAT(), c.ZbiorVAT(), m_deviceKind);
  loadMap(departments, c.MapaDzialGrupa(), c.ZbiorGrupa(), m_deviceKind);
  // The page acts as departments when the map's item text id is kStrDzial, otherwise as groups.
  departments.departments = c.MapaDzialGrupa().ItemTextId() == kStrDzial;
  departments.device.DefaultPosition() = c.NaglowekPole8();
  loadMap(units, c.MapaJM(), c.ZbiorJM(), m_deviceKind);
  units.device.DefaultPosition() = c.NaglowekPole12();
  loadMap(own, c.MapaInne(), c.ZbiorInne(), m_deviceKind);
}

// Only the pages the sheet shows are written: the others were never initialised. A sheet that wrote anything back
// marks the configuration changed, whichever pages it showed: the settings record (default department and unit,
// goods identification, the configured flag) and the end of the write-back go to the host only with that mark.
void CConfigSheet::saveTo(CCzConfigUni& c) {
  const auto pages = settingsPages();
  if (std::any_of(pages.begin(), pages.end(), [this](const CSheetPage* page) { return shows(*page); })) {
    // The change mark is set when any settings page is shown, even if none was edited.
    c.UstawZmiane(true);
  }
  if (shows(basic)) {
    // An empty device name falls back to the UF text.
    c.Nazwa() = basic.deviceName.empty() ? c.UF() : basic.deviceName;
    c.Komputer() = basic.effectiveComputer();
    c.DostepnePrzezSiec() = basic.shared;
    if (basic.templateId() == kTemplateBasicCashRegister) c.Magazyn().id = basic.warehouseId;
  }
  if (shows(connection)) {
    c.Medium() = connection.medium;
    // The upper bits are kept and the low byte becomes 0 or 1: 0x1200, configured, gives 0x1201.
    c.Skonfigurowany() = (c.Skonfigurowany() & ~0xFF) | (connection.configured ? 1 : 0);
  }
  if (shows(additional)) {
    // Only the low byte of each identification is passed on.
    c.UstawIdentyfikatorTowaru(kGoodsKindGoods, static_cast<uint8_t>(additional.goodsIdentification));
    c.UstawIdentyfikatorTowaru(kGoodsKindPackage, static_cast<uint8_t>(additional.packageIdentification));
  }
  const auto saveMap = [&](const CMapBasePP& page, CMapPropertyGroupBase& map) {
    // Only the host list is written back; the device list loaded by loadMap is left in the
    // configuration as it was.
    if (shows(page)) map.HostList().Assign(page.program);
  };
  saveMap(prices, c.MapaCena());
  saveMap(vat, c.MapaVAT());
  saveMap(departments, c.MapaDzialGrupa());
  if (shows(departments)) c.NaglowekPole8() = departments.device.DefaultPosition();
  saveMap(units, c.MapaJM());
  if (shows(units)) c.NaglowekPole12() = units.device.DefaultPosition();
  saveMap(own, c.MapaInne());
}

void SheetPageSet::loadPages(IConfigForDialog&, CTabDlg& sheet) {
  // The configuration argument is not used; the sheet works on the page set's own configuration. A
  // sheet that is not a CConfigSheet is ignored.
  if (auto* universal = dynamic_cast<CConfigSheet*>(&sheet)) universal->loadFrom(m_configuration);
}

void SheetPageSet::savePages(IConfigForDialog&, CTabDlg& sheet) {
  if (auto* universal = dynamic_cast<CConfigSheet*>(&sheet)) universal->saveTo(m_configuration);
}

bool SheetPageSet::printPages(int32_t mask) {
  return printConfigurationSections(m_configuration, thisLibrary().about(), mask);
}

}  // namespace dob::dialogs
