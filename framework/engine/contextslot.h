// One value of a thread context (the operation context, opcontext.h; the direct printer's job context): each
// thread has its own, and a thread that has none set sees the value set last by any thread. Tag keeps the slots
// of one type apart, one per context.
#pragma once

#include "platform/os/thread.h"

template <class T, class Tag>
dob::os::ThreadLocalWithFallback<T>& contextSlot() {
  static dob::os::ThreadLocalWithFallback<T> slot;
  return slot;
}
