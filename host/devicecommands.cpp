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

namespace dob::host::commandline {

namespace {

// configure --dialog: the driver's configuration sheet; OK saves through the host. What the dialogs saved that the
// store file could not keep is lost: said with the file and the reason, whatever the dialog answered, and the
// command fails as an operation whose settings were lost does.
int configureWithDialog(const Options& options, const CommandContext& context) {
  return runDialogCall(options, context, [&](DobUFDrvDlg& dialog, const DialogCall& call) {
    VARIANT_BOOL saved = 0;
    const HRESULT hr = dialog.Konfiguruj(&saved);
    if (const std::string failure = call.configuration().storeFailure(); !failure.empty()) {
      sayNotStored("the device's configuration that the dialog saved", failure,
                   call.configuration().storeFailureKind(), context);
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

// A map the command line gives names host ids of the host's lists ([vat], [prices], [units], [other], [groups]): an
// id a list lacks is refused, naming it, since the driver would take the position for a rate, price or unit the host
// never hands over (a device price the host has no price for goes out as nothing, and its goods are refused).
bool checkMapIds(const Options& options, const DeviceConfiguration& device,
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

bool applyConfigureOptions(const Options& options, DeviceConfiguration& device,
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
    if (const std::string why = unstorableText(value); !why.empty()) {
      return error = std::string("--") + option.name + ": the value " + why + ", which the store file cannot hold as "
                     "it is; nothing was stored", false;
    }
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

int applyDeviceRecord(const Options& options, DeviceConfiguration& device,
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
    std::fprintf(context.err, "; no model is installed: register a driver first (e.g. %s)\n",
                 serverRegistrationCommand("registerserver").c_str());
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
                         const Options& options, const CommandContext& context) {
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
                            const Options& options, const CommandContext& context) {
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
                         const Options& options, const CommandContext& context) {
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
               "give it that data folder (dobhost configure --device %d%s), or move the folder %s "
               "whole to %s/%d before the device's next operation\n",
               folderName(found->deviceFolder).c_str(), names.c_str(), folderName(device.dataFolder).c_str(),
               device.id, optionWord("data", dataFolder).c_str(), folderName(found->deviceFolder).c_str(),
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

// The values of an option given more than once, in order.
std::vector<std::string> listOption(const Options& options, const std::string& name) {
  std::vector<std::string> values;
  const auto found = options.find(name);
  if (found == options.end()) return values;
  size_t start = 0;
  for (size_t end; (end = found->second.find('\n', start)) != std::string::npos; start = end + 1)
    values.push_back(found->second.substr(start, end - start));
  values.push_back(found->second.substr(start));
  return values;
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

}  // namespace

// print-config: the driver's printout of the configuration, on a printer chosen in the print dialog or, with
// --pdf, into a PDF file without a dialog.
int commandPrintConfig(const Options& options, const CommandContext& context) {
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

int commandDrivers(const Options&, const CommandContext& context) {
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

int commandDevices(const Options& options, const CommandContext& context) {
  StoreFile store(storePath(options));
  if (options.count("device")) {  // one device's configuration, as the store holds it
    int status = kExitOk;
    const DeviceConfiguration* device = openDevice(store, options, context, status);
    if (device == nullptr) return status;
    std::fprintf(context.out, "%s", deviceSectionText(*device).c_str());
    return kExitOk;
  }
  if (!openStore(store, false, context)) return kExitFiles;
  for (const auto& d : store.store().devices) {
    std::fprintf(context.out, "%d  %s  model %s  medium %s  data %s\n", d.id, utf8(d.name).c_str(),
                 utf8(d.model).c_str(), utf8(d.medium).c_str(), utf8(d.dataFolder).c_str());
  }
  return kExitOk;
}

// The configuration the options make of a device of `lists` (the store `file` as read), or of a new device: `device`,
// and for a device configured before, `before` as it was. Says what it refuses; the exit status, kExitOk when it is
// to be stored.
int configureDevice(const Options& options, const CommandContext& context, const std::filesystem::path& file,
                    HostStore& lists, DeviceConfiguration& device, std::optional<DeviceConfiguration>& before) {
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
    device.dataFolder = cp1250((file.parent_path() / "data").string());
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
  return kExitOk;
}

// Puts a configured device into the store as it stands under its lock (`store`): of a device configured before, the
// fields the command changed against `before` (`replaced` gets those another command stored meanwhile); a new device
// under an id still free. `device` becomes the device as stored. False, with `refusal`, when the store changed
// meanwhile so that it cannot be stored: the device is gone, or another device took its name.
bool storeConfiguredDevice(HostStore& store, const std::optional<DeviceConfiguration>& before,
                           DeviceConfiguration& device, std::vector<ReplacedField>& replaced, std::string& refusal) {
  const DeviceConfiguration* sameName = store.findDeviceByName(device.name);
  if (sameName != nullptr && sameName->id != (before ? device.id : 0)) {
    refusal = "another command stored device " + std::to_string(sameName->id) + " named \"" + utf8(device.name) +
              "\" while this one ran; nothing was stored - give the device a name of its own (--name)";
    return false;
  }
  if (!before) {
    if (store.findDevice(device.id) != nullptr) device.id = store.nextDeviceId();
    store.devices.push_back(device);
    return true;
  }
  DeviceConfiguration* stored = store.findDevice(device.id);
  if (stored == nullptr) {
    refusal = "device " + std::to_string(device.id) + " left the store while this command ran; nothing was stored";
    return false;
  }
  replaced = applyDeviceChanges(*stored, *before, device);
  device = *stored;
  return true;
}

// configure: the device's configuration is made from the store as read, and what the options changed in it is
// stored into the store as it stands under its lock, so that what other commands store at the same time stays.
int commandConfigure(const Options& options, const CommandContext& context) {
  if (options.count("dialog")) return configureWithDialog(options, context);
  StoreFile store(storePath(options));
  if (!openStore(store, true, context)) return kExitFiles;
  const std::filesystem::path& file = store.file();
  DeviceConfiguration device;
  std::optional<DeviceConfiguration> before;
  if (const int status = configureDevice(options, context, file, store.store(), device, before); status != kExitOk) {
    return status;
  }
  std::vector<ReplacedField> replaced;
  std::string error, refusal;
  const StoreUpdate update = updateStore(file, true, [&](HostStore& lists) {
    return storeConfiguredDevice(lists, before, device, replaced, refusal);
  }, error);
  if (update == StoreUpdate::Dropped) {
    std::fprintf(context.err, "dobhost: %s\n", refusal.c_str());
    return kExitUsage;
  }
  if (update != StoreUpdate::Written) return sayStoreNotUpdated(update, error, context);
  for (const ReplacedField& field : replaced) {
    sayReplacedField(replacedFieldText(field), device.id, options, context);
  }
  std::fprintf(context.out, "Device %d \"%s\" saved in %s\n", device.id, utf8(device.name).c_str(), file.c_str());
  describeMedium(device.medium, context);
  warnOfUnitMapNeeded(device, store.store(), options, context);
  const KnownDriver* known = findKnownDriver(device.driver);
  if (options.count("medium") && known != nullptr && !known->opensMedium && !device.medium.empty()) {
    // The universal drivers' plug-ins open the port of their own configuration, not the medium.
    std::fprintf(context.out, "The device's plug-in opens the port of its own configuration; set it to this medium "
                              "with: dobhost plugin-config --device %d%s\n",
                 device.id, optionWord("set", "port=" + utf8(device.medium)).c_str());
  }
  return kExitOk;
}

// plugin-config: the plug-in's configuration function (35) without its dialog. The plug-in sets the fields --set
// names on its own configuration form, keeps them in its record (which the driver hands back to the store) and
// lists every field; the tool then says which device each port named there is.
int commandPluginConfig(const Options& options, const CommandContext& context) {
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
  PluginSettingsFile settingsFile;  // never left for a later configuration, however this command ends
  const Prepare prepare = [&](Preparation& p, std::string& why) {
    const std::filesystem::path folder = deviceDataFolder(p.device);
    if (folder.empty()) return why = "the device has no data folder (configure --data FOLDER)", false;
    dob::os::LockHolder holder;
    switch (settingsFile.write(folder, settings, holder, why)) {
      case PluginSettingsFile::Written::Yes: return true;
      case PluginSettingsFile::Written::Failed: return false;
      case PluginSettingsFile::Written::DeviceBusy:
        sayDeviceBusy(p.device, holder, "another operation", context);
        break;
      case PluginSettingsFile::Written::SettingsBusy:
        sayDeviceBusy(p.device, {}, "another dobhost plugin-config", context);
        break;
    }
    p.finished = kExitOperationFailed;
    return true;
  };
  const Afterwards afterwards = [&](DriverSession& session) {
    // A configuration function that ended with an error has said why; the file it left says nothing more.
    const bool failed = !session.status().ended() || isFailureType(session.status().finalType());
    if (settingsFile.remove()) {
      std::fprintf(context.err, "%s", failed ? "dobhost: the plug-in's configuration was not changed: the driver ended "
                                               "the configuration function with the error above\n"
                                             : "dobhost: the device's plug-in took no settings: it has no "
                                               "configuration form to set without a display\n");
      return static_cast<int>(kExitOperationFailed);
    }
    for (const std::string& port : portNamesListed(session.status().lines())) describeMedium(port, context);
    return static_cast<int>(kExitOk);
  };
  return runOperation(options, context, Operation::SpecialFunction, kConfigurationFunction, prepare, afterwards);
}

// Shows, or with --path sets, the device path a port name "COMn" stands for (HKLM\Software\Dobmar\Ports).
int commandPort(const Options& options, const CommandContext& context) {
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
    if (const LONG rc = dob::serial::storePortPath(name, path); rc != ERROR_SUCCESS) {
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

int commandTest(const Options& o, const CommandContext& c) {
  return runOperation(o, c, Operation::TestConnection, 0);
}

int commandParams(const Options& o, const CommandContext& c) {
  return runOperation(o, c, Operation::ReadParameters, 0);
}

int commandAutoconfigure(const Options& o, const CommandContext& c) {
  return runOperation(o, c, Operation::AutoConfigure, 0);
}

// special: a special function of the device's model by its number; without a number, the model's list. A number the
// model does not offer is refused before the driver is made.
int commandSpecial(const Options& o, const CommandContext& c) {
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
  // A function the device's driver or model does not have is refused in its own words, with what to do instead.
  if (!driverHasOperation(o, *device, Operation::SpecialFunction, *number, c)) return kExitUsage;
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

}  // namespace dob::host::commandline
