// sim-posnetmobile: a simulated Posnet Mobile register on a pseudo-terminal (prints its port name).
//   sim-posnetmobile [--stocked] [--link PATH] [--journal FILE] [--fault SPEC]... [--help]
// --stocked starts with a few goods, two packaging records and sales on the counters, for the demo.
#include "simulators/common/runner.h"
#include "simulators/posnetmobile/mobile.h"

namespace {

using namespace dob::sim::posnetmobile;

// Names in the register's character set (Mazovia).
void stock(PosnetMobile& device) {
  device.program(Packaging{1, "Butelka 0,5", 50, 0, 0});
  device.program(Packaging{2, "Skrzynka", 1000, 0, 0});
  Goods bread{1, "Chleb \xa7ytni", "0", 450};
  bread.vat = 1;
  Goods beer{2, "Piwo jasne", "5900000000017", 349};
  beer.packaging = 1;
  Goods cheese{3, "Ser \xa7\xa2\x92ty", "0", 2990};
  cheese.fixedPrice = false;
  cheese.vat = 1;
  Goods salmon{4, "\x9coso\x9e w\x91" "dzony", "0", 8990};
  salmon.group = 2;
  for (Goods* goods : {&bread, &beer, &cheese, &salmon}) device.program(*goods);
  device.sell(1, 2000, 900);
  device.sell(2, 3000, 1047);
  device.sell(3, 500, 1495);
  device.sellPackaging(1, 150, 100);
}

}  // namespace

constexpr const char* kUsage =
    "usage: sim-posnetmobile [--stocked] [runner options]\n"
    "a simulated Posnet Mobile register on a pseudo-terminal; prints its port name\n"
    "  --stocked        starts with a few goods, two packaging records and sales on the counters\n";

int main(int argc, char** argv) {
  PosnetMobile device;
  return dob::sim::runStockedSimulatorProgram(argc, argv, device, [&device] { stock(device); }, kUsage);
}
