// Control state and data exchange.
#include "platform/ui/controls.h"
#include "platform/ui/controltable.h"
#include "platform/ui/exchange.h"

#include <gtest/gtest.h>

namespace dob::ui {
namespace {

using namespace std::chrono;

TEST(ComboBox, PrefixAndExactSelection) {
  ComboBox combo;
  combo.add("PC10", 10);
  combo.add("PC1", 1);
  combo.add("VAT 23", 23);
  combo.add("VAT 2", 2);
  // Prefix search ignores case and takes the first entry in order, so "pc1" picks "PC10" at 0
  // before "PC1" at 1, while exact search reaches index 1.
  EXPECT_EQ(combo.selectPrefix("pc1"), 0);  // a prefix takes the first that begins with it
  EXPECT_EQ(combo.selectExact("pc1"), 1);
  EXPECT_EQ(combo.selectedData(), 1);
  EXPECT_EQ(combo.selectExact("VAT 2"), 3);
  EXPECT_EQ(combo.shownText(), "VAT 2");
  // "VAT" is only a prefix of entries, so exact search fails with -1 and the selection stays at 3.
  EXPECT_EQ(combo.selectExact("VAT"), -1);
  EXPECT_EQ(combo.selected, 3);  // a failed search leaves the selection
  // An index beyond the four entries clears the selection to -1; with nothing selected the shown
  // text is the typed text and there is no data.
  combo.select(7);
  EXPECT_EQ(combo.selected, -1);
  EXPECT_EQ(combo.shownText(), "");
  combo.text = "typed";
  EXPECT_EQ(combo.shownText(), "typed");
  EXPECT_FALSE(combo.selectedData());
}

TEST(DataExchange, NumbersAreCheckedOnTheWayFromTheControls) {
  struct Case {
    const char* text;
    bool ok;
    int32_t value;
  };
  // The range 0 to 10 is inclusive and surrounding spaces are trimmed; every failing case leaves
  // the variable at its earlier 3.
  const Case cases[] = {{"5", true, 5}, {" 7 ", true, 7}, {"0", true, 0}, {"10", true, 10},
                        {"11", false, 3}, {"-1", false, 3}, {"", false, 3}, {"4x", false, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    DataExchange dx(true);
    EditBox edit;
    edit.text = c.text;
    int32_t value = 3;
    EXPECT_EQ(dx.number(1002, edit, value, 0, 10), c.ok);
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(dx.failed(), !c.ok);
    if (!c.ok) {
      EXPECT_EQ(dx.failedControl(), 1002);
      EXPECT_EQ(dx.message(), "Wprowad\x9f liczb\xea ca\xb3kowit\xb9 z zakresu od 0 do 10.");
    }
  }
}

TEST(DataExchange, TheFirstFailureKeepsTheFocusAndValuesGoToTheControls) {
  DataExchange dx(true);
  // Only the first failure is kept, so the focus goes to control 1 and its message is shown.
  dx.fail(1, "first");
  dx.fail(2, "second");
  EXPECT_EQ(dx.failedControl(), 1);
  EXPECT_EQ(dx.message(), "first");

  DataExchange toControls(false);
  EditBox edit;
  uint32_t value = 4000000000u;
  // Going to the controls the value is written as it stands: 4000000000 lies outside 1 to 2 and
  // still succeeds.
  EXPECT_TRUE(toControls.number(5, edit, value, 1, 2));  // the range applies only to what the user typed
  EXPECT_EQ(edit.text, "4000000000");
  CheckBox box;
  int32_t flag = 1;
  toControls.check(box, flag);
  EXPECT_TRUE(box.checked);
}

TEST(DatePicker, RefusesDatesOutsideItsRangeAndInvalidDates) {
  DatePicker picker;
  // The range is inclusive and 2020 is a leap year, so 29 February is taken; 30 February and dates
  // just outside the range are refused, leaving the value.
  ASSERT_TRUE(picker.setRange(2020y / 1 / 1, 2020y / 12 / 31));
  EXPECT_TRUE(picker.set(2020y / 2 / 29));
  EXPECT_FALSE(picker.set(2019y / 12 / 31));
  EXPECT_FALSE(picker.set(2021y / 1 / 1));
  EXPECT_FALSE(picker.set(2020y / 2 / 30));
  EXPECT_EQ(picker.value, 2020y / 2 / 29);
  // A range whose start follows its end is refused.
  EXPECT_FALSE(picker.setRange(2020y / 2 / 1, 2020y / 1 / 1));
}

TEST(CheckList, ChangesGoThroughTheVeto) {
  CheckList list;
  list.rows = {{false, {"a"}}, {true, {"b"}}};
  // The veto refuses checking row 0 only; a row index past the two rows fails without asking it.
  list.canCheck = [](int row, bool checked) { return !(row == 0 && checked); };
  EXPECT_FALSE(list.toggle(0, true));
  EXPECT_FALSE(list.rows[0].checked);
  EXPECT_TRUE(list.toggle(1, false));
  EXPECT_FALSE(list.rows[1].checked);
  EXPECT_FALSE(list.toggle(2, true));
}

TEST(TabSet, PagesChangeThroughLeaveAndEnterAndWrap) {
  TabSet tabs;
  tabs.pages.resize(3);
  int refuseLeaving = -1;
  tabs.canLeave = [&](int page) { return page != refuseLeaving; };
  // Pages wrap: previous from page 0 of 3 goes to 2, next from 2 back to 0.
  EXPECT_TRUE(tabs.previous());
  EXPECT_EQ(tabs.current, 2);
  EXPECT_TRUE(tabs.next());
  EXPECT_EQ(tabs.current, 0);
  refuseLeaving = 0;
  EXPECT_FALSE(tabs.select(1));
  EXPECT_EQ(tabs.current, 0);
  refuseLeaving = -1;
  tabs.canEnter = [](int page) { return page != 2; };
  EXPECT_FALSE(tabs.select(2));
  EXPECT_TRUE(tabs.select(1));
  EXPECT_FALSE(tabs.select(3));
}

TEST(CheckList, ADraggedColumnStaysWithinItsLimits) {
  CheckList list;
  list.minColumnWidth = 60;
  list.maxColumnPercent = 90;
  // The width is kept between 60 and 90 percent of 200, which is 180; a dragged 250 becomes 180.
  const std::pair<int, int> cases[] = {{40, 60}, {60, 60}, {150, 150}, {180, 180}, {250, 180}};
  for (const auto& [dragged, kept] : cases) EXPECT_EQ(list.clampColumnWidth(dragged, 200), kept) << dragged;
  // A maximum of zero percent sets no upper limit, so 5000 stays.
  list.maxColumnPercent = 0;
  EXPECT_EQ(list.clampColumnWidth(5000, 200), 5000);
}

// Pages of one template share control ids: the page shown is searched first.
TEST(ControlTable, PagesSharingIdsResolveToThePageShown) {
  ControlTable first, second, dialog;
  EditBox a, b;
  first.edit(7, "", a);
  second.edit(7, "", b);
  TabSet tabs;
  tabs.pages = {{"A", &first}, {"B", &second}};
  dialog.tabs(1, tabs);
  // Both pages hold id 7; the page shown is searched first, so the result follows tabs.current.
  EXPECT_EQ(dialog.find(7)->state, &a);
  tabs.current = 1;
  EXPECT_EQ(dialog.find(7)->state, &b);
}

}  // namespace
}  // namespace dob::ui
