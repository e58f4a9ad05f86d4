// The modal dialog base, the tab control and the sheet base of the configuration dialogs.
//
// CModalDlg (dialogs/common) is the modal dialog base. CDobTabCtrl keeps the pages of a sheet in
// tab order over a TabSet: leaving a page runs its save exchange and entering one refreshes it, either of which
// may refuse the change; Ctrl+Tab and Ctrl+Shift+Tab (and Ctrl+Page Down / Up) move through the pages and wrap.
// CTabDlg is a sheet: its page mask, the configuration, the driver's operations and the page set, the actions
// a sheet offers, its commands and its Cancel.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dialogs/common/modaldlg.h"
#include "dialogs/universal/sheetpage.h"
#include "framework/config/configuf.h"
#include "interfaces/idobuf.h"
#include "platform/com/comptr.h"
#include "platform/ui/dialog.h"

namespace dob::dialogs {

// Commands of the sheet.
inline constexpr int kCmdCheckConnection = 3600;
inline constexpr int kCmdDetect = 3602;
inline constexpr int kCmdConfigureProgram = 3603;
inline constexpr int kCmdAutoConfigure = 3667;
inline constexpr int kCmdPrint = 3651;
inline constexpr int kIdTabs = 3611;

inline constexpr unsigned kStrCancelQuestion = 624;     // "Przerwać edycję bez zapisywania zmian?"
inline constexpr unsigned kStrDetectQuestion = 647;
inline constexpr unsigned kStrAutoConfigQuestion = 648;
inline constexpr unsigned kStrCancelAfterSave = 662;    // the changes a driver action saved stay saved

class CDobTabCtrl {
public:
  // Messages of refused changes ask `owner` to move the focus.
  explicit CDobTabCtrl(dob::ui::DialogModel& owner);
  CDobTabCtrl(const CDobTabCtrl&) = delete;
  CDobTabCtrl& operator=(const CDobTabCtrl&) = delete;

  dob::ui::TabSet& tabs() { return m_tabs; }

  // Adds a page at the end (its initialisation runs); the first page is selected. The tab title is the one
  // given, else the page's caption.
  bool addPage(CSheetPage& page, std::string title = {});
  bool removePage(int index);
  // Without force, the current page stays as it is; with force, the page is selected without asking.
  bool selectPage(int index, bool force);
  bool selectPageOf(const CSheetPage& page, bool force) { return selectPage(indexOfPage(page), force); }
  CSheetPage* pageAt(int index) const;
  int indexOfPage(const CSheetPage& page) const;
  CSheetPage* activePage() const { return pageAt(m_tabs.current); }
  int pageCount() const { return static_cast<int>(m_pages.size()); }

  // Runs every page's exchange in tab order; the first failure selects that page (forced) and answers false.
  bool updatePages(bool save);
  // One page's exchange when the page is on the sheet (true when it is not); a failure selects the page
  // (forced) and passes its focus request on.
  bool exchangePage(CSheetPage& page, bool save);
  // Ctrl+Tab / Ctrl+Page Down and Ctrl+Shift+Tab / Ctrl+Page Up: through the veto, wrapping round.
  bool nextPage() { return m_tabs.next(); }
  bool previousPage() { return m_tabs.previous(); }
  // The tab index current when the last change of tab began.
  int previousSelection() const { return m_previous; }

private:
  bool leave(int index);
  bool enter(int index);
  void passFocus(CSheetPage& page);

  dob::ui::DialogModel& m_owner;
  dob::ui::TabSet m_tabs;
  std::vector<CSheetPage*> m_pages;
  std::vector<bool> m_entered;
  int m_previous = 0;  // per control: two sheets open at once each keep their own
};

class CTabDlg;

// Copies the configuration into the sheet's pages and back, and prints it.
class CPageSet {
public:
  virtual ~CPageSet() = default;
  virtual void loadPages(IConfigForDialog& configuration, CTabDlg& sheet) = 0;
  virtual void savePages(IConfigForDialog& configuration, CTabDlg& sheet) = 0;
  virtual bool printPages(int32_t mask) = 0;
};

class CTabDlg : public CModalDlg {
public:
  CTabDlg();

  virtual void setPageMask(int32_t mask) { m_mask = mask; }
  virtual int32_t getPageMask() const { return m_mask; }
  virtual void checkConnection() {}
  virtual void printFromSheet() {}
  virtual bool validatePages() { return false; }
  virtual bool validateBasicPage() { return false; }
  virtual void autoConfigure() {}
  virtual void readParams() {}
  virtual void configureProgram() {}
  virtual bool isModified() { return true; }

  // The whole save exchange (OK), and the load exchange of every page.
  virtual bool saveExchange() = 0;
  virtual bool loadExchange() = 0;

  // What the sheet works on, set before it runs (none of them owned).
  void attach(IConfigForDialog* configuration, dob::com::ComPtr<DobDrvOperacje> operations, CPageSet* pages) {
    m_configuration = configuration;
    m_operations = std::move(operations);
    m_pageSet = pages;
  }
  IConfigForDialog* configuration() const { return m_configuration; }

  // A command of the sheet or of a page's button (3600, 3602, 3603, 3667, 3651, help).
  void onCommand(int id);
  // False while a driver action runs.
  bool enabled() const { return m_enabled; }
  // True once a driver action wrote the configuration to the host.
  bool savedByAction() const { return m_savedByAction; }

  bool onOk() override { return saveExchange(); }
  // With edits, asks 624 and cancels on Yes; after a driver action saved, says so in the question.
  bool onCancel() override;

protected:
  // The driver's operations; a missing one is a COM failure the command handler reports.
  DobDrvOperacje& operations();
  // Saves the pages into the configuration and the configuration to the host (a failure raises); a sheet
  // over a configuration of its own kind does it its way.
  virtual void saveForAction();
  // Runs a driver action with the sheet disabled: a COM failure is reported; the pages are reloaded and the
  // sheet enabled again on every path.
  void runAction(const std::function<void()>& action);

  int32_t m_mask = 0xFFFF;
  IConfigForDialog* m_configuration = nullptr;
  dob::com::ComPtr<DobDrvOperacje> m_operations;
  CPageSet* m_pageSet = nullptr;
  bool m_enabled = true;
  bool m_savedByAction = false;
};

}  // namespace dob::dialogs
