#include "registerserver/server/viduz.h"

#include "configlibs/registerconfig/registerconfig.h"
#include "registerserver/server/comdriverkf.h"

namespace {

constexpr std::string_view kAppIdScript = R"(HKLM
{
  NoRemove SOFTWARE
  {
    NoRemove Classes
    {
      NoRemove AppID
      {
        NoRemove {7A487104-D1E1-11d5-ACB2-0000E8ECB447} = s 'Dobmar.Vazededovu kas fiskalnych'
        {
          val RunAs = s 'Interactive User'
          val AuthenticationLevel = d 1
        }
        NoRemove 'Dobmar.Vazededovu kas fiskalnych'
        {
          val AppID = s '{7A487104-D1E1-11d5-ACB2-0000E8ECB447}'
        }
      }
    }
  }
}
)";

constexpr std::string_view kClassScript = R"(HKLM
{
  NoRemove SOFTWARE
  {
    NoRemove Classes
    {
      'Dobmar.DobDrvKFVidUZDriver.1' = s 'Dobmar.DobDrvKF VidUZ Driver'
      {
        CLSID = s '{FED75243-388C-11d9-AAE0-000C2963BED9}'
      }
      'Dobmar.DobDrvKFVidUZDriver' = s 'Dobmar.DobDrvKF VidUZ Driver'
      {
        CLSID = s '{FED75243-388C-11d9-AAE0-000C2963BED9}'
        CurVer = s 'Dobmar.DobDrvKFVidUZDriver.1'
      }
      NoRemove CLSID
      {
        ForceRemove {FED75243-388C-11d9-AAE0-000C2963BED9} = s 'Dobmar.DobDrvKF VidUZ Driver'
        {
          ProgID = s 'Dobmar.DobDrvKFVidUZDriver.1'
          VersionIndependentProgID = s 'Dobmar.DobDrvKFVidUZDriver'
          LocalServer32 = s '%MODULE%'
          val AppID = s '{7A487104-D1E1-11d5-ACB2-0000E8ECB447}'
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
        'Kasy fiskalne'
        {
          {FED75241-388C-11d9-AAE0-000C2963BED9} = s 'uni'
          {
            val Nazwa = s 'registerserver'
            val Producent = s 'Dobmar'
            Delete Modele
            Pliki
            {
              val 'registerconfig.cfx' = s '0'
              val 'registerdialogs.vwx' = s '1'
              val 'registerserver.exe' = s '1'
              val 'registerserver.chm' = s '0'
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
        'Kasy fiskalne'
        {
          {FED75241-388C-11d9-AAE0-000C2963BED9} = s ''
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

const regserver::ServerKind& VidUZServer() {
  static const regserver::ServerKind server{
      {kAppIdScript, kClassScript, kDriverKeyScript, kCleanUpScript},
      CLSID_VidUZ,
      &CAboutDrvUniKFWE::m_dataAboutDrv,
      &InitVidUZCfg,
      &CVidUZFactory::Create,
  };
  return server;
}
