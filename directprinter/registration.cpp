#include "directprinter/registration.h"

#include "platform/com/registrar.h"

namespace directprinter {

namespace {

constexpr std::string_view kScript = R"(HKLM
{
  NoRemove SOFTWARE
  {
    NoRemove Classes
    {
      'Dobmar.DobDrvDFThermal.2' = s 'Dobmar.DobDrvDF Thermal Driver'
      {
        CLSID = s '{A9DC91A3-CDFE-11d5-ACB0-0000E8ECB447}'
      }
      'Dobmar.DobDrvDFThermal' = s 'Dobmar.DobDrvDF Thermal Driver'
      {
        CLSID = s '{A9DC91A3-CDFE-11d5-ACB0-0000E8ECB447}'
        CurVer = s 'Dobmar.DobDrvDFThermal.2'
      }
      NoRemove CLSID
      {
        ForceRemove {A9DC91A3-CDFE-11d5-ACB0-0000E8ECB447} = s 'Dobmar.DobDrvDF Thermal Driver'
        {
          ProgID = s 'Dobmar.DobDrvDFThermal.2'
          VersionIndependentProgID = s 'Dobmar.DobDrvDFThermal'
          ForceRemove 'Programmable'
          InprocServer32 = s '%MODULE%'
          {
            val ThreadingModel = s 'Free'
          }
        }
      }
    }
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

HRESULT uruchom(bool registering, const std::string& modulePath) {
  dob::com::Registrar registrar;
  registrar.addReplacement("Module", modulePath);
  return registering ? registrar.registerScript(kScript) : registrar.unregisterScript(kScript);
}

}  // namespace

std::string_view SkryptRejestracji() { return kScript; }

HRESULT ZarejestrujSterownik(const std::string& modulePath) { return uruchom(true, modulePath); }

HRESULT WyrejestrujSterownik(const std::string& modulePath) { return uruchom(false, modulePath); }

}  // namespace directprinter
