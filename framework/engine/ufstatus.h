#pragma once
// The status proxy: everything an operation tells the host (operation and status lines, messages, counters,
// the final result) goes through CUfStatusBase. CUfStatus calls the host's status sink directly (only on the
// owner thread); CUfStatusProxy stores calls from any thread (latched, summed or queued) and replays them to
// the host on the owner thread in Flush, in a fixed order.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <atomic>

#include "framework/engine/hostsinks.h"
#include "framework/engine/statuscodes.h"
#include "platform/os/sync.h"

using RTCD = unsigned char;

// What every reporting code calls (found through getStatusProxy). Resource ids are string resources loaded
// on the calling thread at the time of the call.
class CUfStatusBase {
 public:
  virtual ~CUfStatusBase() = default;

  virtual void KodOperacja(int32_t code) = 0;
  virtual void Operacja(int resourceId) = 0;
  virtual void Operacja(const std::string& text) = 0;
  virtual void KodStatus(int32_t code) = 0;
  virtual void Status(int resourceId) = 0;
  virtual void Status(const std::string& text) = 0;
  virtual void KodOpis(int32_t code, int32_t contextType = 0, int32_t param = -1, int32_t param2 = 0) = 0;
  virtual void Opis(int resourceId, int32_t error, int32_t contextType = 0, int32_t param = -1,
                    int32_t param2 = 0) = 0;
  virtual void Opis(const std::string& text, int32_t error, int32_t contextType = 0, int32_t param = -1,
                    int32_t param2 = 0) = 0;
  virtual void KodStatusOpis(int32_t code) = 0;
  virtual void StatusOpis(int resourceId, int32_t error) = 0;
  virtual void StatusOpis(const std::string& text, int32_t error) = 0;
  virtual void KodKoniec(RTCD type, int32_t code) = 0;
  virtual void Koniec(RTCD type, int resourceId) = 0;
  virtual void Koniec(RTCD type, const std::string& text) = 0;
  virtual bool CzyKoniec() = 0;
  virtual void Typ(RTCD type) = 0;
  virtual RTCD Typ() = 0;
  virtual RTCD OpuscTyp(RTCD type) = 0;
  virtual void Powodzenie(int32_t step) = 0;
  virtual void Niepowodzenie(int32_t step) = 0;
  virtual int32_t IlePowodzen() = 0;
  virtual int32_t IleNiepowodzen() = 0;
  virtual void WyzerujSzum() = 0;
  virtual void Szum(int32_t step) = 0;
  virtual bool Przerwij() = 0;
  virtual void ZablokujPrzerwanie(unsigned char block) = 0;
  virtual void Wiatraczek() = 0;
  virtual void OpisOperacji(int resourceId) = 0;
  virtual void OpisOperacji(const std::string& text) = 0;
  virtual bool UstawPowodzenie(int32_t objectId, const std::string& hostObjectId) = 0;
};

// Direct calls of the host's status sink. Every call is allowed only on the owner thread: elsewhere it raises
// RPC_E_WRONG_THREAD; without a sink it raises E_POINTER.
class CUfStatus : public CUfStatusBase {
 public:
  CUfStatus() = default;
  CUfStatus(const CUfStatus&) = delete;
  CUfStatus& operator=(const CUfStatus&) = delete;

  // Binds the host's sink (the same host object again changes nothing) and makes the calling thread the owner.
  void Bind(std::shared_ptr<dob::engine::StatusSink> sink);
  bool HasSink() const { return sink_ != nullptr; }
  bool HasVersion2() const { return sink_ && sink_->hasVersion2(); }
  void SetOwnerToCurrentThread() { owner_.store(std::this_thread::get_id()); }
  bool IsOwnerThread() const { return owner_.load() == std::this_thread::get_id(); }

  void KodOperacja(int32_t code) override;
  void Operacja(int resourceId) override;
  void Operacja(const std::string& text) override;
  void KodStatus(int32_t code) override;
  void Status(int resourceId) override;
  void Status(const std::string& text) override;
  void KodOpis(int32_t code, int32_t contextType = 0, int32_t param = -1, int32_t param2 = 0) override;
  void Opis(int resourceId, int32_t error, int32_t contextType = 0, int32_t param = -1, int32_t param2 = 0) override;
  void Opis(const std::string& text, int32_t error, int32_t contextType = 0, int32_t param = -1,
            int32_t param2 = 0) override;
  void KodStatusOpis(int32_t code) override;
  void StatusOpis(int resourceId, int32_t error) override;
  void StatusOpis(const std::string& text, int32_t error) override;
  // The final status is sent once: Flush first, then the host call, then the ended flag.
  void KodKoniec(RTCD type, int32_t code) override;
  void Koniec(RTCD type, int resourceId) override;
  void Koniec(RTCD type, const std::string& text) override;
  bool CzyKoniec() override { return ended_; }
  void Typ(RTCD type) override;
  RTCD Typ() override;
  RTCD OpuscTyp(RTCD type) override;
  void Powodzenie(int32_t step) override;
  void Niepowodzenie(int32_t step) override;
  int32_t IlePowodzen() override;
  int32_t IleNiepowodzen() override;
  void WyzerujSzum() override;
  void Szum(int32_t step) override;
  bool Przerwij() override;
  void ZablokujPrzerwanie(unsigned char block) override;
  void Wiatraczek() override;
  void OpisOperacji(int resourceId) override;
  void OpisOperacji(const std::string& text) override;
  bool UstawPowodzenie(int32_t objectId, const std::string& hostObjectId) override;
  // Several reports in their order (see StatusSink::UstawPowodzenia); nothing without the second version.
  void UstawPowodzenia(std::span<const dob::engine::SuccessReport> reports, std::size_t& handedOn);

  // Replays what was stored; true when something was replayed.
  virtual bool Flush() = 0;

 protected:
  dob::engine::StatusSink& host() const;
  // The host's abort request read on the calling thread, the owner left as it is: only for a moment when the owner
  // does not call the host. Throws as Przerwij.
  bool PrzerwijPozaWlascicielem() const;
  void clearEnded() { ended_ = false; }

 private:
  std::shared_ptr<dob::engine::StatusSink> sink_;
  bool ended_ = false;  // a final status has been sent directly (owner thread only)
  std::atomic<std::thread::id> owner_{};
};

// The cross-thread proxy: one per driver engine. Any thread may call it; only the owner thread calls the host.
class CUfStatusProxy final : public CUfStatus {
 public:
  // The success reports (UstawPowodzenie) a worker may queue before it waits for the owner thread's replay.
  static constexpr std::size_t kPowodzenieBound = 1024;
  // The success reports handed to the host in one go by a replay.
  static constexpr std::size_t kPowodzenieRun = 64;

  CUfStatusProxy();
  // Flushes a last time when a sink is held (errors of that flush are swallowed).
  ~CUfStatusProxy() override;

  // Starts a new operation: clears every latch, sum, queue, the closed and ended flags, Typ (0), the last
  // OpuscTyp value (255), the abort value and an abandonment, then reads the host's abort request once.
  // Called on the owner thread after Bind.
  void BeginOperation();
  // Gives up the operation after a failure on the owner thread: the abort value becomes true, workers waiting
  // for an answer are released with the answers stored so far, later requests no longer wait, and nothing more
  // is stored.
  void Abandon();

  // Zero-wait test of the "changed" event (consumes the signal).
  bool TestChanged() { return changed_.tryConsume(); }
  dob::os::AutoResetEvent& ChangedEvent() { return changed_; }

  void KodOperacja(int32_t code) override;
  void Operacja(int resourceId) override;
  void Operacja(const std::string& text) override;
  void KodStatus(int32_t code) override;
  void Status(int resourceId) override;
  void Status(const std::string& text) override;
  void KodOpis(int32_t code, int32_t contextType = 0, int32_t param = -1, int32_t param2 = 0) override;
  void Opis(int resourceId, int32_t error, int32_t contextType = 0, int32_t param = -1, int32_t param2 = 0) override;
  void Opis(const std::string& text, int32_t error, int32_t contextType = 0, int32_t param = -1,
            int32_t param2 = 0) override;
  void KodStatusOpis(int32_t code) override;
  void StatusOpis(int resourceId, int32_t error) override;
  void StatusOpis(const std::string& text, int32_t error) override;
  void KodKoniec(RTCD type, int32_t code) override;
  void Koniec(RTCD type, int resourceId) override;
  void Koniec(RTCD type, const std::string& text) override;
  bool CzyKoniec() override;
  void Typ(RTCD type) override;
  RTCD Typ() override;
  RTCD OpuscTyp(RTCD type) override;
  void Powodzenie(int32_t step) override;
  void Niepowodzenie(int32_t step) override;
  int32_t IlePowodzen() override;
  int32_t IleNiepowodzen() override;
  void WyzerujSzum() override;
  void Szum(int32_t step) override;
  bool Przerwij() override;
  // Reads the host's abort request on the calling thread without taking the proxy over, for a proxy that is no
  // thread's to replay at this moment (between the end of a job's reading and its start); a host that cannot be
  // asked leaves the value as it was.
  void PrzeczytajPrzerwanie();
  void ZablokujPrzerwanie(unsigned char block) override;
  void Wiatraczek() override;
  void OpisOperacji(int resourceId) override;
  void OpisOperacji(const std::string& text) override;
  bool UstawPowodzenie(int32_t objectId, const std::string& hostObjectId) override;

  bool Flush() override;

 private:
  struct OpisItem {
    int32_t codeOrError = 0;
    bool isText = false;
    std::string text;
    int32_t contextType = 0;
    int32_t param = -1;
    int32_t param2 = 0;
  };
  struct StatusOpisItem {
    int32_t codeOrError = 0;
    bool isText = false;
    std::string text;
  };
  enum class Request { IlePowodzen, IleNiepowodzen, OpuscTyp, Typ };

  // Everything an operation stores, guarded by lock_.
  struct State {
    bool operacjaPending = false, opisOperacjiPending = false, statusPending = false, typPending = false;
    bool koniecPending = false;
    bool requestPending[4] = {false, false, false, false};
    bool closed = false;
    int32_t koniecCode = 0;
    bool wyzerujSzumPending = false;
    int32_t szumSum = 0;
    std::string operacja, opisOperacji;
    int32_t kodOperacja = 0;
    std::string status;
    int32_t kodStatus = 0;
    int32_t powodzenieSum = 0, niepowodzenieSum = 0;
    int32_t ilePowodzenAnswer = 0, ileNiepowodzenAnswer = 0;
    bool wiatraczekPending = false;
    bool przerwij = false;
    unsigned char zablokujPrzerwanie = 0;
    bool zablokujPrzerwaniePending = false;
    RTCD typ = 0;
    RTCD lastOpuscTyp = 255;
    bool abandoned = false;
    std::deque<OpisItem> opisQueue;
    std::deque<StatusOpisItem> statusOpisQueue;
    std::deque<dob::engine::SuccessReport> powodzenieQueue;
  };

  // Runs `store` under the lock when the proxy is open, then signals "changed".
  template <typename Store>
  void storeIfOpen(Store&& store);
  void latchFinal(RTCD type, int32_t code, const std::string* text);
  int32_t answeredRequest(Request request, RTCD typeGiven = 0);
  int32_t askHost(Request request, RTCD typeGiven);
  void replayLatches();
  void replayQueues();
  void replayFinalAndAfter();
  void replayPowodzenie();
  void answerRequests();

  std::mutex lock_;
  std::condition_variable answered_;
  dob::os::AutoResetEvent changed_;
  State s_;
};
