// For the tests that let go of an in-process printer driver inside one of its callbacks (printerdriver,
// directprinter): which of the driver's threads a host call came on, and whether every thread has ended since.
#pragma once

#include "framework/engine/endingthread.h"
#include "framework/printjobs/tests/eventually.h"
#include "platform/com/module.h"

namespace dob::testing {

enum class Watek { dispatcher, job, pump, other };

inline const char* nameOf(Watek thread) {
  switch (thread) {
    case Watek::dispatcher: return "dispatcher";
    case Watek::job: return "job";
    case Watek::pump: return "pump";
    case Watek::other: break;
  }
  return "other";
}

// The thread of the driver whose dispatcher (a CDyspozytorDF) is given that the caller runs on.
template <class Dispatcher>
Watek threadOf(Dispatcher& dispatcher) {
  if (dispatcher.IsCurrentThread()) return Watek::dispatcher;
  if (dispatcher.WatekZadan().IsCurrentThread()) return Watek::job;
  if (dispatcher.Pompa().IsCurrentThread()) return Watek::pump;
  return Watek::other;
}

// Every thread of the module's drivers has ended: the module's lock count is back at `locksBefore` and its ending
// thread has nothing left to wait for.
inline bool driverThreadsEnded(long locksBefore) {
  return eventually([&] {
    return dob::com::thisModule().lockCount() == locksBefore && dob::engine::moduleEndingThread().idle();
  });
}

}  // namespace dob::testing
