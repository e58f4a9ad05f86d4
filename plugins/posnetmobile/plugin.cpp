// plugposnetmobile: the device plug-in of the Posnet Mobile register. The skeleton reads the configuration
// and opens the port at attach; the exports run the operations (operations.h) on that port.
#include "devbase/devbase.h"
#include "plugins/posnetmobile/config.h"
#include "plugins/posnetmobile/operations.h"
#include "plugins/skeleton/serialplugin.h"

namespace plugposnetmobile {
namespace {

// Read and write time-out of every byte.
constexpr uint32_t kByteTimeoutMs = 4000;

SUConfig config;

// 8 data bits, no parity, one stop bit; the link (and its pending register error) is new for each load.
class PosnetMobilePlugin final : public dob::plugin::SerialPlugin<SUConfig, PosnetMobileLink> {
public:
  PosnetMobilePlugin() : SerialPlugin(config) {}

protected:
  dob::plugin::SerialFraming framing() const override { return {8, {}, {}, kByteTimeoutMs, kByteTimeoutMs}; }

  std::unique_ptr<dob::plugin::CPluginConfigDlg> createDialog() override {
    return std::make_unique<CPosnetMobileConfigDlg>(config);
  }
};

PosnetMobilePlugin plugin;

PosnetMobileOperations operationsOn(PosnetMobileLink& link) {
  return PosnetMobileOperations(link, [] { return plugin.reopen(); });
}

}  // namespace
}  // namespace plugposnetmobile

DOB_PLUGIN_SKELETON_EXPORTS(plugposnetmobile::plugin, plugposnetmobile)
DOB_PLUGIN_REGISTER_OPERATIONS(plugposnetmobile::plugin.link(), plugposnetmobile::operationsOn,
                               plugposnetmobile::PosnetMobileOperations)
