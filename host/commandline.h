// What the command files of dobhost share: reading the command line's options, the store and the device, and running
// one driver operation for a command (commandrun.cpp). Each command family has its file: devicecommands.cpp (the
// drivers, the device configurations, ports, the plug-in's configuration, special functions), goodscommands.cpp
// (goods lists and a fiscal printer's goods check, imports and sales), printcommands.cpp (fiscal documents, the
// user's verdicts, reports); commands.cpp holds the option table and reads the command line.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "host/commands.h"
#include "host/dialogs.h"
#include "host/session.h"
#include "host/store.h"
#include "host/textfile.h"
#include "platform/os/devicelock.h"

namespace dob::host::commandline {

// A command's options by name, as the command line gave them.
using Options = std::map<std::string, std::string>;

std::string utf8(const std::string& cp1250);
std::string cp1250(const std::string& utf8Text);

std::string optionOr(const Options& options, const std::string& name, const std::string& fallback = std::string());

// An option of a command the tool offers the user (" --name value", the value one word of a POSIX shell whatever it
// holds, dob::text::shellWord; " '--name=value'" for a value that starts with "--", as the command line takes it).
std::string optionWord(const std::string& name, const std::string& value);

// The encoding --encoding names (checked with the command line).
FileEncoding fileEncoding(const Options& options);

// The store file: --store, else $DOBHOST_STORE, else ./devices.ini.
std::filesystem::path storePath(const Options& options);

// Reads the store; a missing file is an error unless `createMissing`.
bool openStore(StoreFile& store, bool createMissing, const CommandContext& context);

// The device an id or a name given on the command line names.
DeviceConfiguration* findDevice(HostStore& store, const std::string& key);

// Reads the store and finds the device the options name; nullptr with the exit status, said, when either fails.
const DeviceConfiguration* openDevice(StoreFile& store, const Options& options, const CommandContext& context,
                                      int& status);

// What an operation's preparation works with: the session whose files it sets, the store's lists and the device.
struct Preparation {
  DriverSession& session;
  const HostStore& lists;
  const DeviceConfiguration& device;
  const KnownDriver* known;  // the device's driver class (null when the name is unknown)
  // Set by a preparation that has ended the command itself (said why): its exit status; the driver is not made.
  std::optional<int> finished;
};
using Prepare = std::function<bool(Preparation&, std::string&)>;
// Runs after the operation, before the summary is printed; an exit status other than 0 is the command's when
// the operation itself went well.
using Afterwards = std::function<int(DriverSession&)>;
// Runs after the summary is printed, with the operation's result. kExitFiles (a host file could not keep what the
// operation handed back) is the command's exit status whatever the operation ended with; another status other than 0
// is the command's when the operation itself and `Afterwards` went well.
using Summarised = std::function<int(DriverSession&, const OperationResult&, const DeviceConfiguration&)>;

// Refuses an operation (a special function's `argument` its number) that the device's driver class or its model does
// not have, saying so and what to do instead; true when the device has it.
bool driverHasOperation(const Options& options, const DeviceConfiguration& device, Operation operation,
                        int32_t argument, const CommandContext& context);
// The same for the device the options name, before anything is stored or started: kExitOk when the device has the
// operation, else the exit status (said).
int refuseWhatTheDeviceCannotDo(const Options& options, const CommandContext& context, Operation operation,
                                int32_t argument);

// Runs one driver operation for the device the options name, with `prepare` setting the session's files.
int runOperation(const Options& options, const CommandContext& context, Operation operation, int32_t argument,
                 const Prepare& prepare = nullptr, const Afterwards& afterwards = nullptr,
                 const Summarised& summarised = nullptr);

// One call of the device's dialog object with the host's objects advised; the dialog's driver operations run
// as commands of this device do. `call` answers what the command exits with.
int runDialogCall(const Options& options, const CommandContext& context,
                  const std::function<int(DobUFDrvDlg&, const DialogCall&)>& call);

// The words of a result whose settings the store file could not keep.
extern const char* const kSettingsNotStored;
// Says that `what` could not be written to the store file, naming the file and the reason (`failure`); `kind` says
// whether the reason was another process holding the store's lock (Busy), a value the store refused (Refused) or the
// file (Failed).
void sayNotStored(const char* what, const std::string& failure, StoreUpdate kind, const CommandContext& context);
// Says, as a warning, a value of another command's that this one wrote over in `device` (replacedFieldText: the last
// to store wins), with the command that shows what the store holds now.
void sayReplacedField(const std::string& replaced, int32_t device, const Options& options,
                      const CommandContext& context);
// Says each value of another process's that `configuration` wrote over, so.
void sayReplacedFields(HostConfiguration& configuration, const Options& options, const CommandContext& context);
// Says that the device is busy and that the command did nothing: `what` works on it ("another operation"), the
// process `holder` names (none when its pid is 0) holding its lock.
void sayDeviceBusy(const DeviceConfiguration& device, const dob::os::LockHolder& holder, const char* what,
                   const CommandContext& context);
// Says why a command's change of the store was not stored (`update` Busy, Failed or Refused, with its `error`): the
// exit status of that (a refused value is the command line's fault).
int sayStoreNotUpdated(StoreUpdate update, const std::string& error, const CommandContext& context);

// The commands, one function each (commands.cpp names them in its table).
int commandDrivers(const Options& options, const CommandContext& context);
int commandDevices(const Options& options, const CommandContext& context);
int commandConfigure(const Options& options, const CommandContext& context);
int commandPluginConfig(const Options& options, const CommandContext& context);
int commandPort(const Options& options, const CommandContext& context);
int commandTest(const Options& options, const CommandContext& context);
int commandParams(const Options& options, const CommandContext& context);
int commandAutoconfigure(const Options& options, const CommandContext& context);
int commandSpecial(const Options& options, const CommandContext& context);
int commandPrintConfig(const Options& options, const CommandContext& context);
int commandSend(const Options& options, const CommandContext& context);
int commandDelete(const Options& options, const CommandContext& context);
int commandReprice(const Options& options, const CommandContext& context);
int commandCheck(const Options& options, const CommandContext& context);
int commandImport(const Options& options, const CommandContext& context);
int commandSales(const Options& options, const CommandContext& context);
int commandPrint(const Options& options, const CommandContext& context);
int commandReceiptOutcome(const Options& options, const CommandContext& context);
int commandCheckGoods(const Options& options, const CommandContext& context);
int commandReport(const Options& options, const CommandContext& context);

}  // namespace dob::host::commandline
