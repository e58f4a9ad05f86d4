/*
 * Builds the label-scale driver object. The default constructor supplies the universal operation
 * steps and an engine-wrapped configuration whose model list is CModeleWagUni. That model list
 * lets built-in scale models be found. The other constructor takes both parts from the caller and
 * passes them to the universal driver base.
 */
#include "scaleserver/comdriverwe.h"

#include "framework/config/engineconfig.h"
#include "scaleconfig/scaleconfig.h"
#include "scaleserver/scalemodels.h"

namespace {

std::unique_ptr<dob::engine::DriverConfiguration> defaultConfiguration() {
  return std::make_unique<CCzConfigUniForEngine>(
      std::make_unique<CCzConfigUni>(CAboutDrvUniKFWE::m_dataAboutDrv, std::make_unique<CModeleWagUni>()));
}

}  // namespace

CComDriverWE::CComDriverWE() : CComDriverWE(std::make_unique<COperationStepsUni>(), defaultConfiguration()) {}

CComDriverWE::CComDriverWE(std::unique_ptr<COperationStepsUni> steps,
                           std::unique_ptr<dob::engine::DriverConfiguration> config)
    : CComDriverUniObject(std::move(steps), std::move(config)) {}
