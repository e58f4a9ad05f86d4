// The configuration dialog's data and behaviour (see configdlg.h).
#include "plugins/skeleton/configdlg.h"

#include <algorithm>
#include <cstring>

#include "devbase/errors.h"
#include "platform/os/prompt.h"
#include "platform/os/registry.h"
#include "platform/serial/portname.h"
#include "platform/text/format.h"
#include "plugins/skeleton/muxtypes.h"

namespace dob::plugin {

namespace {

// Highest COM number probed in the registry.
constexpr int kHighestListedCom = 256;

// Function-local statics; an empty source means the registry list is used.
PortListSource& portListSourceSlot() {
  static PortListSource source;
  return source;
}

ConfigDialogRunner& runnerSlot() {
  static ConfigDialogRunner runner;
  return runner;
}

// The "COMn" names configured in the registry, in number order.
std::vector<std::string> configuredComNames() {
  std::vector<std::string> names;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, dob::serial::kPortsRegistryKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
    return names;
  }
  for (int n = 1; n <= kHighestListedCom; ++n) {
    const std::string name = "COM" + std::to_string(n);
    DWORD type = REG_NONE;
    if (RegQueryValueExA(key, name.c_str(), nullptr, &type, nullptr, nullptr) == ERROR_SUCCESS) names.push_back(name);
  }
  RegCloseKey(key);
  return names;
}

// COM1..COM4 are used when the registry lists none.
std::vector<std::string> defaultPortList() {
  std::vector<std::string> names = configuredComNames();
  if (names.empty()) {
    for (int n = 1; n <= 4; ++n) names.push_back(dob::text::format("COM%d", n));
  }
  return names;
}


}  // namespace

// --- port list and runner -------------------------------------------------------------------------

void setPortListSource(PortListSource source) { portListSourceSlot() = std::move(source); }

// Strips trailing colons, so "COM3:" becomes "COM3".
std::vector<std::string> portList() {
  const PortListSource& source = portListSourceSlot();
  std::vector<std::string> names = source ? source() : defaultPortList();
  for (std::string& name : names) {
    while (!name.empty() && name.back() == ':') name.pop_back();
  }
  return names;
}

// Returns the previous runner so a caller can put it back.
ConfigDialogRunner setConfigDialogRunner(ConfigDialogRunner runner) {
  ConfigDialogRunner previous = std::move(runnerSlot());
  runnerSlot() = std::move(runner);
  return previous;
}

// A set runner wins. Otherwise the result is an empty function when dialogs cannot be shown, else
// runDialog.
ConfigDialogRunner configDialogRunner() {
  if (runnerSlot()) return runnerSlot();
  if (!dob::ui::canShowDialogs()) return {};
  return [](CPluginConfigDlg& dialog) { return dob::ui::runDialog(dialog); };
}

// Process-wide, so a multiplexer choice remembered by one dialog is restored in the next one.
MuxMemory& muxMemory() {
  static MuxMemory memory;
  return memory;
}

// --- CPluginConfigDlg -----------------------------------------------------------------------------

CPluginConfigDlg::CPluginConfigDlg(ConfigFields config, Layout layout)
    : m_config(config), m_layout(std::move(layout)) {
  port.editable = true;
  // Layouts without their own channel count use muxChannelCount.
  if (m_layout.channelCount == nullptr) m_layout.channelCount = muxChannelCount;
}

CPluginConfigDlg::~CPluginConfigDlg() = default;

// The device part gets one exchange with its second argument true before LoadDevice. The lists are
// filled before the values are exchanged into the controls, so selections find their entries, and
// fillMuxTypeList loads the mux values ExchangeCommon shows. The mux controls are updated last,
// from those values.
bool CPluginConfigDlg::OnInitDialog() {
  DataExchange bind(false);
  ExchangeDevice(bind, true);
  LoadDevice();
  fillPortList();
  fillSpeedList();
  fillMuxTypeList();
  DataExchange toControls(false);
  ExchangeCommon(toControls);
  ExchangeDevice(toControls, false);
  updateMuxControls();
  m_lastExchange = toControls;
  return !toControls.failed();
}

// Writing to the controls shows the flag and channel. Reading from them validates the channel,
// only when the multiplexer is checked, against 1 up to the selected type's channel count.
bool CPluginConfigDlg::ExchangeCommon(DataExchange& dx) {
  if (!hasMuxSection()) return true;
  if (!dx.fromControls()) {
    muxCheck.checked = m_muxEnabled != 0;
    muxChannelEdit.text = std::to_string(m_muxChannel);
    return true;
  }
  m_muxEnabled = muxCheck.checked ? 1 : 0;
  if (!muxCheck.checked) return true;
  const uint32_t channels = channelCountOfSelection();
  return dx.number(m_layout.idMuxChannel, muxChannelEdit, m_muxChannel, 1, channels);
}

// The device part is exchanged only when the common part passed. The last exchange is kept for
// onOk's message and focus. The port is zero-filled and cut to the field size minus one, so it
// stays terminated. Type and channel are stored only when the multiplexer is on, and with no type
// selected the stored type stays.
bool CPluginConfigDlg::OnOK() {
  DataExchange dx(true);
  ExchangeCommon(dx);
  if (!dx.failed()) ExchangeDevice(dx, false);
  m_lastExchange = dx;
  if (dx.failed()) return false;

  const std::string portText = port.shownText();
  std::memset(m_config.port, 0, kPortFieldSize);
  std::memcpy(m_config.port, portText.data(), std::min(portText.size(), kPortFieldSize - 1));
  uint32_t speedValue = 0;
  dob::ui::parseNumber(speed.shownText(), speedValue);
  *m_config.speed = speedValue;
  if (hasMuxSection()) *m_config.muxEnabled = m_muxEnabled;
  if (hasMuxSection() && m_muxEnabled != 0) {
    *m_config.muxType = muxType.selectedData().value_or(*m_config.muxType);
    *m_config.muxChannel = m_muxChannel;
  }
  StoreDevice();
  return true;
}

void CPluginConfigDlg::fillPortList() {
  port.clear();
  for (const std::string& name : portList()) port.add(name);
  // strnlen bounds the read, so a full, unterminated field is read safely.
  const std::string stored(m_config.port, strnlen(m_config.port, kPortFieldSize));
  if (port.selectPrefix(stored) < 0) {
    port.selected = -1;
    port.text = stored;  // the editable combo shows the stored name itself
  }
}

// A stored speed missing from the list selects the first entry.
void CPluginConfigDlg::fillSpeedList() {
  speed.clear();
  for (uint32_t value : m_layout.speeds) speed.add(std::to_string(value), static_cast<int32_t>(value));
  if (speed.selectPrefix(std::to_string(*m_config.speed)) < 0) speed.select(0);
}

// Only types whose code bit is in muxOffer are listed; code 1 may carry the layout's own text. The
// stored type is selected, and the spin range follows it.
void CPluginConfigDlg::fillMuxTypeList() {
  muxType.clear();
  if (!hasMuxSection()) return;
  m_muxEnabled = *m_config.muxEnabled;
  m_muxChannel = *m_config.muxChannel;
  for (const MuxTypeInfo& type : muxTypes()) {
    if ((m_layout.muxOffer & static_cast<uint32_t>(type.code)) == 0) continue;
    const bool renamed = type.code == 1 && m_layout.firstMuxTypeText != nullptr;
    const int index = muxType.add(renamed ? m_layout.firstMuxTypeText : type.text, type.code);
    if (type.code == *m_config.muxType) muxType.select(index);
  }
  const uint32_t channels = channelCountOfSelection();
  muxChannelSpin = {1, static_cast<int32_t>(channels)};
}

// Built once and then cached.
ControlTable& CPluginConfigDlg::controls() {
  if (!m_controls.empty()) return m_controls;
  ControlTable& table = m_controls;
  table.group(kIdConnectionGroup, "Parametry po\xb3\xb9" "czenia");
  table.combo(m_layout.idPort, "&Numer portu:", port, kIdConnectionGroup);
  table.combo(m_layout.idSpeed, "&Pr\xea" "dko\x9c\xe6:", speed, kIdConnectionGroup);
  if (hasMuxSection()) {  // a record without the multiplexer triple has no such controls on its template
    table.check(m_layout.idMuxCheck, "Po\xb3\xb9" "czenie przez &multiplekser", muxCheck, kIdConnectionGroup).onChange =
        [this] { OnMuxCheckClicked(muxCheck.checked); };
    table.combo(m_layout.idMuxType, "&Typ:", muxType, kIdConnectionGroup).onChange = [this] {
      OnMuxTypeSelected(muxType.selected);
    };
    muxChannelEdit.digitsOnly = true;
    table.edit(m_layout.idMuxChannel, "&Kana\xb3:", muxChannelEdit, kIdConnectionGroup);
  }
  AddDeviceControls(table);
  if (m_layout.aboutLine != nullptr) table.button(kIdAbout, "&About Driver...", about).onChange = [this] { OnAbout(); };
  table.button(IDOK, "&OK", ok);
  table.button(IDCANCEL, m_layout.cancelCaption, cancel);
  return table;
}

// On a failed exchange, shows its message, focuses the failing control and returns false, so the
// dialog stays open.
bool CPluginConfigDlg::onOk() {
  if (OnOK()) return true;
  dob::os::showPrompt(m_lastExchange.message(), "devbase", MB_OK | MB_ICONEXCLAMATION);
  if (const std::optional<int> control = m_lastExchange.failedControl()) setFocusControl(*control);
  return false;
}

void CPluginConfigDlg::OnAbout() {
  if (m_layout.aboutLine == nullptr) return;
  CPluginAboutDlg box(m_layout.aboutLine);
  dob::ui::runDialog(box);
}

CPluginAboutDlg::CPluginAboutDlg(std::string deviceLine) {
  m_controls.label(std::move(deviceLine));
  m_controls.button(IDOK, "OK", m_ok);
}

std::string CPluginAboutDlg::title() const { return "Program komunikacyjny"; }

// With no type selected, one channel is allowed.
uint32_t CPluginConfigDlg::channelCountOfSelection() const {
  const std::optional<int32_t> code = muxType.selectedData();
  return code ? m_layout.channelCount(*code) : 1;
}

void CPluginConfigDlg::OnMuxTypeSelected(int index) {
  muxType.select(index);
  muxChannelSpin = {1, static_cast<int32_t>(channelCountOfSelection())};
}

void CPluginConfigDlg::OnMuxCheckClicked(bool checked) {
  muxCheck.checked = checked;
  updateMuxControls();
}

// The shared memory is filled from the controls the first time. Unchecking saves the current type
// and channel, unless both are empty, so a second uncheck does not wipe them, and then clears
// both. Checking restores them and resets the spin range.
void CPluginConfigDlg::updateMuxControls() {
  if (!hasMuxSection()) {
    muxCheck.enabled = muxType.enabled = muxChannelEdit.enabled = false;
    return;
  }
  MuxMemory& memory = muxMemory();
  if (!memory.valid) {
    memory = {true, muxType.selected, muxChannelEdit.text};
  }
  const bool enabled = muxCheck.checked;
  muxType.enabled = enabled;
  muxChannelEdit.enabled = enabled;
  if (enabled) {
    muxType.select(memory.typeIndex);
    muxChannelEdit.text = memory.channelText;
    muxChannelSpin = {1, static_cast<int32_t>(channelCountOfSelection())};
  } else {
    if (muxType.selected >= 0 || !muxChannelEdit.text.empty()) memory = {true, muxType.selected, muxChannelEdit.text};
    muxType.select(-1);
    muxChannelEdit.text.clear();
  }
}

}  // namespace dob::plugin
