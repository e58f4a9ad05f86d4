// plugsharp: the device plug-in of the Sharp ER-A227P register. The skeleton reads the configuration and
// opens the port at attach; the exports run the operations (operations.h) on that port.
#include <memory>

#include "devbase/devbase.h"
#include "devbase/rs232.h"
#include "plugins/sharp/config.h"
#include "plugins/sharp/operations.h"
#include "plugins/skeleton/skeleton.h"

namespace plugsharp {
namespace {

// Read and write time-out of every byte.
constexpr uint32_t kByteTimeoutMs = 6000;

SUConfig config;

class SharpPlugin final : public dob::plugin::PluginSkeleton {
public:
  SharpPlugin() : PluginSkeleton(dob::plugin::recordBytes(config), [] { return setDefaultConfig(config); }) {}

  SharpLink* link() { return m_link.get(); }

  // The port closed and opened again with the same settings: a new link.
  int reopen() {
    return m_port ? dob::plugin::reopenConfiguredPort(*m_port, portConfig()) : GetErrorNum();
  }

protected:
  int openDevice() override {
    m_port = std::make_unique<CRS232>();
    m_link = std::make_unique<SharpLink>(*m_port);
    m_port->SetNrDataBits(config.dataBits == 7 ? 7 : 8);
    m_port->SetParity(static_cast<uint8_t>(parityOf(config.parity)));
    m_port->SetNrStopBits(static_cast<uint8_t>(config.stopBits == 2 ? dob::serial::StopBits::two
                                                                     : dob::serial::StopBits::one));
    m_port->SetTimeoutRead(kByteTimeoutMs);
    m_port->SetTimeoutWrite(kByteTimeoutMs);
    return dob::plugin::openConfiguredPort(*m_port, portConfig());
  }

  void closeDevice() override {
    if (m_port && m_port->IsOpen()) m_port->Close();
    m_link.reset();
    m_port.reset();
  }

  std::unique_ptr<dob::plugin::CPluginConfigDlg> createDialog() override {
    return std::make_unique<CSharpConfigDlg>(config);
  }

private:
  static dob::plugin::SerialPortConfig portConfig() {
    return dob::plugin::serialPortConfig(config.port, config.speed, config.muxEnabled, config.muxType,
                                         config.muxChannel, config.binaryDump != 0);
  }
  static dob::serial::Parity parityOf(char letter) {
    if (letter == 'N') return dob::serial::Parity::none;
    if (letter == 'E') return dob::serial::Parity::even;
    return dob::serial::Parity::odd;
  }

  std::unique_ptr<CRS232> m_port;
  std::unique_ptr<SharpLink> m_link;
};

SharpPlugin plugin;

// Runs an operation on the open port; without one (the load failed) the error stands.
template <typename Operation>
int run(Operation operation) {
  SharpLink* link = plugin.link();
  if (link == nullptr) return GetErrorNum();
  SharpOperations operations(*link, config.packaging != 0, [] { return plugin.reopen(); });
  return (operations.*operation)();
}

}  // namespace
}  // namespace plugsharp

DOB_PLUGIN_SKELETON_EXPORTS(plugsharp::plugin, plugsharp)

DOB_PLUGIN_EXPORT int opSprawdzeniePolaczenia() { return plugsharp::run(&plugsharp::SharpOperations::sprawdzeniePolaczenia); }
DOB_PLUGIN_EXPORT int opPrzesylanieTowarow() { return plugsharp::run(&plugsharp::SharpOperations::przesylanieTowarow); }
DOB_PLUGIN_EXPORT int opZmianaCenTowarow() { return plugsharp::run(&plugsharp::SharpOperations::zmianaCenTowarow); }
DOB_PLUGIN_EXPORT int opUsuwanieTowarow() { return plugsharp::run(&plugsharp::SharpOperations::usuwanieTowarow); }
DOB_PLUGIN_EXPORT int opUsuwanieWszystkichTowarow() {
  return plugsharp::run(&plugsharp::SharpOperations::usuwanieWszystkichTowarow);
}
DOB_PLUGIN_EXPORT int opImportTowarow() { return plugsharp::run(&plugsharp::SharpOperations::importTowarow); }
DOB_PLUGIN_EXPORT int opOdbiorSprzedazy() { return plugsharp::run(&plugsharp::SharpOperations::odbiorSprzedazy); }
DOB_PLUGIN_EXPORT int opUsuwanieSprzedazy() { return plugsharp::run(&plugsharp::SharpOperations::usuwanieSprzedazy); }
