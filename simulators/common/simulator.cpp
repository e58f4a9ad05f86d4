/*
 * Drives a device model from a thread that polls the master side of a pseudo-terminal together
 * with an eventfd that other threads use to wake it. Each turn reads what the driver wrote,
 * journals it and feeds it byte by byte to the model. The model's answers come back through a
 * Link, pass the scripted faults and wait in a queue ordered by due time until the loop writes
 * them. One mutex guards the counters, fault script, queue and cut state that the thread shares
 * with test threads. A cut is decided at the top of a turn and ends the thread after the master
 * closes; restoreLine stops the thread, replaces the terminal and starts it again.
 */
#include "simulators/common/simulator.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <system_error>

namespace dob::sim {

using SteadyClock = std::chrono::steady_clock;

// A terminal hands bytes from one side to the other a moment after they were written: a count of waiting bytes is
// trusted once it has read the same a few times, some milliseconds apart.
namespace {

// Needs three zero readings in a row, 10 ms apart, so counts of 0, 4, 0, 0, 0 settle only at the
// last zero. The deadline is checked after each reading, so it can return false just as the third
// zero arrives.
bool settledEmpty(int descriptor, SteadyClock::time_point deadline) {
  int quiet = 0;
  while (quiet < 3) {
    int waiting = 0;
    if (::ioctl(descriptor, FIONREAD, &waiting) != 0) return true;  // closed: nothing can wait there
    quiet = waiting == 0 ? quiet + 1 : 0;
    if (SteadyClock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace


// The links made in run() and readFromDriver() reach the model on the simulator's thread. Answers
// queued through them need no wake(), because the loop recomputes its poll timeout on its next
// turn.
class Simulator::Link final : public DeviceLink {
 public:
  explicit Link(Simulator& simulator) : simulator_(simulator) {}
  void reply(Reply reply) override { simulator_.queueReply(std::move(reply)); }
  using DeviceLink::reply;
  void send(std::vector<std::uint8_t> bytes, std::chrono::milliseconds delay) override {
    simulator_.queueOutgoing(std::move(bytes), delay);
  }

 private:
  Simulator& simulator_;
};

Simulator::Simulator(DeviceModel& model, os::Clock* clock) : model_(model), clock_(clock) {
  // The eventfd lets other threads interrupt poll() in run(), which may otherwise wait with no
  // timeout.
  wakeDescriptor_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeDescriptor_ < 0) {
    throw std::system_error(errno, std::system_category(), "eventfd");
  }
  openTerminal();
}

void Simulator::openTerminal() {
  terminal_ = std::make_unique<serial::PseudoTerminal>();
  // With the master non-blocking, a read with nothing waiting or a write into a full terminal
  // returns at once instead of stalling the loop.
  int flags = ::fcntl(terminal_->master(), F_GETFL);
  ::fcntl(terminal_->master(), F_SETFL, flags | O_NONBLOCK);
}

Simulator::~Simulator() {
  stop();
  ::close(wakeDescriptor_);
}

os::Clock& Simulator::clock() const { return clock_ ? *clock_ : os::processClock(); }

void Simulator::start() {
  if (thread_.joinable()) {
    return;
  }
  {
    std::lock_guard lock(mutex_);
    stopping_ = false;
  }
  thread_ = std::thread([this] { run(); });
}

void Simulator::stop() {
  if (!thread_.joinable()) {
    return;
  }
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  // The wake makes poll() return, so the loop sees stopping_ on its next turn. Queued answers are
  // dropped only after the join, when the thread no longer writes them.
  wake();
  thread_.join();
  std::lock_guard lock(mutex_);
  outgoing_.clear();
}

void Simulator::hangUp() {
  stop();
  terminal_->closeMaster();
}

void Simulator::cutLineAfterReceived(std::size_t total) {
  {
    std::lock_guard lock(mutex_);
    cutAfterReceived_ = total;
  }
  wake();
}

void Simulator::cutLineAfterSent(std::size_t total) {
  {
    std::lock_guard lock(mutex_);
    cutAfterSent_ = total;
  }
  wake();
}

bool Simulator::lineCut() const {
  std::lock_guard lock(mutex_);
  return cut_;
}

// Under the lock: whether a cut is reached (the line then goes down).
bool Simulator::cutDue() const {
  return cut_ || (cutAfterReceived_ != kNoCut && received_ >= cutAfterReceived_) ||
         (cutAfterSent_ != kNoCut && sent_ >= cutAfterSent_);
}

// Bytes still waiting at the driver's side are lost when the master closes: they are given a moment to be read.
void Simulator::waitUntilDriverTookAll() {
  settledEmpty(terminal_->keptSlave(), SteadyClock::now() + std::chrono::seconds(1));
}

void Simulator::restoreLine() {
  // The thread must be gone before openTerminal() replaces the terminal it polls. The model is
  // told before start(), while no thread calls it.
  stop();
  openTerminal();
  {
    std::lock_guard lock(mutex_);
    cut_ = false;
    cutAfterReceived_ = kNoCut;
    cutAfterSent_ = kNoCut;
  }
  model_.lineRestored();
  start();
}

std::size_t Simulator::receivedBytes() const {
  std::lock_guard lock(mutex_);
  return received_;
}

std::size_t Simulator::sentBytes() const {
  std::lock_guard lock(mutex_);
  return sent_;
}

void Simulator::wake() {
  std::uint64_t one = 1;
  [[maybe_unused]] ssize_t written = ::write(wakeDescriptor_, &one, sizeof one);
}

void Simulator::faultReply(std::size_t replyNumber, Fault fault) {
  std::lock_guard lock(mutex_);
  faults_.add(replyNumber, std::move(fault));
}

void Simulator::faultNextReply(Fault fault) {
  std::lock_guard lock(mutex_);
  // replies_ counts the answers already given, and queueReply numbers each new one replies_ + 1,
  // so this targets exactly the next answer.
  faults_.add(replies_ + 1, std::move(fault));
}

void Simulator::clearFaults() {
  std::lock_guard lock(mutex_);
  faults_ = FaultScript();
}

void Simulator::inject(const LineFault& fault) {
  // Only a fault with no cut goes into the fault script; for a cut, the answer number and fault
  // are ignored.
  switch (fault.cut) {
    case LineFault::Cut::received:
      cutLineAfterReceived(fault.bytes);
      return;
    case LineFault::Cut::sent:
      cutLineAfterSent(fault.bytes);
      return;
    case LineFault::Cut::none:
      faultReply(fault.answer, fault.fault);
      return;
  }
}

void Simulator::setSilent(bool silent) {
  std::lock_guard lock(mutex_);
  silent_ = silent;
}

std::size_t Simulator::replyCount() const {
  std::lock_guard lock(mutex_);
  return replies_;
}

bool Simulator::waitUntilReceived(std::chrono::milliseconds timeout) {
  const auto deadline = SteadyClock::now() + timeout;
  // The master is looked at under the lock: a cut closes it under the lock, after it marked the line cut.
  for (int quiet = 0; quiet < 3;) {
    {
      std::lock_guard lock(mutex_);
      if (cut_ || !thread_.joinable()) return true;
      int waiting = 0;
      if (::ioctl(terminal_->master(), FIONREAD, &waiting) != 0) return true;
      quiet = waiting == 0 ? quiet + 1 : 0;
    }
    if (SteadyClock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::uint64_t rounds = 0;
  {
    std::lock_guard lock(mutex_);
    rounds = rounds_;
  }
  // Two more turns of the loop: what it had read before is handed to the device by then.
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (cut_ || rounds_ >= rounds + 2) return true;
    }
    if (SteadyClock::now() >= deadline) return false;
    // Waking every millisecond keeps a loop that is blocked in poll() with no timeout turning, so
    // rounds_ advances even with nothing to do.
    wake();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

bool Simulator::waitUntilSent(std::chrono::milliseconds timeout) {
  const auto deadline = SteadyClock::now() + timeout;
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (outgoing_.empty() || cut_) return outgoing_.empty();
    }
    if (SteadyClock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void Simulator::send(std::span<const std::uint8_t> bytes) {
  queueOutgoing(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), std::chrono::milliseconds{0});
  // Woken because the loop may be blocked in poll() with no timeout and would not otherwise see
  // the new entry.
  wake();
}

void Simulator::queueReply(Reply reply) {
  std::vector<Fault> faults;
  bool silent = false;
  {
    std::lock_guard lock(mutex_);
    // The counter advances and this number's faults are taken even while the device is silent, so
    // later answer numbers still count every answer the model gave.
    faults = faults_.take(++replies_);
    silent = silent_;
  }
  if (silent) {
    return;
  }
  FaultedReply faulted = applyFaults(std::move(reply), faults, model_);
  if (!faulted.silenced) {
    queueOutgoing(std::move(faulted.bytes), faulted.delay);
  }
}

void Simulator::queueOutgoing(std::vector<std::uint8_t> bytes, std::chrono::milliseconds delay) {
  auto due = SteadyClock::now() +
             std::chrono::duration_cast<SteadyClock::duration>(clock().realTimeout(delay));
  std::lock_guard lock(mutex_);
  // Example: an answer with a 500 ms delay is followed at once by one with none; the second gets
  // the first's due time.
  if (!outgoing_.empty()) {
    due = std::max(due, outgoing_.back().due);  // answers leave in order
  }
  outgoing_.push_back({std::move(bytes), due});
}

int Simulator::pollTimeout() {
  std::lock_guard lock(mutex_);
  if (outgoing_.empty()) {
    return -1;
  }
  // Rounded up so poll() never returns before the front is due: 2.3 ms left gives 3, and an
  // overdue front gives 0 after the clamp.
  auto wait = std::chrono::ceil<std::chrono::milliseconds>(outgoing_.front().due - SteadyClock::now()).count();
  return static_cast<int>(std::clamp<long long>(wait, 0, INT_MAX));
}

void Simulator::readFromDriver(bool& hungUp) {
  std::array<std::uint8_t, 512> chunk{};
  ssize_t got = ::read(terminal_->master(), chunk.data(), chunk.size());
  if (got <= 0) {
    // A read of 0, or an error other than EAGAIN and EINTR, marks the line hung up; run() then
    // leaves the master out of poll() and turns every 10 ms.
    hungUp = got == 0 || (errno != EAGAIN && errno != EINTR);
    return;
  }
  auto count = static_cast<std::size_t>(got);
  {
    std::lock_guard lock(mutex_);
    if (cutAfterReceived_ != kNoCut) {
      // Bytes beyond the limit are read and thrown away, so neither the journal nor the model sees
      // them. Example: limit 10, 8 received, 5 read gives count 2 and received_ 10.
      count = std::min(count, cutAfterReceived_ > received_ ? cutAfterReceived_ - received_ : 0);
    }
    received_ += count;
  }
  if (count == 0) {
    return;
  }
  std::span<const std::uint8_t> bytes(chunk.data(), count);
  journal_.record(Journal::Direction::received, bytes);
  // The lock is not held here, because the model's answers come back through Link into queueReply,
  // which takes the same mutex.
  Link link(*this);
  for (std::uint8_t byte : bytes) {
    model_.onByte(byte, link);
  }
}

void Simulator::writeDueBytes() {
  std::lock_guard lock(mutex_);
  // A partial write erases what left and the loop tries the rest at once; the next entry goes out
  // only after the front one is gone.
  while (!outgoing_.empty() && outgoing_.front().due <= SteadyClock::now()) {
    auto& bytes = outgoing_.front().bytes;
    if (bytes.empty()) {
      outgoing_.pop_front();
      continue;
    }
    std::size_t allowed = bytes.size();
    if (cutAfterSent_ != kNoCut) {
      // Example: a cut after 20 bytes, 18 sent, and a 5-byte entry. Two bytes go out, the next
      // pass finds 0 allowed and returns, and the next turn's cutDue() brings the line down.
      allowed = std::min(allowed, cutAfterSent_ > sent_ ? cutAfterSent_ - sent_ : 0);
    }
    if (allowed == 0) {
      return;  // the line is cut here
    }
    ssize_t put = ::write(terminal_->master(), bytes.data(), allowed);
    if (put <= 0) {
      return;  // full: poll waits until the driver side reads
    }
    sent_ += static_cast<std::size_t>(put);
    journal_.record(Journal::Direction::sent,
                    std::span<const std::uint8_t>(bytes.data(), static_cast<std::size_t>(put)));
    bytes.erase(bytes.begin(), bytes.begin() + put);
  }
}

void Simulator::run() {
  Link link(*this);
  model_.start(link);
  bool hungUp = false;
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      ++rounds_;
      if (stopping_) {
        return;
      }
      if (cutDue()) {
        // The line goes down: nothing more passes, the driver side sees a hang-up once it has taken what had
        // reached it before the cut.
        cut_ = true;
        outgoing_.clear();
      }
    }
    if (lineCut()) {
      waitUntilDriverTookAll();
      std::lock_guard lock(mutex_);
      terminal_->closeMaster();
      return;
    }
    int timeout = pollTimeout();  // -1: nothing to send; 0: an answer is due
    bool due = timeout == 0;
    if (hungUp) {
      timeout = 10;  // no driver has the port open: look again shortly
    } else if (due) {
      timeout = -1;  // wait until the master takes bytes
    }
    short masterEvents = static_cast<short>(POLLIN | (due ? POLLOUT : 0));
    std::array<pollfd, 2> entries{pollfd{wakeDescriptor_, POLLIN, 0},
                                  pollfd{hungUp ? -1 : terminal_->master(), masterEvents, 0}};
    if (::poll(entries.data(), entries.size(), timeout) < 0 && errno != EINTR) {
      return;
    }
    if (entries[0].revents & POLLIN) {
      std::uint64_t count = 0;
      [[maybe_unused]] ssize_t got = ::read(wakeDescriptor_, &count, sizeof count);
    }
    // Cleared every turn. During a hang-up the master is polled again on the next turn, where
    // POLLHUP makes readFromDriver set it again, so a driver that opens the port again is noticed
    // within about 10 ms.
    hungUp = false;
    if (entries[1].revents & (POLLIN | POLLHUP | POLLERR)) {
      readFromDriver(hungUp);
    }
    {
      std::lock_guard lock(mutex_);
      if (cutDue()) {
        continue;  // answers to what came before the cut stay behind it
      }
    }
    writeDueBytes();
  }
}

}  // namespace dob::sim
