// A plug-in made of the skeleton alone: the Novitus record, its dialog, and its serial port opened at
// attach. The operations only talk to the port: the connection test sends "?" and expects "!".
#include "plugins/skeleton/devicedialogs.h"
#include "plugins/skeleton/skeleton.h"

namespace {

plugnovitus::SUConfig g_config;

class SkeletonTestPlugin final : public dob::plugin::PluginSkeleton {
public:
  SkeletonTestPlugin()
      : PluginSkeleton(dob::plugin::recordBytes(g_config), [] { return plugnovitus::setDefaultConfig(g_config); }) {}

  CRS232& port() { return *m_port; }

protected:
  int openDevice() override {
    m_port = std::make_unique<CRS232>();
    return dob::plugin::openConfiguredPort(
        *m_port, dob::plugin::serialPortConfig(g_config.port, g_config.speed, g_config.muxEnabled, g_config.muxType,
                                               g_config.muxChannel, g_config.binaryDump != 0));
  }
  void closeDevice() override {
    if (m_port) m_port->Close();
    m_port.reset();
  }
  std::unique_ptr<dob::plugin::CPluginConfigDlg> createDialog() override {
    return std::make_unique<dob::plugin::CNovitusConfigDlg>(g_config);
  }

private:
  std::unique_ptr<CRS232> m_port;
};

SkeletonTestPlugin g_plugin;

}  // namespace

DOB_PLUGIN_SKELETON_EXPORTS(g_plugin, plugnovitus)

DOB_PLUGIN_EXPORT int opSprawdzeniePolaczenia() {
  if (g_plugin.port().Write('?') != 0) return GetErrorNum();
  char answer = 0;
  if (g_plugin.port().Read(answer) != 0) return GetErrorNum();
  return answer == '!' ? 0 : SetError(1007, "");
}
