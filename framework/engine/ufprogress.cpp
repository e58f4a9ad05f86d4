/*
 * Forwards progress-bar and message-box calls to the host's sinks, which may be called only on the
 * thread that last bound a sink or flushed. CUfPasekPostepu and CUfDialog call the sink directly
 * after checking the owner thread and the sink. Their proxies let other threads record calls
 * instead. The progress proxy keeps the latest values and flags under a mutex and signals an
 * event, and Flush on the owner thread replays them through the direct base calls. The dialog
 * proxy passes one question at a time to the owner's Flush and blocks the asker until the answer
 * or an abandonment.
 */
#include "framework/engine/ufprogress.h"

#include <optional>
#include <utility>

#include "framework/engine/engineerror.h"
#include "framework/engine/latches.h"
#include "framework/engine/saturate.h"
#include "platform/com/hresult.h"

using dob::engine::DialogSink;
using dob::engine::ProgressSink;

namespace {

template <typename Sink>
bool isSameHostObject(const std::shared_ptr<Sink>& held, const std::shared_ptr<Sink>& offered) {
  // Both must be non-null: a null on either side counts as different, so a first sink is always
  // taken and SetSink with null clears the held one.
  return held && offered && held->identity() == offered->identity();
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// Progress

void CUfPasekPostepu::SetSink(std::shared_ptr<ProgressSink> sink) {
  // The binding thread becomes the owner even when the sink is kept, so rebinding the same host
  // object from another thread moves ownership.
  if (!isSameHostObject(sink_, sink)) sink_ = std::move(sink);
  SetOwnerToCurrentThread();
}

ProgressSink& CUfPasekPostepu::host() const {
  // The thread is checked before the sink, so a wrong thread reports RPC_E_WRONG_THREAD even when
  // no sink is held.
  if (owner_.load() != std::this_thread::get_id()) dob::engine::raiseHostError(RPC_E_WRONG_THREAD, "DobUFPasekPostepu");
  if (!sink_) dob::engine::raiseHostError(E_POINTER, "DobUFPasekPostepu");
  return *sink_;
}

void CUfPasekPostepu::Inicjuj() { host().Inicjuj(); }
void CUfPasekPostepu::Ostatni(int32_t value) { host().putOstatni(value); }
void CUfPasekPostepu::Krok(int32_t value) { host().putKrok(value); }
void CUfPasekPostepu::Rosnij(int32_t step) { host().Rosnij(step); }
void CUfPasekPostepu::UstawNa(int32_t value) { host().UstawNa(value); }
void CUfPasekPostepu::Dopelnij() { host().Dopelnij(); }

template <typename Store>
void CUfPasekPostepuProxy::store(Store&& store) {
  {
    std::lock_guard guard(lock_);
    store(s_);
  }
  // The event is set only after the lock is released.
  changed_.set();
}

void CUfPasekPostepuProxy::Inicjuj() {
  store([](State& s) { s.inicjujPending = true; });
}
void CUfPasekPostepuProxy::Ostatni(int32_t value) {
  store([&](State& s) { s.ostatni = value; });
}
void CUfPasekPostepuProxy::Krok(int32_t value) {
  store([&](State& s) { s.krok = value; });
}
void CUfPasekPostepuProxy::Rosnij(int32_t step) {
  // Steps accumulate until Flush, e.g. Rosnij(3) then Rosnij(4) replays as one Rosnij(7).
  store([&](State& s) { s.rosnijSum = dob::engine::addSaturated(s.rosnijSum, step); });
}
void CUfPasekPostepuProxy::UstawNa(int32_t value) {
  store([&](State& s) {
    s.ustawNa = value;
    s.ustawNaPending = true;
    // Steps stored before the new position are dropped: Rosnij(5), UstawNa(50), Rosnij(2) replays
    // as UstawNa(50) then Rosnij(2).
    s.rosnijSum = 0;
  });
}
void CUfPasekPostepuProxy::Dopelnij() {
  store([](State& s) { s.dopelnijPending = true; });
}

void CUfPasekPostepuProxy::Reset() {
  {
    std::lock_guard guard(lock_);
    s_ = State{};
  }
  // The event is reset too, so a signal left by the forgotten calls is not seen by TestChanged.
  changed_.reset();
}

bool CUfPasekPostepuProxy::Flush() {
  // Taking ownership first lets the base-class calls below pass the thread check in host().
  SetOwnerToCurrentThread();
  if (!HasSink()) {
    // A host without a progress bar: what was stored has nowhere to go.
    Reset();
    return false;
  }
  using namespace dob::engine::latch;
  // UstawNa comes before Rosnij so the steps summed after the position land on top of it; a zero
  // Ostatni, Krok or Rosnij sum is not sent.
  if (takeFlag(lock_, s_.inicjujPending)) CUfPasekPostepu::Inicjuj();
  if (const int32_t value = takeValue(lock_, s_.ostatni)) CUfPasekPostepu::Ostatni(value);
  if (const int32_t value = takeValue(lock_, s_.krok)) CUfPasekPostepu::Krok(value);
  if (auto position = takePending(lock_, s_.ustawNaPending, s_.ustawNa)) CUfPasekPostepu::UstawNa(*position);
  if (const int32_t sum = takeValue(lock_, s_.rosnijSum)) CUfPasekPostepu::Rosnij(sum);
  if (takeFlag(lock_, s_.dopelnijPending)) CUfPasekPostepu::Dopelnij();
  return true;
}

// ---------------------------------------------------------------------------------------------------------
// Dialog

void CUfDialog::SetSink(std::shared_ptr<DialogSink> sink) {
  if (!isSameHostObject(sink_, sink)) sink_ = std::move(sink);
  SetOwnerToCurrentThread();
}

int32_t CUfDialog::MessageBox(const std::string& text, const std::string& caption, int32_t type) {
  if (!IsOwnerThread()) dob::engine::raiseHostError(RPC_E_WRONG_THREAD, "DobUFDialog");
  if (!sink_) dob::engine::raiseHostError(E_POINTER, "DobUFDialog");
  return sink_->MessageBox(text, caption, type);
}

int32_t CUfDialogProxy::MessageBox(const std::string& text, const std::string& caption, int32_t type) {
  // On the owner thread the host is called at once, because waiting for this thread's own Flush
  // would never end.
  if (IsOwnerThread()) return CUfDialog::MessageBox(text, caption, type);

  // askTurn_ queues askers so that text_, caption_ and type_ hold one question at a time; it stays
  // held until this asker's answer arrives.
  std::lock_guard turn(askTurn_);
  std::unique_lock guard(lock_);
  // Once abandoned, the question is not posted and 0 comes back.
  if (abandoned_) return 0;
  text_ = text;
  caption_ = caption;
  type_ = type;
  answer_ = 0;
  pending_ = true;
  guard.unlock();
  request_.set();
  guard.lock();
  answered_.wait(guard, [&] { return !pending_ || abandoned_; });
  // Cleared here as well, because an abandonment ends the wait with pending_ still set; answer_
  // then holds the 0 that Abandon stored.
  pending_ = false;
  return answer_;
}

bool CUfDialogProxy::Flush() {
  SetOwnerToCurrentThread();
  std::string text, caption;
  int32_t type = 0;
  {
    std::lock_guard guard(lock_);
    if (!pending_) return false;
    text = text_;
    caption = caption_;
    type = type_;
  }
  int32_t answer = 0;
  // release writes the answer and clears pending_ under lock_, then wakes the asker; it runs on
  // both the normal and the throwing path so the asker is not left waiting.
  const auto release = [&] {
    {
      std::lock_guard guard(lock_);
      answer_ = answer;
      pending_ = false;
    }
    answered_.notify_all();
  };
  try {
    answer = CUfDialog::MessageBox(text, caption, type);
  } catch (...) {
    release();
    throw;
  }
  release();
  return true;
}

void CUfDialogProxy::Reset() {
  std::lock_guard guard(lock_);
  abandoned_ = false;
  pending_ = false;
  answer_ = 0;
  // An old request signal is dropped so TestRequest does not report it.
  request_.reset();
}

void CUfDialogProxy::Abandon() {
  {
    std::lock_guard guard(lock_);
    abandoned_ = true;
    answer_ = 0;
  }
  answered_.notify_all();
}
