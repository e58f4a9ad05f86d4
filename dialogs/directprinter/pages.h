// The pages of the direct printer's configuration sheet, and the page classes its library offers besides.
//
// The connection pages here keep the port themselves (combo 3605, a port is required); the speed and RS232
// variants add the texts of combos 3606 to 3609 and serve no sheet of the library. The basic pages are the
// universal basic page with the template of a device kind. CPolaczenieThermalPP adds the confirmation time-out
// to the port; CDodatkoweThermalPP holds the receipt lines, the terminal designation, the drawer delay and the
// printing switches. Every page class can be made by its name (createPage), built with its template.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "dialogs/universal/basicpage.h"
#include "dialogs/universal/connectionpage.h"
#include "platform/ui/controls.h"

namespace dob::dialogs::thermaldlg {

inline constexpr int kTemplateConnectionThermal = 2701;
inline constexpr int kTemplateAdditionalThermal = 2702;

// Controls of the connection templates.
inline constexpr int kIdPort = 3605;
inline constexpr int kIdSpeed = 3606;
inline constexpr int kIdRs232First = 3609;
inline constexpr int kIdRs232Second = 3607;
inline constexpr int kIdRs232Third = 3608;
inline constexpr int kIdConnectionGroup = 3902;
inline constexpr int kIdTimeout = 3915;
inline constexpr int kIdTimeoutSpin = 3916;

// Controls of the additional page.
inline constexpr int kIdTerminal = 3904;
inline constexpr int kIdDrawerDelay = 3905;
inline constexpr int kIdLine1 = 3906;
inline constexpr int kIdLine2 = 3907;
inline constexpr int kIdLine3 = 3908;
inline constexpr int kIdNonFiscalOnOriginal = 3909;
inline constexpr int kIdOpenDrawer = 3910;
inline constexpr int kIdDiscounts = 3911;
inline constexpr int kIdCheckDateTime = 3912;
inline constexpr int kIdTransactionNumber = 3914;
inline constexpr int kIdPaymentForms = 3917;
inline constexpr int kIdUnits = 3918;

inline constexpr unsigned kStrNoPort = 608;  // "Należy wybrać port."

inline constexpr int32_t kTimeoutMax = 10;         // minutes
inline constexpr int32_t kDrawerDelayMax = 10000;  // ms
inline constexpr std::size_t kLineMax = 40;
inline constexpr std::size_t kTerminalMax = 8;  // INNOVA printers: 1

// The message of a text longer than its field allows.
std::string tooLongMessage(std::size_t limit);

// A connection page that keeps the port: the text of combo 3605, required when saving.
class CPolaczeniePP : public dob::dialogs::CPolaczeniePP {
public:
  dob::ui::ControlTable& controls() override { return m_controls; }
  bool exchange(bool save) override;

  dob::ui::ComboBox port;

protected:
  // Puts combo 3605 on the page, in a group box of the template or on the page itself.
  void addPortControl(int group);

  dob::ui::ControlTable m_controls;
};

class CPolaczenieSpeedPP : public CPolaczeniePP {
public:
  CPolaczenieSpeedPP();
  bool exchange(bool save) override;

  std::string speedText;
  dob::ui::ComboBox speed;
};

class CPolaczenieRS232PP : public CPolaczenieSpeedPP {
public:
  CPolaczenieRS232PP();
  bool exchange(bool save) override;

  std::string first, second, third;  // combos 3609, 3607, 3608
  dob::ui::ComboBox firstCombo, secondCombo, thirdCombo;
};

// The basic pages by device kind: cash register (with the warehouse), fiscal printer, label scale.
class CKFPodstawowePP : public dob::dialogs::CPodstawowePP {
public:
  CKFPodstawowePP() : CPodstawowePP(kTemplateBasicCashRegister) {}
};
class CDFPodstawowePP : public dob::dialogs::CPodstawowePP {
public:
  CDFPodstawowePP() : CPodstawowePP(kTemplateBasicPrinter) {}
};
class CWEPodstawowePP : public dob::dialogs::CPodstawowePP {
public:
  CWEPodstawowePP() : CPodstawowePP(kTemplateBasicOther) {}
};

// The direct printer's connection page: the port and the confirmation time-out (0 to 10 minutes, with a spin
// control); its button checks the connection through the sheet.
class CPolaczenieThermalPP : public CPolaczeniePP {
public:
  CPolaczenieThermalPP();

  void onInit() override;
  bool exchange(bool save) override;
  // The spin control's arrows: the time-out one step up or down, stopping at the range's ends.
  void spin(int steps);

  int32_t timeout = 0;  // minutes
  dob::ui::EditBox timeoutEdit;
  dob::ui::SpinRange timeoutRange{0, 0};
  dob::ui::Button check;
};

// The direct printer's additional page.
class CDodatkoweThermalPP : public CSheetPage {
public:
  CDodatkoweThermalPP();

  dob::ui::ControlTable& controls() override { return m_controls; }
  std::string caption() const override { return "Dodatkowe"; }
  void onInit() override;
  bool exchange(bool save) override;

  // The fields the page set fills and reads.
  std::string line1, line2, line3;
  int32_t openDrawer = 0;
  int32_t checkDateTime = 0;
  int32_t drawerDelay = 0;  // ms
  std::string terminal;
  int32_t nonFiscalOnOriginal = 0;
  int32_t discounts = 0;
  int32_t transactionNumber = 1;
  int32_t units = 1;
  int32_t paymentForms = 1;
  bool linesNoticeShown = false;
  int32_t modelCode = 0;

  dob::ui::EditBox line1Edit, line2Edit, line3Edit;
  dob::ui::EditBox terminalEdit;
  dob::ui::EditBox drawerDelayEdit;
  dob::ui::CheckBox nonFiscalBox, checkDateTimeBox, openDrawerBox, discountsBox, transactionBox, unitsBox,
      paymentFormsBox;

private:
  void onLineChanged();
  void onOpenDrawerClicked();

  dob::ui::ControlTable m_controls;
};

// A page class made by its name ("CPolaczenieThermalPP", "CDodatkoweThermalPP", "CDFPodstawowePP", ...),
// built with its template; null for a name no page class has.
std::unique_ptr<CSheetPage> createPage(const std::string& className);

}  // namespace dob::dialogs::thermaldlg
