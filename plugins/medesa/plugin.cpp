// plugmedesa: the device plug-in of the Medesa Eco LABEL and Proxima label scales. It speaks no scale protocol: the
// maker's component EpelDLL does. The skeleton reads the configuration at attach and opens nothing;
// opDriverInit creates the component and opens the connection, opDriverFree closes it, and the detach releases a
// component that an opening failed after creating.
#include <memory>

#include "devbase/devbase.h"
#include "plugins/medesa/component.h"
#include "plugins/medesa/config.h"
#include "plugins/medesa/operations.h"
#include "plugins/skeleton/operation.h"
#include "plugins/skeleton/skeleton.h"

namespace plugmedesa {
namespace {

SUConfig config;

class MedesaPlugin final : public dob::plugin::PluginSkeleton {
public:
  MedesaPlugin() : PluginSkeleton(dob::plugin::recordBytes(config), [] { return setDefaultConfig(config); }) {}

  EpelComponent component;
  int32_t modelCode = 0;  // set when the connection is opened

protected:
  void closeDevice() override { component.release(); }

  std::unique_ptr<dob::plugin::CPluginConfigDlg> createDialog() override {
    return std::make_unique<CMedesaConfigDlg>(config, sterUni != nullptr ? sterUni->GetIdModelu() : std::string());
  }
};

MedesaPlugin plugin;

}  // namespace
}  // namespace plugmedesa

DOB_PLUGIN_SKELETON_EXPORTS(plugmedesa::plugin, plugmedesa)

using plugmedesa::plugin;

DOB_PLUGIN_EXPORT int opDriverInit() {
  if (dob::plugin::isKonfiguracja()) return 0;
  if (const int error = plugin.component.create(); error != 0) return error;
  plugin.modelCode = plugmedesa::medesaModelCode(sterUni->GetIdModelu());
  return plugmedesa::connectMedesaScale(*plugin.component.scale(), plugmedesa::config);
}

DOB_PLUGIN_EXPORT int opDriverFree() {
  if (!dob::plugin::isKonfiguracja()) plugin.component.close();
  return 0;
}

// The connection was tested by opDriverInit, which the device program runs first.
DOB_PLUGIN_EXPORT int opSprawdzeniePolaczenia() { return 0; }

DOB_PLUGIN_EXPORT int opPrzesylanieTowarow() {
  return dob::plugin::runOn(plugin.component.scale(),
                            [](IEpelScale& scale) { return plugmedesa::sendGoods(scale, plugin.modelCode); });
}
