/*
 * Registers and unregisters the factory program by running registrar scripts in which %MODULE%
 * stands for the program's path: one for the application id, one for the class with its two
 * ProgIDs, and one for the type library of the interface library. Registering runs all three;
 * removing runs the first two.
 */
#include "factory/kuznia/registration.h"

#include <string_view>

#include "platform/com/registrar.h"

namespace kuznia {

namespace {

constexpr std::string_view kAppIdScript = R"(HKCR
{
  NoRemove AppID
  {
    {0FE7AE63-956B-11D6-B97B-000102CD13C0} = s 'Kuznia'
    'Kuznia.EXE'
    {
      val AppID = s '{0FE7AE63-956B-11D6-B97B-000102CD13C0}'
    }
  }
}
)";

// Both ProgIDs name the same class, the version-independent one pointing at the versioned one
// through CurVer; the class runs from %MODULE% as a local server under the application id above.
constexpr std::string_view kClassScript = R"(HKCR
{
  'Dobmar.Kuznia.2' = s 'Dobmar Kuznia Class'
  {
    CLSID = s '{0FE7AE69-956B-11D6-B97B-000102CD13C0}'
  }
  'Dobmar.Kuznia' = s 'Dobmar Kuznia Class'
  {
    CLSID = s '{0FE7AE69-956B-11D6-B97B-000102CD13C0}'
    CurVer = s 'Dobmar.Kuznia.2'
  }
  NoRemove CLSID
  {
    ForceRemove {0FE7AE69-956B-11D6-B97B-000102CD13C0} = s 'Dobmar Kuznia Class'
    {
      ProgID = s 'Dobmar.Kuznia.2'
      VersionIndependentProgID = s 'Dobmar.Kuznia'
      Programmable
      LocalServer32 = s '%MODULE%'
      val AppID = s '{0FE7AE63-956B-11D6-B97B-000102CD13C0}'
    }
  }
}
)";

// The interface library IDobUF, version 4.0, carried by this program.
constexpr std::string_view kTypeLibraryScript = R"(HKCR
{
  NoRemove TypeLib
  {
    {7A4870FF-D1E1-11D5-ACB2-0000E8ECB447}
    {
      '4.0' = s 'IDobUF'
      {
        '409'
        {
          win32 = s '%MODULE%'
        }
        FLAGS = s '0'
      }
    }
  }
}
)";

// Each call builds its own registrar with MODULE standing for modulePath, and the same script
// serves both for writing and for removing.
HRESULT runScript(std::string_view script, bool registering, const std::string& modulePath) {
  dob::com::Registrar registrar;
  registrar.addReplacement("MODULE", modulePath);
  return registering ? registrar.registerScript(script) : registrar.unregisterScript(script);
}

}  // namespace

HRESULT registerServer(const std::string& modulePath) {
  // The application id's result does not decide the answer; the class script's result does, and a
  // failed type library turns it into SELFREG_E_TYPELIB only when the class succeeded.
  runScript(kAppIdScript, true, modulePath);
  const HRESULT result = runScript(kClassScript, true, modulePath);
  const HRESULT library = runScript(kTypeLibraryScript, true, modulePath);
  if (SUCCEEDED(result) && FAILED(library)) return SELFREG_E_TYPELIB;
  return result;
}

// The type library script is never run here, so its key remains after the class is removed.
HRESULT unregisterServer(const std::string& modulePath) {
  runScript(kAppIdScript, false, modulePath);
  return runScript(kClassScript, false, modulePath);
}

}  // namespace kuznia
