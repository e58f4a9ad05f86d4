// dobhost's command line: the commands and their options, the usage and help texts, and reading the options of
// one command line before its command runs (commandline.h names the files of each command family).
#include "host/commands.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "host/commandline.h"
#include "host/factorydriver.h"
#include "host/textfile.h"

namespace dob::host {

namespace {

using namespace commandline;

// Each spec tells parseOptions how to read one option: a null `argument` makes it a flag, an
// `argument` that begins with '[' lets its value be left out, and `repeatable` joins the values of
// every use with a line break. checkOptions then refuses a command line that lacks a `required`
// option or gives it empty.
struct OptionSpec {
  const char* name;      // without the leading "--"
  const char* argument;  // nullptr for a flag
  const char* help;
  bool repeatable = false;  // given more than once: the values one a line, in order
  bool required = false;    // the command cannot run without it (and without a value)
};

// `name` is matched against the first word of the command line. `options` is the whole set
// parseOptions accepts, so any other option is refused before `run` is reached. `run` is called
// only after parsing and checking succeed, and its return value is the process's exit status.
struct CommandSpec {
  const char* name;
  const char* summary;
  std::vector<OptionSpec> options;
  int (*run)(const Options& options, const CommandContext& context);
};

// Spec lists built with `with` copy these shared specs. The copies are plain aggregates and take
// no reference to the originals.
const OptionSpec kStoreOption{"store", "FILE", "the device configuration file (default $DOBHOST_STORE or ./devices.ini)"};
const OptionSpec kDeviceOption{"device", "ID|NAME", "the device configuration to use"};
// This is the same option as kDeviceOption with the fifth member set: the fourth `false` keeps it
// single and the fifth `true` makes it required.
const OptionSpec kDeviceRequired{"device", "ID|NAME", "the device configuration to use", false, true};
const OptionSpec kDriverOption{"driver", "NAME",
                               "the driver class: VidUZ (cash registers), DodAZ (label scales), ZovED (fiscal "
                               "printers) or Thermal (direct fiscal printers) (default: the device's)"};
// CommandView gets this value. "yes" picks the prompt's first Yes, OK or Retry button, "no" its
// first No, Cancel or Abort button, and any other word, or a prompt without such a button, takes
// the prompt's default answer.
const OptionSpec kAnswerOption{"answer", "yes|no|default", "how to answer the driver's questions (default: default)"};
const OptionSpec kGoodsOption{"goods", "FILE", "the goods file (semicolon-separated UTF-8, see README.md)", false, true};
const OptionSpec kEncodingOption{"encoding", "utf8|cp1250",
                                 "the file's encoding: utf8 (the default) or cp1250 (Windows-1250, as a Windows back "
                                 "office writes it)"};
// An argument in brackets may be left out.
const OptionSpec kFactoryOption{"factory", "[COMPUTER]",
                                "take the driver object from the driver factory (on COMPUTER over SSH), shared with "
                                "the other hosts that ask it"};

// The list is a function-local static, built once on first use and then shared by printUsage and
// runDobhost. Its order is the order the usage text lists the commands in.
const std::vector<CommandSpec>& commands() {
  // These are the options of every command that runs a driver operation. Here --device is
  // required, while `configure` and `devices` take the optional kDeviceOption.
  static const std::vector<OptionSpec> kOperation = {kStoreOption, kDeviceRequired, kDriverOption, kAnswerOption,
                                                     kFactoryOption};
  // `base` is taken by value, so the shared list stays as it is. For example, with(kOperation,
  // {kGoodsOption, kEncodingOption}) gives seven specs: store, device, driver, answer, factory,
  // goods, encoding.
  auto with = [](std::vector<OptionSpec> base, std::initializer_list<OptionSpec> more) {
    base.insert(base.end(), more.begin(), more.end());
    return base;
  };
  // Specs written in place use positional aggregate initialisation. The fourth member is
  // `repeatable` and the fifth is `required`, so {"set", ..., true} is repeatable and {"name",
  // "COMn", ..., false, true} is required.
  static const std::vector<CommandSpec> list = {
      {"drivers", "list the installed drivers and models", {}, commandDrivers},
      {"devices", "list the device configurations, or show one as the store holds it",
       {kStoreOption, {"device", "ID|NAME", "show this device's configuration, every field as the store holds it"}},
       commandDevices},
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
         "that receipt's own document file (its contents go with the answer into wydruki.csv). The file of another "
         "document, also one that states another issue date than the receipt's, is refused, nothing recorded; one "
         "without its issue date, read on another day, is taken on your word, as is any file where the receipt "
         "journal recorded no contents and wydruki.csv holds no answer of that file's document under the number. "
         "Given once the verdict is recorded, it replaces a verdict that took another file on your word where it is "
         "the receipt the journal recorded, and attaches the file to a verdict recorded without contents. Without "
         "it, wydruki.csv keeps what the printer's receipt journal recorded of the document's contents where it "
         "holds that, so a print of the document is answered; else its contents are unknown, and a print of its "
         "number is refused until its file is attached (receipt-outcome --registered yes --document FILE)"},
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

// Names are padded to 14 columns. A longer name such as the 15-character "receipt-outcome" simply
// pushes its summary one column right, because the format always puts a space after the name.
void printUsage(std::FILE* out) {
  std::fprintf(out, "usage: dobhost COMMAND [OPTIONS]   (dobhost COMMAND --help for its options)\n\nCommands:\n");
  for (const auto& command : commands()) std::fprintf(out, "  %-14s %s\n", command.name, command.summary);
  std::fprintf(out,
               "\nExit status: 0 done, 1 the operation ended with an error, 2 wrong command line or an operation the "
               "device does not do (nothing sent), 3 driver not available, 4 file error.\n");
}

// Each option is shown as "--name ARGUMENT", or "--name" alone for a flag, padded to 28 columns.
// "(required)" is appended where the spec says so.
void printCommandHelp(const CommandSpec& command, std::FILE* out) {
  std::fprintf(out, "usage: dobhost %s [OPTIONS]\n%s\n\nOptions:\n", command.name, command.summary);
  for (const auto& option : command.options) {
    const std::string left = std::string("--") + option.name + (option.argument ? std::string(" ") + option.argument : "");
    std::fprintf(out, "  %-28s %s%s\n", left.c_str(), option.help, option.required ? " (required)" : "");
  }
  // --help is not in any spec list. parseOptions recognises it, and -h, before it looks an option
  // up, so it is listed by hand.
  std::fprintf(out, "  %-28s %s\n", "--help", "this text");
}

// Parses "--name value" and "--name=value". False with a message on an unknown or incomplete option.
bool parseOptions(const CommandSpec& command, const std::vector<std::string>& arguments,
                  Options& options, bool& help, std::FILE* err) {
  // Reading starts at index 1 because index 0 is the command word runDobhost has already matched.
  for (size_t i = 1; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // Asking for help does not stop the reading. "dobhost send --help --bogus" is still refused as
    // a wrong command line, since runDobhost looks at the result of parsing before it looks at
    // `help`.
    if (argument == "--help" || argument == "-h") {
      help = true;
      continue;
    }
    // Only words that begin with "--" can be options. A single-dash word other than -h, or a stray
    // value, is refused here.
    if (argument.rfind("--", 0) != 0) {
      std::fprintf(err, "dobhost %s: unexpected argument '%s'\n", command.name, argument.c_str());
      return false;
    }
    // The first '=' splits name from value. "--set=a=b" gives the name "set" and the value "a=b".
    const size_t equals = argument.find('=');
    // `equals - 2` is the name's length after the two dashes. "--=x" gives an empty name, which no
    // spec has, so it is reported as unknown.
    const std::string name = argument.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
    const auto spec = std::find_if(command.options.begin(), command.options.end(),
                                   [&](const OptionSpec& o) { return name == o.name; });
    if (spec == command.options.end()) {
      std::fprintf(err, "dobhost %s: unknown option --%s (see --help)\n", command.name, name.c_str());
      return false;
    }
    // Only an argument written in brackets, such as kFactoryOption's "[COMPUTER]", may be left
    // without a value.
    const bool optional = spec->argument != nullptr && spec->argument[0] == '[';
    std::string value;
    // A flag written as "--keep-maps=x" does not take this branch: the next branch keeps "x" as
    // its value.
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
    // The values of a repeatable option stand one a line: a control character in one (a line break would make two)
    // is refused, naming the value up to it.
    if (const std::string control = spec->repeatable ? controlCharacterIn(value) : std::string(); !control.empty()) {
      // The shown prefix ends at the first character that controlCharacterIn reports on its own.
      // "port=COM1\nspeed" is shown as "port=COM1".
      const std::string shown = value.substr(0, std::find_if(value.begin(), value.end(), [](char c) {
                                                  return !controlCharacterIn(std::string_view(&c, 1)).empty();
                                                }) - value.begin());
      std::fprintf(err, "dobhost %s: --%s %s: the value holds %s; each --%s gives one line, without control "
                        "characters, and nothing was done\n",
                   command.name, name.c_str(), shown.c_str(), control.c_str(), name.c_str());
      return false;
    }
    // A repeated use of a repeatable option appends: two uses, --set port=COM1 and --set
    // speed=9600, store "port=COM1\nspeed=9600". A repeated use of any other option overwrites, so
    // the last value wins.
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
bool checkOptions(const CommandSpec& command, const Options& options, std::FILE* err) {
  // Options are checked in spec order, and only the first missing one is reported. A required
  // option given as "--goods=" counts as missing.
  for (const OptionSpec& option : command.options) {
    const auto given = options.find(option.name);
    if (!option.required || (given != options.end() && !given->second.empty())) continue;
    std::fprintf(err, "dobhost %s: --%s %s is required (see --help)\n", command.name, option.name,
                 option.argument != nullptr ? option.argument : "");
    return false;
  }
  // parseOptions has already refused --encoding for commands that do not declare it, so this check
  // only applies where the option exists.
  const auto encoding = options.find("encoding");
  if (encoding != options.end() && !parseFileEncoding(encoding->second)) {
    std::fprintf(err, "dobhost %s: --encoding: expected %s\n", command.name, kFileEncodingWords);
    return false;
  }
  // Only a non-empty --factory value must pass isComputer. The empty value of a bare --factory is
  // let through.
  const auto computer = options.find("factory");
  if (computer != options.end() && !computer->second.empty() && !isComputer(computer->second)) {
    std::fprintf(err, "dobhost %s: --factory: '%s' is not a computer name (%s)\n", command.name,
                 computer->second.c_str(), kComputerNameRule);
    return false;
  }
  return true;
}

}  // namespace

// `arguments` begins with the command word, without a program name. No arguments prints the usage
// to the error stream and exits with the usage status. "help", "--help" or "-h" prints it to the
// output stream and exits successfully.
int runDobhost(const std::vector<std::string>& arguments, const CommandContext& context) {
  if (arguments.empty() || arguments[0] == "--help" || arguments[0] == "-h" || arguments[0] == "help") {
    printUsage(arguments.empty() ? context.err : context.out);
    return arguments.empty() ? kExitUsage : kExitOk;
  }
  // Commands are matched by exact name in list order. A word that matches none falls through to
  // the unknown-command message.
  for (const auto& command : commands()) {
    if (arguments[0] != command.name) continue;
    Options options;
    bool help = false;
    // Parsing comes first, so a malformed line is refused even when it asks for help.
    if (!parseOptions(command, arguments, options, help, context.err)) return kExitUsage;
    if (help) {
      printCommandHelp(command, context.out);
      return kExitOk;
    }
    // Required options are checked only after help has been handled. This lets "dobhost send
    // --help" print its options without --device or --goods.
    if (!checkOptions(command, options, context.err)) return kExitUsage;
    // The command's own return value is passed on unchanged as the exit status.
    return command.run(options, context);
  }
  // An unknown command gets both the message and the full usage on the error stream.
  std::fprintf(context.err, "dobhost: unknown command '%s'\n", arguments[0].c_str());
  printUsage(context.err);
  return kExitUsage;
}

}  // namespace dob::host
