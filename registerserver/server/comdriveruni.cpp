/*
 * Keeps the process-wide lock count and runs the COM entry handlers shared by the universal
 * drivers. Each driver object takes one lock in its constructor and gives it back in its
 * destructor. Every COM method goes through chronione, which refuses re-entry, turns exceptions
 * into a message box and E_FAIL, and runs the operation through uruchom or the goods export.
 */
#include "registerserver/server/comdriveruni.h"

#include <atomic>
#include <cstdio>
#include <mutex>

#include "framework/engine/statuscodes.h"
#include "framework/util/msgbox.h"
#include "platform/com/comerror.h"

using dob::status::rtcdError;

// ---- server lock ----------------------------------------------------------------------------------------------

namespace serverlock {
namespace {
// The count is atomic, while the handler is guarded by its own mutex.
std::atomic<LONG> locks{0};
std::mutex handlerLock;
std::function<void()> onLastUnlock;
}  // namespace

LONG Lock() { return ++locks; }

LONG Unlock() {
  // Only the decrement that reaches exactly zero runs the handler.
  const LONG left = --locks;
  if (left == 0) {
    std::function<void()> handler;
    {
      std::lock_guard<std::mutex> guard(handlerLock);
      // The handler is copied under the mutex and called outside it, so a handler that calls
      // SetOnLastUnlock does not block on the non-recursive mutex.
      handler = onLastUnlock;
    }
    if (handler) handler();
  }
  return left;
}

LONG Count() { return locks.load(); }

void SetOnLastUnlock(std::function<void()> handler) {
  std::lock_guard<std::mutex> guard(handlerLock);
  onLastUnlock = std::move(handler);
}
}  // namespace serverlock

// ---- creation and destruction -----------------------------------------------------------------------------------

CComDriverUni::CComDriverUni(std::unique_ptr<COperationStepsUni> steps,
                             std::unique_ptr<dob::engine::DriverConfiguration> config)
    : CComDriverBaseKF(std::move(steps), std::move(config)) {
  serverlock::Lock();
}

CComDriverUni::~CComDriverUni() {
  // The queues are reset before the lock is given back, which may end the server.
  StepsUni().Queues().ResetForOperation(0);
  serverlock::Unlock();
}

void CComDriverUni::ReleaseWorkers() {
  // Each of the four kinds gets its end mark, so a consumer waiting on any queue stops.
  for (unsigned char kind : {rodzajOpakowanie, rodzajTowar, rodzajUsluga, rodzajKomplet})
    StepsUni().Queues().EndOfKind(kind);
}

void CComDriverUni::brakInterfejsu(const char* interfaceName, const char* purpose) {
  Steps().result = rtcdError;
  Steps().finalText = std::string("Brak interfejsu ") + interfaceName + " wymaganego do " + purpose;
}

// ---- COM entry handlers -----------------------------------------------------------------------------------------

namespace {

void showComError(const _com_error& error) {
  // A zero error code shows no message of its own, but the fatal message still follows.
  if (error.Error() == 0) return;
  char head[32];
  // The head carries the HRESULT as eight hexadecimal digits, ahead of the system's text for it.
  std::snprintf(head, sizeof head, "B\xB3\xB9" "d %08X.\n", static_cast<unsigned>(error.Error()));
  messageBoxText(head + error.ErrorMessage(), MB_ICONERROR);
}

// Marks the object busy for the length of one method.
class BusyMark {
 public:
  // The destructor clears the flag on every way out of the body, a thrown exception included.
  explicit BusyMark(bool& flag) : flag_(flag) { flag_ = true; }
  ~BusyMark() { flag_ = false; }
  BusyMark(const BusyMark&) = delete;
  BusyMark& operator=(const BusyMark&) = delete;

 private:
  bool& flag_;
};

}  // namespace

// A normal return passes on the body's own HRESULT. Both catch branches fall through to the fatal
// message and E_FAIL.
HRESULT CComDriverUni::chronione(unsigned fatalId, const std::function<HRESULT()>& body) {
  // Only a re-entrant call (while this thread waits in an outgoing call to the host) can find it busy.
  if (m_wTrakcie) return E_UNEXPECTED;
  BusyMark busy(m_wTrakcie);
  try {
    return body();
  } catch (const _com_error& error) {
    showComError(error);
  } catch (...) {
    // No message of its own.
  }
  messageBoxRes(fatalId, MB_ICONERROR);
  return E_FAIL;
}

HRESULT CComDriverUni::uruchom(int32_t operationCode, int32_t specialFunction, HRESULT whenRefused) {
  // The refusal answer differs by method: the connection test gives S_FALSE, and the other
  // operations give S_OK.
  if (!StartOperation()) return whenRefused;
  SetOperation(operationCode, specialFunction);
  RunOperation();
  return S_OK;
}

HRESULT CComDriverUni::testujPolaczenie() {
  return chronione(fatalTest, [this] { return uruchom(opTestujPolaczenie, -1, S_FALSE); });
}

HRESULT CComDriverUni::odczytajParam() {
  return chronione(fatalAutokonfiguracja, [this] { return uruchom(opOdczytajParam, -1, S_OK); });
}

HRESULT CComDriverUni::autokonfiguracja() {
  return chronione(fatalAutokonfiguracja, [this] { return uruchom(opAutokonfiguracja, -1, S_OK); });
}

HRESULT CComDriverUni::funkcjaSpecjalna(int32_t nr) {
  // nr is captured by value and becomes the operation's special-function number.
  return chronione(fatalFunkcja, [this, nr] { return uruchom(opFunkcjaSpecjalna, nr, S_OK); });
}

HRESULT CComDriverUni::przeslijTowary() {
  return chronione(fatalPrzeslij, [this] {
    EksportTowarow(opPrzeslijTowary);
    return S_OK;
  });
}

HRESULT CComDriverUni::usunTowary() {
  return chronione(fatalUsun, [this] {
    EksportTowarow(opUsunTowary);
    return S_OK;
  });
}

HRESULT CComDriverUni::sprawdzTowary(PARAM_SPRAWDZ_PLU co) {
  return chronione(fatalSprawdz, [this, co] {
    // The check parameter is stored in the queues before the export starts.
    StepsUni().Queues().checkParameter = static_cast<int32_t>(co);
    EksportTowarow(opSprawdzTowary);
    return S_OK;
  });
}
