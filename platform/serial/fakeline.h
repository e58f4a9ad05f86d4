// A serial line for tests: scripted incoming bytes (with line errors and silences), recorded writes, modem
// lines, break and purges with the time each happened on the line's clock. Stands in where a
// pseudo-terminal cannot: it has no modem lines, no break and no parity.
#pragma once

#include "platform/os/clock.h"
#include "platform/serial/line.h"

#include <deque>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace dob::serial {

class FakeLine final : public ISerialLine {
 public:
  enum class EventKind { dtr, rts, breakSignal, purge, configure, drain };
  struct Event {
    EventKind kind;
    milliseconds at;  // on the line's clock, from the line's creation
    bool on = false;  // dtr, rts, breakSignal: the new state
    PurgeScope scope = PurgeScope::both;  // purge: what it dropped
  };

  // The line's waits and time-outs go through `clock`; a manual clock of its own when null.
  explicit FakeLine(os::Clock* clock = nullptr);
  ~FakeLine() override;

  os::Clock& clock() { return *clock_; }
  milliseconds now() const;  // time on the line's clock since its creation

  // --- What the other end sends ---
  void queueIncoming(std::span<const std::uint8_t> bytes);
  void queueIncoming(std::string_view bytes);
  // A byte that arrives with line errors (kLineError* bits), reported by the next takeLineErrors.
  void queueBadByte(std::uint8_t byte, std::uint32_t lineErrors = kLineErrorParity);
  // The read that reaches this point times out (later bytes come after it).
  void queueSilence();
  // The read that reaches this point fails with `error`.
  void queueReadFailure(std::error_code error);
  std::size_t pendingIncoming() const { return incoming_.size(); }

  // Called with every block written, after it is recorded (a simulated device answers through queueIncoming).
  void setWriteHook(std::function<void(std::span<const std::uint8_t>)> hook);
  // Writes accept this many more bytes, then time out; unlimited when empty.
  void limitWrites(std::optional<std::size_t> acceptedBytes);
  // Every later write fails with `error` (empty: writes work again).
  void failWrites(std::error_code error);

  // --- What the line was told ---
  const std::vector<std::uint8_t>& written() const { return written_; }
  void clearWritten() { written_.clear(); }
  const std::vector<Event>& events() const { return events_; }
  std::vector<milliseconds> breakLengths() const;  // one per completed break
  const LineSettings& settings() const { return settings_; }
  bool dtr() const { return dtr_; }
  bool rts() const { return rts_; }
  bool breakOn() const { return break_; }

  // --- Modem status ---
  void setModemStatus(std::uint8_t status);
  // Asked on every modemStatus (a simulated multiplexer answers from the DTR/RTS state).
  void setModemStatusSource(std::function<std::uint8_t()> source);
  // Called after every DTR or RTS change.
  void setLinesChangedHook(std::function<void()> hook);
  // Like a pseudo-terminal: no modem lines (setting them fails with ENOTTY, status is unknown).
  void setModemLinesAvailable(bool available) { modemLinesAvailable_ = available; }

  // --- ISerialLine ---
  std::error_code configure(const LineSettings& settings) override;
  IoResult readByte(std::uint8_t& byte, milliseconds timeout) override;
  IoResult write(std::span<const std::uint8_t> bytes, milliseconds timeoutPerByte) override;
  using ISerialLine::write;
  std::error_code purge(PurgeScope scope = PurgeScope::both) override;
  IoResult drainOutput(milliseconds timeout) override;
  // drainOutput times out while set (output held by flow control).
  void holdOutput(bool held) { outputHeld_ = held; }
  std::error_code setBreak(bool on) override;
  std::error_code setDtr(bool on) override;
  std::error_code setRts(bool on) override;
  std::optional<std::uint8_t> modemStatus() override;
  std::uint32_t takeLineErrors() override;
  void sleep(milliseconds duration) override;

 private:
  struct Incoming {
    enum class Kind { byte, silence, failure } kind;
    std::uint8_t byte = 0;
    std::uint32_t lineErrors = 0;
    std::error_code error;
  };
  std::error_code setLine(EventKind kind, bool& state, bool on);

  std::unique_ptr<os::Clock> ownClock_;
  os::Clock* clock_;
  os::Clock::TimePoint start_;
  std::deque<Incoming> incoming_;
  std::vector<std::uint8_t> written_;
  std::vector<Event> events_;
  LineSettings settings_;
  bool dtr_ = false;
  bool rts_ = false;
  bool break_ = false;
  bool modemLinesAvailable_ = true;
  bool outputHeld_ = false;
  std::uint8_t modemStatus_ = 0;
  std::uint32_t lineErrors_ = 0;
  std::optional<std::size_t> writeAllowance_;
  std::error_code writeFailure_;
  std::function<void(std::span<const std::uint8_t>)> writeHook_;
  std::function<std::uint8_t()> modemStatusSource_;
  std::function<void()> linesChangedHook_;
};

}  // namespace dob::serial
