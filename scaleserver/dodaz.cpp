/*
 * Describes the label-scale driver server for registration and startup: its registry texts and
 * GUID strings, the DodAZ class id, the scale library's about data, InitDodAZCfg and the DodAZ
 * factory. They sit in one function-local static, built on the first call.
 */
#include "scaleserver/dodaz.h"

#include "scaleconfig/scaleconfig.h"
#include "scaleserver/comdriverwe.h"

const regserver::ServerKind& DodAZServer() {
  static const regserver::ServerKind server{
      {
          "{3C761350-042C-11d6-ACE8-0000E8ECB447}",
          "Dobmar.Vazededovu wag etykietujących",
          "Dobmar.DobDrvWEDodAZDriver",
          "Dobmar.DobDrvWE DodAZ Driver",
          "{DCC51003-388C-11d9-AAE0-000C2963BED9}",
          "scaleconfig.cfx",
          "scaledialogs.vwx",
      },
      CLSID_DodAZ,
      &CAboutDrvUniKFWE::m_dataAboutDrv,
      &InitDodAZCfg,
      &CDodAZFactory::Create,
  };
  return server;
}
