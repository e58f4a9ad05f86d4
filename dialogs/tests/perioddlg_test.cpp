// The period dialog of the periodic reports: presets, picker limits, manual changes and the check on OK,
// through the dialog runner as a user would use it.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "dialogs/common/perioddlg.h"
#include "platform/os/prompt.h"
#include "platform/text/codepage.h"

namespace dob::dialogs {
namespace {

using namespace std::chrono;
using Dlg = CRaportOkresowyDlg;

// A short helper for the civil dates used throughout the period tests.
constexpr CivilDate d(int y, unsigned m, unsigned dd) { return CivilDate{year{y}, month{m}, day{dd}}; }

// Weeks start on Monday. A Sunday reaches six days back, and 1 January 2025, a Wednesday, reaches
// back to 30 December 2024. Month ends follow the calendar, including 29 February 2024. Month and
// year ranges end on their last day even when that is after today.
TEST(PeriodPresets, RangesOfEachPreset) {
  struct Case {
    CivilDate today;
    int period;
    CivilDate from;
    CivilDate to;
  };
  const std::vector<Case> cases = {
      {d(2025, 6, 4), Dlg::kToday, d(2025, 6, 4), d(2025, 6, 4)},
      {d(2025, 6, 2), Dlg::kThisWeek, d(2025, 6, 2), d(2025, 6, 2)},  // a Monday
      {d(2025, 6, 8), Dlg::kThisWeek, d(2025, 6, 2), d(2025, 6, 8)},  // a Sunday: six days back
      {d(2025, 1, 1), Dlg::kThisWeek, d(2024, 12, 30), d(2025, 1, 1)},  // the week began last year
      {d(2025, 12, 10), Dlg::kThisMonth, d(2025, 12, 1), d(2025, 12, 31)},
      {d(2024, 2, 10), Dlg::kThisMonth, d(2024, 2, 1), d(2024, 2, 29)},
      {d(2025, 2, 28), Dlg::kThisMonth, d(2025, 2, 1), d(2025, 2, 28)},
      {d(2025, 6, 10), Dlg::kThisYear, d(2025, 1, 1), d(2025, 12, 31)},
  };
  for (const Case& c : cases) {
    const auto range = Dlg::presetRange(c.period, c.today);
    ASSERT_TRUE(range.has_value());
    EXPECT_EQ(*range, (Dlg::Range{c.from, c.to})) << static_cast<unsigned>(c.today.day()) << " " << c.period;
  }
  // Any period, and ids past the last preset such as 5, have no range.
  EXPECT_FALSE(Dlg::presetRange(Dlg::kAnyPeriod, d(2025, 6, 10)));
  EXPECT_FALSE(Dlg::presetRange(5, d(2025, 6, 10)));
}

TEST(PeriodDates, OleDatesAndDaysBothWays) {
  // OLE day 0 is 30 December 1899, so day 45658 is 1 January 2025.
  EXPECT_EQ(civilDateOf(0.0), d(1899, 12, 30));
  EXPECT_EQ(civilDateOf(45658.75), d(2025, 1, 1));  // a time of day is cut off
  EXPECT_DOUBLE_EQ(oleDateOf(d(2025, 1, 1)), 45658.0);
  // Negative, far too large and NaN values give no date rather than a wrong one.
  EXPECT_FALSE(civilDateOf(-0.5));
  EXPECT_FALSE(civilDateOf(3e6));
  EXPECT_FALSE(civilDateOf(std::numeric_limits<double>::quiet_NaN()));
}

// A user's run of the dialog, scripted: what they do between the dialog's opening and its end.
struct PeriodDialogFixture : ::testing::Test {
  using Script = std::function<void(dob::ui::DialogSession&, Dlg&)>;

  // The installed runner wraps the model in a DialogSession, plays the script on it and returns
  // the session's result. The previous runner is restored after doModal, so later dialogs are
  // unaffected. The dynamic_cast throws std::bad_cast if the model is not the period dialog.
  int run(Dlg& dialog, Script script) {
    const auto previous = dob::ui::setDialogRunner([&](dob::ui::DialogModel& model) {
      dob::ui::DialogSession session(model);
      script(session, dynamic_cast<Dlg&>(model));
      return session.result();
    });
    const int result = dialog.doModal();
    dob::ui::setDialogRunner(previous);
    return result;
  }

  // Fixed at 11 June 2025 and passed to each dialog through its clock lambda, so presets and
  // limits are the same on every run.
  CivilDate today = d(2025, 6, 11);
  dob::os::PromptRecorder prompts;
};

using PeriodDialog = PeriodDialogFixture;

TEST_F(PeriodDialog, OpensOnTheStoredRangeWithAnyPeriodChosen) {
  Dlg dialog([this] { return today; });
  // The stored from date carries half a day, which the picker drops.
  dialog.setRange(oleDateOf(d(2025, 5, 1)) + 0.5, oleDateOf(d(2025, 5, 31)));
  // A caption id of 0 still leaves the default title.
  dialog.setCaptionId(0);
  EXPECT_EQ(run(dialog,
                [&](dob::ui::DialogSession& session, Dlg& shown) {
                  EXPECT_EQ(shown.title(), "Raport okresowy");
                  EXPECT_EQ(shown.periodChoice().selected, Dlg::kAnyPeriod);
                  EXPECT_EQ(shown.periodChoice().entries.size(), 5u);
                  EXPECT_EQ(shown.periodChoice().entries[2].text, dob::text::utf8ToCp1250("Bieżący tydzień"));
                  EXPECT_EQ(shown.fromPicker().value, d(2025, 5, 1));
                  EXPECT_EQ(shown.toPicker().value, d(2025, 5, 31));
                  EXPECT_EQ(shown.fromPicker().format, "yyyy-MM-dd");
                  // The earliest date that can be picked is OLE day 0, and the latest is today.
                  EXPECT_EQ(shown.fromPicker().minimum, d(1899, 12, 30));
                  EXPECT_EQ(shown.toPicker().maximum, today);
                  // A day after today cannot be picked by hand.
                  EXPECT_FALSE(session.setDate(kIdPeriodTo, d(2025, 6, 12)));
                  session.press(IDOK);
                }),
            IDOK);
  EXPECT_DOUBLE_EQ(dialog.from(), oleDateOf(d(2025, 5, 1)));  // cut to the whole day
  EXPECT_DOUBLE_EQ(dialog.to(), oleDateOf(d(2025, 5, 31)));
}

// Each preset is chosen from the list, its range appears in the pickers, and OK returns it
// unchanged. Month and year ranges ending after 11 June raise no prompt either.
TEST_F(PeriodDialog, EveryPresetIsShownAndTakenAsItIs) {
  for (int period : {Dlg::kToday, Dlg::kThisWeek, Dlg::kThisMonth, Dlg::kThisYear}) {
    Dlg dialog([this] { return today; });
    const Dlg::Range expected = *Dlg::presetRange(period, today);
    EXPECT_EQ(run(dialog,
                  [&](dob::ui::DialogSession& session, Dlg& shown) {
                    ASSERT_TRUE(session.choose(kIdPeriodChoice, period));
                    EXPECT_EQ(shown.fromPicker().value, expected.from) << period;
                    EXPECT_EQ(shown.toPicker().value, expected.to) << period;
                    session.press(IDOK);
                  }),
              IDOK);
    EXPECT_DOUBLE_EQ(dialog.from(), oleDateOf(expected.from)) << period;
    EXPECT_DOUBLE_EQ(dialog.to(), oleDateOf(expected.to)) << period;
  }
  EXPECT_TRUE(prompts.prompts().empty());
}

TEST_F(PeriodDialog, AStoredRangeEndingAfterTodayIsShownWhole) {
  Dlg dialog([this] { return today; });
  // The stored end is after today's maximum, yet the picker shows it whole and OK keeps it.
  dialog.setRange(oleDateOf(d(2025, 1, 1)), oleDateOf(d(2025, 12, 31)));
  run(dialog, [&](dob::ui::DialogSession& session, Dlg& shown) {
    EXPECT_EQ(shown.toPicker().value, d(2025, 12, 31));
    session.press(IDOK);
  });
  EXPECT_DOUBLE_EQ(dialog.to(), oleDateOf(d(2025, 12, 31)));
}

TEST_F(PeriodDialog, AnUnreadableStoredDateShowsToday) {
  Dlg dialog([this] { return today; });
  // Both stored values fail conversion, one being negative and the other infinite, so each picker
  // falls back to today.
  dialog.setRange(-5, std::numeric_limits<double>::infinity());
  run(dialog, [&](dob::ui::DialogSession& session, Dlg& shown) {
    EXPECT_EQ(shown.fromPicker().value, today);
    EXPECT_EQ(shown.toPicker().value, today);
    session.press(IDCANCEL);
  });
}

// Setting a date by hand switches the list back to any period and leaves the other picker's date
// in place.
TEST_F(PeriodDialog, AHandPickedDateChoosesAnyPeriodAgain) {
  Dlg dialog([this] { return today; });
  run(dialog, [&](dob::ui::DialogSession& session, Dlg& shown) {
    session.choose(kIdPeriodChoice, Dlg::kToday);
    EXPECT_EQ(shown.periodChoice().selected, Dlg::kToday);
    ASSERT_TRUE(session.setDate(kIdPeriodFrom, d(2025, 6, 1)));
    EXPECT_EQ(shown.periodChoice().selected, Dlg::kAnyPeriod);
    EXPECT_EQ(shown.toPicker().value, today);  // the other date stays
    session.press(IDOK);
  });
  EXPECT_DOUBLE_EQ(dialog.from(), oleDateOf(d(2025, 6, 1)));
}

TEST_F(PeriodDialog, AToDateBeforeTheFromDateKeepsTheDialogOpen) {
  Dlg dialog([this] { return today; });
  const DATE storedFrom = oleDateOf(d(2025, 6, 1));
  dialog.setRange(storedFrom, oleDateOf(d(2025, 6, 5)));
  // A from date of 10 June after a to date of 5 June makes OK refuse. The dialog stays open and
  // asks for focus on the to picker. Only the cancel ends it.
  const int result = run(dialog, [&](dob::ui::DialogSession& session, Dlg&) {
    ASSERT_TRUE(session.setDate(kIdPeriodFrom, d(2025, 6, 10)));
    session.press(IDOK);
    EXPECT_FALSE(session.ended());
    EXPECT_EQ(session.takeFocusRequest(), kIdPeriodTo);
    session.press(IDCANCEL);
  });
  EXPECT_EQ(result, IDCANCEL);
  ASSERT_EQ(prompts.prompts().size(), 1u);
  EXPECT_EQ(prompts.prompts().front().text, dob::text::utf8ToCp1250("Data końcowa jest wcześniejsza od początkowej."));
  EXPECT_EQ(prompts.prompts().front().style & MB_ICONEXCLAMATION, MB_ICONEXCLAMATION);
  // Neither refusing OK nor cancelling writes the shown dates back.
  EXPECT_DOUBLE_EQ(dialog.from(), storedFrom);  // the stored range is left as it was
}

// The help button calls the module's modal-dialog help with context 0. The callback is restored
// afterwards.
TEST_F(PeriodDialog, HelpIsAskedOfTheModule) {
  std::vector<unsigned long> asked;
  const auto previous = setModalDialogHelp([&](unsigned long context) { asked.push_back(context); });
  Dlg dialog([this] { return today; });
  run(dialog, [&](dob::ui::DialogSession& session, Dlg& shown) {
    session.press(kIdHelpButton);
    EXPECT_TRUE(shown.helpOpened());
    session.press(IDCANCEL);
  });
  EXPECT_EQ(asked, std::vector<unsigned long>{0});
  setModalDialogHelp(previous);
}

}  // namespace
}  // namespace dob::dialogs
