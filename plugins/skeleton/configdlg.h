// The configuration dialog of a plug-in as data: the controls' state, the exchange of values between the
// controls and the configuration record, and the multiplexer section's behaviour. A graphical form (or a
// test) drives it: OnInitDialog when shown, the On* handlers for user actions, OnOK / OnCancel at the end.
// Texts are code page 1250.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace dob::plugin {

// Control ids of the common part.
inline constexpr int kIdSpeed = 1000;
inline constexpr int kIdPort = 1001;

struct ComboBox {
  struct Entry {
    std::string text;
    int32_t data = 0;
  };
  std::vector<Entry> entries;
  int selected = -1;  // -1: none
  std::string text;   // an editable combo's text (the selected entry's text when one is selected)
  bool editable = false;
  bool enabled = true;

  void clear();
  int add(std::string text, int32_t data = 0);
  // Selects the first entry that begins with `prefix` (case-insensitive); -1 when none does.
  int selectPrefix(const std::string& prefix);
  void select(int index);
  // The text the combo shows: the selected entry's, else the edit text.
  std::string shownText() const;
  std::optional<int32_t> selectedData() const;
};

struct EditBox {
  std::string text;
  bool enabled = true;
};

struct CheckBox {
  bool checked = false;
  bool enabled = true;
};

struct SpinRange {
  int32_t lower = 1;
  int32_t upper = 1;
};

// Direction and outcome of one exchange between the controls and the dialog's values.
class DataExchange {
public:
  explicit DataExchange(bool fromControls) : m_fromControls(fromControls) {}
  bool fromControls() const { return m_fromControls; }

  // Reports an invalid field: the dialog stays open with the focus on `control`.
  void fail(int control, std::string message);
  bool failed() const { return m_failedControl.has_value(); }
  std::optional<int> failedControl() const { return m_failedControl; }
  const std::string& message() const { return m_message; }

  // Exchange of a number edit with a range check (when reading from the controls).
  bool number(int control, EditBox& edit, int32_t& value, int32_t lower, int32_t upper);
  bool number(int control, EditBox& edit, uint32_t& value, uint32_t lower, uint32_t upper);
  // Text edit bounded to `maxLength` characters.
  void text(EditBox& edit, std::string& value);
  void check(CheckBox& box, int32_t& value);

private:
  bool m_fromControls;
  std::optional<int> m_failedControl;
  std::string m_message;
};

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

class CPluginConfigDlg {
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
  };

  CPluginConfigDlg(ConfigFields config, Layout layout);
  virtual ~CPluginConfigDlg();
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

  // Controls.
  ComboBox port;
  ComboBox speed;
  ComboBox muxType;
  EditBox muxChannelEdit;
  SpinRange muxChannelSpin;
  CheckBox muxCheck;

  static constexpr const char* kTitle = "Konfiguracja kasy";

protected:
  // Binds the device controls (bind) or exchanges and validates their values in the direction of `dx`.
  virtual void ExchangeDevice(DataExchange& dx, bool bind) = 0;
  // Copies the device values into the record.
  virtual void StoreDevice() = 0;
  // Fills the device lists and loads the device values from the record.
  virtual void LoadDevice() = 0;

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
};

// Remembered selection of the multiplexer section while its box is unchecked (kept while the library is
// loaded).
struct MuxMemory {
  bool valid = false;
  int typeIndex = -1;
  std::string channelText;
};
MuxMemory& muxMemory();

// Shows a dialog modally; returns IDOK or IDCANCEL (prompt.h values). The graphical form installs one;
// tests install their own.
using ConfigDialogRunner = std::function<int(CPluginConfigDlg&)>;
// Installs a runner and returns the previous one; an empty runner: no dialog can be shown.
ConfigDialogRunner setConfigDialogRunner(ConfigDialogRunner runner);
const ConfigDialogRunner& configDialogRunner();

}  // namespace dob::plugin
