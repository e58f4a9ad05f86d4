#include "plugins/posnet/library.h"

namespace plugposnet {

bool PosnetLibraries::load(const std::filesystem::path& folder, std::string& missing) {
  unload();
  bool bound = dob::os::loadLibraryFromFolder(folder, kTransportLibrary, m_transport, true);
#define DOB_POSNET_BIND(name) \
  bound = bound && (m_api.name = m_transport.function<decltype(&::name)>(#name)) != nullptr;
  DOB_POSNET_TRANSPORT_FUNCTIONS(DOB_POSNET_BIND)
#undef DOB_POSNET_BIND
  if (!bound) {
    missing = kTransportLibrary;
    unload();
    return false;
  }
  bound = dob::os::loadLibraryFromFolder(folder, kCommandLibrary, m_commands, true);
#define DOB_POSNET_BIND(name) \
  bound = bound && (m_api.name = m_commands.function<decltype(&::name)>(#name)) != nullptr;
  DOB_POSNET_COMMAND_FUNCTIONS(DOB_POSNET_BIND)
#undef DOB_POSNET_BIND
  if (!bound) {
    missing = kCommandLibrary;
    unload();
    return false;
  }
  return true;
}

void PosnetLibraries::unload() {
  m_api = PosnetApi{};
  m_commands.close();
  m_transport.close();
}

}  // namespace plugposnet
