#pragma once
// The progress proxy and the dialog proxy. CUfPasekPostepu and CUfDialog call the host directly (owner thread
// only); their proxies let any thread move the host's progress bar and ask the user a question, and replay on
// the owner thread in Flush.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "framework/engine/hostsinks.h"
#include "platform/os/sync.h"

class CUfPasekPostepuBase {
 public:
  virtual ~CUfPasekPostepuBase() = default;
  virtual void Inicjuj() = 0;
  virtual void Ostatni(int32_t value) = 0;
  virtual void Krok(int32_t value) = 0;
  virtual void Rosnij(int32_t step) = 0;
  virtual void UstawNa(int32_t value) = 0;
  virtual void Dopelnij() = 0;
};

// Direct calls of the host's progress sink: only on the owner thread (else RPC_E_WRONG_THREAD); E_POINTER
// without a sink.
class CUfPasekPostepu : public CUfPasekPostepuBase {
 public:
  CUfPasekPostepu() = default;
  CUfPasekPostepu(const CUfPasekPostepu&) = delete;
  CUfPasekPostepu& operator=(const CUfPasekPostepu&) = delete;

  // Keeps the host's sink (the same host object again changes nothing); the calling thread becomes the owner.
  void SetSink(std::shared_ptr<dob::engine::ProgressSink> sink);
  bool HasSink() const { return sink_ != nullptr; }

  void Inicjuj() override;
  void Ostatni(int32_t value) override;
  void Krok(int32_t value) override;
  void Rosnij(int32_t step) override;
  void UstawNa(int32_t value) override;
  void Dopelnij() override;

  virtual bool Flush() = 0;

 protected:
  void SetOwnerToCurrentThread() { owner_.store(std::this_thread::get_id()); }

 private:
  dob::engine::ProgressSink& host() const;
  std::shared_ptr<dob::engine::ProgressSink> sink_;
  std::atomic<std::thread::id> owner_{};
};

class CUfPasekPostepuProxy final : public CUfPasekPostepu {
 public:
  void Inicjuj() override;
  void Ostatni(int32_t value) override;    // last wins; 0 cancels
  void Krok(int32_t value) override;       // last wins; 0 cancels
  void Rosnij(int32_t step) override;      // summed
  // Sets the position: the steps summed before it are dropped, later ones are added after it.
  void UstawNa(int32_t value) override;
  void Dopelnij() override;

  // Replays on the calling thread (it becomes the owner): Inicjuj, Ostatni, Krok, UstawNa, Rosnij, Dopelnij.
  // Without a host sink (a host that shows no progress bar) what was stored is dropped and nothing is sent.
  bool Flush() override;
  // Zero-wait test of the "changed" event (consumes the signal).
  bool TestChanged() { return changed_.tryConsume(); }
  dob::os::AutoResetEvent& ChangedEvent() { return changed_; }
  // Forgets whatever is still stored (start of an operation).
  void Reset();

 private:
  struct State {
    bool inicjujPending = false;
    bool dopelnijPending = false;
    bool ustawNaPending = false;
    int32_t ustawNa = 0;
    int32_t rosnijSum = 0;
    int32_t ostatni = 0;
    int32_t krok = 0;
  };
  template <typename Store>
  void store(Store&& store);

  dob::os::AutoResetEvent changed_;
  std::mutex lock_;
  State s_;
};

class CUfDialogBase {
 public:
  virtual ~CUfDialogBase() = default;
  virtual int32_t MessageBox(const std::string& text, const std::string& caption, int32_t type) = 0;
};

// Direct call of the host's dialog sink: only on the owner thread (else RPC_E_WRONG_THREAD); E_POINTER
// without a sink.
class CUfDialog : public CUfDialogBase {
 public:
  CUfDialog() = default;
  CUfDialog(const CUfDialog&) = delete;
  CUfDialog& operator=(const CUfDialog&) = delete;

  void SetSink(std::shared_ptr<dob::engine::DialogSink> sink);
  bool HasSink() const { return sink_ != nullptr; }
  int32_t MessageBox(const std::string& text, const std::string& caption, int32_t type) override;

  virtual bool Flush() = 0;

 protected:
  void SetOwnerToCurrentThread() { owner_.store(std::this_thread::get_id()); }
  bool IsOwnerThread() const { return owner_.load() == std::this_thread::get_id(); }

 private:
  std::shared_ptr<dob::engine::DialogSink> sink_;
  std::atomic<std::thread::id> owner_{};
};

// A worker's question waits until the owner thread's Flush has shown it and returns the button. On the owner
// thread the question goes to the host at once. Questions from several threads take turns.
class CUfDialogProxy final : public CUfDialog {
 public:
  int32_t MessageBox(const std::string& text, const std::string& caption, int32_t type) override;

  // Shows a pending question (the lock is not held during the host's call) and releases the asker. When the
  // host's call fails the asker gets 0 and the error propagates.
  bool Flush() override;
  // Zero-wait test of the "request" event (consumes the signal).
  bool TestRequest() { return request_.tryConsume(); }
  dob::os::AutoResetEvent& RequestEvent() { return request_; }

  // Start of an operation: no abandonment, no question pending.
  void Reset();
  // After a failure on the owner thread: a waiting asker gets 0, later questions return 0 at once.
  void Abandon();

 private:
  dob::os::AutoResetEvent request_;
  std::mutex askTurn_;  // one question at a time
  std::mutex lock_;
  std::condition_variable answered_;
  std::string text_, caption_;
  int32_t type_ = 0;
  int32_t answer_ = 0;
  bool pending_ = false;
  bool abandoned_ = false;
};
