// The configuration dialog of a plug-in as data: the controls' state, the exchange of values between the
// controls and the configuration record, and the multiplexer section's behaviour. It is a dialog model of
// the graphical layer (platform/ui): its control table gives the graphical form, whose user actions run the
// On* handlers, and OK and Cancel end it. A test drives it directly or through a dialog session. Texts are
// code page 1250.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/dialog.h"
#include "platform/ui/exchange.h"

namespace dob::plugin {

// Control ids of the common part.
inline constexpr int kIdSpeed = 1000;
inline constexpr int kIdPort = 1001;
// The group box "Parametry połączenia" (it has no id on the template) and the about entry (command 16).
inline constexpr int kIdConnectionGroup = -1;
inline constexpr int kIdAbout = 16;

// The control state and data exchange of the graphical layer.
using dob::ui::CheckBox;
using dob::ui::ComboBox;
using dob::ui::ControlTable;
using dob::ui::DataExchange;
using dob::ui::EditBox;
using dob::ui::SpinRange;

// The common record fields the dialog edits (every plug-in's SUConfig holds them at positions of its own). A
// record without the multiplexer triple leaves its three pointers null: its dialog has no multiplexer section.
struct ConfigFields {
  char* port = nullptr;  // 250 bytes
  uint32_t* speed = nullptr;
  int32_t* muxEnabled = nullptr;
  int32_t* muxType = nullptr;
  uint32_t* muxChannel = nullptr;
};

inline constexpr size_t kPortFieldSize = 250;

// The serial ports offered in the port list; the default lists the "COMn" names configured in the
// registry (HKLM\Software\Dobmar\Ports) and falls back to "COM1" to "COM4".
using PortListSource = std::function<std::vector<std::string>()>;
void setPortListSource(PortListSource source);  // empty: the default
std::vector<std::string> portList();

class CPluginConfigDlg : public dob::ui::DialogModel {
public:
  // `speeds`: the offered speeds; `muxOffer`: bit set of offered multiplexer types; `muxIds`: the ids of
  // the check box, type combo and channel edit.
  struct Layout {
    std::vector<uint32_t> speeds;
    uint32_t muxOffer = 7;
    int idMuxCheck = 1005;
    int idMuxType = 1004;
    int idMuxChannel = 1002;
    const char* firstMuxTypeText = nullptr;  // replaces "Elzab 4x" when set
    uint32_t (*channelCount)(int32_t code) = nullptr;  // the plug-in's channel table (default muxChannelCount)
    const char* title = kTitle;                        // the window title
    const char* aboutLine = nullptr;  // the device line of the about box; none: no about entry
    int idPort = kIdPort;              // the port and speed combos' ids on the plug-in's template
    int idSpeed = kIdSpeed;
    const char* cancelCaption = "&Anuluj";  // the Cancel button's caption on the plug-in's template
  };

  CPluginConfigDlg(ConfigFields config, Layout layout);
  ~CPluginConfigDlg() override;
  CPluginConfigDlg(const CPluginConfigDlg&) = delete;
  CPluginConfigDlg& operator=(const CPluginConfigDlg&) = delete;

  // Fills the controls from the record. False when an exchange failed (not expected).
  bool OnInitDialog();
  // Takes the values from the controls, validates, copies them into the record and StoreDevice. False:
  // a field is invalid (lastExchange() tells which); the record is unchanged and the dialog stays open.
  bool OnOK();
  void OnCancel() {}

  // User actions on the multiplexer section.
  void OnMuxCheckClicked(bool checked);
  void OnMuxTypeSelected(int index);

  const DataExchange& lastExchange() const { return m_lastExchange; }

  // The dialog model: the title, the control table (the common part, then the device part), OK through
  // OnOK (an invalid field is shown in a message box, caption "devbase", and keeps the focus).
  std::string title() const override { return m_layout.title; }
  ControlTable& controls() override;
  bool onOk() override;
  // The about box "Program komunikacyjny" with the plug-in's device line.
  void OnAbout();

  // Controls.
  ComboBox port;
  ComboBox speed;
  ComboBox muxType;
  EditBox muxChannelEdit;
  SpinRange muxChannelSpin;
  CheckBox muxCheck;

  dob::ui::Button ok;
  dob::ui::Button cancel;
  dob::ui::Button about;

  static constexpr const char* kTitle = "Konfiguracja kasy";

protected:
  // Binds the device controls (bind) or exchanges and validates their values in the direction of `dx`.
  virtual void ExchangeDevice(DataExchange& dx, bool bind) = 0;
  // Copies the device values into the record.
  virtual void StoreDevice() = 0;
  // Fills the device lists and loads the device values from the record.
  virtual void LoadDevice() = 0;
  // Adds the device part's controls to the form (in the group box kIdConnectionGroup or after it).
  virtual void AddDeviceControls(ControlTable& table) { (void)table; }

  void fillPortList();
  void fillSpeedList();
  void fillMuxTypeList();
  void updateMuxControls();
  uint32_t channelCountOfSelection() const;
  bool hasMuxSection() const { return m_config.muxEnabled != nullptr; }

  ConfigFields m_config;
  Layout m_layout;

private:
  bool ExchangeCommon(DataExchange& dx);

  int32_t m_muxEnabled = 0;
  uint32_t m_muxChannel = 1;
  DataExchange m_lastExchange{false};
  ControlTable m_controls;
};

// The about box of a plug-in: caption "Program komunikacyjny", the device line and an OK button.
class CPluginAboutDlg final : public dob::ui::DialogModel {
public:
  explicit CPluginAboutDlg(std::string deviceLine);
  std::string title() const override;
  ControlTable& controls() override { return m_controls; }

private:
  ControlTable m_controls;
  dob::ui::Button m_ok;
};

// Remembered selection of the multiplexer section while its box is unchecked (kept while the library is
// loaded).
struct MuxMemory {
  bool valid = false;
  int typeIndex = -1;
  std::string channelText;
};
MuxMemory& muxMemory();

// Shows a dialog modally; returns IDOK or IDCANCEL (prompt.h values). Tests install their own; without one,
// the graphical layer shows the dialog when it can (dob::ui::runDialog).
using ConfigDialogRunner = std::function<int(CPluginConfigDlg&)>;
// Installs a runner and returns the previous one; an empty runner restores the graphical layer's.
ConfigDialogRunner setConfigDialogRunner(ConfigDialogRunner runner);
// The installed runner, else the graphical layer's when it can show dialogs; empty when no dialog can be shown.
ConfigDialogRunner configDialogRunner();

}  // namespace dob::plugin
