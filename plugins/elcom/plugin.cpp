// plugelcom: the device plug-in of the Elcom Euro registers (seven models). The skeleton reads the
// configuration and opens the port at attach; the exports run the operations (operations.h) on that port.
#include "devbase/devbase.h"
#include "plugins/elcom/config.h"
#include "plugins/elcom/operations.h"
#include "plugins/skeleton/serialplugin.h"

namespace plugelcom {
namespace {

constexpr uint32_t kReadTimeoutMs = 5000;
constexpr uint32_t kWriteTimeoutMs = 2000;

SUConfig config;

class ElcomPlugin final : public dob::plugin::SerialPlugin<SUConfig, ElcomLink> {
public:
  ElcomPlugin() : SerialPlugin(config) {}

protected:
  dob::plugin::SerialFraming framing() const override { return {8, {}, {}, kReadTimeoutMs, kWriteTimeoutMs}; }

  // The link, with its fixed frames and a sequence number from 0, is new for every load (and every reopening
  // starts its transaction state over).
  std::unique_ptr<ElcomLink> makeLink(CRS232& port) override {
    return std::make_unique<ElcomLink>(port, currentElcomModel(), static_cast<uint8_t>(config.registerNumber));
  }

  std::unique_ptr<dob::plugin::CPluginConfigDlg> createDialog() override {
    return std::make_unique<CElcomConfigDlg>(config);
  }
};

ElcomPlugin plugin;

ElcomOperations operationsOn(ElcomLink& link) {
  return ElcomOperations(link, config.highestPlu, [] { return plugin.reopen(); });
}

}  // namespace
}  // namespace plugelcom

DOB_PLUGIN_SKELETON_EXPORTS(plugelcom::plugin, plugelcom)
DOB_PLUGIN_REGISTER_OPERATIONS(plugelcom::plugin.link(), plugelcom::operationsOn, plugelcom::ElcomOperations)
