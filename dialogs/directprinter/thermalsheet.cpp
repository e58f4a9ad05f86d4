// The direct printer's configuration sheet and page set (see thermalsheet.h).
#include "dialogs/directprinter/thermalsheet.h"

#include "dialogs/universal/help.h"
#include "dialogs/universal/library.h"
#include "framework/config/comreport.h"
#include "platform/com/comerror.h"
#include "platform/os/resources.h"
#include "platform/text/codepage.h"
#include "platform/text/format.h"

namespace dob::dialogs::thermaldlg {

using thermal::CCzConfigThermal;

// The tab control is built on the sheet itself, and the control table binds the tabs and the three
// buttons by resource id. The connection page's commands go to the sheet's onCommand rather than
// staying on the page, so a button on that page reaches the sheet's handlers.
CThermalConfigSheet::CThermalConfigSheet() : m_tabControl(*this) {
  m_controls.tabs(kIdThermalTabs, m_tabControl.tabs());
  m_controls.button(IDOK, "&OK", m_ok);
  m_controls.button(IDCANCEL, "&Anuluj", m_cancel);
  // The help button opens the help index with a zero argument; it works on the library's help
  // object, whose help file the entry points set before the sheet runs.
  m_controls.button(kIdHelpButton, "&Pomoc", m_help).onChange = [] {
    thisLibrary().help().command(kCommandHelpIndex, 0);
  };
  connection.setCommandSink([this](int command) { onCommand(command); });
}

// Only the driver's operations go to the base attach; its other two slots are given null. The
// sheet owns none of these pointers. The page set calls this on every load, so after a driver
// action the sheet holds the operations the source gives at that moment.
void CThermalConfigSheet::attachThermal(CCzConfigThermal* configuration, dob::com::ComPtr<DobDrvOperacje> operations,
                                        CThermalPageSet* pages) {
  attach(nullptr, std::move(operations), nullptr);
  m_thermal = configuration;
  m_thermalPages = pages;
}

// A page whose bit is outside the mask counts as added, so the chain in onInit goes on; only a tab
// control that refuses a page gives false. Example: with mask 0x3, the VAT bit 0x8 gives 0x3 & 0x8
// = 0, so the VAT page is skipped and true is returned.
bool CThermalConfigSheet::addPage(int32_t bit, CSheetPage& page, const std::string& title) {
  return (getPageMask() & bit) == 0 || m_tabControl.addPage(page, dob::text::utf8ToCp1250(title));
}

void CThermalConfigSheet::onInit() {
  // The order of the calls fixes the order of the tabs. The first refusal stops the chain, leaves
  // the later pages out and skips selecting the first tab.
  if (!addPage(kPageBasic, basic, "Podstawowe") || !addPage(kPageConnection, connection, "Połączenie") ||
      !addPage(kPageVat, vat, "VAT") || !addExtraPages() || !addPage(kPageCard, card, "Wizytówka")) {
    return;
  }
  m_tabControl.selectPage(0, true);
}

// Virtual, so a derived sheet can add other pages between VAT and the card.
bool CThermalConfigSheet::addExtraPages() { return addPage(kPageAdditional, additional, "Dodatkowe"); }

bool CThermalConfigSheet::validateExtra() {
  // When the additional page is outside the mask, there is nothing to exchange, and the check
  // passes.
  return (getPageMask() & kPageAdditional) == 0 || exchangePage(additional, true);
}

bool CThermalConfigSheet::exchangePage(CSheetPage& page, bool save) { return m_tabControl.exchangePage(page, save); }

bool CThermalConfigSheet::validateName() {
  // With no configuration attached, the name check gets an empty function and so cannot ask
  // whether another device has the name.
  std::function<bool(const std::string&)> nameIsFree;
  if (m_thermal != nullptr) nameIsFree = [this](const std::string& name) { return m_thermal->CzyPoprawnaNazwa(name); };
  return validateDeviceName(m_tabControl, basic, *this, nameIsFree);
}

bool CThermalConfigSheet::saveExchange() {
  // The name is checked first. Any page that fails stops the chain, and the pages after it are not
  // exchanged, so the data they hold stays as it was loaded.
  return validateName() && exchangePage(connection, true) && exchangePage(vat, true) && validateExtra() &&
         exchangePage(card, true);
}

bool CThermalConfigSheet::loadExchange() { return m_tabControl.updatePages(false); }

// A lighter check than saveExchange: only the name and the connection page, not VAT, additional or
// card.
bool CThermalConfigSheet::validatePages() { return validateName() && exchangePage(connection, true); }

bool CThermalConfigSheet::isModified() {
  // The card page is not in this list, so an edit there never counts as a change. A page that is
  // not shown never counts either, even if it is marked modified.
  for (const CSheetPage* page : {static_cast<const CSheetPage*>(&basic), static_cast<const CSheetPage*>(&connection),
                                 static_cast<const CSheetPage*>(&vat), static_cast<const CSheetPage*>(&additional)}) {
    if (shows(*page) && page->modified) return true;
  }
  return false;
}

void CThermalConfigSheet::saveForAction() {
  // Throws before touching anything when the sheet was never attached. The flag below is set only
  // after the pages and the whole configuration were stored, because a failed store throws first.
  if (m_thermal == nullptr || m_thermalPages == nullptr) _com_issue_errorex(E_POINTER, IID_DobDrvOperacje);
  m_thermalPages->saveThermalPages(*m_thermal, *this);
  if (!m_thermal->ZapiszWszystko()) {
    _com_issue_errorex(E_FAIL, IID_DobDrvOperacje, dob::text::utf8ToCp1250("Nie udało się zapisać konfiguracji."));
  }
  m_savedByAction = true;
}

void CThermalConfigSheet::driverAction(HRESULT (DobDrvOperacje::*call)(), int32_t reloadFlags) {
  // The pages are saved first so that the driver works on what the user sees. A failing driver
  // call throws, which skips the reload. After it succeeds, the configuration is reread with the
  // given flags and the pages are refilled; that refill also attaches the sheet again.
  saveForAction();
  dob::com::raiseOnFailure((operations().*call)(), IID_DobDrvOperacje);
  m_thermal->Wczytaj(reloadFlags);
  m_thermalPages->loadThermalPages(*m_thermal, *this);
}

// Both value and settings ranges; autoConfigure passes its own wider flags instead.
constexpr int32_t kReloadAll = thermal::kZakresWartosci | thermal::kZakresUstawienia;

void CThermalConfigSheet::checkConnection() { driverAction(&DobDrvOperacje::TestujPolaczenie, kReloadAll); }
void CThermalConfigSheet::readParams() { driverAction(&DobDrvOperacje::OdczytajParam, kReloadAll); }
void CThermalConfigSheet::autoConfigure() { driverAction(&DobDrvOperacje::Autokonfiguracja, 0xFFFF); }

void CThermalConfigSheet::printFromSheet() {
  // Prints the pages of the sheet's own mask. Whether printing started is not checked, and nothing
  // happens when no page set was attached.
  if (m_thermalPages != nullptr) m_thermalPages->printPages(getPageMask());
}

// --- the page set -------------------------------------------------------------------------------------------

void CThermalPageSet::loadThermalPages(CCzConfigThermal& c, CThermalConfigSheet& sheet) {
  // Every page is filled, whatever the mask, so a page added later by the mask already holds the
  // configuration's data.
  sheet.basic.modelText = c.UF();
  sheet.basic.deviceName = c.Nazwa();
  sheet.basic.computerName = c.Komputer();
  sheet.basic.shared = c.DostepnePrzezSiec();
  sheet.connection.medium = c.Medium();
  // The card is filled only when the about data exist; otherwise it keeps whatever it held before.
  if (const thermal::CAboutThermal& about = c.About(); about.Dane() != nullptr)
    sheet.card.card.fill(*about.Dane(), c.UF());
  // Without an operations source, the sheet is attached with no driver operations.
  sheet.attachThermal(&c, m_operations ? m_operations() : nullptr, this);
  CVATPP& vat = sheet.vat;
  vat.device.Assign(c.MapaVAT().DeviceList());
  vat.program.Assign(c.MapaVAT().HostList());
  // The VAT page keeps a pointer into the configuration, so the configuration must outlive the
  // sheet's use of the page.
  vat.hostSet = &c.ZbiorVAT();
  vat.setup.deviceKind = 2;
  sheet.connection.timeout = c.CzasPotwierdzenia();
  CDodatkoweThermalPP& additional = sheet.additional;
  additional.modelCode = c.KodModelu();
  additional.terminal = c.OznaczenieTerminala();
  additional.line1 = c.LiniaDodatkowa1();
  additional.line2 = c.LiniaDodatkowa2();
  additional.line3 = c.LiniaDodatkowa3();
  // The page keeps its flags as 0 or 1 integers; saveThermalPages turns any nonzero value back
  // into true.
  additional.nonFiscalOnOriginal = c.DrukowanieNiefiskalnychNaOryginale() ? 1 : 0;
  additional.openDrawer = c.OtwieranieSzuflady() ? 1 : 0;
  additional.checkDateTime = c.KontrolaDatyICzasu() ? 1 : 0;
  additional.discounts = c.DrukowanieRabatow() ? 1 : 0;
  additional.transactionNumber = c.DrukowanieNumeruTransakcji() ? 1 : 0;
  additional.units = c.DrukowanieJednostekMiar() ? 1 : 0;
  additional.paymentForms = c.DrukowanieFormPlatnosci() ? 1 : 0;
  additional.drawerDelay = c.CzasPrzedOtwarciemSzuflady();
}

void CThermalPageSet::saveThermalPages(CCzConfigThermal& c, CThermalConfigSheet& sheet) {
  // Each page's fields are written back only when that page is shown, so a page left out by the
  // mask cannot overwrite the configuration with what was loaded into it.
  if (sheet.shows(sheet.connection)) c.CzasPotwierdzenia() = sheet.connection.timeout;
  if (sheet.shows(sheet.additional)) {
    const CDodatkoweThermalPP& additional = sheet.additional;
    c.UstawOznaczenieTerminala(additional.terminal);
    c.UstawLiniaDodatkowa1(additional.line1);
    c.UstawLiniaDodatkowa2(additional.line2);
    c.UstawLiniaDodatkowa3(additional.line3);
    c.DrukowanieNiefiskalnychNaOryginale() = additional.nonFiscalOnOriginal != 0;
    c.OtwieranieSzuflady() = additional.openDrawer != 0;
    c.KontrolaDatyICzasu() = additional.checkDateTime != 0;
    c.DrukowanieRabatow() = additional.discounts != 0;
    c.DrukowanieNumeruTransakcji() = additional.transactionNumber != 0;
    c.DrukowanieJednostekMiar() = additional.units != 0;
    c.DrukowanieFormPlatnosci() = additional.paymentForms != 0;
    c.CzasPrzedOtwarciemSzuflady() = additional.drawerDelay;
  }
  // The configuration is marked changed even when no page was shown.
  c.UstawZmiane(true);
  // An emptied name falls back to the model's identifier: with deviceName "" and UF "A|B", Nazwa
  // becomes "A|B".
  c.Nazwa() = sheet.basic.deviceName.empty() ? c.UF() : sheet.basic.deviceName;
  // Written even when the basic page is hidden; it then carries back the value loaded.
  c.DostepnePrzezSiec() = sheet.basic.shared;
  if (sheet.shows(sheet.basic)) c.Komputer() = sheet.basic.effectiveComputer();
  if (sheet.shows(sheet.connection)) c.Medium() = sheet.connection.medium;
  // Only the host's list of the VAT map is written back; the device list is never changed from the
  // sheet.
  if (sheet.shows(sheet.vat)) c.MapaVAT().HostList().Assign(sheet.vat.program);
}

// With no printer given to the constructor, printing reports false rather than throwing.
bool CThermalPageSet::printPages(int32_t mask) { return m_printer ? m_printer(mask) : false; }

}  // namespace dob::dialogs::thermaldlg
