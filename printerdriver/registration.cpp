#include "printerdriver/registration.h"

#include "configlibs/printerconfig/printerconfig.h"
#include "framework/schemas/namespaces.h"
#include "framework/models/install.h"
#include "platform/com/registrar.h"

namespace printerdriver {

namespace {

constexpr std::string_view kClassScript = R"(HKLM
{
  NoRemove SOFTWARE
  {
    NoRemove Classes
    {
      'Dobmar.DobDrvDFZovED.2' = s 'Dobmar.DobDrvDF ZovED Driver'
      {
        CLSID = s '{FFB4E473-388C-11d9-AAE0-000C2963BED9}'
      }
      'Dobmar.DobDrvDFZovED' = s 'Dobmar.DobDrvDF ZovED Driver'
      {
        CLSID = s '{FFB4E473-388C-11d9-AAE0-000C2963BED9}'
        CurVer = s 'Dobmar.DobDrvDFZovED.2'
      }
      NoRemove CLSID
      {
        ForceRemove {FFB4E473-388C-11d9-AAE0-000C2963BED9} = s 'Dobmar.DobDrvDF ZovED Driver'
        {
          ProgID = s 'Dobmar.DobDrvDFZovED.2'
          VersionIndependentProgID = s 'Dobmar.DobDrvDFZovED'
          ForceRemove 'Programmable'
          InprocServer32 = s '%MODULE%'
          {
            val ThreadingModel = s 'Free'
          }
        }
      }
    }
  }
}
)";

constexpr std::string_view kDriverKeyScript = R"(HKLM
{
  SOFTWARE
  {
    Dobmar
    {
      Ziverarero2
      {
        'Drukarki fiskalne'
        {
          {FFB4E470-388C-11d9-AAE0-000C2963BED9} = s 'uni'
          {
            val Nazwa = s 'printerdriver'
            val Producent = s 'Dobmar'
            Delete Modele
            Pliki
            {
              val 'printerconfig' = s '0'
              val 'printerdialogs' = s '1'
              val 'printerdriver.drx' = s '1'
              val 'printerdriver.chm' = s '0'
            }
          }
        }
      }
    }
  }
}
)";

constexpr std::string_view kCleanUpScript = R"(HKLM
{
  SOFTWARE
  {
    Dobmar
    {
      Ziverarero2
      {
        'Drukarki fiskalne'
        {
          {FFB4E470-388C-11d9-AAE0-000C2963BED9} = s ''
          {
            Delete Modele
            Delete Pliki
          }
        }
      }
    }
  }
}
)";

LONG rodzaj() { return CAboutDrvZovED::m_dataAboutDrv.deviceKind & 0xFF; }

HRESULT uruchom(int id, bool registering, const std::string& modulePath) {
  dob::com::Registrar registrar;
  registrar.addReplacement("Module", modulePath);
  return registering ? registrar.registerScript(Skrypt(id)) : registrar.unregisterScript(Skrypt(id));
}

}  // namespace

std::string_view Skrypt(int id) {
  switch (id) {
    case kSkryptKlasy: return kClassScript;
    case kSkryptKluczaSterownika: return kDriverKeyScript;
    case kSkryptCzyszczenia: return kCleanUpScript;
    default: return {};
  }
}

HRESULT ZarejestrujSterownik(const std::string& modulePath) {
  const HRESULT result = uruchom(kSkryptKlasy, true, modulePath);
  uruchom(kSkryptKluczaSterownika, true, modulePath);
  registerBuiltinModels(dob::schemas::kBuiltinDescriptorId, rodzaj());
  updateRegistryVersion(rodzaj());
  return result;
}

HRESULT WyrejestrujSterownik(const std::string& modulePath) {
  uruchom(kSkryptKlasy, false, modulePath);
  uruchom(kSkryptCzyszczenia, true, modulePath);
  unregisterBuiltinModels(dob::schemas::kBuiltinDescriptorId, rodzaj());
  uruchom(kSkryptKluczaSterownika, false, modulePath);
  return S_OK;
}

}  // namespace printerdriver
