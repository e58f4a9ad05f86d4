// sim-sharp: a simulated Sharp ER-A227P register on a pseudo-terminal (prints its port name).
//   sim-sharp [--stocked] [--link PATH] [--journal FILE] [--fault SPEC]... [--help]
// --stocked starts with a few goods, a packaging and sales on the counters, for the demo.
#include "simulators/common/runner.h"
#include "simulators/sharp/era227p.h"

namespace {

using namespace dob::sim::sharp;

void stock(EraA227p& device) {
  device.program(Goods{pluCode(1), "Chleb", 399, 1});
  device.program(Goods{pluCode(2), "Piwo jasne", 349, 2});
  device.program(Goods{barcodeCode("5901234123457"), "Kawa mielona", 1299, 1});
  device.setPackagingPrice(1, 50);
  device.sell(pluCode(1), GoodsSales{798, 2000});
  device.sell(pluCode(2), GoodsSales{1047, 3000});
  device.sellPackaging(1, PackagingSales{150, 3, 100, 2});
}

}  // namespace

constexpr const char* kUsage =
    "usage: sim-sharp [--stocked] [runner options]\n"
    "a simulated Sharp ER-A227P register on a pseudo-terminal; prints its port name\n"
    "  --stocked        starts with a few goods, a packaging and sales on the counters\n";

int main(int argc, char** argv) {
  EraA227p device;
  return dob::sim::runStockedSimulatorProgram(argc, argv, device, [&device] { stock(device); }, kUsage);
}
