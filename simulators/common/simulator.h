// Runs a simulated device on the master side of a pseudo-terminal: a thread reads what the driver sends,
// records it in the journal, hands every byte to the device model and sends its answers, with the faults
// a test scripted. The driver opens portName() as its serial port.
#pragma once

#include "platform/os/clock.h"
#include "platform/serial/pty.h"
#include "simulators/common/device.h"
#include "simulators/common/faults.h"
#include "simulators/common/journal.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace dob::sim {

class Simulator {
 public:
  // The model must outlive the simulator; after start() only the simulator's thread calls it. Delays of
  // the faults pass through `clock` (the process clock when null), so a scaled clock shortens them too.
  explicit Simulator(DeviceModel& model, os::Clock* clock = nullptr);
  ~Simulator();
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  void start();
  // Stops the thread; answers not yet sent are dropped. The pseudo-terminal stays open.
  void stop();

  // The slave path: the port name a driver opens.
  const std::string& portName() const { return terminal_->slavePath(); }
  serial::PseudoTerminal& terminal() { return *terminal_; }
  Journal& journal() { return journal_; }

  // Faults for the answer with this number (1 for the first answer since start), or for the next one.
  void faultReply(std::size_t replyNumber, Fault fault);
  void faultNextReply(Fault fault);
  // Forgets the faults not yet used.
  void clearFaults();
  // A fault in its text form (faults.h: lose, delay, badcheck, cut-received, cut-sent).
  void inject(const LineFault& fault);
  // A silent device drops every answer (switched off, wrong channel) until told otherwise.
  void setSilent(bool silent);
  // Answers the model has given so far (sent, delayed or silenced).
  std::size_t replyCount() const;
  // Waits until every answer queued so far has left (a late one included), at most `timeout` of real time; true
  // when none is left.
  bool waitUntilSent(std::chrono::milliseconds timeout);
  // Waits until the device has taken every byte the driver wrote so far (and any cut they bring has happened), at
  // most `timeout` of real time; true when it has.
  bool waitUntilReceived(std::chrono::milliseconds timeout);

  // Bytes the device sends on its own, now (after any answers still waiting).
  void send(std::span<const std::uint8_t> bytes);

  // Stops the device and closes the master: the driver's reads and writes fail as on a hung-up line.
  void hangUp();

  // Cuts the line once the device has received `total` bytes since start (bytes beyond them never reach it),
  // or once it has sent `total` bytes (the rest of its answers never leave). The cut is a hang-up: the
  // driver's reads and writes fail at once and its port cannot be opened again, until restoreLine().
  void cutLineAfterReceived(std::size_t total);
  void cutLineAfterSent(std::size_t total);
  bool lineCut() const;
  // A new line to the same device after a cut or a hang-up: a new pseudo-terminal (so a new portName()),
  // the device told (DeviceModel::lineRestored), the thread running again. Counts of bytes and answers go on.
  void restoreLine();
  // Bytes the device has received and sent since start (the journal may have dropped old ones).
  std::size_t receivedBytes() const;
  std::size_t sentBytes() const;

 private:
  class Link;
  struct Outgoing {
    std::vector<std::uint8_t> bytes;
    std::chrono::steady_clock::time_point due;
  };

  void run();
  void queueReply(Reply reply);
  void queueOutgoing(std::vector<std::uint8_t> bytes, std::chrono::milliseconds delay);
  int pollTimeout();
  void readFromDriver(bool& hungUp);
  void writeDueBytes();
  void wake();
  void openTerminal();
  bool cutDue() const;
  void waitUntilDriverTookAll();
  os::Clock& clock() const;

  DeviceModel& model_;
  os::Clock* clock_;
  std::unique_ptr<serial::PseudoTerminal> terminal_;
  Journal journal_;
  int wakeDescriptor_ = -1;
  std::thread thread_;

  mutable std::mutex mutex_;  // guards what follows
  bool stopping_ = false;
  bool silent_ = false;
  std::size_t replies_ = 0;
  FaultScript faults_;
  std::deque<Outgoing> outgoing_;
  std::size_t received_ = 0;
  std::size_t sent_ = 0;
  static constexpr std::size_t kNoCut = static_cast<std::size_t>(-1);
  std::size_t cutAfterReceived_ = kNoCut;
  std::size_t cutAfterSent_ = kNoCut;
  bool cut_ = false;
  std::uint64_t rounds_ = 0;  // turns of the thread's loop
};

}  // namespace dob::sim
