// The program entry of the cash-register server: the command-line switches, the registrar scripts that
// register and unregister the server, install and uninstall of driver descriptors, and the run as a COM
// server that hands out one driver object per process.
#pragma once

#include <string>
#include <string_view>

#include "platform/com/hresult.h"

namespace regserver {

// Ids of the registrar scripts: the AppID, the class, the driver key and the clean-up of the driver key.
enum ScriptId : int { kScriptAppId = 2800, kScriptClass = 2801, kScriptDriverKey = 2802, kScriptCleanUp = 2803 };
// The script text of an id; empty for another id.
std::string_view Script(int id);

// The first recognised switch of a command line. A switch is the rest of the line after a '-' or '/': it is
// not cut at blanks, so it matches only when it ends the line.
enum class SwitchKind { None, Embedding, UnregServer, RegServer, Install, Uninstall };
struct Switch {
  SwitchKind kind = SwitchKind::None;
  std::string argument;  // the descriptor path of install and uninstall, blanks and quotes trimmed
};
Switch ScanSwitches(std::string_view commandLine);

// Runs a script with %MODULE% set to `modulePath`.
HRESULT RunScript(int id, bool registering, const std::string& modulePath);

// "RegServer" and "UnregServer": the answer is the class script's HRESULT.
HRESULT RegisterServer(const std::string& modulePath);
HRESULT UnregisterServer(const std::string& modulePath);
// "install PATH" and "uninstall PATH": a missing or empty path asks for the descriptor file. Always 0.
int InstallDescriptor(const std::string& path, bool install);

// Serves one driver object (the "Embedding" run) until its last lock goes.
int RunEmbedded();

// The whole entry: the command line given as the program's arguments joined by blanks.
int ServerMain(int argc, char** argv);

}  // namespace regserver
