// The program entry of a universal driver server: the command-line switches, the registrar scripts that
// register and unregister the server, install and uninstall of driver descriptors, and the run as a COM
// server that hands out one driver object per process. What tells one server from another (its scripts, its
// class, its configuration library) is its ServerKind.
#pragma once

#include <string>
#include <string_view>

#include "framework/schemas/aboutdrvdata.h"
#include "platform/com/guid.h"
#include "platform/com/hresult.h"
#include "platform/com/unknown.h"

namespace regserver {

// Ids of the registrar scripts: the AppID, the class, the driver key and the clean-up of the driver key.
enum ScriptId : int { kScriptAppId = 2800, kScriptClass = 2801, kScriptDriverKey = 2802, kScriptCleanUp = 2803 };

// The texts of a server's registrar scripts (UTF-8). The driver key's kind folder, card CLSID and driver name
// are the configuration library's.
struct ServerNames {
  const char* appId;        // the AppID, in braces
  const char* appName;      // the AppID's name
  const char* progId;       // the version-independent ProgID; the versioned one adds ".1"
  const char* description;  // the class's description
  const char* clsid;        // the class's CLSID as the scripts write it
  const char* configFile;   // the configuration library's file
  const char* dialogsFile;  // the dialog library's file
};

// One universal driver server.
struct ServerKind {
  ServerNames names;                        // what its registrar scripts write
  CLSID clsid;                              // the class it serves
  const CAboutDrvDataUni* about;            // its configuration library's record: the device kind
  void (*linkConfiguration)();              // its configuration library's start-up call
  HRESULT (*createFactory)(IClassFactory** factory);  // the class factory of its driver object
};

// The script text of an id, its server's texts still marked (%APPID%, %KINDFOLDER%, ...); empty for another id.
std::string_view Script(int id);

// The first recognised switch of a command line (the server programs' scan, platform/com/serverswitches.h):
// Embedding, UnregServer, RegServer, install PATH, uninstall PATH, and help.
enum class SwitchKind { Help = -1, None = 0, Embedding, UnregServer, RegServer, Install, Uninstall };
struct Switch {
  SwitchKind kind = SwitchKind::None;
  std::string argument;  // the descriptor path of install and uninstall, blanks and quotes trimmed
};
Switch ScanSwitches(std::string_view commandLine);

// Runs a script with the server's texts and %MODULE% set to `modulePath`. E_UNEXPECTED, with nothing written,
// when the configuration library is not linked (its texts are missing).
HRESULT RunScript(const ServerKind& server, int id, bool registering, const std::string& modulePath);

// "RegServer" and "UnregServer": the answer is the class script's HRESULT.
HRESULT RegisterServer(const ServerKind& server, const std::string& modulePath);
HRESULT UnregisterServer(const ServerKind& server, const std::string& modulePath);
// "install PATH" and "uninstall PATH" for the server's device kind: a missing or empty path asks for the
// descriptor file. Always 0.
int InstallDescriptor(const ServerKind& server, const std::string& path, bool install);

// Serves one driver object (the "Embedding" run) until its last lock goes.
int RunEmbedded(const ServerKind& server);

// The whole entry: the switches are looked for in the program's arguments (never its path); "RegServer" and
// "UnregServer" exit with their registration's status (0, or non-zero for every failure); --help prints the
// switches and exits with 0.
int ServerMain(const ServerKind& server, int argc, char** argv);

}  // namespace regserver
