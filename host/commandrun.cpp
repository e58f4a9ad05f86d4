#include "host/commandline.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <algorithm>
#include <optional>

#include "configlibs/directprinterconfig/recordlayout.h"
#include "framework/config/devicefilesfound.h"
#include "framework/descriptor/descriptorxml.h"
#include "host/comhelpers.h"
#include "host/configuration.h"
#include "host/dialogs.h"
#include "host/textfile.h"
#include "host/factorydriver.h"
#include "host/goodscheck.h"
#include "host/goodscolumns.h"
#include "host/pluginsettings.h"
#include "host/printanswers.h"
#include "host/messages.h"
#include "host/modeldescriptor.h"
#include "host/money.h"
#include "host/session.h"
#include "host/unitmap.h"
#include "platform/os/files.h"
#include "platform/os/prompt.h"
#include "platform/os/registry.h"
#include "platform/serial/portname.h"
#include "platform/text/casefold.h"
#include "platform/text/codepage.h"
#include "platform/text/fields.h"
#include "platform/ui/print.h"

namespace dob::host::commandline {

namespace {

// A view that answers the driver's questions as the command line says.
class CommandView final : public OperationView {
 public:
  CommandView(const CommandContext& context, std::string answer)
      : stream_(context.out, context.terminal), answer_(std::move(answer)) {}
  void operation(const std::string& text) override { stream_.operation(text); }
  void status(const std::string& text) override { stream_.status(text); }
  void message(const StatusLine& line) override { stream_.message(line); }
  void progress(int32_t position, int32_t total) override { stream_.progress(position, total); }
  void finished(RTCD type, const std::string& text) override { stream_.finished(type, text); }
  int32_t ask(const std::string& text, const std::string& caption, int32_t style) override {
    stream_.message({StatusLine::Source::Message, 0, "? " + caption + ": " + text});
    if (answer_ == "yes" || answer_ == "no") {
      const bool yes = answer_ == "yes";
      for (int button : dob::os::promptButtons(static_cast<UINT>(style))) {
        if (yes && (button == IDYES || button == IDOK || button == IDRETRY)) return button;
        if (!yes && (button == IDNO || button == IDCANCEL || button == IDABORT)) return button;
      }
    }
    return dob::os::defaultPromptAnswer(static_cast<UINT>(style));
  }

 private:
  StreamView stream_;
  std::string answer_;
};

// Makes the driver object, saying clearly why when it cannot be had; `known` tells which driver it is.
bool createDriver(const Options& options, const CommandContext& context,
                  dob::com::ComPtr<IUnknown>& driver, const KnownDriver*& known) {
  const std::string name = optionOr(options, "driver", "VidUZ");  // the device's own driver unless given
  known = findKnownDriver(name);
  if (known == nullptr) {
    std::fprintf(context.err, "dobhost: unknown driver '%s' (%s)\n", name.c_str(), knownDriverNames().c_str());
    return false;
  }
  std::string error;
  if (options.count("factory")) {
    const HRESULT hr = context.sharedFactory ? context.sharedFactory(*known, options.at("factory"), driver.put(), error)
                                             : REGDB_E_CLASSNOTREG;
    if (SUCCEEDED(hr) && driver) return true;
    std::fprintf(context.err, "dobhost: the %s driver cannot be had from the driver factory: %s (%08X)\n", known->name,
                 error.empty() ? "the factory did not answer" : error.c_str(), static_cast<unsigned>(hr));
    return false;
  }
  const HRESULT hr = context.factory ? context.factory(*known, driver.put(), error) : REGDB_E_CLASSNOTREG;
  if (SUCCEEDED(hr) && driver) return true;
  if (hr == REGDB_E_CLASSNOTREG) {
    std::fprintf(context.err,
                 "dobhost: the %s driver (%s, %s) is not registered in the registry %s; register it with: %s\n",
                 known->name, known->purpose, dob::com::guidToString(known->clsid).c_str(),
                 dob::os::registryFilePath().c_str(), driverRegistrationCommand(*known).c_str());
  } else {
    std::fprintf(context.err, "dobhost: the %s driver cannot be started: %08X %s\n", known->name,
                 static_cast<unsigned>(hr), error.c_str());
  }
  return false;
}

// Where the reports of a device whose driver prints no fiscal documents are made: a cash register prints them itself,
// a label scale has none.
const char* reportsInstead(const KnownDriver& known) {
  if (known.deviceKind == 8) return "a label scale keeps no fiscal reports";
  return "a cash register prints its daily and periodic fiscal reports itself: make them from the register's own "
         "keyboard (its reports menu)";
}

// What the model of a device must offer for the device to do an operation (a special function `function` of it; 0
// for any other operation): the bit of the capability word of its driver descriptor. Without it the driver does
// nothing on the device and ends with its "Urządzenie nie pozwala ..." (`driverCode`), or the device program does not
// know the operation: refused before the driver is made, saying what to do instead.
struct ModelNeed {
  Operation operation;
  int32_t function;
  uint32_t capability;
  const char* element;  // the descriptor's element of the operation
  int32_t driverCode;   // the driver's final information where the model lacks it; 0: none
  const char* refusal;
  const char* instead;
};

constexpr ModelNeed kModelNeeds[] = {
    {Operation::DeleteGoods, 0, kOpUsuwanieTowarow, "UsuwanieTowar\xC3\xB3w", 0x100000C6,
     "does not let goods be deleted from the computer",
     "delete them at the device itself (its own menu), or send goods under the same PLU codes in their place "
     "(dobhost send)"},
    {Operation::ChangePrices, 0, kOpZmianaCenTowarow, "ZmianaCenTowar\xC3\xB3w", 0x100000C5,
     "does not let prices be changed on their own", "send the goods again with their new prices (dobhost send)"},
    {Operation::SpecialFunction, 37, kFnUsuwanieWszystkichTowarow, "UsuwanieWszystkichTowar\xC3\xB3w", 0,
     "does not let its goods be deleted from the computer", "delete them at the device itself (its own menu)"},
};

const ModelNeed* modelNeedOf(Operation operation, int32_t argument) {
  for (const ModelNeed& need : kModelNeeds) {
    if (need.operation == operation && (operation != Operation::SpecialFunction || need.function == argument))
      return &need;
  }
  return nullptr;
}

// Refuses an operation the device's model does not offer, as its driver descriptor says (a model no descriptor the
// host reads describes is left to the driver).
bool modelHasOperation(const DeviceConfiguration& device, const KnownDriver& known, Operation operation,
                       int32_t argument, const CommandContext& context) {
  const ModelNeed* need = modelNeedOf(operation, argument);
  if (need == nullptr) return true;
  ModelDescription model;
  std::string why;
  if (!describeModel(device.model, known.name, context.models(), model, why) || !model.operations) return true;
  if ((*model.operations & need->capability) != 0) return true;
  std::fprintf(context.err, "dobhost: %s %s (its driver descriptor offers no %s); nothing was sent to the device: %s\n",
               utf8(device.model).c_str(), need->refusal, need->element, need->instead);
  return false;
}

}  // namespace

// Refuses an operation the device's driver class or model does not have, saying so, before the driver is made.
bool driverHasOperation(const Options& options, const DeviceConfiguration& device, Operation operation,
                        int32_t argument, const CommandContext& context) {
  const KnownDriver* known = findKnownDriver(optionOr(options, "driver", utf8(device.driver)));
  if (known == nullptr) return true;  // createDriver names an unknown driver
  struct Lack {
    Operation operation;
    unsigned bit;
    const char* why;
  };
  static const Lack kLacks[] = {
      {Operation::ChangePrices, kLacksPriceChange,
       "does not change prices on their own; send the goods again with their new prices (dobhost send)"},
      {Operation::ImportGoods, kLacksGoodsImport, "does not read goods from the device"},
      {Operation::ReceiveSales, kLacksSales, "has no sales to receive"},
  };
  for (const Lack& lack : kLacks) {
    if (lack.operation != operation || (known->lacks & lack.bit) == 0) continue;
    std::fprintf(context.err, "dobhost: the %s driver (%s) %s\n", known->name, known->purpose, lack.why);
    return false;
  }
  // The periodic reports (special functions 59 and 60) are the fiscal printers' as the daily one is.
  const bool report = operation == Operation::FiscalReport ||
                      (operation == Operation::SpecialFunction && (argument == 59 || argument == 60));
  const bool printing = operation == Operation::PrintDocument || report;
  const bool keepsGoods = operation == Operation::SendGoods || operation == Operation::DeleteGoods;
  if (printing && !known->printer) {
    const std::string instead = report ? std::string("; ") + reportsInstead(*known) : "";
    std::fprintf(context.err, "dobhost: the %s driver (%s) prints no fiscal documents%s\n", known->name,
                 known->purpose, instead.c_str());
    return false;
  }
  if (keepsGoods && known->printer) {
    std::fprintf(context.err, "dobhost: the %s driver (%s) keeps no goods in the device; check goods with "
                              "check-goods\n", known->name, known->purpose);
    return false;
  }
  return modelHasOperation(device, *known, operation, argument, context);
}

int refuseWhatTheDeviceCannotDo(const Options& options, const CommandContext& context, Operation operation,
                                int32_t argument) {
  StoreFile store(storePath(options));
  int status = kExitOk;
  const DeviceConfiguration* device = openDevice(store, options, context, status);
  if (device == nullptr) return status;
  return driverHasOperation(options, *device, operation, argument, context) ? kExitOk : kExitUsage;
}

namespace {

// An operation the driver ended with its information that the device does not let it be done (a model whose
// descriptor the host could not read): nothing was done, said so with what to do instead. True when that happened.
bool sayNotAllowed(Operation operation, int32_t argument, const OperationResult& result, const CommandContext& context) {
  const ModelNeed* need = modelNeedOf(operation, argument);
  if (need == nullptr || need->driverCode == 0 || result.type != 1) return false;
  char code[16];
  std::snprintf(code, sizeof code, "0x%08X] ", static_cast<unsigned>(need->driverCode));
  if (result.text.find(code) == std::string::npos) return false;
  std::fprintf(context.err, "dobhost: the device did not do it (%s); nothing was changed on the device: %s\n",
               utf8(splitStatusCode(result.text).text).c_str(), need->instead);
  return true;
}

// "Wynik: <type> (<text>), ..." ; an operation that ended without a text shows its type alone. The text goes without
// the code of the driver's message: the summary's word says the kind, which the host may have made worse.
void printSummary(const OperationResult& result, DriverSession& session, const CommandContext& context) {
  const std::string said = splitStatusCode(result.text).text;
  const std::string text = said.empty() ? std::string() : " (" + utf8(said) + ")";
  std::fprintf(context.out, "Wynik: %s%s, powodzenia %d, niepowodzenia %d\n", utf8(statusTypeWord(result.type)).c_str(),
               text.c_str(), session.status().successes(), session.status().failures());
}

// After the summary of a goods list with failures: how many goods each cause refused ("Niepowodzenia według
// przyczyny: Nazwa 1583, VAT 2, inne 1"), so that goods refused in bulk for one cause (names longer than the model
// takes) show beside the final status, which names one refusal at most. "inne": failures no refusal of a column
// accounts for (a goods the device itself refused, the goods a send that ended early did not reach). Nothing when no
// refusal named a column.
void sayRefusalCauses(const HostStatus& status, const CommandContext& context) {
  std::string causes;
  int32_t named = 0;
  for (const auto& [cause, goods] : status.refusalsByCause()) {
    causes += (causes.empty() ? "" : ", ") + cause + " " + std::to_string(goods);
    named += goods;
  }
  if (causes.empty()) return;
  if (const int32_t other = status.failures() - named; other > 0) causes += ", inne " + std::to_string(other);
  std::fprintf(context.out, "Niepowodzenia wed\xC5\x82ug przyczyny: %s\n", causes.c_str());
}

// The operations that hand the driver a goods list.
bool handsGoods(Operation operation) {
  return operation == Operation::SendGoods || operation == Operation::DeleteGoods ||
         operation == Operation::ChangePrices || operation == Operation::CheckGoods;
}

// The settings the driver handed back (its settings bytes, the plug-in's record in them, the maps) that the store
// file could not keep are lost: said with the file and the reason, and the operation counts as failed whatever
// the driver ended with. True when that happened.
bool sayLostSettings(DriverSession& session, OperationResult& result, const CommandContext& context) {
  const std::string failure = session.configuration().storeFailure();
  if (failure.empty()) return false;
  sayNotStored("the device's settings that the driver handed back", failure,
               session.configuration().storeFailureKind(), context);
  if (!isFailureType(result.type)) {
    result.type = 128;
    result.text = cp1250(kSettingsNotStored);
  }
  return true;
}

// The words of a result of which no goods went through, where the driver gave no text.
constexpr const char* kNothingWentThrough = "żaden towar nie przeszedł";

// A goods list of which nothing went through has failed, whatever type the driver ended with: said with the count,
// and the result becomes an error, so that the summary says what the exit status does. The driver's text stays where
// it tells what went wrong; where it tells of nothing or of a success ("Po\xB3\xB9" "czenie OK"), the host's words
// stand instead.
void sayNothingWentThrough(Operation operation, DriverSession& session, OperationResult& result,
                           const CommandContext& context) {
  const int32_t failures = session.status().failures();
  if (!handsGoods(operation) || result.exitStatus() != kExitOk || session.status().successes() > 0 || failures == 0)
    return;
  std::fprintf(context.err, "dobhost: no goods went through: %d refused\n", failures);
  result.type = 128;
  const std::string kind = splitStatusCode(result.text).kind;
  if (result.text.empty() || kind == "OK" || kind == "I") result.text = cp1250(kNothingWentThrough);
}



}  // namespace

std::string utf8(const std::string& cp1250) { return dob::text::cp1250ToUtf8(cp1250); }
std::string cp1250(const std::string& utf8Text) { return dob::text::utf8ToCp1250(utf8Text); }

std::string optionWord(const std::string& name, const std::string& value) {
  // The command line takes a value that starts with "--" only after an equals sign.
  if (value.rfind("--", 0) == 0) return " " + dob::text::shellWord("--" + name + "=" + value);
  return " --" + name + " " + dob::text::shellWord(value);
}

std::string optionOr(const Options& options, const std::string& name, const std::string& fallback) {
  const auto found = options.find(name);
  return found == options.end() ? fallback : found->second;
}

FileEncoding fileEncoding(const Options& options) {
  return parseFileEncoding(optionOr(options, "encoding", "utf8")).value_or(FileEncoding::Utf8);
}

std::filesystem::path storePath(const Options& options) {
  std::string path = optionOr(options, "store");
  if (path.empty()) {
    const char* environment = std::getenv("DOBHOST_STORE");
    path = environment != nullptr && *environment != '\0' ? environment : "devices.ini";
  }
  return std::filesystem::absolute(path).lexically_normal();
}

bool openStore(StoreFile& store, bool createMissing, const CommandContext& context) {
  std::string error;
  if (store.load(createMissing, error)) return true;
  std::fprintf(context.err, "dobhost: %s\n", error.c_str());
  return false;
}

DeviceConfiguration* findDevice(HostStore& store, const std::string& key) {
  if (const auto id = parseInt(key)) {
    if (DeviceConfiguration* device = store.findDevice(*id)) return device;
  }
  return store.findDeviceByName(cp1250(key));
}

const DeviceConfiguration* openDevice(StoreFile& store, const Options& options, const CommandContext& context,
                                      int& status) {
  if (!openStore(store, false, context)) {
    status = kExitFiles;
    return nullptr;
  }
  const DeviceConfiguration* device = findDevice(store.store(), optionOr(options, "device"));
  if (device == nullptr) {
    std::fprintf(context.err, "dobhost: no device configuration '%s' in %s\n", optionOr(options, "device").c_str(),
                 store.file().c_str());
    status = kExitUsage;
  }
  return device;
}

// The words of a result whose settings the store file could not keep.
const char* const kSettingsNotStored = "nie zapisano ustawień urządzenia";

// Says that `what` could not be written to the store file, naming the file and the reason (`failure`).
void sayNotStored(const char* what, const std::string& failure, StoreUpdate kind, const CommandContext& context) {
  if (kind == StoreUpdate::Refused) {
    std::fprintf(context.err, "dobhost: %s were refused by the store: %s\n", what, failure.c_str());
    return;
  }
  std::fprintf(context.err, "dobhost: %s could not be written: %s; they are lost (%s, then run the command again)\n",
               what, failure.c_str(),
               kind == StoreUpdate::Busy ? "wait until that process has written the store"
                                         : "make the file writable or free the disk");
}

namespace {

// A word as a POSIX shell reads it back: as it is where it holds only characters no shell gives a meaning, else in
// single quotes, a quote in it as '\''.
std::string shellWord(const std::string& word) {
  const bool plain = !word.empty() && word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                             "0123456789/._-+=:,@%") == std::string::npos;
  if (plain) return word;
  std::string quoted = "'";
  for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

void sayReplacedField(const std::string& replaced, int32_t device, const Options& options,
                      const CommandContext& context) {
  std::string shows = "dobhost devices --device " + std::to_string(device);
  if (options.count("store")) shows += " --store " + shellWord(storePath(options).string());
  std::fprintf(context.err, "dobhost: warning: %s; what the store holds now: %s\n", replaced.c_str(), shows.c_str());
}

void sayReplacedFields(HostConfiguration& configuration, const Options& options, const CommandContext& context) {
  for (const std::string& replaced : configuration.takeReplacedFields()) {
    sayReplacedField(replaced, configuration.current().id, options, context);
  }
}

void sayDeviceBusy(const DeviceConfiguration& device, const dob::os::LockHolder& holder, const char* what,
                   const CommandContext& context) {
  std::string who;
  if (holder.pid > 0 && !holder.running) {
    who = " (the device program of an interrupted operation started by process " + std::to_string(holder.pid) + ", " +
          holder.program + ", which has ended)";
  } else if (holder.pid > 0) {
    who = " (process " + std::to_string(holder.pid) + ", " + holder.program + ")";
  }
  std::fprintf(context.err, "dobhost: device %d is busy: %s%s works on it; nothing was done - run the command again "
                            "once it has ended\n", device.id, what, who.c_str());
}

int sayStoreNotUpdated(StoreUpdate update, const std::string& error, const CommandContext& context) {
  std::fprintf(context.err, "dobhost: %s%s\n", error.c_str(),
               update == StoreUpdate::Busy ? "; nothing was stored - run the command again once it has ended" : "");
  return update == StoreUpdate::Refused ? kExitUsage : kExitFiles;
}

int runOperation(const Options& options, const CommandContext& context, Operation operation, int32_t argument,
                 const Prepare& prepare, const Afterwards& afterwards, const Summarised& summarised) {
  StoreFile store(storePath(options));
  int status = kExitOk;
  const DeviceConfiguration* device = openDevice(store, options, context, status);
  if (device == nullptr) return status;
  if (!driverHasOperation(options, *device, operation, argument, context)) return kExitUsage;
  CommandView view(context, optionOr(options, "answer", "default"));
  DriverSession session(store, device->id, view);
  std::string error;
  Preparation preparation{session, store.store(), *device,
                          findKnownDriver(optionOr(options, "driver", utf8(device->driver))), std::nullopt};
  if (prepare && !prepare(preparation, error)) {
    std::fprintf(context.err, "dobhost: %s\n", error.c_str());
    return kExitFiles;
  }
  if (preparation.finished) return *preparation.finished;
  dob::com::ComPtr<IUnknown> driver;
  auto driverOptions = options;
  driverOptions.emplace("driver", utf8(device->driver));
  const KnownDriver* known = nullptr;
  if (!createDriver(driverOptions, context, driver, known)) return kExitNoDriver;
  session.giveHostVatIds(known->mapsGoodsVat);
  OperationResult result;
  if (known->printer) {
    // The call only queues the request; releasing the driver waits until it has been carried out.
    const HRESULT queued = session.request(driver.get(), operation, argument);
    driver = nullptr;
    result = session.outcome(queued);
  } else {
    result = session.run(driver.get(), operation, argument);
    driver = nullptr;
  }
  const int afterStatus = afterwards ? afterwards(session) : kExitOk;
  sayReplacedFields(session.configuration(), options, context);
  const bool settingsLost = sayLostSettings(session, result, context);
  sayNothingWentThrough(operation, session, result, context);
  printSummary(result, session, context);
  if (handsGoods(operation)) sayRefusalCauses(session.status(), context);
  const int summarisedStatus = summarised ? summarised(session, result, *device) : kExitOk;
  if (!session.saveResults(error)) {
    std::fprintf(context.err, "dobhost: %s\n", error.c_str());
    return kExitFiles;
  }
  if (settingsLost || summarisedStatus == kExitFiles) return kExitFiles;
  if (result.exitStatus() != kExitOk) return result.exitStatus();
  if (sayNotAllowed(operation, argument, result, context)) return kExitUsage;
  return afterStatus != kExitOk ? afterStatus : summarisedStatus;
}

int runDialogCall(const Options& options, const CommandContext& context,
                  const std::function<int(DobUFDrvDlg&, const DialogCall&)>& call) {
  StoreFile store(storePath(options));
  int status = kExitOk;
  const DeviceConfiguration* device = openDevice(store, options, context, status);
  if (device == nullptr) return status;
  dob::com::ComPtr<DobUFDrvDlg> dialog;
  std::string error;
  const auto installed = context.models();
  const HRESULT hr = createDeviceDialog(*device, installed, dialog, error);
  if (FAILED(hr)) {
    std::fprintf(context.err, "dobhost: the dialogs of the %s driver cannot be had: %s (%08X)\n",
                 utf8(device->driver).c_str(), error.c_str(), static_cast<unsigned>(hr));
    return kExitNoDriver;
  }
  auto operationOptions = options;
  operationOptions["device"] = std::to_string(device->id);
  DialogCall dialogCall(store, device->id, [&](Operation operation, int32_t argument) {
    return runOperation(operationOptions, context, operation, argument) == kExitOk ? S_OK : E_FAIL;
  });
  if (FAILED(dialogCall.advise(dialog.get()))) {
    std::fprintf(context.err, "dobhost: the dialog object refused the host's objects\n");
    return kExitNoDriver;
  }
  const int called = call(*dialog, dialogCall);
  sayReplacedFields(dialogCall.configuration(), options, context);
  return called;
}

}  // namespace dob::host::commandline
