// plugnovitus: the device plug-in of the Novitus PS3000 register. The skeleton reads the configuration
// and opens the port at attach; the exports run the operations (operations.h) on that port.
#include <memory>

#include "devbase/devbase.h"
#include "devbase/rs232.h"
#include "plugins/novitus/operations.h"
#include "plugins/skeleton/devicedialogs.h"
#include "plugins/skeleton/skeleton.h"

namespace plugnovitus {
namespace {

// Read and write time-out of every byte.
constexpr uint32_t kByteTimeoutMs = 8000;

SUConfig config;

class NovitusPlugin final : public dob::plugin::PluginSkeleton {
public:
  NovitusPlugin()
      : PluginSkeleton(dob::plugin::recordBytes(config), [] { return setDefaultConfig(config); }) {}

  NovitusLink* link() { return m_link.get(); }

  // The port closed and opened again with the same settings: a new link.
  int reopen() {
    if (!m_port) return GetErrorNum();
    dob::plugin::SerialPortConfig port;
    port.muxEnabled = config.muxEnabled != 0;
    port.muxType = config.muxType;
    port.muxChannel = config.muxChannel;
    return dob::plugin::reopenConfiguredPort(*m_port, port);
  }

protected:
  std::string describeDefaults() const override {
    return " (port " + std::string(config.port, strnlen(config.port, sizeof config.port)) + ")";
  }

  int openDevice() override {
    m_port = std::make_unique<CRS232>();
    m_link = std::make_unique<NovitusLink>(*m_port);
    m_port->SetPort(std::string(config.port, strnlen(config.port, sizeof config.port)));
    m_port->SetSpeed(config.speed);
    m_port->SetNrDataBits(8);
    m_port->SetParity(0);
    m_port->SetNrStopBits(0);
    m_port->SetTimeoutRead(kByteTimeoutMs);
    m_port->SetTimeoutWrite(kByteTimeoutMs);
    if (config.binaryDump != 0) m_port->SetBinDump(sterUni->GetOperacja());
    if (const int error = m_port->Open()) return error;
    if (config.muxEnabled != 0) return m_port->SetMux(config.muxType, config.muxChannel);
    return 0;
  }

  void closeDevice() override {
    if (m_port && m_port->IsOpen()) m_port->Close();
    if (m_link) m_link->reportDeviceError(0);
    m_link.reset();
    m_port.reset();
  }

  std::unique_ptr<dob::plugin::CPluginConfigDlg> createDialog() override {
    return std::make_unique<dob::plugin::CNovitusConfigDlg>(config);
  }

private:
  std::unique_ptr<CRS232> m_port;
  std::unique_ptr<NovitusLink> m_link;
};

NovitusPlugin plugin;

// Runs an operation on the open port; without one (the load failed) the error stands.
template <typename Operation>
int run(Operation operation) {
  NovitusLink* link = plugin.link();
  if (link == nullptr) return GetErrorNum();
  NovitusOperations operations(*link, config.fastSalesRead != 0, [] { return plugin.reopen(); });
  return (operations.*operation)();
}

}  // namespace
}  // namespace plugnovitus

DOB_PLUGIN_SKELETON_EXPORTS(plugnovitus::plugin, plugnovitus)

DOB_PLUGIN_EXPORT int opSprawdzeniePolaczenia() { return plugnovitus::run(&plugnovitus::NovitusOperations::sprawdzeniePolaczenia); }
DOB_PLUGIN_EXPORT int opPrzesylanieTowarow() { return plugnovitus::run(&plugnovitus::NovitusOperations::przesylanieTowarow); }
DOB_PLUGIN_EXPORT int opZmianaCenTowarow() { return plugnovitus::run(&plugnovitus::NovitusOperations::zmianaCenTowarow); }
DOB_PLUGIN_EXPORT int opUsuwanieTowarow() { return plugnovitus::run(&plugnovitus::NovitusOperations::usuwanieTowarow); }
DOB_PLUGIN_EXPORT int opUsuwanieWszystkichTowarow() {
  return plugnovitus::run(&plugnovitus::NovitusOperations::usuwanieWszystkichTowarow);
}
DOB_PLUGIN_EXPORT int opImportTowarow() { return plugnovitus::run(&plugnovitus::NovitusOperations::importTowarow); }
DOB_PLUGIN_EXPORT int opOdbiorSprzedazy() { return plugnovitus::run(&plugnovitus::NovitusOperations::odbiorSprzedazy); }
DOB_PLUGIN_EXPORT int opUsuwanieSprzedazy() { return plugnovitus::run(&plugnovitus::NovitusOperations::usuwanieSprzedazy); }
