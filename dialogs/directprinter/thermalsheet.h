// The direct printer's configuration sheet and its page set.
//
// The sheet has five pages, each shown when its bit of the page mask is set: 0x1 basic, 0x2 connection, 0x8
// VAT, 0x80 additional, 0x100 card (other bits have no page). Its OK checks the basic page, asks the host
// whether another device has the name, then checks the other pages. "&Sprawdź połączenie" saves the pages and
// the configuration, asks the driver and reloads both. The page set copies the configuration into the pages
// and back.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "configlibs/directprinterconfig/configthermal.h"
#include "dialogs/directprinter/pages.h"
#include "dialogs/directprinter/thermalcard.h"
#include "dialogs/universal/mappages.h"
#include "dialogs/universal/tabsheet.h"

namespace dob::dialogs::thermaldlg {

inline constexpr int kTemplateThermalSheet = 2400;
inline constexpr int kIdThermalTabs = 3610;

inline constexpr int32_t kPageBasic = 0x1;
inline constexpr int32_t kPageConnection = 0x2;
inline constexpr int32_t kPageVat = 0x8;
inline constexpr int32_t kPageAdditional = 0x80;
inline constexpr int32_t kPageCard = 0x100;

class CThermalPageSet;

class CThermalConfigSheet : public CTabDlg {
public:
  CThermalConfigSheet();

  std::string title() const override { return "Konfiguracja"; }
  dob::ui::ControlTable& controls() override { return m_controls; }

  // What the sheet works on (not owned): the configuration, the driver's operations, the page set.
  void attachThermal(thermal::CCzConfigThermal* configuration, dob::com::ComPtr<DobDrvOperacje> operations,
                     CThermalPageSet* pages);
  thermal::CCzConfigThermal* thermalConfiguration() const { return m_thermal; }

  // The pages of the mask in the order basic, connection, VAT, then the extra pages, then the card; the first
  // page selected.
  void onInit();
  // The additional page (0x80).
  virtual bool addExtraPages();
  // The additional page's save exchange (0x80).
  virtual bool validateExtra();

  bool saveExchange() override;
  bool loadExchange() override;
  void checkConnection() override;
  void readParams() override;
  void autoConfigure() override;
  void printFromSheet() override;
  bool validatePages() override;
  bool isModified() override;

  CDobTabCtrl& tabControl() { return m_tabControl; }
  bool shows(const CSheetPage& page) const { return m_tabControl.indexOfPage(page) >= 0; }

  CDFPodstawowePP basic;
  CPolaczenieThermalPP connection;
  CVATPP vat;
  ThermalCardSheetPage card;
  CDodatkoweThermalPP additional;

protected:
  void saveForAction() override;

private:
  bool addPage(int32_t bit, CSheetPage& page, const std::string& title);
  bool exchangePage(CSheetPage& page, bool save);
  bool validateName();
  void driverAction(HRESULT (DobDrvOperacje::*call)(), int32_t reloadFlags);

  dob::ui::ControlTable m_controls;
  CDobTabCtrl m_tabControl;
  dob::ui::Button m_ok;
  dob::ui::Button m_cancel;
  dob::ui::Button m_help;
  thermal::CCzConfigThermal* m_thermal = nullptr;
  CThermalPageSet* m_thermalPages = nullptr;
};

// Moves the settings between the configuration and the sheet's pages, and prints the configuration.
class CThermalPageSet {
public:
  // The driver's operations the sheet is given (the host's current DobDFDrvOperacje sink).
  using OperationsSource = std::function<dob::com::ComPtr<DobDrvOperacje>()>;
  // Prints the configuration with a page mask; true when printing started.
  using Printer = std::function<bool(int32_t mask)>;

  explicit CThermalPageSet(OperationsSource operations, Printer printer = {})
      : m_operations(std::move(operations)), m_printer(std::move(printer)) {}

  void loadThermalPages(thermal::CCzConfigThermal& configuration, CThermalConfigSheet& sheet);
  // Writes back the pages the sheet shows; of a basic page never shown only the name (the model's when the
  // configuration has none) and the sharing as loaded: its computer would be this computer's, not the one
  // configured.
  void saveThermalPages(thermal::CCzConfigThermal& configuration, CThermalConfigSheet& sheet);
  bool printPages(int32_t mask);

private:
  OperationsSource m_operations;
  Printer m_printer;
};

}  // namespace dob::dialogs::thermaldlg
