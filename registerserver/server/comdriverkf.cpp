/*
 * Builds the cash-register driver object on top of the universal driver. The default constructor
 * supplies its own steps object and a configuration built from the driver's about data and model
 * list, while the second constructor takes both ready-made. Construction registers four extra
 * connection points. uruchomImport frames the goods and sales imports, and each COM method runs
 * its body inside chronione with its own fatal message.
 */
#include "registerserver/server/comdriverkf.h"

#include "configlibs/registerconfig/registerconfig.h"
#include "framework/config/engineconfig.h"
#include "framework/config/modeleunilist.h"
#include "framework/engine/statuscodes.h"

namespace {

std::unique_ptr<dob::engine::DriverConfiguration> defaultConfiguration() {
  return std::make_unique<CCzConfigUniForEngine>(
      std::make_unique<CCzConfigUni>(CAboutDrvUniKFWE::m_dataAboutDrv, std::make_unique<CModeleUniList>()));
}

}  // namespace

CComDriverKF::CComDriverKF() : CComDriverKF(std::make_unique<COperationStepsUni>(), defaultConfiguration()) {}

CComDriverKF::CComDriverKF(std::unique_ptr<COperationStepsUni> steps,
                           std::unique_ptr<dob::engine::DriverConfiguration> config)
    : CComDriverUniObject(std::move(steps), std::move(config)) {
  // The four points are added in the order of the ClassPoint enumerators.
  addConnectionPoint(IID_DobUFPLUImport);
  addConnectionPoint(IID_DobUFCenaImport);
  addConnectionPoint(IID_DobKFDokumentFiskalny);
  addConnectionPoint(IID_DobKFObrot);
}

void CComDriverKF::ReleaseWorkers() {
  CComDriverUni::ReleaseWorkers();
  // Runs after the base class has ended the goods queues, so the waiting sales step is answered as
  // well.
  StepsUni().Sales().Answer(false);
}

void CComDriverKF::uruchomImport(bool (CConfigUF::*capable)(), int32_t refusalCode,
                                 bool (CComDriverKF::*sinksPresent)(), const std::function<void()>& run) {
  if (!StartOperation()) return;
  try {
    // A model without the operation is not an error: it ends with an information code and still
    // finishes normally.
    if (!(Configuration().ConfigUF()->*capable)()) {
      StatusProxy().KodKoniec(dob::status::rtcdInformation, refusalCode);
    } else if ((this->*sinksPresent)()) {
      StepsUni().ResetImports();
      run();
      ReplayUntilOperationEnds();
    }
    FinishOperation();
  } catch (...) {
    // The operation is abandoned before rethrowing, so chronione can show the fatal message with
    // the operation already released.
    AbandonOperation();
    throw;
  }
}

HRESULT CComDriverKF::ZmienTowary() {
  return chronione(fatalZmien, [this] {
    EksportTowarow(opZmienTowary);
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
