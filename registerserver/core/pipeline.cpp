/*
 * A CPipelineQueue is a locked std::list of record copies with a read cursor. Push appends on the
 * COM thread, Take and Remove work at the cursor on the operation thread, and StartPass rewinds
 * the cursor for another pass over what is left. CPipelineQueues routes every known kind into
 * queue 1 and sets its end event only when the last kind of the order ends. Its consumer loops
 * wait on the items and end events and write each record through the exchange object. After the
 * end they run further passes while the count keeps shrinking. Tick clocks, restarted after writes
 * and sends, bound the waits by the queue's timeout.
 */
#include "registerserver/core/pipeline.h"

#include <chrono>

#include "platform/os/clock.h"
#include "platform/os/faultpoint.h"

using dob::os::CriticalSectionLock;
using dob::status::rtcdAborted;
using dob::status::rtcdError;

namespace {

// Only this operation code selects kOrderDelete; any other code uses kOrderOther.
constexpr int32_t kUsuwanieTowarow = 0x102;
constexpr int kPipelineQueue = 1;

constexpr unsigned char kOrderDelete[] = {rodzajTowar, rodzajUsluga, rodzajKomplet, rodzajOpakowanie};
constexpr unsigned char kOrderOther[] = {rodzajOpakowanie, rodzajTowar, rodzajUsluga, rodzajKomplet};

// Only an aborted or error result stops a consumer loop; any other result lets it continue.
bool finished(unsigned char result) { return result == rtcdAborted || result == rtcdError; }

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// CPipelineQueue

CPipelineQueue::CPipelineQueue(CPipelineCallback& owner)
    : m_cursor(m_records.end()), m_startTicks(dob::os::processClock().now()), m_owner(owner) {}

void CPipelineQueue::Push(const CTowarUni& towar) {
  CriticalSectionLock guard(m_lock);
  const auto added = m_records.insert(m_records.end(), towar);
  // If the cursor had reached the end (an empty list or all records taken), the new record becomes
  // the cursor so the consumer sees it. Otherwise the cursor keeps its place and reaches the new
  // record in list order.
  if (m_cursor == m_records.end()) m_cursor = added;
  m_items.set();
}

bool CPipelineQueue::Take(CTowarUni& out) {
  CriticalSectionLock guard(m_lock);
  if (m_cursor == m_records.end()) {
    // The reset happens under the same lock as Push's set, so a record pushed right after this
    // still wakes the waiting consumer.
    m_items.reset();
    return false;
  }
  out = *m_cursor;
  // A dropped record is erased and the cursor moves on, but false is still returned; the caller
  // simply tries again.
  if (m_owner.Discard(out)) {
    eraseAtCursor();
    return false;
  }
  if (m_owner.Accept(out)) {
    // The cursor stays on the accepted record, so a second Take without Remove returns the same
    // record again.
    m_owner.OnAccepted(out);
    if (m_cursor == m_records.end()) m_items.reset();
    return true;
  }
  // A record left for a later pass stays in the list and is still included in Count.
  ++m_cursor;
  return false;
}

// list::erase returns the next element and leaves other iterators valid.
void CPipelineQueue::eraseAtCursor() { m_cursor = m_records.erase(m_cursor); }

void CPipelineQueue::Remove() {
  CriticalSectionLock guard(m_lock);
  if (m_cursor == m_records.end()) return;
  eraseAtCursor();
  if (m_cursor == m_records.end()) m_items.reset();
}

void CPipelineQueue::StartPass(CTransmisjaEksport* exchange) {
  int32_t pass = 0;
  {
    CriticalSectionLock guard(m_lock);
    m_startTicks = dob::os::processClock().now();
    pass = ++m_passCounter;
    // m_passCounter starts at -1, so the first pass is numbered 0. The exchange object is told the
    // number after the lock is released.
    m_cursor = m_records.begin();
    // The items event is only set here, never reset; an empty queue keeps whatever state Clear or
    // Take left.
    if (!m_records.empty()) m_items.set();
  }
  if (exchange != nullptr) exchange->UstawNumerPartii(pass);
}

void CPipelineQueue::Clear() {
  CriticalSectionLock guard(m_lock);
  m_records.clear();
  m_cursor = m_records.end();
  m_items.reset();
  // The end mark is cleared too, so an end set by an aborted export cannot end the next one early.
  m_end.reset();
  m_startTicks = dob::os::processClock().now();
}

int32_t CPipelineQueue::Count() const {
  CriticalSectionLock guard(m_lock);
  return static_cast<int32_t>(m_records.size());
}

bool CPipelineQueue::CursorAtEnd() const {
  CriticalSectionLock guard(m_lock);
  return m_cursor == m_records.end();
}

int32_t CPipelineQueue::PassCounter() const {
  CriticalSectionLock guard(m_lock);
  return m_passCounter;
}

void CPipelineQueue::ResetTicks() {
  CriticalSectionLock guard(m_lock);
  m_startTicks = dob::os::processClock().now();
}

DWORD CPipelineQueue::RemainingTimeout() const {
  CriticalSectionLock guard(m_lock);
  if (m_timeout == INFINITE) return INFINITE;
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(dob::os::processClock().now() - m_startTicks).count();
  // For example, a 5000 ms timeout with 5200 ms elapsed gives 0, so the wait returns at once with
  // a non-event result.
  return elapsed >= static_cast<long long>(m_timeout) ? 0 : m_timeout - static_cast<DWORD>(elapsed);
}

// ---------------------------------------------------------------------------------------------------------
// CPipelineQueues: kinds, producer side

CPipelineQueues::CPipelineQueues() {
  // Each queue gets this object as its callback for Discard, Accept and OnAccepted.
  for (auto& queue : m_queues) queue = std::make_unique<CPipelineQueue>(*this);
}

CPipelineQueues::~CPipelineQueues() = default;

void CPipelineQueues::ResetForOperation(int32_t operationCode) {
  m_operationCode = operationCode;
  for (auto& queue : m_queues) queue->Clear();
  m_currentQueue = kPipelineQueue;
}

int CPipelineQueues::KindPosition(unsigned char kind) const {
  // Returns a 1-based position. A byte outside the order gives 0, which KindQueue turns into -1,
  // and Push then drops the record.
  const unsigned char* order = m_operationCode == kUsuwanieTowarow ? kOrderDelete : kOrderOther;
  for (int i = 0; i < 4; ++i) {
    if (order[i] == kind) return i + 1;
  }
  return 0;
}

unsigned char CPipelineQueues::KindAt(int position) const {
  if (position < 1 || position > 4) return 0;
  return (m_operationCode == kUsuwanieTowarow ? kOrderDelete : kOrderOther)[position - 1];
}

int CPipelineQueues::KindQueue(unsigned char kind) const { return KindPosition(kind) != 0 ? kPipelineQueue : -1; }

void CPipelineQueues::Push(const CTowarUni& towar) {
  const int queue = KindQueue(towar.m_typ);
  if (queue < 0 || queue >= kQueueCount) return;
  m_queues[queue]->Push(towar);
}

void CPipelineQueues::EndOfKind(unsigned char kind) {
  const int position = KindPosition(kind);
  const int queue = KindQueue(kind);
  if (position == 0 || queue < 0 || queue >= kQueueCount) return;
  // Because every kind maps to queue 1, only the kind at position 4 sets the end. In kOrderOther,
  // EndOfKind(rodzajTowar) at position 2 returns early because rodzajKomplet at position 4 shares
  // the queue.
  for (int later = position + 1; later <= 4; ++later) {
    if (KindQueue(KindAt(later)) == queue) return;
  }
  m_queues[queue]->SetEnd();
}

void CPipelineQueues::resetAllTicks() {
  for (auto& queue : m_queues) queue->ResetTicks();
}

// ---------------------------------------------------------------------------------------------------------
// Consumers (operation thread)

// Takes and writes one record. False when the loop must end: the host asked to abort (the batch is closed
// and the result becomes 4).
bool CPipelineQueues::takeOne(ConsumerContext& context, CPipelineQueue& queue) {
  // The abort is honoured only when NaPrzerwanie agrees; the batch is sent before the result
  // becomes aborted. Otherwise taking goes on.
  if (context.status.Przerwij() && context.exchange.NaPrzerwanie()) {
    context.exchange.WyslijIOdbierz();
    context.result = rtcdAborted;
    return false;
  }
  // A false Take means nothing was handed on (none left, dropped, or skipped); returning true
  // keeps the loop going.
  if (!queue.Take(m_record)) return true;
  // The record is removed before the write, so a failed write is only counted and is not retried
  // in a later pass. m_record holds the copy that is written.
  queue.Remove();
  dob::os::faultPoint("driver:record-taken");
  const bool written = context.exchange.ZapiszTowar(m_record);
  // Restarting the clocks after each write makes the timeout measure idle time since the last
  // record.
  resetAllTicks();
  if (!written) context.status.Niepowodzenie(1);
  context.progress.Rosnij(1);
  return true;
}

// After the first batch: further passes over records that were not handed on earlier, until none is left
// or a pass takes nothing.
bool CPipelineQueues::consumeRemainingPasses(ConsumerContext& context, CPipelineQueue& queue) {
  // Stops when a pass leaves as many records as before. For example, 3 left, a pass writes 2, then
  // 1 left; the next pass writes none, 1 >= 1, and the loop breaks instead of circling forever.
  for (int32_t left = queue.Count(); left > 0;) {
    if (context.status.Przerwij()) {
      context.result = rtcdAborted;
      return false;
    }
    queue.StartPass(&context.exchange);
    if (!context.exchange.Wyzeruj()) return false;
    // The end event is already set when this runs, so each pass lasts until the cursor reaches the
    // end of the list.
    while (!(queue.EndEvent().isSet() && queue.CursorAtEnd())) {
      if (!takeOne(context, queue) || finished(context.result)) return false;
    }
    context.exchange.WyslijIOdbierz();
    resetAllTicks();
    const int32_t now = queue.Count();
    if (now >= left) break;
    left = now;
  }
  return true;
}

void CPipelineQueues::ConsumeQueue(ConsumerContext& context) {
  context.exchange.WyzerujKodKonca();
  m_currentQueue = kPipelineQueue;
  CPipelineQueue& queue = *m_queues[m_currentQueue];
  queue.StartPass(&context.exchange);
  if (!context.exchange.Wyzeruj()) return;
  resetAllTicks();
  for (;;) {
    // Index 0 of the wait is the items event and index 1 is the end event; the wait is bounded by
    // the time left since the last tick reset.
    const DWORD wait = dob::os::waitForAny({&queue.ItemsEvent(), &queue.EndEvent()}, queue.RemainingTimeout());
    if (wait == WAIT_OBJECT_0) {
      if (!takeOne(context, queue) || finished(context.result)) return;
    } else if (wait == WAIT_OBJECT_0 + 1) {
      // On the end mark the batch is sent first. Further passes run only when records were left
      // behind and neither abort nor error was recorded.
      if (finished(context.result)) return;
      context.exchange.WyslijIOdbierz();
      resetAllTicks();
      if (context.status.Przerwij() && !finished(context.result)) context.result = rtcdAborted;
      if (finished(context.result) || queue.Count() == 0) return;
      consumeRemainingPasses(context, queue);
      return;
    } else if (context.status.Przerwij()) {
      context.exchange.WyslijIOdbierz();
      return;
    } else if (context.exchange.NaPrzekroczenieCzasu()) {
      resetAllTicks();
    } else {
      context.result = rtcdError;
      return;
    }
  }
}

// One pass of the check consumer over the records left; false when the host asked to abort.
bool CPipelineQueues::checkPass(ConsumerContext& context, CPipelineQueue& queue) {
  // Unlike ConsumeCheck's first loop, a pass counts successes through Powodzenie as well as
  // failures.
  queue.StartPass(&context.exchange);
  while (!(queue.EndEvent().isSet() && queue.CursorAtEnd())) {
    if (context.status.Przerwij()) {
      context.result = rtcdAborted;
      return false;
    }
    // A false Take has already moved the cursor or emptied the list, so the loop still approaches
    // its end.
    if (!queue.Take(m_record)) continue;
    if (context.exchange.ZapiszTowar(m_record))
      context.status.Powodzenie(1);
    else
      context.status.Niepowodzenie(1);
    context.progress.Rosnij(1);
    queue.Remove();
  }
  return true;
}

void CPipelineQueues::ConsumeCheck(ConsumerContext& context) {
  m_currentQueue = kPipelineQueue;
  CPipelineQueue& queue = *m_queues[m_currentQueue];
  // Check waits never time out, and this consumer never restarts the tick clocks.
  queue.SetTimeout(INFINITE);
  queue.StartPass(&context.exchange);
  if (!context.exchange.Wyzeruj()) return;
  for (;;) {
    const DWORD wait = dob::os::waitForAny({&queue.ItemsEvent(), &queue.EndEvent()}, INFINITE);
    // An abort ends the check without asking the exchange object and without sending the batch.
    if (context.status.Przerwij()) {
      context.result = rtcdAborted;
      return;
    }
    if (wait == WAIT_OBJECT_0) {
      if (!queue.Take(m_record)) continue;
      if (!context.exchange.ZapiszTowar(m_record)) context.status.Niepowodzenie(1);
      context.progress.Rosnij(1);
      if (finished(context.result)) return;
      queue.Remove();
    } else if (wait == WAIT_OBJECT_0 + 1) {
      // Same shrinking rule as consumeRemainingPasses, but with one send after all passes rather
      // than one per pass.
      for (int32_t left = queue.Count(); left > 0;) {
        if (!checkPass(context, queue)) return;
        const int32_t now = queue.Count();
        if (now >= left) break;
        left = now;
      }
      context.exchange.WyslijIOdbierz();
      return;
    }
  }
}
