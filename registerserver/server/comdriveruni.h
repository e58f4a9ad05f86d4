// CComDriverUni: the driver object that every universal driver server hands out (cash registers, label
// scales), without its COM face. It adds to the driver engine the COM entry handlers of the goods and
// special-function methods, each running one operation, and the goods export between the host's goods and the
// operation thread. CComDriverUniObject gives it its COM face: DobKFDrvPLU and DobKFDrvFunSpec, and the
// interfaces a server adds; each server's class adds its own connection points after the engine's seven and
// answers ImportujTowary and ZmienTowary in its own way.
//
// Every COM method runs on the server's apartment thread; each starts at most one operation thread and stays
// until it has ended, replaying the worker's status, progress and dialog calls to the host.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "framework/engine/comdriverbase.h"
#include "interfaces/idobuf.h"
#include "platform/com/object.h"
#include "registerserver/server/operationstepsuni.h"

class CPipelineProducer;

// The lock count that keeps the server process alive: every driver object holds one from its creation to its
// destruction, the class factory's LockServer uses the same count. When it returns to zero the handler given
// to SetOnLastUnlock runs (the server leaves its loop).
namespace serverlock {
LONG Lock();
LONG Unlock();
LONG Count();
void SetOnLastUnlock(std::function<void()> handler);
}  // namespace serverlock

class CComDriverUni : public CComDriverBaseKF {
 public:
  // Fatal messages of the COM methods (string resources of the server program).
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

  // The object holds one server lock for its lifetime.
  CComDriverUni(std::unique_ptr<COperationStepsUni> steps, std::unique_ptr<dob::engine::DriverConfiguration> config);
  ~CComDriverUni() override;

  // The goods export of operations 257, 258, 260 and 264 (COM thread). Failures travel as exceptions.
  void EksportTowarow(int32_t operationCode);

  COperationStepsUni& StepsUni() { return static_cast<COperationStepsUni&>(Steps()); }

 protected:
  // The bodies of the COM methods that every universal driver shares.
  HRESULT przeslijTowary();
  HRESULT usunTowary();
  HRESULT sprawdzTowary(PARAM_SPRAWDZ_PLU co);
  HRESULT testujPolaczenie();
  HRESULT odczytajParam();
  HRESULT autokonfiguracja();
  HRESULT funkcjaSpecjalna(int32_t nr);

  // Runs `body` inside the one exception handler of a COM method: any exception shows its message (a COM
  // error its HRESULT), then the method's fatal message `fatalId`, and answers E_FAIL. A call that arrives
  // while an operation of this object is running is refused with E_UNEXPECTED.
  HRESULT chronione(unsigned fatalId, const std::function<HRESULT()>& body);
  // The handler pattern: StartOperation, the operation code, the thread and the replay, FinishOperation.
  HRESULT uruchom(int32_t operationCode, int32_t specialFunction, HRESULT whenRefused);
  // A sink the operation needs is not advised: the operation ends with an error naming it.
  void brakInterfejsu(const char* interfaceName, const char* purpose);

  // An abandoned export: the goods consumer waiting for records is told that no more will come.
  void ReleaseWorkers() override;

 private:
  bool sprawdzWymaganeEksportu(int32_t operationCode);
  bool sprawdzMozliwosciModelu(int32_t operationCode);
  void strumieniujTowary(CPipelineProducer& producer, bool packagingAllowed);
  void czekajNaWatekOperacji();

  bool m_wTrakcie = false;
};

// The COM face of a universal driver object: QueryInterface answers DobKFDrvPLU (also for IUnknown),
// DobKFDrvFunSpec and `More` (unless Derived declares its own interface map); the shared methods forward to
// CComDriverUni. Derived implements ImportujTowary, ZmienTowary and the methods of `More`.
template <class Derived, class... More>
class CComDriverUniObject : public CComDriverUni,
                            public dob::com::ComObject<Derived, DobKFDrvPLU, DobKFDrvFunSpec, More...> {
  using Com = dob::com::ComObject<Derived, DobKFDrvPLU, DobKFDrvFunSpec, More...>;

 public:
  using CComDriverUni::CComDriverUni;

  HRESULT QueryInterface(REFIID riid, void** ppv) override { return Com::QueryInterface(riid, ppv); }
  ULONG AddRef() override { return Com::AddRef(); }
  ULONG Release() override { return Com::Release(); }

  // DobKFDrvPLU
  HRESULT PrzeslijTowary() override { return przeslijTowary(); }
  HRESULT UsunTowary() override { return usunTowary(); }
  HRESULT SprawdzTowary(PARAM_SPRAWDZ_PLU co) override { return sprawdzTowary(co); }
  // DobKFDrvFunSpec
  HRESULT TestujPolaczenie() override { return testujPolaczenie(); }
  HRESULT OdczytajParam() override { return odczytajParam(); }
  HRESULT Autokonfiguracja() override { return autokonfiguracja(); }
  HRESULT FunkcjaSpecjalna(int32_t nr) override { return funkcjaSpecjalna(nr); }
};

// The class factory of a universal driver: every object it creates is a Driver.
template <class Driver>
class CUniDriverFactory final : public dob::com::ComObject<CUniDriverFactory<Driver>, IClassFactory> {
 public:
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    try {
      return dob::com::createInstance<Driver>(outer, riid, ppv);
    } catch (...) {
      if (ppv != nullptr) *ppv = nullptr;
      return E_OUTOFMEMORY;
    }
  }
  HRESULT LockServer(BOOL lock) override {
    if (lock)
      serverlock::Lock();
    else
      serverlock::Unlock();
    return S_OK;
  }

  // A new factory with one reference.
  static HRESULT Create(IClassFactory** factory) {
    return dob::com::createObject<CUniDriverFactory<Driver>>(factory);
  }
};
