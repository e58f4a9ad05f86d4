#include "scaleserver/dodaz.h"

#include <string>

#include "platform/text/codepage.h"
#include "scaleconfig/scaleconfig.h"
#include "scaleserver/comdriverwe.h"

namespace {

// The scripts are written here in UTF-8; the registry holds their texts in code page 1250.
constexpr const char* kAppIdScript = R"(HKLM
{
  NoRemove SOFTWARE
  {
    NoRemove Classes
    {
      NoRemove AppID
      {
        NoRemove {3C761350-042C-11d6-ACE8-0000E8ECB447} = s 'Dobmar.Vazededovu wag etykietujących'
        {
          val RunAs = s 'Interactive User'
          val AuthenticationLevel = d 1
        }
        NoRemove 'Dobmar.Vazededovu wag etykietujących'
        {
          val AppID = s '{3C761350-042C-11d6-ACE8-0000E8ECB447}'
        }
      }
    }
  }
}
)";

constexpr const char* kClassScript = R"(HKLM
{
  NoRemove SOFTWARE
  {
    NoRemove Classes
    {
      'Dobmar.DobDrvWEDodAZDriver.1' = s 'Dobmar.DobDrvWE DodAZ Driver'
      {
        CLSID = s '{DCC51003-388C-11d9-AAE0-000C2963BED9}'
      }
      'Dobmar.DobDrvWEDodAZDriver' = s 'Dobmar.DobDrvWE DodAZ Driver'
      {
        CLSID = s '{DCC51003-388C-11d9-AAE0-000C2963BED9}'
        CurVer = s 'Dobmar.DobDrvWEDodAZDriver.1'
      }
      NoRemove CLSID
      {
        ForceRemove {DCC51003-388C-11d9-AAE0-000C2963BED9} = s 'Dobmar.DobDrvWE DodAZ Driver'
        {
          ProgID = s 'Dobmar.DobDrvWEDodAZDriver.1'
          VersionIndependentProgID = s 'Dobmar.DobDrvWEDodAZDriver'
          LocalServer32 = s '%MODULE%'
          val AppID = s '{3C761350-042C-11d6-ACE8-0000E8ECB447}'
        }
      }
    }
  }
}
)";

constexpr const char* kDriverKeyScript = R"(HKLM
{
  SOFTWARE
  {
    Dobmar
    {
      Ziverarero2
      {
        'Wagi etykietujące'
        {
          {DCC51001-388C-11d9-AAE0-000C2963BED9} = s 'uni'
          {
            val Nazwa = s 'scaleserver'
            val Producent = s 'Dobmar'
            Delete Modele
            Pliki
            {
              val 'scaleconfig.cfx' = s '0'
              val 'scaledialogs.vwx' = s '1'
              val 'scaleserver.exe' = s '1'
              val 'scaleserver.chm' = s '0'
            }
          }
        }
      }
    }
  }
}
)";

constexpr const char* kCleanUpScript = R"(HKLM
{
  SOFTWARE
  {
    Dobmar
    {
      Ziverarero2
      {
        'Wagi etykietujące'
        {
          {DCC51001-388C-11d9-AAE0-000C2963BED9} = s ''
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

}  // namespace

const regserver::ServerKind& DodAZServer() {
  static const std::string scripts[] = {dob::text::utf8ToCp1250(kAppIdScript), dob::text::utf8ToCp1250(kClassScript),
                                        dob::text::utf8ToCp1250(kDriverKeyScript),
                                        dob::text::utf8ToCp1250(kCleanUpScript)};
  static const regserver::ServerKind server{
      {scripts[0], scripts[1], scripts[2], scripts[3]},
      CLSID_DodAZ,
      &CAboutDrvUniKFWE::m_dataAboutDrv,
      &InitDodAZCfg,
      &CDodAZFactory::Create,
  };
  return server;
}
