/*
 * Loads the transport and command libraries from one folder and binds every listed function into
 * m_api; any failure unloads everything, so both libraries are bound or none.
 */
#include "plugins/posnet/library.h"

namespace plugposnet {

namespace {

// Loads one library and binds its functions; false with `missing` naming it when either fails.
template <typename Bind>
bool loadLibrary(const std::filesystem::path& folder, const char* file, dob::os::DynamicLibrary& library, Bind bind,
                 std::string& missing) {
  if (dob::os::loadLibraryFromFolder(folder, file, library, true) && bind(library)) return true;
  missing = file;
  return false;
}

}  // namespace

bool PosnetLibraries::load(const std::filesystem::path& folder, std::string& missing) {
  unload();
// Each name expands to `&& (m_api.name = lookup) != nullptr`, so binding stops at the first absent
// function.
#define DOB_POSNET_BIND(name) &&(m_api.name = library.function<decltype(&::name)>(#name)) != nullptr
  const auto bindTransport = [this](const dob::os::DynamicLibrary& library) {
    return true DOB_POSNET_TRANSPORT_FUNCTIONS(DOB_POSNET_BIND);
  };
  const auto bindCommands = [this](const dob::os::DynamicLibrary& library) {
    return true DOB_POSNET_COMMAND_FUNCTIONS(DOB_POSNET_BIND);
  };
#undef DOB_POSNET_BIND
  // The command library is tried only once the transport one bound; `missing` names the first to
  // fail.
  if (loadLibrary(folder, kTransportLibrary, m_transport, bindTransport, missing) &&
      loadLibrary(folder, kCommandLibrary, m_commands, bindCommands, missing)) {
    return true;
  }
  unload();
  return false;
}

void PosnetLibraries::unload() {
  m_api = PosnetApi{};
  m_commands.close();
  m_transport.close();
}

}  // namespace plugposnet
