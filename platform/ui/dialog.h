// Modal dialogs as models, and how they are shown.
//
// A dialog is a DialogModel: its title, its control table, and what OK and Cancel do. runDialog shows it
// modally and answers IDOK or IDCANCEL: through a runner a test installed (which scripts the user with a
// DialogSession), else through the graphical layer when a display is present, else not at all: without a
// display the dialog answers IDCANCEL and says so in one line on standard error, so a host never waits on a
// window nobody can see, and never aborts.
//
// A DialogSession is one run of a dialog: the user's actions applied to the model the way the graphical form
// applies them (the control's state changes, then its handler runs; OK and Cancel ask the model). The Qt form
// drives one from its widgets; tests drive one directly.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "platform/ui/controltable.h"

namespace dob::ui {

class DialogModel {
public:
  virtual ~DialogModel() = default;

  // The window title (code page 1250).
  virtual std::string title() const = 0;
  virtual ControlTable& controls() = 0;
  // The user confirmed (the IDOK button or Enter): true ends the dialog with IDOK; false keeps it open (the
  // model told the user why, and may ask for the focus with setFocusControl).
  virtual bool onOk() { return true; }
  // The user cancelled (the IDCANCEL button, Escape, closing the window): true ends it with IDCANCEL.
  virtual bool onCancel() { return true; }

  // A handler ends the dialog with a result, or moves the focus to a control.
  void endDialog(int result) { m_end = result; }
  void setFocusControl(int id) { m_focus = id; }
  std::optional<int> takeEndRequest() { return std::exchange(m_end, std::nullopt); }
  std::optional<int> takeFocusRequest() { return std::exchange(m_focus, std::nullopt); }

private:
  std::optional<int> m_end;
  std::optional<int> m_focus;
};

class DialogSession {
public:
  explicit DialogSession(DialogModel& dialog) : m_dialog(dialog) {}

  DialogModel& dialog() { return m_dialog; }
  // Each action answers whether the control took it: false for a control that is missing, hidden, disabled,
  // of another kind, or that refused the value (a date out of range, a vetoed check mark or page).
  // An edit's text, or an editable combo's (which then selects the entry of exactly that text, if any).
  bool type(int id, std::string text);
  // A combo's entry, a tab set's page, a list's current row.
  bool choose(int id, int index);
  // A check box, or a radio button (checked is true).
  bool click(int id);
  bool setCheck(int id, bool checked);
  bool checkRow(int id, int row, bool checked);
  // A combo's list about to open: its onDropDown runs.
  bool dropDown(int id);
  // A list's row opened (double click): the row becomes current, then the list's onActivate runs.
  bool activateRow(int id, int row);
  // The next or previous page of a tab set (Ctrl+Tab, Ctrl+Shift+Tab), wrapping round, through its veto.
  bool nextPage(int id);
  bool previousPage(int id);
  bool setDate(int id, std::chrono::year_month_day date);
  // A button: its handler, or for IDOK and IDCANCEL the model's onOk and onCancel.
  bool press(int id);
  // Enter and Escape (and closing the window) without a button of that id.
  void confirm();
  void cancel();

  bool ended() const { return m_result.has_value(); }
  // IDOK or IDCANCEL once ended; IDCANCEL before.
  int result() const;
  // The control the model asked the focus for, once.
  std::optional<int> takeFocusRequest() { return m_dialog.takeFocusRequest(); }

private:
  Control* usable(int id, ControlKind kind);
  void changed(Control& control);

  DialogModel& m_dialog;
  std::optional<int> m_result;
};

using DialogRunner = std::function<int(DialogModel&)>;
// Installs the runner of every dialog of the process (tests script the user with one); returns the one it
// replaces; an empty runner restores the default.
DialogRunner setDialogRunner(DialogRunner runner);

// True when runDialog would show the dialog: a runner is installed or the graphical layer can start.
bool canShowDialogs();

// Shows a dialog modally; IDOK or IDCANCEL. `callerModule` is an address in the module whose code the dialog
// calls back: that module stays loaded from then on when the graphical layer shows it (its widgets call the
// module's handlers).
int runDialogFrom(DialogModel& dialog, const void* callerModule);

namespace detail {
// Hidden visibility: one per shared library (and program), so its address names the module that uses it.
__attribute__((visibility("hidden"))) inline const char moduleAnchor = 0;
}  // namespace detail

inline int runDialog(DialogModel& dialog) { return runDialogFrom(dialog, &detail::moduleAnchor); }

}  // namespace dob::ui
