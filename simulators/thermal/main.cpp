// sim-thermal: a simulated THERMAL / INNOVA / temo fiscal printer on a pseudo-terminal (prints its port name;
// --help lists the options).
//   sim-thermal [--model thermal|profit|market|temo] [--firmware VERSION] [--clock-offset MINUTES]
//               [--confirm-reports] [--printout FILE] [--link PATH] [--journal FILE]
// --model sets the type text the printer gives in its identification (POSNET THERMAL 2001 unless set);
// --clock-offset puts the printer's clock that many minutes after the computer's (before it when negative);
// --confirm-reports makes a daily report wait for the operator, who never comes (the driver's wait runs out);
// --printout appends every document printed to FILE as text (UTF-8), as the paper shows it.
// SIGUSR1 switches the printer off (a receipt open in it is lost; it takes nothing until it is on again), SIGUSR2 on.
#include <signal.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "simulators/common/runner.h"
#include "simulators/thermal/printer.h"

namespace {

constexpr const char* kHelp =
    "usage: sim-thermal [options]\n"
    "A simulated POSNET THERMAL 2001, INNOVA PROFIT, INNOVA MARKET or POSNET temo fiscal printer on a\n"
    "pseudo-terminal; it prints the port's name and runs until SIGINT or SIGTERM. SIGUSR1 switches the printer\n"
    "off (a receipt open in it is lost; it takes nothing while off), SIGUSR2 on again.\n"
    "\n"
    "  --model thermal|profit|market|temo  the type text its identification gives (default: thermal)\n"
    "  --firmware VERSION                  its firmware version (default: 1.10)\n"
    "  --clock-offset MINUTES              its clock that many minutes after the computer's (before: negative)\n"
    "  --confirm-reports                   a daily report waits for the operator, who never comes\n"
    "  --printout FILE                     every document printed appended to FILE as text (UTF-8)\n"
    "  --link PATH                         a symbolic link to the port at PATH\n"
    "  --journal FILE                      the bytes it received and sent, written to FILE at the end\n"
    "  --help                              this text\n";

}  // namespace

int main(int argc, char** argv) {
  using dob::sim::thermal::ThermalPrinter;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      std::cout << kHelp;
      return 0;
    }
  }
  static const std::map<std::string, std::string> kModels = {
      {"thermal", "POSNET Thermal"}, {"profit", "INNOVA PROFIT "}, {"market", "INNOVA MARKET "}, {"temo", "POSNET Temo"}};
  ThermalPrinter printer;
  std::string printoutPath;
  std::vector<char*> arguments;
  for (int i = 0; i < argc; ++i) {
    const bool valued = i > 0 && i + 1 < argc;
    if (valued && std::strcmp(argv[i], "--model") == 0) {
      const auto model = kModels.find(argv[++i]);
      if (model == kModels.end()) {
        std::cerr << "unknown model '" << argv[i] << "' (thermal, profit, market, temo)\n";
        return 2;
      }
      printer.setTypeText(model->second);
    } else if (valued && std::strcmp(argv[i], "--firmware") == 0) {
      printer.setFirmwareVersion(argv[++i]);
    } else if (valued && std::strcmp(argv[i], "--clock-offset") == 0) {
      printer.setClockOffset(std::chrono::minutes(std::atoi(argv[++i])));
    } else if (valued && std::strcmp(argv[i], "--printout") == 0) {
      printoutPath = argv[++i];
    } else if (i > 0 && std::strcmp(argv[i], "--confirm-reports") == 0) {
      printer.requireReportConfirmation(true);
    } else {
      arguments.push_back(argv[i]);
    }
  }
  arguments.push_back(nullptr);
  if (!printoutPath.empty()) {
    dob::sim::PrintSink sink = dob::sim::printoutFileSink(printoutPath, 1);
    if (!sink) return 2;
    printer.setPrintSink(std::move(sink));
  }
  const std::vector<dob::sim::SignalAction> power = {{SIGUSR1, [&printer] { printer.switchOff(); }},
                                                     {SIGUSR2, [&printer] { printer.switchOn(); }}};
  return dob::sim::runSimulatorProgram(static_cast<int>(arguments.size()) - 1, arguments.data(), printer, {}, power);
}
