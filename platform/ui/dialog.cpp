// Dialog sessions and the runner (see dialog.h).
#include "platform/ui/dialog.h"

#include <cstdio>
#include <mutex>

#include "platform/os/dynlib.h"
#include "platform/os/prompt.h"
#include "platform/text/codepage.h"
#include "platform/ui/graphical.h"

namespace dob::ui {

namespace {

// Both statics are built on first use, and the runner slot is only read or replaced while this
// mutex is held.
std::mutex& dialogRunnerMutex() {
  static std::mutex mutex;
  return mutex;
}

DialogRunner& dialogRunnerSlot() {
  static DialogRunner runner;
  return runner;
}

DialogRunner installedRunner() {
  std::lock_guard lock(dialogRunnerMutex());
  // The runner is copied under the lock and called after it is released, so a runner that calls
  // setDialogRunner does not block on the mutex.
  return dialogRunnerSlot();
}

}  // namespace

// --- DialogSession --------------------------------------------------------------------------------------

Control* DialogSession::usable(int id, ControlKind kind) {
  // A session that has a result refuses every action. Otherwise the control must exist, be of the
  // asked kind, have state, and be both enabled and visible.
  if (ended()) return nullptr;
  Control* control = m_dialog.controls().find(id);
  if (control == nullptr || control->kind != kind || control->state == nullptr) return nullptr;
  if (!control->state->enabled || !control->state->visible) return nullptr;
  return control;
}

void DialogSession::changed(Control& control) {
  if (control.onChange) control.onChange();
  // The end request is read after the handler runs, so a handler that ends the dialog sets the
  // result and every later action is refused.
  if (const std::optional<int> end = m_dialog.takeEndRequest()) m_result = *end;
}

bool DialogSession::type(int id, std::string text) {
  // An edit is tried first. An id that is not a usable edit falls through to an editable combo.
  if (Control* control = usable(id, ControlKind::Edit)) {
    EditBox& edit = control->as<EditBox>();
    if (edit.readOnly) return false;
    edit.text = std::move(text);
    changed(*control);
    return true;
  }
  Control* control = usable(id, ControlKind::Combo);
  if (control == nullptr || !control->as<ComboBox>().editable) return false;
  ComboBox& combo = control->as<ComboBox>();
  combo.selected = -1;
  // The match is case-sensitive, and the loop does not stop, so the last equal entry is selected.
  // Without a match the combo stays unselected and keeps only the typed text.
  for (std::size_t i = 0; i < combo.entries.size(); ++i) {
    if (combo.entries[i].text == text) combo.selected = static_cast<int>(i);
  }
  combo.text = std::move(text);
  changed(*control);
  return true;
}

bool DialogSession::choose(int id, int index) {
  // The same index means an entry of a combo, a page of a tab set (through TabSet::select and its
  // canLeave/canEnter questions) or the current row of a list, depending on the control's kind.
  if (Control* control = usable(id, ControlKind::Combo)) {
    ComboBox& combo = control->as<ComboBox>();
    if (index < 0 || index >= static_cast<int>(combo.entries.size())) return false;
    combo.select(index);
    changed(*control);
    return true;
  }
  if (Control* control = usable(id, ControlKind::Tabs)) {
    if (!control->as<TabSet>().select(index)) return false;
    changed(*control);
    return true;
  }
  if (Control* control = usable(id, ControlKind::List)) {
    CheckList& list = control->as<CheckList>();
    if (index < 0 || index >= static_cast<int>(list.rows.size())) return false;
    list.current = index;
    changed(*control);
    return true;
  }
  return false;
}

bool DialogSession::click(int id) {
  if (Control* control = usable(id, ControlKind::Check)) {
    CheckBox& box = control->as<CheckBox>();
    box.checked = !box.checked;
    changed(*control);
    return true;
  }
  if (Control* control = usable(id, ControlKind::Radio)) {
    // Clicking a radio that is already selected still runs onChange.
    control->as<RadioGroup>().selected = control->option;
    changed(*control);
    return true;
  }
  return false;
}

bool DialogSession::setCheck(int id, bool checked) {
  Control* control = usable(id, ControlKind::Check);
  if (control == nullptr) return false;
  // A box already in the wanted state succeeds without running onChange.
  if (control->as<CheckBox>().checked == checked) return true;
  return click(id);
}

bool DialogSession::checkRow(int id, int row, bool checked) {
  Control* control = usable(id, ControlKind::List);
  if (control == nullptr || !control->as<CheckList>().toggle(row, checked)) return false;
  changed(*control);
  return true;
}

bool DialogSession::dropDown(int id) {
  Control* control = usable(id, ControlKind::Combo);
  if (control == nullptr) return false;
  // Only onDropDown runs; onChange does not, and no end request is taken.
  if (control->as<ComboBox>().onDropDown) control->as<ComboBox>().onDropDown();
  return true;
}

bool DialogSession::activateRow(int id, int row) {
  Control* control = usable(id, ControlKind::List);
  if (control == nullptr) return false;
  CheckList& list = control->as<CheckList>();
  if (row < 0 || row >= static_cast<int>(list.rows.size())) return false;
  list.current = row;
  // onActivate runs instead of onChange, but an end request it makes is still taken.
  if (list.onActivate) list.onActivate(row);
  if (const std::optional<int> end = m_dialog.takeEndRequest()) m_result = *end;
  return true;
}

bool DialogSession::nextPage(int id) {
  Control* control = usable(id, ControlKind::Tabs);
  if (control == nullptr || !control->as<TabSet>().next()) return false;
  changed(*control);
  return true;
}

bool DialogSession::previousPage(int id) {
  Control* control = usable(id, ControlKind::Tabs);
  if (control == nullptr || !control->as<TabSet>().previous()) return false;
  changed(*control);
  return true;
}

bool DialogSession::setDate(int id, std::chrono::year_month_day date) {
  Control* control = usable(id, ControlKind::Date);
  if (control == nullptr || !control->as<DatePicker>().set(date)) return false;
  changed(*control);
  return true;
}

bool DialogSession::press(int id) {
  Control* control = usable(id, ControlKind::Button);
  if (control == nullptr) return false;
  // A button's own handler takes precedence. Without one, only IDOK and IDCANCEL act, through
  // confirm and cancel; any other button does nothing but still reports success.
  if (control->onChange) {
    changed(*control);
  } else if (id == IDOK) {
    confirm();
  } else if (id == IDCANCEL) {
    cancel();
  }
  return true;
}

void DialogSession::confirm() {
  if (ended()) return;
  // When onOk refuses, the dialog stays open unless the model asked for some other end.
  if (m_dialog.onOk()) {
    m_result = IDOK;
  } else if (const std::optional<int> end = m_dialog.takeEndRequest()) {
    m_result = *end;
  }
}

void DialogSession::cancel() {
  if (ended()) return;
  if (m_dialog.onCancel()) {
    m_result = IDCANCEL;
  } else if (const std::optional<int> end = m_dialog.takeEndRequest()) {
    m_result = *end;
  }
}

// A session that never ended reports IDCANCEL.
int DialogSession::result() const { return m_result.value_or(IDCANCEL); }

// --- running ----------------------------------------------------------------------------------------------

DialogRunner setDialogRunner(DialogRunner runner) {
  std::lock_guard lock(dialogRunnerMutex());
  // The previous runner is returned, so a caller can reinstall it afterwards.
  return std::exchange(dialogRunnerSlot(), std::move(runner));
}

bool canShowDialogs() { return installedRunner() != nullptr || graphicalLayer() != nullptr; }

int runDialogFrom(DialogModel& dialog, const void* callerModule) {
  // The order is: an installed runner, then the graphical layer, then a message on standard error
  // with IDCANCEL.
  if (const DialogRunner runner = installedRunner()) return runner(dialog);
  if (GraphicalLayer* layer = graphicalLayer()) {
    // keepModuleLoaded runs with the caller's module before the dialog is shown.
    dob::os::keepModuleLoaded(callerModule);
    return layer->runDialog(dialog);
  }
  // Standard error takes UTF-8.
  const std::string line =
      dob::text::cp1250ToUtf8(dialog.title()) + ": okno nie może być wyświetlone (brak ekranu); wybrano Anuluj.\n";
  // The line is written as raw bytes and flushed at once.
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  return IDCANCEL;
}

}  // namespace dob::ui
