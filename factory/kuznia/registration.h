// The factory program's registration.
#pragma once

#include <string>
#include <string_view>

#include "platform/com/hresult.h"

namespace kuznia {

// Writes the application id, the class with its ProgIDs and LocalServer32 = modulePath, and the interface
// library's type library key; the class script's result.
HRESULT registerServer(const std::string& modulePath);
// Removes the application id and the class; the type library stays registered. The class script's result.
HRESULT unregisterServer(const std::string& modulePath);

}  // namespace kuznia
