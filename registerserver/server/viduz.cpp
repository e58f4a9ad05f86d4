/*
 * Describes the cash-register driver server for the registration code: its registry texts and GUID
 * strings, the VidUZ class id, the about data, the configuration initialiser and the class
 * factory. They sit in one function-local static, built on the first call and returned by
 * reference.
 */
#include "registerserver/server/viduz.h"

#include "configlibs/registerconfig/registerconfig.h"
#include "registerserver/server/comdriverkf.h"

const regserver::ServerKind& VidUZServer() {
  static const regserver::ServerKind server{
      {
          "{7A487104-D1E1-11d5-ACB2-0000E8ECB447}",
          "Dobmar.Vazededovu kas fiskalnych",
          "Dobmar.DobDrvKFVidUZDriver",
          "Dobmar.DobDrvKF VidUZ Driver",
          "{FED75243-388C-11d9-AAE0-000C2963BED9}",
          "registerconfig.cfx",
          "registerdialogs.vwx",
      },
      CLSID_VidUZ,
      &CAboutDrvUniKFWE::m_dataAboutDrv,
      &InitVidUZCfg,
      &CVidUZFactory::Create,
  };
  return server;
}
