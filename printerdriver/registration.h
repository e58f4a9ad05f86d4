// Registration of the fiscal-printer driver: the class (script 1098), the driver key with its files (script
// 2802, cleaned by 2803), the built-in models of printerconfig's descriptor under ModeleUni, and Wersja.
#pragma once

#include <string>
#include <string_view>

#include "platform/com/hresult.h"

namespace printerdriver {

enum SkryptRejestracji : int { kSkryptKlasy = 1098, kSkryptKluczaSterownika = 2802, kSkryptCzyszczenia = 2803 };
// The script text of an id, its marks still in (framework/models/driverscripts.h); empty for another id.
std::string_view Skrypt(int id);

// DllRegisterServer with %MODULE% = `modulePath`: the answer is the class script's.
HRESULT ZarejestrujSterownik(const std::string& modulePath);
// DllUnregisterServer: always S_OK.
HRESULT WyrejestrujSterownik(const std::string& modulePath);

}  // namespace printerdriver
