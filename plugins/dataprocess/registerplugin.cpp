// plugdsa100: the device plug-in of the Dataprocess DSA 100S register. The skeleton reads the configuration and
// opens the port at attach; the exports run the operations (registeroperations.h) on that port.
#include "plugins/dataprocess/config.h"
#include "plugins/dataprocess/pluginbase.h"
#include "plugins/dataprocess/registeroperations.h"

namespace plugdataprocess::dsa100 {
namespace {

SUConfig config;

DataprocessPlugin<SUConfig> plugin(
    config, {[](SUConfig& record) { return setDefaultConfig(record); }, openRegisterPort,
             [](SUConfig& record) -> std::unique_ptr<dob::plugin::CPluginConfigDlg> {
               return std::make_unique<CDsaConfigDlg>(record);
             },
             SequenceNumber::Range::oneTo99, kRegisterFrame});

// Runs an operation on the open port; without one (the load failed) the error stands.
template <typename Operation>
int run(Operation operation) {
  DataprocessLink* link = plugin.link();
  if (link == nullptr) return GetErrorNum();
  RegisterOperations operations(*link, RegisterSettings{config.maxPlu, config.returnablePackages != 0}, {},
                                [] { return plugin.reopen(); });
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
