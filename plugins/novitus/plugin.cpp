// plugnovitus: the device plug-in of the Novitus PS3000 register. The skeleton reads the configuration
// and opens the port at attach; the exports run the operations (operations.h) on that port.
#include "devbase/devbase.h"
#include "plugins/novitus/operations.h"
#include "plugins/skeleton/devicedialogs.h"
#include "plugins/skeleton/serialplugin.h"

namespace plugnovitus {
namespace {

// Read and write time-out of every byte.
constexpr uint32_t kByteTimeoutMs = 8000;

SUConfig config;

class NovitusPlugin final : public dob::plugin::SerialPlugin<SUConfig, NovitusLink> {
public:
  NovitusPlugin() : SerialPlugin(config) {}

protected:
  std::string describeDefaults() const override {
    return " (port " + std::string(config.port, strnlen(config.port, sizeof config.port)) + ")";
  }

  dob::plugin::SerialFraming framing() const override { return {8, {}, {}, kByteTimeoutMs, kByteTimeoutMs}; }

  // A device error still pending at unload is reported.
  void closeDevice() override {
    if (link() != nullptr) link()->reportDeviceError(0);
    SerialPlugin::closeDevice();
  }

  std::unique_ptr<dob::plugin::CPluginConfigDlg> createDialog() override {
    return std::make_unique<dob::plugin::CNovitusConfigDlg>(config);
  }
};

NovitusPlugin plugin;

NovitusOperations operationsOn(NovitusLink& link) {
  return NovitusOperations(link, config.fastSalesRead != 0, [] { return plugin.reopen(); });
}

}  // namespace
}  // namespace plugnovitus

DOB_PLUGIN_SKELETON_EXPORTS(plugnovitus::plugin, plugnovitus)
DOB_PLUGIN_REGISTER_OPERATIONS(plugnovitus::plugin.link(), plugnovitus::operationsOn, plugnovitus::NovitusOperations)
