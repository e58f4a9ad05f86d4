// The configuration sheet of the universal drivers: the pages of its page mask in a fixed order, the save
// exchange with the device-name check, and the driver actions of the connection page.
//
// Page mask bits: 0x1 basic, 0x2 connection (0x4000 enables "&Sprawdź połączenie", 0x8000 "&Konfiguruj"),
// 0x4 prices, 0x8 VAT, 0x10 departments or groups, 0x20 units, 0x40 own fields, 0x80 additional, 0x100 card.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "dialogs/universal/basicpage.h"
#include "dialogs/universal/cardpage.h"
#include "dialogs/universal/connectionpage.h"
#include "dialogs/universal/mappages.h"
#include "dialogs/universal/tabsheet.h"
#include "dialogs/universal/unidlg.h"

class CCzConfigUni;

namespace dob::dialogs {

inline constexpr int32_t kPageBasic = 0x1;
inline constexpr int32_t kPageConnection = 0x2;
inline constexpr int32_t kPagePrices = 0x4;
inline constexpr int32_t kPageVat = 0x8;
inline constexpr int32_t kPageDepartments = 0x10;
inline constexpr int32_t kPageUnits = 0x20;
inline constexpr int32_t kPageOwn = 0x40;
inline constexpr int32_t kPageAdditional = 0x80;
inline constexpr int32_t kAllowCheck = 0x4000;
inline constexpr int32_t kAllowConfigure = 0x8000;

inline constexpr int kTemplateSheet = 2402;
inline constexpr int32_t kSpecialConfigureProgram = 35;

// The card as a page of the sheet.
class CardSheetPage : public CSheetPage {
public:
  CardSheetPage() : card(kTemplateCard) {}
  dob::ui::ControlTable& controls() override { return card.controls(); }
  std::string caption() const override { return dob::text::utf8ToCp1250("Wizytówka"); }
  bool exchange(bool) override { return true; }
  void onInit() override { modified = false; }

  CWizytowkaPP card;
};

class CConfigSheet : public CTabDlg {
public:
  // The configured model's device kind chooses the basic page's template.
  explicit CConfigSheet(int32_t deviceKind);

  std::string title() const override { return "Konfiguracja"; }
  dob::ui::ControlTable& controls() override { return m_controls; }

  // Adds the pages of the mask (after the page set loaded them) and selects the first.
  void onInit();
  virtual bool addExtraPages() { return true; }
  virtual bool validateExtra() { return true; }

  bool saveExchange() override;
  bool loadExchange() override;
  void checkConnection() override;
  void readParams() override;
  void autoConfigure() override;
  void configureProgram() override;
  void printFromSheet() override;
  bool validatePages() override;
  bool validateBasicPage() override;
  bool isModified() override;

  // The page set's copies: every page from the configuration, and the pages of the sheet back into it.
  void loadFrom(CCzConfigUni& configuration);
  void saveTo(CCzConfigUni& configuration);

  CDobTabCtrl& tabControl() { return m_tabControl; }
  int32_t deviceKind() const { return m_deviceKind; }

  CPodstawowePP basic;
  CPolaczenieUniPP connection;
  CCenyPP prices;
  CVATPP vat;
  CDzialyPP departments;
  CJmPP units;
  CInnePP own;
  CDodatkoweUniPP additional;
  CardSheetPage card;

private:
  // A page's exchange when the sheet shows it; a failed one selects it.
  bool exchangePage(CSheetPage& page, bool save);
  // The basic page's save exchange and the host's check that no other device has its name.
  bool validateName();
  bool shows(const CSheetPage& page) const { return m_tabControl.indexOfPage(page) >= 0; }
  // The pages that write settings back (all but the card), in tab order.
  std::array<CSheetPage*, 8> settingsPages();
  // A driver action: save, the call, then the reload (all pages or the configuration's every part).
  void driverAction(HRESULT (DobDrvOperacje::*call)(), bool reloadAll);
  void reloadPages();

  int32_t m_deviceKind;
  dob::ui::ControlTable m_controls;
  CDobTabCtrl m_tabControl;
  dob::ui::Button m_ok;
  dob::ui::Button m_cancel;
  dob::ui::Button m_help;
};

// The page set of the universal sheet: the copies of CConfigSheet, and the configuration printout.
class SheetPageSet : public CPageSet {
public:
  explicit SheetPageSet(CCzConfigUni& configuration) : m_configuration(configuration) {}
  void loadPages(IConfigForDialog& configuration, CTabDlg& sheet) override;
  void savePages(IConfigForDialog& configuration, CTabDlg& sheet) override;
  // The printout of the sections of the mask; true when printed whole.
  bool printPages(int32_t mask) override;

private:
  CCzConfigUni& m_configuration;
};

}  // namespace dob::dialogs
