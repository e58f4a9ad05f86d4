// The factory program's registration and command line.
#pragma once

#include <string>
#include <string_view>

#include "platform/com/hresult.h"

namespace kuznia {

enum class Switch { None, RegServer, UnregServer };

// The first "-" or "/" switch of the command line whose rest of the line is, letter case ignored, "RegServer"
// or "UnregServer"; other switches are passed over.
Switch scanSwitches(std::string_view line);

// Writes the application id, the class with its ProgIDs and LocalServer32 = modulePath, and the interface
// library's type library key; the class script's result.
HRESULT registerServer(const std::string& modulePath);
// Removes the application id and the class; the type library stays registered. The class script's result.
HRESULT unregisterServer(const std::string& modulePath);

}  // namespace kuznia
