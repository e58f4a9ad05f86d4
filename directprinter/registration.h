// Registration of the direct printer (script 3000): its class with both ProgIDs, and its driver key with the
// driver's name, version and maker, its four models and its files.
#pragma once

#include <string>
#include <string_view>

#include "platform/com/hresult.h"

namespace directprinter {

inline constexpr int kSkryptRejestracji = 3000;
// The registration script, its class marks still in (framework/models/driverscripts.h).
std::string_view SkryptRejestracji();

// DllRegisterServer with %MODULE% = `modulePath`.
HRESULT ZarejestrujSterownik(const std::string& modulePath);
// DllUnregisterServer.
HRESULT WyrejestrujSterownik(const std::string& modulePath);

}  // namespace directprinter
