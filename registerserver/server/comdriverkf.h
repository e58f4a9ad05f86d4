// CComDriverKF: the universal cash-register driver object (coclass VidUZ). It adds to the driver engine the
// four connection points of goods import and sales, the COM entry handlers that run one operation each and
// the goods export between the host's goods and the operation thread.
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
class ImportWriter;
class DocumentWriter;
class TurnoverWriter;

// The lock count that keeps the server process alive: every driver object holds one from its creation to its
// destruction, the class factory's LockServer uses the same count. When it returns to zero the handler given
// to SetOnLastUnlock runs (the server leaves its loop).
namespace serverlock {
LONG Lock();
LONG Unlock();
LONG Count();
void SetOnLastUnlock(std::function<void()> handler);
}  // namespace serverlock

class CComDriverKF final : public CComDriverBaseKF,
                           public dob::com::ComObject<CComDriverKF, DobKFDrvPLU, DobKFDrvFunSpec, DobKFDrvSprzedaz> {
 public:
  // The class's own connection points, after the seven of the engine.
  enum ClassPoint : std::size_t {
    pointPLUImport = enginePointCount,
    pointCenaImport,
    pointDokumentFiskalny,
    pointObrot,
    pointCount
  };

  using InterfaceMap = dob::com::InterfaceMap<dob::com::Expose<DobKFDrvPLU>, dob::com::Expose<DobKFDrvFunSpec>,
                                              dob::com::Expose<DobKFDrvSprzedaz>,
                                              dob::com::Expose<IConnectionPointContainer, CComDriverBaseKF>>;

  // Steps and configuration are the driver's own unless given (tests give doubles).
  CComDriverKF();
  CComDriverKF(std::unique_ptr<COperationStepsUni> steps, std::unique_ptr<dob::engine::DriverConfiguration> config);
  ~CComDriverKF() override;

  HRESULT QueryInterface(REFIID riid, void** ppv) override { return ComObject::QueryInterface(riid, ppv); }
  ULONG AddRef() override { return ComObject::AddRef(); }
  ULONG Release() override { return ComObject::Release(); }

  // DobKFDrvPLU
  HRESULT PrzeslijTowary() override;
  HRESULT UsunTowary() override;
  HRESULT SprawdzTowary(PARAM_SPRAWDZ_PLU co) override;
  HRESULT ImportujTowary() override;
  HRESULT ZmienTowary() override;
  // DobKFDrvFunSpec
  HRESULT TestujPolaczenie() override;
  HRESULT OdczytajParam() override;
  HRESULT Autokonfiguracja() override;
  HRESULT FunkcjaSpecjalna(int32_t nr) override;
  // DobKFDrvSprzedaz
  HRESULT OdbierzSprzedaz() override;

  // The goods export of operations 257, 258, 260 and 264 (COM thread). Failures travel as exceptions.
  void EksportTowarow(int32_t operationCode);
  // The goods import (272) and the sales import (513), on the COM thread. Failures travel as exceptions.
  void ImportTowarow();
  void OdbiorSprzedazy();

  COperationStepsUni& StepsUni() { return static_cast<COperationStepsUni&>(Steps()); }

 protected:
  // An abandoned export: the goods consumer waiting for records is told that no more will come.
  void ReleaseWorkers() override;

 private:
  // Runs `body` inside the one exception handler of a COM method: any exception shows its message (a COM
  // error its HRESULT), then the method's fatal message `fatalId`, and answers E_FAIL. A call that arrives
  // while an operation of this object is running is refused with E_UNEXPECTED.
  HRESULT chronione(unsigned fatalId, const std::function<HRESULT()>& body);
  // The handler pattern: StartOperation, the operation code, the thread and the replay, FinishOperation.
  HRESULT uruchom(int32_t operationCode, int32_t specialFunction, HRESULT whenRefused);

  // The frame of the goods import and the sales import: the operation starts; a model that lacks the
  // operation ends with `refusalCode` (information), a missing sink with its error; otherwise `run` starts the
  // operation thread and hands its records over, and the operation finishes once the thread has ended. A
  // failure abandons the operation and propagates.
  void uruchomImport(bool (CConfigUF::*capable)(), int32_t refusalCode, bool (CComDriverKF::*sinksPresent)(),
                     const std::function<void()>& run);
  // A sink the operation needs is not advised: the operation ends with an error naming it.
  void brakInterfejsu(const char* interfaceName, const char* purpose);

  // Goods export parts.
  bool sprawdzWymaganeEksportu(int32_t operationCode);
  bool sprawdzMozliwosciModelu(int32_t operationCode);
  void strumieniujTowary(CPipelineProducer& producer, bool packagingAllowed);

  // Goods import parts: one hand-over step writes every record waiting in the import queue into the host;
  // true when it handed over or replayed something.
  bool sprawdzWymaganeImportu();
  void importujZKolejki(ImportWriter& writer, int32_t mode);
  bool PrzekazTowary(ImportWriter& writer, int32_t mode, bool& readingEnded);

  // Sales import parts: the hand-over loop and its three events.
  bool sprawdzWymaganeSprzedazy();
  void przekazSprzedaz(DocumentWriter& document, TurnoverWriter& turnover);
  bool przekazObrot(DocumentWriter& document, TurnoverWriter& turnover, bool& open, bool& lineFailed);
  void zakonczDokument(DocumentWriter& document, bool& open, bool& lineFailed);
  void wyslijStatusKoncowy();

  bool m_wTrakcie = false;
  unsigned char m_przekazanoTowar = 0;  // the running goods import handed a record to the host
};

// The class factory of VidUZ: every object it creates is a CComDriverKF.
class CVidUZFactory final : public dob::com::ComObject<CVidUZFactory, IClassFactory> {
 public:
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override;
  HRESULT LockServer(BOOL lock) override;
};
