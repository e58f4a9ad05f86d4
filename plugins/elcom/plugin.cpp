// plugelcom: the device plug-in of the Elcom Euro registers (seven models). The skeleton reads the
// configuration and opens the port at attach; the exports run the operations (operations.h) on that port.
#include <memory>

#include "devbase/devbase.h"
#include "devbase/rs232.h"
#include "plugins/elcom/config.h"
#include "plugins/elcom/operations.h"
#include "plugins/skeleton/skeleton.h"

namespace plugelcom {
namespace {

constexpr uint32_t kReadTimeoutMs = 5000;
constexpr uint32_t kWriteTimeoutMs = 2000;

SUConfig config;

class ElcomPlugin final : public dob::plugin::PluginSkeleton {
public:
  ElcomPlugin() : PluginSkeleton(dob::plugin::recordBytes(config), [] { return setDefaultConfig(config); }) {}

  ElcomLink* link() { return m_link.get(); }

  // The port closed and opened again with the same settings: a new link (the transaction state starts over).
  int reopen() {
    return m_port ? dob::plugin::reopenConfiguredPort(*m_port, portConfig()) : GetErrorNum();
  }

protected:
  int openDevice() override {
    m_port = std::make_unique<CRS232>();
    m_port->SetNrDataBits(8);
    m_port->SetParity(0);
    m_port->SetNrStopBits(0);
    m_port->SetTimeoutRead(kReadTimeoutMs);
    m_port->SetTimeoutWrite(kWriteTimeoutMs);
    if (const int error = dob::plugin::openConfiguredPort(*m_port, portConfig())) return error;
    // The link, with its fixed frames and a sequence number from 0, is new for every load.
    m_link = std::make_unique<ElcomLink>(*m_port, currentElcomModel(), static_cast<uint8_t>(config.registerNumber));
    return 0;
  }

  void closeDevice() override {
    m_link.reset();
    if (m_port && m_port->IsOpen()) m_port->Close();
    m_port.reset();
  }

  std::unique_ptr<dob::plugin::CPluginConfigDlg> createDialog() override {
    return std::make_unique<CElcomConfigDlg>(config);
  }

private:
  static dob::plugin::SerialPortConfig portConfig() {
    return dob::plugin::serialPortConfig(config.port, config.speed, config.muxEnabled, config.muxType,
                                         config.muxChannel, config.binaryDump != 0);
  }

  std::unique_ptr<CRS232> m_port;
  std::unique_ptr<ElcomLink> m_link;
};

ElcomPlugin plugin;

// Runs an operation on the open port; without one (the load failed) the error stands.
template <typename Operation>
int run(Operation operation) {
  ElcomLink* link = plugin.link();
  if (link == nullptr) return GetErrorNum();
  ElcomOperations operations(*link, config.highestPlu, [] { return plugin.reopen(); });
  return (operations.*operation)();
}

}  // namespace
}  // namespace plugelcom

DOB_PLUGIN_SKELETON_EXPORTS(plugelcom::plugin, plugelcom)

DOB_PLUGIN_EXPORT int opSprawdzeniePolaczenia() { return plugelcom::run(&plugelcom::ElcomOperations::sprawdzeniePolaczenia); }
DOB_PLUGIN_EXPORT int opPrzesylanieTowarow() { return plugelcom::run(&plugelcom::ElcomOperations::przesylanieTowarow); }
DOB_PLUGIN_EXPORT int opZmianaCenTowarow() { return plugelcom::run(&plugelcom::ElcomOperations::zmianaCenTowarow); }
DOB_PLUGIN_EXPORT int opUsuwanieTowarow() { return plugelcom::run(&plugelcom::ElcomOperations::usuwanieTowarow); }
DOB_PLUGIN_EXPORT int opUsuwanieWszystkichTowarow() {
  return plugelcom::run(&plugelcom::ElcomOperations::usuwanieWszystkichTowarow);
}
DOB_PLUGIN_EXPORT int opImportTowarow() { return plugelcom::run(&plugelcom::ElcomOperations::importTowarow); }
DOB_PLUGIN_EXPORT int opOdbiorSprzedazy() { return plugelcom::run(&plugelcom::ElcomOperations::odbiorSprzedazy); }
DOB_PLUGIN_EXPORT int opUsuwanieSprzedazy() { return plugelcom::run(&plugelcom::ElcomOperations::usuwanieSprzedazy); }
