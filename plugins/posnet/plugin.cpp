// plugposnet: the device plug-in of the POSNET registers. The maker's libraries are bound when the plug-in is
// loaded (for every operation); the device is opened by opDriverInit and closed by opDriverFree, neither for
// "Konfiguracja"; the exports run the operations (operations.h) on it.
#include <memory>

#include "devbase/devbase.h"
#include "plugins/posnet/library.h"
#include "plugins/posnet/operations.h"
#include "plugins/posnet/protocol.h"
#include "plugins/posnet/configdlg.h"
#include "plugins/skeleton/operation.h"
#include "plugins/skeleton/saleshandover.h"
#include "plugins/skeleton/skeleton.h"

namespace plugposnet {
namespace {

constexpr int kErrLibraryMissing = 22;

SUConfig config;

class PosnetPlugin final : public dob::plugin::PluginSkeleton {
public:
  PosnetPlugin() : PluginSkeleton(dob::plugin::recordBytes(config), [] { return setDefaultConfig(config); }) {}

  int driverInit() {
    if (dob::plugin::isKonfiguracja()) return 0;
    m_link = std::make_unique<PosnetLink>(m_libraries.api(), config);
    const int status = m_link->open();
    // A sales operation that cannot reach the register leaves its sales there, and says so.
    if (status != 0 && dob::plugin::isSalesOperation()) dob::plugin::SalesHandover().failed();
    return status;
  }
  void driverFree() { m_link.reset(); }
  PosnetLink* link() const { return m_link && m_link->isOpen() ? m_link.get() : nullptr; }

protected:
  bool bindLibraries() override {
    std::string missing;
    if (sterUni != nullptr && m_libraries.load(sterUni->GetExePath(), missing)) return true;
    SetError(kErrLibraryMissing, missing);
    return false;
  }
  void releaseLibraries() override {
    driverFree();
    m_libraries.unload();
  }
  void closeDevice() override { driverFree(); }

  std::unique_ptr<dob::plugin::CPluginConfigDlg> createDialog() override {
    return std::make_unique<CPosnetConfigDlg>(config);
  }

private:
  PosnetLibraries m_libraries;
  std::unique_ptr<PosnetLink> m_link;
};

PosnetPlugin plugin;

PosnetOperations operationsOn(PosnetLink& link) { return PosnetOperations(link); }

}  // namespace
}  // namespace plugposnet

DOB_PLUGIN_SKELETON_EXPORTS(plugposnet::plugin, plugposnet)

DOB_PLUGIN_EXPORT int opDriverInit() { return plugposnet::plugin.driverInit(); }
DOB_PLUGIN_EXPORT int opDriverFree() {
  plugposnet::plugin.driverFree();
  return 0;
}

DOB_PLUGIN_REGISTER_OPERATIONS(plugposnet::plugin.link(), plugposnet::operationsOn, plugposnet::PosnetOperations)
