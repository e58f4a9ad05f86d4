// kuzniamonikers: the in-process server of the factory moniker (KuzniaInstance, threading model "Both").
#include "factory/monikers/kuzniainstance.h"
#include "platform/com/server.h"

namespace {

dob::com::InprocServer& server() {
  static dob::com::InprocServer instance(dob::com::thisModule(),
                                         {dob::com::classEntry<kuznia::CKuzniaInstance>(CLSID_KuzniaInstance)});
  return instance;
}

// The class with its ProgIDs, and the type library KuzniaMonikersLib that declares it.
constexpr const char* kScript = R"(HKCR
{
  'KuzniaInstance.1' = s 'KuzniaInstance Class'
  {
    CLSID = s '{317E39B4-9A40-11D6-B981-000102CD13C0}'
  }
  'KuzniaInstance' = s 'KuzniaInstance Class'
  {
    CLSID = s '{317E39B4-9A40-11D6-B981-000102CD13C0}'
    CurVer = s 'KuzniaInstance.1'
  }
  NoRemove CLSID
  {
    ForceRemove {317E39B4-9A40-11D6-B981-000102CD13C0} = s 'KuzniaInstance Class'
    {
      ProgID = s 'KuzniaInstance.1'
      VersionIndependentProgID = s 'KuzniaInstance'
      InprocServer32 = s '%MODULE%'
      {
        val ThreadingModel = s 'Both'
      }
      TypeLib = s '{317E39A8-9A40-11D6-B981-000102CD13C0}'
    }
  }
  NoRemove TypeLib
  {
    ForceRemove {317E39A8-9A40-11D6-B981-000102CD13C0}
    {
      '1.0' = s 'KuzniaMonikersLib'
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

}  // namespace

DOB_INPROC_SERVER_EXPORTS(server, kScript)
