#include "host/commands.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <algorithm>
#include <optional>

#include "configlibs/directprinterconfig/recordlayout.h"
#include "framework/config/devicefilesfound.h"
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
#include "platform/ui/print.h"

namespace dob::host {

namespace {

namespace receipt = dob::schemas::receipt;

struct OptionSpec {
  const char* name;      // without the leading "--"
  const char* argument;  // nullptr for a flag
  const char* help;
  bool repeatable = false;  // given more than once: the values one a line, in order
  bool required = false;    // the command cannot run without it (and without a value)
};

struct CommandSpec {
  const char* name;
  const char* summary;
  std::vector<OptionSpec> options;
  int (*run)(const std::map<std::string, std::string>& options, const CommandContext& context);
};

const OptionSpec kStoreOption{"store", "FILE", "the device configuration file (default $DOBHOST_STORE or ./devices.ini)"};
const OptionSpec kDeviceOption{"device", "ID|NAME", "the device configuration to use"};
const OptionSpec kDeviceRequired{"device", "ID|NAME", "the device configuration to use", false, true};
const OptionSpec kDriverOption{"driver", "NAME",
                               "the driver class: VidUZ (cash registers), DodAZ (label scales), ZovED (fiscal "
                               "printers) or Thermal (direct fiscal printers) (default: the device's)"};
const OptionSpec kAnswerOption{"answer", "yes|no|default", "how to answer the driver's questions (default: default)"};
const OptionSpec kGoodsOption{"goods", "FILE", "the goods file (semicolon-separated UTF-8, see README.md)", false, true};
const OptionSpec kEncodingOption{"encoding", "utf8|cp1250",
                                 "the file's encoding: utf8 (the default) or cp1250 (Windows-1250, as a Windows back "
                                 "office writes it)"};
// An argument in brackets may be left out.
const OptionSpec kFactoryOption{"factory", "[COMPUTER]",
                                "take the driver object from the driver factory (on COMPUTER over SSH), shared with "
                                "the other hosts that ask it"};

std::string utf8(const std::string& cp1250) { return dob::text::cp1250ToUtf8(cp1250); }
std::string cp1250(const std::string& utf8Text) { return dob::text::utf8ToCp1250(utf8Text); }

std::string optionOr(const std::map<std::string, std::string>& options, const std::string& name,
                     const std::string& fallback = std::string()) {
  const auto found = options.find(name);
  return found == options.end() ? fallback : found->second;
}

// The encoding --encoding names (checked with the command line).
FileEncoding fileEncoding(const std::map<std::string, std::string>& options) {
  return parseFileEncoding(optionOr(options, "encoding", "utf8")).value_or(FileEncoding::Utf8);
}

std::filesystem::path storePath(const std::map<std::string, std::string>& options) {
  std::string path = optionOr(options, "store");
  if (path.empty()) {
    const char* environment = std::getenv("DOBHOST_STORE");
    path = environment != nullptr && *environment != '\0' ? environment : "devices.ini";
  }
  return std::filesystem::absolute(path).lexically_normal();
}

// Reads the store; a missing file is an error unless `createMissing`.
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
bool createDriver(const std::map<std::string, std::string>& options, const CommandContext& context,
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

// Refuses an operation the device's driver class does not have, saying so, before the driver is made.
bool driverHasOperation(const std::map<std::string, std::string>& options, const DeviceConfiguration& device,
                        Operation operation, const CommandContext& context) {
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
  const bool printing = operation == Operation::PrintDocument || operation == Operation::FiscalReport;
  const bool keepsGoods = operation == Operation::SendGoods || operation == Operation::DeleteGoods;
  if (printing && !known->printer) {
    std::fprintf(context.err, "dobhost: the %s driver (%s) prints no fiscal documents\n", known->name, known->purpose);
    return false;
  }
  if (keepsGoods && known->printer) {
    std::fprintf(context.err, "dobhost: the %s driver (%s) keeps no goods in the device; check goods with "
                              "check-goods\n", known->name, known->purpose);
    return false;
  }
  return true;
}

// The command that records the user's verdict on the document `number` of the device, as the user runs it (with the
// store the command was given, and the document's file where it is known).
std::string verdictCommand(int32_t device, const std::string& number, const std::filesystem::path& document,
                           const std::map<std::string, std::string>& options, const char* answers = "yes|no") {
  std::string command = "dobhost receipt-outcome --device " + std::to_string(device) + " --number \"" +
                        utf8(number) + "\" --registered " + answers;
  if (!document.empty()) command += " --document \"" + document.string() + "\"";
  if (options.count("store") != 0) command += " --store \"" + storePath(options).string() + "\"";
  return command;
}

// Once a print has ended, the documents the device's receipt journal leaves unresolved (the printer could not tell
// whether it registered them), each with the command that records what the printer's copy shows: the printed one
// when the driver gave no answer for it (else the job was refused before it started, and its refusal said why),
// and every other one the printer could not settle on the way. A document refused because the printer registered its
// contents under its number on another day gets the command that records it as that sale, with the printed file.
void sayUnsettled(const DeviceConfiguration& device, const OutcomeLedger& printed, bool answered,
                  const std::vector<StatusLine>& said, const std::map<std::string, std::string>& options,
                  const CommandContext& context) {
  const auto driverSaid = [&](bool (*refusal)(const std::string&, uint32_t)) {
    return std::any_of(said.begin(), said.end(), [&](const StatusLine& line) {
      return refusal(device.driver, static_cast<uint32_t>(line.code));
    });
  };
  // A printer driver refuses a document under a number its journal holds for another one: the unresolved document
  // of that number is the other one, and the printed file's contents must not answer for it.
  const bool anotherUnderItsNumber = driverSaid(refusesAnotherUnderItsNumber);
  if (!answered && driverSaid(refusesForAnotherIssueDate)) {
    std::fprintf(context.out,
                 "Dokument \"%s\" o tej samej tre\xC5\x9B" "ci drukarka zarejestrowa\xC5\x82" "a z inn\xC4\x85 "
                 "dat\xC4\x85 wystawienia. Je\xC5\x9Bli to ta sama sprzeda\xC5\xBC, zapisz to: %s; je\xC5\x9Bli nie, "
                 "nadaj temu dokumentowi w\xC5\x82" "asny numer\n",
                 utf8(printed.number).c_str(), verdictCommand(device.id, printed.number, printed.document, options,
                                                              "yes").c_str());
  }
  const std::filesystem::path file = receiptJournalOf(device);
  if (file.empty()) return;
  const receipt::Journal journal(file);
  std::vector<std::string> numbers;
  // Whether the printed file is the journal's document of its number: a record of what was handed over of it that
  // names other contents (the same goods with other dates: another day's print) is no print of this file.
  bool printedIsIt = true;
  for (const receipt::Document& document : journal.unconfirmed()) {
    if (!receipt::isUnresolved(document.state)) continue;
    const std::string recorded = journal.numberOf(document.identity);
    const std::string number = recorded.empty() ? document.identity : recorded;
    if (std::find(numbers.begin(), numbers.end(), number) == numbers.end()) numbers.push_back(number);
    const std::optional<receipt::HandedOver> handedOver = journal.contentsOf(document.identity);
    if (number == printed.number && handedOver && handedOver->identity != printed.identity) printedIsIt = false;
  }
  for (const std::string& number : numbers) {
    if (number == printed.number && !answered && !anotherUnderItsNumber && printedIsIt) {
      std::fprintf(context.out,
                   "Rejestracja fiskalna dokumentu: nieustalona (sterownik nie poda\xC5\x82 wyniku). Sprawd\xC5\xBA "
                   "kopi\xC4\x99 w drukarce i zapisz wynik: %s\n",
                   verdictCommand(device.id, number, printed.document, options).c_str());
    } else if (number != printed.number || anotherUnderItsNumber || !printedIsIt) {
      std::fprintf(context.out,
                   "Rejestracja fiskalna dokumentu \"%s\" z wcze\xC5\x9Bniejszego wydruku: nieustalona. Sprawd\xC5\xBA "
                   "jego kopi\xC4\x99 w drukarce i zapisz wynik: %s\nDo wyniku mo\xC5\xBCna do\xC5\x82\xC4\x85"
                   "czy\xC4\x87 tylko plik tamtego dokumentu; plik innego nie zostanie przyj\xC4\x99ty.\n",
                   utf8(number).c_str(), verdictCommand(device.id, number, {}, options).c_str());
    }
  }
}

// "Wynik: <type> (<text>), ..." ; an operation that ended without a text shows its type alone.
void printSummary(const OperationResult& result, DriverSession& session, const CommandContext& context) {
  const std::string text = result.text.empty() ? std::string() : " (" + utf8(result.text) + ")";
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

// Reads the store and finds the device the options name; nullptr with the exit status, said, when either fails.
const DeviceConfiguration* openDevice(StoreFile& store, const std::map<std::string, std::string>& options,
                                      const CommandContext& context, int& status) {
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

// The operations that hand the driver a goods list.
bool handsGoods(Operation operation) {
  return operation == Operation::SendGoods || operation == Operation::DeleteGoods ||
         operation == Operation::ChangePrices || operation == Operation::CheckGoods;
}

// The words of a result whose settings the store file could not keep.
constexpr const char* kSettingsNotStored = "nie zapisano ustawień urządzenia";

// Says that `what` could not be written to the store file, naming the file and the reason (`failure`).
void sayNotStored(const char* what, const std::string& failure, const CommandContext& context) {
  std::fprintf(context.err, "dobhost: %s could not be written: %s; they are lost (make the file writable or free the "
                            "disk, then run the command again)\n",
               what, failure.c_str());
}

// The settings the driver handed back (its settings bytes, the plug-in's record in them, the maps) that the store
// file could not keep are lost: said with the file and the reason, and the operation counts as failed whatever
// the driver ended with. True when that happened.
bool sayLostSettings(DriverSession& session, OperationResult& result, const CommandContext& context) {
  const std::string failure = session.configuration().storeFailure();
  if (failure.empty()) return false;
  sayNotStored("the device's settings that the driver handed back", failure, context);
  if (!isFailureType(result.type)) {
    result.type = 128;
    result.text = cp1250(kSettingsNotStored);
  }
  return true;
}

// Runs one driver operation for the device the options name, with `prepare` setting the session's files.
int runOperation(const std::map<std::string, std::string>& options, const CommandContext& context,
                 Operation operation, int32_t argument, const Prepare& prepare = nullptr,
                 const Afterwards& afterwards = nullptr) {
  StoreFile store(storePath(options));
  int status = kExitOk;
  const DeviceConfiguration* device = openDevice(store, options, context, status);
  if (device == nullptr) return status;
  if (!driverHasOperation(options, *device, operation, context)) return kExitUsage;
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
  const bool settingsLost = sayLostSettings(session, result, context);
  printSummary(result, session, context);
  if (handsGoods(operation)) sayRefusalCauses(session.status(), context);
  if (operation == Operation::PrintDocument && result.ended) {
    sayUnsettled(*device, session.documentLedger(), session.documentRegistrations() > 0, session.status().lines(),
                 options, context);
  }
  bool answerNotStored = false;
  if (operation == Operation::PrintDocument && session.documentRegistrations() > 0) {
    const AnswerSaid said =
        answerSaid(session.documentRegistered(), session.documentLedger().file, session.documentStoreError());
    std::fprintf(context.out, "%s\n", said.line.c_str());
    if (!said.notStored.empty()) std::fprintf(context.err, "dobhost: %s\n", said.notStored.c_str());
    answerNotStored = !said.notStored.empty();
  }
  if (!session.saveResults(error)) {
    std::fprintf(context.err, "dobhost: %s\n", error.c_str());
    return kExitFiles;
  }
  if (settingsLost || answerNotStored) return kExitFiles;
  // A list of which nothing got through has failed, whatever type the driver ended with.
  const int32_t failures = session.status().failures();
  if (handsGoods(operation) && result.exitStatus() == kExitOk && session.status().successes() == 0 && failures > 0) {
    std::fprintf(context.err, "dobhost: no goods went through: %d refused\n", failures);
    return kExitOperationFailed;
  }
  return result.exitStatus() == kExitOk ? afterStatus : result.exitStatus();
}

// How the host looks at a goods list before the driver gets it (goodscheck.h).
enum class GoodsUse { Sent, Repriced, Checked, Deleted };

// Says once, for a list being sent, which filled columns reach nothing of the device (goodscolumns.h): each with
// how many goods fill it. Nothing is said where the device's model cannot be read.
void sayColumnsReachingNothing(const std::vector<GoodsRecord>& goods, const std::string& file,
                               const DeviceConfiguration& device, const CommandContext& context) {
  const auto installed = context.models();
  ModelDescription model;
  std::string why;
  if (!describeModel(device.model, device.driver, installed, model, why)) return;
  std::string columns;
  for (const ColumnReachingNothing& column : columnsReachingNothing(goods, model, device)) {
    columns += (columns.empty() ? "" : ", ") + column.column + " (" + std::to_string(column.goods) + " goods" +
               (column.hint.empty() ? std::string() : "; " + column.hint) + ")";
  }
  if (columns.empty()) return;
  std::fprintf(context.err, "dobhost: warning: columns of %s that reach nothing of %s: %s; the goods are sent "
                            "without them (host/README.md says which columns reach each device)\n",
               file.c_str(), utf8(device.model).c_str(), columns.c_str());
}

// --goods FILE for an operation that hands the driver goods: an empty file is refused; the goods the host can tell
// are wrong (an unknown VAT rate, unless deleting; when sent or re-priced, a PLU code given twice) are refused
// before the driver runs. A list being sent is told which of its columns reach nothing of the device.
Prepare goodsFrom(const std::map<std::string, std::string>& options, GoodsUse use, const CommandContext& context) {
  const std::string file = optionOr(options, "goods");
  const FileEncoding encoding = fileEncoding(options);
  return [file, use, encoding, &context](Preparation& p, std::string& error) {
    if (file.empty()) return error = "--goods FILE is required", false;
    std::vector<GoodsRecord> goods;
    if (!loadGoodsFile(file, p.lists.vat, goods, error, encoding)) return false;
    if (goods.empty()) return error = file + ": no goods in the file (a header line, then a line per goods)", false;
    if (use == GoodsUse::Sent) sayColumnsReachingNothing(goods, file, p.device, context);
    const bool kept = use == GoodsUse::Sent || use == GoodsUse::Repriced;
    GoodsCheckRules rules{&p.lists.vat, &p.device.vatMap, p.known != nullptr && p.known->mapsGoodsVat, kept,
                          use != GoodsUse::Deleted};
    // The model's positions explain the refusals the driver gives no reason for.
    ModelDescription model;
    std::string unread;
    if (describeModel(p.device.model, p.device.driver, context.models(), model, unread)) {
      rules.model = &model;
      rules.modelName = p.device.model;
      if (use == GoodsUse::Sent && !namesDefaultUnit(p.device.settings)) {
        rules.unitMap = &p.device.unitMap;
        rules.units = &p.lists.units;
      }
    }
    GoodsCheck check = checkGoodsList(std::move(goods), rules);
    for (const GoodsRefusal& refusal : check.refused)
      p.session.status().refuseGoods(refusal.id, refusal.name, refusal.text);
    p.session.status().setRefusalNotes(std::move(check.notes));
    p.session.progress().expect(static_cast<int32_t>(check.accepted.size()));
    p.session.useGoods(std::move(check.accepted));
    return true;
  };
}


// ---- the driver's dialogs ----

// One call of the device's dialog object with the host's objects advised; the dialog's driver operations run
// as commands of this device do. `call` answers what the command exits with.
int runDialogCall(const std::map<std::string, std::string>& options, const CommandContext& context,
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
  return call(*dialog, dialogCall);
}

// configure --dialog: the driver's configuration sheet; OK saves through the host. What the dialogs saved that the
// store file could not keep is lost: said with the file and the reason, whatever the dialog answered, and the
// command fails as an operation whose settings were lost does.
int configureWithDialog(const std::map<std::string, std::string>& options, const CommandContext& context) {
  return runDialogCall(options, context, [&](DobUFDrvDlg& dialog, const DialogCall& call) {
    VARIANT_BOOL saved = 0;
    const HRESULT hr = dialog.Konfiguruj(&saved);
    if (const std::string failure = call.storeFailure(); !failure.empty()) {
      sayNotStored("the device's configuration that the dialog saved", failure, context);
      std::fprintf(context.out, "Wynik: %s (%s)\n", utf8(statusTypeWord(128)).c_str(), kSettingsNotStored);
      return static_cast<int>(kExitFiles);
    }
    if (FAILED(hr)) {
      std::fprintf(context.err, "dobhost: the configuration dialog failed: %08X\n", static_cast<unsigned>(hr));
      return static_cast<int>(kExitOperationFailed);
    }
    if (hr == S_FALSE) {  // the dialog library could not take the configuration, and has said why
      std::fprintf(context.err, "dobhost: the configuration dialog could not be shown\n");
      return static_cast<int>(kExitOperationFailed);
    }
    std::fprintf(context.out, "%s\n", saved != 0 ? "Konfiguracja zapisana" : "Konfiguracja nie została zmieniona");
    return static_cast<int>(kExitOk);
  });
}

// print-config: the driver's printout of the configuration, on a printer chosen in the print dialog or, with
// --pdf, into a PDF file without a dialog.
int commandPrintConfig(const std::map<std::string, std::string>& options, const CommandContext& context) {
  int32_t sections = 0xFFFF;
  if (options.count("sections")) {
    const std::string& text = options.at("sections");
    char* end = nullptr;
    const long mask = std::strtol(text.c_str(), &end, 0);  // decimal, or 0x... hexadecimal
    if (text.empty() || *end != '\0' || mask < 0 || mask > 0xFFFF) {
      std::fprintf(context.err, "dobhost: --sections: expected a number from 0 to 0xFFFF\n");
      return kExitUsage;
    }
    sections = static_cast<int32_t>(mask);
  }
  const std::string pdf = optionOr(options, "pdf");
  std::string pdfError;
  dob::ui::PrintDialogRunner previous;
  const bool toFile = options.count("pdf") != 0;
  if (toFile) {
    if (pdf.empty()) {
      std::fprintf(context.err, "dobhost: --pdf: expected a file name\n");
      return kExitUsage;
    }
    const std::string path = std::filesystem::absolute(pdf).lexically_normal().string();
    // The file takes its name by a rename once the printout ended well, which a folder in its place refuses
    // only after the whole printout: refused here, with the reason.
    std::error_code ignored;
    if (std::filesystem::is_directory(path, ignored)) {
      std::fprintf(context.err, "dobhost: --pdf: %s is a folder; name a file (e.g. %s)\n", path.c_str(),
                   (std::filesystem::path(path) / "konfiguracja.pdf").c_str());
      return kExitUsage;
    }
    previous = dob::ui::setPrintDialogRunner([path, &pdfError](const dob::ui::PrintRequest&) {
      return dob::ui::pdfPrintSurface(path, pdfError);
    });
  }
  const int status = runDialogCall(options, context, [&](DobUFDrvDlg& dialog, const DialogCall&) {
    VARIANT_BOOL printed = 0;
    const HRESULT hr = dialog.DrukujKonfiguracje2(sections, &printed);
    if (FAILED(hr) || printed == 0) {
      std::fprintf(context.err, "dobhost: the configuration was not printed%s%s\n", pdfError.empty() ? "" : ": ",
                   pdfError.c_str());
      return static_cast<int>(kExitOperationFailed);
    }
    if (toFile) {
      std::fprintf(context.out, "Wydruk konfiguracji zapisany w pliku %s\n",
                   std::filesystem::absolute(pdf).lexically_normal().c_str());
    } else {
      std::fprintf(context.out, "Konfiguracja wydrukowana\n");
    }
    return static_cast<int>(kExitOk);
  });
  if (toFile) dob::ui::setPrintDialogRunner(std::move(previous));
  return status;
}

// report --periodic --dialog: the driver's period dialog, which saves the period and asks the host's
// operations to run the report.
int periodicReportWithDialog(const std::map<std::string, std::string>& options, const CommandContext& context,
                             int32_t number) {
  return runDialogCall(options, context, [&](DobUFDrvDlg& dialog, const DialogCall& call) {
    const HRESULT hr = dialog.FunkcjaSpecjalna(number);
    if (FAILED(hr) || hr == S_FALSE) {
      // Once the driver ran the report, its messages above say what became of it (a printer may have made a report
      // it did not confirm): only a report the driver was never asked for was surely not made.
      std::fprintf(context.err,
                   call.driverCalls() == 0 ? "dobhost: the periodic report was not made: %08X\n"
                                           : "dobhost: the periodic report failed: %08X (the messages above say what "
                                             "became of it)\n",
                   static_cast<unsigned>(hr));
      return static_cast<int>(kExitOperationFailed);
    }
    // The dialog answers S_OK for a Cancel as for a report it had the driver make: only the driver's call
    // tells them apart. A cancelled report was not made, as an operation the user aborted.
    if (call.driverCalls() == 0) {
      std::fprintf(context.err, "dobhost: the periodic report was cancelled; no report was made\n");
      return static_cast<int>(kExitOperationFailed);
    }
    return static_cast<int>(kExitOk);
  });
}

// ---- commands ----

int commandDrivers(const std::map<std::string, std::string>&, const CommandContext& context) {
  std::fprintf(context.out, "Drivers:\n");
  for (const auto& driver : registeredDrivers()) {
    std::fprintf(context.out, "  %-6s %s  %s\n", driver.name.c_str(), driver.clsid.c_str(),
                 driver.server.empty() ? "(not registered)" : driver.server.c_str());
  }
  std::fprintf(context.out, "Installed models:\n");
  const auto models = installedModels();
  if (models.empty()) std::fprintf(context.out, "  (none)\n");
  for (const auto& model : models) {
    std::fprintf(context.out, "  %s%s%s  (kind %s, card %s, version %s)%s%s\n", utf8(model.model).c_str(),
                 model.producer.empty() ? "" : "|", utf8(model.producer).c_str(), utf8(model.kindFolder).c_str(), model.cardClsid.c_str(),
                 model.version.c_str(), model.descriptor.empty() ? "" : "  ", utf8(model.descriptor).c_str());
  }
  return kExitOk;
}

int commandDevices(const std::map<std::string, std::string>& options, const CommandContext& context) {
  StoreFile store(storePath(options));
  if (!openStore(store, false, context)) return kExitFiles;
  for (const auto& d : store.store().devices) {
    std::fprintf(context.out, "%d  %s  model %s  medium %s  data %s\n", d.id, utf8(d.name).c_str(),
                 utf8(d.model).c_str(), utf8(d.medium).c_str(), utf8(d.dataFolder).c_str());
  }
  return kExitOk;
}

// A map the command line gives names host ids of the host's lists ([vat], [prices], [units], [other], [groups]): an
// id a list lacks is refused, naming it, since the driver would take the position for a rate, price or unit the host
// never hands over (a device price the host has no price for goes out as nothing, and its goods are refused).
bool checkMapIds(const std::map<std::string, std::string>& options, const DeviceConfiguration& device,
                 const HostStore& lists, std::string& error) {
  for (const DeviceMapKind& m : deviceMapKinds()) {
    if (!options.count(m.option)) continue;
    for (const MapEntry& entry : device.*m.field) {
      std::vector<int32_t> ids{entry.hostId};
      // A department map's second id is a group; 0 names none.
      if (m.withSecondId && entry.secondHostId != 0) ids.push_back(entry.secondHostId);
      for (const int32_t id : ids) {
        if (findEntry(lists.*m.list, id) != nullptr) continue;
        std::string known;
        for (const HostEntry& e : lists.*m.list) known += (known.empty() ? "" : ", ") + std::to_string(e.id);
        error = std::string("--") + m.option + ": position " + std::to_string(entry.position) + " names id " +
                std::to_string(id) + ", which the [" + m.section + "] list of the store lacks (" +
                (known.empty() ? std::string("the list is empty") : "its ids: " + known) + ")";
        return false;
      }
    }
  }
  return true;
}

bool applyConfigureOptions(const std::map<std::string, std::string>& options, DeviceConfiguration& device,
                           std::string& error) {
  struct TextOption { const char* name; std::string DeviceConfiguration::*field; bool folder; };
  static const TextOption kTexts[] = {
      {"name", &DeviceConfiguration::name, false},         {"model", &DeviceConfiguration::model, false},
      {"medium", &DeviceConfiguration::medium, false},     {"computer", &DeviceConfiguration::computer, false},
      {"help-file", &DeviceConfiguration::helpFile, false}, {"data", &DeviceConfiguration::dataFolder, true},
      {"driver", &DeviceConfiguration::driver, false},
      {"driver-folder", &DeviceConfiguration::driverFolder, true},
      {"company-folder", &DeviceConfiguration::companyFolder, true}};
  for (const auto& option : kTexts) {
    if (!options.count(option.name)) continue;
    std::string value = options.at(option.name);
    if (option.folder && !value.empty()) value = std::filesystem::absolute(value).lexically_normal().string();
    device.*option.field = cp1250(value);
  }
  for (const DeviceMapKind& map : deviceMapKinds()) {
    if (options.count(map.option) && !parseMap(options.at(map.option), map.withSecondId, device.*map.field)) {
      return error = std::string("--") + map.option + ": expected position:id[,position:id...]", false;
    }
  }
  struct FlagOption { const char* name; bool DeviceConfiguration::*field; };
  static const FlagOption kFlags[] = {{"dialogs", &DeviceConfiguration::dialogs},
                                      {"locked", &DeviceConfiguration::locked},
                                      {"network", &DeviceConfiguration::network},
                                      {"binary-dump", &DeviceConfiguration::binaryDump}};
  for (const auto& option : kFlags) {
    if (!options.count(option.name)) continue;
    const std::string& value = options.at(option.name);
    if (value != "0" && value != "1") return error = std::string("--") + option.name + ": expected 0 or 1", false;
    device.*option.field = value == "1";
  }
  for (const char* name : {"warehouse", "exempt-vat"}) {
    if (!options.count(name)) continue;
    const auto number = parseInt(options.at(name));
    if (!number) return error = std::string("--") + name + ": expected a number", false;
    (std::string(name) == "warehouse" ? device.warehouse : device.exemptVat) = *number;
  }
  return true;
}

// --device-record FILE: the device program's own record (the file the driver hands to the device program in the
// data folder, e.g. the test plug-in's "key=value" lines) put after the header of the settings bytes (store.h),
// its length in the header. An empty FILE removes the record.
constexpr size_t kMaxDeviceRecord = 7000;  // the driver reads back no more than this

// The header, its record length set, then the record.
void putDeviceRecord(std::vector<uint8_t>& settings, const std::string& record) {
  settings.resize(kSettingsHeaderSize);
  for (size_t i = 0; i < 4; ++i) settings[4 + i] = static_cast<uint8_t>(record.size() >> (8 * i));
  settings.insert(settings.end(), record.begin(), record.end());
}

int applyDeviceRecord(const std::map<std::string, std::string>& options, DeviceConfiguration& device,
                      const CommandContext& context) {
  if (!options.count("device-record")) return kExitOk;
  if (!hasSettingsHeader(device.settings)) {
    std::fprintf(context.err, "dobhost: --device-record: the device has no settings header of the driver yet; run "
                              "an operation first (e.g. dobhost test), after which the driver writes one\n");
    return kExitUsage;
  }
  const std::string file = options.at("device-record");
  std::error_code ec;
  const auto record = file.empty() ? std::optional<std::string>("") : dob::os::readWholeFile(file, ec);
  if (!record) {
    std::fprintf(context.err, "dobhost: --device-record: %s: %s\n", file.c_str(), ec.message().c_str());
    return kExitFiles;
  }
  if (record->size() > kMaxDeviceRecord) {
    std::fprintf(context.err, "dobhost: --device-record: %zu bytes; the driver keeps at most %zu\n", record->size(),
                 kMaxDeviceRecord);
    return kExitUsage;
  }
  putDeviceRecord(device.settings, *record);
  return kExitOk;
}

// The model must be one the drivers have installed: a typing error is refused here, not by the first operation.
// The model is found with its letter case aside and kept as the installed model names itself, which is how the
// driver looks it up.
bool checkModel(std::string& model, const CommandContext& context) {
  const auto installed = context.models();
  if (const InstalledModelEntry* entry = findInstalledModel(installed, model)) {
    model = installedModelName(*entry);
    return true;
  }
  std::fprintf(context.err, "dobhost: --model: '%s' is not an installed model", utf8(model).c_str());
  if (installed.empty()) {
    std::fprintf(context.err, "; no model is installed: register a driver first (e.g. %s -RegServer)\n",
                 layoutPath("drivers/registerserver").c_str());
    return false;
  }
  std::fprintf(context.err, "; the installed models are:\n");
  for (const auto& entry : installed) std::fprintf(context.err, "  %s\n", utf8(installedModelName(entry)).c_str());
  return false;
}

// A device whose model changes keeps its maps only where the new model's positions are those they were made for;
// the others must be given again in the same command, or kept on purpose (--keep-maps). False, said, when the
// change is refused.
bool checkMapsOfNewModel(const DeviceConfiguration& before, const DeviceConfiguration& device,
                         const std::map<std::string, std::string>& options, const CommandContext& context) {
  if (dob::text::equalsNoCase1250(before.model, device.model)) return true;
  const auto installed = context.models();
  const std::vector<MapNotCarried> notCarried = mapsNotCarried(
      before, device, [&](const DeviceMapKind& kind) { return options.count(kind.option) != 0; }, installed);
  if (notCarried.empty()) return true;
  std::string lines;
  std::string give;
  for (const MapNotCarried& map : notCarried) {
    lines += std::string("\n  ") + map.kind->key + " = " + formatMap(device.*map.kind->field, map.kind->withSecondId) +
             ": " + map.why;
    give += std::string(give.empty() ? "" : " ") + "--" + map.kind->option + " POSITION:ID,...";
  }
  if (options.count("keep-maps")) {
    std::fprintf(context.out, "The maps made for %s are kept for %s as they are (--keep-maps):%s\n",
                 utf8(before.model).c_str(), utf8(device.model).c_str(), lines.c_str());
    return true;
  }
  std::fprintf(context.err,
               "dobhost: the device's model changes from %s to %s, whose positions these maps were not made "
               "for:%s\nNothing was stored. Give the maps for %s in the same command (%s), or keep them as they "
               "are with --keep-maps\n",
               utf8(before.model).c_str(), utf8(device.model).c_str(), lines.c_str(), utf8(device.model).c_str(),
               give.c_str());
  return false;
}

// A device whose model changes to one another plug-in serves: the record of settings the old plug-in kept after the
// driver's header (its port and speed, its own fields, laid out its own way) would be read by the new plug-in as its
// own. It is dropped, and said; the new plug-in starts from its own defaults. A record the command gives stays.
void dropOtherPluginsRecord(const DeviceConfiguration& before, DeviceConfiguration& device,
                            const std::map<std::string, std::string>& options, const CommandContext& context) {
  if (dob::text::equalsNoCase1250(before.model, device.model) || options.count("device-record")) return;
  if (!hasSettingsHeader(device.settings) || device.settings.size() == kSettingsHeaderSize) return;
  const auto installed = context.models();
  if (sameDevicePlugin(before.model, device.model, device.driver, installed)) return;
  const size_t bytes = device.settings.size() - kSettingsHeaderSize;
  putDeviceRecord(device.settings, "");
  std::fprintf(context.out,
               "The settings the device's plug-in kept for %s (%zu bytes: its port, its speed and its own fields) are "
               "dropped: the plug-in of %s starts from its own; set them with: dobhost plugin-config --device %d "
               "--set port=...\n",
               utf8(before.model).c_str(), bytes, utf8(device.model).c_str(), device.id);
}

// A device whose model (or unit map) this command sets, and whose model takes a goods' unit only through the unit map
// (unitmap.h), which it lacks: said, since the driver would refuse every goods sent to it for its unit.
void warnOfUnitMapNeeded(const DeviceConfiguration& device, const HostStore& lists,
                         const std::map<std::string, std::string>& options, const CommandContext& context) {
  if (!options.count("model") && !options.count("unit-map")) return;
  ModelDescription model;
  std::string why;
  if (!describeModel(device.model, device.driver, context.models(), model, why)) return;
  if (const std::string warning = unitMapNeeded(model, device, lists.units); !warning.empty())
    std::fprintf(context.err, "dobhost: warning: %s\n", warning.c_str());
}

// The driver of an installed model: the one whose driver key holds it (the device's own driver when several
// drivers install a model of that name and the device's is one of them).
std::string driverForModel(const DeviceConfiguration& device, const CommandContext& context) {
  const auto installed = context.models();
  std::string chosen;
  for (const InstalledModelEntry& entry : installed) {
    const std::string name = installedModelName(entry);
    const KnownDriver* driver = dob::text::equalsNoCase1250(name, device.model) ? driverOfModel(entry) : nullptr;
    if (driver == nullptr) continue;
    if (dob::text::equalsNoCase1250(driver->name, device.driver)) return device.driver;
    if (chosen.empty()) chosen = driver->name;
  }
  return chosen.empty() ? device.driver : chosen;
}

// A text of code page 1250 naming a folder (ending with '/'), as the user reads it: UTF-8, without the '/'.
std::string folderName(const std::string& folder) {
  std::string name = utf8(folder);
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  return name;
}

// A device whose data folder until now (`earlier`, not its new one) is not there any more: moved or removed with
// what it held, of which nothing is in the new folder. Said, naming the folder, so that a moved folder is given back
// to the device before its journals are missed.
void warnOfAFolderGone(const DeviceConfiguration& device, const std::string& earlier, const CommandContext& context) {
  if (earlier.empty() || earlier == device.dataFolder) return;
  std::error_code error;
  const std::filesystem::path place = utf8(earlier);
  if (std::filesystem::exists(place, error) || error) return;
  std::fprintf(context.err,
               "dobhost: warning: the device's data folder until now, %s, is not there (moved or removed): its "
               "journals (the sales not yet handed over, the receipts whose outcome is open) are not in its new data "
               "folder %s. If that folder was moved, give the device its new place (dobhost configure --device %d "
               "--data FOLDER) before the device's next operation\n",
               folderName(earlier).c_str(), folderName(device.dataFolder).c_str(), device.id);
}

// A device given a data folder made anew finds none of its files there: where its folder in its data folder until
// now (`earlier`), else in the drivers' own places, holds files of it (sales and journals not yet handed over), the
// user is warned, naming them, that the data folder moves only whole and what to give the device.
void warnOfFilesElsewhere(const DeviceConfiguration& device, const std::string& earlier, const CommandContext& context) {
  std::vector<std::string> places;
  if (!earlier.empty() && earlier != device.dataFolder) places.push_back(earlier);
  for (std::string& place : driversOwnDataFolders()) places.push_back(std::move(place));
  const std::optional<DeviceFilesFound> found = findDeviceFiles(device.id, places);
  if (!found) {
    warnOfAFolderGone(device, earlier, context);
    return;
  }
  std::string names;
  for (const std::string& name : found->files) names += (names.empty() ? "" : ", ") + utf8(name);
  if (found->count > found->files.size()) names += ", ... (" + std::to_string(found->count) + " files)";
  const std::string dataFolder = folderName(found->dataFolder);
  std::fprintf(context.err,
               "dobhost: warning: the device's files are in %s (%s), not in its new data folder %s. A data folder "
               "holds the sales and journals not yet handed over and moves only whole: if these are the device's, "
               "give it that data folder (dobhost configure --device %d --data %s), or move the folder %s "
               "whole to %s/%d before the device's next operation\n",
               folderName(found->deviceFolder).c_str(), names.c_str(), folderName(device.dataFolder).c_str(),
               device.id, dataFolder.c_str(), folderName(found->deviceFolder).c_str(),
               folderName(device.dataFolder).c_str(), device.id);
}

// The data folder is the user's choice: made (mode 0700) when it does not exist yet, and said so. For a device
// configured before (`earlier` is its data folder until now), a folder made anew, or one already there that holds
// no folder of the device, is checked for files of the device left elsewhere.
bool prepareDataFolder(const DeviceConfiguration& device, const std::optional<std::string>& earlier,
                       const CommandContext& context) {
  if (device.dataFolder.empty()) return true;
  const std::filesystem::path path = utf8(device.dataFolder);
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) {
    const bool moved = earlier && *earlier != device.dataFolder;
    if (moved && !std::filesystem::is_directory(path / std::to_string(device.id), error)) {
      warnOfFilesElsewhere(device, *earlier, context);
    }
    return true;
  }
  if (!dob::os::createFolderChainDurably(path, error) || error) {
    std::fprintf(context.err, "dobhost: the data folder %s cannot be made: %s\n", path.c_str(), error.message().c_str());
    return false;
  }
  std::fprintf(context.out, "Data folder %s made (mode 0700)\n", path.c_str());
  if (earlier) warnOfFilesElsewhere(device, *earlier, context);
  return true;
}

// Says which device a "COMn" medium is on this machine.
void describeMedium(const std::string& medium, const CommandContext& context) {
  if (!dob::serial::comPortNumber(medium)) return;
  std::string path;
  if (dob::serial::resolvePortName(medium, path)) return;
  std::fprintf(context.out, "%s is %s on this machine (change it with: dobhost port --name %s --path DEVICE)\n",
               medium.c_str(), path.c_str(), medium.c_str());
}

int commandConfigure(const std::map<std::string, std::string>& options, const CommandContext& context) {
  if (options.count("dialog")) return configureWithDialog(options, context);
  StoreFile store(storePath(options));
  if (!openStore(store, true, context)) return kExitFiles;
  HostStore& lists = store.store();
  DeviceConfiguration device;
  std::optional<DeviceConfiguration> before;  // a device configured before, as it was
  const std::string key = optionOr(options, "device");
  if (!key.empty()) {
    const DeviceConfiguration* existing = findDevice(lists, key);
    if (existing == nullptr) {
      std::fprintf(context.err, "dobhost: no device configuration '%s'\n", key.c_str());
      return kExitUsage;
    }
    device = *existing;
    before = *existing;
  } else {
    device.id = lists.nextDeviceId();
    device.dataFolder = cp1250((store.file().parent_path() / "data").string());
    device.warehouse = lists.warehouses.empty() ? 0 : lists.warehouses.front().id;
  }
  std::string error;
  if (!applyConfigureOptions(options, device, error) || !checkMapIds(options, device, lists, error)) {
    std::fprintf(context.err, "dobhost: %s\n", error.c_str());
    return kExitUsage;
  }
  if (const int status = applyDeviceRecord(options, device, context); status != kExitOk) return status;
  if (options.count("model") && !checkModel(device.model, context)) return kExitUsage;
  if (options.count("model") && !options.count("driver")) device.driver = driverForModel(device, context);
  if (before && !checkMapsOfNewModel(*before, device, options, context)) return kExitUsage;
  if (before) dropOtherPluginsRecord(*before, device, options, context);
  if (findKnownDriver(device.driver) == nullptr) {
    std::fprintf(context.err, "dobhost: --driver: expected %s\n", knownDriverNames().c_str());
    return kExitUsage;
  }
  const DeviceConfiguration* sameName = lists.findDeviceByName(device.name);
  if (device.name.empty() || (sameName != nullptr && sameName->id != device.id)) {
    std::fprintf(context.err, "dobhost: the device needs a name of its own (--name)\n");
    return kExitUsage;
  }
  const std::optional<std::string> earlierDataFolder =
      before ? std::optional<std::string>(before->dataFolder) : std::nullopt;  // its data folder until now
  if (!prepareDataFolder(device, earlierDataFolder, context)) return kExitFiles;
  if (DeviceConfiguration* existing = lists.findDevice(device.id)) *existing = device;
  else lists.devices.push_back(device);
  if (!store.save(error)) {
    std::fprintf(context.err, "dobhost: %s\n", error.c_str());
    return kExitFiles;
  }
  std::fprintf(context.out, "Device %d \"%s\" saved in %s\n", device.id, utf8(device.name).c_str(),
               store.file().c_str());
  describeMedium(device.medium, context);
  warnOfUnitMapNeeded(device, lists, options, context);
  const KnownDriver* known = findKnownDriver(device.driver);
  if (options.count("medium") && known != nullptr && !known->opensMedium && !device.medium.empty()) {
    // The universal drivers' plug-ins open the port of their own record, not the medium.
    std::fprintf(context.out, "The device's plug-in opens the port of its own configuration; set it to this medium "
                              "with: dobhost plugin-config --device %d --set port=%s\n",
                 device.id, utf8(device.medium).c_str());
  }
  return kExitOk;
}

// The values of an option given more than once, in order.
std::vector<std::string> listOption(const std::map<std::string, std::string>& options, const std::string& name) {
  std::vector<std::string> values;
  const auto found = options.find(name);
  if (found == options.end()) return values;
  size_t start = 0;
  for (size_t end; (end = found->second.find('\n', start)) != std::string::npos; start = end + 1)
    values.push_back(found->second.substr(start, end - start));
  values.push_back(found->second.substr(start));
  return values;
}

// plugin-config: the plug-in's configuration function (35) without its dialog. The plug-in sets the fields --set
// names on its own configuration form, keeps them in its record (which the driver hands back to the store) and
// lists every field; the tool then says which device each port named there is.
int commandPluginConfig(const std::map<std::string, std::string>& options, const CommandContext& context) {
  const std::vector<std::string> settings = listOption(options, "set");
  std::string error;
  if (!checkPluginSettings(settings, error)) {
    std::fprintf(context.err, "dobhost: %s\n", error.c_str());
    return kExitUsage;
  }
  {
    StoreFile store(storePath(options));
    int status = kExitOk;
    const DeviceConfiguration* device = openDevice(store, options, context, status);
    if (device == nullptr) return status;
    const KnownDriver* known = findKnownDriver(optionOr(options, "driver", utf8(device->driver)));
    if (known != nullptr && known->opensMedium) {
      std::fprintf(context.err, "dobhost: the %s driver (%s) speaks to the device itself and has no plug-in; its port "
                                "is the device's medium (configure --medium)\n", known->name, known->purpose);
      return kExitUsage;
    }
  }
  std::filesystem::path folder;
  const Prepare prepare = [&](Preparation& p, std::string& why) {
    folder = deviceDataFolder(p.device);
    if (folder.empty()) return why = "the device has no data folder (configure --data FOLDER)", false;
    return writePluginSettings(folder, settings, why);
  };
  const Afterwards afterwards = [&](DriverSession& session) {
    // A configuration function that ended with an error has said why; the file it left says nothing more.
    const bool failed = !session.status().ended() || isFailureType(session.status().finalType());
    if (removePluginSettings(folder)) {
      std::fprintf(context.err, "%s", failed ? "dobhost: the plug-in's configuration was not changed: the driver ended "
                                               "the configuration function with the error above\n"
                                             : "dobhost: the device's plug-in took no settings: it has no "
                                               "configuration form to set without a display\n");
      return static_cast<int>(kExitOperationFailed);
    }
    for (const std::string& port : portNamesListed(session.status().lines())) describeMedium(port, context);
    return static_cast<int>(kExitOk);
  };
  const int status =
      runOperation(options, context, Operation::SpecialFunction, kConfigurationFunction, prepare, afterwards);
  if (!folder.empty()) removePluginSettings(folder);  // never left for a later configuration, however this one ended
  return status;
}

// Shows, or with --path sets, the device path a port name "COMn" stands for (HKLM\Software\Dobmar\Ports).
int commandPort(const std::map<std::string, std::string>& options, const CommandContext& context) {
  const std::string name = optionOr(options, "name");
  if (!dob::serial::comPortNumber(name)) {
    std::fprintf(context.err, "dobhost: --name: expected a port name COM1 ... COM256\n");
    return kExitUsage;
  }
  if (options.count("path")) {
    const std::string path = options.at("path");
    if (path.empty() || path.front() != '/') {
      std::fprintf(context.err, "dobhost: --path: expected an absolute device path\n");
      return kExitUsage;
    }
    HKEY key = nullptr;
    LONG rc = RegCreateKeyExA(HKEY_LOCAL_MACHINE, dob::serial::kPortsRegistryKey, 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr);
    if (rc == ERROR_SUCCESS) {
      rc = RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                          static_cast<DWORD>(path.size() + 1));
      RegCloseKey(key);
    }
    if (rc != ERROR_SUCCESS) {
      std::fprintf(context.err, "dobhost: the registry cannot be written (error %ld)\n", static_cast<long>(rc));
      return kExitFiles;
    }
  }
  std::string path;
  if (const std::error_code error = dob::serial::resolvePortName(name, path)) {
    std::fprintf(context.err, "dobhost: %s: %s\n", name.c_str(), error.message().c_str());
    return kExitFiles;
  }
  std::fprintf(context.out, "%s is %s\n", name.c_str(), path.c_str());
  return kExitOk;
}

int commandTest(const std::map<std::string, std::string>& o, const CommandContext& c) {
  return runOperation(o, c, Operation::TestConnection, 0);
}
int commandParams(const std::map<std::string, std::string>& o, const CommandContext& c) {
  return runOperation(o, c, Operation::ReadParameters, 0);
}
int commandAutoconfigure(const std::map<std::string, std::string>& o, const CommandContext& c) {
  return runOperation(o, c, Operation::AutoConfigure, 0);
}
int commandSend(const std::map<std::string, std::string>& o, const CommandContext& c) {
  return runOperation(o, c, Operation::SendGoods, 0, goodsFrom(o, GoodsUse::Sent, c));
}
int commandDelete(const std::map<std::string, std::string>& o, const CommandContext& c) {
  return runOperation(o, c, Operation::DeleteGoods, 0, goodsFrom(o, GoodsUse::Deleted, c));
}
int commandReprice(const std::map<std::string, std::string>& o, const CommandContext& c) {
  return runOperation(o, c, Operation::ChangePrices, 0, goodsFrom(o, GoodsUse::Repriced, c));
}
int commandCheck(const std::map<std::string, std::string>& o, const CommandContext& c) {
  const std::string what = optionOr(o, "what", "all");
  if (what != "all" && what != "plu") {
    std::fprintf(c.err, "dobhost: --what: expected all or plu\n");
    return kExitUsage;
  }
  return runOperation(o, c, Operation::CheckGoods, what == "plu" ? sprPLUKodPLU : sprPLUWszystko,
                      goodsFrom(o, GoodsUse::Checked, c));
}

int commandImport(const std::map<std::string, std::string>& o, const CommandContext& c) {
  ImportSettings settings;
  const std::string mode = optionOr(o, "mode", "both");
  static const std::map<std::string, TRYB_IMPORT_PLU> kModes = {
      {"add", trybImportDodaj}, {"update", trybImportUaktualnij}, {"both", trybImportDodajUaktualnij}};
  if (!kModes.count(mode)) {
    std::fprintf(c.err, "dobhost: --mode: expected add, update or both\n");
    return kExitUsage;
  }
  settings.mode = kModes.at(mode);
  settings.from = cp1250(optionOr(o, "from"));
  settings.to = cp1250(optionOr(o, "to"));
  settings.all = settings.from.empty() && settings.to.empty();
  if (o.count("kinds")) {
    const auto kinds = parseInt(o.at("kinds"));
    if (!kinds || *kinds < 1 || *kinds > 255) {
      std::fprintf(c.err, "dobhost: --kinds: expected a mask 1-255 (1 goods, 2 services, 4 packaging, 8 sets)\n");
      return kExitUsage;
    }
    settings.kinds = static_cast<uint8_t>(*kinds);
  }
  const std::string file = optionOr(o, "goods");
  const FileEncoding encoding = fileEncoding(o);
  const int status = runOperation(o, c, Operation::ImportGoods, 0, [&](Preparation& p, std::string& error) {
    if (file.empty()) return error = "--goods FILE is required", false;
    return p.session.importInto(file, settings, error, encoding);
  });
  return status;
}

// The stored sales lines whose net and VAT the host could not work out with the file --goods named (of no goods of
// it, or of goods without a VAT rate the host knows): stored with net and VAT 0.00, out of their documents' sums per
// rate. Named (the first few), counted, and the command fails.
int sayUnmatchedLines(const SalesState& sales, const std::string& goods, const CommandContext& context) {
  const std::string warning = linesWithoutVatWarning(sales, goods);
  if (warning.empty()) return kExitOk;
  std::fputs(warning.c_str(), context.err);
  return kExitOperationFailed;
}

int commandSales(const std::map<std::string, std::string>& o, const CommandContext& c) {
  const std::string folder = optionOr(o, "out", ".");
  const std::string goods = optionOr(o, "goods");
  const Afterwards afterwards = [&](DriverSession& session) { return sayUnmatchedLines(session.sales(), goods, c); };
  return runOperation(o, c, Operation::ReceiveSales, 0, [&](Preparation& p, std::string& error) {
    DriverSession& session = p.session;
    std::error_code ec;
    // The sales are the business's own: a folder made for them is its owner's alone (mode 0700), and synced into
    // its parent, so that the documents stored there are not lost with the folder's name in a power cut.
    if (!dob::os::createFolderChainDurably(folder, ec)) {
      return error = "the sales folder " + folder + " cannot be made: " + ec.message(), false;
    }
    if (!goods.empty() && !session.salesGoods(goods, error, fileEncoding(o))) return false;
    return session.salesInto(folder, error);
  }, afterwards);
}

// Takes the print lock of the device (printanswers.h); false, said, when another process holds it.
bool lockPrinting(const std::filesystem::path& ledger, const DeviceConfiguration& device, dob::os::DeviceLock& lock,
                  const CommandContext& context) {
  std::error_code error;
  dob::os::LockHolder holder;
  lock = takePrintLock(ledger, device.id, error, holder);
  if (lock.held()) return true;
  if (dob::os::isDeviceBusy(error)) {
    // The holder is named only while it runs (a lock file may name a process that has ended).
    const std::string who = holder.pid > 0 && holder.running
                                ? " (process " + std::to_string(holder.pid) + ", " + holder.program + ")"
                                : "";
    std::fprintf(context.err, "dobhost: device %d is busy: another dobhost%s prints on it; nothing was done - run the "
                              "command again once it has ended\n", device.id, who.c_str());
  } else {
    std::fprintf(context.err, "dobhost: the print lock of device %d beside %s cannot be taken: %s\n", device.id,
                 ledger.c_str(), error.message().c_str());
  }
  return false;
}

// Refuses the print of a document under a number the ledger holds "tak" for without knowing its contents (a verdict
// recorded without the document's file): this may be that very sale, so it says how to attach its file.
void sayContentsUnknown(const OutcomeLedger& ledger, const LedgerRegistration& earlier,
                        const std::map<std::string, std::string>& options, const CommandContext& context) {
  const std::string command = verdictCommand(ledger.device, ledger.number, ledger.document, options, "yes");
  std::fprintf(context.err,
               "dobhost: device %d registered a document numbered \"%s\" on %s whose contents are not known (its "
               "verdict was recorded without the document's file, as %s holds it), so %s (amount due %s) may be that "
               "very sale: it was not printed. If it is, attach its file to that registration, and its print is "
               "answered from there: %s. If it is another sale, give it a number of its own and print it again\n",
               ledger.device, utf8(ledger.number).c_str(), earlier.time.c_str(), ledger.file.filename().c_str(),
               ledger.document.c_str(), ledger.total.c_str(), command.c_str());
}

// Refuses the print of a document under a number the ledger holds "tak" for with other contents, naming the earlier
// registration.
void sayAnotherDocument(const OutcomeLedger& ledger, const LedgerRegistration& earlier, const CommandContext& context) {
  const std::string earlierFile = earlier.document.empty() ? std::string() : ", file " + earlier.document.string();
  std::fprintf(context.err,
               "dobhost: device %d registered a document numbered \"%s\" on %s (amount due %s%s, as %s holds it), "
               "and %s (amount due %s) is another document: it was not printed. Give it a number of its own and "
               "print it again, unless the earlier registration is this very sale (documents are told apart by their "
               "contents and issue date, today's where the file gives none): then it is registered, and printed "
               "again it would be registered twice\n",
               ledger.device, utf8(ledger.number).c_str(), earlier.time.c_str(),
               earlier.total.empty() ? "not recorded" : earlier.total.c_str(), earlierFile.c_str(),
               ledger.file.filename().c_str(), ledger.document.c_str(), ledger.total.c_str());
}

// print: the ledger answers a document it holds as registered on this device, and refuses another document under a
// number it holds as registered, before anything reaches the driver; the print lock is held until the answer is
// stored and said.
int commandPrint(const std::map<std::string, std::string>& o, const CommandContext& c) {
  const std::string file = optionOr(o, "document");
  dob::os::DeviceLock printing;
  return runOperation(o, c, Operation::PrintDocument, 0, [&](Preparation& p, std::string& error) {
    if (file.empty()) return error = "--document FILE is required", false;
    if (!p.session.usePrintDocument(file, error, fileEncoding(o))) return false;
    const OutcomeLedger& ledger = p.session.documentLedger();
    if (const std::string unfit = unfitForLedger(ledger); !unfit.empty()) {
      return error = file + ": " + unfit + "; nothing was printed", false;
    }
    if (!lockPrinting(ledger.file, p.device, printing, c)) {
      p.finished = kExitOperationFailed;
      return true;
    }
    LedgerAnswer answer;
    if (!answerFromLedger(ledger, answer, error)) {
      error += "; nothing was printed, since whether the document was registered before cannot be looked up";
      return false;
    }
    if (answer.kind == LedgerAnswer::Kind::Answered) {
      std::fprintf(c.out, "Dokument zarejestrowany fiskalnie: tak (zarejestrowany %s wed\xC5\x82ug %s; nie "
                          "drukowano go ponownie)\n", answer.registration.time.c_str(), ledger.file.filename().c_str());
      p.finished = kExitOk;
    } else if (answer.kind == LedgerAnswer::Kind::Refused) {
      if (contentsUnknown(answer.registration)) {
        sayContentsUnknown(ledger, answer.registration, o, c);
      } else {
        sayAnotherDocument(ledger, answer.registration, c);
      }
      p.finished = kExitOperationFailed;
    }
    return true;
  });
}

// receipt-outcome: the user's verdict on a document whose registration the printer could not tell (or whose contents it
// registered on another day); a file given must be that document, and the ledger's answer names its contents.
int commandReceiptOutcome(const std::map<std::string, std::string>& o, const CommandContext& c) {
  const std::string answer = optionOr(o, "registered");
  const std::string number = dob::text::utf8ToCp1250(optionOr(o, "number"));
  if (answer != "yes" && answer != "no") {
    std::fprintf(c.err, "dobhost: --registered: expected yes or no (what the printer's copy shows)\n");
    return kExitUsage;
  }
  if (number.empty()) {
    std::fprintf(c.err, "dobhost: --number: expected the document's number\n");
    return kExitUsage;
  }
  StoreFile store(storePath(o));
  int status = kExitOk;
  const DeviceConfiguration* device = openDevice(store, o, c, status);
  if (device == nullptr) return status;
  const KnownDriver* known = findKnownDriver(utf8(device->driver));
  if (known == nullptr || !known->printer) {
    std::fprintf(c.err, "dobhost: device %d is no fiscal printer: it keeps no receipts\n", device->id);
    return kExitUsage;
  }
  Verdict verdict{outcomeLedgerBeside(store.file()), number, answer == "yes", nullptr, optionOr(o, "document")};
  PrinterDocument document;
  if (!verdict.file.empty()) {
    std::string error;
    if (!loadDocumentFile(verdict.file, store.store().vat, document, error, fileEncoding(o))) {
      std::fprintf(c.err, "dobhost: %s\n", error.c_str());
      return kExitFiles;
    }
    if (document.number != number) {
      std::fprintf(c.err, "dobhost: --document: %s is numbered \"%s\", not \"%s\"; nothing was recorded\n",
                   verdict.file.c_str(), utf8(document.number).c_str(), utf8(number).c_str());
      return kExitUsage;
    }
    verdict.document = &document;
  }
  dob::os::DeviceLock printing;
  if (!lockPrinting(verdict.ledger, *device, printing, c)) return kExitOperationFailed;
  const VerdictResult result = recordVerdict(*device, verdict);
  if (result.kind != VerdictResult::Kind::Recorded) {
    std::fprintf(c.err, "dobhost: %s\n", result.said.c_str());
    return result.kind == VerdictResult::Kind::WrongFile ? kExitUsage : kExitOperationFailed;
  }
  if (!result.said.empty()) std::fprintf(c.err, "dobhost: warning: %s\n", result.said.c_str());
  std::fprintf(c.out, "Dokument zarejestrowany fiskalnie: %s (zapisano wynik sprawdzenia drukarki)\n",
               answer == "yes" ? "tak" : "nie");
  return kExitOk;
}

int commandCheckGoods(const std::map<std::string, std::string>& o, const CommandContext& c) {
  return runOperation(o, c, Operation::CheckGoods, 0, goodsFrom(o, GoodsUse::Checked, c));
}

// The day of an OLE date as seconds since 1970-01-01 UTC of its local midnight, as the direct printer's record keeps
// a day; nothing outside the record's 32 bits.
std::optional<int32_t> localMidnightSeconds(DATE date) {
  SYSTEMTIME parts{};
  if (!VariantTimeToSystemTime(date, &parts)) return std::nullopt;
  std::tm local{};
  local.tm_year = parts.wYear - 1900;
  local.tm_mon = parts.wMonth - 1;
  local.tm_mday = parts.wDay;
  local.tm_isdst = -1;
  const std::time_t seconds = std::mktime(&local);
  if (seconds == -1 || seconds < INT32_MIN || seconds > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(seconds);
}

void putLittleEndian(std::vector<uint8_t>& bytes, size_t offset, int32_t value) {
  for (size_t k = 0; k < 4; ++k) bytes[offset + k] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * k));
}

// The period in the direct printer's settings record (its first and last day in the record's own form), where the
// driver reads it; the record is the driver's, written back after the device's first operation.
int putThermalReportPeriod(DeviceConfiguration& device, DATE from, DATE to, const CommandContext& c) {
  if (device.settings.size() != thermal::record::kSize) {
    std::fprintf(c.err, "dobhost: --periodic: the device has no settings record of the driver yet; run an "
                        "operation first (e.g. dobhost test), after which the driver writes one\n");
    return kExitUsage;
  }
  const auto first = localMidnightSeconds(from);
  const auto last = localMidnightSeconds(to);
  if (!first || !last) {
    std::fprintf(c.err, "dobhost: --periodic: the printer keeps days from 1970 to 2037 only\n");
    return kExitUsage;
  }
  putLittleEndian(device.settings, thermal::record::kOffsetReportFrom, *first);
  putLittleEndian(device.settings, thermal::record::kOffsetReportTo, *last);
  return kExitOk;
}

// The period of the periodic reports stands in the driver's settings: the universal driver's header (two dates at
// bytes 24 and 32), or the direct printer's record; it is written there before the report is asked for.
int putReportPeriod(const std::map<std::string, std::string>& o, const CommandContext& c) {
  const auto from = parseDate(optionOr(o, "from"));
  const auto to = parseDate(optionOr(o, "to"));
  if (!from || !to) {
    std::fprintf(c.err, "dobhost: --periodic needs --from and --to (YYYY-MM-DD)\n");
    return kExitUsage;
  }
  if (*to < *from) {
    std::fprintf(c.err, "dobhost: --to is before --from\n");
    return kExitUsage;
  }
  StoreFile store(storePath(o));
  if (!openStore(store, false, c)) return kExitFiles;
  DeviceConfiguration* device = findDevice(store.store(), optionOr(o, "device"));
  if (device == nullptr) {
    std::fprintf(c.err, "dobhost: no device configuration '%s'\n", optionOr(o, "device").c_str());
    return kExitUsage;
  }
  const std::string driver = optionOr(o, "driver", device->driver);
  if (driver == "Thermal") {
    if (const int status = putThermalReportPeriod(*device, *from, *to, c); status != kExitOk) return status;
  } else if (!hasSettingsHeader(device->settings)) {
    std::fprintf(c.err, "dobhost: --periodic: the device has no settings header of the driver yet; run an "
                        "operation first (e.g. dobhost test), after which the driver writes one\n");
    return kExitUsage;
  } else {
    std::memcpy(device->settings.data() + 24, &*from, sizeof(DATE));
    std::memcpy(device->settings.data() + 32, &*to, sizeof(DATE));
  }
  std::string error;
  if (!store.save(error)) {
    std::fprintf(c.err, "dobhost: %s\n", error.c_str());
    return kExitFiles;
  }
  return kExitOk;
}

int commandReport(const std::map<std::string, std::string>& o, const CommandContext& c) {
  const std::string periodic = optionOr(o, "periodic");
  if (periodic.empty()) {
    // The options of a periodic report never fall through to the daily one, which cannot be undone.
    for (const char* name : {"dialog", "from", "to"}) {
      if (o.count(name)) {
        std::fprintf(c.err, "dobhost: --%s belongs to a periodic report: add --periodic full|short\n", name);
        return kExitUsage;
      }
    }
    return runOperation(o, c, Operation::FiscalReport, 0);
  }
  if (periodic != "full" && periodic != "short") {
    std::fprintf(c.err, "dobhost: --periodic: expected full or short\n");
    return kExitUsage;
  }
  if (o.count("dialog")) return periodicReportWithDialog(o, c, periodic == "full" ? 59 : 60);
  if (const int status = putReportPeriod(o, c); status != kExitOk) return status;
  return runOperation(o, c, Operation::SpecialFunction, periodic == "full" ? 59 : 60);
}

// The numbers of special functions the drivers know, for a device whose driver's card cannot say which its model
// offers: the configuration function, then the functions a model may offer.
constexpr int32_t kKnownSpecialFunctions[] = {kConfigurationFunction, 36, 37, 38, 39, 40, 59, 60};

// Special functions that destroy what the device holds: the command line runs them only with --yes, so that a
// number typed one key off never clears a register.
struct DestructiveFunction {
  int32_t number;
  const char* what;
};
constexpr DestructiveFunction kDestructiveFunctions[] = {
    {36, "deletes the sales recorded in the device (receive them first with dobhost sales)"},
    {37, "deletes every goods of the device"},
};

// The special functions of the device's model as its driver's card lists them, the configuration function first
// for a driver whose plug-in has one. False with `why` when the card cannot be had.
bool listSpecialFunctions(const DeviceConfiguration& device, const KnownDriver* known, const CommandContext& c,
                          std::vector<SpecialFunctionEntry>& functions, std::string& why) {
  const auto installed = c.models();
  if (FAILED(modelSpecialFunctions(device, installed, functions, why))) return false;
  if (known != nullptr && !known->opensMedium) {
    functions.insert(functions.begin(), SpecialFunctionEntry{kConfigurationFunction, "Konfiguracja"});
  }
  return true;
}

std::string specialFunctionsText(const std::vector<SpecialFunctionEntry>& functions) {
  std::string text;
  for (const SpecialFunctionEntry& f : functions) text += "\n  " + std::to_string(f.number) + "  " + utf8(f.name);
  return text;
}

// special: a special function of the device's model by its number; without a number, the model's list. A number the
// model does not offer is refused before the driver is made.
int commandSpecial(const std::map<std::string, std::string>& o, const CommandContext& c) {
  StoreFile store(storePath(o));
  int status = kExitOk;
  const DeviceConfiguration* device = openDevice(store, o, c, status);
  if (device == nullptr) return status;
  const KnownDriver* known = findKnownDriver(optionOr(o, "driver", utf8(device->driver)));
  std::vector<SpecialFunctionEntry> functions;
  std::string why;
  const bool listed = listSpecialFunctions(*device, known, c, functions, why);
  const std::string model = utf8(device->model);
  if (!o.count("number")) {
    if (!listed) {
      std::fprintf(c.err, "dobhost: the special functions of %s cannot be listed: %s\n", model.c_str(), why.c_str());
      return kExitNoDriver;
    }
    std::fprintf(c.out, "Special functions of %s (dobhost special --device %d --number N):%s\n", model.c_str(),
                 device->id, functions.empty() ? "\n  (none)" : specialFunctionsText(functions).c_str());
    return kExitOk;
  }
  const auto number = parseInt(optionOr(o, "number"));
  if (!number) {
    std::fprintf(c.err, "dobhost: --number: expected the number of a special function\n");
    return kExitUsage;
  }
  const bool offered =
      listed ? std::any_of(functions.begin(), functions.end(), [&](const auto& f) { return f.number == *number; })
             : std::find(std::begin(kKnownSpecialFunctions), std::end(kKnownSpecialFunctions), *number) !=
                   std::end(kKnownSpecialFunctions);
  if (!offered && listed) {
    std::fprintf(c.err, "dobhost: %s has no special function %d; nothing was sent to the device. Its special "
                        "functions:%s\n", model.c_str(), *number, specialFunctionsText(functions).c_str());
    return kExitUsage;
  }
  if (!offered) {
    std::fprintf(c.err, "dobhost: no driver has a special function %d (they have 35 to 40, 59 and 60); nothing was "
                        "sent to the device\n", *number);
    return kExitUsage;
  }
  for (const DestructiveFunction& destructive : kDestructiveFunctions) {
    if (destructive.number != *number || o.count("yes")) continue;
    std::fprintf(c.err, "dobhost: special function %d %s, which cannot be undone; add --yes to run it\n", *number,
                 destructive.what);
    return kExitUsage;
  }
  return runOperation(o, c, Operation::SpecialFunction, *number);
}

const std::vector<CommandSpec>& commands() {
  static const std::vector<OptionSpec> kOperation = {kStoreOption, kDeviceRequired, kDriverOption, kAnswerOption,
                                                     kFactoryOption};
  auto with = [](std::vector<OptionSpec> base, std::initializer_list<OptionSpec> more) {
    base.insert(base.end(), more.begin(), more.end());
    return base;
  };
  static const std::vector<CommandSpec> list = {
      {"drivers", "list the installed drivers and models", {}, commandDrivers},
      {"devices", "list the device configurations", {kStoreOption}, commandDevices},
      {"configure", "add a device configuration, or change the one --device names",
       {kStoreOption, kDeviceOption, {"name", "TEXT", "name of the configuration"},
        {"model", "MODEL|PRODUCER", "device model"},
        {"driver", "NAME",
         "driver class: VidUZ (cash registers), DodAZ (label scales), ZovED (fiscal printers) or Thermal (direct "
         "fiscal printers) (default: the driver that installed --model, else VidUZ)"},
        {"medium", "TEXT", "connection, e.g. COM1 or /dev/ttyUSB0"},
        {"computer", "TEXT", "computer the device is attached to"}, {"data", "FOLDER", "data folder"},
        {"driver-folder", "FOLDER", "driver folder"}, {"company-folder", "FOLDER", "company data folder"},
        {"help-file", "FILE", "help file"}, {"warehouse", "ID", "warehouse id"}, {"exempt-vat", "ID", "exempt VAT id"},
        {"vat-map", "P:ID,...", "VAT map"}, {"price-map", "P:ID,...", "price map"}, {"unit-map", "P:ID,...", "unit map"},
        {"group-map", "P:ID:ID2,...", "department/group map"}, {"other-map", "P:ID,...", "own-field map"},
        {"keep-maps", nullptr, "a device whose model changes keeps the maps this command does not give as they are, "
                               "though the new model's positions differ (without it such a change is refused)"},
        {"dialogs", "0|1", "dialogs may be shown"}, {"locked", "0|1", "editing is locked"},
        {"network", "0|1", "available through the network"}, {"binary-dump", "0|1", "binary transmission dump"},
        {"device-record", "FILE", "the device program's own settings record, kept after the driver's settings "
                                  "header (empty: none)"},
        {"dialog", nullptr, "show the driver's configuration dialog for --device instead (no other option applies)"}},
       commandConfigure},
      {"plugin-config", "set the fields of the device plug-in's configuration without its dialog, and list them",
       with(kOperation, {{"set", "NAME=VALUE",
                          "a field of the plug-in's configuration form by its caption, number or short name (port, "
                          "speed, mux, muxType, muxChannel); repeat for more, in the order a user would set them",
                          true}}),
       commandPluginConfig},
      {"port", "show, or set with --path, the device a port name COMn stands for",
       {{"name", "COMn", "the port name", false, true},
        {"path", "DEVICE", "the device path it stands for, e.g. /dev/ttyUSB0"}},
       commandPort},
      {"test", "test the connection with the device", kOperation, commandTest},
      {"params", "read the device's parameters (fiscal printers; the cash-register and scale drivers read none and "
                 "always end with an error: use test)", kOperation, commandParams},
      {"autoconfigure", "automatic configuration", kOperation, commandAutoconfigure},
      {"send", "send goods from a file to the device", with(kOperation, {kGoodsOption, kEncodingOption}), commandSend},
      {"delete", "delete the goods of a file from the device", with(kOperation, {kGoodsOption, kEncodingOption}),
       commandDelete},
      {"reprice", "change the prices of the goods of a file", with(kOperation, {kGoodsOption, kEncodingOption}),
       commandReprice},
      {"check", "check the goods of a file against the device's rules (no register or scale plug-in checks goods: "
                "it ends with an error; a fiscal printer's is check-goods)",
       with(kOperation, {kGoodsOption, kEncodingOption,
                         {"what", "all|plu", "check everything (default) or PLU codes only"}}), commandCheck},
      {"import", "read the device's goods into a goods file",
       with(kOperation, {{"goods", "FILE", "goods file to update (created when missing)", false, true},
                         kEncodingOption,
                         {"mode", "add|update|both", "add new goods, update known ones, or both (default)"},
                         {"from", "PLU", "first PLU code to import"}, {"to", "PLU", "last PLU code to import"},
                         {"kinds", "MASK", "goods kinds to import (1 goods, 2 services, 4 packaging, 8 sets)"}}),
       commandImport},
      {"sales", "receive the sales recorded by the device (dokumenty.csv, obroty.csv)",
       with(kOperation, {{"out", "FOLDER", "where the sales files go (default .; created when missing)"},
                         {"goods", "FILE", "the host's goods, for the net and VAT of the lines (optional; a line "
                                           "whose code the file lacks is named, and the command exits 1)"},
                         kEncodingOption}),
       commandSales},
      {"special", "run a special function of the device model by its number, or list the model's special functions",
       with(kOperation, {{"number", "N", "number of the special function: 35 the plug-in's configuration, 36 delete "
                                        "the sales, 37 delete all goods, 38 open the drawer, 39 check the date and "
                                        "time, 40 set them, 59/60 full/short periodic report (without --number: the "
                                        "model's own list, from its driver's card)"},
                         {"yes", nullptr, "run a special function that deletes what the device holds (36 its sales, "
                                          "37 all its goods)"}}),
       commandSpecial},
      {"print", "print a fiscal receipt from a document file on a fiscal printer",
       with(kOperation, {{"document", "FILE", "the document file (UTF-8, see README.md)", false, true},
                         kEncodingOption}), commandPrint},
      {"receipt-outcome", "record whether the printer registered a receipt whose registration it could not tell",
       {kStoreOption, kDeviceRequired, {"number", "NUMBER", "the document's number", false, true},
        {"registered", "yes|no", "what the printer's copy shows", false, true},
        {"document", "FILE",
         "that receipt's own document file (its contents go with the answer into wydruki.csv; the file of another "
         "document is refused, nothing recorded). Without it, wydruki.csv keeps what the printer's receipt journal "
         "recorded of the document's contents where it holds that, so a print of the document is answered; else its "
         "contents are unknown, and a print of its number is refused until its file is attached (receipt-outcome "
         "--registered yes --document FILE)"},
        kEncodingOption},
       commandReceiptOutcome},
      {"report", "print the daily fiscal report, or a periodic one, on a fiscal printer",
       with(kOperation, {{"periodic", "full|short", "a periodic report instead of the daily one"},
                         {"from", "YYYY-MM-DD", "first day of the periodic report"},
                         {"to", "YYYY-MM-DD", "last day of the periodic report"},
                         {"dialog", nullptr, "ask for the period in the driver's period dialog instead of --from/--to"}}),
       commandReport},
      {"print-config", "print a device's configuration with its driver's printout",
       {kStoreOption, kDeviceRequired,
        {"pdf", "FILE", "write the printout to this PDF file, without the print dialog"},
        {"sections", "MASK", "the sections to print (default 0xFFFF: all)"}},
       commandPrintConfig},
      {"check-goods", "check the goods of a file with a fiscal printer",
       with(kOperation, {kGoodsOption, kEncodingOption}), commandCheckGoods},
  };
  return list;
}

void printUsage(std::FILE* out) {
  std::fprintf(out, "usage: dobhost COMMAND [OPTIONS]   (dobhost COMMAND --help for its options)\n\nCommands:\n");
  for (const auto& command : commands()) std::fprintf(out, "  %-14s %s\n", command.name, command.summary);
  std::fprintf(out,
               "\nExit status: 0 done, 1 the operation ended with an error, 2 wrong command line, 3 driver not "
               "available, 4 file error.\n");
}

void printCommandHelp(const CommandSpec& command, std::FILE* out) {
  std::fprintf(out, "usage: dobhost %s [OPTIONS]\n%s\n\nOptions:\n", command.name, command.summary);
  for (const auto& option : command.options) {
    const std::string left = std::string("--") + option.name + (option.argument ? std::string(" ") + option.argument : "");
    std::fprintf(out, "  %-28s %s%s\n", left.c_str(), option.help, option.required ? " (required)" : "");
  }
  std::fprintf(out, "  %-28s %s\n", "--help", "this text");
}

// Parses "--name value" and "--name=value". False with a message on an unknown or incomplete option.
bool parseOptions(const CommandSpec& command, const std::vector<std::string>& arguments,
                  std::map<std::string, std::string>& options, bool& help, std::FILE* err) {
  for (size_t i = 1; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--help" || argument == "-h") {
      help = true;
      continue;
    }
    if (argument.rfind("--", 0) != 0) {
      std::fprintf(err, "dobhost %s: unexpected argument '%s'\n", command.name, argument.c_str());
      return false;
    }
    const size_t equals = argument.find('=');
    const std::string name = argument.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
    const auto spec = std::find_if(command.options.begin(), command.options.end(),
                                   [&](const OptionSpec& o) { return name == o.name; });
    if (spec == command.options.end()) {
      std::fprintf(err, "dobhost %s: unknown option --%s (see --help)\n", command.name, name.c_str());
      return false;
    }
    const bool optional = spec->argument != nullptr && spec->argument[0] == '[';
    std::string value;
    if (spec->argument == nullptr && equals == std::string::npos) {
      value = std::string();  // a flag takes no value
    } else if (equals != std::string::npos) {
      value = argument.substr(equals + 1);
    } else if (i + 1 < arguments.size() && arguments[i + 1].rfind("--", 0) != 0) {
      value = arguments[++i];  // a value that starts with "--" is given as --name=value
    } else if (optional) {
      value = std::string();
    } else {
      std::fprintf(err, "dobhost %s: --%s needs a value\n", command.name, name.c_str());
      return false;
    }
    const auto given = options.find(name);
    if (spec->repeatable && given != options.end()) {
      given->second += "\n" + value;
    } else {
      options[name] = std::move(value);
    }
  }
  return true;
}

// What the parsed options lack or hold wrong for the command to run at all, said as a wrong command line: a
// required option left out or given empty, a --factory computer that is no computer name. False when refused.
bool checkOptions(const CommandSpec& command, const std::map<std::string, std::string>& options, std::FILE* err) {
  for (const OptionSpec& option : command.options) {
    const auto given = options.find(option.name);
    if (!option.required || (given != options.end() && !given->second.empty())) continue;
    std::fprintf(err, "dobhost %s: --%s %s is required (see --help)\n", command.name, option.name,
                 option.argument != nullptr ? option.argument : "");
    return false;
  }
  const auto encoding = options.find("encoding");
  if (encoding != options.end() && !parseFileEncoding(encoding->second)) {
    std::fprintf(err, "dobhost %s: --encoding: expected %s\n", command.name, kFileEncodingWords);
    return false;
  }
  const auto computer = options.find("factory");
  if (computer != options.end() && !computer->second.empty() && !isComputer(computer->second)) {
    std::fprintf(err, "dobhost %s: --factory: '%s' is not a computer name (%s)\n", command.name,
                 computer->second.c_str(), kComputerNameRule);
    return false;
  }
  return true;
}

}  // namespace

int runDobhost(const std::vector<std::string>& arguments, const CommandContext& context) {
  if (arguments.empty() || arguments[0] == "--help" || arguments[0] == "-h" || arguments[0] == "help") {
    printUsage(arguments.empty() ? context.err : context.out);
    return arguments.empty() ? kExitUsage : kExitOk;
  }
  for (const auto& command : commands()) {
    if (arguments[0] != command.name) continue;
    std::map<std::string, std::string> options;
    bool help = false;
    if (!parseOptions(command, arguments, options, help, context.err)) return kExitUsage;
    if (help) {
      printCommandHelp(command, context.out);
      return kExitOk;
    }
    if (!checkOptions(command, options, context.err)) return kExitUsage;
    return command.run(options, context);
  }
  std::fprintf(context.err, "dobhost: unknown command '%s'\n", arguments[0].c_str());
  printUsage(context.err);
  return kExitUsage;
}

}  // namespace dob::host
