// The Qt form of a dialog model: widgets built from its control table and a binder between them.
//
// Layout: the controls of the dialog and of each group box stand one under another in the table's order, a
// caption beside its edit, combo, date or static text; group boxes nest; a tab set is a tab widget whose
// pages are laid out the same way; the IDOK, IDCANCEL and IDHELP buttons form the row at the bottom. Each
// widget of a control with an id is named "c<id>" (its caption label "l<id>").
//
// Binding: every user action on a widget goes to the form's DialogSession (the model's state changes, the
// control's handler runs), then every widget is set again from the model (texts, selections, enabled and
// visible), the focus moves where the model asked, and the dialog ends when the session has. Texts cross in
// code page 1250; a character outside it is refused with a message.
#pragma once

#include <QDialog>

#include <memory>

#include "platform/ui/dialog.h"

namespace dob::ui::qt {

class Binder;

class Form final : public QDialog {
public:
  explicit Form(DialogModel& dialog, QWidget* parent = nullptr);
  ~Form() override;

  // Runs the form modally; IDOK or IDCANCEL.
  int run();
  // Sets every widget from the model (after the model changed outside a user action).
  void refresh();
  DialogSession& session() { return *m_session; }
  // The widget of a control id ("c<id>"), or nullptr.
  QWidget* widget(int id) const;

  void accept() override;
  void reject() override;

private:
  friend class Binder;
  void afterAction();
  void addKeys(DialogModel& dialog);

  std::unique_ptr<DialogSession> m_session;
  std::unique_ptr<Binder> m_binder;
};

}  // namespace dob::ui::qt
