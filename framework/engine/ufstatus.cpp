/*
 * Sends an operation's reports to the host's status sink, either directly or through a
 * cross-thread proxy. CUfStatus checks the owner thread and the sink in host(), and falls back to
 * the older sink calls when the sink lacks the second version. CUfStatusProxy records calls from
 * any thread in one State under lock_: latest values, summed counters, message queues, a bounded
 * success-report queue and a final status that closes the proxy. It then signals changed_. Flush
 * on the owner thread replays latches, queues, the final status and then pending questions;
 * workers asking for a count or a type block on answered_ until Flush answers or Abandon releases
 * them.
 */
#include "framework/engine/ufstatus.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "framework/engine/engineerror.h"
#include "framework/engine/latches.h"
#include "framework/engine/saturate.h"
#include "platform/com/hresult.h"
#include "platform/os/resources.h"

using dob::engine::StatusSink;
using dob::engine::addSaturated;

namespace {

const char* const statusInterface = "DobUFStatus";

// Loaded on the calling thread, so a resource id passed to the proxy is already text when it is
// stored.
std::string loadText(int resourceId) { return dob::os::resourceString(static_cast<unsigned>(resourceId)); }

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// CUfStatus: direct calls

void CUfStatus::Bind(std::shared_ptr<StatusSink> sink) {
  // The held pointer is replaced only when either side is null or the identities differ; binding
  // always moves ownership to the calling thread.
  if (!sink_ || !sink || sink_->identity() != sink->identity()) sink_ = std::move(sink);
  SetOwnerToCurrentThread();
}

StatusSink& CUfStatus::host() const {
  // Thread first, so a wrong thread reports RPC_E_WRONG_THREAD even without a sink.
  if (!IsOwnerThread()) dob::engine::raiseHostError(RPC_E_WRONG_THREAD, statusInterface);
  if (!sink_) dob::engine::raiseHostError(E_POINTER, statusInterface);
  return *sink_;
}

void CUfStatus::KodOperacja(int32_t code) { host().KodOperacja(code); }
void CUfStatus::Operacja(int resourceId) { Operacja(loadText(resourceId)); }
void CUfStatus::Operacja(const std::string& text) { host().putOperacja(text); }
void CUfStatus::KodStatus(int32_t code) { host().KodStatus(code); }
void CUfStatus::Status(int resourceId) { Status(loadText(resourceId)); }
void CUfStatus::Status(const std::string& text) { host().putStatus(text); }

void CUfStatus::KodOpis(int32_t code, int32_t contextType, int32_t param, int32_t param2) {
  StatusSink& sink = host();
  // A sink without the second version gets only the code: contextType, param and param2 are
  // dropped.
  if (sink.hasVersion2())
    sink.KodOpis2(code, contextType, param, param2);
  else
    sink.KodOpis(code);
}

void CUfStatus::Opis(int resourceId, int32_t error, int32_t contextType, int32_t param, int32_t param2) {
  Opis(loadText(resourceId), error, contextType, param, param2);
}

void CUfStatus::Opis(const std::string& text, int32_t error, int32_t contextType, int32_t param, int32_t param2) {
  StatusSink& sink = host();
  if (sink.hasVersion2())
    sink.Opis2(text, error, contextType, param, param2);
  else
    sink.Opis(text, error);
}

void CUfStatus::KodStatusOpis(int32_t code) { host().KodStatusOpis(code); }
void CUfStatus::StatusOpis(int resourceId, int32_t error) { StatusOpis(loadText(resourceId), error); }
void CUfStatus::StatusOpis(const std::string& text, int32_t error) { host().StatusOpis(text, error); }

void CUfStatus::KodKoniec(RTCD type, int32_t code) {
  if (ended_) return;
  // Flush runs before the host call so anything stored reaches the host ahead of the final status;
  // ended_ is set only after the host call returns, so a throwing host leaves it unsent and a
  // later call tries again.
  Flush();
  host().KodKoniec(type, code);
  ended_ = true;
}

void CUfStatus::Koniec(RTCD type, int resourceId) { Koniec(type, loadText(resourceId)); }

void CUfStatus::Koniec(RTCD type, const std::string& text) {
  if (ended_) return;
  Flush();
  host().putKoniec(type, text);
  ended_ = true;
}

void CUfStatus::Typ(RTCD type) { host().putTyp(type); }
RTCD CUfStatus::Typ() { return host().getTyp(); }
RTCD CUfStatus::OpuscTyp(RTCD type) { return host().OpuscTyp(type); }
void CUfStatus::Powodzenie(int32_t step) { host().Powodzenie(step); }
void CUfStatus::Niepowodzenie(int32_t step) { host().Niepowodzenie(step); }
int32_t CUfStatus::IlePowodzen() { return host().IlePowodzen(); }
int32_t CUfStatus::IleNiepowodzen() { return host().IleNiepowodzen(); }
void CUfStatus::WyzerujSzum() { host().WyzerujSzum(); }
void CUfStatus::Szum(int32_t step) { host().Szum(step); }
bool CUfStatus::Przerwij() { return host().getPrzerwij(); }
bool CUfStatus::PrzerwijPozaWlascicielem() const {
  if (!sink_) dob::engine::raiseHostError(E_POINTER, statusInterface);
  return sink_->getPrzerwij();
}

void CUfStatus::ZablokujPrzerwanie(unsigned char block) { host().putZablokujPrzerwanie(static_cast<int16_t>(block)); }
void CUfStatus::Wiatraczek() { host().Wiatraczek(); }
void CUfStatus::OpisOperacji(int resourceId) { OpisOperacji(loadText(resourceId)); }

void CUfStatus::OpisOperacji(const std::string& text) {
  StatusSink& sink = host();
  // A first-version sink receives nothing here.
  if (sink.hasVersion2()) sink.putOpisOperacji(text);
}

bool CUfStatus::UstawPowodzenie(int32_t objectId, const std::string& hostObjectId) {
  StatusSink& sink = host();
  if (!sink.hasVersion2()) return false;
  sink.UstawPowodzenie(objectId, hostObjectId);
  return true;
}

void CUfStatus::UstawPowodzenia(std::span<const dob::engine::SuccessReport> reports, std::size_t& handedOn) {
  StatusSink& sink = host();
  if (!sink.hasVersion2()) {
    handedOn = reports.size();  // a host without the reports takes none of them, as one by one
    return;
  }
  sink.UstawPowodzenia(reports, handedOn);
}

// ---------------------------------------------------------------------------------------------------------
// CUfStatusProxy: storing

CUfStatusProxy::CUfStatusProxy() = default;

CUfStatusProxy::~CUfStatusProxy() {
  // Without a sink Flush would raise E_POINTER, so it is not attempted.
  if (!HasSink()) return;
  try {
    Flush();
  } catch (...) {
    // The host may be gone already; nothing can be reported from a destructor.
  }
}

template <typename Store>
void CUfStatusProxy::storeIfOpen(Store&& store) {
  {
    std::lock_guard guard(lock_);
    // After a final status or Abandon the call is dropped without signalling.
    if (s_.closed) return;
    store(s_);
  }
  changed_.set();
}

void CUfStatusProxy::BeginOperation() {
  {
    std::lock_guard guard(lock_);
    s_ = State{};
  }
  changed_.reset();
  clearEnded();
  // Read from the host outside lock_, which requires this thread to be the owner; a throw here
  // leaves the state already cleared.
  const bool przerwij = CUfStatus::Przerwij();
  std::lock_guard guard(lock_);
  s_.przerwij = przerwij;
}

void CUfStatusProxy::Abandon() {
  {
    std::lock_guard guard(lock_);
    s_.abandoned = true;
    s_.closed = true;
    s_.przerwij = true;
    // abandoned ends the waits in answeredRequest and closed ends the wait in UstawPowodzenie once
    // answered_ is notified.
    for (bool& pending : s_.requestPending) pending = false;
  }
  answered_.notify_all();
}

void CUfStatusProxy::KodOperacja(int32_t code) {
  storeIfOpen([&](State& s) { s.kodOperacja = code; });
}

void CUfStatusProxy::Operacja(int resourceId) { Operacja(loadText(resourceId)); }

void CUfStatusProxy::Operacja(const std::string& text) {
  storeIfOpen([&](State& s) {
    s.operacja = text;
    s.operacjaPending = true;
  });
}

void CUfStatusProxy::KodStatus(int32_t code) {
  storeIfOpen([&](State& s) { s.kodStatus = code; });
}

void CUfStatusProxy::Status(int resourceId) { Status(loadText(resourceId)); }

void CUfStatusProxy::Status(const std::string& text) {
  storeIfOpen([&](State& s) {
    s.status = text;
    s.statusPending = true;
  });
}

void CUfStatusProxy::KodOpis(int32_t code, int32_t contextType, int32_t param, int32_t param2) {
  OpisItem item;
  item.codeOrError = code;
  // Context fields are kept only for a nonzero contextType, otherwise the defaults -1 and 0 stay:
  // KodOpis(7, 0, 5, 9) replays as KodOpis(7, 0, -1, 0).
  if (contextType != 0) {
    item.contextType = contextType;
    item.param = param;
    item.param2 = param2;
  }
  storeIfOpen([&](State& s) { s.opisQueue.push_back(std::move(item)); });
}

void CUfStatusProxy::Opis(int resourceId, int32_t error, int32_t contextType, int32_t param, int32_t param2) {
  Opis(loadText(resourceId), error, contextType, param, param2);
}

void CUfStatusProxy::Opis(const std::string& text, int32_t error, int32_t contextType, int32_t param,
                          int32_t param2) {
  OpisItem item;
  item.codeOrError = error;
  item.isText = true;
  item.text = text;
  if (contextType != 0) {
    item.contextType = contextType;
    item.param = param;
    item.param2 = param2;
  }
  storeIfOpen([&](State& s) { s.opisQueue.push_back(std::move(item)); });
}

void CUfStatusProxy::KodStatusOpis(int32_t code) {
  storeIfOpen([&](State& s) { s.statusOpisQueue.push_back({code, false, {}}); });
}

void CUfStatusProxy::StatusOpis(int resourceId, int32_t error) { StatusOpis(loadText(resourceId), error); }

void CUfStatusProxy::StatusOpis(const std::string& text, int32_t error) {
  storeIfOpen([&](State& s) { s.statusOpisQueue.push_back({error, true, text}); });
}

void CUfStatusProxy::latchFinal(RTCD type, int32_t code, const std::string* text) {
  storeIfOpen([&](State& s) {
    // The type is combined with worseOf rather than overwritten; closed then drops every later
    // store until BeginOperation.
    s.typ = dob::status::worseOf(s.typ, type);
    s.koniecCode = code;
    // Replay picks the call by koniecCode: Koniec(type, text) stores code 0 and its text, and
    // replays as Koniec; KodKoniec(type, 12) replays as KodKoniec(type, 12); KodKoniec(type, 0)
    // replays as Koniec with the stored status text.
    if (text) s.status = *text;
    s.koniecPending = true;
    s.closed = true;
  });
}

void CUfStatusProxy::KodKoniec(RTCD type, int32_t code) { latchFinal(type, code, nullptr); }
void CUfStatusProxy::Koniec(RTCD type, int resourceId) { Koniec(type, loadText(resourceId)); }
void CUfStatusProxy::Koniec(RTCD type, const std::string& text) { latchFinal(type, 0, &text); }

bool CUfStatusProxy::CzyKoniec() {
  std::lock_guard guard(lock_);
  return s_.closed;
}

void CUfStatusProxy::Typ(RTCD type) {
  storeIfOpen([&](State& s) {
    s.typ = dob::status::worseOf(s.typ, type);
    s.typPending = true;
  });
}

// Asked of the host on the owner thread, otherwise answered by the owner's Flush; the int32_t
// answer is narrowed back to RTCD.
RTCD CUfStatusProxy::Typ() { return static_cast<RTCD>(answeredRequest(Request::Typ)); }
RTCD CUfStatusProxy::OpuscTyp(RTCD type) { return static_cast<RTCD>(answeredRequest(Request::OpuscTyp, type)); }

void CUfStatusProxy::Powodzenie(int32_t step) {
  // Steps add up between replays: Powodzenie(2) and Powodzenie(3) reach the host as one
  // Powodzenie(5).
  storeIfOpen([&](State& s) { s.powodzenieSum = addSaturated(s.powodzenieSum, step); });
}

void CUfStatusProxy::Niepowodzenie(int32_t step) {
  storeIfOpen([&](State& s) { s.niepowodzenieSum = addSaturated(s.niepowodzenieSum, step); });
}

int32_t CUfStatusProxy::IlePowodzen() { return answeredRequest(Request::IlePowodzen); }
int32_t CUfStatusProxy::IleNiepowodzen() { return answeredRequest(Request::IleNiepowodzen); }

void CUfStatusProxy::WyzerujSzum() {
  storeIfOpen([&](State& s) {
    s.wyzerujSzumPending = true;
    // Steps summed before the reset are dropped.
    s.szumSum = 0;
  });
}

void CUfStatusProxy::Szum(int32_t step) {
  storeIfOpen([&](State& s) { s.szumSum = addSaturated(s.szumSum, step); });
}

// Only the cached value, refreshed by BeginOperation, Flush and PrzeczytajPrzerwanie; there is no
// host call, so any thread may ask.
bool CUfStatusProxy::Przerwij() {
  std::lock_guard guard(lock_);
  return s_.przerwij;
}

void CUfStatusProxy::PrzeczytajPrzerwanie() {
  bool przerwij = false;
  try {
    przerwij = PrzerwijPozaWlascicielem();
  } catch (...) {
    // A failing host leaves the cached value as it was.
    return;
  }
  std::lock_guard guard(lock_);
  // An abandoned proxy keeps reporting abort whatever the host says.
  s_.przerwij = s_.abandoned || przerwij;
}

void CUfStatusProxy::ZablokujPrzerwanie(unsigned char block) {
  storeIfOpen([&](State& s) {
    s.zablokujPrzerwanie = block;
    s.zablokujPrzerwaniePending = true;
  });
}

void CUfStatusProxy::Wiatraczek() {
  storeIfOpen([&](State& s) { s.wiatraczekPending = true; });
}

void CUfStatusProxy::OpisOperacji(int resourceId) { OpisOperacji(loadText(resourceId)); }

void CUfStatusProxy::OpisOperacji(const std::string& text) {
  storeIfOpen([&](State& s) {
    s.opisOperacji = text;
    s.opisOperacjiPending = true;
  });
}

bool CUfStatusProxy::UstawPowodzenie(int32_t objectId, const std::string& hostObjectId) {
  {
    std::unique_lock guard(lock_);
    // A worker waits while the queue is full: the owner thread hands the reports on as they come (answered_ is
    // notified when half the queue is free), so an operation of many goods never holds them all.
    if (!IsOwnerThread())
      answered_.wait(guard, [&] { return s_.powodzenieQueue.size() < kPowodzenieBound || s_.closed; });
    // After a final status or Abandon the report is dropped, yet true is returned.
    if (s_.closed) return true;
    s_.powodzenieQueue.push_back({objectId, hostObjectId});
  }
  changed_.set();
  return true;
}

// ---------------------------------------------------------------------------------------------------------
// CUfStatusProxy: answered requests

int32_t CUfStatusProxy::askHost(Request request, RTCD typeGiven) {
  // The host is called without lock_ and the answer is stored under it, where workers read it;
  // OpuscTyp's answer becomes both the last OpuscTyp value and the type.
  switch (request) {
    case Request::IlePowodzen: {
      const int32_t answer = CUfStatus::IlePowodzen();
      std::lock_guard guard(lock_);
      return s_.ilePowodzenAnswer = answer;
    }
    case Request::IleNiepowodzen: {
      const int32_t answer = CUfStatus::IleNiepowodzen();
      std::lock_guard guard(lock_);
      return s_.ileNiepowodzenAnswer = answer;
    }
    case Request::OpuscTyp: {
      const RTCD answer = CUfStatus::OpuscTyp(typeGiven);
      std::lock_guard guard(lock_);
      s_.lastOpuscTyp = answer;
      return s_.typ = answer;
    }
    case Request::Typ: {
      const RTCD answer = CUfStatus::Typ();
      std::lock_guard guard(lock_);
      return s_.typ = answer;
    }
  }
  return 0;
}

int32_t CUfStatusProxy::answeredRequest(Request request, RTCD typeGiven) {
  // The owner thread asks at once, since it is the thread that would answer in Flush.
  if (IsOwnerThread()) return askHost(request, typeGiven);

  // The enum's order indexes requestPending, one slot per request kind.
  const auto index = static_cast<std::size_t>(request);
  std::unique_lock guard(lock_);
  if (!s_.abandoned) {
    s_.requestPending[index] = true;
    // A single slot holds the type for OpuscTyp, and answerRequests reads it when it asks the
    // host.
    if (request == Request::OpuscTyp) s_.lastOpuscTyp = typeGiven;
    guard.unlock();
    changed_.set();
    guard.lock();
    answered_.wait(guard, [&] { return !s_.requestPending[index] || s_.abandoned; });
  }
  // After an abandonment the wait is skipped or ended, and the answers stored so far are returned.
  switch (request) {
    case Request::IlePowodzen: return s_.ilePowodzenAnswer;
    case Request::IleNiepowodzen: return s_.ileNiepowodzenAnswer;
    case Request::OpuscTyp:
    case Request::Typ: return s_.typ;
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------------------
// CUfStatusProxy: replay

bool CUfStatusProxy::Flush() {
  SetOwnerToCurrentThread();
  // Read and cached on every Flush before the changed test, so Przerwij on workers follows the
  // host even when nothing was stored.
  const bool przerwij = CUfStatus::Przerwij();
  {
    std::lock_guard guard(lock_);
    s_.przerwij = s_.abandoned || przerwij;
  }
  // The signal is consumed before replaying, so stores made during the replay signal again for the
  // next Flush.
  if (!changed_.tryConsume()) return false;
  replayLatches();
  replayQueues();
  replayFinalAndAfter();
  // Questions come last, so IlePowodzen and IleNiepowodzen include the sums replayed just before.
  answerRequests();
  return true;
}

void CUfStatusProxy::replayLatches() {
  using namespace dob::engine::latch;
  // Each value is taken through lock_ before its host call; a zero code or sum is not sent.
  if (auto block = takePending(lock_, s_.zablokujPrzerwaniePending, s_.zablokujPrzerwanie))
    CUfStatus::ZablokujPrzerwanie(*block);
  if (takeFlag(lock_, s_.wiatraczekPending)) CUfStatus::Wiatraczek();
  if (auto text = takePending(lock_, s_.operacjaPending, s_.operacja)) CUfStatus::Operacja(*text);
  if (const int32_t code = takeValue(lock_, s_.kodOperacja)) CUfStatus::KodOperacja(code);
  if (auto text = takePending(lock_, s_.statusPending, s_.status)) CUfStatus::Status(*text);
  if (const int32_t code = takeValue(lock_, s_.kodStatus)) CUfStatus::KodStatus(code);
  if (const int32_t sum = takeValue(lock_, s_.powodzenieSum)) CUfStatus::Powodzenie(sum);
  if (const int32_t sum = takeValue(lock_, s_.niepowodzenieSum)) CUfStatus::Niepowodzenie(sum);
  if (const int32_t sum = takeValue(lock_, s_.szumSum)) CUfStatus::Szum(sum);
  if (takeFlag(lock_, s_.wyzerujSzumPending)) CUfStatus::WyzerujSzum();
}

void CUfStatusProxy::replayQueues() {
  using namespace dob::engine::latch;
  // Items are taken one at a time, so items queued during the replay are sent in the same loop, in
  // call order.
  while (auto item = takeFront(lock_, s_.opisQueue)) {
    if (item->isText)
      CUfStatus::Opis(item->text, item->codeOrError, item->contextType, item->param, item->param2);
    else
      CUfStatus::KodOpis(item->codeOrError, item->contextType, item->param, item->param2);
  }
  while (auto item = takeFront(lock_, s_.statusOpisQueue)) {
    if (item->isText)
      CUfStatus::StatusOpis(item->text, item->codeOrError);
    else
      CUfStatus::KodStatusOpis(item->codeOrError);
  }
}

void CUfStatusProxy::replayFinalAndAfter() {
  using namespace dob::engine::latch;
  // Typ goes before the final status; the final's pending flag is cleared and its type, code and
  // text copied in one locked step.
  if (auto typ = takePending(lock_, s_.typPending, s_.typ)) CUfStatus::Typ(*typ);

  struct Final {
    RTCD typ;
    int32_t code;
    std::string text;
  };
  std::optional<Final> final;
  {
    std::lock_guard guard(lock_);
    if (std::exchange(s_.koniecPending, false)) final = Final{s_.typ, s_.koniecCode, s_.status};
  }
  if (final) {
    if (final->code != 0)
      CUfStatus::KodKoniec(final->typ, final->code);
    else
      CUfStatus::Koniec(final->typ, final->text);
  }

  // The operation description and the success reports follow the final status.
  if (auto text = takePending(lock_, s_.opisOperacjiPending, s_.opisOperacji)) CUfStatus::OpisOperacji(*text);
  replayPowodzenie();
}

// The success reports, oldest first; a worker waiting for room is woken when half the queue is free and when the
// queue is empty.
// The reports go on in runs of kPowodzenieRun (one round trip a run to a host in another process). A run that
// fails part-way puts back what the host was not given, ahead of what came since, as a report taken one by one
// would have left it.
void CUfStatusProxy::replayPowodzenie() {
  std::vector<dob::engine::SuccessReport> run;
  for (;;) {
    run.clear();
    {
      std::lock_guard guard(lock_);
      auto& queue = s_.powodzenieQueue;
      // Runs of at most kPowodzenieRun: a queue of 150 goes out as 64, 64 and 22, and the next
      // pass finds it empty.
      const std::size_t count = std::min(queue.size(), kPowodzenieRun);
      std::move(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(count), std::back_inserter(run));
      queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(count));
    }
    if (run.empty()) break;
    answered_.notify_all();  // room for the waiting worker
    std::size_t handedOn = 0;
    try {
      CUfStatus::UstawPowodzenia(run, handedOn);
    } catch (...) {
      std::lock_guard guard(lock_);
      auto& queue = s_.powodzenieQueue;
      // A run of 64 with 10 handed on puts the other 54 back at the front.
      queue.insert(queue.begin(), std::make_move_iterator(run.begin() + static_cast<std::ptrdiff_t>(handedOn)),
                   std::make_move_iterator(run.end()));
      throw;
    }
  }
  answered_.notify_all();
}

void CUfStatusProxy::answerRequests() {
  // A fixed order, and only requests that are flagged are asked.
  for (Request request : {Request::IlePowodzen, Request::IleNiepowodzen, Request::OpuscTyp, Request::Typ}) {
    const auto index = static_cast<std::size_t>(request);
    RTCD typeGiven = 0;
    {
      std::lock_guard guard(lock_);
      if (!s_.requestPending[index]) continue;
      // Only OpuscTyp uses this value; askHost ignores it for the others.
      typeGiven = s_.lastOpuscTyp;
    }
    askHost(request, typeGiven);
    {
      std::lock_guard guard(lock_);
      // If askHost throws, the flag stays set and the asker keeps waiting for a later Flush or
      // Abandon.
      s_.requestPending[index] = false;
    }
    answered_.notify_all();
  }
}
