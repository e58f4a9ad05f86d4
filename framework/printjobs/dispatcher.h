// The dispatcher of an in-process printer driver: a worker thread, living as long as the driver object, that takes
// the requests the COM methods queue, one at a time in the order of arrival, and has the driver turn each into a
// job for its job thread (`przygotuj`). It owns the request queue, the status pump and the job thread.
//
// It takes a request only while at most five jobs wait at the job thread (the one running not counted), so up to
// six wait; otherwise it looks again after a pause. After a long time without requests it stops the job thread and
// the pump when no job is queued or running. Its own end handles every queued request first, then stops the job
// thread (after every queued job) and the pump.
//
// The pieces a preparation is made of are here too: the host's sinks of a request with the proxies over them, the
// guard that withdraws the dispatcher's pump registrations and completes the job however a preparation ends, and
// the report of a failure while the host's data was read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <utility>

#include "framework/config/comreport.h"
#include "framework/engine/dobthread.h"
#include "framework/engine/endingthread.h"
#include "framework/engine/seams.h"
#include "framework/engine/ufprogress.h"
#include "framework/engine/ufstatus.h"
#include "framework/printjobs/jobs.h"
#include "framework/printjobs/requests.h"
#include "framework/printjobs/statuspump.h"
#include "interfaces/idobuf.h"
#include "platform/com/activation.h"
#include "platform/com/comerror.h"
#include "platform/com/comptr.h"
#include "platform/os/clock.h"
#include "platform/os/devicelock.h"
#include "platform/os/sync.h"
#include "platform/os/thread.h"

// A failure while the host's data was read or a job was queued, told through the request's status: its text and
// code, then the final status 128.
void ZglosBladOdczytu(CUfStatusBase& status, const std::exception_ptr& failure);

// The dispatcher's fixed waits (through the process clock); tests shorten them.
struct CzasyDyspozytora {
  uint32_t bezczynnoscMs = 300000000;  // without a request this long, idle workers are stopped
  uint32_t pelnaKolejkaMs = 500;       // the pause while too many jobs wait
  uint32_t okresPompyMs = 500;         // the status pump's period
};

// A request is taken only while at most this many jobs wait at the job thread.
inline constexpr std::size_t kNajwiecejZadanDoPobrania = 5;

// `JobThread`: a worker thread made from (the pump, further arguments) with `Zadania()` (its job queue), `Zajety()`
// (inside a job) and `ZatrzymajIZaczekaj()` (ends once its queued jobs have run).
template <class JobThread>
class CDyspozytorDF : public CDobWorkerThread {
 public:
  template <class... JobThreadArgs>
  explicit CDyspozytorDF(CzasyDyspozytora czasy, JobThreadArgs&&... args)
      : czasy_(czasy), pump_(czasy.okresPompyMs), jobThread_(pump_, std::forward<JobThreadArgs>(args)...) {}
  // A subclass waits for the thread in its own destructor too: the thread calls its `przygotuj`.
  ~CDyspozytorDF() override { WaitForExit(); }

  CKolejkaZlecenDF& Zlecenia() { return requests_; }
  // Asks the dispatcher to end once the queued requests have been handled.
  void Zatrzymaj() { stop_.set(); }
  JobThread& WatekZadan() { return jobThread_; }
  CWatekStatusuDF& Pompa() { return pump_; }
  // The calling thread is one of the driver's: the dispatcher, the job thread or the pump.
  bool CzyWatekSterownika() const {
    return IsCurrentThread() || jobThread_.IsCurrentThread() || pump_.IsCurrentThread();
  }

  bool OnStart() override {
    dob::os::setCurrentThreadPriority(dob::os::ThreadPriority::Highest);
    return SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
  }
  bool OnEnd() override {
    jobThread_.ZatrzymajIZaczekaj();
    pump_.ZatrzymajIZaczekaj();
    CoUninitialize();
    return true;
  }
  bool DoWork() override {
    dob::os::DeviceLockOwner::setForThread(jobThread_.WlascicielBlokady());
    for (;;) {
      const DWORD result = dob::os::waitForAny({&requests_.Oczekujace(), &stop_}, czasy_.bezczynnoscMs);
      if (result == WAIT_OBJECT_0) {
        if (jobThread_.Zadania().Ilosc() > kNajwiecejZadanDoPobrania)
          dob::os::sleepMs(czasy_.pelnaKolejkaMs);
        else
          obsluzPierwsze();
      } else if (result == WAIT_OBJECT_0 + 1) {
        return true;
      } else if (result == WAIT_TIMEOUT) {
        zatrzymajBezczynne();
      }
    }
  }

 protected:
  // Turns one request into a job, or drops it. A COM error that escapes is shown; anything else is dropped.
  virtual void przygotuj(CZlecenieDF& request) = 0;

  // Starts the pump, then the job thread, when they are not running.
  void uruchomWatki() {
    if (!pump_.IsRunning()) {
      pump_.WaitForExit();
      pump_.CreateThread();
    }
    if (!jobThread_.IsRunning()) {
      jobThread_.WaitForExit();
      jobThread_.CreateThread();
    }
  }
  // Queues a job whose data it already has, and completes it. A job that cannot be queued tells the host why
  // through its own status (its last flush when it is deleted).
  void kolejkujKompletne(std::unique_ptr<CZadanieDF> job) {
    CZadanieDF& queued = *job;
    try {
      jobThread_.Zadania().Przyjmij(job);
    } catch (...) {
      ZglosBladOdczytu(queued.Status(), std::current_exception());
      return;
    }
    queued.Kompletne().set();
  }

 private:
  void obsluzPierwsze() {
    if (CZlecenieDF* request = requests_.Pierwszy()) {
      try {
        przygotuj(*request);
      } catch (const _com_error& error) {
        ReportComError(error);
      } catch (...) {
        // Nothing was built that could carry the failure to the host.
      }
    }
    requests_.UsunPierwszy();
  }
  void zatrzymajBezczynne() {
    if (!jobThread_.IsRunning() && !pump_.IsRunning()) return;
    if (jobThread_.Zajety() || jobThread_.Zadania().Gotowe().isSet()) return;
    jobThread_.ZatrzymajIZaczekaj();
    pump_.ZatrzymajIZaczekaj();
  }

  CzasyDyspozytora czasy_;
  dob::os::AutoResetEvent stop_;
  CKolejkaZlecenDF requests_;
  CWatekStatusuDF pump_;
  JobThread jobThread_;
};

// The end of a driver object's dispatcher, when the object is released: the dispatcher ends once it has handled every
// queued request (its end stops the job thread after the queued jobs, then the pump), and is deleted with what is
// left of its requests. A release on one of the driver's own threads (a host that lets go of the driver inside one
// of its callbacks: a status call, the registration, the end) cannot wait for them: the wait and the delete go to
// the module's ending thread (framework/engine/endingthread.h), which keeps the module loaded meanwhile, and the
// release returns at once. No thread ever waits for itself.
template <class Dispatcher>
void ZwolnijDyspozytora(std::unique_ptr<Dispatcher> dispatcher) {
  if (!dispatcher) return;
  dispatcher->Zatrzymaj();
  const auto end = [](Dispatcher& ending) {
    ending.WaitForExit();
    ending.Zlecenia().Oproznij();
  };
  if (!dispatcher->CzyWatekSterownika()) {
    end(*dispatcher);
    return;
  }
  std::shared_ptr<Dispatcher> ending(std::move(dispatcher));
  dob::engine::moduleEndingThread().hand([ending, end] { end(*ending); });
}

// The host's sinks of one request (GetSinkBase) and the proxies over them, until a job takes the proxies.
struct CSinkiZleceniaDF {
  dob::com::ComPtr<DobUFStatus> statusSink;
  dob::com::ComPtr<DobUFPasekPostepu> progressSink;
  dob::com::ComPtr<DobUFKonfiguracja> hostConfig;
  std::unique_ptr<CUfStatusProxy> status;
  std::unique_ptr<CUfPasekPostepuProxy> progress;

  // The sinks and the status proxy (owned by the calling thread). A link that gives no sinks (or no status sink)
  // is shown in a message box and false returned: nothing could reach the host.
  bool Otworz(DobUFLink& link);
  // The progress proxy.
  void OtworzPostep();
};

// A job without items for a request: the special function's job (with the request's number) when
// `funkcjaSpecjalna`, otherwise one that keeps the link; it takes the proxies of `sinks`.
std::unique_ptr<CZadanieDF> ZadanieLinku(CZlecenieDF& request, bool funkcjaSpecjalna, CSinkiZleceniaDF& sinks,
                                          std::unique_ptr<dob::engine::EngineConfiguration> configuration);

// Whatever way the dispatcher's part of a job ends: its pump registrations are withdrawn (each hands the proxy's
// calls to the host once more) while the proxies still exist, then the job (when one was made) learns that it has
// everything. Declared after the proxies' owner, so it runs first.
class CKoniecPrzygotowaniaDF {
 public:
  explicit CKoniecPrzygotowaniaDF(CWatekStatusuDF& pump) : pump_(pump) {}
  CKoniecPrzygotowaniaDF(const CKoniecPrzygotowaniaDF&) = delete;
  CKoniecPrzygotowaniaDF& operator=(const CKoniecPrzygotowaniaDF&) = delete;
  ~CKoniecPrzygotowaniaDF();
  // Registers the proxies with the pump, so that what happens while the host's data is read reaches the host.
  void Zarejestruj(CUfStatusProxy* status, CUfPasekPostepuProxy* progress);
  void Zadanie(CZadanieDF* job) { job_ = job; }

 private:
  CWatekStatusuDF& pump_;
  CUfStatusProxy* status_ = nullptr;
  CUfPasekPostepuProxy* progress_ = nullptr;
  CZadanieDF* job_ = nullptr;
};

