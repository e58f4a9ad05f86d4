// sim-thermal: a simulated THERMAL / INNOVA / temo fiscal printer on a pseudo-terminal (prints its port name).
//   sim-thermal [--model thermal|profit|market|temo] [--firmware VERSION] [--clock-offset MINUTES]
//               [--confirm-reports] [--printout FILE] [--link PATH] [--journal FILE]
// --model sets the type text the printer gives in its identification (POSNET THERMAL 2001 unless set);
// --clock-offset puts the printer's clock that many minutes after the computer's (before it when negative);
// --confirm-reports makes a daily report wait for the operator, who never comes (the driver's wait runs out);
// --printout appends every document printed to FILE as text (UTF-8), as the paper shows it.
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "simulators/common/runner.h"
#include "simulators/thermal/printer.h"

int main(int argc, char** argv) {
  using dob::sim::thermal::ThermalPrinter;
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
  return dob::sim::runSimulatorProgram(static_cast<int>(arguments.size()) - 1, arguments.data(), printer);
}
