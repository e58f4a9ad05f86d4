// The status pump of the in-process printer drivers (CWatekStatusuDF): a worker thread that hands what the jobs
// report to the host. Job code never calls the host's status and progress sinks itself; it calls the proxies,
// which store the calls, and the pump flushes every registered proxy each period (500 ms) on its own thread.
// When asked to stop, it keeps flushing each period until no proxy is registered any more, then ends.
//
// A proxy may be registered by more than one party at a time (the dispatcher while it reads a document, the
// job thread for the whole job): the pump counts the registrations of each proxy and keeps flushing it until the
// last of them is withdrawn, so that one party's withdrawal never ends another's flushing. Withdrawing a
// registration always flushes the proxy once, on the withdrawing thread, whether or not it was registered.
//
// Every flush runs under the pump's lock, so the host's sinks are never called by two flushes at once. A host
// sink that fails during a flush is the proxy's concern; the pump goes on with the next proxy.
#pragma once

#include <cstdint>
#include <vector>

#include "framework/engine/dobthread.h"
#include "framework/engine/ufprogress.h"
#include "framework/engine/ufstatus.h"
#include "platform/os/sync.h"

class CWatekStatusuDF : public CDobWorkerThread {
 public:
  static constexpr uint32_t kOkresMs = 500;

  // `periodMs`: the flush period (waits go through the process clock).
  explicit CWatekStatusuDF(uint32_t periodMs = kOkresMs);
  ~CWatekStatusuDF() override;

  void DodajStatus(CUfStatusProxy* proxy);
  void UsunStatus(CUfStatusProxy* proxy);
  void DodajPostep(CUfPasekPostepuProxy* proxy);
  void UsunPostep(CUfPasekPostepuProxy* proxy);

  // Asks the running pump to end (after the registered proxies are withdrawn).
  void Zatrzymaj() { stop_.set(); }
  // Stops the pump and waits for its end (returns at once when it is not running).
  void ZatrzymajIZaczekaj();

  // How many registrations of the proxy are held (0: not registered).
  int LiczbaRejestracji(const void* proxy) const;
  bool CzyPuste() const;

  bool OnStart() override;
  bool OnEnd() override;
  bool DoWork() override;

 private:
  template <class Proxy>
  struct Entry {
    Proxy* proxy;
    int count;
  };
  template <class Proxy>
  static void add(std::vector<Entry<Proxy>>& list, Proxy* proxy);
  template <class Proxy>
  static void remove(std::vector<Entry<Proxy>>& list, Proxy* proxy);
  template <class Proxy>
  static void flush(Proxy* proxy);
  void flushAll();

  uint32_t periodMs_;
  mutable dob::os::CriticalSection lock_;
  dob::os::AutoResetEvent stop_;
  std::vector<Entry<CUfStatusProxy>> status_;
  std::vector<Entry<CUfPasekPostepuProxy>> progress_;
};
