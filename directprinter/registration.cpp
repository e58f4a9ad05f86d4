/*
 * Registers or unregisters the driver with one script: the shared class text followed by the
 * driver key text. The Module mark in the script is replaced by the module's path, and the class
 * marks are filled from kClass.
 */
#include "directprinter/registration.h"

#include "framework/models/driverscripts.h"
#include "platform/com/registrar.h"

namespace directprinter {

namespace {

// These values fill the class marks of the script through addClassMarks; nothing else in this file
// reads them.
constexpr dob::models::DriverClass kClass{"Dobmar.DobDrvDFThermal", "2", "Dobmar.DobDrvDF Thermal Driver",
                                         "{A9DC91A3-CDFE-11d5-ACB0-0000E8ECB447}", nullptr};

// The driver key: the direct printer's own, with its version and its four models, written anew each time.
constexpr std::string_view kDriverKeyScript = R"(HKLM
{
  NoRemove SOFTWARE
  {
    NoRemove Dobmar
    {
      NoRemove Ziverarero2
      {
        NoRemove 'Drukarki fiskalne'
        {
          ForceRemove {A9DC91A1-CDFE-11d5-ACB0-0000E8ECB447}
          {
            val Nazwa = s 'directprinter'
            val Wersja = s '3.8.3'
            val Producent = s 'Dobmar'
            Modele
            {
              val 'POSNET THERMAL 2001' = s ''
              val 'INNOVA PROFIT' = s ''
              val 'INNOVA MARKET' = s ''
              val 'POSNET temo' = s ''
            }
            Pliki
            {
              val 'directprinterconfig' = s '0'
              val 'directprinterdialogs' = s '1'
              val 'directprinter.drx' = s '1'
              val 'directprinter.chm' = s '0'
            }
          }
        }
      }
    }
  }
}
)";

// The class and the driver key, run as one script.
const std::string& script() {
  // The text is built on the first call and then kept, so the view that SkryptRejestracji returns
  // stays valid.
  static const std::string text = dob::models::classScript(false) + std::string(kDriverKeyScript);
  return text;
}

HRESULT uruchom(bool registering, const std::string& modulePath) {
  dob::com::Registrar registrar;
  registrar.addReplacement("Module", modulePath);
  dob::models::addClassMarks(registrar, kClass);
  // The same text serves both directions; only the registrar call that runs it differs.
  return registering ? registrar.registerScript(script()) : registrar.unregisterScript(script());
}

}  // namespace

// The text still holds its unreplaced marks: the Module replacement is applied only inside
// uruchom.
std::string_view SkryptRejestracji() { return script(); }

HRESULT ZarejestrujSterownik(const std::string& modulePath) { return uruchom(true, modulePath); }

HRESULT WyrejestrujSterownik(const std::string& modulePath) { return uruchom(false, modulePath); }

}  // namespace directprinter
