// sim-novitus: a simulated Novitus PS3000 register on a pseudo-terminal (prints its port name).
//   sim-novitus [--stocked] [--link PATH] [--journal FILE]
// --stocked starts with a few goods, a package and sales on the counters, for the demo.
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

int main(int argc, char** argv) {
  Ps3000 device;
  return dob::sim::runStockedSimulatorProgram(argc, argv, device, [&device] { stock(device); });
}
