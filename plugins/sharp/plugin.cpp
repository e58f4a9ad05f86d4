// plugsharp: the device plug-in of the Sharp ER-A227P register. The skeleton reads the configuration and
// opens the port at attach; the exports run the operations (operations.h) on that port.
#include "devbase/devbase.h"
#include "plugins/sharp/config.h"
#include "plugins/sharp/operations.h"
#include "plugins/skeleton/serialplugin.h"

namespace plugsharp {
namespace {

// Read and write time-out of every byte.
constexpr uint32_t kByteTimeoutMs = 6000;

SUConfig config;

class SharpPlugin final : public dob::plugin::SerialPlugin<SUConfig, SharpLink> {
public:
  SharpPlugin() : SerialPlugin(config) {}

protected:
  dob::plugin::SerialFraming framing() const override {
    return dob::plugin::recordFraming(config.dataBits, config.parity, config.stopBits, kByteTimeoutMs, kByteTimeoutMs);
  }

  std::unique_ptr<dob::plugin::CPluginConfigDlg> createDialog() override {
    return std::make_unique<CSharpConfigDlg>(config);
  }
};

SharpPlugin plugin;

SharpOperations operationsOn(SharpLink& link) {
  return SharpOperations(link, config.packaging != 0, [] { return plugin.reopen(); });
}

}  // namespace
}  // namespace plugsharp

DOB_PLUGIN_SKELETON_EXPORTS(plugsharp::plugin, plugsharp)
DOB_PLUGIN_REGISTER_OPERATIONS(plugsharp::plugin.link(), plugsharp::operationsOn, plugsharp::SharpOperations)
