// Writes to the registry store for the two-process test: for round i it rewrites the value "Blob" of
// HKLM\Software\DobTest\Shared with kBlobSize bytes all equal to i, and creates the subkey "Key<i>" with a value.
#include "platform/os/registry.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const int rounds = std::atoi(argv[1]);
    const std::size_t blobSize = static_cast<std::size_t>(std::atol(argv[2]));
    HKEY shared = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\DobTest\\Shared", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        &shared, nullptr) != ERROR_SUCCESS) {
        return 3;
    }
    for (int i = 1; i <= rounds; ++i) {
        const std::string blob(blobSize, static_cast<char>(i & 0xFF));
        if (RegSetValueExA(shared, "Blob", 0, REG_BINARY, reinterpret_cast<const BYTE*>(blob.data()),
                           static_cast<DWORD>(blob.size())) != ERROR_SUCCESS) {
            return 4;
        }
        HKEY key = nullptr;
        const std::string name = "Key" + std::to_string(i);
        if (RegCreateKeyExA(shared, name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
            ERROR_SUCCESS) {
            return 5;
        }
        const DWORD round = static_cast<DWORD>(i);
        RegSetValueExA(key, "Round", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&round), sizeof round);
        RegCloseKey(key);
    }
    RegCloseKey(shared);
    return 0;
}
