/*
 * Tests the mapping groups that pair a device's position list with host ids. Load copies the
 * device list and builds a host list of the same length, where every entry has id -1 and the
 * unassigned text of its kind. FillFromHost reads a host table column by column and matches each
 * column to a device position by id. BuildPut turns the mapped pairs back into a host table. A map
 * takes a device list once until Clear, so every test loads before it fills or builds.
 */
#include <gtest/gtest.h>

#include "framework/config/maps.h"
#include "framework/config/tests/hosttables.h"

namespace {

using dob::config::testing::Cell;
using dob::config::testing::makeTable;
using dob::config::testing::readLongTable;
using dob::config::testing::WarningCapture;

// An empty id list returns an uncreated list because Create refuses a count of zero. Each position
// is named "poz " plus its id, so GetName results can be checked against the device names.
CListaPozycji positions(std::initializer_list<int32_t> ids) {
  CListaPozycji list;
  if (ids.size() == 0) return list;
  list.Create(static_cast<int32_t>(ids.size()));
  int32_t i = 0;
  for (int32_t id : ids) list.SetItemText(i++, id, "poz " + std::to_string(id));
  return list;
}

// Attach takes over the VARIANT and leaves the source empty, so the returned array is the only
// owner of the table.
CPropertyArray hostMap(int32_t rows, const std::vector<std::vector<Cell>>& items) {
  VARIANT value = makeTable(rows, items);
  CPropertyArray array;
  array.Attach(value);
  return array;
}

TEST(CMapPropertyGroupBase, LoadGivesEachKindItsUnassignedText) {
  struct Case {
    const char* kind;
    std::unique_ptr<CMapPropertyGroupBase> map;
    const char* text;
  };
  // The unassigned text differs only in its ending from kind to kind. The "dzialy" case is the
  // same class as "grupy", built with kStrDzial, and only its unassigned text changes.
  Case cases[] = {
      {"VAT", std::make_unique<CMapVAT>(), "(nieu\xBFywany)"},
      {"ceny", std::make_unique<CMapCena>(), "(nieu\xBFywana)"},
      {"jednostki", std::make_unique<CMapJM>(), "(nieu\xBFywana)"},
      {"inne", std::make_unique<CMapInne>(), "(nieu\xBFywane)"},
      {"grupy", std::make_unique<CMapDzialGrupa>(), "(nieu\xBFywana)"},
      {"dzialy", std::make_unique<CMapDzialGrupa>(kStrDzial), "(nieu\xBFywany)"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.kind);
    CListaPozycji device = positions({3, 4});
    device.DefaultPosition() = 4;
    ASSERT_TRUE(c.map->Load(device));
    EXPECT_EQ(c.map->Count(), 2);
    EXPECT_EQ(c.map->DeviceList().Data(), device.Data());
    EXPECT_EQ(c.map->DefaultPosition(), 4);
    // Each host entry starts as id -1 with the kind's unassigned text, one entry per device
    // position.
    EXPECT_EQ(c.map->HostList().Item(1), (CPozycjaListy{-1, c.text}));
    // Loading again while a list is held returns false and keeps the old lists. After Clear, an
    // empty device list is refused and the count stays 0.
    EXPECT_FALSE(c.map->Load(positions({7})));  // already loaded: unchanged
    EXPECT_EQ(c.map->Count(), 2);
    c.map->Clear();
    EXPECT_FALSE(c.map->Load(CListaPozycji()));
    EXPECT_EQ(c.map->Count(), 0);
  }
}

// When the second list's count equals the device count, it is copied as is. When the counts
// differ, Load2 still succeeds but fills the second host list with unassigned entries.
TEST(CMapDzialGrupa, Load2CopiesASecondListOfTheSameCount) {
  CMapDzialGrupa map;
  CListaPozycji second = positions({10, 11});
  ASSERT_TRUE(map.Load2(positions({1, 2}), second));
  EXPECT_EQ(map.SecondHostList().Data(), second.Data());
  map.Clear();
  EXPECT_EQ(map.SecondHostList().Count(), 0);
  ASSERT_TRUE(map.Load2(positions({1, 2}), positions({10})));
  EXPECT_EQ(map.SecondHostList().Item(0), (CPozycjaListy{-1, "(nieu\xBFywany)"}));
}

TEST(CMapPropertyGroupBase, FillTakesTheLaterDuplicateAndKeepsUnmatchedPositions) {
  CMapVAT map;
  map.Load(positions({0, 1, 2}));
  // Each column is (device id, host id, name). The column for id 9 matches no device position and
  // is dropped. Two columns target id 1, and the later one (101, "A2") wins.
  CPropertyArray host = hostMap(3, {{1, 100, std::string("A")},
                                    {9, 900, std::string("obcy")},
                                    {1, 101, std::string("A2")},
                                    {0, 5, std::string("\xA3\xF3" "d\x9F")}});
  ASSERT_TRUE(map.FillFromHost(host));
  EXPECT_EQ(map.HostList().Item(0), (CPozycjaListy{5, "\xA3\xF3" "d\x9F"}));
  EXPECT_EQ(map.HostList().Item(1), (CPozycjaListy{101, "A2"}));
  // Position 2 has no column, so it keeps id -1 and the unassigned text.
  EXPECT_EQ(map.HostList().Item(2), (CPozycjaListy{-1, "(nieu\xBFywany)"}));
  EXPECT_EQ(map.MappedId(1), 101);
  EXPECT_EQ(map.MappedId(2), -1);
  // MappedId looks up by device id: 2 is present but unmapped, 9 is absent, and both give -1.
  // GetName returns the device's name, not the host's.
  EXPECT_EQ(map.MappedId(9), -1);
  EXPECT_EQ(map.FindIndex(2), 2);
  EXPECT_TRUE(map.Contains(0));
  EXPECT_FALSE(map.Contains(9));
  EXPECT_EQ(map.GetName(1), std::optional<std::string>("poz 1"));
  EXPECT_EQ(map.GetName(9), std::nullopt);
}

TEST(CMapPropertyGroupBase, FindByNameIgnoresCaseOfPolishLetters) {
  CMapCena map;
  map.Load(positions({0, 1}));
  map.HostList().SetItemText(1, 7, "\xA3\xF3" "d\x9F \xAF\xF3\xB3ta");  // "Łódź Żółta"
  // Matching ignores the case of code page 1250 letters but is otherwise exact, so a shorter or
  // different name gives -1. An unloaded map always gives -1.
  EXPECT_EQ(map.FindByName("\xB3\xD3" "D\x8F \xBF\xD3\xA3TA"), 1);   // "łÓDŹ żÓŁTA"
  EXPECT_EQ(map.FindByName("\xB3\xF3" "dz"), -1);
  EXPECT_EQ(CMapCena().FindByName("x"), -1);
}

TEST(CMapPropertyGroupBase, MalformedHostEntriesAreSkippedWithAWarning) {
  WarningCapture capture;
  CMapJM map;
  map.Load(positions({0, 1}));
  // The first column has text where the host id belongs and the second has a double as the device
  // id, so both are skipped. The third has a double only in the name row, so it still maps 1 to 4
  // with an empty name.
  CPropertyArray host = hostMap(3, {{0, std::string("nie liczba"), std::string("x")},
                                    {1.5, 3, std::string("y")},
                                    {1, 4, 2.5}});
  ASSERT_TRUE(map.FillFromHost(host));
  EXPECT_EQ(map.HostList().Item(0).id, -1);
  EXPECT_EQ(map.HostList().Item(1), (CPozycjaListy{4, ""}));
  EXPECT_FALSE(capture.warnings.empty());

  capture.warnings.clear();
  // With two rows the name row is missing, so the whole fill fails with exactly one warning rather
  // than one per column. An empty array means nothing to fill: it succeeds with no warning.
  CPropertyArray tooFewRows = hostMap(2, {{1, 4}});
  EXPECT_FALSE(map.FillFromHost(tooFewRows));
  EXPECT_EQ(capture.warnings.size(), 1u);
  CPropertyArray empty;
  EXPECT_TRUE(map.FillFromHost(empty));
  EXPECT_EQ(capture.warnings.size(), 1u);
}

TEST(CMapDzialGrupa, FillSetsBothHostLists) {
  CMapDzialGrupa map;
  map.Load(positions({1, 2}));
  // Group tables have four rows: device id, first host id, second host id, name. The name goes
  // only to the first host list.
  CPropertyArray host = hostMap(4, {{2, 20, 200, std::string("Napoje")}, {2, 21, 201, std::string("Soki")}});
  ASSERT_TRUE(map.FillFromHost(host));
  EXPECT_EQ(map.HostList().Item(1), (CPozycjaListy{21, "Soki"}));
  EXPECT_EQ(map.SecondHostList().Item(1), (CPozycjaListy{201, ""}));
  // The two host lists keep their own unassigned texts, which differ in ending.
  EXPECT_EQ(map.HostList().Item(0), (CPozycjaListy{-1, "(nieu\xBFywana)"}));
  EXPECT_EQ(map.SecondHostList().Item(0), (CPozycjaListy{-1, "(nieu\xBFywany)"}));
}

// A simple map outputs only mapped positions as two-row columns (device id, host id). A group map
// outputs every position as three-row columns, with -1 where a position is unmapped. An empty map
// still gives the right row count with zero columns.
TEST(MapPut, TablesOfMappedAndAllPositions) {
  struct Case {
    const char* what;
    std::vector<int32_t> device;
    std::vector<std::pair<int32_t, int32_t>> hostIds;  // first and second host id per position
    bool group;
    int32_t rows;
    std::vector<std::vector<int32_t>> expected;
  };
  const Case cases[] = {
      {"empty simple map", {}, {}, false, 2, {}},
      {"empty group map", {}, {}, true, 3, {}},
      {"all unmapped", {1, 2}, {{-1, -1}, {-1, -1}}, false, 2, {}},
      {"some mapped", {1, 2, 3}, {{10, -1}, {-1, -1}, {30, -1}}, false, 2, {{1, 10}, {3, 30}}},
      {"group keeps unmapped", {1, 2}, {{-1, -1}, {20, 200}}, true, 3, {{1, -1, -1}, {2, 20, 200}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<CMapPropertyGroupBase> map;
    if (c.group) {
      map = std::make_unique<CMapDzialGrupa>();
    } else {
      map = std::make_unique<CMapVAT>();
    }
    CListaPozycji device;
    if (!c.device.empty()) {
      device.Create(static_cast<int32_t>(c.device.size()));
      for (size_t i = 0; i < c.device.size(); ++i) device.SetItemText(static_cast<int32_t>(i), c.device[i], "p");
      map->Load(device);
    }
    for (size_t i = 0; i < c.hostIds.size(); ++i) {
      map->HostList().SetItemText(static_cast<int32_t>(i), c.hostIds[i].first, "h");
      if (c.group) {
        static_cast<CMapDzialGrupa&>(*map).SecondHostList().SetItemText(static_cast<int32_t>(i),
                                                                         c.hostIds[i].second, "");
      }
    }
    VARIANT out;
    VariantInit(&out);
    // The "some mapped" case, for example, gives a 2-row table with columns (1, 10) and (3, 30);
    // position 2 is left out.
    ASSERT_TRUE(map->BuildPut(out));
    ASSERT_EQ(out.vt, VT_ARRAY | VT_VARIANT);
    LONG upper = 0;
    SafeArrayGetUBound(out.parray, 1, &upper);
    // The row count is the upper bound of dimension 1 plus one, because the bounds are zero-based.
    EXPECT_EQ(upper + 1, c.rows);
    SafeArrayGetUBound(out.parray, 2, &upper);
    EXPECT_EQ(upper + 1, static_cast<LONG>(c.expected.size()));
    EXPECT_EQ(readLongTable(out), c.expected);
    VariantClear(&out);
  }
}

}  // namespace
