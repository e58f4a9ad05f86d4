/*
 * Keeps two counted lists of registered proxies, status and progress, under one lock, and flushes
 * them from its worker thread. Adding a proxy that is already listed raises its count; removing it
 * lowers the count and drops the entry at zero. DoWork flushes every period until the stop event
 * fires, then goes on flushing each period until no registration is left. OnStart joins the
 * multithreaded COM apartment and OnEnd leaves it.
 */
#include "framework/printjobs/statuspump.h"

#include <algorithm>

#include "platform/com/activation.h"
#include "platform/os/clock.h"

CWatekStatusuDF::CWatekStatusuDF(uint32_t periodMs) : periodMs_(periodMs) {}

// The destructor only waits for the thread to end; it does not set the stop event itself.
CWatekStatusuDF::~CWatekStatusuDF() { WaitForExit(); }

template <class Proxy>
void CWatekStatusuDF::add(std::vector<Entry<Proxy>>& list, Proxy* proxy) {
  if (proxy == nullptr) return;
  // Entries are matched by pointer. If the dispatcher and the job thread both add the same proxy,
  // its count becomes 2.
  const auto found = std::find_if(list.begin(), list.end(), [proxy](const Entry<Proxy>& e) { return e.proxy == proxy; });
  if (found != list.end())
    ++found->count;
  else
    list.push_back({proxy, 1});
}

template <class Proxy>
void CWatekStatusuDF::remove(std::vector<Entry<Proxy>>& list, Proxy* proxy) {
  const auto found = std::find_if(list.begin(), list.end(), [proxy](const Entry<Proxy>& e) { return e.proxy == proxy; });
  // A proxy that is not listed is left alone. One with a count of 2 drops to 1 and stays listed,
  // so the other party's flushing goes on.
  if (found != list.end() && --found->count <= 0) list.erase(found);
}

template <class Proxy>
void CWatekStatusuDF::flush(Proxy* proxy) {
  if (proxy == nullptr) return;
  try {
    proxy->Flush();
  } catch (...) {
    // A failing host sink: the next flush tries again; the pump reports nothing.
  }
}

void CWatekStatusuDF::DodajStatus(CUfStatusProxy* proxy) {
  dob::os::CriticalSectionLock guard(lock_);
  add(status_, proxy);
}

void CWatekStatusuDF::UsunStatus(CUfStatusProxy* proxy) {
  dob::os::CriticalSectionLock guard(lock_);
  remove(status_, proxy);
  // The proxy is flushed even if it was not listed. This happens under the lock, so it never
  // overlaps a pump flush.
  flush(proxy);
}

void CWatekStatusuDF::DodajPostep(CUfPasekPostepuProxy* proxy) {
  dob::os::CriticalSectionLock guard(lock_);
  add(progress_, proxy);
}

void CWatekStatusuDF::UsunPostep(CUfPasekPostepuProxy* proxy) {
  dob::os::CriticalSectionLock guard(lock_);
  remove(progress_, proxy);
  flush(proxy);
}

// The status list is searched first. A pointer found in neither list gives 0.
int CWatekStatusuDF::LiczbaRejestracji(const void* proxy) const {
  dob::os::CriticalSectionLock guard(lock_);
  for (const auto& e : status_)
    if (e.proxy == proxy) return e.count;
  for (const auto& e : progress_)
    if (e.proxy == proxy) return e.count;
  return 0;
}

bool CWatekStatusuDF::CzyPuste() const {
  dob::os::CriticalSectionLock guard(lock_);
  return status_.empty() && progress_.empty();
}

void CWatekStatusuDF::flushAll() {
  {
    // The lock is released between the two lists, so a registration can change after the status
    // flushes and before the progress flushes.
    dob::os::CriticalSectionLock guard(lock_);
    for (const auto& e : status_) flush(e.proxy);
  }
  dob::os::CriticalSectionLock guard(lock_);
  for (const auto& e : progress_) flush(e.proxy);
}

void CWatekStatusuDF::ZatrzymajIZaczekaj() {
  if (!IsRunning()) {
    WaitForExit();
    return;
  }
  Zatrzymaj();
  WaitForExit();
}

// The thread fails to start when it cannot join the multithreaded apartment.
bool CWatekStatusuDF::OnStart() { return SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)); }

bool CWatekStatusuDF::OnEnd() {
  CoUninitialize();
  return true;
}

bool CWatekStatusuDF::DoWork() {
  while (dob::os::waitFor(stop_, periodMs_) == WAIT_TIMEOUT) flushAll();
  // After the stop, the pump flushes once per period until CzyPuste sees no registration. A proxy
  // still held by a job therefore keeps reaching the host.
  while (!CzyPuste()) {
    dob::os::sleepMs(periodMs_);
    flushAll();
  }
  return true;
}
