// The Qt layer on the offscreen platform: forms built from control tables, the binder in both directions,
// code page 1250 at the edits, modal runs, message boxes, the window thread and the apartment's calls.
#include "platform/ui/qt/form.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>

#include <thread>

#include "platform/com/activation.h"
#include "platform/com/remote/threadqueue.h"
#include "platform/ui/graphical.h"
#include "platform/ui/qt/tests/widgettest.h"
#include "platform/ui/qt/text.h"
#include "platform/ui/tests/sampledialog.h"

// The layer's entry is declared here so the message-box test can call it directly rather than
// through the loaded layer.
extern "C" dob::ui::GraphicalLayer* dob_ui_graphical_layer();

namespace dob::ui::qt {
namespace {

using namespace std::chrono;
using test::WidgetTest;
using SampleDialog = dob::ui::test::SampleDialog;

// The cast yields nullptr both when the id has no widget and when its widget is of another type,
// so an ASSERT_NE on it checks both.
template <class Widget>
Widget* find(Form& form, int id) {
  return dynamic_cast<Widget*>(form.widget(id));
}

// Runs `action` once the event loop runs (inside a modal run).
void soon(std::function<void()> action) { QTimer::singleShot(0, std::move(action)); }

// The first half checks the widgets as built from the sample model; the second changes the model
// outside any user action, which reaches the widgets only through refresh().
TEST_F(WidgetTest, TheFormShowsTheModel) {
  SampleDialog dialog;
  Form form(dialog);
  EXPECT_EQ(form.windowTitle(), QString::fromUtf8("Próbka"));
  ASSERT_NE(find<QGroupBox>(form, 100), nullptr);
  EXPECT_EQ(find<QGroupBox>(form, 100)->title(), "Parametry");
  EXPECT_EQ(find<QComboBox>(form, 1000)->count(), 2);
  EXPECT_EQ(find<QComboBox>(form, 1000)->currentText(), "9600");
  EXPECT_FALSE(find<QLineEdit>(form, 1002)->isEnabled());
  EXPECT_TRUE(find<QRadioButton>(form, 1019)->isChecked());
  EXPECT_EQ(find<QTreeWidget>(form, 1040)->topLevelItemCount(), 2);
  EXPECT_EQ(find<QTabWidget>(form, 1050)->count(), 2);
  EXPECT_NE(find<QLineEdit>(form, 2001), nullptr);  // a page's control
  EXPECT_EQ(form.findChild<QLabel*>("l1011")->text(), "&Nazwa:");
  EXPECT_EQ(find<QLineEdit>(form, 1011)->echoMode(), QLineEdit::Normal);

  // The model holds code page 1250 bytes; the check after refresh compares the title as converted
  // for the widget.
  dialog.groupTitle.text = "Inny tytu\xb3";
  dialog.channel.enabled = true;
  dialog.more.visible = false;
  dialog.name.masked = true;
  form.refresh();
  EXPECT_EQ(find<QLineEdit>(form, 1011)->echoMode(), QLineEdit::Password);
  EXPECT_EQ(find<QGroupBox>(form, 100)->title(), QString::fromUtf8("Inny tytuł"));
  EXPECT_TRUE(find<QLineEdit>(form, 1002)->isEnabled());
  // isHidden() is checked rather than isVisible(), since the form is never shown and isVisible()
  // would be false for every widget.
  EXPECT_TRUE(find<QPushButton>(form, 1070)->isHidden());
  // An empty path means the screenshot could not be saved.
  EXPECT_FALSE(screenshot(form, "ui-sample-dialog").empty());
}

TEST_F(WidgetTest, UserActionsOnTheWidgetsReachTheModelAndItsHandlers) {
  SampleDialog dialog;
  Form form(dialog);
  // The model receives the edit's text as code page 1250 bytes.
  find<QLineEdit>(form, 1011)->insert(QString::fromUtf8("Kasa Łódź"));
  EXPECT_EQ(dialog.name.text, "Kasa \xa3\xf3" "d\x9f");
  find<QCheckBox>(form, 1005)->click();
  EXPECT_TRUE(dialog.mux.checked);
  EXPECT_TRUE(find<QLineEdit>(form, 1002)->isEnabled());  // the handler enabled it, the binder showed it
  // The signal is emitted directly, since QComboBox emits activated only for user choices and
  // setCurrentIndex would not reach the binder.
  emit find<QComboBox>(form, 1000)->activated(1);
  EXPECT_EQ(dialog.speed.selectedData(), 19200);
  // Text typed into the editable combo selects the matching entry in the model.
  find<QComboBox>(form, 1001)->lineEdit()->insert("COM2");
  EXPECT_EQ(dialog.port.selected, 1);
  find<QRadioButton>(form, 1020)->click();
  EXPECT_EQ(dialog.mode.selected, 1);
  EXPECT_FALSE(find<QRadioButton>(form, 1019)->isChecked());
  find<QDateEdit>(form, 1030)->setDate(QDate(2022, 5, 6));
  EXPECT_EQ(dialog.day.value, 2022y / 5 / 6);

  QTreeWidget* list = find<QTreeWidget>(form, 1040);
  // The model's veto refuses the mark, and the binder, setting every widget again from the model,
  // clears it in the list.
  list->topLevelItem(0)->setCheckState(0, Qt::Checked);  // refused by the model: the mark goes back
  EXPECT_FALSE(dialog.rows.rows[0].checked);
  EXPECT_EQ(list->topLevelItem(0)->checkState(0), Qt::Unchecked);
  list->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
  EXPECT_FALSE(dialog.rows.rows[1].checked);

  // Refusing to leave any page makes every tab change fail, so the widget is set back to the
  // model's page 0.
  dialog.tabs.canLeave = [](int) { return false; };
  find<QTabWidget>(form, 1050)->setCurrentIndex(1);  // refused: the tab goes back
  EXPECT_EQ(dialog.tabs.current, 0);
  EXPECT_EQ(find<QTabWidget>(form, 1050)->currentIndex(), 0);

  find<QPushButton>(form, 1070)->click();
  EXPECT_EQ(dialog.presses, 1);
}

TEST_F(WidgetTest, ACharacterOutsideCodePage1250IsRefusedWithAMessage) {
  SampleDialog dialog;
  Form form(dialog);
  QLineEdit* edit = find<QLineEdit>(form, 1011);
  edit->insert("abc");
  // The validator refuses the whole insertion, so the edit and the model keep "abc" and exactly
  // one prompt is recorded, captioned with the dialog's title.
  edit->insert(QString::fromUtf8("Ж"));
  EXPECT_EQ(edit->text(), "abc");
  EXPECT_EQ(dialog.name.text, "abc");
  ASSERT_EQ(prompts.prompts().size(), 1u);
  EXPECT_EQ(prompts.prompts()[0].text, "Znak U+0416 spoza strony kodowej 1250 nie mo\xbf" "e by\xe6 u\xbfyty.");
  EXPECT_EQ(prompts.prompts()[0].caption, dialog.title());
  EXPECT_EQ(toCp1250(QString::fromUtf8("zażółć")), std::optional<std::string>("za\xbf\xf3\xb3\xe6"));
  // A character outside the basic plane has no code page 1250 byte either, so the conversion gives
  // nothing.
  EXPECT_FALSE(toCp1250(QString::fromUtf8("😀")));
}

TEST_F(WidgetTest, ModalRunsEndByTheModel) {
  {
    SampleDialog dialog;
    Form form(dialog);
    // Single-shot timers run in the order queued, both inside run()'s event loop: the first OK is
    // refused for the empty name, the model moves the focus to the name edit and one prompt is
    // shown, then the second OK ends the run.
    soon([&] { find<QPushButton>(form, IDOK)->click(); });  // no name: the model keeps the dialog open
    soon([&] {
      EXPECT_EQ(form.focusWidget(), form.widget(1011));
      find<QLineEdit>(form, 1011)->insert("Kasa");
      find<QPushButton>(form, IDOK)->click();
    });
    EXPECT_EQ(form.run(), IDOK);
    EXPECT_EQ(prompts.prompts().size(), 1u);
  }
  {
    SampleDialog dialog;
    dialog.cancelAllowed = false;
    Form form(dialog);
    // With cancelling disallowed, reject() leaves the form open, and only the handler of button
    // 1071 ends the run, with IDOK.
    soon([&] { form.reject(); });                              // Escape: refused by the model
    soon([&] { find<QPushButton>(form, 1071)->click(); });      // a handler ends it
    EXPECT_EQ(form.run(), IDOK);
  }
  {
    SampleDialog dialog;
    Form form(dialog);
    // Closing the window ends the run as a cancel.
    soon([&] { form.close(); });
    EXPECT_EQ(form.run(), IDCANCEL);
  }
}

TEST_F(WidgetTest, MessageBoxesAnswerWithTheButtonPressed) {
  GraphicalLayer* layer = dob_ui_graphical_layer();
  soon([] {
    auto* box = dynamic_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QString::fromUtf8("Czy zastąpić?"));
    EXPECT_EQ(box->defaultButton()->text(), "&Nie");
    for (QAbstractButton* button : box->buttons()) {
      if (button->text() == "&Tak") button->click();
    }
  });
  // MB_DEFBUTTON2 makes the second button, No, the default that the timer checks before pressing
  // Yes.
  EXPECT_EQ(layer->prompt("Czy zast\xb9pi\xe6?", "Urz\xb9" "dzenia", MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2), IDYES);
  soon([] { QApplication::activeModalWidget()->close(); });  // Escape or closing: Cancel
  EXPECT_EQ(layer->prompt("Dalej?", "c", MB_OKCANCEL), IDCANCEL);
}

TEST_F(WidgetTest, DialogsShowThroughTheLoadedLayerAndOnlyOnTheWindowThread) {
  ASSERT_NE(graphicalLayer(), nullptr);  // loaded beside dob_ui
  EXPECT_TRUE(canShowDialogs());
  SampleDialog dialog;
  soon([] { QApplication::activeModalWidget()->close(); });
  // Through the loaded layer on the window thread the dialog runs; closing it answers IDCANCEL.
  EXPECT_EQ(runDialog(dialog), IDCANCEL);

  int answer = 0;
  ::testing::internal::CaptureStderr();
  // The same layer called from another thread shows nothing: it writes the refusal to standard
  // error and answers IDCANCEL.
  std::thread([&] { answer = graphicalLayer()->runDialog(dialog); }).join();
  EXPECT_EQ(answer, IDCANCEL);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Próbka: okno nie może być wyświetlone (okna pokazuje tylko wątek, który uruchomił warstwę graficzną); "
            "wybrano Anuluj.\n");
}

// The toolkit's platform plug-ins are found by the platform they serve; a platform none serves is never asked for.
TEST_F(WidgetTest, APlatformIsTakenOnlyWhenAPluginServesIt) {
  // Platform names are matched regardless of case, and an empty name is never served.
  EXPECT_TRUE(platformPluginFor("offscreen"));
  EXPECT_TRUE(platformPluginFor("OFFSCREEN"));
  EXPECT_FALSE(platformPluginFor("no-such-platform"));
  EXPECT_FALSE(platformPluginFor(""));
}

TEST_F(WidgetTest, CallsToTheApartmentAreServedWhileAModalDialogRuns) {
  // The window thread joins an apartment-threaded apartment, so calls for its objects are queued
  // to this thread.
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
  auto queue = dob::com::remote::currentThreadQueue();
  SampleDialog dialog;
  bool servedOnThisThread = false;
  const std::thread::id windowThread = std::this_thread::get_id();
  std::thread caller;
  soon([&] {
    // The caller thread starts only once the modal run's event loop is turning; its posted call
    // must be run on the window thread, and closing the dialog from there ends runDialog.
    caller = std::thread([&] {
      queue->post([&] {  // an incoming call for an object of the apartment
        servedOnThisThread = std::this_thread::get_id() == windowThread;
        QApplication::activeModalWidget()->close();
      });
    });
  });
  EXPECT_EQ(runDialog(dialog), IDCANCEL);
  // The caller is joined only after the run has ended, since the posted call is what ends it.
  caller.join();
  EXPECT_TRUE(servedOnThisThread);
  CoUninitialize();
}

}  // namespace
}  // namespace dob::ui::qt
