// plugdsa100: the device plug-in of the Dataprocess DSA 100S register. The skeleton reads the configuration and
// opens the port at attach; the exports run the operations (registeroperations.h) on that port.
#include "plugins/dataprocess/config.h"
#include "plugins/dataprocess/pluginbase.h"
#include "plugins/dataprocess/registeroperations.h"
#include "plugins/skeleton/operation.h"

namespace plugdataprocess::dsa100 {
namespace {

SUConfig config;

DataprocessPlugin<SUConfig> plugin(
    config, {[](SUConfig& record) { return setDefaultConfig(record); }, openRegisterPort,
             [](SUConfig& record) -> std::unique_ptr<dob::plugin::CPluginConfigDlg> {
               return std::make_unique<CDsaConfigDlg>(record);
             },
             SequenceNumber::Range::oneTo99, kRegisterFrame, ReplyCheck::verified});

RegisterOperations operationsOn(DataprocessLink& link) {
  return RegisterOperations(link, RegisterSettings{config.maxPlu, config.returnablePackages != 0}, {},
                            [] { return plugin.reopen(); });
}

}  // namespace
}  // namespace plugdataprocess::dsa100

DOB_PLUGIN_SKELETON_EXPORTS(plugdataprocess::dsa100::plugin, plugdataprocess::dsa100)

DOB_PLUGIN_REGISTER_OPERATIONS(plugdataprocess::dsa100::plugin.link(), plugdataprocess::dsa100::operationsOn,
                               plugdataprocess::RegisterOperations)
