// The modal dialog base, the tab control and the sheet base (see tabsheet.h).
#include "dialogs/universal/tabsheet.h"

#include "dialogs/universal/help.h"
#include "dialogs/universal/library.h"
#include "framework/config/comreport.h"
#include "platform/com/comerror.h"
#include "platform/os/prompt.h"
#include "platform/os/resources.h"

namespace dob::dialogs {

// --- CDobTabCtrl ------------------------------------------------------------------------------------------

CDobTabCtrl::CDobTabCtrl(dob::ui::DialogModel& owner) : m_owner(owner) {
  // The tab control checks with these callbacks before it leaves or enters a page, so the page
  // exchanges run there.
  m_tabs.canLeave = [this](int index) { return leave(index); };
  m_tabs.canEnter = [this](int index) { return enter(index); };
}

bool CDobTabCtrl::addPage(CSheetPage& page, std::string title) {
  // The same page object is refused a second time.
  if (indexOfPage(page) >= 0) return false;
  m_pages.push_back(&page);
  m_entered.push_back(false);
  // Initialising before the tab is listed loads the controls, and m_entered stays false. As a
  // result, the first entry skips onSetActive and keeps those loaded values.
  page.onInit();
  m_tabs.pages.push_back({title.empty() ? page.caption() : std::move(title), &page.controls()});
  // The first page added is selected by force and marked entered, with no exchange.
  if (m_pages.size() == 1) selectPage(0, true);
  return true;
}

bool CDobTabCtrl::removePage(int index) {
  if (pageAt(index) == nullptr) return false;
  m_pages.erase(m_pages.begin() + index);
  m_entered.erase(m_entered.begin() + index);
  m_tabs.pages.erase(m_tabs.pages.begin() + index);
  // When the current tab was removed or is now past the end, it is moved to the last page, or to 0
  // when none are left.
  if (m_tabs.current >= pageCount()) m_tabs.current = pageCount() > 0 ? pageCount() - 1 : 0;
  return true;
}

bool CDobTabCtrl::selectPage(int index, bool force) {
  if (pageAt(index) == nullptr) return false;
  // A normal switch to the current tab succeeds at once; any other goes through the tab control's
  // select.
  if (!force) return index == m_tabs.current || m_tabs.select(index);
  // A forced switch runs no page exchange. It only records the previous tab and marks the target
  // entered.
  m_previous = m_tabs.current;
  m_tabs.current = index;
  m_entered[static_cast<std::size_t>(index)] = true;
  return true;
}

CSheetPage* CDobTabCtrl::pageAt(int index) const {
  return index >= 0 && index < pageCount() ? m_pages[static_cast<std::size_t>(index)] : nullptr;
}

int CDobTabCtrl::indexOfPage(const CSheetPage& page) const {
  for (int i = 0; i < pageCount(); ++i) {
    if (m_pages[static_cast<std::size_t>(i)] == &page) return i;
  }
  return -1;
}

// Stops at the first page that fails. That page is selected and given the focus it asked for, and
// the pages after it are not exchanged.
bool CDobTabCtrl::updatePages(bool save) {
  for (int i = 0; i < pageCount(); ++i) {
    CSheetPage& page = *m_pages[static_cast<std::size_t>(i)];
    if (!page.exchange(save)) {
      selectPage(i, true);
      passFocus(page);
      return false;
    }
  }
  return true;
}

bool CDobTabCtrl::exchangePage(CSheetPage& page, bool save) {
  const int index = indexOfPage(page);
  // A page that is not in this control counts as a success.
  if (index < 0 || page.exchange(save)) return true;
  selectPage(index, true);
  passFocus(page);
  return false;
}

bool CDobTabCtrl::leave(int index) {
  // The previous index is recorded before the check, even when leaving is refused.
  m_previous = index;
  CSheetPage* page = pageAt(index);
  if (page == nullptr || page->onKillActive()) return true;
  passFocus(*page);
  return false;
}

// The first entry finds the controls as the page's initialisation loaded them.
bool CDobTabCtrl::enter(int index) {
  CSheetPage* page = pageAt(index);
  if (page == nullptr) return false;
  const auto slot = static_cast<std::size_t>(index);
  // Reloading runs only from the second entry on, because initialisation already filled the
  // controls.
  if (m_entered[slot] && !page->onSetActive()) {
    passFocus(*page);
    return false;
  }
  m_entered[slot] = true;
  return true;
}

void CDobTabCtrl::passFocus(CSheetPage& page) {
  // Taking the request clears it, so one failure moves the focus only once.
  if (const std::optional<int> focus = page.takeFocusRequest()) m_owner.setFocusControl(*focus);
}

// --- CTabDlg ----------------------------------------------------------------------------------------------

CTabDlg::CTabDlg() = default;

bool CTabDlg::onCancel() {
  // Once an action has saved the configuration, cancelling always asks, modified or not.
  if (m_savedByAction) {
    return sheetMessage(dob::os::resourceString(kStrCancelAfterSave), MB_YESNO | MB_ICONWARNING) == IDYES;
  }
  if (!isModified()) return true;
  return sheetMessage(dob::os::resourceString(kStrCancelQuestion), MB_YESNO | MB_ICONWARNING) == IDYES;
}

DobDrvOperacje& CTabDlg::operations() {
  if (!m_operations) {
    // Without operations from the host, this throws a _com_error instead of returning.
    _com_issue_errorex(E_POINTER, IID_DobDrvOperacje, "Gospodarz nie udostępnił operacji sterownika.");
  }
  return *m_operations;
}

void CTabDlg::saveForAction() {
  if (m_configuration == nullptr || m_pageSet == nullptr) _com_issue_errorex(E_POINTER, IID_DobDrvOperacje);
  // The pages' fields go into the configuration before it is written. m_savedByAction is set only
  // when ZapiszWszystko succeeds.
  m_pageSet->savePages(*m_configuration, *this);
  if (!m_configuration->ZapiszWszystko()) {
    const std::string reason = m_configuration->OstatniBlad();
    _com_issue_errorex(E_FAIL, IID_DobDrvOperacje, reason.empty() ? "Nie udało się zapisać konfiguracji." : reason);
  }
  m_savedByAction = true;
}

void CTabDlg::runAction(const std::function<void()>& action) {
  // The sheet stays disabled while the action runs. Only _com_error is caught and reported, and
  // after that the controls are reloaded from the fields either way.
  m_enabled = false;
  try {
    action();
  } catch (const _com_error& error) {
    ReportComError(error);
  }
  loadExchange();
  m_enabled = true;
}

void CTabDlg::onCommand(int id) {
  switch (id) {
    case kCmdCheckConnection:
      // Checking the connection first needs a successful save exchange.
      if (saveExchange()) runAction([this] { checkConnection(); });
      break;
    case kCmdDetect:
      // Any answer other than No goes on, and every page is validated before the detection runs.
      if (sheetMessage(dob::os::resourceString(kStrDetectQuestion), MB_YESNO | MB_ICONQUESTION) != IDNO &&
          validatePages()) {
        runAction([this] { readParams(); });
      }
      break;
    case kCmdAutoConfigure:
      if (sheetMessage(dob::os::resourceString(kStrAutoConfigQuestion), MB_YESNO | MB_ICONQUESTION) != IDNO &&
          validatePages()) {
        runAction([this] { autoConfigure(); });
      }
      break;
    case kCmdConfigureProgram:
      // Configuring the program validates only the basic page.
      if (validateBasicPage()) runAction([this] { configureProgram(); });
      break;
    case kCmdPrint:
      if (saveExchange()) printFromSheet();
      break;
    case static_cast<int>(kCommandHelp):
      onHelp();
      break;
    default:
      break;
  }
}

}  // namespace dob::dialogs
