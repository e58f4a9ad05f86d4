// The Qt form of a dialog model (see form.h).
#include "platform/ui/qt/form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QShortcut>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <vector>

#include "platform/os/prompt.h"
#include "platform/ui/qt/text.h"

namespace dob::ui::qt {

namespace {

// Builds a Qt dialog from a DialogModel's control table and keeps the two in step. Binder makes
// one widget per control and records it, with its control and caption, in m_bound. It wires each
// widget's signals to a DialogSession call through user(), which does nothing while refresh copies
// the model into the widgets. Form owns the session and the binder. Every user action, shortcut,
// accept or reject ends in afterAction, which refreshes every widget, moves focus when the session
// asks for it, and closes the dialog with the session's result once the session has ended. kIdHelp
// is treated as a closing button id alongside IDOK and IDCANCEL.
constexpr int kIdHelp = 9;

// For example, prefix "c" and id 12 give "c12" for a control's widget, and "l12" names its
// caption.
QString widgetName(const char* prefix, int id) { return QString::fromLatin1(prefix) + QString::number(id); }

// Closing buttons go into the bottom button row rather than into the form's rows, but only at the
// top level.
bool isClosingButton(const Control& control) {
  return control.kind == ControlKind::Button &&
         (control.id == IDOK || control.id == IDCANCEL || control.id == kIdHelp);
}

// Month and day pass through unsigned because chrono's month and day types only convert to
// unsigned.
QDate toQDate(std::chrono::year_month_day date) {
  return QDate(static_cast<int>(date.year()), static_cast<int>(static_cast<unsigned>(date.month())),
               static_cast<int>(static_cast<unsigned>(date.day())));
}

std::chrono::year_month_day fromQDate(QDate date) {
  return std::chrono::year_month_day{std::chrono::year{date.year()}, std::chrono::month{static_cast<unsigned>(date.month())},
                                     std::chrono::day{static_cast<unsigned>(date.day())}};
}

// A combo that tells before its list opens (the handler may fill the list first).
class DropDownCombo final : public QComboBox {
public:
  explicit DropDownCombo(std::function<void()> beforeShow) : m_beforeShow(std::move(beforeShow)) {}
  // The handler runs before the popup opens, so entries the session adds during dropDown have
  // already been refreshed into the list when it appears.
  void showPopup() override {
    if (m_beforeShow) m_beforeShow();
    QComboBox::showPopup();
  }

private:
  std::function<void()> m_beforeShow;
};

// A list whose columns share its width evenly when its model asks for it, each time the list is laid out or its
// columns change (a divider the user drags stays where it is until then).
class CheckListView final : public QTreeWidget {
public:
  explicit CheckListView(const CheckList& model) : m_model(model) {}

  void spreadColumns() {
    if (!m_model.evenColumns || columnCount() == 0) return;
    // Every column but the last gets an even share, and the last takes whatever remains. For
    // example, a 300-pixel viewport with 3 columns gives 100 and 100, and the last column gets the
    // rest.
    const int width = viewport()->width() / columnCount();
    for (int column = 0; column + 1 < columnCount(); ++column) setColumnWidth(column, width);
  }

  // Wide enough that its even share holds every column's texts, the header's too.
  QSize sizeHint() const override {
    QSize hint = QTreeWidget::sizeHint();
    if (!m_model.evenColumns || columnCount() == 0) return hint;
    int widest = 0;
    for (int column = 0; column < columnCount(); ++column) {
      widest = std::max({widest, sizeHintForColumn(column), header()->sectionSizeHint(column)});
    }
    // For example, a widest need of 80 over 3 columns, a frame of 1 and a scroll bar 16 wide needs
    // 240 + 2 + 16 = 258 pixels.
    const int needed = widest * columnCount() + 2 * frameWidth() + verticalScrollBar()->sizeHint().width();
    hint.setWidth(std::max(hint.width(), needed));
    return hint;
  }

protected:
  void resizeEvent(QResizeEvent* event) override {
    QTreeWidget::resizeEvent(event);
    // The columns are spread after the base class has resized, so the viewport width used is the
    // new one.
    spreadColumns();
  }

private:
  // This holds a reference into the dialog model, so the model must outlive the view.
  const CheckList& m_model;
};

QStringList rowTexts(const CheckList::Row& row) {
  QStringList texts;
  for (const std::string& text : row.texts) texts << fromCp1250(text);
  return texts;
}

}  // namespace

// Builds the widgets of a control table and keeps them and the model in step.
class Binder {
public:
  // Both references point to objects the Form holds or was given, and the control pointers in
  // m_bound point into the model's tables.
  Binder(Form& form, DialogModel& dialog) : m_form(form), m_dialog(dialog) {}

  // The stretch added first pushes the closing buttons to the right. linkAccessKeys runs last
  // because it needs every widget already in m_bound.
  void build() {
    auto* layout = new QVBoxLayout(&m_form);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buildTable(m_dialog.controls(), layout, 0, buttons);
    layout->addStretch(1);
    layout->addLayout(buttons);
    linkAccessKeys();
  }

  void refresh() {
    // While this is set, user() drops every signal, so copying the model into the widgets never
    // writes back through the session; this guard works alongside the per-widget signal blockers.
    m_refreshing = true;
    m_form.setWindowTitle(fromCp1250(m_dialog.title()));
    for (Bound& bound : m_bound) refreshOne(bound);
    m_refreshing = false;
  }

  // Pages may share ids: the widget on the page shown comes first.
  QWidget* widget(int id) const {
    // When several controls share an id, the visible widget is returned; otherwise the first
    // hidden one is returned, or null if no control has that id.
    QWidget* hidden = nullptr;
    for (const Bound& bound : m_bound) {
      if (bound.control->id != id) continue;
      if (bound.widget->isVisibleTo(&m_form)) return bound.widget;
      if (hidden == nullptr) hidden = bound.widget;
    }
    return hidden;
  }

private:
  struct Bound {
    Control* control;
    QWidget* widget;
    QLabel* caption;  // the label beside it, if any
  };

  // A user action: applied through the session unless the form is being set from the model.
  template <class Action>
  void user(Action action) {
    // Actions are dropped while refreshing, so a widget changed by refresh never sends its new
    // value back to the session.
    if (m_refreshing) return;
    action(m_form.session());
    // afterAction refreshes the whole form and may close it.
    m_form.afterAction();
  }

  void buildTable(ControlTable& table, QVBoxLayout* layout, int group, QHBoxLayout* buttons) {
    // Consecutive plain controls share one form layout. A group, tab set or list resets rows to
    // null, so the controls after it start a new form layout below it.
    QFormLayout* rows = nullptr;
    for (Control& control : table.controls()) {
      // Only controls of the group being built are placed here. A group box recurses over the same
      // table with its own id, and the top level uses group 0.
      if (control.group != group) continue;
      // buttons is null inside groups and tab pages, so closing buttons there stay in their rows.
      if (buttons != nullptr && isClosingButton(control)) {
        buttons->addWidget(add(control, makeWidget(control), nullptr));
        continue;
      }
      if (control.kind == ControlKind::Group || control.kind == ControlKind::Tabs || control.kind == ControlKind::List) {
        rows = nullptr;
        layout->addWidget(add(control, makeWidget(control), nullptr));
        if (control.kind == ControlKind::Group) {
          // add has just pushed this group's box, so it is the last entry in m_bound.
          auto* box = static_cast<QGroupBox*>(m_bound.back().widget);
          auto* inner = new QVBoxLayout(box);
          buildTable(table, inner, control.id, nullptr);
        }
        continue;
      }
      if (rows == nullptr) {
        rows = new QFormLayout;
        layout->addLayout(rows);
      }
      QWidget* widget = makeWidget(control);
      // These stand beside their caption (an empty one keeps them in the column of the others).
      const bool captioned = control.kind == ControlKind::Text || control.kind == ControlKind::Edit ||
                             control.kind == ControlKind::Combo || control.kind == ControlKind::Date;
      if (captioned) {
        auto* caption = new QLabel(fromCp1250(control.caption));
        caption->setBuddy(widget);
        // Only controls with a nonzero id get named captions.
        if (control.id != 0) caption->setObjectName(widgetName("l", control.id));
        rows->addRow(caption, widget);
        add(control, widget, caption);
      } else {
        rows->addRow(widget);
        add(control, widget, nullptr);
      }
    }
  }

  // A static text that marks an access key with '&' labels the control after it, as a caption does: the key moves
  // there, and the '&' shows as the key's underline, never as itself.
  void linkAccessKeys() {
    // The loop walks m_bound in build order. For example, a text marked "&Name" followed by a
    // plain label and then an edit box gets the edit box as its buddy, because the label takes no
    // tab focus.
    for (std::size_t i = 0; i < m_bound.size(); ++i) {
      const Control& control = *m_bound[i].control;
      if (control.kind != ControlKind::Text || !control.as<StaticText>().accessKey) continue;
      for (std::size_t next = i + 1; next < m_bound.size(); ++next) {
        if ((m_bound[next].widget->focusPolicy() & Qt::TabFocus) == 0) continue;
        static_cast<QLabel*>(m_bound[i].widget)->setBuddy(m_bound[next].widget);
        break;
      }
    }
  }

  QWidget* add(Control& control, QWidget* widget, QLabel* caption) {
    // Controls with id 0 get no object name.
    if (control.id != 0) widget->setObjectName(widgetName("c", control.id));
    m_bound.push_back({&control, widget, caption});
    return widget;
  }

  QWidget* makeWidget(Control& control) {
    const int id = control.id;
    switch (control.kind) {
      case ControlKind::Group:
        return new QGroupBox(fromCp1250(control.caption));
      case ControlKind::Label:
        return new QLabel(fromCp1250(control.caption));
      case ControlKind::Text: {
        // A static text's content comes from refresh, not from its caption.
        auto* label = new QLabel;
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        return label;
      }
      case ControlKind::Edit:
        return makeEdit(control);
      case ControlKind::Combo:
        return makeCombo(control);
      case ControlKind::Check: {
        auto* box = new QCheckBox(fromCp1250(control.caption));
        QObject::connect(box, &QCheckBox::clicked, box,
                         [this, id](bool checked) { user([&](DialogSession& s) { s.setCheck(id, checked); }); });
        return box;
      }
      case ControlKind::Radio: {
        auto* button = new QRadioButton(fromCp1250(control.caption));
        button->setAutoExclusive(false);  // the model decides which one is checked
        QObject::connect(button, &QRadioButton::clicked, button,
                         [this, id] { user([&](DialogSession& s) { s.click(id); }); });
        return button;
      }
      case ControlKind::Date: {
        auto* edit = new QDateEdit;
        edit->setCalendarPopup(true);
        // dateChanged also fires when refresh sets the date, but the signal blocker and
        // m_refreshing both stop that from reaching the session.
        QObject::connect(edit, &QDateEdit::dateChanged, edit, [this, id](QDate date) {
          user([&](DialogSession& s) { s.setDate(id, fromQDate(date)); });
        });
        return edit;
      }
      case ControlKind::List:
        return makeList(control);
      case ControlKind::Button: {
        auto* button = new QPushButton(fromCp1250(control.caption));
        // Turning off auto-default keeps Enter from pressing whichever button has focus, so the
        // only default button is OK.
        button->setAutoDefault(false);
        if (id == IDOK) button->setDefault(true);
        QObject::connect(button, &QPushButton::clicked, button,
                         [this, id] { user([&](DialogSession& s) { s.press(id); }); });
        return button;
      }
      case ControlKind::Tabs:
        return makeTabs(control);
    }
    return new QWidget;
  }

  // What the user types goes to the session; a character outside code page 1250 is refused with a message.
  void wireTyping(QLineEdit* edit, int id, bool digitsOnly) {
    // The validator is parented to the edit and is deleted with it.
    auto* validator = new Cp1250Validator(digitsOnly, edit);
    edit->setValidator(validator);
    QObject::connect(edit, &QLineEdit::textEdited, edit, [this, id](const QString& text) {
      // Text that cannot be converted to code page 1250 is not sent to the session.
      if (const std::optional<std::string> bytes = toCp1250(text)) user([&](DialogSession& s) { s.type(id, *bytes); });
    });
    // inputRejected fires when the validator refuses a keystroke, and the character it recorded is
    // then reported.
    QObject::connect(edit, &QLineEdit::inputRejected, edit, [this, validator] { refusedCharacter(*validator); });
  }

  QWidget* makeEdit(Control& control) {
    auto* edit = new QLineEdit;
    wireTyping(edit, control.id, control.as<EditBox>().digitsOnly);
    return edit;
  }

  QWidget* makeCombo(Control& control) {
    const int id = control.id;
    auto* combo = new DropDownCombo([this, id] { user([&](DialogSession& s) { s.dropDown(id); }); });
    combo->setEditable(control.as<ComboBox>().editable);
    // Typed text is never added to the list, because the model owns the entries.
    combo->setInsertPolicy(QComboBox::NoInsert);
    QObject::connect(combo, &QComboBox::activated, combo,
                     [this, id](int index) { user([&](DialogSession& s) { s.choose(id, index); }); });
    // Only an editable combo has a line edit, and typing in it reaches the session the same way
    // typing in an edit box does.
    if (QLineEdit* edit = combo->lineEdit()) wireTyping(edit, id, false);
    return combo;
  }

  QWidget* makeList(Control& control) {
    const int id = control.id;
    auto* list = new CheckListView(control.as<CheckList>());
    list->setRootIsDecorated(false);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setAllColumnsShowFocus(true);
    QObject::connect(list, &QTreeWidget::itemChanged, list, [this, id, list](QTreeWidgetItem* item, int column) {
      // Only the check box in column 0 reports a check.
      if (column != 0) return;
      const int row = list->indexOfTopLevelItem(item);
      const bool checked = item->checkState(0) == Qt::Checked;
      user([&](DialogSession& s) { s.checkRow(id, row, checked); });
    });
    QObject::connect(list, &QTreeWidget::currentItemChanged, list, [this, id, list](QTreeWidgetItem* item) {
      // The current item becomes null when the list is cleared, and that change is ignored.
      if (item == nullptr) return;
      const int row = list->indexOfTopLevelItem(item);
      user([&](DialogSession& s) { s.choose(id, row); });
    });
    QObject::connect(list, &QTreeWidget::itemDoubleClicked, list, [this, id, list](QTreeWidgetItem* item) {
      const int row = list->indexOfTopLevelItem(item);
      user([&](DialogSession& s) { s.activateRow(id, row); });
    });
    // A divider dragged past the list's limits stops at them.
    const CheckList* model = &control.as<CheckList>();
    QHeaderView* header = list->header();
    QObject::connect(header, &QHeaderView::sectionResized, header, [list, model](int column, int, int width) {
      const int clamped = model->clampColumnWidth(width, list->viewport()->width());
      // resizeSection emits sectionResized again with the clamped width, which then matches its
      // own clamp and stops the loop.
      if (clamped != width) list->header()->resizeSection(column, clamped);
    });
    return list;
  }

  QWidget* makeTabs(Control& control) {
    const int id = control.id;
    auto* tabs = new QTabWidget;
    for (TabSet::Page& page : control.as<TabSet>().pages) {
      auto* widget = new QWidget;
      auto* layout = new QVBoxLayout(widget);
      // A page's table is built from group 0 and without a button row, so its closing buttons stay
      // on the page.
      if (page.controls != nullptr) buildTable(*page.controls, layout, 0, nullptr);
      layout->addStretch(1);
      tabs->addTab(widget, fromCp1250(page.title));
    }
    QObject::connect(tabs, &QTabWidget::currentChanged, tabs,
                     [this, id](int index) { user([&](DialogSession& s) { s.choose(id, index); }); });
    return tabs;
  }

  void refusedCharacter(Cp1250Validator& validator) {
    const QString character = validator.takeRefusedCharacter();
    // The text is empty when the validator recorded no refused character.
    if (character.isEmpty()) return;
    dob::os::showPrompt(outsideCodePageMessage(character), m_dialog.title(), MB_OK | MB_ICONEXCLAMATION);
  }

  void refreshOne(Bound& bound) {
    const Control& control = *bound.control;
    QWidget* widget = bound.widget;
    // The blocker silences this widget's signals until the end of the scope, so setters such as
    // setChecked emit nothing.
    const QSignalBlocker blocker(widget);
    // A control without a state keeps its current enabled and visible settings.
    if (control.state != nullptr) {
      widget->setEnabled(control.state->enabled);
      widget->setVisible(control.state->visible);
      if (bound.caption != nullptr) {
        bound.caption->setEnabled(control.state->enabled);
        bound.caption->setVisible(control.state->visible);
      }
    }
    switch (control.kind) {
      case ControlKind::Group:
        if (control.state != nullptr) static_cast<QGroupBox*>(widget)->setTitle(fromCp1250(control.as<StaticText>().text));
        break;
      case ControlKind::Text:
        static_cast<QLabel*>(widget)->setText(fromCp1250(control.as<StaticText>().text));
        break;
      case ControlKind::Edit:
        refreshEdit(static_cast<QLineEdit*>(widget), control.as<EditBox>());
        break;
      case ControlKind::Combo:
        refreshCombo(static_cast<QComboBox*>(widget), control.as<ComboBox>());
        break;
      case ControlKind::Check:
        static_cast<QCheckBox*>(widget)->setChecked(control.as<CheckBox>().checked);
        break;
      case ControlKind::Radio:
        // A radio button is checked exactly when its group's selection equals this control's
        // option.
        static_cast<QRadioButton*>(widget)->setChecked(control.as<RadioGroup>().selected == control.option);
        break;
      case ControlKind::Date: {
        auto* edit = static_cast<QDateEdit*>(widget);
        const DatePicker& picker = control.as<DatePicker>();
        edit->setDisplayFormat(QString::fromLatin1(picker.format.c_str()));
        // The range is set before the date so that the value is checked against the new range.
        edit->setDateRange(toQDate(picker.minimum), toQDate(picker.maximum));
        edit->setDate(toQDate(picker.value));
        break;
      }
      case ControlKind::List:
        refreshList(static_cast<CheckListView*>(widget), control.as<CheckList>());
        break;
      case ControlKind::Tabs:
        static_cast<QTabWidget*>(widget)->setCurrentIndex(control.as<TabSet>().current);
        break;
      case ControlKind::Label:
      case ControlKind::Button:
        break;
    }
  }

  static void refreshEdit(QLineEdit* edit, const EditBox& model) {
    const QString text = fromCp1250(model.text);
    // The text is replaced only when it differs, so refreshing does not reset the cursor while the
    // user types.
    if (edit->text() != text) edit->setText(text);
    edit->setReadOnly(model.readOnly);
    // A maximum length of zero or less means the model sets no limit, and the edit then gets
    // 32767, QLineEdit's default maximum.
    edit->setMaxLength(model.maxLength > 0 ? static_cast<int>(model.maxLength) : 32767);
    edit->setAlignment(model.rightAligned ? Qt::AlignRight : Qt::AlignLeft);
    edit->setEchoMode(model.masked ? QLineEdit::Password : QLineEdit::Normal);
  }

  static void refreshCombo(QComboBox* combo, const ComboBox& model) {
    // The line edit is a separate widget, and the blocker set on the combo in refreshOne does not
    // cover it.
    if (combo->lineEdit() != nullptr) combo->lineEdit()->blockSignals(true);
    // Items are rebuilt only when the count or any text differs.
    bool same = combo->count() == static_cast<int>(model.entries.size());
    for (int i = 0; same && i < combo->count(); ++i) {
      same = combo->itemText(i) == fromCp1250(model.entries[static_cast<std::size_t>(i)].text);
    }
    if (!same) {
      combo->clear();
      for (const ComboBox::Entry& entry : model.entries) combo->addItem(fromCp1250(entry.text));
    }
    combo->setCurrentIndex(model.selected);
    // With no entry selected, an editable combo shows the model's typed text.
    if (model.editable && model.selected < 0) combo->setEditText(fromCp1250(model.text));
    if (combo->lineEdit() != nullptr) combo->lineEdit()->blockSignals(false);
  }

  static void refreshList(CheckListView* list, const CheckList& model) {
    // Headers are set only when the column count changes and the model has columns. Setting them
    // changes the size hint, hence updateGeometry.
    if (list->columnCount() != static_cast<int>(model.columns.size()) && !model.columns.empty()) {
      QStringList headers;
      for (const std::string& column : model.columns) headers << fromCp1250(column);
      list->setHeaderLabels(headers);
      list->spreadColumns();
      list->updateGeometry();  // its size hint follows its texts
    }
    bool same = list->topLevelItemCount() == static_cast<int>(model.rows.size());
    for (int i = 0; same && i < list->topLevelItemCount(); ++i) {
      const QTreeWidgetItem* item = list->topLevelItem(i);
      const QStringList texts = rowTexts(model.rows[static_cast<std::size_t>(i)]);
      // Only texts are compared here; check states are copied separately for every row below.
      for (int column = 0; same && column < texts.size(); ++column) same = item->text(column) == texts[column];
    }
    if (!same) {
      list->clear();
      for (const CheckList::Row& row : model.rows) {
        auto* item = new QTreeWidgetItem(list, rowTexts(row));
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
      }
      list->updateGeometry();
    }
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
      // Check states are always copied from the model, and the blocker in refreshOne keeps
      // itemChanged from firing.
      list->topLevelItem(i)->setCheckState(0, model.rows[static_cast<std::size_t>(i)].checked ? Qt::Checked : Qt::Unchecked);
    }
    // A current row of -1 clears the current item.
    list->setCurrentItem(model.current >= 0 ? list->topLevelItem(model.current) : nullptr);
  }

  Form& m_form;
  DialogModel& m_dialog;
  std::vector<Bound> m_bound;
  bool m_refreshing = false;
};

// --- Form -------------------------------------------------------------------------------------------------

Form::Form(DialogModel& dialog, QWidget* parent)
    : QDialog(parent), m_session(std::make_unique<DialogSession>(dialog)), m_binder(std::make_unique<Binder>(*this, dialog)) {
  // The widgets must exist before the shortcuts and the first refresh, which fills their texts and
  // states.
  m_binder->build();
  addKeys(dialog);
  refresh();
}

// Ctrl+Enter confirms; Ctrl+Tab and Ctrl+Page Down move to the next page of the dialog's tab set, Ctrl+Shift+Tab
// and Ctrl+Page Up to the previous one, through the model (which may refuse) rather than the tab widget's own
// handling.
void Form::addKeys(DialogModel& dialog) {
  // With a window context, each shortcut works anywhere in this dialog.
  const auto key = [this](QKeySequence sequence, std::function<void()> action) {
    auto* shortcut = new QShortcut(sequence, this);
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated, this, std::move(action));
  };
  key(QKeySequence(Qt::CTRL | Qt::Key_Return), [this] { accept(); });
  key(QKeySequence(Qt::CTRL | Qt::Key_Enter), [this] { accept(); });
  // Only the first tab set gets page keys, because the break below stops after it; identical
  // sequences bound twice would be ambiguous.
  for (const Control& control : dialog.controls().controls()) {
    if (control.kind != ControlKind::Tabs) continue;
    const int id = control.id;
    const auto next = [this, id] {
      m_session->nextPage(id);
      afterAction();
    };
    const auto previous = [this, id] {
      m_session->previousPage(id);
      afterAction();
    };
    key(QKeySequence(Qt::CTRL | Qt::Key_Tab), next);
    key(QKeySequence(Qt::CTRL | Qt::Key_PageDown), next);
    key(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), previous);
    key(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), previous);
    key(QKeySequence(Qt::CTRL | Qt::Key_PageUp), previous);
    break;
  }
}

Form::~Form() = default;

int Form::run() {
  refresh();
  // A session that has already ended returns its result without showing the dialog.
  if (!m_session->ended()) exec();
  return m_session->result();
}

void Form::refresh() { m_binder->refresh(); }

QWidget* Form::widget(int id) const { return m_binder->widget(id); }

void Form::accept() {
  // OK and Enter go through the session, which may refuse, so the dialog closes only once
  // afterAction finds the session ended.
  m_session->confirm();
  afterAction();
}

void Form::reject() {
  m_session->cancel();
  afterAction();
}

void Form::afterAction() {
  refresh();
  if (const std::optional<int> focus = m_session->takeFocusRequest()) {
    // The focus target is looked up by id, which prefers the widget on the visible page.
    if (QWidget* target = widget(*focus)) target->setFocus();
  }
  // done's code becomes exec's return value, while run returns the session's result either way.
  if (m_session->ended()) QDialog::done(m_session->result());
}

}  // namespace dob::ui::qt
