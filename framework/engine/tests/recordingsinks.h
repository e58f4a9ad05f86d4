/*
 * Records host sink calls as text for tests. CallLog keeps a mutex-guarded list of formatted
 * calls, counts calls made from a thread other than its creator, and can be told to fail calls
 * that start with a given prefix. Each Recording sink implements one host interface. Its void
 * calls are formatted as "Name(args)" or "Name=value" and passed to its log, and its answers come
 * from atomic fields the test sets beforehand. Tests read the results with take(), which clears
 * the log, or calls(), which does not.
 */
#pragma once
// Host doubles for the proxies: every call is recorded as a line of text; a call made on any thread other
// than the one that created the double is counted as a violation (the host may only be called on the COM
// thread).

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "framework/engine/hostsinks.h"
#include "platform/com/comerror.h"

namespace dob::engine::testing {

// The owner is the thread that constructs the log, which is the thread that constructs the sink
// holding it.
class CallLog {
 public:
  // Records a call; raises E_FAIL instead when the call begins with failingCall.
  void add(std::string call) {
    // The counter is atomic and updated before the lock, so off-thread calls are counted even
    // while another thread holds the mutex.
    if (std::this_thread::get_id() != owner_) ++offThreadCalls_;
    std::lock_guard guard(mutex_);
    calls_.push_back(call);
    // rfind(prefix, 0) == 0 tests for a prefix, so "UstawPowodzenie(2," fails only the report with
    // id 2. The call is logged before the error is raised, so a refused call still shows in the
    // log. An empty failingCall never fails a call.
    if (!failingCall.empty() && call.rfind(failingCall, 0) == 0) _com_issue_error(E_FAIL);
  }
  std::vector<std::string> take() {
    std::lock_guard guard(mutex_);
    // Hands back everything recorded so far and leaves an empty list behind.
    return std::exchange(calls_, {});
  }
  // Copies the list under the lock without clearing it.
  std::vector<std::string> calls() const {
    std::lock_guard guard(mutex_);
    return calls_;
  }
  int offThreadCalls() const { return offThreadCalls_; }
  std::string failingCall;  // set by the test thread between operations

 private:
  std::thread::id owner_ = std::this_thread::get_id();
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
  std::atomic<int> offThreadCalls_{0};
};

class RecordingStatusSink final : public StatusSink {
 public:
  // version2 defaults to true, and hasVersion2 reports it; pass false to stand in for an older
  // host.
  explicit RecordingStatusSink(bool version2 = true) : version2_(version2) {}

  CallLog log;
  // Answers of the host.
  std::atomic<bool> przerwij{false};
  std::atomic<int32_t> ilePowodzen{0}, ileNiepowodzen{0};
  std::atomic<unsigned char> typ{0};
  // The sink's own address serves as its identity.
  const void* identity() const override { return this; }
  bool hasVersion2() const override { return version2_; }

  void Wiatraczek() override { log.add("Wiatraczek"); }
  void Powodzenie(int32_t s) override { log.add("Powodzenie(" + std::to_string(s) + ")"); }
  void Niepowodzenie(int32_t s) override { log.add("Niepowodzenie(" + std::to_string(s) + ")"); }
  int32_t IlePowodzen() override {
    log.add("IlePowodzen");
    return ilePowodzen;
  }
  int32_t IleNiepowodzen() override {
    log.add("IleNiepowodzen");
    return ileNiepowodzen;
  }
  void Opis(const std::string& t, int32_t e) override { log.add("Opis(" + t + "," + std::to_string(e) + ")"); }
  void KodOpis(int32_t c) override { log.add("KodOpis(" + std::to_string(c) + ")"); }
  void StatusOpis(const std::string& t, int32_t e) override {
    log.add("StatusOpis(" + t + "," + std::to_string(e) + ")");
  }
  void KodStatusOpis(int32_t c) override { log.add("KodStatusOpis(" + std::to_string(c) + ")"); }
  void Szum(int32_t s) override { log.add("Szum(" + std::to_string(s) + ")"); }
  void WyzerujSzum() override { log.add("WyzerujSzum"); }
  void putOperacja(const std::string& t) override { log.add("Operacja=" + t); }
  void KodOperacja(int32_t c) override { log.add("KodOperacja(" + std::to_string(c) + ")"); }
  void putStatus(const std::string& t) override { log.add("Status=" + t); }
  void KodStatus(int32_t c) override { log.add("KodStatus(" + std::to_string(c) + ")"); }
  void putTyp(unsigned char t) override { log.add("Typ=" + std::to_string(t)); }
  unsigned char getTyp() override {
    log.add("Typ?");
    return typ;
  }
  // The host answers the worse of its own type and the one given.
  unsigned char OpuscTyp(unsigned char t) override {
    log.add("OpuscTyp(" + std::to_string(t) + ")");
    // Keeps the larger value. For example, with typ 2, OpuscTyp(4) stores and returns 4, and a
    // later OpuscTyp(1) still returns 4.
    typ = std::max<unsigned char>(typ, t);
    return typ;
  }
  // Abort polls are counted in przerwijPolls but kept out of the log, so tests comparing call
  // lists are not affected by polling.
  bool getPrzerwij() override {
    ++przerwijPolls;
    return przerwij;
  }
  void putZablokujPrzerwanie(int16_t v) override { log.add("ZablokujPrzerwanie=" + std::to_string(v)); }
  void putKoniec(unsigned char t, const std::string& text) override {
    log.add("Koniec(" + std::to_string(t) + "," + text + ")");
  }
  void KodKoniec(unsigned char t, int32_t c) override {
    log.add("KodKoniec(" + std::to_string(t) + "," + std::to_string(c) + ")");
  }
  void Opis2(const std::string& t, int32_t e, int32_t k, int32_t p, int32_t p2) override {
    log.add("Opis2(" + t + "," + std::to_string(e) + "," + std::to_string(k) + "," + std::to_string(p) + "," +
            std::to_string(p2) + ")");
  }
  void KodOpis2(int32_t c, int32_t k, int32_t p, int32_t p2) override {
    log.add("KodOpis2(" + std::to_string(c) + "," + std::to_string(k) + "," + std::to_string(p) + "," +
            std::to_string(p2) + ")");
  }
  void putOpisOperacji(const std::string& t) override { log.add("OpisOperacji=" + t); }
  void UstawPowodzenie(int32_t id, const std::string& hostId) override {
    log.add("UstawPowodzenie(" + std::to_string(id) + "," + hostId + ")");
  }

  // Atomic because it is read by the test thread, and the poll that updates it may run on another
  // thread.
  std::atomic<int> przerwijPolls{0};

 private:
  bool version2_;
};

class RecordingProgressSink final : public ProgressSink {
 public:
  CallLog log;
  const void* identity() const override { return this; }
  void Inicjuj() override { log.add("Inicjuj"); }
  void Dopelnij() override { log.add("Dopelnij"); }
  void UstawNa(int32_t v) override { log.add("UstawNa(" + std::to_string(v) + ")"); }
  void Rosnij(int32_t v) override { log.add("Rosnij(" + std::to_string(v) + ")"); }
  void putOstatni(int32_t v) override { log.add("Ostatni=" + std::to_string(v)); }
  void putKrok(int32_t v) override { log.add("Krok=" + std::to_string(v)); }
};

class RecordingDialogSink final : public DialogSink {
 public:
  CallLog log;
  std::atomic<int32_t> button{0};
  const void* identity() const override { return this; }
  // Logs the question and then returns the preset button; when failingCall matches, add throws and
  // no button is returned.
  int32_t MessageBox(const std::string& text, const std::string& caption, int32_t type) override {
    log.add("MessageBox(" + text + "," + caption + "," + std::to_string(type) + ")");
    return button;
  }
};

}  // namespace dob::engine::testing
