#include "registerserver/server/comdriverkf.h"

#include <atomic>
#include <cstdio>
#include <mutex>

#include "configlibs/schemas/aboutdrvdata.h"
#include "framework/config/engineconfig.h"
#include "framework/config/modeleunilist.h"
#include "framework/engine/statuscodes.h"
#include "framework/util/msgbox.h"
#include "platform/com/comerror.h"
#include "platform/os/clock.h"
#include "registerserver/core/goods/goodsproducer.h"

using dob::status::rtcdError;

// ---- server lock ----------------------------------------------------------------------------------------------

namespace serverlock {
namespace {
std::atomic<LONG> locks{0};
std::mutex handlerLock;
std::function<void()> onLastUnlock;
}  // namespace

LONG Lock() { return ++locks; }

LONG Unlock() {
  const LONG left = --locks;
  if (left == 0) {
    std::function<void()> handler;
    {
      std::lock_guard<std::mutex> guard(handlerLock);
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

namespace {

// Fatal messages of the COM methods (string resources of the configuration library).
enum FatalMessage : unsigned {
  fatalPrzeslij = 501,
  fatalZmien = 502,
  fatalUsun = 503,
  fatalImport = 504,
  fatalSprawdz = 505,
  fatalSprzedaz = 506,
  fatalTest = 507,
  fatalFunkcja = 508,
  fatalAutokonfiguracja = 509,
};

std::unique_ptr<dob::engine::DriverConfiguration> defaultConfiguration() {
  return std::make_unique<CCzConfigUniForEngine>(
      std::make_unique<CCzConfigUni>(CAboutDrvUniKFWE::m_dataAboutDrv, std::make_unique<CModeleUniList>()));
}

}  // namespace

CComDriverKF::CComDriverKF() : CComDriverKF(std::make_unique<COperationStepsUni>(), defaultConfiguration()) {}

CComDriverKF::CComDriverKF(std::unique_ptr<COperationStepsUni> steps,
                           std::unique_ptr<dob::engine::DriverConfiguration> config)
    : CComDriverBaseKF(std::move(steps), std::move(config)) {
  addConnectionPoint(IID_DobUFPLUImport);
  addConnectionPoint(IID_DobUFCenaImport);
  addConnectionPoint(IID_DobKFDokumentFiskalny);
  addConnectionPoint(IID_DobKFObrot);
  serverlock::Lock();
}

CComDriverKF::~CComDriverKF() {
  StepsUni().Queues().ResetForOperation(0);
  serverlock::Unlock();
}

void CComDriverKF::ReleaseWorkers() {
  for (unsigned char kind : {rodzajOpakowanie, rodzajTowar, rodzajUsluga, rodzajKomplet})
    StepsUni().Queues().EndOfKind(kind);
  // A sales step waiting for the fiscal document learns that none was created.
  StepsUni().Sales().Answer(false);
}

void CComDriverKF::uruchomImport(bool (CConfigUF::*capable)(), int32_t refusalCode,
                                 bool (CComDriverKF::*sinksPresent)(), const std::function<void()>& run) {
  if (!StartOperation()) return;
  try {
    if (!(Configuration().ConfigUF()->*capable)()) {
      StatusProxy().KodKoniec(dob::status::rtcdInformation, refusalCode);
    } else if ((this->*sinksPresent)()) {
      StepsUni().ResetImports();
      run();
      ReplayUntilOperationEnds();
    }
    FinishOperation();
  } catch (...) {
    AbandonOperation();
    throw;
  }
}

void CComDriverKF::brakInterfejsu(const char* interfaceName, const char* purpose) {
  Steps().result = rtcdError;
  Steps().finalText = std::string("Brak interfejsu ") + interfaceName + " wymaganego do " + purpose;
}

HRESULT CVidUZFactory::CreateInstance(IUnknown* outer, REFIID riid, void** ppv) {
  try {
    return dob::com::createInstance<CComDriverKF>(outer, riid, ppv);
  } catch (...) {
    if (ppv != nullptr) *ppv = nullptr;
    return E_OUTOFMEMORY;
  }
}

HRESULT CVidUZFactory::LockServer(BOOL lock) {
  if (lock)
    serverlock::Lock();
  else
    serverlock::Unlock();
  return S_OK;
}

// ---- COM entry handlers -----------------------------------------------------------------------------------------

namespace {

void showComError(const _com_error& error) {
  if (error.Error() == 0) return;
  char head[32];
  std::snprintf(head, sizeof head, "B\xB3\xB9" "d %08X.\n", static_cast<unsigned>(error.Error()));
  messageBoxText(head + error.ErrorMessage(), MB_ICONERROR);
}

// Marks the object busy for the length of one method.
class BusyMark {
 public:
  explicit BusyMark(bool& flag) : flag_(flag) { flag_ = true; }
  ~BusyMark() { flag_ = false; }
  BusyMark(const BusyMark&) = delete;
  BusyMark& operator=(const BusyMark&) = delete;

 private:
  bool& flag_;
};

}  // namespace

HRESULT CComDriverKF::chronione(unsigned fatalId, const std::function<HRESULT()>& body) {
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

HRESULT CComDriverKF::uruchom(int32_t operationCode, int32_t specialFunction, HRESULT whenRefused) {
  if (!StartOperation()) return whenRefused;
  SetOperation(operationCode, specialFunction);
  RunOperation();
  return S_OK;
}

HRESULT CComDriverKF::TestujPolaczenie() {
  return chronione(fatalTest, [this] { return uruchom(opTestujPolaczenie, -1, S_FALSE); });
}

HRESULT CComDriverKF::OdczytajParam() {
  return chronione(fatalAutokonfiguracja, [this] { return uruchom(opOdczytajParam, -1, S_OK); });
}

HRESULT CComDriverKF::Autokonfiguracja() {
  return chronione(fatalAutokonfiguracja, [this] { return uruchom(opAutokonfiguracja, -1, S_OK); });
}

HRESULT CComDriverKF::FunkcjaSpecjalna(int32_t nr) {
  return chronione(fatalFunkcja, [this, nr] { return uruchom(opFunkcjaSpecjalna, nr, S_OK); });
}

HRESULT CComDriverKF::PrzeslijTowary() {
  return chronione(fatalPrzeslij, [this] {
    EksportTowarow(opPrzeslijTowary);
    return S_OK;
  });
}

HRESULT CComDriverKF::UsunTowary() {
  return chronione(fatalUsun, [this] {
    EksportTowarow(opUsunTowary);
    return S_OK;
  });
}

HRESULT CComDriverKF::ZmienTowary() {
  return chronione(fatalZmien, [this] {
    EksportTowarow(opZmienTowary);
    return S_OK;
  });
}

HRESULT CComDriverKF::SprawdzTowary(PARAM_SPRAWDZ_PLU co) {
  return chronione(fatalSprawdz, [this, co] {
    StepsUni().Queues().checkParameter = static_cast<int32_t>(co);
    EksportTowarow(opSprawdzTowary);
    return S_OK;
  });
}

HRESULT CComDriverKF::ImportujTowary() {
  return chronione(fatalImport, [this] {
    ImportTowarow();
    return S_OK;
  });
}

HRESULT CComDriverKF::OdbierzSprzedaz() {
  return chronione(fatalSprzedaz, [this] {
    OdbiorSprzedazy();
    return S_OK;
  });
}
