/*
 * Tests position lists, the property array wrapper over host VARIANT tables, and the property set
 * that reads such a table as items with amounts. A position list holds id/name pairs with a cursor
 * and a default position. A read out of range or of the wrong type gives an empty value (id -1, an
 * empty name, or zero), and most such reads raise a host-data warning, which WarningCapture
 * collects. A write out of range returns false and changes nothing.
 */
#include <gtest/gtest.h>

#include "framework/config/positions.h"
#include "framework/config/propertyarray.h"
#include "framework/config/tests/hosttables.h"

namespace {

using dob::config::testing::Empty;
using dob::config::testing::makeBytes;
using dob::config::testing::makeTable;
using dob::config::testing::Money;
using dob::config::testing::WarningCapture;

// Needs at least one item, because Create refuses a count of zero.
CListaPozycji listOf(std::initializer_list<CPozycjaListy> items) {
  CListaPozycji list;
  list.Create(static_cast<int32_t>(items.size()));
  int32_t i = 0;
  for (const CPozycjaListy& item : items) list.SetItem(i++, item);
  return list;
}

// Create succeeds only once and only for a positive count, and new entries are (-1, ""). Recreate
// keeps the count but resets every entry, and it fails once Free has emptied the list.
TEST(CListaPozycji, CreateOnlyOnceAndNeverEmpty) {
  CListaPozycji list;
  EXPECT_FALSE(list.Create(0));
  EXPECT_FALSE(list.Create(-3));
  ASSERT_TRUE(list.Create(3));
  list.SetItemText(1, 7, "kg");
  EXPECT_FALSE(list.Create(5));
  EXPECT_EQ(list.Count(), 3);
  EXPECT_EQ(list.Item(1), (CPozycjaListy{7, "kg"}));
  EXPECT_EQ(list.Item(0), (CPozycjaListy{-1, ""}));
  ASSERT_TRUE(list.Recreate());
  EXPECT_EQ(list.Item(1), (CPozycjaListy{-1, ""}));
  list.Free();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_FALSE(list.Recreate());
}

TEST(CListaPozycji, OutsideIndicesReadEmptyAndRefuseWrites) {
  CListaPozycji list = listOf({{1, "a"}, {2, "b"}});
  // INT32_MIN and INT32_MAX check that no index arithmetic wraps back into range. GetItem
  // overwrites the caller's record with the empty entry rather than leaving it as it was.
  for (int32_t index : {-1, 2, INT32_MIN, INT32_MAX}) {
    SCOPED_TRACE(index);
    EXPECT_EQ(list.Item(index), (CPozycjaListy{-1, ""}));
    CPozycjaListy record{5, "x"};
    list.GetItem(index, record);
    EXPECT_EQ(record, (CPozycjaListy{-1, ""}));
    EXPECT_FALSE(list.SetItem(index, {9, "z"}));
    EXPECT_FALSE(list.SetItemText(index, 9, "z"));
  }
  EXPECT_EQ(list.Item(0), (CPozycjaListy{1, "a"}));
  EXPECT_EQ(list.Item(1), (CPozycjaListy{2, "b"}));
  // An unset value reads as a default currency, yet Value still reports it as valid.
  EXPECT_EQ(list.ItemEx(1).value, CUfCurrency());
  EXPECT_TRUE(list.Value(0).IsValid());
}

// FindName compares bytes exactly, so a name in different case fails and leaves the cursor where
// the last hit put it. FindId stops at the first match, index 1, and not at index 2.
TEST(CListaPozycji, FindNameIsExactAndFindIdTakesTheFirst) {
  // "Łódź" and "łódź" in code page 1250.
  CListaPozycji list = listOf({{4, "\xA3\xF3" "d\x9F"}, {5, "\xB3\xF3" "d\x9F"}, {5, "inne"}});
  EXPECT_TRUE(list.FindName("\xB3\xF3" "d\x9F"));
  EXPECT_EQ(list.Cursor(), 1);
  EXPECT_FALSE(list.FindName("\xA3\xD3" "D\x8F"));
  EXPECT_EQ(list.Cursor(), 1);
  EXPECT_TRUE(list.FindId(5));
  EXPECT_EQ(list.Cursor(), 1);
  EXPECT_FALSE(list.FindId(6));
  EXPECT_EQ(list.NameOf(5), std::optional<std::string>("\xB3\xF3" "d\x9F"));
  EXPECT_EQ(list.NameOf(6), std::nullopt);
}

TEST(CListaPozycji, IterationStopsAtTheCount) {
  CListaPozycji list = listOf({{1, "a"}, {2, "b"}});
  list.IterReset();
  int visited = 0;
  for (; !list.IterEnd(); list.IterNext()) ++visited;
  EXPECT_EQ(visited, 2);
  // At the end, IterNext does not go past Count: it stays at 2.
  EXPECT_EQ(list.IterNext(), 2);
  EXPECT_EQ(list.Cursor(), 2);
}

TEST(CListaPozycji, AssignCopiesItemsAndDefaultAndResetsGiveUnassignedTexts) {
  CListaPozycji source = listOf({{1, "a"}, {2, "b"}});
  source.DefaultPosition() = 2;
  CListaPozycji target = listOf({{9, "z"}});
  // Assign replaces the target's size, items and default position with the source's.
  target.Assign(source);
  EXPECT_EQ(target.Data(), source.Data());
  EXPECT_EQ(target.DefaultPosition(), 2);

  // Each reset sets every id to -1 and every name to the chosen unassigned text.
  target.ResetNames();
  EXPECT_EQ(target.Item(0), (CPozycjaListy{-1, "(nieu\xBFywany)"}));
  target.ResetNamesNieuzywana();
  EXPECT_EQ(target.Item(1), (CPozycjaListy{-1, "(nieu\xBFywana)"}));
  target.ResetNamesTo(kStrNieuzywane);
  EXPECT_EQ(target.Item(0).name, "(nieu\xBFywane)");
  target.ResetNamesTo(999);  // outside 700-702: 700
  EXPECT_EQ(target.Item(0).name, "(nieu\xBFywane)");
}

TEST(CPropertyArray, CountsAndElementsOfATable) {
  VARIANT value = makeTable(3, {{1, std::string("jeden"), Money{230000}}, {2, std::string("dwa"), Money{80000}}});
  CPropertyArray array;
  // Attach moves the VARIANT in and leaves the source VT_EMPTY. Dimension 1 counts rows and
  // dimension 2 counts items; a dimension that does not exist counts 0.
  array.Attach(value);
  EXPECT_EQ(value.vt, VT_EMPTY);
  EXPECT_EQ(array.Dimensions(), 2u);
  EXPECT_EQ(array.ElementSize(), sizeof(VARIANT));
  EXPECT_EQ(array.GetCount(1), 3);
  EXPECT_EQ(array.GetCount(2), 2);
  EXPECT_EQ(array.GetCount(3), 0);
  EXPECT_EQ(array.GetLong(0, 1), 2);
  EXPECT_EQ(array.GetString(1, 0), "jeden");
  EXPECT_EQ(array.GetValue8(2, 0), 230000);

  // The copy still reads after the original is cleared, so it does not depend on the original's
  // storage.
  CPropertyArray copy(array);
  array.Clear();
  EXPECT_EQ(copy.GetString(1, 1), "dwa");
  EXPECT_EQ(array.GetCount(2), 0);
}

TEST(CPropertyArray, WrongTypesAndBoundsGiveEmptyValuesWithAWarning) {
  WarningCapture capture;
  VARIANT value = makeTable(3, {{std::string("tekst"), 5.5, 7}});
  CPropertyArray array;
  array.Attach(value);
  struct Case {
    const char* what;
    std::function<bool()> readsEmpty;
  };
  // Try reads return no value. The plain reads return 0 or an empty string. Every failed read adds
  // at least one warning.
  const Case cases[] = {
      {"text as a long", [&] { return !array.TryGetLong(0, 0) && array.GetLong(0, 0) == 0; }},
      {"double as a text", [&] { return !array.TryGetString(1, 0) && array.GetString(1, 0).empty(); }},
      {"long as an amount", [&] { return !array.TryGetValue8(2, 0) && array.GetValue8(2, 0) == 0; }},
      {"row outside", [&] { return !array.TryGetLong(3, 0); }},
      {"item outside", [&] { return !array.TryGetLong(0, 1); }},
      {"negative item", [&] { return !array.TryGetString(1, -1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t before = capture.warnings.size();
    EXPECT_TRUE(c.readsEmpty());
    EXPECT_GT(capture.warnings.size(), before);
  }
  // PutLong fails outside the rows. Inside them it overwrites the cell even though it held text
  // before.
  EXPECT_FALSE(array.PutLong(3, 0, 1));
  EXPECT_TRUE(array.PutLong(0, 0, 11));
  EXPECT_EQ(array.GetLong(0, 0), 11);
}

TEST(CPropertyArray, AValueThatIsNoTableIsNeverDereferenced) {
  WarningCapture capture;
  CPropertyArray array;
  VARIANT number;
  VariantInit(&number);
  number.vt = VT_I4;
  number.lVal = 0x1000;  // would be a wild pointer if taken for an array
  // Attaching a scalar gives a count of 0 and failed reads, and the scalar is never used as a
  // pointer.
  array.Attach(number);
  EXPECT_EQ(array.GetCount(2), 0);
  EXPECT_FALSE(array.TryGetLong(0, 0));
  VARIANT bytes = makeBytes({1, 2, 3});
  array.Attach(bytes);
  EXPECT_FALSE(array.TryGetString(0, 0));
  // A byte vector reports its length as dimension 1, but reading a string from it fails. The two
  // warnings come from the two failed Try reads.
  EXPECT_EQ(array.GetCount(1), 3);
  EXPECT_EQ(array.TryGetBytes(), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(capture.warnings.size(), 2u);
}

TEST(CPropertyArray, BytesOnlyFromAOneDimensionalByteArray) {
  WarningCapture capture;
  CPropertyArray array;
  // An empty array gives an empty byte vector with no warning. A 2-D table gives nullopt with one
  // warning.
  EXPECT_EQ(array.TryGetBytes(), std::vector<uint8_t>());
  VARIANT table = makeTable(1, {{1}});
  array.Attach(table);
  EXPECT_EQ(array.TryGetBytes(), std::nullopt);
  EXPECT_EQ(capture.warnings.size(), 1u);
  // PutBytes replaces the held value with a VT_UI1 array.
  ASSERT_TRUE(array.PutBytes({9, 8}));
  EXPECT_EQ(array.Value().vt, VT_ARRAY | VT_UI1);
  EXPECT_EQ(array.TryGetBytes(), (std::vector<uint8_t>{9, 8}));
}

TEST(CPropertySet, ItemsAndVatRatesOfAHostSet) {
  WarningCapture capture;
  // Rows are id, name and amount. The second item has no amount, and the third has text in the id
  // row.
  VARIANT value = makeTable(3, {{1, std::string("A"), Money{230000}},
                                {2, std::string("B"), Empty{}},
                                {std::string("zly"), std::string("C"), Money{0}}});
  CPropertySet set;
  set.Attach(value);
  EXPECT_EQ(set.Count(), 3);
  EXPECT_EQ(set.Item(0), (CPozycjaListy{1, "A"}));
  EXPECT_EQ(set.Value(0).GetRaw(), 230000);
  EXPECT_TRUE(set.Value(0).IsValid());
  EXPECT_EQ(set.ItemEx(0).value.GetRaw(), 230000);
  EXPECT_EQ(set.Value(1).GetRaw(), 0);           // not a CURRENCY
  // An id of the wrong type is read as -1, but the name in the same column is kept.
  EXPECT_EQ(set.Item(2), (CPozycjaListy{-1, "C"}));  // an id of the wrong type is no id
  EXPECT_EQ(set.Item(3), (CPozycjaListy{-1, ""}));
  EXPECT_EQ(set.Item(-1), (CPozycjaListy{-1, ""}));
  EXPECT_EQ(set.GetText2(0), "");  // row 2 is a CURRENCY: warned, empty
  EXPECT_EQ(set.GetText3(0), "");  // no row 3
  // The total pins the number of warnings raised by these reads of wrong types and missing rows.
  EXPECT_EQ(capture.warnings.size(), 4u);
}

// A set with nothing attached counts 0 and reads the empty item without failing.
TEST(CPropertySet, AnEmptySetHasNoItems) {
  CPropertySet set;
  EXPECT_EQ(set.Count(), 0);
  EXPECT_EQ(set.Item(0), (CPozycjaListy{-1, ""}));
}

}  // namespace
