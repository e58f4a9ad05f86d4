/*
 * Times the host-side work behind each call a driver makes across processes. For each interface in
 * a fixed table, it swaps the registered stub for a counting one through the marshaller registry.
 * The counting stub runs the original stub and adds the call's duration to that interface's atomic
 * counters. installCallCounters must run after the real marshallers are registered, and
 * resetCallCounters clears the counters between measurements. callCounts then reads them back.
 */
#include "bench/road/callcounter.h"

#include <atomic>
#include <chrono>
#include <utility>

#include "interfaces/idobuf.h"
#include "platform/com/remote/proxy.h"

namespace roadbench {

namespace {

using dob::com::remote::InterfaceMarshaller;
using dob::com::remote::StubFunction;
using dob::com::remote::WireReader;
using dob::com::remote::WireWriter;

// Shared between threads that may run stubs at once, so every tally is atomic; `original` is
// written once, at install, before any call arrives.
struct Counter {
  Counter(const char* interfaceName, const IID& interfaceId) : name(interfaceName), iid(interfaceId) {}
  const char* name;
  IID iid;
  StubFunction original = nullptr;
  std::atomic<uint64_t> calls{0};
  std::atomic<int64_t> nanoseconds{0};
  std::atomic<int64_t> first{0};
  std::atomic<int64_t> last{0};
};

#define ROAD_INTERFACE(T) Counter(#T, dob::com::iidOf<T>())
// The interfaces the host implements for the cash-register driver.
Counter g_counters[] = {
    ROAD_INTERFACE(DobUFKonfiguracja),     ROAD_INTERFACE(DobUFKonfiguracja2),
    ROAD_INTERFACE(DobUFKonfiguracjaUzytkownika), ROAD_INTERFACE(DobUFKonfiguracjeInne),
    ROAD_INTERFACE(DobUFStatus),           ROAD_INTERFACE(DobUFStatus2),
    ROAD_INTERFACE(DobUFPasekPostepu),     ROAD_INTERFACE(DobUFDialog),
    ROAD_INTERFACE(DobUFPLU),              ROAD_INTERFACE(DobUFPLUExport),
    ROAD_INTERFACE(DobUFPLUExport2),       ROAD_INTERFACE(DobUFPLUExport3),
    ROAD_INTERFACE(DobUFCena),             ROAD_INTERFACE(DobUFCenaExport),
    ROAD_INTERFACE(DobUFDzialGrupa),       ROAD_INTERFACE(DobUFPLUImport),
    ROAD_INTERFACE(DobUFPLUImport2),       ROAD_INTERFACE(DobUFCenaImport),
    ROAD_INTERFACE(DobUFDokumentFiskalny), ROAD_INTERFACE(DobKFDokumentFiskalny),
    ROAD_INTERFACE(DobUFObrot),            ROAD_INTERFACE(DobKFObrot),
};
#undef ROAD_INTERFACE
// The table's length, which sets how many countingStub instances wrapAll makes.
constexpr size_t kCounters = sizeof g_counters / sizeof g_counters[0];

int64_t nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A stub is a plain function pointer with no context, so each table index gets its own instance
// that knows its counter at compile time.
template <size_t I>
HRESULT countingStub(IUnknown* object, std::uint16_t method, WireReader& in, WireWriter& out, HRESULT* result) {
  Counter& counter = g_counters[I];
  const int64_t start = nowNs();
  const HRESULT hr = counter.original(object, method, in, out, result);
  const int64_t end = nowNs();
  counter.calls.fetch_add(1, std::memory_order_relaxed);
  counter.nanoseconds.fetch_add(end - start, std::memory_order_relaxed);
  int64_t none = 0;
  // The exchange succeeds only while `first` is still 0, so `first` keeps the start of the first
  // call after a reset.
  counter.first.compare_exchange_strong(none, start, std::memory_order_relaxed);
  // Overwritten by every call, so under concurrent calls it holds the end of whichever call stored
  // last.
  counter.last.store(end, std::memory_order_relaxed);
  return hr;
}

void wrap(Counter& counter, StubFunction counting) {
  const InterfaceMarshaller* marshaller = dob::com::remote::findMarshaller(counter.iid);
  // Skips interfaces with no marshaller, and a second install: if the stub were already the
  // counting one, `original` would become that stub and each call would recurse forever.
  if (marshaller == nullptr || marshaller->stub == counting) return;
  const InterfaceMarshaller wrapped{marshaller->iid, marshaller->makeProxy, counting};
  counter.original = marshaller->stub;
  // A later registration replaces the earlier one for the same IID.
  dob::com::remote::registerMarshallers({wrapped});
}

template <size_t... I>
void wrapAll(std::index_sequence<I...>) {
  (wrap(g_counters[I], &countingStub<I>), ...);
}

}  // namespace

void installCallCounters() { wrapAll(std::make_index_sequence<kCounters>()); }

// Each field is cleared on its own, so a call running during a reset can leave the four fields out
// of step.
void resetCallCounters() {
  for (Counter& counter : g_counters) {
    counter.calls = 0;
    counter.nanoseconds = 0;
    counter.first = 0;
    counter.last = 0;
  }
}

std::vector<InterfaceCalls> callCounts() {
  std::vector<InterfaceCalls> counts;
  for (const Counter& counter : g_counters) {
    // Interfaces that took no calls since the last reset are left out; the rest keep the table's
    // order.
    if (counter.calls == 0) continue;
    counts.push_back({counter.name, counter.calls.load(), static_cast<double>(counter.nanoseconds.load()) / 1e9,
                      counter.first.load(), counter.last.load()});
  }
  return counts;
}

}  // namespace roadbench
