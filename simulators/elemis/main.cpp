// sim-elemis: a simulated Elemis Giga fiscal printer on a pseudo-terminal (prints its port name).
//   sim-elemis [--stocked] [--printout FILE] [--link PATH] [--journal FILE]
// --stocked starts with a packaging price in the printer's memory (a bottle of 0.50 for "Piwo jasne"), for the
// demo. --printout appends every document printed to FILE as text (UTF-8), as the paper shows it.
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "simulators/common/runner.h"
#include "simulators/elemis/giga.h"

namespace {

using namespace dob::sim::elemis;

void stock(Giga& printer) { printer.rememberPackaging("Piwo jasne", 50); }

constexpr const char* kUsage =
    "usage: sim-elemis [--stocked] [--printout FILE] [runner options]\n"
    "a simulated Elemis Giga fiscal printer on a pseudo-terminal; prints its port name\n"
    "  --stocked        starts with a packaging price in the printer's memory\n"
    "  --printout FILE  appends every document printed to FILE as the paper shows it\n";

}  // namespace

int main(int argc, char** argv) {
  Giga printer;
  std::string printoutPath;
  std::vector<char*> arguments;
  for (int i = 0; i < argc; ++i) {
    if (i > 0 && std::strcmp(argv[i], "--stocked") == 0) {
      stock(printer);
    } else if (i > 0 && std::strcmp(argv[i], "--printout") == 0 && i + 1 < argc) {
      printoutPath = argv[++i];
    } else {
      arguments.push_back(argv[i]);
    }
  }
  arguments.push_back(nullptr);
  if (!printoutPath.empty()) {
    dob::sim::PrintSink sink = dob::sim::printoutFileSink(printoutPath, 0);
    if (!sink) return 2;
    printer.setPrintSink(std::move(sink));
  }
  return dob::sim::runSimulatorProgram(static_cast<int>(arguments.size()) - 1, arguments.data(), printer, kUsage);
}
