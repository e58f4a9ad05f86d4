// Thread queues, the waits in which threads read their sockets, and the worker pool.
#include "platform/com/remote/threadqueue.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <thread>
#include <utility>

#include <poll.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "platform/com/activation.h"
#include "platform/com/apartment.h"
#include "platform/com/remote/channel.h"

namespace dob::com::remote {

namespace {

constexpr unsigned kPoolThreads = 4;
// How often a thread without a wake-up descriptor looks at its queue.
constexpr std::chrono::milliseconds kWakeFallback{1};

// ---- worker pool ----

class WorkerPool {
 public:
  void post(std::function<void()> task) {
    // The threads start outside the lock: posting threads never wait for a thread to be made.
    std::call_once(started_, [this] {
      for (unsigned i = 0; i < kPoolThreads; ++i) std::thread([this] { work(); }).detach();
    });
    std::lock_guard guard(lock_);
    tasks_.push_back(std::move(task));
    wake_.notify_one();
  }

 private:
  void work() {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock guard(lock_);
        wake_.wait(guard, [this] { return !tasks_.empty(); });
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
    }
  }

  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  std::once_flag started_;
};

WorkerPool& pool() {
  static auto* instance = new WorkerPool;  // its threads live as long as the process
  return *instance;
}

// A thread's queue; when the thread ends its queue stops taking tasks (they go to the pool instead).
struct QueueHolder {
  std::shared_ptr<ThreadQueue> queue;
  ~QueueHolder() {
    if (queue) queue->close();
  }
};
thread_local QueueHolder threadQueue;

// The time left until deadline for ppoll (none: no limit), at most kWakeFallback when the thread cannot be woken.
std::optional<timespec> pollTimeout(ThreadQueue::Deadline deadline, bool wakeable) {
  std::optional<std::chrono::nanoseconds> left;
  if (deadline) left = std::max(std::chrono::nanoseconds{0}, *deadline - std::chrono::steady_clock::now());
  if (!wakeable) left = std::min<std::chrono::nanoseconds>(left.value_or(kWakeFallback), kWakeFallback);
  if (!left) return std::nullopt;
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(*left);
  return timespec{static_cast<time_t>(seconds.count()), static_cast<long>((*left - seconds).count())};
}

}  // namespace

// ---- looking before sleeping ----

bool waitersLookBeforeSleeping() {
  static const bool several = [] {
    cpu_set_t set;
    return ::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 1;
  }();
  return several;
}

bool LookHistory::worthLooking() {
  if (!waitersLookBeforeSleeping()) return false;
  if (score_ >= kWorthwhile) return true;
  return ++sinceLook_ % kLookEvery == 0;
}

void LookHistory::record(bool found) {
  score_ = score_ - score_ / kWeight + (found ? kFull / kWeight : 0);
}

// ---- thread queues ----

ThreadQueue::ThreadQueue() : wakeFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

ThreadQueue::~ThreadQueue() {
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

bool ThreadQueue::post(std::function<void()> task) {
  std::function<void()> listener;
  bool queued = false;
  {
    std::lock_guard guard(lock_);
    if (!closed_) {
      tasks_.push_back(std::move(task));
      wakeLocked();
      listener = postListener_;
      queued = true;
    }
  }
  if (queued) {
    if (listener) listener();
    return true;
  }
  postToPool(std::move(task));
  return false;
}

std::function<void()> ThreadQueue::setPostListener(std::function<void()> listener) {
  std::lock_guard guard(lock_);
  return std::exchange(postListener_, std::move(listener));
}

std::size_t ThreadQueue::runReady() {
  HeldReplies::writeCurrent();
  std::size_t ran = 0;
  std::unique_lock guard(lock_);
  while (servesCalls_ && !tasks_.empty()) {
    auto task = std::move(tasks_.front());
    tasks_.pop_front();
    guard.unlock();
    task();
    ++ran;
    guard.lock();
  }
  return ran;
}

bool ThreadQueue::waitUntil(const std::function<bool()>& done, Deadline deadline) {
  return wait(done, false, deadline, nullptr);
}

bool ThreadQueue::waitUntil(const std::function<bool()>& done, Deadline deadline,
                            const std::shared_ptr<SharedReader>& source) {
  return wait(done, false, deadline, source);
}

void ThreadQueue::runUntilQuit() {
  wait(
      [this] {
        if (!quit_) return false;
        quit_ = false;
        return true;
      },
      true, std::nullopt, nullptr);
}

bool ThreadQueue::wait(const std::function<bool()>& done, bool serveAll, Deadline deadline,
                       const std::shared_ptr<SharedReader>& source) {
  HeldReplies::writeCurrent();  // nobody waits for a reply this thread holds while it waits itself
  std::unique_lock guard(lock_);
  for (;;) {
    if (done()) return true;
    if ((serveAll || servesCalls_) && !tasks_.empty()) {
      auto task = std::move(tasks_.front());
      tasks_.pop_front();
      guard.unlock();
      task();
      guard.lock();
      continue;
    }
    if (deadline && std::chrono::steady_clock::now() >= *deadline) return false;
    collectSourcesLocked(source);
    const std::uint64_t seen = wakes_;
    guard.unlock();
    sleep(deadline, seen);
    guard.lock();
  }
}

void ThreadQueue::collectSourcesLocked(const std::shared_ptr<SharedReader>& source) {
  if (source) sources_.push_back(source);
  if (!servesCalls_) return;
  std::erase_if(attached_, [&](const std::weak_ptr<SharedReader>& entry) {
    auto attached = entry.lock();
    if (!attached) return true;
    if (attached != source) sources_.push_back(std::move(attached));
    return false;
  });
}

void ThreadQueue::sleep(Deadline deadline, std::uint64_t seen) {
  takeTurns();
  if (!lookBeforeSleeping(deadline, seen)) pollSleeping(deadline, seen);
  for (SharedReader* source : held_) source->giveBackTurn();
  held_.clear();
  sources_.clear();
}

void ThreadQueue::takeTurns() {
  fds_.clear();
  held_.clear();
  fds_.push_back({wakeFd_, POLLIN, 0});
  if (sources_.empty()) return;
  const auto self = shared_from_this();
  for (const auto& source : sources_) {
    if (!source->takeTurn(self)) continue;
    held_.push_back(source.get());
    fds_.push_back({source->turnFd(), POLLIN, 0});
  }
}

bool ThreadQueue::lookBeforeSleeping(Deadline deadline, std::uint64_t seen) {
  if (!looks_.worthLooking()) return false;
  auto until = std::chrono::steady_clock::now() + kLookBeforeSleeping;
  if (deadline) until = std::min(until, *deadline);
  bool found = false;
  do {
    for (SharedReader* source : held_) found = source->readTurn() || found;
    found = found || wakes_.load(std::memory_order_acquire) != seen;
  } while (!found && std::chrono::steady_clock::now() < until);
  looks_.record(found);
  return found;
}

void ThreadQueue::pollSleeping(Deadline deadline, std::uint64_t seen) {
  bool woken;
  {
    std::lock_guard guard(lock_);
    woken = wakes_ != seen;  // since the wait last looked at the queue
    sleeping_ = !woken;
  }
  // Woken already, the thread does not sleep, but it still reads what the sockets it holds the turn of have now:
  // while it holds a turn nobody else reads that socket, and a thread woken again and again would otherwise take
  // and give back turns without ever reading them (the reader thread stands aside while turns are taken).
  if (woken && held_.empty()) return;
  const auto timeout = woken ? std::optional<timespec>(timespec{0, 0}) : pollTimeout(deadline, wakeFd_ >= 0);
  ::ppoll(fds_.data(), fds_.size(), timeout ? &*timeout : nullptr, nullptr);
  if (!woken) {
    std::lock_guard guard(lock_);
    sleeping_ = false;
    drainWakeLocked();
  }
  // Read with the thread awake: what it reads for itself is queued without waking anyone.
  for (std::size_t i = 0; i < held_.size(); ++i) {
    if (fds_[i + 1].revents != 0) held_[i]->readTurn();
  }
}

void ThreadQueue::wakeLocked() {
  wakes_.fetch_add(1, std::memory_order_release);
  if (!sleeping_ || signalled_ || wakeFd_ < 0) return;
  signalled_ = true;
  const std::uint64_t one = 1;
  if (::write(wakeFd_, &one, sizeof one) < 0) {
    // The counter is full only if it was never drained: the thread is awake anyway.
  }
}

void ThreadQueue::drainWakeLocked() {
  if (!signalled_) return;
  signalled_ = false;
  std::uint64_t count = 0;
  if (::read(wakeFd_, &count, sizeof count) < 0) {
    // Nothing to drain.
  }
}

void ThreadQueue::complete(const std::function<void()>& f) {
  std::lock_guard guard(lock_);
  f();
  wakeLocked();
}

void ThreadQueue::wake() {
  std::lock_guard guard(lock_);
  wakeLocked();
}

void ThreadQueue::quit() {
  std::lock_guard guard(lock_);
  quit_ = true;
  wakeLocked();
}

void ThreadQueue::close() {
  std::deque<std::function<void()>> left;
  {
    std::lock_guard guard(lock_);
    closed_ = true;
    left.swap(tasks_);
    attached_.clear();
  }
  for (auto& task : left) postToPool(std::move(task));
}

void ThreadQueue::attach(std::weak_ptr<SharedReader> source) {
  std::lock_guard guard(lock_);
  if (closed_) return;
  std::erase_if(attached_, [](const std::weak_ptr<SharedReader>& entry) { return entry.expired(); });
  const bool known = std::any_of(attached_.begin(), attached_.end(), [&](const std::weak_ptr<SharedReader>& entry) {
    return !entry.owner_before(source) && !source.owner_before(entry);
  });
  if (!known) attached_.push_back(std::move(source));
}

std::shared_ptr<ThreadQueue> currentThreadQueue() {
  if (!threadQueue.queue) threadQueue.queue = std::make_shared<ThreadQueue>();
  threadQueue.queue->setServesCalls(currentApartmentKind() == ApartmentKind::SingleThreaded);
  return threadQueue.queue;
}

std::shared_ptr<ThreadQueue> currentApartmentQueue() {
  if (currentApartmentKind() != ApartmentKind::SingleThreaded) return nullptr;
  return currentThreadQueue();
}

void postToPool(std::function<void()> task) { pool().post(std::move(task)); }

}  // namespace dob::com::remote
