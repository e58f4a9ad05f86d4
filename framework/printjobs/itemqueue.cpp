/*
 * Holds the queue state that does not depend on the item type; the wait stamp and limit are read
 * and written under the lock, because producer and consumer run on different threads.
 */
#include "framework/printjobs/itemqueue.h"

#include <chrono>

CKolejkaPozycjiBazaDF::CKolejkaPozycjiBazaDF() : znacznik_(dob::os::processClock().now()) {}

void CKolejkaPozycjiBazaDF::UstawZnacznik() {
  dob::os::CriticalSectionLock guard(lock_);
  znacznik_ = dob::os::processClock().now();
}

void CKolejkaPozycjiBazaDF::UstawLimit(int32_t milliseconds) {
  dob::os::CriticalSectionLock guard(lock_);
  // Any negative value becomes -1, meaning no limit; for example -5 is stored as -1.
  limit_ = milliseconds < 0 ? -1 : milliseconds;
}

int32_t CKolejkaPozycjiBazaDF::Limit() const {
  dob::os::CriticalSectionLock guard(lock_);
  return limit_;
}

DWORD CKolejkaPozycjiBazaDF::PozostalyCzas() const {
  dob::os::CriticalSectionLock guard(lock_);
  if (limit_ < 0) return INFINITE;
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(dob::os::processClock().now() - znacznik_).count();
  // For example, a limit of 1000 with 400 ms elapsed leaves 600; with 1200 ms elapsed the result
  // is 0.
  if (elapsed >= limit_) return 0;
  return static_cast<DWORD>(limit_ - elapsed);
}
