#pragma once
// CComDriverBaseKF: the engine of an out-of-process universal driver object. It adds to CDriverEngine the
// seven connection points the host advises its sinks on, each holding one sink, and the start of an operation
// from those sinks. The driver's COM class derives from it and lists it among its ComObject bases, answering
// IConnectionPointContainer through it:
//
//   class CComDriverKF final
//       : public dob::com::ComObject<CComDriverKF, DobKFDrvPLU, DobKFDrvFunSpec, CComDriverBaseKF> {
//    public:
//     using InterfaceMap = dob::com::InterfaceMap<dob::com::Expose<DobKFDrvPLU>, dob::com::Expose<DobKFDrvFunSpec>,
//         dob::com::Expose<IConnectionPointContainer, CComDriverBaseKF>>;
//     CComDriverKF() : ComObject(), CComDriverBaseKF(steps, configuration) { addConnectionPoint(...); }
//   };

#include <memory>

#include "framework/engine/driverengine.h"
#include "interfaces/idobuf.h"
#include "platform/com/connpoints.h"

namespace dob::engine {

// The configuration object as the COM engine drives it: loading from the host's configuration sink.
class DriverConfiguration : public EngineConfiguration {
 public:
  // Reads the device configuration from the host (PodlaczKonfiguracje); false when it cannot be used.
  virtual bool PodlaczKonfiguracje(DobUFKonfiguracja* host) = 0;
};

}  // namespace dob::engine

class CComDriverBaseKF : public dob::com::ConnectionPointContainerImpl, public CDriverEngine {
 public:
  // The engine's connection points, in the order the container enumerates and searches them.
  enum EnginePoint : std::size_t {
    pointKonfiguracja,
    pointStatus,
    pointPasekPostepu,
    pointDialog,
    pointPLUExport,
    pointCenaExport,
    pointDzialGrupa,
    enginePointCount
  };

  CComDriverBaseKF(std::unique_ptr<COperationSteps> steps,
                   std::unique_ptr<dob::engine::DriverConfiguration> configuration);
  ~CComDriverBaseKF() override;

  // Start of an operation from the advised sinks (CDriverEngine::StartOperation): the status sink is bound
  // and asked for DobUFStatus2, the progress and dialog sinks are handed to their proxies, and the
  // configuration is loaded from the sink of the DobUFKonfiguracja point.
  virtual bool StartOperation();
  using CDriverEngine::StartOperation;

  // For the driver's QueryInterface: true, with *ppv holding a new reference, when riid asks for
  // IConnectionPointContainer; false for any other interface.
  bool QueryConnectionPointContainer(REFIID riid, void** ppv);

 private:
  dob::engine::DriverConfiguration& configuration_;
};
