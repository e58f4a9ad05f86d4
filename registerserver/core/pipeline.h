// The goods pipeline between the COM thread, which reads the host's goods and pushes them, and the
// operation thread, which takes them, writes them into the data file and runs the device program.
//
// CPipelineQueue is one locked queue of goods record copies with an items event and an end event.
// CPipelineQueues holds the four queues of the goods kinds, the entry points of the producer (Push,
// EndOfKind) and the consumer loops of the goods operations (ConsumeQueue for sending, changing prices and
// deleting; ConsumeCheck for checking goods).
#pragma once

#include <cstdint>
#include <list>

#include "platform/os/clock.h"
#include "platform/os/sync.h"
#include "registerserver/core/towaruni.h"
#include "registerserver/core/transmisjaxml.h"

// What a queue asks its owner about the record at its read cursor.
class CPipelineCallback {
 public:
  virtual ~CPipelineCallback() = default;
  // True: the record is dropped.
  virtual bool Discard(const CTowarUni& towar) = 0;
  // True: the record goes to the consumer now (else it stays for a later pass).
  virtual bool Accept(const CTowarUni& towar) = 0;
  virtual void OnAccepted(const CTowarUni& towar) = 0;
};

// The producer's side: called on the COM thread.
class CPipelineSink {
 public:
  virtual ~CPipelineSink() = default;
  virtual void Push(const CTowarUni& towar) = 0;
  virtual void EndOfKind(unsigned char kind) = 0;
};

class CPipelineQueue {
 public:
  explicit CPipelineQueue(CPipelineCallback& owner);
  CPipelineQueue(const CPipelineQueue&) = delete;
  CPipelineQueue& operator=(const CPipelineQueue&) = delete;

  // Appends a copy; the items event is set.
  void Push(const CTowarUni& towar);
  // Copies the record at the cursor into `out` and asks the owner: dropped (false), handed on (true; the
  // record stays at the cursor until Remove) or left for a later pass (false, cursor moves on). False with
  // the items event reset when no record is left at or after the cursor.
  bool Take(CTowarUni& out);
  // Deletes the record at the cursor; the cursor moves to the next one.
  void Remove();
  // A new pass over the records left: cursor to the first record; the exchange object is told the pass
  // number.
  void StartPass(CTransmisjaEksport* exchange);
  // No more records will come.
  void SetEnd() { m_end.set(); }
  // Drops every record and clears both events and the cursor (start of an operation).
  void Clear();

  dob::os::ManualResetEvent& ItemsEvent() { return m_items; }
  dob::os::ManualResetEvent& EndEvent() { return m_end; }
  int32_t Count() const;
  bool CursorAtEnd() const;
  int32_t PassCounter() const;

  // Time-out of a wait for records (INFINITE: none), counted from the last ResetTicks.
  void SetTimeout(DWORD milliseconds) { m_timeout = milliseconds; }
  void ResetTicks();
  DWORD RemainingTimeout() const;

 private:
  using Records = std::list<CTowarUni>;
  void eraseAtCursor();

  Records m_records;
  Records::iterator m_cursor;
  int32_t m_passCounter = -1;
  mutable dob::os::CriticalSection m_lock;
  dob::os::ManualResetEvent m_items;
  dob::os::ManualResetEvent m_end;
  dob::os::Clock::TimePoint m_startTicks;
  DWORD m_timeout = INFINITE;
  CPipelineCallback& m_owner;
};

// What a consumer loop works with: the proxies of the operation, its exchange object and its result byte.
struct ConsumerContext {
  CUfStatusBase& status;
  CUfPasekPostepuBase& progress;
  CTransmisjaEksport& exchange;
  unsigned char& result;
};

class CPipelineQueues : public CPipelineCallback, public CPipelineSink {
 public:
  static constexpr int kQueueCount = 4;

  CPipelineQueues();
  CPipelineQueues(const CPipelineQueues&) = delete;
  CPipelineQueues& operator=(const CPipelineQueues&) = delete;
  ~CPipelineQueues() override;

  // Start of a goods export, on the COM thread before the first Push: the operation code chooses the kind
  // order, and every record and end mark left by an earlier (aborted) export is dropped, so that none of
  // them reaches this operation's data file.
  void ResetForOperation(int32_t operationCode);
  int32_t OperationCode() const { return m_operationCode; }

  // Position 1..4 of a kind in the current kind order (0 for another byte), the kind at a position (0
  // outside 1..4), and the queue of a kind (every kind travels in queue 1; -1 for another byte).
  int KindPosition(unsigned char kind) const;
  unsigned char KindAt(int position) const;
  virtual int KindQueue(unsigned char kind) const;

  // CPipelineSink: a record of an unknown kind is dropped; the end of the last kind of a queue ends it.
  void Push(const CTowarUni& towar) override;
  void EndOfKind(unsigned char kind) override;

  // CPipelineCallback: every record is handed on in list order.
  bool Discard(const CTowarUni&) override { return false; }
  bool Accept(const CTowarUni&) override { return true; }
  void OnAccepted(const CTowarUni&) override {}

  // The consumer of sending goods, changing prices and deleting goods (operation thread).
  void ConsumeQueue(ConsumerContext& context);
  // The consumer of checking goods.
  void ConsumeCheck(ConsumerContext& context);

  CPipelineQueue& Queue(int index) { return *m_queues[index]; }
  CTowarUni& ConsumerRecord() { return m_record; }

  // The check parameter (PARAM_SPRAWDZ_PLU) and the producer-may-read flag.
  int32_t checkParameter = 255;
  unsigned char producerMayRead = 1;

 private:
  bool takeOne(ConsumerContext& context, CPipelineQueue& queue);
  bool consumeRemainingPasses(ConsumerContext& context, CPipelineQueue& queue);
  bool checkPass(ConsumerContext& context, CPipelineQueue& queue);
  void resetAllTicks();

  std::unique_ptr<CPipelineQueue> m_queues[kQueueCount];
  int m_currentQueue = 1;
  CTowarUni m_record;
  int32_t m_operationCode = 0;
};
