/*
 * Drives the serial protocol with the printer. A transaction runs one to three send and receive
 * parts on the buffered port, in order; when any part or the port fails, it repeats recovery
 * rounds until the parts succeed or the failure is judged final. Each round records the failing
 * parts in the sent and received slots and classifies the failure into counters, probing the port
 * for a one-byte control answer. It then gives up once mustGiveUp says so, and otherwise reissues
 * the transaction nested inside the current one. m_depth ties the nesting together: only the
 * outermost transaction resets counters and results and clears attempt counts. Giving up reports
 * to the thread's current status, sets the result and throws CPrtclException.
 */
#include "directprinter/prtcl.h"

#include <algorithm>
#include <limits>

#include "directprinter/context.h"
#include "framework/engine/ufstatus.h"
#include "platform/text/format.h"

namespace {

// The calling thread's current status; it may be null, so every use below checks it first.
CUfStatusBase* status() { return getCurrentStatus(); }

}  // namespace

// The what() text carries the code in hex: code 0x8000001E gives "protocol failure 0x8000001E".
CPrtclException::CPrtclException(int32_t code, int32_t value1, int32_t value2, std::string text)
    : m_code(code),
      m_value1(value1),
      m_value2(value2),
      m_text(std::move(text)),
      m_what(dob::text::format("protocol failure 0x%08X", static_cast<unsigned>(code))) {}

CPrtcl::CPrtcl() = default;

// The qualified call releases the port through this class's own releasePort.
CPrtcl::~CPrtcl() { CPrtcl::releasePort(); }

// ---- The port -------------------------------------------------------------------------------------------------

bool CPrtcl::createPort() {
  // The new port replaces m_port only after its buffers reset; on failure any earlier port is
  // kept.
  auto port = std::make_unique<CBufferedSerialPort>();
  if (!port->resetBuffers()) return false;
  m_port = std::move(port);
  return true;
}

void CPrtcl::releasePort() {
  if (!m_port) return;
  // Buffers are freed before the port object is destroyed.
  m_port->freeBuffers();
  m_port.reset();
}

void CPrtcl::closePort() {
  // Closes the line but keeps the port object and its buffers, unlike releasePort.
  if (m_port) m_port->closeSerialPort();
}

// Turns a budget in minutes into a count of read timeouts. Two minutes with a 3000 ms read timeout
// gives 120 / 3 = 40. A read timeout under one second counts as one second, so the divisor is
// never zero, and the result is capped at the uint32 maximum.
uint32_t CPrtcl::timeoutLimitFor(uint32_t minutes, uint32_t readTimeoutMs) {
  const uint64_t secondsPerTimeout = std::max<uint64_t>(1, readTimeoutMs / 1000);
  const uint64_t limit = uint64_t{minutes} * 60 / secondsPerTimeout;
  return static_cast<uint32_t>(std::min<uint64_t>(limit, std::numeric_limits<uint32_t>::max()));
}

// ---- Transactions ---------------------------------------------------------------------------------------------

void CPrtcl::receiveOnly(CPrtclPart& r) { transact(Shape::receiveOnly, {{&r, false}}); }
// Each wrapper lists its parts in wire order, with true for a sent part and false for a received
// one; Shape tells recover which retry applies.
void CPrtcl::sendOnly(CPrtclPart& s) { transact(Shape::sendOnly, {{&s, true}}); }
void CPrtcl::sendReceive(CPrtclPart& s, CPrtclPart& r) { transact(Shape::sendReceive, {{&s, true}, {&r, false}}); }
void CPrtcl::receiveSend(CPrtclPart& r, CPrtclPart& s) { transact(Shape::receiveSend, {{&r, false}, {&s, true}}); }

void CPrtcl::receiveSendReceive(CPrtclPart& r1, CPrtclPart& s, CPrtclPart& r2) {
  transact(Shape::receiveSendReceive, {{&r1, false}, {&s, true}, {&r2, false}});
}

void CPrtcl::sendReceiveSend(CPrtclPart& s1, CPrtclPart& r, CPrtclPart& s2) {
  transact(Shape::sendReceiveSend, {{&s1, true}, {&r, false}, {&s2, true}});
}

void CPrtcl::transact(Shape shape, std::initializer_list<Step> steps) {
  // Only an outermost call starts from clean counters and results. A retry calls this again from
  // inside recover and keeps the counts that decide when to give up.
  if (m_depth == 0) reset();
  ++m_depth;
  // Each part runs after a successful one; the first always runs (every part starts its port anew).
  const Step* previous = nullptr;
  for (const Step& step : steps) {
    if (previous != nullptr && (m_port->failed() || previous->part->failed())) break;
    step.sent ? step.part->send(*m_port) : step.part->receive(*m_port);
    previous = &step;
  }
  const auto failing = [&] {
    return m_port->failed() || std::any_of(steps.begin(), steps.end(), [](const Step& s) { return s.part->failed(); });
  };
  // Each round either throws from giveUp or reissues parts; the loop ends only when the port and
  // every part report success.
  while (failing()) {
    // Every part of the transaction counts one more attempt in its direction, whichever part
    // failed.
    for (const Step& step : steps) ++(step.sent ? step.part->m_sendAttempts : step.part->m_receiveAttempts);
    recover(shape, steps);
  }
  if (--m_depth == 0) {
    // Attempt counts survive nested retries and are cleared only when the outermost transaction
    // completes.
    for (const Step& step : steps) step.part->m_sendAttempts = step.part->m_receiveAttempts = 0;
  }
}

void CPrtcl::recover(Shape shape, const std::initializer_list<Step>& steps) {
  // Slots are refilled each round: the first sent part goes to m_sent1 and the second to m_sent2,
  // and received parts likewise. For send-receive-send, s1 and s2 fill both sent slots and r the
  // first received one.
  m_sent1 = m_sent2 = m_received1 = m_received2 = nullptr;
  for (const Step& step : steps) {
    CPrtclPart*& slot = step.sent ? (m_sent1 == nullptr ? m_sent1 : m_sent2)
                                  : (m_received1 == nullptr ? m_received1 : m_received2);
    slot = step.part;
  }
  const Step* part = steps.begin();
  switch (shape) {
    case Shape::receiveOnly:
      return recoverReceive(*part[0].part);
    case Shape::sendOnly:
      return recoverSend(*part[0].part);
    case Shape::sendReceive:
      return recoverSendReceive(*part[0].part, *part[1].part);
    case Shape::receiveSend:
      return recoverReceiveSend(*part[0].part, *part[1].part);
    case Shape::receiveSendReceive:
      return recoverReceiveSendReceive(*part[0].part, *part[1].part, *part[2].part);
    case Shape::sendReceiveSend:
      return recoverSendReceiveSend(*part[0].part, *part[1].part, *part[2].part);
  }
}

void CPrtcl::reset() {
  // Clears the noise count held by the current status, if any, along with the protocol's own
  // counters.
  if (CUfStatusBase* sink = status()) sink->WyzerujSzum();
  m_portFailure = false;
  m_counters = Counters{};
  m_answer.setValue(0);
  m_sent1 = m_sent2 = m_received1 = m_received2 = nullptr;
  // m_answer is among the one-byte records cleared, so a control answer from an earlier
  // transaction no longer counts.
  for (CJednobajtowe* record : {&m_ack, &m_nak, &m_bs, &m_eot, &m_enq, &m_bel, &m_answer}) record->setResult(kPrtclOk);
  setResult(kPrtclOk);
}

// ---- Classification -------------------------------------------------------------------------------------------

bool CPrtcl::receivedPartHas(int32_t code) const {
  // Only received parts are inspected, through the slots recover filled; before the first round
  // both are null and this is false.
  return (m_received1 != nullptr && m_received1->getResult() == code) ||
         (m_received2 != nullptr && m_received2->getResult() == code);
}

bool CPrtcl::receivePartWriteFailed() const { return receivedPartHas(kPrtclWriteFailed); }
bool CPrtcl::receivePartReadFailed() const { return receivedPartHas(kPrtclReadFailed); }
bool CPrtcl::receivePartNoStart() const { return receivedPartHas(kPrtclOpenFailed); }

bool CPrtcl::portIoError() const {
  const int32_t code = m_port->getResult();
  return code == kPrtclReadFailed || code == kPrtclWriteFailed;
}

bool CPrtcl::portTimeout() const { return portReadTimeout() || portWriteTimeout(); }
bool CPrtcl::portWriteTimeout() const { return m_port->getResult() == kPrtclWriteTimeout; }
bool CPrtcl::portReadTimeout() const { return m_port->getResult() == kPrtclReadTimeout; }

bool CPrtcl::isUnknownAnswer() const { return !isNak() && !isBs() && !isBel() && !isEnq(); }

// The order of checks decides the counter. A received part's write failure counts with NAKs; its
// read failure is left to mustGiveUp. Port timeouts come next, then port read or write errors,
// which mark the port failed. Returns false only for an answer no control byte matches.
bool CPrtcl::classify() {
  const auto noise = [] {
    if (CUfStatusBase* sink = status()) sink->Szum(1);
  };
  if (receivePartWriteFailed()) {
    ++m_counters.writeFailuresAndNaks;
    noise();
    return true;
  }
  if (receivePartReadFailed()) return true;
  if (portTimeout()) {
    ++m_counters.timeouts;
    noise();
    return true;
  }
  if (portIoError()) {
    m_portFailure = true;
    noise();
    return true;
  }
  // The byte that broke the failing part waits in the port: is it one of the printer's control answers?
  for (CJednobajtowe* record : {&m_nak, &m_bs, &m_bel, &m_enq, &m_eot}) {
    // m_answer is set to expect each control byte in turn; a receive that fails or yields another
    // value moves on to the next byte.
    m_answer.setValue(record->value());
    if (prtclFailed(m_answer.receive(*m_port)) || m_answer.value() != record->value()) continue;
    if (record == &m_nak) {
      ++m_counters.writeFailuresAndNaks;
      noise();
    } else if (record == &m_bs) {
      ++m_counters.bsAnswers;
      // A BS answer is not counted as noise; the status gets a Wiatraczek call instead.
      if (CUfStatusBase* sink = status()) sink->Wiatraczek();
    } else if (record == &m_bel) {
      ++m_counters.belAnswers;
    } else if (record == &m_enq) {
      ++m_counters.enqAnswers;
      noise();
    } else {
      ++m_counters.eotAnswers;
    }
    return true;
  }
  // No control byte matched: m_answer is left at 0 and the answer counts as unknown.
  m_answer.setValue(0);
  ++m_counters.unknownAnswers;
  noise();
  return false;
}

bool CPrtcl::mustGiveUp() const {
  const Counters& c = m_counters;
  // Unknown, BEL and EOT answers and a port I/O error end recovery at their first occurrence.
  // Timeouts, write failures with NAKs, BS and ENQ answers are tolerated up to their limits: a
  // limit of 3 gives up on the fourth. A received part's read failure ends recovery only when
  // m_readFailureIsFinal is set.
  return (m_readFailureIsFinal && receivePartReadFailed()) || m_portFailure || c.timeouts > m_timeoutLimit ||
         c.unknownAnswers > 0 || c.writeFailuresAndNaks > m_writeNakLimit || c.bsAnswers > m_bsLimit ||
         c.belAnswers > 0 || c.enqAnswers > m_enqLimit || c.eotAnswers > 0;
}

// ---- Recovery -------------------------------------------------------------------------------------------------

void CPrtcl::recoverSendReceiveSend(CPrtclPart& s1, CPrtclPart& r, CPrtclPart& s2) {
  classify();
  // giveUp always throws, so the retry runs only when recovery may go on; classify's return value
  // is not used here.
  if (mustGiveUp()) giveUp();
  retrySendReceiveSend(s1, r, s2);
}

void CPrtcl::recoverReceiveSendReceive(CPrtclPart& r1, CPrtclPart& s, CPrtclPart& r2) {
  classify();
  if (mustGiveUp()) giveUp();
  retryReceiveSendReceive(r1, s, r2);
}

void CPrtcl::recoverSendReceive(CPrtclPart& s, CPrtclPart& r) {
  classify();
  if (mustGiveUp()) giveUp();
  retrySendReceive(s, r);
}

void CPrtcl::recoverReceiveSend(CPrtclPart& r, CPrtclPart& s) {
  classify();
  if (mustGiveUp()) giveUp();
  retryReceiveSend(r, s);
}

void CPrtcl::recoverSend(CPrtclPart& s) {
  classify();
  if (mustGiveUp()) giveUp();
  retrySend(s);
}

void CPrtcl::recoverReceive(CPrtclPart& r) {
  classify();
  if (mustGiveUp()) giveUp();
  retryReceive(r);
}

bool CPrtcl::retrySendReceiveSend(CPrtclPart& s1, CPrtclPart& r, CPrtclPart& s2) {
  // Three-part shapes repeat the whole transaction whatever the failure was.
  sendReceiveSend(s1, r, s2);
  return true;
}

bool CPrtcl::retryReceiveSendReceive(CPrtclPart& r1, CPrtclPart& s, CPrtclPart& r2) {
  receiveSendReceive(r1, s, r2);
  return true;
}

bool CPrtcl::retrySendReceive(CPrtclPart& s, CPrtclPart& r) {
  if (receivePartWriteFailed()) {
    // When writing the received part failed, NAK is sent in place of the original request before
    // the answer is read again.
    sendReceive(m_nak, r);
    return true;
  }
  if (portTimeout() || isNak() || isEnq() || isBs()) {
    sendReceive(s, r);
    return true;
  }
  // False leaves the parts as they were, so the next round in transact classifies the failure
  // again.
  return false;
}

bool CPrtcl::retryReceiveSend(CPrtclPart& r, CPrtclPart& s) {
  if (receivePartWriteFailed()) {
    checkAfterFailure(m_nak);
    receiveSend(r, s);
    return true;
  }
  if (portTimeout()) {
    receiveSend(r, s);
    return true;
  }
  return false;
}

bool CPrtcl::retrySend(CPrtclPart& s) {
  // Only a timeout is retried, and through checkAfterFailure rather than a second send.
  if (!portTimeout()) return false;
  checkAfterFailure(s);
  return true;
}

bool CPrtcl::retryReceive(CPrtclPart& r) {
  if (receivePartWriteFailed()) {
    sendReceive(m_nak, r);
    return true;
  }
  if (portTimeout()) {
    receiveOnly(r);
    return true;
  }
  return false;
}

// ---- Giving up ------------------------------------------------------------------------------------------------

void CPrtcl::report(int32_t statusCode) {
  if (CUfStatusBase* sink = status()) {
    sink->KodStatusOpis(statusCode);
    sink->Typ(kResultTypeError);
  }
}

void CPrtcl::raise(int32_t code, std::string text) {
  // Resetting the depth lets the next transaction start fresh after the throw unwinds the nested
  // calls.
  m_depth = 0;
  throw CPrtclException(code, 0, 0, std::move(text));
}

void CPrtcl::giveUp() {
  m_depth = 0;
  struct Case {
    int32_t report;  // 0: none
    int32_t result;
    int32_t thrown;
  };
  Case outcome{};
  // Branches are tried in order, so the first matching failure decides the report, the result and
  // the thrown code.
  if (receivePartReadFailed()) {
    for (CPrtclPart* part : {m_received1, m_received2}) {
      // The received parts' read failure is cleared before the throw.
      if (part != nullptr) part->setResult(kPrtclOk);
    }
    onGiveUpReadFailure();
    outcome = {0, kPrtclRsReadFailure, kPrtclRsReadFailure};
  } else if (portIoError()) {
    onGiveUpPortError();
    outcome = {kStatusRs232, kPrtclRsPortFailure, kStatusRs232};
  } else if (portTimeout()) {
    onGiveUpTimeout();
    outcome = {kStatusConnectionLost, kPrtclRsTimeout, kStatusConnectionLost};
  } else if (isNak() || receivePartWriteFailed()) {
    onGiveUpNak();
    outcome = {kStatusBadData, kPrtclRsNak, kStatusBadData};
  } else if (isBs()) {
    onGiveUpBs();
    outcome = {kStatusTooLong, kPrtclRsBs, kStatusTooLong};
  } else if (isBel()) {
    onGiveUpBel();
    outcome = {0, kPrtclRsBel, kStatusBel};
  } else if (isEot()) {
    onGiveUpEot();
    outcome = {0, kPrtclRsEot, kStatusEotEnq};
  } else if (isEnq()) {
    onGiveUpEnq();
    outcome = {0, kPrtclRsEnq, kStatusEotEnq};
  } else {
    onGiveUpUnknownAnswer();
    outcome = {kStatusNoise, kPrtclRsUnknown, kStatusNoise};
  }
  // BEL, EOT, ENQ and read failures leave the status untouched; the others also set its
  // description code and error type.
  if (outcome.report != 0) report(outcome.report);
  setResult(outcome.result);
  raise(outcome.thrown);
}

void CPrtcl::onGiveUpNak() {
  // After a final NAK or BS the printer is sent EOT, and one answer byte is read back.
  m_eot.send(*m_port);
  m_answer.receive(*m_port);
}

void CPrtcl::onGiveUpBs() {
  m_eot.send(*m_port);
  m_answer.receive(*m_port);
}

// For EOT only the EOT is sent, with no answer read.
void CPrtcl::onGiveUpEot() { m_eot.send(*m_port); }
