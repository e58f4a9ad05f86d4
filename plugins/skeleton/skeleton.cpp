// The plug-in skeleton (see skeleton.h).
#include "plugins/skeleton/skeleton.h"

#include <algorithm>
#include <cstring>

#include "platform/os/prompt.h"
#include "platform/text/format.h"
#include "plugins/skeleton/formsettings.h"
#include "plugins/skeleton/saleshandover.h"
#include "plugins/skeleton/serialplugin.h"

namespace dob::plugin {

// The information note given when no configuration file existed on first use; its %s takes
// describeDefaults().
const char* const kDefaultConfigurationText =
    "Brak pliku konfiguracji PROG_KOM.CFG: przyj\xeato domy\x9clne ustawienia urz\xb9" "dzenia%s. "
    "Zmienia je funkcja specjalna Konfiguracja.";

// The information note given when konfiguracja() finds no dialog runner; it then saves the
// settings it holds.
const char* const kHeadlessConfigurationText =
    "Okno konfiguracji nie mo\xbf" "e by\xe6 wy\x9cwietlone; zachowano bie\xbf\xb9" "ce ustawienia.";

// The port name is cut at its first NUL or at kPortFieldSize bytes, so a field that fills its
// whole size still gives a bounded string; any nonzero muxEnabled counts as on.
SerialPortConfig serialPortConfig(const char* portField, uint32_t speed, int32_t muxEnabled, int32_t muxType,
                                  uint32_t muxChannel, bool binaryDump) {
  return {std::string(portField, strnlen(portField, kPortFieldSize)), speed, muxEnabled != 0, muxType, muxChannel,
          binaryDump};
}

// Port and speed are set before Open, and the binary dump is named after the current operation
// (empty without sterUni); the multiplexer is set only once the port is open, and its result is
// what the call returns.
int openConfiguredPort(CRS232& port, const SerialPortConfig& config) {
  port.SetPort(config.port);
  port.SetSpeed(config.speed);
  if (config.binaryDump) port.SetBinDump(sterUni != nullptr ? sterUni->GetOperacja() : std::string());
  if (const int error = port.Open(); error != 0) return error;
  if (config.muxEnabled) return port.SetMux(config.muxType, config.muxChannel);
  return 0;
}

// Keeps whatever port, speed and framing the port already has; only the open state and the
// multiplexer are redone, in the same order as openConfiguredPort.
int reopenConfiguredPort(CRS232& port, const SerialPortConfig& config) {
  if (port.IsOpen()) port.Close();
  if (const int error = port.Open(); error != 0) return error;
  if (config.muxEnabled) return port.SetMux(config.muxType, config.muxChannel);
  return 0;
}

// Anything but the exact values falls to a default: dataBits 6 gives 8, parity 'O' or 'X' gives
// odd, stopBits 0 or 1 gives one.
SerialFraming recordFraming(int32_t dataBits, char parity, int32_t stopBits, uint32_t readTimeoutMs,
                            uint32_t writeTimeoutMs) {
  SerialFraming framing;
  framing.dataBits = dataBits == 7 ? 7 : 8;
  if (parity == 'N') framing.parity = dob::serial::Parity::none;
  else framing.parity = parity == 'E' ? dob::serial::Parity::even : dob::serial::Parity::odd;
  framing.stopBits = stopBits == 2 ? dob::serial::StopBits::two : dob::serial::StopBits::one;
  framing.readTimeoutMs = readTimeoutMs;
  framing.writeTimeoutMs = writeTimeoutMs;
  return framing;
}

void applyFraming(CRS232& port, const SerialFraming& framing) {
  port.SetNrDataBits(framing.dataBits);
  port.SetParity(static_cast<uint8_t>(framing.parity));
  port.SetNrStopBits(static_cast<uint8_t>(framing.stopBits));
  port.SetTimeoutRead(framing.readTimeoutMs);
  port.SetTimeoutWrite(framing.writeTimeoutMs);
}

// False without sterUni; only the two sales operations count.
bool isSalesOperation() {
  return sterUni != nullptr &&
         (sterUni->GetOperacja() == "Odbi\xf3rSprzeda\xbfy" || sterUni->GetOperacja() == "UsuwanieSprzeda\xbfy");
}

bool isKonfiguracja() { return sterUni != nullptr && sterUni->GetOperacja() == kOperationKonfiguracja; }

PluginSkeleton::PluginSkeleton(std::span<uint8_t> record, std::function<int()> setDefaults)
    : m_record(record), m_setDefaults(std::move(setDefaults)) {}

// The record and the multiplexer memory are zeroed before the libraries are bound, and a
// configuration operation loads its configuration without opening the device.
bool PluginSkeleton::attach() {
  std::fill(m_record.begin(), m_record.end(), uint8_t{0});
  muxMemory() = {};
  if (!bindLibraries()) return false;
  const bool configuring = isKonfiguracja();
  if (loadConfiguration(configuring) && (configuring || openDevice() == 0)) return true;
  // A sales operation that cannot reach the register leaves its sales there, and says so as every sales read does.
  if (isSalesOperation()) SalesHandover().failed();
  closeDevice();  // a refused load gets no detach: release what the failed opening left
  releaseLibraries();
  return false;
}

// With no configuration file, the defaults are saved and announced only outside a configuration
// operation; konfiguracja() saves them there itself.
bool PluginSkeleton::loadConfiguration(bool configuring) {
  // A device that was never configured works with its defaults, which are kept as its configuration file
  // (the driver hands them back to the host like a configuration's), and the report says so.
  const bool firstUse = !configFileExists();
  if (readConfig(true) != 0) return false;
  if (!firstUse || configuring) return true;
  if (saveConfig() != 0) return false;
  if (raport != nullptr)
    raport->DodajKomunikat("I", dob::text::format(kDefaultConfigurationText, describeDefaults().c_str()).c_str(), 0,
                           false);
  return true;
}

void PluginSkeleton::detach() {
  closeDevice();
  releaseLibraries();
}

// Each path ends with GetErrorNum(): the return value of saveConfig is not used, only the error
// that stands after it.
int PluginSkeleton::konfiguracja() {
  if (settingsRequested()) return configureFromSettings(*createDialog(), [this] { return saveConfig(); });
  const ConfigDialogRunner runner = configDialogRunner();
  if (!runner) {
    if (raport != nullptr) raport->DodajKomunikat("I", kHeadlessConfigurationText, 0, false);
    saveConfig();
    return GetErrorNum();
  }
  std::unique_ptr<CPluginConfigDlg> dialog = createDialog();
  dialog->OnInitDialog();
  // Settings are saved only when the dialog ends with IDOK; any other result leaves the
  // configuration file untouched.
  if (runner(*dialog) == IDOK) saveConfig();
  return GetErrorNum();
}

}  // namespace dob::plugin
