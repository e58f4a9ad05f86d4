// The dialog object (see unidlg.h).
#include "dialogs/universal/unidlg.h"

#include <exception>

#include "dialogs/common/perioddlg.h"
#include "dialogs/universal/cardpage.h"
#include "dialogs/universal/configsheet.h"
#include "dialogs/universal/library.h"
#include "platform/com/comerror.h"
#include "platform/text/codepage.h"
#include "framework/config/comreport.h"
#include "framework/config/modeleunilist.h"
#include "framework/util/lasterror.h"
#include "framework/util/msgbox.h"
#include "platform/os/prompt.h"
#include "platform/os/resources.h"

namespace dob::dialogs {

namespace {

const std::string kSaveFailedText = dob::text::utf8ToCp1250("Nie udało się zapisać konfiguracji.");
const std::string kNoOperationsText = dob::text::utf8ToCp1250("Gospodarz nie udostępnił operacji sterownika.");

}  // namespace

CUniDlg::CUniDlg() : m_config(thisLibrary().about(), std::make_unique<CModeleUniList>()) {}

// The configuration lets go of what it holds first, then the sinks go, the last point first.
CUniDlg::~CUniDlg() {
  m_config.Zwolnij();
  releaseAllSinks();
}

// Without the host's configuration there is nothing to attach, and no reason to show.
bool CUniDlg::attachHostConfig() {
  const auto configuration = sinkAs<DobUFKonfiguracja>(kConfiguration);
  if (!configuration) {
    clearLastError();
    return false;
  }
  const auto writer = sinkAs<DobUFKonfiguracjaUzytkownika>(kWriter);
  return m_config.Podlacz(configuration.get(), writer.get());
}

bool CUniDlg::attachHostConfigForPrint() {
  const auto configuration = sinkAs<DobUFKonfiguracja>(kConfiguration);
  if (!configuration) {
    clearLastError();
    return false;
  }
  return m_config.PodlaczKonfiguracje(configuration.get());
}

bool CUniDlg::refuseConfiguration() {
  const std::string reason = m_config.OstatniBlad();
  releaseHostConfig();
  if (reason.empty()) return false;
  messageBoxText(reason, MB_OK | MB_ICONERROR);
  return true;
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

HRESULT CUniDlg::FunkcjaSpecjalna(std::int32_t nr) {
  return guarded([&]() -> HRESULT {
    if (!attachHostConfig()) {
      refuseConfiguration();
      return E_FAIL;
    }
    thisLibrary().help().setHelpFile(m_config.HelpFileName());
    const bool handled = runPeriodicReport(nr);
    releaseHostConfig();
    return handled ? S_OK : S_FALSE;
  });
}

HRESULT CUniDlg::print(VARIANT_BOOL* pVal, std::int32_t mask) {
  return guarded(pVal, [&]() -> HRESULT {
    if (!attachHostConfigForPrint()) {
      refuseConfiguration();
      return E_FAIL;
    }
    SheetPageSet pageSet(m_config);
    *pVal = pageSet.printPages(mask) ? 1 : 0;
    releaseHostConfig();
    return S_OK;
  });
}

LONG CUniDlg::deviceKind() const { return thisLibrary().about().deviceKind & 0xFF; }

// The dates travel to the driver inside the configuration the host keeps, so the report runs only once they
// are saved there; a driver the host did not advise, or a failed call, is reported like any failure.
bool CUniDlg::runPeriodicReport(std::int32_t nr) {
  if (nr != kSpecialFullPeriodicReport && nr != kSpecialShortPeriodicReport) return false;
  CRaportOkresowyDlg dialog;
  dialog.setCaptionId(nr == kSpecialFullPeriodicReport ? kStrFullPeriodicReport : kStrShortPeriodicReport);
  dialog.setRange(m_config.NaglowekData1(), m_config.NaglowekData2());
  if (dialog.doModal() != IDOK) return true;
  m_config.NaglowekData1() = dialog.from();
  m_config.NaglowekData2() = dialog.to();
  m_config.UstawZmiane(true);
  if (!m_config.ZapiszDoHosta()) {
    const std::string reason = m_config.OstatniBlad();
    _com_issue_errorex(E_FAIL, IID_DobDrvOperacje, reason.empty() ? kSaveFailedText : reason);
  }
  const dob::com::ComPtr<DobDrvOperacje> driver = sinkForDeviceKind();
  if (!driver) _com_issue_errorex(E_POINTER, IID_DobDrvOperacje, kNoOperationsText);
  dob::com::raiseOnFailure(driver->FunkcjaSpecjalna(nr), IID_DobDrvOperacje);
  return true;
}

// The sheet of the pages the request and the configuration both have; OK saves the pages and writes the
// configuration back, and only a write-back that succeeded counts as saved.
HRESULT CUniDlg::runSheet(VARIANT_BOOL* pVal, std::int32_t mask) {
  CConfigSheet sheet(deviceKind());
  SheetPageSet pageSet(m_config);
  sheet.setPageMask(mask & m_config.Mapowania());
  sheet.attach(&m_config, sinkForDeviceKind(), &pageSet);
  pageSet.loadPages(m_config, sheet);
  sheet.card.card.fillFromConfiguration(thisLibrary().about(), m_config.UF(), m_config.Opis());
  sheet.onInit();
  if (dob::ui::runDialog(sheet) != IDOK) return S_OK;
  pageSet.savePages(m_config, sheet);
  if (!m_config.ZapiszDoHosta()) {
    reportNotSaved(m_config.OstatniBlad());
    return S_OK;
  }
  *pVal = 1;
  return S_OK;
}

HRESULT CUniDlg::configure(VARIANT_BOOL* pVal, std::int32_t mask) {
  return guarded(pVal, [&]() -> HRESULT {
    if (!attachHostConfig()) return refuseConfiguration() ? S_FALSE : E_FAIL;
    m_config.UstawKonfiguracjeInne(sinkAs<DobUFKonfiguracjeInne>(kOthers).get());
    thisLibrary().help().setHelpFile(m_config.HelpFileName());
    HRESULT result = S_OK;
    if ((mask & m_config.Mapowania()) == kPageCard) {
      showInstallCard();
    } else {
      result = runSheet(pVal, mask);
    }
    releaseHostConfig();
    return result;
  });
}

void CUniDlg::showInstallCard() {
  CWizytowkaPP card(kTemplateInstallCard);
  card.setStandalone(true);
  card.fillFromConfiguration(thisLibrary().about(), m_config.UF(), m_config.Opis());
  dob::ui::runDialog(card);
}

}  // namespace dob::dialogs
