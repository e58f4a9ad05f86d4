// plugdsp585: the device plug-in of the Dataprocess DSP-585 and Alexia label scales. The skeleton reads the
// configuration and opens the port at attach; the exports run the operations (scaleoperations.h) on that port.
#include "plugins/dataprocess/config.h"
#include "plugins/dataprocess/pluginbase.h"
#include "plugins/dataprocess/scaleoperations.h"
#include "plugins/skeleton/operation.h"

namespace plugdataprocess::dsp585 {
namespace {

SUConfig config;

DataprocessPlugin<SUConfig> plugin(
    config, {[](SUConfig& record) { return setDefaultConfig(record); }, openScalePort,
             [](SUConfig& record) -> std::unique_ptr<dob::plugin::CPluginConfigDlg> {
               return std::make_unique<CDspConfigDlg>(record, isAlexia());
             },
             SequenceNumber::Range::zeroTo99, kScaleFrame, ReplyCheck::notVerified});

ScaleOperations operationsOn(DataprocessLink& link) {
  return ScaleOperations(link, config.scaleNumber, config.keepPlu1And2 != 0);
}

}  // namespace
}  // namespace plugdataprocess::dsp585

DOB_PLUGIN_SKELETON_EXPORTS(plugdataprocess::dsp585::plugin, plugdataprocess::dsp585)

// The scale's operations, each running the method of its name.
#define DSP585_OPERATION(EXPORT, METHOD)                                                                           \
  DOB_PLUGIN_OPERATION(EXPORT, plugdataprocess::dsp585::plugin.link(), plugdataprocess::dsp585::operationsOn, \
                       plugdataprocess::ScaleOperations, METHOD)
DSP585_OPERATION(opSprawdzeniePolaczenia, sprawdzeniePolaczenia)
DSP585_OPERATION(opPrzesylanieTowarow, przesylanieTowarow)
DSP585_OPERATION(opUsuwanieTowarow, usuwanieTowarow)
DSP585_OPERATION(opUsuwanieWszystkichTowarow, usuwanieWszystkichTowarow)
DSP585_OPERATION(opImportTowarow, importTowarow)
