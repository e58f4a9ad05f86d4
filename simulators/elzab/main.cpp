// sim-elzab: prepares and shows the simulated Elzab register that the WinIP stand-in (libWinIP.so) works on.
// The register lives in the data folder of the device configuration, so the tool takes that folder:
//   sim-elzab --folder DIR [--stocked] [--number N] [--modem-password TEXT] [--old-program]
//             [--script "FUNCTION STATUS|idle [COUNT|*]"]...
//             [--fault "lose|cut FUNCTION N STATUS|sell FUNCTION N PLU QUANTITY VALUE"]... [--show] [--help]
// --stocked adds a few goods (one a returnable package linked to a goods, one with an extra bar code) with
// sales on their counters; --old-program makes a register without extra bar codes and links (it answers
// 25 to those functions); --script appends a line to the script of injected statuses; --show prints the
// register's goods, codes, links and counters.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/os/files.h"
#include "platform/text/codepage.h"
#include "simulators/common/faults.h"
#include "simulators/common/runner.h"
#include "simulators/elzab/register.h"

namespace {

using namespace dob::sim::elzab;

// A name in the register's letters from UTF-8.
std::string registerName(const char* utf8) { return dob::text::cp1250ToCp852(dob::text::utf8ToCp1250(utf8)); }

// A name in UTF-8, padded with spaces to `width` characters.
std::string shownName(const std::string& name, size_t width) {
  // Characters are counted as bytes that are not UTF-8 continuation bytes (10xxxxxx). So "Ser
  // żółty" counts 9 and gets 11 spaces to reach width 20, and longer names are not cut.
  std::string text = dob::text::cp1250ToUtf8(dob::text::cp852ToCp1250(name));
  const size_t characters = static_cast<size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
  if (characters < width) text.append(width - characters, ' ');
  return text;
}

// The sign is printed apart from the magnitude, so -150 shows as "-1.50" and 5 as "0.05".
std::string money(int64_t hundredths) {
  char text[48];
  std::snprintf(text, sizeof text, "%s%lld.%02lld", hundredths < 0 ? "-" : "",
                static_cast<long long>((hundredths < 0 ? -hundredths : hundredths) / 100),
                static_cast<long long>((hundredths < 0 ? -hundredths : hundredths) % 100));
  return text;
}

// Shows thousandths with three decimals: 1500 shows as "1.500" and 2000 as "2.000".
std::string quantity(int64_t thousandths) {
  char text[48];
  std::snprintf(text, sizeof text, "%lld.%03lld", static_cast<long long>(thousandths / 1000),
                static_cast<long long>((thousandths < 0 ? -thousandths : thousandths) % 1000));
  return text;
}

void stock(ElzabRegister& device) {
  // Each --stocked assigns these PLUs anew, replacing any goods already stored at 1, 2, 3 and 10.
  device.goods[1] = Goods{registerName("Chleb żytni"), 0, 1, 0, "", 450, false, {}, {}};
  device.goods[2] = Goods{registerName("Mleko 3,2% butelka"), 1, 2, 2, "5900001000012", 329, false, {}, {}};
  device.goods[3] = Goods{registerName("Ser żółty"), 1, 2, 1, "", 2990, false, {}, {}};
  device.goods[10] = Goods{registerName("Butelka zwrotna"), 0, 1, 0, "", 50, true, {}, {}};
  // PLU 1 gets one extra bar code, and the next line makes PLU 10 the package sold with PLU 2, as
  // show prints it.
  device.codes[1] = {"2000000000015"};
  device.linked[2] = 10;
  // The counters are filled through the register's own sell and takeBack rather than set directly.
  device.sell(1, 3000, 1350);
  device.sell(2, 2000, 658);
  device.sell(3, 1500, 4485);
  device.sell(10, 2000, 100);
  device.takeBack(10, 1000, 50);
}

void show(const ElzabRegister& device) {
  // The older-program note appears when either extraCodes or links is off.
  std::printf("Elzab register %d, sales period %d%s%s\n", device.number, device.period,
              device.extraCodes && device.links ? "" : ", older program (no extra bar codes or links)",
              device.modemSession ? ", modem session open" : "");
  for (const auto& [plu, g] : device.goods) {
    // A bar code of zeros only, or an empty one, shows as "-".
    std::printf("  %s %5u %s VAT %d group %2d unit %d price %9s bar code %-13s", g.package ? "package" : "goods  ",
                plu, shownName(g.name, 20).c_str(), g.vat, g.group, g.unit, money(g.price).c_str(),
                g.barcode.find_first_not_of('0') == std::string::npos ? "-" : g.barcode.c_str());
    if (!g.sold.zero()) std::printf("  sold %s for %s", quantity(g.sold.quantity).c_str(), money(g.sold.value).c_str());
    if (!g.returned.zero()) {
      std::printf("  returned %s for %s", quantity(g.returned.quantity).c_str(), money(g.returned.value).c_str());
    }
    std::printf("\n");
  }
  for (const auto& [plu, codes] : device.codes) {
    for (const std::string& code : codes) std::printf("  extra bar code of %u: %s\n", plu, code.c_str());
  }
  for (const auto& [plu, package] : device.linked) std::printf("  goods %u is sold with package %u\n", plu, package);
}

// Built as a std::string because it joins in the shared fault usage and help texts from the common
// simulator code.
const std::string kUsage =
    std::string("usage: sim-elzab --folder DIR [--stocked] [--number N] [--modem-password TEXT] [--old-program]\n"
                "                 [--script \"FUNCTION STATUS|idle [COUNT|*]\"]...\n"
                "                 [--fault \"") +
    dob::sim::kCallFaultUsage +
    "\"]... [--show] [--help]\n"
    "prepares and shows the simulated Elzab register of a data folder, which the WinIP stand-in works on\n"
    "  --folder DIR     the data folder (created when missing)\n"
    "  --stocked        adds a few goods (a package linked to a goods, an extra bar code) with sales\n"
    "  --number N       the register's number\n"
    "  --modem-password TEXT  the register's modem password\n"
    "  --old-program    a register without extra bar codes and links (it answers 25 to those functions)\n"
    "  --script LINE    appends a line to the script of injected statuses: FUNCTION (or *) and STATUS (or idle:\n"
    "                   0 without doing anything), for COUNT calls (1 when left out, * for every call)\n" +
    dob::sim::kCallFaultHelp +
    "  --show           prints the register's goods, codes, links and counters\n"
    "  --help           prints this text\n";

// The usage text goes to stderr with exit status 2, the same status a bad --fault gives.
int usage() {
  std::fputs(kUsage.c_str(), stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (dob::sim::helpAsked(argc, argv)) return dob::sim::printHelp(kUsage, false);
  std::filesystem::path folder;
  // A first pass finds the folder, since the register must be read from it before other options
  // change it. A later --folder wins, and one with no value after it is ignored.
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--folder") == 0) folder = argv[i + 1];
  }
  if (folder.empty()) return usage();
  std::error_code error;
  // The folder is created before the options are checked, so even a rejected option may leave it
  // behind.
  if (!dob::os::createFolderChain(folder, error)) {
    std::fprintf(stderr, "sim-elzab: cannot create %s: %s\n", folder.c_str(), error.message().c_str());
    return 1;
  }
  // A missing state file gives a fresh register; only a state file that cannot be read or loaded
  // stops here.
  std::optional<ElzabRegister> device = readRegister(folder);
  if (!device) {
    std::fprintf(stderr, "sim-elzab: %s is damaged\n", (folder / kStateFile).c_str());
    return 1;
  }
  std::string script;
  std::string faults;
  bool showIt = false;
  // Options apply to the loaded register in command-line order, so a repeated --number keeps the
  // last value. An unknown option, or one without its value, returns usage before anything is
  // written.
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    const bool hasValue = i + 1 < argc;
    if (option == "--folder" && hasValue) {
      ++i;
    } else if (option == "--stocked") {
      stock(*device);
    } else if (option == "--number" && hasValue) {
      // atoi gives 0 for text that is not a number.
      device->number = std::atoi(argv[++i]);
    } else if (option == "--modem-password" && hasValue) {
      device->modemPassword = argv[++i];
    } else if (option == "--old-program") {
      device->extraCodes = false;
      device->links = false;
    } else if (option == "--script" && hasValue) {
      script += std::string(argv[++i]) + "\n";
    } else if (option == "--fault" && hasValue) {
      std::string bad;
      // Each --fault is checked as it comes, and only a valid one is kept for the fault file.
      if (!dob::sim::parseCallFault(argv[++i], bad)) {
        std::fprintf(stderr, "sim-elzab: %s\n", bad.c_str());
        return 2;
      }
      faults += std::string(argv[i]) + "\n";
    } else if (option == "--show") {
      showIt = true;
    } else {
      return usage();
    }
  }
  // The register is written back even when no option changed it, which creates the state file on a
  // first run.
  if (!writeRegister(folder, *device)) {
    std::fprintf(stderr, "sim-elzab: cannot write %s\n", (folder / kStateFile).c_str());
    return 1;
  }
  // Script and fault lines are appended to what the files already hold, never replacing it.
  if (!script.empty()) {
    const std::optional<std::string> before = dob::os::readWholeFile(folder / kScriptFile, error);
    dob::os::writeWholeFile(folder / kScriptFile, before.value_or("") + script, error);
  }
  if (!faults.empty()) {
    const std::optional<std::string> before = dob::os::readWholeFile(folder / kFaultFile, error);
    dob::os::writeWholeFile(folder / kFaultFile, before.value_or("") + faults, error);
  }
  // --show prints after every change above, so it shows the register as saved.
  if (showIt) show(*device);
  return 0;
}
