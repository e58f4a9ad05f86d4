// Thread queues: the work of one thread (incoming calls for a single-threaded apartment's objects, and the
// replies it waits for), and the worker pool that serves multithreaded-apartment objects.
//
// A thread that waits on its queue also reads sockets itself: the connection it waits on for a reply, and (in a
// single-threaded apartment) the connections it serves. What it reads for itself needs no other thread to pass
// it on; what belongs to another thread it hands over. One thread at a time reads a socket: the turn to read it
// passes between the threads that wait and the connection's own reader thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <poll.h>

namespace dob::com::remote {

class ThreadQueue;

// How long a waiting thread keeps reading its sockets and looking at its queue before it sleeps. Sleeping and
// being woken cost both processes of a call more than the call's own work when the peer answers at once; a
// message that comes while the thread still looks is taken without either. The window is longer than the round
// trip of two sleeping processes on a busy machine (20-40 us): a shorter one (50 us) missed the answer whenever the
// peer had gone to sleep, and once both peers had stopped looking (the history below) every call slept and was
// woken on both sides, at about 1.5 times a raw blocking ping-pong; with 100 us a call that is answered at once
// never sleeps. A waiter whose looks mostly find nothing looks only every kLookEvery waits, so a quiet thread
// spends little on it.
inline constexpr std::chrono::microseconds kLookBeforeSleeping{100};
// Whether waiting threads look before sleeping at all: only when the peer can run meanwhile on another processor.
bool waitersLookBeforeSleeping();

// Whether a waiting thread looks at what it waits on for a while before it sleeps: while looking mostly found
// something, and now and then anyway to notice when it would again. Kept by the waiting thread. (The benchmark of
// a cross-process call waits its raw reference the same way.)
class LookHistory {
 public:
  bool worthLooking();
  void record(bool found);

 private:
  static constexpr unsigned kFull = 256;       // every recent look found something
  static constexpr unsigned kWeight = 8;       // a look's share of the score
  static constexpr unsigned kWorthwhile = 64;  // about a quarter of the recent looks found something
  static constexpr unsigned kLookEvery = 16;   // below that, every so many waits look anyway
  unsigned score_ = kFull;
  unsigned sinceLook_ = 0;
};

// A socket that waiting threads take turns to read.
class SharedReader {
 public:
  // Takes the turn; false when another thread has it (queue is woken when the turn is given back).
  virtual bool takeTurn(const std::shared_ptr<ThreadQueue>& queue) = 0;
  // With the turn: the socket to wait on, and the handling of what it holds, read without blocking (true when
  // something was read or the end was seen).
  virtual int turnFd() const noexcept = 0;
  virtual bool readTurn() = 0;
  virtual void giveBackTurn() = 0;

 protected:
  ~SharedReader() = default;
};

class ThreadQueue : public std::enable_shared_from_this<ThreadQueue> {
 public:
  using Deadline = std::optional<std::chrono::steady_clock::time_point>;

  ThreadQueue();
  ~ThreadQueue();
  ThreadQueue(const ThreadQueue&) = delete;
  ThreadQueue& operator=(const ThreadQueue&) = delete;

  // Queues a task; once the queue's thread has ended the task goes to the worker pool instead (false).
  bool post(std::function<void()> task);
  // Runs posted tasks (when this queue serves calls) until done() holds; done is checked under the queue's
  // lock, and complete() wakes the waiter. False when the deadline passed first. Meanwhile the thread reads
  // source (when given) and the sources attached to the queue (when it serves calls). Only the queue's own
  // thread waits on it.
  bool waitUntil(const std::function<bool()>& done, Deadline deadline = std::nullopt);
  bool waitUntil(const std::function<bool()>& done, Deadline deadline, const std::shared_ptr<SharedReader>& source);
  // Runs f under the queue's lock and wakes the waiter.
  void complete(const std::function<void()>& f);
  // Wakes the waiting thread, which looks again at what it waits for.
  void wake();
  // Runs tasks until quit() is called (from any thread or from a task).
  void runUntilQuit();
  void quit();
  // Called when the queue's thread ends: queued and later tasks go to the worker pool.
  void close();
  void setServesCalls(bool serves) noexcept { servesCalls_ = serves; }
  bool servesCalls() const noexcept { return servesCalls_; }
  // A source this thread reads whenever it waits and serves calls (until the source has gone).
  void attach(std::weak_ptr<SharedReader> source);

  // A loop of another kind (a modal dialog's) that the queue's thread runs instead of waiting here: while the
  // listener is set, it is called on the posting thread after each post, and the loop then calls runReady on
  // the queue's thread. Returns the listener it replaces; an empty one ends the arrangement.
  std::function<void()> setPostListener(std::function<void()> listener);
  // Runs the tasks queued now (when the queue serves calls), without waiting; the queue's own thread only.
  // Returns how many ran.
  std::size_t runReady();

 private:
  bool wait(const std::function<bool()>& done, bool serveAll, Deadline deadline,
            const std::shared_ptr<SharedReader>& source);
  // Fills sources_ with source and (when the queue serves calls) the attached sources that are still there.
  void collectSourcesLocked(const std::shared_ptr<SharedReader>& source);
  // Waits for a wake (one after the count seen), the deadline or bytes on the sources it gets the turn of, and
  // reads those.
  void sleep(Deadline deadline, std::uint64_t seen);
  // Takes the turns of sources_ it can have (held_) and lists what the thread sleeps on (fds_).
  void takeTurns();
  // Reads the sources it holds and looks at the wake count for a short while; true when either moved.
  bool lookBeforeSleeping(Deadline deadline, std::uint64_t seen);
  // Sleeps until woken, the deadline or bytes on the sources it holds, and reads those.
  void pollSleeping(Deadline deadline, std::uint64_t seen);
  void wakeLocked();
  void drainWakeLocked();

  std::mutex lock_;
  std::deque<std::function<void()>> tasks_;
  bool quit_ = false;
  bool closed_ = false;
  std::atomic<bool> servesCalls_{false};
  std::vector<std::weak_ptr<SharedReader>> attached_;
  std::function<void()> postListener_;
  // Wakes the sleeping thread: written once while it sleeps, drained when it wakes.
  int wakeFd_ = -1;
  bool sleeping_ = false;
  bool signalled_ = false;
  // Counts the wakes, so that a thread that looks instead of sleeping sees them without the descriptor.
  std::atomic<std::uint64_t> wakes_{0};
  // What one sleep looks at, kept between sleeps so that waiting allocates nothing (the queue's thread only).
  std::vector<std::shared_ptr<SharedReader>> sources_;
  std::vector<pollfd> fds_;
  std::vector<SharedReader*> held_;
  LookHistory looks_;
};

// The calling thread's queue (created on first use; it serves calls when the thread is in a single-threaded
// apartment at that moment).
std::shared_ptr<ThreadQueue> currentThreadQueue();
// Where calls for objects exported by the calling thread run: its queue in a single-threaded apartment, null
// (the worker pool) otherwise.
std::shared_ptr<ThreadQueue> currentApartmentQueue();
// Runs a task on the worker pool that serves multithreaded-apartment objects.
void postToPool(std::function<void()> task);

}  // namespace dob::com::remote
