// sim-dsa100s: a simulated Dataprocess DSA 100S register on a pseudo-terminal (prints its port name).
//   sim-dsa100s [--stocked] [--link PATH] [--journal FILE] [--fault SPEC]... [--help]
// --stocked starts with a few goods, a returnable package and sales on the counters, for the demo.
#include "simulators/common/runner.h"
#include "simulators/dataprocess/register.h"

namespace {

using namespace dob::sim::dataprocess;

void stock(Dsa100s& device) {
  device.program(1, RegisterGoods{toRegisterCodes("Chleb"), 399, 1, ""});
  device.program(2, RegisterGoods{toRegisterCodes("Mleko"), 259, 2, "5900000000027"});
  device.program(3, RegisterGoods{toRegisterCodes("Mas\xb3o"), 749, 1, ""});
  device.setPackagePrice(1, 50);
  device.sell(1, RegisterSales{2000, 798});
  device.sell(2, RegisterSales{1500, 389});
}

}  // namespace

constexpr const char* kUsage =
    "usage: sim-dsa100s [--stocked] [runner options]\n"
    "a simulated Dataprocess DSA 100S register on a pseudo-terminal; prints its port name\n"
    "  --stocked        starts with a few goods, a returnable package and sales on the counters\n";

int main(int argc, char** argv) {
  Dsa100s device;
  return dob::sim::runStockedSimulatorProgram(argc, argv, device, [&device] { stock(device); }, kUsage);
}
