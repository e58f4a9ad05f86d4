// The dialog object of the direct printer (see thermaldlg.h).
#include "dialogs/directprinter/thermaldlg.h"

#include <exception>

#include "dialogs/directprinter/periodic.h"
#include "dialogs/directprinter/printout.h"
#include "dialogs/universal/library.h"
#include "framework/config/comreport.h"
#include "framework/util/msgbox.h"
#include "platform/com/comerror.h"
#include "platform/os/prompt.h"
#include "platform/os/resources.h"
#include "platform/text/codepage.h"
#include "platform/ui/dialog.h"

namespace dob::dialogs::thermaldlg {

CThermalDlg::CThermalDlg()
    : m_pageSet([this] { return driverOperations(); },
                [this](int32_t mask) { return printConfiguration(m_config, mask); }) {}

CThermalDlg::~CThermalDlg() {
  releaseHostConfig();
  releaseAllSinks();
}

bool CThermalDlg::attachHostConfig() {
  const auto writer = sinkAs<DobUFKonfiguracjaUzytkownika>(kWriter);
  const auto host = sinkAs<DobUFKonfiguracja>(kConfiguration);
  return m_config.Podlacz(host.get(), writer.get());
}

bool CThermalDlg::attachHostConfigForPrint() {
  const auto host = sinkAs<DobUFKonfiguracja>(kConfiguration);
  return m_config.CzytajZHosta(host.get());
}

void CThermalDlg::releaseHostConfig() {
  m_config.Odlacz();
  m_others = nullptr;
}

// A failed attach has shown its reason; what it attached goes at once.
HRESULT CThermalDlg::configure(VARIANT_BOOL* pVal, std::int32_t mask) {
  return guarded(pVal, [&]() -> HRESULT {
    CThermalConfigSheet sheet;
    if (!attachHostConfig()) {
      releaseHostConfig();
      return E_FAIL;
    }
    m_others = sinkAs<DobUFKonfiguracjeInne>(kOthers);
    thisLibrary().help().setHelpFile(m_config.HelpFileName());
    m_pageSet.loadThermalPages(m_config, sheet);
    sheet.setPageMask(mask);
    sheet.onInit();
    // Only a configuration the host kept counts as saved.
    if (dob::ui::runDialog(sheet) == IDOK) {
      m_pageSet.saveThermalPages(m_config, sheet);
      if (m_config.ZapiszDoHosta()) {
        *pVal = 1;
      } else {
        reportNotSaved({});
      }
    }
    releaseHostConfig();
    return S_OK;
  });
}

HRESULT CThermalDlg::print(VARIANT_BOOL* pVal, std::int32_t mask) {
  return guarded(pVal, [&]() -> HRESULT {
    if (!attachHostConfigForPrint()) {
      releaseHostConfig();
      return E_FAIL;
    }
    *pVal = m_pageSet.printPages(mask) ? 1 : 0;
    releaseHostConfig();
    return S_OK;
  });
}

// A failure of the driver (or of storing the dates first) has been reported; the host learns of it as a
// failure, not as S_FALSE, which COM callers take for success.
HRESULT CThermalDlg::FunkcjaSpecjalna(std::int32_t nr) {
  return guarded([&]() -> HRESULT {
    if (!attachHostConfig()) {
      releaseHostConfig();
      return E_FAIL;
    }
    thisLibrary().help().setHelpFile(m_config.HelpFileName());
    const bool done = runPeriodicReport(nr);
    releaseHostConfig();
    return done ? S_OK : E_FAIL;
  });
}

// Its own failures are reported here; the entry point answers them as a failure.
bool CThermalDlg::runPeriodicReport(std::int32_t nr) {
  const HRESULT result = guardedEntry(
      [&]() -> HRESULT {
        PeriodicReportRequest request{nr, m_config.RaportOkresowyOd(), m_config.RaportOkresowyDo()};
        if (!choosePeriod(request)) return S_OK;
        m_config.RaportOkresowyOd() = request.from;
        m_config.RaportOkresowyDo() = request.to;
        m_config.UstawZmiane(true);
        // The driver reads the dates from the host's copy of the configuration: it runs only once they are there.
        if (!m_config.ZapiszDoHosta()) {
          _com_issue_errorex(E_FAIL, IID_DobUFKonfiguracjaUzytkownika,
                             dob::text::utf8ToCp1250("Nie udało się zapisać okresu raportu w konfiguracji urządzenia."));
        }
        const dob::com::ComPtr<DobDrvOperacje> driver = driverOperations();
        if (!driver) {
          _com_issue_errorex(E_POINTER, IID_DobDrvOperacje,
                             dob::text::utf8ToCp1250("Gospodarz nie udostępnił operacji sterownika."));
        }
        dob::com::raiseOnFailure(driver->FunkcjaSpecjalna(nr), IID_DobDrvOperacje);
        return S_OK;
      },
      [] { return E_FAIL; });
  return result == S_OK;
}

}  // namespace dob::dialogs::thermaldlg
