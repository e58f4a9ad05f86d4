// plugdsp585: the device plug-in of the Dataprocess DSP-585 and Alexia label scales. The skeleton reads the
// configuration and opens the port at attach; the exports run the operations (scaleoperations.h) on that port.
#include <memory>

#include "devbase/devbase.h"
#include "devbase/rs232.h"
#include "plugins/dataprocess/config.h"
#include "plugins/dataprocess/scaleoperations.h"
#include "plugins/skeleton/skeleton.h"

namespace plugdataprocess::dsp585 {
namespace {

SUConfig config;

class ScalePlugin final : public dob::plugin::PluginSkeleton {
public:
  ScalePlugin() : PluginSkeleton(dob::plugin::recordBytes(config), [] { return setDefaultConfig(config); }) {}

  DataprocessLink* link() { return m_link.get(); }

protected:
  // The port, and a link with a sequence number of its own, for each load.
  int openDevice() override {
    m_port = std::make_unique<CRS232>();
    m_link = std::make_unique<DataprocessLink>(*m_port, SequenceNumber(SequenceNumber::Range::zeroTo99), kScaleFrame);
    return openScalePort(*m_port, config);
  }

  void closeDevice() override {
    if (m_port && m_port->IsOpen()) m_port->Close();
    m_link.reset();
    m_port.reset();
  }

  std::unique_ptr<dob::plugin::CPluginConfigDlg> createDialog() override {
    return std::make_unique<CDspConfigDlg>(config, isAlexia());
  }

private:
  std::unique_ptr<CRS232> m_port;
  std::unique_ptr<DataprocessLink> m_link;
};

ScalePlugin plugin;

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
