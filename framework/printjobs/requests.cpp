#include "framework/printjobs/requests.h"

void CKolejkaZlecenDF::Dodaj(std::unique_ptr<CZlecenieDF> request) {
  dob::os::CriticalSectionLock guard(lock_);
  requests_.push_back(std::move(request));
  pending_.set();
}

CZlecenieDF* CKolejkaZlecenDF::Pierwszy() const {
  dob::os::CriticalSectionLock guard(lock_);
  return requests_.empty() ? nullptr : requests_.front().get();
}

std::unique_ptr<CZlecenieDF> CKolejkaZlecenDF::UsunPierwszy() {
  dob::os::CriticalSectionLock guard(lock_);
  std::unique_ptr<CZlecenieDF> request;
  if (!requests_.empty()) {
    request = std::move(requests_.front());
    requests_.pop_front();
  }
  if (requests_.empty()) pending_.reset();
  return request;
}

std::size_t CKolejkaZlecenDF::Ilosc() const {
  dob::os::CriticalSectionLock guard(lock_);
  return requests_.size();
}

void CKolejkaZlecenDF::Oproznij() {
  std::deque<std::unique_ptr<CZlecenieDF>> left;
  {
    dob::os::CriticalSectionLock guard(lock_);
    left.swap(requests_);
    pending_.reset();
  }
  // The links are released outside the lock.
}
