// sim-elcom: a simulated Elcom Euro register on a pseudo-terminal (prints its port name).
//   sim-elcom [--model 1..7] [--register-number 1..99] [--stocked] [--link PATH] [--journal FILE]
//             [--fault SPEC]... [--help]
// --model chooses the model (1 Euro 500 T2 ... 7 Euro 2100 TX27; 1 when not given); --stocked starts with
// a few goods, packaging prices and sales on the counters, for the demo.
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "simulators/common/runner.h"
#include "simulators/elcom/euro.h"

namespace {

using namespace dob::sim::elcom;

void stock(EuroRegister& device) {
  device.program(1, Plu{"5900000000017", toRegisterLetters("Chleb \xbfytni"), 0x18, 0, 0x2F, 399});
  device.program(2, Plu{"", toRegisterLetters("Mas\xb3o extra"), 0x18, 0, 0x1F, 699});
  device.program(3, Plu{"", toRegisterLetters("Piwo jasne"), 0x18, 1, 0x1F, 349});
  device.program(4, Plu{"", toRegisterLetters("Ser \xbf\xf3\xb3ty"), 0x38, 0, 0x2F, 2990});
  device.setPackagingPrice(1, 50);
  device.sell(1, Sales{798, 2000});
  device.sell(3, Sales{1047, 3000});
  device.sell(4, Sales{1495, 500});
  device.sellPackaging(1, Sales{150, 3000});
}

// The value of "--name VALUE" within [lowest, highest]; false with a message otherwise.
bool numberOption(const char* value, int lowest, int highest, int& number) {
  char* end = nullptr;
  const long parsed = value != nullptr ? std::strtol(value, &end, 10) : 0;
  if (value == nullptr || *end != '\0' || parsed < lowest || parsed > highest) return false;
  number = static_cast<int>(parsed);
  return true;
}

}  // namespace

constexpr const char* kUsage =
    "usage: sim-elcom [--model 1..7] [--register-number 1..99] [--stocked] [runner options]\n"
    "a simulated Elcom Euro register on a pseudo-terminal; prints its port name\n"
    "  --model N        the model: 1 Euro 500 T2 ... 7 Euro 2100 TX27 (1 when not given)\n"
    "  --register-number N  the register's number, 1 to 99 (1 when not given)\n"
    "  --stocked        starts with a few goods, packaging prices and sales on the counters\n";

int main(int argc, char** argv) {
  if (dob::sim::helpAsked(argc, argv)) return dob::sim::printHelp(kUsage, true);
  int model = 1;
  int registerNumber = 1;
  std::vector<char*> arguments{argv[0]};
  for (int i = 1; i < argc; ++i) {
    const bool modelOption = std::strcmp(argv[i], "--model") == 0;
    const bool numberOptionGiven = std::strcmp(argv[i], "--register-number") == 0;
    if (!modelOption && !numberOptionGiven) {
      arguments.push_back(argv[i]);
      continue;
    }
    const char* value = i + 1 < argc ? argv[++i] : nullptr;
    if (!(modelOption ? numberOption(value, 1, 7, model) : numberOption(value, 1, 99, registerNumber))) {
      std::cerr << "bad value for " << (modelOption ? "--model (1 to 7)" : "--register-number (1 to 99)") << '\n';
      return 2;
    }
  }
  arguments.push_back(nullptr);
  EuroRegister device(model, static_cast<std::uint8_t>(registerNumber));
  return dob::sim::runStockedSimulatorProgram(static_cast<int>(arguments.size()) - 1, arguments.data(), device,
                                              [&device] { stock(device); });
}
