// plugdsa100: the device plug-in of the Dataprocess DSA 100S register. The skeleton reads the configuration and
// opens the port at attach; the exports run the operations (registeroperations.h) on that port.
#include <memory>

#include "devbase/devbase.h"
#include "devbase/rs232.h"
#include "plugins/dataprocess/config.h"
#include "plugins/dataprocess/registeroperations.h"
#include "plugins/skeleton/skeleton.h"

namespace plugdataprocess::dsa100 {
namespace {

SUConfig config;

class RegisterPlugin final : public dob::plugin::PluginSkeleton {
public:
  RegisterPlugin() : PluginSkeleton(dob::plugin::recordBytes(config), [] { return setDefaultConfig(config); }) {}

  DataprocessLink* link() { return m_link.get(); }

protected:
  // The port, and a link with a sequence number of its own, for each load.
  int openDevice() override {
    m_port = std::make_unique<CRS232>();
    m_link = std::make_unique<DataprocessLink>(*m_port, SequenceNumber(SequenceNumber::Range::oneTo99),
                                               kRegisterFrame);
    return openRegisterPort(*m_port, config);
  }

  void closeDevice() override {
    if (m_port && m_port->IsOpen()) m_port->Close();
    m_link.reset();
    m_port.reset();
  }

  std::unique_ptr<dob::plugin::CPluginConfigDlg> createDialog() override {
    return std::make_unique<CDsaConfigDlg>(config);
  }

private:
  std::unique_ptr<CRS232> m_port;
  std::unique_ptr<DataprocessLink> m_link;
};

RegisterPlugin plugin;

// Runs an operation on the open port; without one (the load failed) the error stands.
template <typename Operation>
int run(Operation operation) {
  DataprocessLink* link = plugin.link();
  if (link == nullptr) return GetErrorNum();
  RegisterOperations operations(*link, RegisterSettings{config.maxPlu, config.returnablePackages != 0});
  return (operations.*operation)();
}

}  // namespace
}  // namespace plugdataprocess::dsa100

DOB_PLUGIN_SKELETON_EXPORTS(plugdataprocess::dsa100::plugin, plugdataprocess::dsa100)

using plugdataprocess::RegisterOperations;
using plugdataprocess::dsa100::run;

DOB_PLUGIN_EXPORT int opSprawdzeniePolaczenia() { return run(&RegisterOperations::sprawdzeniePolaczenia); }
DOB_PLUGIN_EXPORT int opPrzesylanieTowarow() { return run(&RegisterOperations::przesylanieTowarow); }
DOB_PLUGIN_EXPORT int opZmianaCenTowarow() { return run(&RegisterOperations::zmianaCenTowarow); }
DOB_PLUGIN_EXPORT int opUsuwanieTowarow() { return run(&RegisterOperations::usuwanieTowarow); }
DOB_PLUGIN_EXPORT int opUsuwanieWszystkichTowarow() { return run(&RegisterOperations::usuwanieWszystkichTowarow); }
DOB_PLUGIN_EXPORT int opImportTowarow() { return run(&RegisterOperations::importTowarow); }
DOB_PLUGIN_EXPORT int opOdbiorSprzedazy() { return run(&RegisterOperations::odbiorSprzedazy); }
DOB_PLUGIN_EXPORT int opUsuwanieSprzedazy() { return run(&RegisterOperations::usuwanieSprzedazy); }
