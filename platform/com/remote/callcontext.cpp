// The current caller of each thread and the handlers of ended callers.
#include "platform/com/remote/callcontext.h"

#include <atomic>
#include <map>
#include <mutex>
#include <vector>

namespace dob::com::remote {

namespace {

// Every thread starts out serving no incoming call; CallerScope replaces this value and puts the
// previous one back.
thread_local CallerId currentCallerOfThread = kInProcessCaller;
// Starts at kInProcessCaller (0), and newCallerId pre-increments it, so the first id handed out is
// 1. Being atomic, connections created on different threads still get distinct ids.
std::atomic<CallerId> lastCallerId{kInProcessCaller};

struct EndedHandlers {
  std::mutex lock;
  std::map<std::uint64_t, std::function<void(CallerId)>> handlers;
  std::uint64_t nextCookie = 1;
};

EndedHandlers& endedHandlers() {
  static auto* handlers = new EndedHandlers;  // used by detached runtime threads until the process ends
  return *handlers;
}

}  // namespace

CallerId currentCaller() noexcept { return currentCallerOfThread; }

CallerId newCallerId() noexcept { return ++lastCallerId; }

CallerScope::CallerScope(CallerId caller) noexcept : previous_(currentCallerOfThread) {
  currentCallerOfThread = caller;
}

CallerScope::~CallerScope() { currentCallerOfThread = previous_; }

// Cookies are taken from nextCookie under the lock, starting at 1, so no two registrations share
// one.
std::uint64_t addCallerEndedHandler(std::function<void(CallerId)> handler) {
  EndedHandlers& all = endedHandlers();
  std::lock_guard guard(all.lock);
  const std::uint64_t cookie = all.nextCookie++;
  all.handlers.emplace(cookie, std::move(handler));
  return cookie;
}

void removeCallerEndedHandler(std::uint64_t cookie) {
  // Declared before the guard, so the moved-out handler is destroyed after the lock is released,
  // together with anything its captures own.
  std::function<void(CallerId)> removed;
  EndedHandlers& all = endedHandlers();
  std::lock_guard guard(all.lock);
  auto found = all.handlers.find(cookie);
  if (found == all.handlers.end()) return;
  removed = std::move(found->second);
  all.handlers.erase(found);
}

void notifyCallerEnded(CallerId caller) {
  std::vector<std::function<void(CallerId)>> handlers;
  {
    EndedHandlers& all = endedHandlers();
    std::lock_guard guard(all.lock);
    // The handlers are copied under the lock and called after it is released, so a handler can add
    // or remove handlers without deadlocking. A handler removed after the copy still runs this one
    // time.
    for (const auto& [cookie, handler] : all.handlers) handlers.push_back(handler);
  }
  for (const auto& handler : handlers) handler(caller);
}

}  // namespace dob::com::remote
