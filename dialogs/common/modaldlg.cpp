// The modal dialog base (see modaldlg.h).
#include "dialogs/common/modaldlg.h"

#include <mutex>
#include <utility>

namespace dob::dialogs {

namespace {

// The mutex and the help slot are function-local statics, so each is built on first use, whatever
// order the files are initialised in.
std::mutex& helpMutex() {
  static std::mutex mutex;
  return mutex;
}

ModalDialogHelp& helpSlot() {
  static ModalDialogHelp help;
  return help;
}

}  // namespace

ModalDialogHelp setModalDialogHelp(ModalDialogHelp help) {
  std::lock_guard lock(helpMutex());
  // The swap leaves the previous help in the parameter, and that is returned, so a caller can
  // later restore it.
  std::swap(helpSlot(), help);
  return help;
}

void CModalDlg::onHelp(unsigned long context) {
  m_helpOpened = true;
  ModalDialogHelp help;
  {
    std::lock_guard lock(helpMutex());
    // The help is copied under the lock and called after the lock is released, so a help that
    // installs another help does not deadlock.
    help = helpSlot();
  }
  if (help) help(context);
}

int CModalDlg::doModal() {
  onInitDialog();
  return dob::ui::runDialog(*this);
}

int CModalDlg::doModalFromTemplate() {
  try {
    if (controls().controls().empty()) return -1;
    return doModal();
  } catch (...) {
    return -1;
  }
}

}  // namespace dob::dialogs
