// Dialog sessions and the runner without a display.
#include "platform/ui/dialog.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/ui/tests/sampledialog.h"

namespace dob::ui {
namespace {

using namespace std::chrono;
using test::SampleDialog;

// Each call acts as a user would on the control with that id and returns false when the id is
// unknown or the control refuses the action. The ids are the ones SampleDialog registers: 1011
// name, 1001 the editable port combo, 1000 the speed drop-down, 1005 mux, 1002 channel, 1019 and
// 1020 the mode radios, 1030 day, 1040 rows, 1050 tabs.
TEST(DialogSession, UserActionsChangeTheModelAndRunTheHandlers) {
  SampleDialog dialog;
  DialogSession session(dialog);
  EXPECT_TRUE(session.type(1011, "Kasa 1"));
  EXPECT_EQ(dialog.name.text, "Kasa 1");
  EXPECT_TRUE(session.type(1001, "COM2"));  // an editable combo's text selects the entry of that text
  EXPECT_EQ(dialog.port.selected, 1);
  EXPECT_TRUE(session.type(1001, "/dev/ttyUSB0"));
  // Text that matches no entry clears the selection to -1 but is still shown as the combo's text.
  EXPECT_EQ(dialog.port.selected, -1);
  EXPECT_EQ(dialog.port.shownText(), "/dev/ttyUSB0");
  EXPECT_FALSE(session.type(1000, "x"));  // a drop-down list takes no text
  EXPECT_TRUE(session.choose(1000, 1));
  EXPECT_EQ(dialog.speed.selectedData(), 19200);
  // speed has two entries, indexes 0 and 1, so index 2 is refused.
  EXPECT_FALSE(session.choose(1000, 2));

  EXPECT_FALSE(session.type(1002, "3"));  // disabled until the box is checked
  // The click toggles mux, whose onChange copies mux.checked into channel.enabled; only after that
  // is typing into 1002 accepted.
  EXPECT_TRUE(session.click(1005));
  EXPECT_TRUE(dialog.channel.enabled);
  EXPECT_TRUE(session.type(1002, "3"));
  EXPECT_TRUE(session.setCheck(1005, true));  // already checked: nothing changes
  EXPECT_TRUE(dialog.mux.checked);

  // 1020 is the radio bound to value 1 of the mode group, so clicking it selects 1.
  EXPECT_TRUE(session.click(1020));
  EXPECT_EQ(dialog.mode.selected, 1);
  EXPECT_TRUE(session.setDate(1030, 2021y / 3 / 4));
  // A date in 1500 is refused, and the date set just before it stays in the model.
  EXPECT_FALSE(session.setDate(1030, 1500y / 1 / 1));
  EXPECT_EQ(dialog.day.value, 2021y / 3 / 4);

  // canCheck refuses checking row 0, so the call fails.
  EXPECT_FALSE(session.checkRow(1040, 0, true));  // vetoed
  // Unchecking row 1 passes canCheck.
  EXPECT_TRUE(session.checkRow(1040, 1, false));
  EXPECT_TRUE(session.choose(1040, 1));
  EXPECT_EQ(dialog.rows.current, 1);

  EXPECT_TRUE(session.choose(1050, 1));
  EXPECT_EQ(dialog.tabs.current, 1);
  EXPECT_TRUE(session.type(2001, "on a page"));  // controls of pages are found too
  EXPECT_EQ(dialog.onPage.text, "on a page");

  // No control has id 9999.
  EXPECT_FALSE(session.type(9999, "x"));
  EXPECT_TRUE(session.press(1070));
  EXPECT_EQ(dialog.presses, 1);
  // The handler of 1070 only counts presses; pressing it does not end the session.
  EXPECT_FALSE(session.ended());
  dialog.more.visible = false;
  // A hidden button cannot be pressed.
  EXPECT_FALSE(session.press(1070));
}

// Pressing IDOK asks onOk. With an empty name it shows one prompt, asks for focus on 1011 and
// returns false, so the session goes on.
TEST(DialogSession, OkAsksTheModelAndCancelCanBeRefused) {
  SampleDialog dialog;
  DialogSession session(dialog);
  dob::os::PromptRecorder prompts;
  EXPECT_TRUE(session.press(IDOK));
  EXPECT_FALSE(session.ended());
  ASSERT_EQ(prompts.prompts().size(), 1u);
  EXPECT_EQ(prompts.prompts()[0].text, "Brak nazwy");
  // takeFocusRequest gives the id the model passed to setFocusControl.
  EXPECT_EQ(session.takeFocusRequest(), 1011);
  dialog.cancelAllowed = false;
  // onCancel returns false, so the session does not end, although result() already reads IDCANCEL.
  session.cancel();
  EXPECT_FALSE(session.ended());
  EXPECT_EQ(session.result(), IDCANCEL);
  session.type(1011, "x");
  // With a name typed, onOk passes and the session ends with IDOK; once ended, it refuses any
  // further input.
  session.confirm();
  EXPECT_TRUE(session.ended());
  EXPECT_EQ(session.result(), IDOK);
  EXPECT_FALSE(session.type(1011, "after the end"));
}

TEST(DialogSession, PagesByKeyRowsOpenedAndListsAboutToDropDown) {
  test::SampleDialog dialog;
  DialogSession session(dialog);
  EXPECT_TRUE(session.nextPage(1050));
  EXPECT_EQ(dialog.tabs.current, 1);
  EXPECT_TRUE(session.nextPage(1050));  // wraps round
  EXPECT_EQ(dialog.tabs.current, 0);
  EXPECT_TRUE(session.previousPage(1050));
  EXPECT_EQ(dialog.tabs.current, 1);
  // A canLeave that returns false blocks the move, so the current page stays 1.
  dialog.tabs.canLeave = [](int) { return false; };
  EXPECT_FALSE(session.previousPage(1050));
  EXPECT_EQ(dialog.tabs.current, 1);

  int opened = -1;
  // activateRow makes the row current and passes its index to onActivate; row 2 does not exist
  // among the two rows.
  dialog.rows.onActivate = [&](int row) { opened = row; };
  EXPECT_TRUE(session.activateRow(1040, 1));
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(dialog.rows.current, 1);
  EXPECT_FALSE(session.activateRow(1040, 2));

  int drops = 0;
  dialog.port.onDropDown = [&] { ++drops; };
  EXPECT_TRUE(session.dropDown(1001));
  EXPECT_EQ(drops, 1);
  // 1011 is an edit box, so it has no list to drop down.
  EXPECT_FALSE(session.dropDown(1011));  // not a combo
}

// The handler of 1071 calls endDialog(IDOK). The session ends with IDOK although the name is
// empty, which onOk would refuse, so endDialog does not go through onOk.
TEST(DialogSession, AHandlerCanEndTheDialog) {
  SampleDialog dialog;
  DialogSession session(dialog);
  EXPECT_TRUE(session.press(1071));
  EXPECT_TRUE(session.ended());
  EXPECT_EQ(session.result(), IDOK);
}

TEST(RunDialog, AnInstalledRunnerScriptsTheUser) {
  SampleDialog dialog;
  // setDialogRunner returns the runner it replaces, which is put back at the end so later tests
  // get the default again.
  DialogRunner previous = setDialogRunner([](DialogModel& model) {
    DialogSession session(model);
    session.type(1011, "skrypt");
    session.press(IDOK);
    return session.result();
  });
  // With a runner installed, canShowDialogs is true and runDialog returns whatever the runner
  // returns.
  EXPECT_TRUE(canShowDialogs());
  EXPECT_EQ(runDialog(dialog), IDOK);
  EXPECT_EQ(dialog.name.text, "skrypt");
  setDialogRunner(std::move(previous));
}

TEST(RunDialog, WithoutADisplayTheDialogIsCancelledWithALineOnStandardError) {
  ::unsetenv("QT_QPA_PLATFORM");
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  // With the three display variables unset, canShowDialogs is false. runDialog then writes one
  // line naming the dialog to standard error, returns IDCANCEL and leaves the model untouched.
  SampleDialog dialog;
  EXPECT_FALSE(canShowDialogs());
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(runDialog(dialog), IDCANCEL);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Próbka: okno nie może być wyświetlone (brak ekranu); wybrano Anuluj.\n");
  EXPECT_TRUE(dialog.name.text.empty());
}

}  // namespace
}  // namespace dob::ui
