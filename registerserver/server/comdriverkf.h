// CComDriverKF: the universal cash-register driver object (coclass VidUZ). It adds to the universal driver
// object the four connection points of goods import and sales, the DobKFDrvSprzedaz interface, the goods
// import and the sales import.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "registerserver/server/comdriveruni.h"

class ImportWriter;
class DocumentWriter;
class TurnoverWriter;

class CComDriverKF final : public CComDriverUniObject<CComDriverKF, DobKFDrvSprzedaz> {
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

  // DobKFDrvPLU
  HRESULT ImportujTowary() override;
  HRESULT ZmienTowary() override;
  // DobKFDrvSprzedaz
  HRESULT OdbierzSprzedaz() override;

  // The goods import (272) and the sales import (513), on the COM thread. Failures travel as exceptions.
  void ImportTowarow();
  void OdbiorSprzedazy();

 protected:
  // An abandoned operation: besides the goods consumer, a sales step waiting for the fiscal document learns
  // that none was created.
  void ReleaseWorkers() override;

 private:
  // The frame of the goods import and the sales import: the operation starts; a model that lacks the
  // operation ends with `refusalCode` (information), a missing sink with its error; otherwise `run` starts the
  // operation thread and hands its records over, and the operation finishes once the thread has ended. A
  // failure abandons the operation and propagates.
  void uruchomImport(bool (CConfigUF::*capable)(), int32_t refusalCode, bool (CComDriverKF::*sinksPresent)(),
                     const std::function<void()>& run);

  // Goods import parts: one hand-over step writes every record waiting in the import queue into the host;
  // true when it handed over or replayed something.
  bool sprawdzWymaganeImportu();
  void importujZKolejki(ImportWriter& writer, int32_t mode);
  bool PrzekazTowary(ImportWriter& writer, int32_t mode, bool& readingEnded);

  // Sales import parts: the hand-over loop and its three events.
  bool sprawdzWymaganeSprzedazy();
  void przekazSprzedaz(DocumentWriter& document, TurnoverWriter& turnover);
  bool przekazObrot(DocumentWriter& document, TurnoverWriter& turnover, bool& open, bool& lineFailed);
  void zakonczDokument(DocumentWriter& document, TurnoverWriter& turnover, bool& open, bool& lineFailed);
  void wyslijStatusKoncowy();

  unsigned char m_przekazanoTowar = 0;  // the running goods import handed a record to the host
};

// The class factory of VidUZ: every object it creates is a CComDriverKF.
using CVidUZFactory = CUniDriverFactory<CComDriverKF>;
