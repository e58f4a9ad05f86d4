// The period dialog on the offscreen platform: its form, a preset chosen in the list reaching the date
// pickers beyond today, OK giving the dates shown, and a screenshot in the build tree.
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include "dialogs/common/perioddlg.h"
#include "platform/ui/qt/form.h"
#include "platform/ui/qt/tests/widgettest.h"

namespace {

using namespace dob::dialogs;
using namespace std::chrono;

TEST(PeriodWidgetTest, APresetShowsItsDatesAndOkTakesThem) {
  std::string whyNot;
  ASSERT_TRUE(dob::ui::qt::ensureApplication(whyNot)) << whyNot;
  const CivilDate today{year{2025}, June, day{11}};
  CRaportOkresowyDlg dialog([today] { return today; });
  bool checked = false;
  QTimer::singleShot(0, [&] {
    auto* form = dynamic_cast<dob::ui::qt::Form*>(QApplication::activeModalWidget());
    ASSERT_NE(form, nullptr);
    auto* choice = dynamic_cast<QComboBox*>(form->widget(kIdPeriodChoice));
    auto* from = dynamic_cast<QDateEdit*>(form->widget(kIdPeriodFrom));
    auto* to = dynamic_cast<QDateEdit*>(form->widget(kIdPeriodTo));
    ASSERT_TRUE(choice != nullptr && from != nullptr && to != nullptr);
    EXPECT_EQ(choice->count(), 5);
    EXPECT_EQ(choice->currentText(), "Dowolny okres");
    EXPECT_EQ(from->displayFormat(), "yyyy-MM-dd");
    EXPECT_EQ(to->maximumDate(), QDate(2025, 6, 11));
    emit choice->activated(CRaportOkresowyDlg::kThisYear);  // as the user picks it
    EXPECT_EQ(from->date(), QDate(2025, 1, 1));
    EXPECT_EQ(to->date(), QDate(2025, 12, 31));
    EXPECT_FALSE(dob::ui::qt::test::saveScreenshot(*form, "dialogs-period-2429").empty());
    checked = true;
    dynamic_cast<QPushButton*>(form->widget(IDOK))->click();
  });
  EXPECT_EQ(dialog.doModal(), IDOK);
  EXPECT_TRUE(checked);
  EXPECT_DOUBLE_EQ(dialog.from(), oleDateOf(CivilDate{year{2025}, January, day{1}}));
  EXPECT_DOUBLE_EQ(dialog.to(), oleDateOf(CivilDate{year{2025}, December, day{31}}));
}

}  // namespace
