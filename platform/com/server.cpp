/*
 * Registers COM servers in one of two ways: by running a registrar script with %MODULE% replaced
 * by the path of the library that holds a given address, or by loading another library by its
 * absolute path and calling its exported DllRegisterServer or DllUnregisterServer.
 */
#include "platform/com/server.h"

#include "platform/os/dynlib.h"
#include "platform/os/files.h"

namespace dob::com {

HRESULT registerModuleScript(std::string_view script, bool registering, const void* moduleAddress) {
  const std::filesystem::path path = dob::os::modulePathOf(moduleAddress);
  if (path.empty()) return E_UNEXPECTED;
  Registrar registrar;
  registrar.addReplacement("MODULE", path.string());
  return registering ? registrar.registerScript(script) : registrar.unregisterScript(script);
}

HRESULT registerServerLibrary(const std::filesystem::path& path, bool registering) {
  // A relative path is refused before any load, so the library is never searched for.
  if (!path.is_absolute()) return CO_E_DLLNOTFOUND;
  dob::os::DynamicLibrary library;
  if (!library.open(path)) return CO_E_DLLNOTFOUND;
  using Entry = HRESULT (*)();
  auto entry = library.function<Entry>(registering ? "DllRegisterServer" : "DllUnregisterServer");
  if (entry == nullptr) return CO_E_ERRORINDLL;
  return entry();
}

}  // namespace dob::com
