/*
 * Simulates a serial line for tests. Queued incoming entries feed readByte in order. Writes go
 * into a record unless a failure or a byte allowance stops them. Modem line, break, purge,
 * configure and drain calls append time-stamped events. All time comes from one clock, either the
 * caller's or a manual clock the line owns, and each time-out is passed to that clock.
 */
#include "platform/serial/fakeline.h"

#include <cerrno>

namespace dob::serial {

namespace {

// The error a pseudo-terminal gives for modem line requests.
std::error_code noModemLines() { return {ENOTTY, std::system_category()}; }

}  // namespace

// ownClock_ is declared before clock_, so it exists when clock_ takes its address; start_ then
// reads the chosen clock.
FakeLine::FakeLine(os::Clock* clock)
    : ownClock_(clock ? nullptr : std::make_unique<os::ManualClock>()),
      clock_(clock ? clock : ownClock_.get()),
      start_(clock_->now()) {}

FakeLine::~FakeLine() = default;

milliseconds FakeLine::now() const {
  return std::chrono::duration_cast<milliseconds>(clock_->now() - start_);
}

void FakeLine::queueIncoming(std::span<const std::uint8_t> bytes) {
  for (std::uint8_t byte : bytes) {
    // There is one entry per byte, so a silence or a failure queued later comes after all of them.
    incoming_.push_back({Incoming::Kind::byte, byte, 0, {}});
  }
}

void FakeLine::queueIncoming(std::string_view bytes) {
  queueIncoming(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

void FakeLine::queueBadByte(std::uint8_t byte, std::uint32_t lineErrors) {
  incoming_.push_back({Incoming::Kind::byte, byte, lineErrors, {}});
}

void FakeLine::queueSilence() { incoming_.push_back({Incoming::Kind::silence, 0, 0, {}}); }

void FakeLine::queueReadFailure(std::error_code error) {
  incoming_.push_back({Incoming::Kind::failure, 0, 0, error});
}

void FakeLine::setWriteHook(std::function<void(std::span<const std::uint8_t>)> hook) {
  writeHook_ = std::move(hook);
}

void FakeLine::limitWrites(std::optional<std::size_t> acceptedBytes) { writeAllowance_ = acceptedBytes; }

void FakeLine::failWrites(std::error_code error) { writeFailure_ = error; }

std::vector<milliseconds> FakeLine::breakLengths() const {
  std::vector<milliseconds> lengths;
  std::optional<milliseconds> started;
  for (const Event& event : events_) {
    if (event.kind != EventKind::breakSignal) {
      continue;
    }
    // Each on is paired with the next off. A repeated on keeps the first start, and an on never
    // turned off adds nothing. For example, on at 10 ms and off at 260 ms gives 250 ms.
    if (event.on && !started) {
      started = event.at;
    } else if (!event.on && started) {
      lengths.push_back(event.at - *started);
      started.reset();
    }
  }
  return lengths;
}

void FakeLine::setModemStatus(std::uint8_t status) { modemStatus_ = status; }

void FakeLine::setModemStatusSource(std::function<std::uint8_t()> source) {
  modemStatusSource_ = std::move(source);
}

void FakeLine::setLinesChangedHook(std::function<void()> hook) { linesChangedHook_ = std::move(hook); }

std::error_code FakeLine::configure(const LineSettings& settings) {
  settings_ = settings;
  events_.push_back({EventKind::configure, now(), false});
  // DTR and RTS follow the settings through setDtr and setRts, so each adds its own event and
  // calls the hook; without modem lines they are skipped and configure still succeeds.
  if (modemLinesAvailable_) {
    setDtr(settings.dtr != DtrControl::off);
    setRts(settings.rts != RtsControl::off);
  }
  return {};
}

IoResult FakeLine::readByte(std::uint8_t& byte, milliseconds timeout) {
  // An empty queue and a silence both time out; only the silence is used up, so the next read goes
  // on with what follows it.
  if (incoming_.empty() || incoming_.front().kind == Incoming::Kind::silence) {
    if (!incoming_.empty()) {
      incoming_.pop_front();
    }
    clock_->timedOut(timeout);
    return {IoStatus::timeout, 0, {}};
  }
  Incoming next = incoming_.front();
  incoming_.pop_front();
  if (next.kind == Incoming::Kind::failure) {
    return {IoStatus::ioError, 0, next.error};
  }
  // Line errors accumulate until takeLineErrors reads and clears them.
  lineErrors_ |= next.lineErrors;
  byte = next.byte;
  return {IoStatus::ok, 1, {}};
}

IoResult FakeLine::write(std::span<const std::uint8_t> bytes, milliseconds timeoutPerByte) {
  // A set failure comes first: nothing is recorded and the allowance is untouched.
  if (writeFailure_) {
    return {IoStatus::ioError, 0, writeFailure_};
  }
  std::size_t accepted = bytes.size();
  // With 3 bytes allowed, a 5-byte write records 3, leaves the allowance at 0 and times out for 5
  // times the per-byte time-out.
  if (writeAllowance_ && *writeAllowance_ < accepted) {
    accepted = *writeAllowance_;
  }
  if (writeAllowance_) {
    *writeAllowance_ -= accepted;
  }
  written_.insert(written_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(accepted));
  if (accepted < bytes.size()) {
    clock_->timedOut(timeoutPerByte * static_cast<long long>(bytes.size()));
    return {IoStatus::timeout, accepted, {}};
  }
  // The hook sees only writes that were taken whole.
  if (writeHook_) {
    writeHook_(bytes);
  }
  return {IoStatus::ok, accepted, {}};
}

std::error_code FakeLine::purge(PurgeScope scope) {
  // What has arrived is dropped; what the script holds behind a silence or a failure comes later.
  while (scope != PurgeScope::output && !incoming_.empty() && incoming_.front().kind == Incoming::Kind::byte) {
    incoming_.pop_front();
  }
  events_.push_back({EventKind::purge, now(), false, scope});
  return {};
}

IoResult FakeLine::drainOutput(milliseconds timeout) {
  events_.push_back({EventKind::drain, now(), false});
  if (outputHeld_) {
    clock_->timedOut(timeout);
    return {IoStatus::timeout, 0, {}};
  }
  return {};
}

std::error_code FakeLine::setLine(EventKind kind, bool& state, bool on) {
  // Without modem lines nothing changes: no state, no event and no hook call.
  if (!modemLinesAvailable_) {
    return noModemLines();
  }
  state = on;
  events_.push_back({kind, now(), on});
  if (linesChangedHook_) {
    linesChangedHook_();
  }
  return {};
}

std::error_code FakeLine::setBreak(bool on) {
  // Break is recorded whether or not modem lines are available.
  break_ = on;
  events_.push_back({EventKind::breakSignal, now(), on});
  return {};
}

std::error_code FakeLine::setDtr(bool on) { return setLine(EventKind::dtr, dtr_, on); }
std::error_code FakeLine::setRts(bool on) { return setLine(EventKind::rts, rts_, on); }

std::optional<std::uint8_t> FakeLine::modemStatus() {
  if (!modemLinesAvailable_) {
    return std::nullopt;
  }
  // A status source takes precedence over the fixed status.
  return modemStatusSource_ ? modemStatusSource_() : modemStatus_;
}

std::uint32_t FakeLine::takeLineErrors() {
  std::uint32_t errors = lineErrors_;
  lineErrors_ = 0;
  return errors;
}

void FakeLine::sleep(milliseconds duration) { clock_->sleepFor(duration); }

}  // namespace dob::serial
