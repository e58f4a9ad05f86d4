// sim-novitus: a simulated Novitus PS3000 register on a pseudo-terminal (prints its port name).
//   sim-novitus [--stocked] [--capacity N] [--link PATH] [--journal FILE] [--fault SPEC]... [--help]
// --stocked starts with a few goods, a package and sales on the counters, for the demo; --capacity gives the
// register room for N records (4000 by default, as the register has).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "simulators/common/runner.h"
#include "simulators/novitus/ps3000.h"

namespace {

using namespace dob::sim::novitus;

void stock(Ps3000& device) {
  device.program(Plu{"00001", "Butelka 0,5", 50, 'Z', '0', 0x0A, 1, "", 0, {}});
  device.program(Plu{"00002", "Chleb", 399, 'B', '3', 0x08, 1, "", 0, {}});
  device.program(Plu{"00003", "Piwo jasne", 349, 'A', '0', 0x08, 2, "00001", 0, {"5900000000017"}});
  device.program(Plu{"00004", "Ser na wag\xa9", 2990, 'B', '3', 0x18, 1, "", 1, {}});
  device.sell("00002", GoodsSales{798, 2000});
  device.sell("00003", GoodsSales{1047, 3000});
  device.sell("00004", GoodsSales{1495, 500});
  device.sellPackage("00001", PackageSales{150, 3, 100, 2});
}

}  // namespace

constexpr const char* kUsage =
    "usage: sim-novitus [--stocked] [--capacity N] [runner options]\n"
    "a simulated Novitus PS3000 register on a pseudo-terminal; prints its port name\n"
    "  --stocked        starts with a few goods, a package and sales on the counters\n"
    "  --capacity N     room for N records, 1 to 10000000 (4000 when not given)\n";

int main(int argc, char** argv) {
  if (dob::sim::helpAsked(argc, argv)) return dob::sim::printHelp(kUsage, true);
  Ps3000 device;
  std::vector<char*> arguments;
  for (int i = 0; i < argc; ++i) {
    if (i > 0 && std::strcmp(argv[i], "--capacity") == 0 && i + 1 < argc) {
      const long records = std::strtol(argv[++i], nullptr, 10);
      if (records < 1 || records > 10000000) {
        std::fprintf(stderr, "sim-novitus: --capacity expects 1 to 10000000 records\n");
        return 2;
      }
      device.setCapacity(static_cast<std::size_t>(records));
    } else {
      arguments.push_back(argv[i]);
    }
  }
  arguments.push_back(nullptr);
  return dob::sim::runStockedSimulatorProgram(static_cast<int>(arguments.size()) - 1, arguments.data(), device,
                                              [&device] { stock(device); });
}
