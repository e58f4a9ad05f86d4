// A receipt of many lines on the simulated POSNET THERMAL 2001, run by hand: a host in this process (the host
// doubles of the direct printer's tests) prints a receipt through the direct printer's driver object, whose
// printer thread speaks to the simulated printer on a pseudo-terminal in this process. The pseudo-terminal has no
// bit rate, so the time from the host's call to the final status is the software's own; it is set against the
// time the same bytes (both directions) need on a line at 9600 bit/s (8N1, ten bits a byte). The fixed pauses the
// printer's protocol needs (the port settling before it closes) go through the process clock; the benchmark's
// clock counts them, and they are set apart from the software's time and named.
//
//   build/<dir>/bench/thermal/thermal_bench [LINES] [RUNS]      (default: 100 lines, 3 runs)
#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "directprinter/comdriver.h"
#include "directprinter/tests/driverhost.h"
#include "directprinter/tests/thermalbench.h"
#include "interfaces/mocks/DobDFLinkDrukujFiskDok.h"
#include "interfaces/mocks/DobUFPasekPostepu.h"
#include "platform/com/comptr.h"
#include "platform/os/clock.h"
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

// The system clock, counting the fixed pauses taken through it (by their length).
class PauseCountingClock final : public dob::os::Clock {
 public:
  TimePoint now() const override { return system_.now(); }
  void sleepFor(Duration duration) override {
    {
      std::lock_guard guard(lock_);
      ++pauses_[duration.count()];
    }
    system_.sleepFor(duration);
  }
  std::chrono::nanoseconds realTimeout(Duration timeout) const override { return system_.realTimeout(timeout); }
  // The pauses since the last call: count by length in milliseconds.
  std::map<long long, int> take() {
    std::lock_guard guard(lock_);
    return std::exchange(pauses_, {});
  }

 private:
  dob::os::SystemClock system_;
  std::mutex lock_;
  std::map<long long, int> pauses_;
};

PauseCountingClock pauseClock;

// What a pause of that length is for in the printer's protocol.
const char* pauseName(long long milliseconds) {
  if (milliseconds == 1000) return "the port settles before it closes";
  if (milliseconds == 50) return "a multiplexer settles";
  return "another fixed pause";
}

struct Run {
  double seconds;
  size_t bytes;
  std::map<long long, int> pauses;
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
  pauseClock.take();
  if (driver->DrukujFiskalnieDokument(&link) != S_OK) fail("the print was not queued");
  if (!status.waitForFinal(std::chrono::minutes(5))) fail("no final status");
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::map<long long, int> pauses = pauseClock.take();
  driver = nullptr;
  simulator.stop();
  if (status.finals() != std::vector<std::string>{"Koniec(0,)"}) fail("the receipt failed: " + status.finals()[0]);
  if (simulated.receipts().size() != 1 || simulated.receipts()[0].lines.size() != static_cast<size_t>(lines))
    fail("the printer holds another receipt");
  return {seconds, simulator.journal().received().size() + simulator.journal().sent().size(), std::move(pauses)};
}

}  // namespace

int main(int argc, char** argv) {
  ::setenv("TZ", ":/etc/localtime", 0);
  ::tzset();
  const int lines = argc > 1 ? std::atoi(argv[1]) : 100;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
  if (lines <= 0 || runs <= 0) fail("usage: thermal_bench [LINES] [RUNS]");
  const dob::os::ScopedClock counting(pauseClock);
  std::printf("%d-line receipt through the direct printer on the simulated THERMAL (pseudo-terminal)\n", lines);
  for (int run = 1; run <= runs; ++run) {
    const Run result = printOnce(lines);
    const double wire = static_cast<double>(result.bytes) * 10.0 / 9600.0;
    double paused = 0;
    std::string named;
    for (const auto& [milliseconds, count] : result.pauses) {
      paused += static_cast<double>(milliseconds * count) / 1000.0;
      named += (named.empty() ? "" : ", ") + std::to_string(count) + " x " + std::to_string(milliseconds) +
               " ms (" + pauseName(milliseconds) + ")";
    }
    const double software = result.seconds - paused;
    std::printf("run %d: host call to the final status %.3f s, of which protocol pauses %.3f s [%s]; software %.3f s; "
                "%zu bytes, wire at 9600 bit/s %.3f s; software / wire %.4f\n",
                run, result.seconds, paused, named.empty() ? "none" : named.c_str(), software, result.bytes, wire,
                software / wire);
    std::printf("RATIO thermal.call %.4f - THERMAL %d-line receipt from the host's call to the final status "
                "(protocol pauses apart) against the wire time at 9600 bit/s\n",
                software / wire, lines);
    std::printf("RATIO thermal.pauses %.4f - THERMAL protocol pauses [%s] against the same wire time\n",
                paused / wire, named.empty() ? "none" : named.c_str());
  }
  return 0;
}
