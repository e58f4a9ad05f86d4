// A 100-line receipt on the Elemis Giga, run by hand: a host in this process (dob_host's DriverSession, as dobhost
// uses it) prints a receipt through the in-process fiscal-printer driver, which writes ster_uni.xml and runs the
// device program (devbase.exe with the Elemis plug-in) against a simulated Giga on a pseudo-terminal in this
// process. The pseudo-terminal has no bit rate, so the time from the host's call to the last byte the printer
// receives is the software's own; it is set against the time the same bytes need on a line at 9600 bit/s (8N1,
// ten bits a byte).
//
// The device program takes two fixed pauses the printer's protocol sets: the plug-in waits 50 ms before every goods
// line (not before the packaging lines), and the port waits 1000 ms before it closes, so that the last bytes leave the
// line before the terminal's settings are put back. With DOB_SLEEP_SCALE (in (0,1]) the device program shortens them,
// so a run with a small scale shows the software without them. Each run prints the receipt twice, with the pauses in
// full and with them shortened a thousandfold: the difference is the time of the protocol's pauses, named apart; the
// shortened run, less what is left of the pauses, is the software's time.
//
//   build/<dir>/bench/printer/printer_bench [LINES] [RUNS]      (default: 100 lines, 3 runs)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/workspace.h"
#include "devbase/rs232.h"
#include "host/session.h"
#include "host/store.h"
#include "interfaces/idobuf.h"
#include "platform/com/com.h"
#include "platform/com/comptr.h"
#include "platform/com/server.h"
#include "platform/os/files.h"
#include "plugins/elemis/config.h"
#include "plugins/elemis/receipt.h"
#include "plugins/skeleton/configfile.h"
#include "simulators/common/simulator.h"
#include "simulators/elemis/giga.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "printer_bench: %s\n", what.c_str());
  std::exit(1);
}

class QuietView final : public dob::host::OperationView {
 public:
  void operation(const std::string&) override {}
  void status(const std::string&) override {}
  void message(const dob::host::StatusLine& line) override { lines.push_back(line.text); }
  void progress(int32_t, int32_t) override {}
  void finished(RTCD type, const std::string&) override { final = type; }
  std::vector<std::string> lines;
  RTCD final = 255;
};

fs::path privateFolder() {
  std::string pattern = (fs::temp_directory_path() / "dob-printer-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) fail("no temporary folder");
  return pattern;
}

// The device: the Giga model, the host's VAT rate 1 on the printer's 1, the plug-in's record naming the simulated
// printer's terminal after the driver's 40-byte settings header.
void writeStore(const fs::path& folder, const std::string& port) {
  plugelemis::SUConfig record{};
  plugelemis::setDefaultConfig(record);
  std::strncpy(record.port, port.c_str(), sizeof record.port - 1);
  std::strcpy(record.password, "000");
  record.certification2007 = 1;
  const std::vector<uint8_t> file = dob::plugin::configFileContent(dob::plugin::recordBytes(record));
  dob::host::HostStore store = dob::host::HostStore::withDefaults();
  dob::host::DeviceConfiguration device;
  device.id = 1;
  device.name = "Drukarka Giga";
  device.model = "Elemis Giga|Dobmar";
  device.driver = "ZovED";
  device.medium = "COM5";
  device.dataFolder = (folder / "data").string();
  device.driverFolder = fs::path(DOB_UNI_STAGE_DIR).parent_path().string();
  device.vatMap = {{1, 1, 0}};
  device.settings.assign(40, 0);
  device.settings[0] = 40;
  for (size_t i = 0; i < 4; ++i) device.settings[4 + i] = static_cast<uint8_t>(file.size() >> (8 * i));
  device.settings.insert(device.settings.end(), file.begin(), file.end());
  store.devices.push_back(device);
  std::string error;
  if (!dob::host::saveStore(folder / "devices.ini", store, error)) fail(error);
}

struct Run {
  double softwareSeconds = 0;  // the host's call to the last byte the printer received
  double wholeSeconds = 0;     // the host's call to the driver's release (the job ended)
  size_t written = 0, answered = 0;
};

// One receipt; `expected` is the number of bytes the printer receives for it (0 in the first run, which learns it).
Run printOnce(const fs::path& folder, dob::sim::Simulator& simulator, size_t expected) {
  dob::host::StoreFile store(folder / "devices.ini");
  std::string error;
  if (!store.load(false, error)) fail(error);
  QuietView view;
  dob::host::DriverSession session(store, 1, view);
  if (!session.usePrintDocument(folder / "paragon.txt", error)) fail(error);
  dob::com::ComPtr<IUnknown> driver;
  if (FAILED(CoCreateInstance(CLSID_ZovED, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, driver.putVoid())))
    fail("the fiscal-printer driver does not load");
  dob::sim::Journal& journal = simulator.journal();
  const size_t receivedBefore = journal.received().size();
  const size_t sentBefore = journal.sent().size();
  Clock::time_point lastByte{};
  std::thread watcher([&] {
    if (expected != 0 && journal.waitForReceived(receivedBefore + expected, std::chrono::minutes(5)))
      lastByte = Clock::now();
  });
  const Clock::time_point start = Clock::now();
  const HRESULT queued = session.request(driver.get(), dob::host::Operation::PrintDocument);
  driver = nullptr;  // waits for the job
  const Clock::time_point end = Clock::now();
  watcher.join();
  const dob::host::OperationResult result = session.outcome(queued);
  if (result.type >= 4 || !session.documentRegistered()) {
    for (const auto& line : view.lines) std::fprintf(stderr, "  %s\n", line.c_str());
    fail("the receipt was not printed");
  }
  Run run;
  run.written = journal.received().size() - receivedBefore;
  run.answered = journal.sent().size() - sentBefore;
  run.wholeSeconds = std::chrono::duration<double>(end - start).count();
  run.softwareSeconds = lastByte == Clock::time_point{} ? run.wholeSeconds
                                                         : std::chrono::duration<double>(lastByte - start).count();
  return run;
}

double wireSeconds(size_t bytes) { return static_cast<double>(bytes) * 10.0 / 9600.0; }

// The device program's fixed pauses, by name.
constexpr double kCloseSettleSeconds = kCloseSettleMs / 1000.0;
std::string pauseNames(int lines) {
  char text[160];
  std::snprintf(text, sizeof text,
                "%d x %u ms (the pause before each goods line), 1 x %.0f ms (the port settles before it closes)",
                lines, static_cast<unsigned>(plugelemis::kGoodsLineWaitMs), kCloseSettleSeconds * 1000);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  const int lines = argc > 1 ? std::atoi(argv[1]) : 100;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
  if (lines < 1 || runs < 1) fail("usage: printer_bench [LINES] [RUNS]");
  const fs::path folder = privateFolder();
  ::setenv("DOBMAR_REGISTRY", (folder / "registry.db").c_str(), 1);
  fs::create_directories(folder / "data");
  if (FAILED(dob::com::registerServerLibrary(DOB_PRINTERDRIVER_MODULE, true))) fail("the driver does not register");
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);

  dob::sim::elemis::Giga printer;
  dob::sim::Simulator simulator(printer);
  simulator.start();
  writeStore(folder, simulator.portName());
  std::string error;
  if (!dob::bench::writeReceipt(folder / "paragon.txt", lines, 100, error)) fail(error);

  ::unsetenv("DOB_SLEEP_SCALE");
  std::printf("A receipt of %d lines on the simulated Elemis Giga\n", lines);
  const Run first = printOnce(folder, simulator, 0);  // learns the bytes of one receipt, warms the caches
  std::printf("bytes to the printer %zu, from it %zu; at 9600 bit/s: %.2f s written, %.2f s both ways\n",
              first.written, first.answered, wireSeconds(first.written), wireSeconds(first.written + first.answered));
  constexpr double kShortened = 0.001;
  const double wire = wireSeconds(first.written + first.answered);
  for (int i = 0; i < runs; ++i) {
    ::unsetenv("DOB_SLEEP_SCALE");
    const Run full = printOnce(folder, simulator, first.written);
    ::setenv("DOB_SLEEP_SCALE", "0.001", 1);
    const Run shortened = printOnce(folder, simulator, 0);  // no watcher thread woken by every frame
    const double paused = std::max(0.0, (full.wholeSeconds - shortened.wholeSeconds) / (1.0 - kShortened));
    const double software = shortened.wholeSeconds - paused * kShortened;
    std::printf("run %d: host call to the last byte %.3f s (%.2f x the wire time of the bytes written), to the "
                "end of the job %.3f s; pauses shortened: to the end of the job %.3f s\n",
                i + 1, full.softwareSeconds, full.softwareSeconds / wireSeconds(full.written), full.wholeSeconds,
                shortened.wholeSeconds);
    const double named = lines * plugelemis::kGoodsLineWaitMs / 1000.0 + kCloseSettleSeconds;
    std::printf("  protocol pauses [%s: %.3f s] %.3f s; software %.3f s; wire both ways %.3f s; software / wire "
                "%.4f\n",
                pauseNames(lines).c_str(), named, paused, software, wire, software / wire);
    std::printf("RATIO printer.call %.4f - Elemis Giga %d-line receipt from the host's call to the end of the job "
                "(protocol pauses apart) against the wire time at 9600 bit/s\n",
                software / wire, lines);
    std::printf("RATIO printer.pauses %.4f - Elemis Giga protocol pauses [%s] against the same wire time\n",
                paused / wire, pauseNames(lines).c_str());
  }
  ::unsetenv("DOB_SLEEP_SCALE");
  simulator.stop();
  CoUninitialize();
  std::error_code ec;
  fs::remove_all(folder, ec);
  return 0;
}
