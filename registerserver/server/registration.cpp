/*
 * Runs a universal driver server's command line: ScanSwitches picks the first recognised switch
 * and ServerMain dispatches it, after linking the configuration library and entering a
 * single-threaded COM apartment. Registration and unregistration both go through RunScript, which
 * fills one Registrar with the server's texts and the configuration library's kind folder, card
 * CLSID and driver name, then applies or removes one of four scripts by id. The Embedding run
 * registers one single-use class object and serves until the last server lock goes.
 */
#include "registerserver/server/registration.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "framework/descriptor/kindwords.h"
#include "framework/models/driverscripts.h"
#include "framework/models/install.h"
#include "platform/com/activation.h"
#include "platform/com/registrar.h"
#include "platform/com/remote/localserver.h"
#include "platform/com/serverswitches.h"
#include "platform/os/files.h"
#include "platform/os/resources.h"
#include "platform/os/thread.h"
#include "platform/text/codepage.h"
#include "registerserver/server/comdriveruni.h"

namespace regserver {
namespace {

// The descriptor id handed to both registerBuiltinModels and unregisterBuiltinModels.
constexpr int kBuiltinDescriptor = 5010;

// The AppID script of every universal driver server (the class, driver key and clean-up scripts are every
// driver's, framework/models/driverscripts.h); %NAME% marks stand for the server's texts.
constexpr std::string_view kAppIdScript = R"(HKLM
{
  NoRemove SOFTWARE
  {
    NoRemove Classes
    {
      NoRemove AppID
      {
        NoRemove %APPID% = s '%APPNAME%'
        {
          val RunAs = s 'Interactive User'
          val AuthenticationLevel = d 1
        }
        NoRemove '%APPNAME%'
        {
          val AppID = s '%APPID%'
        }
      }
    }
  }
}
)";

// Only the low byte of the configuration library's device kind is kept, e.g. 0x0203 gives 0x03, so
// the scripts, the built-in models and the descriptor installs all get the same value.
LONG deviceKind(const ServerKind& server) { return server.about->deviceKind & 0xFF; }

// The switch table's ids are the SwitchKind values, which lets ScanSwitches cast the found id
// straight back.
constexpr int switchId(SwitchKind kind) { return static_cast<int>(kind); }

// In the order they are tested at each '-' or '/'.
constexpr dob::com::ServerSwitch kSwitches[] = {
    {switchId(SwitchKind::Embedding), "Embedding", nullptr, "serves one driver object (COM starts the server so)"},
    {switchId(SwitchKind::UnregServer), "UnregServer", nullptr, "removes the server's registration"},
    {switchId(SwitchKind::RegServer), "RegServer", nullptr, "registers the server and its built-in models"},
    {switchId(SwitchKind::Install), "install", "PATH", "installs a driver descriptor (asks for the file without PATH)"},
    {switchId(SwitchKind::Uninstall), "uninstall", "PATH", "uninstalls a driver descriptor"},
};

}  // namespace

std::string_view Script(int id) {
  switch (id) {
    case kScriptAppId: return kAppIdScript;
    case kScriptClass: return dob::models::classScript(true);
    case kScriptDriverKey: return dob::models::driverKeyScript();
    case kScriptCleanUp: return dob::models::driverCleanUpScript();
    default: return {};
  }
}

// The found id is cast to SwitchKind unchecked, so the table's ids and the enum's values must stay
// in step.
Switch ScanSwitches(std::string_view line) {
  dob::com::FoundSwitch found = dob::com::scanServerSwitches(line, kSwitches);
  return {static_cast<SwitchKind>(found.id), std::move(found.argument)};
}

HRESULT RunScript(const ServerKind& server, int id, bool registering, const std::string& modulePath) {
  const ServerNames& names = server.names;
  // The driver key's names are the configuration library's: the kind folder, the card CLSID, the driver name.
  const LONG kind = deviceKind(server);
  const std::string kindFolder = SlowoRodzaju(kind, kCaseNominative, true, kWordCapitalised);
  const std::string cardClsid = dob::os::resourceString(server.about->idsAboutCLSID);
  const std::string name = dob::os::resourceString(server.about->idsNazwa);
  // All three texts must be non-empty before anything is written; when the configuration library
  // is not linked they are missing, and the run ends with E_UNEXPECTED instead of writing a key
  // with empty names.
  if (kindFolder.empty() || cardClsid.empty() || name.empty()) return E_UNEXPECTED;
  dob::com::Registrar registrar;
  registrar.addReplacement("MODULE", modulePath);
  // ServerNames holds UTF-8 while this name is handed to the registrar in code page 1250.
  registrar.addReplacement("APPNAME", dob::text::utf8ToCp1250(names.appName));
  dob::models::addClassMarks(registrar, {names.progId, "1", names.description, names.clsid, names.appId});
  // The marks are the same for every script id, so one registrar serves any of them; the
  // executable name is the driver name plus ".exe", e.g. "X" gives "X.exe".
  dob::models::addDriverKeyMarks(registrar,
                                 {kindFolder, cardClsid, name, names.configFile, names.dialogsFile, name + ".exe"});
  const std::string_view script = Script(id);
  return registering ? registrar.registerScript(script) : registrar.unregisterScript(script);
}

HRESULT RegisterServer(const ServerKind& server, const std::string& modulePath) {
  // Only the class script's HRESULT becomes the result; the AppID and driver key scripts run
  // before and after it whatever their own outcome.
  RunScript(server, kScriptAppId, true, modulePath);
  const HRESULT result = RunScript(server, kScriptClass, true, modulePath);
  RunScript(server, kScriptDriverKey, true, modulePath);
  registerBuiltinModels(kBuiltinDescriptor, deviceKind(server));
  updateRegistryVersion(deviceKind(server));
  return result;
}

HRESULT UnregisterServer(const ServerKind& server, const std::string& modulePath) {
  // Unregistration applies the clean-up script (registering is true for it) and removes the
  // built-in models before the driver key script is removed; again only the class script's result
  // is returned.
  RunScript(server, kScriptAppId, false, modulePath);
  const HRESULT result = RunScript(server, kScriptClass, false, modulePath);
  RunScript(server, kScriptCleanUp, true, modulePath);
  unregisterBuiltinModels(kBuiltinDescriptor, deviceKind(server));
  RunScript(server, kScriptDriverKey, false, modulePath);
  return result;
}

int InstallDescriptor(const ServerKind& server, const std::string& path, bool install) {
  std::string chosen = path;
  // The given path is used only when non-empty and accepted by canonicalDescriptorPath; otherwise
  // the user is asked for a file, and a cancelled or empty choice ends without installing
  // anything.
  if (chosen.empty() || !dob::models::canonicalDescriptorPath(chosen)) {
    if (!selectSpecFile(chosen, install) || chosen.empty()) return 0;
  }
  if (install)
    installSpecFile(chosen, deviceKind(server));
  else
    uninstallSpecFile(chosen, deviceKind(server));
  return 0;
}

int RunEmbedded(const ServerKind& server) {
  // Without the embedding channel there is nothing to serve, so the run ends at once with 0.
  if (FAILED(dob::com::remote::attachEmbeddingChannel())) return 0;
  // The last driver object gone: no further creation is served and the loop ends.
  serverlock::SetOnLastUnlock([] { dob::com::remote::requestServerExit(); });
  ComPtr<IClassFactory> factory;
  server.createFactory(factory.put());
  DWORD cookie = 0;
  // With REGCLS_SINGLEUSE the class object serves one creation only, so each server process hands
  // out a single driver object.
  dob::com::remote::registerClassObject(server.clsid, factory.get(), CLSCTX_LOCAL_SERVER, REGCLS_SINGLEUSE, &cookie);
  dob::com::remote::runServerLoop();
  dob::com::remote::revokeClassObject(cookie);
  // Cleared after the loop so that a later unlock in this process no longer requests an exit.
  serverlock::SetOnLastUnlock({});
  return 0;
}

int ServerMain(const ServerKind& server, int argc, char** argv) {
  // Linked first because RunScript reads the configuration library's texts through `server.about`;
  // without them every registration script ends with E_UNEXPECTED.
  server.linkConfiguration();
  dob::os::setCurrentThreadPriority(dob::os::ThreadPriority::Highest);
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  const std::string module = dob::os::programPath().string();
  // Only the program's arguments are scanned, never its path, so a path containing a switch word
  // cannot choose a branch.
  const Switch found = ScanSwitches(dob::com::serverArgumentLine(argc, argv));
  int code = 0;
  switch (found.kind) {
    case SwitchKind::Help:
      dob::com::printServerUsage(stdout, dob::os::programPath().filename().string(),
                                 std::string(server.names.description) + ", a COM server that COM starts", kSwitches);
      break;
    case SwitchKind::Embedding: code = RunEmbedded(server); break;
    case SwitchKind::UnregServer: code = dob::com::registrationExitStatus(UnregisterServer(server, module)); break;
    case SwitchKind::RegServer: code = dob::com::registrationExitStatus(RegisterServer(server, module)); break;
    case SwitchKind::Install: code = InstallDescriptor(server, found.argument, true); break;
    case SwitchKind::Uninstall: code = InstallDescriptor(server, found.argument, false); break;
    case SwitchKind::None: break;
  }
  CoUninitialize();
  return code;
}

}  // namespace regserver
