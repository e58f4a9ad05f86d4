// plugdsp585: the device plug-in of the Dataprocess DSP-585 and Alexia label scales. The skeleton reads the
// configuration and opens the port at attach; the exports run the operations (scaleoperations.h) on that port.
#include "plugins/dataprocess/config.h"
#include "plugins/dataprocess/pluginbase.h"
#include "plugins/dataprocess/scaleoperations.h"

namespace plugdataprocess::dsp585 {
namespace {

SUConfig config;

DataprocessPlugin<SUConfig> plugin(
    config, {[](SUConfig& record) { return setDefaultConfig(record); }, openScalePort,
             [](SUConfig& record) -> std::unique_ptr<dob::plugin::CPluginConfigDlg> {
               return std::make_unique<CDspConfigDlg>(record, isAlexia());
             },
             SequenceNumber::Range::zeroTo99, kScaleFrame});

// Runs an operation on the open port; without one (the load failed) the error stands.
template <typename Operation>
int run(Operation operation) {
  DataprocessLink* link = plugin.link();
  if (link == nullptr) return GetErrorNum();
  ScaleOperations operations(*link, config.scaleNumber, config.keepPlu1And2 != 0);
  return (operations.*operation)();
}

}  // namespace
}  // namespace plugdataprocess::dsp585

DOB_PLUGIN_SKELETON_EXPORTS(plugdataprocess::dsp585::plugin, plugdataprocess::dsp585)

using plugdataprocess::ScaleOperations;
using plugdataprocess::dsp585::run;

DOB_PLUGIN_EXPORT int opSprawdzeniePolaczenia() { return run(&ScaleOperations::sprawdzeniePolaczenia); }
DOB_PLUGIN_EXPORT int opPrzesylanieTowarow() { return run(&ScaleOperations::przesylanieTowarow); }
DOB_PLUGIN_EXPORT int opUsuwanieTowarow() { return run(&ScaleOperations::usuwanieTowarow); }
DOB_PLUGIN_EXPORT int opUsuwanieWszystkichTowarow() { return run(&ScaleOperations::usuwanieWszystkichTowarow); }
DOB_PLUGIN_EXPORT int opImportTowarow() { return run(&ScaleOperations::importTowarow); }
