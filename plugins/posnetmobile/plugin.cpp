// plugposnetmobile: the device plug-in of the Posnet Mobile register. The skeleton reads the configuration
// and opens the port at attach; the exports run the operations (operations.h) on that port.
#include <memory>

#include "devbase/devbase.h"
#include "devbase/rs232.h"
#include "plugins/posnetmobile/config.h"
#include "plugins/posnetmobile/operations.h"
#include "plugins/skeleton/skeleton.h"

namespace plugposnetmobile {
namespace {

// Read and write time-out of every byte.
constexpr uint32_t kByteTimeoutMs = 4000;

SUConfig config;

class PosnetMobilePlugin final : public dob::plugin::PluginSkeleton {
public:
  PosnetMobilePlugin()
      : PluginSkeleton(dob::plugin::recordBytes(config), [] { return setDefaultConfig(config); }) {}

  PosnetMobileLink* link() { return m_link.get(); }

  // The port closed and opened again with the same settings: a new link.
  int reopen() { return m_port ? dob::plugin::reopenConfiguredPort(*m_port, portConfig()) : GetErrorNum(); }

protected:
  int openDevice() override { return openPosnetMobilePort(); }

  void closeDevice() override {
    if (m_port && m_port->IsOpen()) m_port->Close();
    m_link.reset();
    m_port.reset();
  }

  std::unique_ptr<dob::plugin::CPluginConfigDlg> createDialog() override {
    return std::make_unique<CPosnetMobileConfigDlg>(config);
  }

private:
  // 8 data bits, no parity, one stop bit; the link (and its pending register error) is new for each load.
  int openPosnetMobilePort() {
    m_port = std::make_unique<CRS232>();
    m_link = std::make_unique<PosnetMobileLink>(*m_port);
    m_port->SetNrDataBits(8);
    m_port->SetParity(0);
    m_port->SetNrStopBits(0);
    m_port->SetTimeoutRead(kByteTimeoutMs);
    m_port->SetTimeoutWrite(kByteTimeoutMs);
    return dob::plugin::openConfiguredPort(*m_port, portConfig());
  }

  static dob::plugin::SerialPortConfig portConfig() {
    return dob::plugin::serialPortConfig(config.port, config.speed, config.muxEnabled, config.muxType,
                                         config.muxChannel, config.binaryDump != 0);
  }

  std::unique_ptr<CRS232> m_port;
  std::unique_ptr<PosnetMobileLink> m_link;
};

PosnetMobilePlugin plugin;

// Runs an operation on the open port; without one (the load failed) the error stands.
template <typename Operation>
int run(Operation operation) {
  PosnetMobileLink* link = plugin.link();
  if (link == nullptr) return GetErrorNum();
  PosnetMobileOperations operations(*link, [] { return plugin.reopen(); });
  return (operations.*operation)();
}

}  // namespace
}  // namespace plugposnetmobile

DOB_PLUGIN_SKELETON_EXPORTS(plugposnetmobile::plugin, plugposnetmobile)

using plugposnetmobile::PosnetMobileOperations;

DOB_PLUGIN_EXPORT int opSprawdzeniePolaczenia() { return plugposnetmobile::run(&PosnetMobileOperations::sprawdzeniePolaczenia); }
DOB_PLUGIN_EXPORT int opPrzesylanieTowarow() { return plugposnetmobile::run(&PosnetMobileOperations::przesylanieTowarow); }
DOB_PLUGIN_EXPORT int opZmianaCenTowarow() { return plugposnetmobile::run(&PosnetMobileOperations::zmianaCenTowarow); }
DOB_PLUGIN_EXPORT int opUsuwanieTowarow() { return plugposnetmobile::run(&PosnetMobileOperations::usuwanieTowarow); }
DOB_PLUGIN_EXPORT int opUsuwanieWszystkichTowarow() {
  return plugposnetmobile::run(&PosnetMobileOperations::usuwanieWszystkichTowarow);
}
DOB_PLUGIN_EXPORT int opImportTowarow() { return plugposnetmobile::run(&PosnetMobileOperations::importTowarow); }
DOB_PLUGIN_EXPORT int opOdbiorSprzedazy() { return plugposnetmobile::run(&PosnetMobileOperations::odbiorSprzedazy); }
DOB_PLUGIN_EXPORT int opUsuwanieSprzedazy() { return plugposnetmobile::run(&PosnetMobileOperations::usuwanieSprzedazy); }
