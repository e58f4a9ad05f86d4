// The lock count of the module (shared library or program) an object lives in.
#pragma once

#include <atomic>

#include "platform/os/wintypes.h"

namespace dob::com {

// Counts the objects, class-factory locks and other holds that keep a module loaded (an in-process server) or
// running (a program server). Each shared library and program has its own: see thisModule().
class ServerModule {
 public:
  LONG lock() noexcept { return ++locks_; }
  LONG unlock() noexcept { return --locks_; }
  LONG lockCount() const noexcept { return locks_.load(); }

 private:
  std::atomic<LONG> locks_{0};
};

namespace detail {
// Hidden visibility gives every shared library (and the program) its own instance of this variable.
__attribute__((visibility("hidden"))) inline ServerModule thisModuleInstance;
}  // namespace detail

// The module of the code that calls this (resolved inside each shared library).
__attribute__((visibility("hidden"))) inline ServerModule& thisModule() noexcept { return detail::thisModuleInstance; }

}  // namespace dob::com
