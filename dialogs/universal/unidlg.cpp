// The dialog object (see unidlg.h).
#include "dialogs/universal/unidlg.h"

#include <exception>

#include "dialogs/universal/cardpage.h"
#include "dialogs/universal/library.h"
#include "framework/config/comreport.h"
#include "framework/config/modeleunilist.h"
#include "framework/util/lasterror.h"
#include "framework/util/msgbox.h"
#include "platform/os/prompt.h"
#include "platform/os/resources.h"

namespace dob::dialogs {

CUniDlg::CUniDlg() : m_config(thisLibrary().about(), std::make_unique<CModeleUniList>()) {
  addConnectionPoint(IID_DobUFKonfiguracja);
  addConnectionPoint(IID_DobUFKonfiguracjaUzytkownika);
  addConnectionPoint(IID_DobUFKonfiguracjeInne);
  addConnectionPoint(IID_DobKFDrvOperacje);
  addConnectionPoint(IID_DobDFDrvOperacje);
  addConnectionPoint(IID_DobWEDrvOperacje);
}

// The configuration lets go of what it holds first, then the sinks go, the last point first.
CUniDlg::~CUniDlg() {
  m_config.Zwolnij();
  releaseAllSinks();
}

bool CUniDlg::attachHostConfig() {
  const auto configuration = sinkAs<DobUFKonfiguracja>(kConfiguration);
  const auto writer = sinkAs<DobUFKonfiguracjaUzytkownika>(kWriter);
  return m_config.Podlacz(configuration.get(), writer.get());
}

bool CUniDlg::attachHostConfigForPrint() {
  const auto configuration = sinkAs<DobUFKonfiguracja>(kConfiguration);
  return m_config.PodlaczKonfiguracje(configuration.get());
}

bool CUniDlg::releaseHostConfig() { return m_config.Zwolnij(); }

dob::com::ComPtr<DobDrvOperacje> CUniDlg::sinkForDeviceKind() const {
  switch (thisLibrary().about().deviceKind & 0xFF) {
    case 1: return sinkAs<DobKFDrvOperacje>(kCashRegister);
    case 2: return sinkAs<DobDFDrvOperacje>(kFiscalPrinter);
    case 8: return sinkAs<DobWEDrvOperacje>(kScale);
    default: return nullptr;
  }
}

HRESULT CUniDlg::Konfiguruj(VARIANT_BOOL* pVal) { return configureDevice(pVal, kAllPages); }

HRESULT CUniDlg::Konfiguruj2(std::int32_t lPP, VARIANT_BOOL* pVal) { return configureDevice(pVal, lPP); }

HRESULT CUniDlg::DrukujKonfiguracje(VARIANT_BOOL* pVal) { return DrukujKonfiguracje2(kAllPages, pVal); }

HRESULT CUniDlg::DrukujKonfiguracje2(std::int32_t, VARIANT_BOOL* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = 0;
  return E_NOTIMPL;
}

HRESULT CUniDlg::FunkcjaSpecjalna(std::int32_t) { return E_NOTIMPL; }

HRESULT CUniDlg::configureDevice(VARIANT_BOOL* pVal, std::int32_t mask) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = 0;
  EntryScope scope;
  try {
    if (!attachHostConfig()) {
      // The configuration left its reason (or none) in the last error; nothing stays attached.
      const std::string reason = m_config.OstatniBlad();
      releaseHostConfig();
      if (reason.empty()) return E_FAIL;
      messageBoxText(reason, MB_OK | MB_ICONERROR);
      return S_FALSE;
    }
    m_config.UstawKonfiguracjeInne(sinkAs<DobUFKonfiguracjeInne>(kOthers).get());
    thisLibrary().help().setHelpFile(m_config.HelpFileName());
    HRESULT result = S_OK;
    if ((mask & m_config.Mapowania()) == kPageCard) {
      showInstallCard();
    } else {
      result = E_NOTIMPL;  // the configuration sheet
    }
    releaseHostConfig();
    return result;
  } catch (const _com_error& error) {
    ReportComError(error);
  } catch (const std::exception& error) {
    messageBoxText(error.what(), MB_OK | MB_ICONERROR);
  }
  return fail();
}

void CUniDlg::showInstallCard() {
  CWizytowkaPP card(kTemplateInstallCard);
  card.setStandalone(true);
  card.fillFromConfiguration(thisLibrary().about(), m_config.UF(), m_config.Opis());
  dob::ui::runDialog(card);
}

HRESULT CUniDlg::fail() {
  dob::os::showPrompt(dob::os::resourceString(kStrConfigurationFailed), dob::os::resourceString(kStrConfigurationCaption),
                      MB_OK | MB_ICONERROR);
  releaseHostConfig();
  return E_FAIL;
}

}  // namespace dob::dialogs
