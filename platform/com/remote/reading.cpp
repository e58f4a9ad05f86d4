// Reading a connection's socket: the turn passed between the threads that wait on it and the connection's own
// reader thread.
//
// A waiting thread takes the turn when it is free and gives it back as soon as it stops waiting (before it runs
// anything). The reader thread takes the turn only once no waiting thread has taken it for a whole grace period
// (kTurnGrace), so that threads making call after call keep reading their own replies; it looks once per grace
// period, so that those threads never have to wake it, and is woken only when a turn it saw held for a whole
// period is given back. While it has the turn, a thread that wants it interrupts its wait and it steps aside.
// Whoever reads a frame hands it to its owner (the pending call's thread, the object's apartment or the pool);
// whoever sees the end of the connection ends it.
#include <algorithm>
#include <cerrno>
#include <cstdint>

#include <poll.h>
#include <unistd.h>

#include "platform/com/remote/connection.h"

namespace dob::com::remote {

namespace {

constexpr std::chrono::milliseconds kTurnGrace{2};

void wakeAll(std::vector<std::weak_ptr<ThreadQueue>>& queues) {
  for (auto& entry : queues) {
    if (auto queue = entry.lock()) queue->wake();
  }
  queues.clear();
}

void signal(int fd) {
  const std::uint64_t one = 1;
  if (fd >= 0 && ::write(fd, &one, sizeof one) < 0) {
    // A full counter still wakes the poll.
  }
}

void drain(int fd) {
  std::uint64_t count = 0;
  if (::read(fd, &count, sizeof count) < 0) {
    // Nothing was pending.
  }
}

}  // namespace

bool Connection::takeTurn(const std::shared_ptr<ThreadQueue>& queue) {
  std::lock_guard guard(turnLock_);
  if (readingEnded_) return false;
  if (turn_ == Turn::Free) {
    turn_ = Turn::Thread;
    ++turnsTaken_;
    return true;
  }
  const bool known = std::any_of(wantTurn_.begin(), wantTurn_.end(),
                                 [&](const std::weak_ptr<ThreadQueue>& entry) { return entry.lock() == queue; });
  if (!known) wantTurn_.push_back(queue);
  if (turn_ == Turn::Background && !interruptSent_) {
    interruptSent_ = true;
    signal(interruptFd_);
  }
  return false;
}

bool Connection::readTurn() { return readAvailable() != Read::Nothing; }

void Connection::giveBackTurn() {
  std::vector<std::weak_ptr<ThreadQueue>> waiting;
  bool readerParked;
  {
    std::lock_guard guard(turnLock_);
    turn_ = Turn::Free;
    waiting.swap(wantTurn_);
    readerParked = readerParked_;
  }
  if (readerParked) turnChanged_.notify_all();
  wakeAll(waiting);
}

void Connection::backgroundReader() {
  std::unique_lock guard(turnLock_);
  std::uint64_t seen = turnsTaken_;
  bool quiet = false;  // no waiting thread took the turn during the last grace period
  while (!readingEnded_) {
    if (quiet || closing_) {
      if (turn_ == Turn::Free) {
        if (!readAsBackgroundTurn(guard)) break;
      } else {
        // A thread has held the turn for a whole grace period (or reads the end itself): wait until it gives
        // the turn back, rather than looking again every grace period.
        readerParked_ = true;
        turnChanged_.wait(guard);
        readerParked_ = false;
      }
      quiet = false;
      seen = turnsTaken_;
      continue;
    }
    // Threads that take and give back the turn call after call do not wake this thread: it looks again once a
    // grace period has passed.
    turnChanged_.wait_for(guard, kTurnGrace, [&] { return readingEnded_ || closing_; });
    quiet = turnsTaken_ == seen;
    seen = turnsTaken_;
  }
}

bool Connection::readAsBackgroundTurn(std::unique_lock<std::mutex>& guard) {
  turn_ = Turn::Background;
  guard.unlock();
  const bool open = readAsBackground();
  guard.lock();
  if (!open) return false;
  turn_ = Turn::Free;
  interruptSent_ = false;
  std::vector<std::weak_ptr<ThreadQueue>> waiting;
  waiting.swap(wantTurn_);
  guard.unlock();
  wakeAll(waiting);
  guard.lock();
  return true;
}

bool Connection::readAsBackground() {
  for (;;) {
    pollfd fds[2] = {{channel_.fd(), POLLIN, 0}, {interruptFd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      endReading();
      return false;
    }
    if (fds[0].revents != 0 && readAvailable() == Read::Ended) return false;
    if (fds[1].revents != 0) {
      drain(interruptFd_);
      return true;
    }
  }
}

Connection::Read Connection::readAvailable() {
  const Channel::Fill filled = channel_.fill();
  std::vector<std::uint8_t> frame;
  CallRun run;
  for (;;) {
    const HRESULT hr = channel_.nextFrame(frame);
    if (hr == S_FALSE) break;
    // A malformed message ends the connection.
    if (hr != S_OK || !dispatch(std::move(frame), run)) {
      postCalls(run);
      endReading();
      return Read::Ended;
    }
    frame = {};
  }
  postCalls(run);
  if (filled == Channel::Fill::Closed || filled == Channel::Fill::Broken) {
    endReading();
    return Read::Ended;
  }
  return filled == Channel::Fill::Empty ? Read::Nothing : Read::Some;
}

void Connection::endReading() {
  std::vector<std::weak_ptr<ThreadQueue>> waiting;
  {
    std::lock_guard guard(turnLock_);
    if (readingEnded_) return;
    readingEnded_ = true;
    waiting.swap(wantTurn_);
  }
  turnChanged_.notify_all();
  channel_.shutdown();
  ended();
  wakeAll(waiting);
}

}  // namespace dob::com::remote
