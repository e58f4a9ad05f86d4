// A receipt of many lines on the simulated POSNET THERMAL 2001, run by hand: a host in this process (the host
// doubles of the direct printer's tests) prints a receipt through the direct printer's driver object, whose
// printer thread speaks to the simulated printer on a pseudo-terminal in this process. The pseudo-terminal has no
// bit rate, so the time from the host's call to the final status is the software's own; it is set against the
// time the same bytes (both directions) need on a line at 9600 bit/s (8N1, ten bits a byte).
//
//   build/<dir>/bench/thermal/thermal_bench [LINES] [RUNS]      (default: 100 lines, 3 runs)
#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "directprinter/comdriver.h"
#include "directprinter/tests/driverhost.h"
#include "directprinter/tests/thermalbench.h"
#include "platform/com/comptr.h"
#include "simulators/common/simulator.h"

namespace {

using namespace directprintertest;
using Clock = std::chrono::steady_clock;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "thermal_bench: %s\n", what.c_str());
  std::exit(1);
}

void fillDocument(HostDocument& document, int lines) {
  document.number = "PA/1/2024";
  document.items.assign(static_cast<size_t>(lines), HostPosition{"Towar", 1, 1000, 100, 100});
  for (int i = 0; i < lines; ++i) document.items[static_cast<size_t>(i)].name = "Towar " + std::to_string(i + 1);
  const int64_t gross = 100 * static_cast<int64_t>(lines);
  const int64_t tax = gross * 23 / 123;
  document.vatRows = {{1, gross - tax, tax, gross}};
  document.gross = gross;
  document.paid = document.cash = gross;
}

struct Run {
  double seconds;
  size_t bytes;
};

Run printOnce(int lines) {
  using ::testing::_;
  dob::os::PromptRecorder prompts;
  dob::sim::thermal::ThermalPrinter simulated;
  dob::sim::Simulator simulator(simulated);
  simulator.start();
  ThermalTestConfig configuration{kThermal, plainSettings(), simulator.portName()};
  StatusHost status;
  ::testing::NiceMock<dob::mocks::MockDobUFPasekPostepu> progress;
  ::testing::NiceMock<dob::mocks::MockDobDFLinkDrukujFiskDok> link;
  HostDocument document;
  fillDocument(document, lines);
  wireLink(link, status, &progress, &configuration.host);
  ON_CALL(link, CreateSinkDokument(_)).WillByDefault([&](DobDokument** out) {
    return handOut<DobDokument>(&document.document, out);
  });

  dob::com::ComPtr<DobDFDrvSprzedaz> driver;
  if (dob::com::createInstance<directprinter::CComDriverDF>(nullptr, IID_DobDFDrvSprzedaz, driver.putVoid(),
                                                            directprinter::CzasyDyspozytora{},
                                                            directprinter::PrzygotowanieDrukarki{}) != S_OK)
    fail("no driver object");
  const auto start = Clock::now();
  if (driver->DrukujFiskalnieDokument(&link) != S_OK) fail("the print was not queued");
  while (status.finals().empty()) std::this_thread::sleep_for(std::chrono::microseconds(200));
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  driver = nullptr;
  simulator.stop();
  if (status.finals() != std::vector<std::string>{"Koniec(0,)"}) fail("the receipt failed: " + status.finals()[0]);
  if (simulated.receipts().size() != 1 || simulated.receipts()[0].lines.size() != static_cast<size_t>(lines))
    fail("the printer holds another receipt");
  return {seconds, simulator.journal().received().size() + simulator.journal().sent().size()};
}

}  // namespace

int main(int argc, char** argv) {
  ::setenv("TZ", ":/etc/localtime", 0);
  ::tzset();
  const int lines = argc > 1 ? std::atoi(argv[1]) : 100;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
  if (lines <= 0 || runs <= 0) fail("usage: thermal_bench [LINES] [RUNS]");
  std::printf("%d-line receipt through the direct printer on the simulated THERMAL (pseudo-terminal)\n", lines);
  for (int run = 1; run <= runs; ++run) {
    const Run result = printOnce(lines);
    const double wire = static_cast<double>(result.bytes) * 10.0 / 9600.0;
    std::printf("run %d: software %.3f s, %zu bytes, wire at 9600 bit/s %.3f s, ratio %.3f\n", run, result.seconds,
                result.bytes, wire, result.seconds / wire);
  }
  return 0;
}
