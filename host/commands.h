// The command-line tool dobhost: subcommands over the host objects. The driver object comes from a factory
// (CoCreateInstance of the driver's local server in the program; a double in tests).
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "host/installed.h"
#include "platform/com/unknown.h"

namespace dob::host {

// Makes the driver object; on failure an HRESULT and a text saying why (not registered, cannot start).
using DriverFactory = std::function<HRESULT(const KnownDriver& driver, IUnknown** object, std::string& error)>;
// Takes the driver object from the driver factory on computer (empty: this computer), as --factory asks.
using SharedDriverFactory = std::function<HRESULT(const KnownDriver& driver, const std::string& computer,
                                                  IUnknown** object, std::string& error)>;

// Exit statuses of dobhost.
enum ExitStatus {
  kExitOk = 0,
  kExitOperationFailed = 1,  // the final status was an error or an abort
  kExitUsage = 2,            // wrong command line, or an operation the device does not do (nothing was sent)
  kExitNoDriver = 3,         // the driver is not registered or does not start
  kExitFiles = 4,            // a host file cannot be read or written
};

struct CommandContext {
  DriverFactory factory;
  SharedDriverFactory sharedFactory;
  // The installed models a configuration may name; unset: the registry's (installedModels).
  std::function<std::vector<InstalledModelEntry>()> installed;
  // The installed models: `installed`'s when it is set, else the registry's.
  std::vector<InstalledModelEntry> models() const { return installed ? installed() : installedModels(); }
  std::FILE* out = stdout;
  std::FILE* err = stderr;
  bool terminal = false;  // standard output is a terminal: a progress bar instead of progress lines
};

// Runs one command line (without the program name). Returns the exit status.
int runDobhost(const std::vector<std::string>& arguments, const CommandContext& context);

}  // namespace dob::host
