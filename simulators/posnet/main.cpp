// sim-posnet: the simulated POSNET register behind the stand-in libraries libposnet.so and libhlapi.so.
//   sim-posnet [--data DIR] [--stocked] [--show]
//              [--fault "lose|cut FUNCTION N STATUS|sell FUNCTION N PLU QUANTITY VALUE"]... [--link PATH]
//              [--journal FILE] [--help]
// The register lives in its state file in the data folder DIR (the folder the device program runs in; the
// current folder when not given), so every operation of the device program finds it there.
//   --stocked  writes a register with goods, packages, sales and a user logged in into DIR (replacing it);
//   --show     prints the register's goods, packages and sales and ends;
//   --fault    appends a fault of the line to the register's fault file (simulators/common/faults.h, CallFaults);
//   --link PATH [--journal FILE]  runs the register's serial port for an RS-232 connection: a pseudo-terminal
//              linked at PATH (its name printed), whose journal records what reached the port, such as a
//              multiplexer's channel selection; until SIGINT or SIGTERM.
// Without --link the program ends once the register is written or shown.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "platform/os/files.h"
#include "platform/text/codepage.h"
#include "simulators/common/faults.h"
#include "simulators/common/runner.h"
#include "simulators/posnet/register.h"
#include "simulators/posnet/session.h"

namespace {

using namespace dob::sim::posnet;

const std::string kUsage = std::string("usage: sim-posnet [--data DIR] [--stocked] [--show] [--fault \"") +
                           dob::sim::kCallFaultUsage + "\"]...\n"
                           "                  [--link PATH [--journal FILE]] [--help]";
const std::string kHelp =
    std::string("the simulated POSNET register behind the stand-in libraries libposnet.so and libhlapi.so\n"
                "  --data DIR       the data folder that holds the register (the current folder when not given)\n"
                "  --stocked        writes a register with goods, packages, sales and a user logged in (replacing it)\n"
                "  --show           prints the register's goods, packages and sales and ends\n") +
    dob::sim::kCallFaultHelp +
    "  --link PATH      runs the register's serial port (a pseudo-terminal linked at PATH) until SIGINT or SIGTERM\n"
    "  --journal FILE   with --link: writes what reached the port to FILE at exit\n"
    "  --help           prints this text\n";

// The register's serial port: it takes every byte and answers none (the register is reached through the
// libraries); the journal shows what arrived.
class RegisterPort final : public dob::sim::DeviceModel {
public:
  void onByte(std::uint8_t, dob::sim::DeviceLink&) override {}
};

// Names in code page 1250.
PosnetRegister stocked() {
  PosnetRegister reg;
  reg.programPackage(packageRecord(1, "Butelka 0,5", 50));
  reg.programPackage(packageRecord(2, "Skrzynka", 1000));
  Goods bread = goodsRecord(1, "Chleb \xbfytni", 450);
  Goods beer = goodsRecord(2, "Piwo jasne", 349, "5900000000017");
  beer.packagePlu = 1;
  beer.vat = 1;
  Goods cheese = goodsRecord(3, "Ser \xbf\xf3\xb3ty", 2990);
  cheese.fixedPrice = false;
  cheese.unit = 1;
  Goods salmon = goodsRecord(4, "\xa3oso\x9c w\xea" "dzony", 8990, "5900000000024");
  salmon.group = 2;
  for (Goods* goods : {&bread, &beer, &cheese, &salmon}) reg.programGoods(*goods);
  reg.setBarcodes(RecordKind::goods, 4, "5900000000024\n5900000000031");
  reg.sell(1, 2000, 900);
  reg.sell(2, 6000, 2094);
  reg.sell(3, 500, 1495);
  reg.issuePackage(1, 6000, 300);
  reg.returnPackage(1, 2000, 100);
  reg.userLoggedIn = true;
  reg.logoutReads = 2;
  return reg;
}

std::string money(int64_t hundredths) {
  char text[32];
  std::snprintf(text, sizeof text, "%s%lld.%02lld", hundredths < 0 ? "-" : "", std::llabs(hundredths) / 100,
                std::llabs(hundredths) % 100);
  return text;
}

std::string quantity(int64_t thousandths) {
  char text[32];
  std::snprintf(text, sizeof text, "%s%lld.%03lld", thousandths < 0 ? "-" : "", std::llabs(thousandths) / 1000,
                std::llabs(thousandths) % 1000);
  return text;
}

void show(const PosnetRegister& reg) {
  std::cout << "User logged in: " << (reg.userLoggedIn ? "yes" : "no") << "\n";
  std::cout << "Packages (" << reg.packages().size() << "):\n";
  for (const auto& [plu, p] : reg.packages()) {
    std::cout << "  " << plu << "  " << dob::text::cp1250ToUtf8(p.name) << "  " << money(p.price)
              << (p.fixedPrice ? "" : " (open price)") << (p.barcode.empty() ? "" : "  " + p.barcode)
              << "  issued " << quantity(p.issuedQuantity) << " for " << money(p.issuedValue) << ", returned "
              << quantity(p.returnedQuantity) << " for " << money(p.returnedValue) << "\n";
  }
  std::cout << "Goods (" << reg.goods().size() << "):\n";
  for (const auto& [plu, g] : reg.goods()) {
    std::string codes = g.barcode;
    for (const std::string& code : g.extraBarcodes) codes += (codes.empty() ? "" : ",") + code;
    std::cout << "  " << plu << "  " << dob::text::cp1250ToUtf8(g.name) << "  " << money(g.price)
              << (g.fixedPrice ? "" : " (open price)") << "  VAT " << g.vat << ", group " << g.group << ", unit "
              << g.unit << (g.packagePlu != 0 ? ", package " + std::to_string(g.packagePlu) : "")
              << (codes.empty() ? "" : "  " + codes) << "  sold " << quantity(g.soldQuantity) << " for "
              << money(g.soldValue) << "\n";
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (dob::sim::helpAsked(argc, argv)) return dob::sim::printHelp(kUsage + "\n" + kHelp, false);
  std::filesystem::path data = ".";
  std::string faults;
  bool stock = false;
  bool showRegister = false;
  std::vector<char*> runnerArguments{argv[0]};
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--data") == 0 && i + 1 < argc) {
      data = argv[++i];
    } else if (std::strcmp(argv[i], "--stocked") == 0) {
      stock = true;
    } else if (std::strcmp(argv[i], "--show") == 0) {
      showRegister = true;
    } else if (std::strcmp(argv[i], "--fault") == 0 && i + 1 < argc) {
      std::string bad;
      if (!dob::sim::parseCallFault(argv[++i], bad)) {
        std::cerr << bad << '\n';
        return 2;
      }
      faults += std::string(argv[i]) + "\n";
    } else if ((std::strcmp(argv[i], "--link") == 0 || std::strcmp(argv[i], "--journal") == 0) && i + 1 < argc) {
      runnerArguments.push_back(argv[i]);
      runnerArguments.push_back(argv[++i]);
    } else {
      std::cerr << "bad argument '" << argv[i] << "'; " << kUsage << '\n';
      return 2;
    }
  }
  const std::filesystem::path state = data / kStateFileName;
  std::error_code error;
  if (stock) {
    if (!dob::os::createFolderChain(data, error) || !dob::os::writeWholeFile(state, stocked().save(), error)) {
      std::cerr << state.string() << ": " << error.message() << '\n';
      return 1;
    }
  }
  if (!faults.empty()) {
    const std::optional<std::string> before = dob::os::readWholeFile(data / kFaultFileName, error);
    if (!dob::os::writeWholeFile(data / kFaultFileName, before.value_or("") + faults, error)) {
      std::cerr << (data / kFaultFileName).string() << ": " << error.message() << '\n';
      return 1;
    }
  }
  if (showRegister) {
    const std::optional<std::string> text = dob::os::readWholeFile(state, error);
    std::string damage;
    const std::optional<PosnetRegister> reg = text ? PosnetRegister::load(*text, damage) : PosnetRegister();
    if (!reg) {
      std::cerr << state.string() << ": " << damage << '\n';
      return 1;
    }
    show(*reg);
    return 0;
  }
  if (runnerArguments.size() == 1) return 0;
  RegisterPort port;
  runnerArguments.push_back(nullptr);
  return dob::sim::runSimulatorProgram(static_cast<int>(runnerArguments.size()) - 1, runnerArguments.data(), port);
}
