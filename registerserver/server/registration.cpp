#include "registerserver/server/registration.h"

#include <algorithm>

#include "configlibs/registerconfig/registerconfig.h"
#include "framework/models/install.h"
#include "platform/com/activation.h"
#include "platform/com/registrar.h"
#include "platform/com/remote/localserver.h"
#include "platform/os/files.h"
#include "platform/os/thread.h"
#include "platform/text/casefold.h"
#include "registerserver/server/comdriverkf.h"

namespace regserver {
namespace {

constexpr int kBuiltinDescriptor = 5010;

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

LONG deviceKind() { return CAboutDrvUniKFWE::m_dataAboutDrv.deviceKind & 0xFF; }

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && dob::text::equalsNoCase1250(text.substr(0, prefix.size()), prefix);
}

std::string trimBlanksAndQuotes(std::string_view text) {
  const auto isTrimmed = [](char c) { return c == ' ' || c == '\t' || c == '"'; };
  while (!text.empty() && isTrimmed(text.front())) text.remove_prefix(1);
  while (!text.empty() && isTrimmed(text.back())) text.remove_suffix(1);
  return std::string(text);
}

}  // namespace

std::string_view Script(int id) {
  switch (id) {
    case kScriptAppId: return kAppIdScript;
    case kScriptClass: return kClassScript;
    case kScriptDriverKey: return kDriverKeyScript;
    case kScriptCleanUp: return kCleanUpScript;
    default: return {};
  }
}

Switch ScanSwitches(std::string_view line) {
  for (size_t at = line.find_first_of("-/"); at != std::string_view::npos; at = line.find_first_of("-/", at + 1)) {
    const std::string_view rest = line.substr(at + 1);
    if (dob::text::equalsNoCase1250(rest, "Embedding")) return {SwitchKind::Embedding, {}};
    if (dob::text::equalsNoCase1250(rest, "UnregServer")) return {SwitchKind::UnregServer, {}};
    if (dob::text::equalsNoCase1250(rest, "RegServer")) return {SwitchKind::RegServer, {}};
    if (startsWithNoCase(rest, "install")) return {SwitchKind::Install, trimBlanksAndQuotes(rest.substr(7))};
    if (startsWithNoCase(rest, "uninstall")) return {SwitchKind::Uninstall, trimBlanksAndQuotes(rest.substr(9))};
  }
  return {};
}

HRESULT RunScript(int id, bool registering, const std::string& modulePath) {
  dob::com::Registrar registrar;
  registrar.addReplacement("MODULE", modulePath);
  const std::string_view script = Script(id);
  return registering ? registrar.registerScript(script) : registrar.unregisterScript(script);
}

HRESULT RegisterServer(const std::string& modulePath) {
  RunScript(kScriptAppId, true, modulePath);
  const HRESULT result = RunScript(kScriptClass, true, modulePath);
  RunScript(kScriptDriverKey, true, modulePath);
  registerBuiltinModels(kBuiltinDescriptor, deviceKind());
  updateRegistryVersion(deviceKind());
  return result;
}

HRESULT UnregisterServer(const std::string& modulePath) {
  RunScript(kScriptAppId, false, modulePath);
  const HRESULT result = RunScript(kScriptClass, false, modulePath);
  RunScript(kScriptCleanUp, true, modulePath);
  unregisterBuiltinModels(kBuiltinDescriptor, deviceKind());
  RunScript(kScriptDriverKey, false, modulePath);
  return result;
}

int InstallDescriptor(const std::string& path, bool install) {
  std::string chosen = path;
  if (chosen.empty() || !dob::models::canonicalDescriptorPath(chosen)) {
    if (!selectSpecFile(chosen, install) || chosen.empty()) return 0;
  }
  if (install)
    installSpecFile(chosen, deviceKind());
  else
    uninstallSpecFile(chosen, deviceKind());
  return 0;
}

int RunEmbedded() {
  if (FAILED(dob::com::remote::attachEmbeddingChannel())) return 0;
  // The last driver object gone: no further creation is served and the loop ends.
  serverlock::SetOnLastUnlock([] { dob::com::remote::requestServerExit(); });
  ComPtr<IClassFactory> factory;
  dob::com::createObject<CVidUZFactory>(factory.put());
  DWORD cookie = 0;
  dob::com::remote::registerClassObject(CLSID_VidUZ, factory.get(), CLSCTX_LOCAL_SERVER, REGCLS_SINGLEUSE, &cookie);
  dob::com::remote::runServerLoop();
  dob::com::remote::revokeClassObject(cookie);
  serverlock::SetOnLastUnlock({});
  return 0;
}

int ServerMain(int argc, char** argv) {
  InitVidUZCfg();
  dob::os::setCurrentThreadPriority(dob::os::ThreadPriority::Highest);
  std::string line;
  for (int i = 0; i < argc; ++i) {
    if (i > 0) line += ' ';
    line += argv[i];
  }
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  const std::string module = dob::os::programPath().string();
  const Switch found = ScanSwitches(line);
  int code = 0;
  switch (found.kind) {
    case SwitchKind::Embedding: code = RunEmbedded(); break;
    case SwitchKind::UnregServer: code = static_cast<int>(UnregisterServer(module)); break;
    case SwitchKind::RegServer: code = static_cast<int>(RegisterServer(module)); break;
    case SwitchKind::Install: code = InstallDescriptor(found.argument, true); break;
    case SwitchKind::Uninstall: code = InstallDescriptor(found.argument, false); break;
    case SwitchKind::None: break;
  }
  CoUninitialize();
  return code;
}

}  // namespace regserver
