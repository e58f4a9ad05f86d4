// dobregsvr: registers an in-process server library (its DllRegisterServer) or, with -u, unregisters it (its
// DllUnregisterServer), in the registry DOBMAR_REGISTRY names. The library is loaded by its absolute path.
//   dobregsvr [-u] LIBRARY
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/com/server.h"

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
  const std::filesystem::path library = std::filesystem::absolute(argv[argc - 1], error);
  const HRESULT hr = dob::com::registerServerLibrary(library, !unregister);
  if (FAILED(hr)) {
    std::fprintf(stderr, "dobregsvr: %s %s failed: %08X\n", library.c_str(),
                 unregister ? "DllUnregisterServer" : "DllRegisterServer", static_cast<unsigned>(hr));
    return 1;
  }
  return 0;
}
