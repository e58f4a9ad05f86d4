// The modal dialog base of the configuration dialogs.
//
// A CModalDlg is a dialog model that remembers whether help was opened from it and is run modally by doModal
// (its initialisation, then the dialog runner). F1 and the help buttons go to the help of the module the
// dialog belongs to: each dialog library installs its own with setModalDialogHelp (this code is compiled into
// every dialog library separately, so each keeps its own).
#pragma once

#include <functional>

#include "platform/ui/dialog.h"

namespace dob::dialogs {

// The help button of the dialogs (IDHELP).
inline constexpr int kIdHelpButton = 9;

// Shows the help of a context (0: the module's help contents).
using ModalDialogHelp = std::function<void(unsigned long context)>;
// Installs the help of this module's dialogs; returns the one it replaces. Without one, help does nothing.
ModalDialogHelp setModalDialogHelp(ModalDialogHelp help);

class CModalDlg : public dob::ui::DialogModel {
public:
  // F1: the help-opened flag, then the help of the context.
  void onHelp(unsigned long context = 0);
  bool helpOpened() const { return m_helpOpened; }

  // Initialises the dialog, then shows it modally; IDOK or IDCANCEL.
  int doModal();
  // The same modal run from the dialog's template (its control table), for callers that take no exception: -1
  // when the dialog has no template (no control), or when its initialisation or the run throws.
  virtual int doModalFromTemplate();

protected:
  // Before the dialog shows (the template's initial state, the load exchange).
  virtual void onInitDialog() {}

private:
  bool m_helpOpened = false;
};

}  // namespace dob::dialogs
