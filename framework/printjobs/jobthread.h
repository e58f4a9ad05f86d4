// What the job threads of both printer drivers share: the queue the dispatch thread fills, the busy flag, the
// stop request and the wait for the next job. A driver's thread derives from it, runs each job it takes, and
// waits for its own end in its destructor (before its members go).
#pragma once

#include <atomic>

#include "framework/engine/dobthread.h"
#include "framework/printjobs/jobs.h"
#include "platform/os/devicelock.h"
#include "platform/os/thread.h"

class CWatekKolejkiZadanDF : public CDobWorkerThread {
 public:
  CKolejkaZadanDF& Zadania() { return jobs_; }
  // Inside a job (from taking it until the thread waits again).
  bool Zajety() const { return busy_.load(); }
  // What stands for the driver object's operations in the device locks (platform/os/devicelock.h): the jobs of
  // one driver object, and the dispatcher reading their configurations, share a device; another object is refused.
  const void* WlascicielBlokady() const { return static_cast<const CWatekKolejkiZadanDF*>(this); }
  // Asks the running thread to end once its queued jobs have run, and waits for its end.
  void ZatrzymajIZaczekaj() {
    if (IsRunning()) stop_.set();
    WaitForExit();
  }

 protected:
  // No longer busy, waits for a queued job (WAIT_OBJECT_0) or the stop request (WAIT_OBJECT_0 + 1).
  DWORD CzekajNaZadanie() {
    dob::os::DeviceLockOwner::setForThread(WlascicielBlokady());
    busy_ = false;
    return dob::os::waitForAny({&jobs_.Gotowe(), &stop_}, INFINITE);
  }

  dob::os::AutoResetEvent stop_;
  CKolejkaZadanDF jobs_;
  std::atomic<bool> busy_{false};
};
