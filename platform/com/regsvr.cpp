// dobregsvr: registers an in-process server library (its DllRegisterServer) or, with -u, unregisters it (its
// DllUnregisterServer), in the registry DOBMAR_REGISTRY names. The library is loaded by its absolute path.
//   dobregsvr [-u] LIBRARY
// A failure names the library and says why in words: no such file, a file that does not load (the loader's
// reason), a library that is no in-process server, or the HRESULT its entry point answered.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/com/server.h"
#include "platform/os/dynlib.h"

namespace {

// Why the library could not be registered, in words.
std::string reasonOf(const std::filesystem::path& library, HRESULT hr, const char* entry) {
  std::error_code error;
  if (!std::filesystem::exists(library, error)) {
    return "no such file (name the library by its path, e.g. the installed layout's drivers/" +
           library.filename().string() + ")";
  }
  if (std::filesystem::is_directory(library, error)) return "a folder, not a library";
  if (hr == CO_E_DLLNOTFOUND) {
    dob::os::DynamicLibrary loaded;
    return loaded.open(library) ? "it does not load" : "it does not load: " + loaded.error();
  }
  if (hr == CO_E_ERRORINDLL) return std::string("not an in-process server library: it has no ") + entry;
  char code[16];
  std::snprintf(code, sizeof code, "%08X", static_cast<unsigned>(hr));
  return std::string(entry) + " failed: " + code;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::printf("usage: dobregsvr [-u] LIBRARY\n"
                "registers the in-process server LIBRARY in the registry DOBMAR_REGISTRY names; -u unregisters it\n");
    return 0;
  }
  const bool unregister = argc == 3 && std::strcmp(argv[1], "-u") == 0;
  if ((argc != 2 && !unregister) || argv[argc - 1][0] == '-') {
    std::fprintf(stderr, "usage: dobregsvr [-u] LIBRARY\n");
    return 2;
  }
  std::error_code error;
  const std::filesystem::path library = std::filesystem::absolute(argv[argc - 1], error).lexically_normal();
  const char* entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";
  const HRESULT hr = dob::com::registerServerLibrary(library, !unregister);
  if (FAILED(hr)) {
    std::fprintf(stderr, "dobregsvr: %s: %s\n", library.c_str(), reasonOf(library, hr, entry).c_str());
    return 1;
  }
  return 0;
}
