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
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace dob::com::remote {

class ThreadQueue;

// A socket that waiting threads take turns to read.
class SharedReader {
 public:
  // Takes the turn; false when another thread has it (queue is woken when the turn is given back).
  virtual bool takeTurn(const std::shared_ptr<ThreadQueue>& queue) = 0;
  // With the turn: the socket to wait on, and the handling of what it holds once it is readable.
  virtual int turnFd() const noexcept = 0;
  virtual void readTurn() = 0;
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
  // source (when given) and the sources attached to the queue (when it serves calls).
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

 private:
  using Sources = std::vector<std::shared_ptr<SharedReader>>;

  bool wait(const std::function<bool()>& done, bool serveAll, Deadline deadline,
            const std::shared_ptr<SharedReader>& source);
  Sources sourcesLocked(const std::shared_ptr<SharedReader>& source);
  // Waits for a wake, the deadline or bytes on the sources it gets the turn of, and reads those.
  void sleep(const Sources& sources, Deadline deadline);
  void wakeLocked();
  void drainWakeLocked();

  std::mutex lock_;
  std::deque<std::function<void()>> tasks_;
  bool quit_ = false;
  bool closed_ = false;
  std::atomic<bool> servesCalls_{false};
  std::vector<std::weak_ptr<SharedReader>> attached_;
  // Wakes the sleeping thread: written once while it sleeps, drained when it wakes.
  int wakeFd_ = -1;
  bool sleeping_ = false;
  bool signalled_ = false;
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
