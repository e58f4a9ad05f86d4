/*
 * Implements the request queue and the helper that queues a host call's request. Every queue
 * operation takes the one lock, and the pending event tracks whether a request waits: each append
 * sets it, and a removal or a drain that leaves the queue empty resets it.
 */
#include "framework/printjobs/requests.h"

#include <new>

#include "framework/config/comreport.h"
#include "framework/util/msgbox.h"
#include "platform/com/comerror.h"

namespace {
constexpr const char* kBrakPamieci = "Brak pami\xEA" "ci.";
}  // namespace

// `make` runs inside the try, so a failure while building the request is answered just like a
// failure while appending it.
HRESULT ZakolejkujZlecenie(CKolejkaZlecenDF& queue, const std::function<std::unique_ptr<CZlecenieDF>()>& make) {
  try {
    queue.Dodaj(make());
    return S_OK;
  } catch (const _com_error& error) {
    ReportComError(error);
    return error.Error();
  } catch (const std::bad_alloc&) {
    messageBoxText(kBrakPamieci, MB_ICONERROR);
    return E_FAIL;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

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
  // The event is reset only once the queue is empty, so a waiter wakes again while requests
  // remain. For example, with two queued and one removed, the event stays set.
  if (requests_.empty()) pending_.reset();
  return request;
}

std::size_t CKolejkaZlecenDF::Ilosc() const {
  dob::os::CriticalSectionLock guard(lock_);
  return requests_.size();
}

void CKolejkaZlecenDF::Oproznij() {
  // The requests are swapped out under the lock and deleted when `left` goes out of scope, which
  // is after the lock has been released.
  std::deque<std::unique_ptr<CZlecenieDF>> left;
  {
    dob::os::CriticalSectionLock guard(lock_);
    left.swap(requests_);
    pending_.reset();
  }
  // The links are released outside the lock.
}
