// The queues that carry what the operation thread reads from the device back to the COM thread, which alone
// calls the host: goods records of a goods import (CLockedItemQueue) and sales records of a sales import
// (CLockedJobQueueEx). Each is a first-in first-out queue of record copies with its own lock and a
// manual-reset event that is set while records wait. The COM thread copies the front record out, writes it
// into the host without holding the lock, and removes it afterwards.
#pragma once

#include <cstddef>
#include <deque>
#include <string>

#include "platform/os/sync.h"
#include "registerserver/core/towaruni.h"

template <class Record>
class CLockedQueue {
 public:
  CLockedQueue() = default;
  CLockedQueue(const CLockedQueue&) = delete;
  CLockedQueue& operator=(const CLockedQueue&) = delete;

  // Appends a copy; the event is set and the queued mark stays until Clear.
  void Push(const Record& record) {
    dob::os::CriticalSectionLock guard(m_lock);
    m_records.push_back(record);
    m_queued = true;
    m_event.set();
  }

  // Copies the front record into `out`; false when the queue is empty.
  bool CopyFront(Record& out) const {
    dob::os::CriticalSectionLock guard(m_lock);
    if (m_records.empty()) return false;
    out = m_records.front();
    return true;
  }

  // Removes the front record; the event is reset when none is left.
  void PopFront() {
    dob::os::CriticalSectionLock guard(m_lock);
    if (!m_records.empty()) m_records.pop_front();
    if (m_records.empty()) m_event.reset();
  }

  std::size_t Count() const {
    dob::os::CriticalSectionLock guard(m_lock);
    return m_records.size();
  }

  // Whether any record was queued since the last Clear.
  bool WasQueued() const {
    dob::os::CriticalSectionLock guard(m_lock);
    return m_queued;
  }

  // Start of an operation: records left by an earlier (aborted) one are dropped.
  void Clear() {
    dob::os::CriticalSectionLock guard(m_lock);
    m_records.clear();
    m_queued = false;
    m_event.reset();
  }

  dob::os::ManualResetEvent& Event() { return m_event; }

 private:
  mutable dob::os::CriticalSection m_lock;
  std::deque<Record> m_records;
  bool m_queued = false;
  dob::os::ManualResetEvent m_event;
};

// The host's choice of goods to import, handed by the import step to the goods reader.
struct ImportFilter {
  unsigned char all = 1;      // every PLU code
  std::string from;           // PLU code bounds when `all` is 0
  std::string to;
  unsigned char kinds = 255;  // goods kinds mask
};

// Goods records read from the device, with the import filter of the running import.
class CLockedItemQueue : public CLockedQueue<CTowarUni> {
 public:
  ImportFilter filter;
};

// Sales records read from the device.
using CLockedJobQueueEx = CLockedQueue<CObrotTowaru>;
