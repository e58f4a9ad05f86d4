/*
 * Sets up the COM driver engine: the constructor registers the seven connection points in
 * EnginePoint order and keeps a typed reference to the configuration handed to the base.
 * StartOperation turns the sinks currently advised on those points into engine sinks and hands the
 * base a callback that loads the configuration from the host's configuration sink.
 */
#include "framework/engine/comdriverbase.h"

#include "framework/engine/comsinks.h"

CComDriverBaseKF::CComDriverBaseKF(std::unique_ptr<COperationSteps> steps,
                                   std::unique_ptr<dob::engine::DriverConfiguration> configuration)
    : CDriverEngine(std::move(steps), std::move(configuration)),
      configuration_(static_cast<dob::engine::DriverConfiguration&>(Configuration())) {
  // The order of registration gives each point its EnginePoint index, which sinkAs uses below.
  addConnectionPoint(IID_DobUFKonfiguracja);
  addConnectionPoint(IID_DobUFStatus);
  addConnectionPoint(IID_DobUFPasekPostepu);
  addConnectionPoint(IID_DobUFDialog);
  addConnectionPoint(IID_DobUFPLUExport);
  addConnectionPoint(IID_DobUFCenaExport);
  addConnectionPoint(IID_DobUFDzialGrupa);
}

CComDriverBaseKF::~CComDriverBaseKF() = default;

bool CComDriverBaseKF::StartOperation() {
  const dob::engine::OperationSinks sinks{
      dob::engine::makeStatusSink(sinkAs<DobUFStatus>(pointStatus).get()),
      dob::engine::makeProgressSink(sinkAs<DobUFPasekPostepu>(pointPasekPostepu).get()),
      dob::engine::makeDialogSink(sinkAs<DobUFDialog>(pointDialog).get())};
  const ComPtr<DobUFKonfiguracja> host = sinkAs<DobUFKonfiguracja>(pointKonfiguracja);
  // The lambda holds `host` by reference, so it is valid only during this call, which is where the
  // base runs it.
  return CDriverEngine::StartOperation(sinks, [&] { return configuration_.PodlaczKonfiguracje(host.get()); });
}

bool CComDriverBaseKF::QueryConnectionPointContainer(REFIID riid, void** ppv) {
  // A null out-pointer or any other interface answers false and leaves *ppv untouched.
  if (ppv == nullptr || !IsEqualIID(riid, IID_IConnectionPointContainer)) return false;
  auto* container = static_cast<IConnectionPointContainer*>(this);
  // The caller receives its own reference, as QueryInterface requires.
  container->AddRef();
  *ppv = container;
  return true;
}
