// plugelzab: the device plug-in of the Elzab registers. It speaks no register protocol itself: at load it
// checks the configuration, writes the library's configuration files and loads WinIP from the device
// program's folder; the operations (operations.h) then drive the register through the library.
#include <filesystem>
#include <memory>
#include <system_error>

#include "devbase/devbase.h"
#include "devbase/rs232.h"
#include "plugins/elzab/files.h"
#include "plugins/elzab/operations.h"
#include "plugins/elzab/protocol.h"
#include "plugins/elzab/configdlg.h"
#include "plugins/skeleton/operation.h"
#include "plugins/skeleton/recordtext.h"
#include "plugins/skeleton/skeleton.h"

namespace plugelzab {
namespace {

constexpr uint32_t kMuxReadTimeoutMs = 5000;
constexpr uint32_t kMuxWriteTimeoutMs = 2000;

SUConfig config;

// Selects the channel of a multiplexer the library cannot switch itself (Falwi, MPX4s) and closes the port
// again. 0 or the port's error.
int switchMultiplexer() {
  if (config.muxEnabled == 0 || (config.muxType != kMuxFalwi && config.muxType != kMuxMpx4s)) return 0;
  CRS232 port;
  port.SetPort(dob::plugin::fieldText(config.port));
  port.SetSpeed(config.speed);
  port.SetNrDataBits(8);
  port.SetParity(0);
  port.SetNrStopBits(0);
  port.SetTimeoutRead(kMuxReadTimeoutMs);
  port.SetTimeoutWrite(kMuxWriteTimeoutMs);
  if (const int error = port.Open()) return error;
  const int error = port.SetMux(config.muxType, config.muxChannel);
  port.Close();
  return error;
}

class ElzabPlugin final : public dob::plugin::PluginSkeleton {
public:
  ElzabPlugin() : PluginSkeleton(dob::plugin::recordBytes(config), [] { return setDefaultConfig(config); }) {}

  // The library's link once it is loaded; null when the load failed.
  ElzabLink* link() { return m_link.loaded() ? &m_link : nullptr; }
  ElzabSession& session() { return m_session; }

protected:
  int openDevice() override {
    m_session = {};  // what the register supports is learnt anew at every load
    if (writeElzabConfigFiles(config) != 0) return GetErrorNum();
    if (!m_link.load(sterUni->GetExePath(), dob::plugin::fieldText(config.port))) return GetErrorNum();
    return switchMultiplexer();
  }

  void closeDevice() override {
    m_link.unload();
    // KONFIG.TXT holds the modem password in plain text only for the library's run.
    if (config.modemEnabled != 0) {
      std::error_code ignored;
      std::filesystem::remove(kConfigFile, ignored);
    }
  }

  std::unique_ptr<dob::plugin::CPluginConfigDlg> createDialog() override {
    return std::make_unique<CElzabConfigDlg>(config, scramblePassword, unscramblePassword);
  }

private:
  ElzabLink m_link;
  ElzabSession m_session;
};

ElzabPlugin plugin;

ElzabOperations operationsOn(ElzabLink& link) { return ElzabOperations(link, plugin.session(), config); }

}  // namespace
}  // namespace plugelzab

DOB_PLUGIN_SKELETON_EXPORTS(plugelzab::plugin, plugelzab)

DOB_PLUGIN_EXPORT int opDriverInit() {
  if (dob::plugin::isKonfiguracja()) return 0;
  using plugelzab::ElzabOperations;
  return dob::plugin::runOperation(plugelzab::plugin.link(), plugelzab::operationsOn, &ElzabOperations::driverInit);
}
DOB_PLUGIN_EXPORT int opDriverFree() {
  if (dob::plugin::isKonfiguracja()) return 0;
  using plugelzab::ElzabOperations;
  return dob::plugin::runOperation(plugelzab::plugin.link(), plugelzab::operationsOn, &ElzabOperations::driverFree);
}
DOB_PLUGIN_REGISTER_OPERATIONS(plugelzab::plugin.link(), plugelzab::operationsOn, plugelzab::ElzabOperations)
