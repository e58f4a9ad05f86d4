// CComDriverWE: the universal label-scale driver object (coclass DodAZ). It is the universal driver object with
// the engine's seven connection points only: a label scale takes goods (send, delete, check) and special
// functions; it has no goods import, no price change of its own and no sales, so DobKFDrvSprzedaz and the
// import and sales connection points are absent.
#pragma once

#include <memory>

#include "registerserver/server/comdriveruni.h"

// The engine base of the scale driver is the universal drivers' engine with its seven connection points.
using CComDriverBaseWE = CComDriverBaseKF;

class CComDriverWE final : public CComDriverUniObject<CComDriverWE> {
 public:
  using InterfaceMap = dob::com::InterfaceMap<dob::com::Expose<DobKFDrvPLU>, dob::com::Expose<DobKFDrvFunSpec>,
                                              dob::com::Expose<IConnectionPointContainer, CComDriverBaseWE>>;

  // Steps and configuration are the driver's own unless given (tests give doubles). The driver's own
  // configuration finds the scale library's built-in models even when the registry does not list them.
  CComDriverWE();
  CComDriverWE(std::unique_ptr<COperationStepsUni> steps, std::unique_ptr<dob::engine::DriverConfiguration> config);

  // DobKFDrvPLU: neither starts an operation; both answer E_FAIL at once, show nothing and call no sink.
  HRESULT ImportujTowary() override { return brakOperacji(); }
  HRESULT ZmienTowary() override { return brakOperacji(); }

 private:
  static HRESULT brakOperacji() { return E_FAIL; }
};

// The class factory of DodAZ: every object it creates is a CComDriverWE.
using CDodAZFactory = CUniDriverFactory<CComDriverWE>;
