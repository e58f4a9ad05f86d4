// The configuration sheet on the offscreen platform: Ctrl+Tab through the model's veto, a refused check mark
// in a mapping list, a column held within its limits, columns of half the list each, a label whose '&' marks
// its key, and a screenshot of every page.
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QStyle>
#include <QTabWidget>
#include <QTreeWidget>
#include <QtTest/QTest>

#include "dialogs/tests/sheetfixture.h"
#include "dialogs/universal/configsheet.h"
#include "platform/ui/qt/form.h"
#include "platform/ui/qt/tests/widgettest.h"

namespace dialogs_test {
namespace {

using namespace dob::dialogs;
using dob::ui::qt::Form;

class SheetWidgetTest : public DialogTest {
protected:
  void SetUp() override {
    DialogTest::SetUp();
    std::string whyNot;
    ASSERT_TRUE(dob::ui::qt::ensureApplication(whyNot)) << whyNot;
    config_.UF() = "Elzab";
    config_.Nazwa() = "Kasa 1";
    config_.Komputer() = "SKLEP-2";
    config_.Skonfigurowany() = 1;
    config_.allowed = {{1, 3}, {4, 1}};
    config_.identification = {{1, 2}, {4, 1}};
    sheet_.setPageMask(0x1FF | kAllowCheck | kAllowConfigure);
    sheet_.attach(&config_, nullptr, &pageSet_);
    pageSet_.loadPages(config_, sheet_);
    // Rows as long as a device's own names are.
    const std::pair<CMapBasePP*, std::vector<std::pair<int32_t, std::string>>> pages[] = {
        {&sheet_.prices, {{1, "Cena podstawowa"}, {2, "Cena promocyjna"}, {3, "Cena hurtowa"}}},
        {&sheet_.vat, {{1, "PTU A"}, {2, "PTU B"}, {3, "PTU C"}}},
        {&sheet_.departments, {{1, "Grupa 1"}, {2, "Grupa 2"}, {3, "Grupa 3"}}},
        {&sheet_.units, {{1, "szt."}, {2, "kg"}, {3, "opakowanie zbiorcze"}}},
        {&sheet_.own, {{1, "Format etykiety"}, {2, "Termin przydatno\x9C" "ci"}, {3, "Kraj pochodzenia"}}},
    };
    for (const auto& [page, rows] : pages) {
      page->device = positions(rows);
      page->program = positions({{12, "VAT 2"}, {-1, "x"}, {-1, "x"}});
      page->hostSet = &host_;
    }
    sheet_.onInit();
  }

  QTabWidget* tabs(Form& form) { return dynamic_cast<QTabWidget*>(form.widget(kIdTabs)); }
  // The VAT page's list and combo.
  QTreeWidget* list(Form& form) { return tabs(form)->widget(3)->findChild<QTreeWidget*>("c3673"); }
  QComboBox* combo(Form& form) { return tabs(form)->widget(3)->findChild<QComboBox*>("c3687"); }

  EntryScope scope_;
  ComputerNamesScope names_{"kasa-pc", {"SKLEP-2", "SERWER"}};
  RecordingConfig config_;
  SheetPageSet pageSet_{config_};
  CConfigSheet sheet_{1};
  CListaPozycji host_ = positions({{11, "VAT 23"}, {12, "VAT 2"}, {13, "VAT 8"}});
};

TEST_F(SheetWidgetTest, CtrlTabMovesThroughThePagesAndRespectsTheVeto) {
  Form form(sheet_);
  form.show();
  form.activateWindow();
  QApplication::setActiveWindow(&form);
  QTabWidget* widget = tabs(form);
  ASSERT_NE(widget, nullptr);
  ASSERT_EQ(widget->count(), 9);
  QTest::keyClick(&form, Qt::Key_Tab, Qt::ControlModifier);
  EXPECT_EQ(widget->currentIndex(), 1);
  EXPECT_EQ(sheet_.tabControl().tabs().current, 1);
  QTest::keyClick(&form, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
  QTest::keyClick(&form, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(widget->currentIndex(), 8);  // wrapped round to the last
  QTest::keyClick(&form, Qt::Key_PageDown, Qt::ControlModifier);
  EXPECT_EQ(widget->currentIndex(), 0);

  sheet_.basic.name.text.clear();  // a basic page that cannot be left
  QTest::keyClick(&form, Qt::Key_Tab, Qt::ControlModifier);
  EXPECT_EQ(widget->currentIndex(), 0);
  widget->setCurrentIndex(3);  // a click on a tab
  EXPECT_EQ(widget->currentIndex(), 0);
  ASSERT_EQ(prompts.prompts().size(), 2u);
  EXPECT_EQ(prompts.prompts()[0].text, dob::text::utf8ToCp1250("Nie podano nazwy urządzenia."));
}

TEST_F(SheetWidgetTest, ATickInAMappingListWaitsForTheChoiceInTheCombo) {
  Form form(sheet_);
  sheet_.tabControl().selectPage(3, true);
  form.refresh();
  QTreeWidget* view = list(form);
  ASSERT_NE(view, nullptr);
  ASSERT_EQ(view->topLevelItemCount(), 3);
  view->topLevelItem(1)->setCheckState(0, Qt::Checked);
  EXPECT_EQ(view->topLevelItem(1)->checkState(0), Qt::Unchecked);
  QComboBox* combo = this->combo(form);
  ASSERT_NE(combo, nullptr);
  EXPECT_FALSE(combo->isHidden());
  EXPECT_EQ(combo->currentText(), QString::fromUtf8("(nieużywany)"));
  // "VAT 2" belongs to row 1: refused with a message, the row stays unticked.
  emit combo->activated(1);
  EXPECT_EQ(view->topLevelItem(1)->checkState(0), Qt::Unchecked);
  ASSERT_EQ(prompts.prompts().size(), 1u);
  view->topLevelItem(1)->setCheckState(0, Qt::Checked);
  emit combo->activated(2);
  EXPECT_EQ(view->topLevelItem(1)->checkState(0), Qt::Checked);
  EXPECT_EQ(view->topLevelItem(1)->text(1), "VAT 8");
  EXPECT_TRUE(combo->isHidden());
}

TEST_F(SheetWidgetTest, AColumnStaysWithinItsWidthLimits) {
  Form form(sheet_);
  form.resize(600, 500);
  form.show();
  sheet_.tabControl().selectPage(3, true);
  form.refresh();
  QTreeWidget* view = list(form);
  ASSERT_NE(view, nullptr);
  view->header()->resizeSection(0, 40);
  EXPECT_EQ(view->header()->sectionSize(0), 60);
  view->header()->resizeSection(0, 5000);
  EXPECT_EQ(view->header()->sectionSize(0), view->viewport()->width() * 90 / 100);
}

// Each mapping list gives each of its two columns half its width, and is laid out wide enough for their texts.
TEST_F(SheetWidgetTest, EachMappingColumnTakesHalfTheList) {
  Form form(sheet_);
  form.adjustSize();
  form.show();
  for (int page = 2; page <= 6; ++page) {
    sheet_.tabControl().selectPage(page, true);
    form.refresh();
    QApplication::processEvents();
    auto* view = tabs(form)->widget(page)->findChild<QTreeWidget*>("c3673");
    ASSERT_NE(view, nullptr) << page;
    const int half = view->viewport()->width() / 2;
    EXPECT_EQ(view->header()->sectionSize(0), half) << page;
    EXPECT_GE(view->header()->sectionSize(1), half) << page;
    // Every text fits its column whole (the first column also holds the check box).
    const int checkBox = view->style()->pixelMetric(QStyle::PM_IndicatorWidth);
    for (int column = 0; column < 2; ++column) {
      EXPECT_GE(view->header()->sectionSize(column), view->header()->sectionSizeHint(column)) << page << " " << column;
      for (int row = 0; row < view->topLevelItemCount(); ++row) {
        const QString text = view->topLevelItem(row)->text(column);
        EXPECT_GT(view->header()->sectionSize(column),
                  view->fontMetrics().horizontalAdvance(text) + (column == 0 ? checkBox : 0))
            << page << " " << column << " " << text.toStdString();
      }
    }
  }
}

// "Jednostka &domyślna:" labels the default combo: the '&' marks its key and is never shown as itself.
TEST_F(SheetWidgetTest, TheDefaultLabelShowsNoAmpersand) {
  Form form(sheet_);
  for (int page : {4, 5}) {
    auto* label = tabs(form)->widget(page)->findChild<QLabel*>("c3693");
    ASSERT_NE(label, nullptr) << page;
    EXPECT_TRUE(label->text().contains(u'&')) << page;
    EXPECT_EQ(label->buddy(), tabs(form)->widget(page)->findChild<QComboBox*>("c3694")) << page;
  }
}

TEST_F(SheetWidgetTest, AScreenshotOfEveryPage) {
  Form form(sheet_);
  const char* names[] = {"basic", "connection", "prices", "vat", "departments", "units", "own", "additional", "card"};
  for (int i = 0; i < 9; ++i) {
    sheet_.tabControl().selectPage(i, true);
    form.refresh();
    EXPECT_FALSE(dob::ui::qt::test::saveScreenshot(form, std::string("dialogs-sheet-") + names[i]).empty()) << names[i];
  }
}

}  // namespace
}  // namespace dialogs_test
