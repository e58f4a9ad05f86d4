// Who a call is served for: every connection that serves incoming calls is one caller, and the thread that runs
// one of its calls sees that caller as the current one. Objects that keep state per client (the driver factory's
// opens) key it by caller and drop it when the caller's connection ends.
#pragma once

#include <cstdint>
#include <functional>

namespace dob::com::remote {

using CallerId = std::uint64_t;
// The caller of code that serves no incoming call: a call made in this process.
inline constexpr CallerId kInProcessCaller = 0;

// The caller whose call the calling thread serves (kInProcessCaller when it serves none).
CallerId currentCaller() noexcept;
// A new caller id, never kInProcessCaller and never given twice in this process.
CallerId newCallerId() noexcept;

// Makes a caller the current one for the life of the scope (a connection does so around each call it serves;
// nested calls served while a thread waits restore the outer caller when they end).
class CallerScope {
 public:
  explicit CallerScope(CallerId caller) noexcept;
  ~CallerScope();
  CallerScope(const CallerScope&) = delete;
  CallerScope& operator=(const CallerScope&) = delete;

 private:
  CallerId previous_;
};

// Handlers told, once per caller, that its connection has ended and the objects it held were released. They run
// on a thread of the runtime, outside its locks. addCallerEndedHandler returns a cookie for the removal.
std::uint64_t addCallerEndedHandler(std::function<void(CallerId)> handler);
void removeCallerEndedHandler(std::uint64_t cookie);
// Tells the handlers (the connection calls this when it has ended).
void notifyCallerEnded(CallerId caller);

}  // namespace dob::com::remote
