// sim-medesa: prepares and shows the simulated Medesa scale that the EpelDLL stand-in (libEpelDLL.so) works on,
// and registers the stand-in. The scale lives in the data folder of the device configuration:
//   sim-medesa --folder DIR [--scale ecolabel|proxima ADDRESS] [--stocked] [--script "CALL ANSWER [COUNT|*]"]...
//              [--show]
//   sim-medesa --register LIBRARY | --unregister LIBRARY
// --scale sets the model and its address ("PSS": port digit and scale number for an Eco LABEL, an IPv4 address
// for a Proxima), keeping the goods; --stocked adds a few goods; --script appends a line to the script of
// injected answers (folder.h); --show prints the scale and its goods. --register runs the library's own
// registration in the registry DOBMAR_REGISTRY names (the library is named by its absolute path).
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/com/server.h"
#include "platform/text/codepage.h"
#include "simulators/common/runner.h"
#include "simulators/medesa/folder.h"

namespace {

using namespace dob::sim::medesa;

constexpr const char* kUsage =
    "usage: sim-medesa --folder DIR [--scale ecolabel|proxima ADDRESS] [--stocked]\n"
    "                  [--script \"CALL ANSWER [COUNT|*]\"]... [--show]\n"
    "       sim-medesa --register LIBRARY | --unregister LIBRARY\n"
    "       sim-medesa --help\n"
    "prepares and shows the simulated Medesa scale of a data folder, which the EpelDLL stand-in works on\n"
    "  --folder DIR     the data folder (created when missing)\n"
    "  --scale MODEL ADDRESS  the model (ecolabel or proxima) and its address (\"PSS\": port digit and scale number\n"
    "                   for an Eco LABEL, an IPv4 address for a Proxima); the goods stay\n"
    "  --stocked        adds a few goods\n"
    "  --script LINE    appends a line to the script of injected answers: CALL, ANSWER, COUNT (1 when left out,\n"
    "                   * for every call)\n"
    "  --show           prints the scale and its goods\n"
    "  --register LIBRARY, --unregister LIBRARY  the stand-in library's own registration\n"
    "  --help           prints this text\n";

int usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

// A few goods in the scale's own characters: "TARA", "SER WIEJSKI", "MASŁO".
void stock(MedesaScale& scale) {
  const bool eco = scale.model() == Model::ecoLabel;
  scale.store({1, 1, 0, false, std::string("TARA")});
  scale.store({2, 2, 2390, true, std::string("SER WIEJSKI")});
  scale.store({3, 3, 799, false, std::string(eco ? "MAS\x89\x8b" : "MAS\xba" "O")});
}

std::string money(int32_t hundredths) {
  char text[32];
  std::snprintf(text, sizeof text, "%d.%02d", hundredths / 100, hundredths % 100);
  return text;
}

void show(const MedesaScale& scale) {
  const bool eco = scale.model() == Model::ecoLabel;
  std::printf("Medesa %s reached at %s%s, %zu goods\n", eco ? "Eco LABEL" : "Proxima", scale.address().c_str(),
              eco ? " (port digit, scale number)" : "", scale.goods().size());
  for (const auto& [plu, g] : scale.goods()) {
    // Padded in the scale's characters (one byte each), so that the columns stay in line in UTF-8.
    std::string name = g.name ? shownName(scale.model(), *g.name) : "(no name)";
    if (name.size() < kLongestName) name.append(kLongestName - name.size(), ' ');
    std::printf("  PLU %4d  %s %9s%s\n", plu, dob::text::cp1250ToUtf8(name).c_str(), money(g.price).c_str(),
                g.weighed ? "  weighed" : "");
  }
}

int registration(const char* library, bool registering) {
  std::error_code error;
  const std::filesystem::path path = std::filesystem::absolute(library, error);
  const HRESULT hr = dob::com::registerServerLibrary(path, registering);
  if (FAILED(hr)) {
    std::fprintf(stderr, "sim-medesa: %s of %s failed (%08X)\n", registering ? "registration" : "unregistration",
                 path.c_str(), static_cast<unsigned>(hr));
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (dob::sim::helpAsked(argc, argv)) return dob::sim::printHelp(kUsage, false);
  if (argc == 3 && std::strcmp(argv[1], "--register") == 0) return registration(argv[2], true);
  if (argc == 3 && std::strcmp(argv[1], "--unregister") == 0) return registration(argv[2], false);

  std::filesystem::path folder;
  std::optional<Model> model;
  std::string address;
  bool stocked = false;
  bool showing = false;
  std::vector<std::string> scriptLines;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--folder" && i + 1 < argc) {
      folder = argv[++i];
    } else if (option == "--scale" && i + 2 < argc) {
      model = modelNamed(argv[++i]);
      address = argv[++i];
      if (!model) return usage();
    } else if (option == "--stocked") {
      stocked = true;
    } else if (option == "--script" && i + 1 < argc) {
      scriptLines.push_back(argv[++i]);
    } else if (option == "--show") {
      showing = true;
    } else {
      return usage();
    }
  }
  if (folder.empty()) return usage();

  std::error_code error;
  std::filesystem::create_directories(folder, error);
  std::string fault;
  std::optional<MedesaScale> scale = loadScale(folder, &fault);
  if (!scale) {
    std::fprintf(stderr, "sim-medesa: %s\n", fault.c_str());
    return 1;
  }
  if (model) {
    const bool fits = *model == Model::ecoLabel ? isSerialAddress(address) : isDottedAddress(address);
    if (!fits) {
      std::fprintf(stderr, "sim-medesa: %s is no address of that model\n", address.c_str());
      return 1;
    }
    MedesaScale changed(*model, address);
    for (const auto& entry : scale->goods()) changed.store(entry.second);
    scale = changed;
  }
  if (stocked) stock(*scale);
  if ((model || stocked) && !saveScale(folder, *scale)) {
    std::fprintf(stderr, "sim-medesa: cannot write %s\n", (folder / kStateFile).c_str());
    return 1;
  }
  for (const std::string& line : scriptLines) {
    if (!appendScriptLine(folder, line)) {
      std::fprintf(stderr, "sim-medesa: cannot write %s\n", (folder / kScriptFile).c_str());
      return 1;
    }
  }
  if (showing) show(*scale);
  return 0;
}
