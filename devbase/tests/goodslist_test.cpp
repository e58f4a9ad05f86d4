/*
 * Tests CSterUniXml as a goods list: iteration order under each sort and type sequence, counts,
 * writable access, lookups by the current sort key, the unique-name rule and the CTowarDF item
 * list. It also tests CTowar's presence flags, extra bar codes and turnover signs. A seeded random
 * test adds, rewrites and re-rules records and after each question compares the indexed answers
 * with plain walks over the stored records.
 */
#include <gtest/gtest.h>

#include <vector>

#include "devbase/errors.h"
#include "devbase/records.h"
#include "devbase/sterunixml.h"

namespace {

// Sets KK and Na only when given, so their presence flags stay off otherwise.
CTowar goods(uint32_t id, char type, uint32_t kp, const std::string& kk = "", const std::string& name = "") {
  CTowar t;
  t.Id() = id;
  t.Ty() = type;
  t.KP() = kp;
  if (!kk.empty()) t.KK() = kk;
  if (!name.empty()) t.Na() = name;
  return t;
}

// The cap of 100 ends the loop if TwIterEmpty never turns true.
std::vector<uint32_t> visit(CSterUniXml& list) {
  std::vector<uint32_t> ids;
  while (!list.TwIterEmpty() && ids.size() < 100) ids.push_back(list.TwIterGetNext().Id());
  return ids;
}

struct OrderCase {
  const char* name;
  std::vector<CTowar> records;
  SortType sort;
  char types;
  std::vector<uint32_t> expected;
};

class IteratorOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(IteratorOrder, VisitsRecordsInOrder) {
  CSterUniXml list;
  for (const CTowar& t : GetParam().records) list.DodajTowar(t);
  list.TwIterReset(GetParam().sort, GetParam().types);
  EXPECT_EQ(visit(list), GetParam().expected);
}

// SortKP visits PLU descending and only the first record in list order of equal PLUs (9, 9, 5
// gives 2 then 1). SortKK compares bar codes as byte strings ("90" is above "100"). Sequence '1'
// visits T before O, and '2' visits O before T. A single letter filters to that type alone.
INSTANTIATE_TEST_SUITE_P(
    Table, IteratorOrder,
    ::testing::Values(
        OrderCase{"list_order", {goods(1, 'T', 5), goods(2, 'T', 9), goods(3, 'T', 7)}, SortNone, ' ', {1, 2, 3}},
        OrderCase{"plu_descending", {goods(1, 'T', 5), goods(2, 'T', 9), goods(3, 'T', 7)}, SortKP, ' ', {2, 3, 1}},
        OrderCase{"equal_plu_visits_first_only", {goods(1, 'T', 5), goods(2, 'T', 9), goods(3, 'T', 9)}, SortKP, ' ',
                  {2, 1}},
        OrderCase{"bar_code_descending", {goods(1, 'T', 0, "100"), goods(2, 'T', 0, "90"), goods(3, 'T', 0, "\xf0")},
                  SortKK, ' ', {3, 2, 1}},
        OrderCase{"goods_then_packages", {goods(10, 'O', 1), goods(1, 'T', 2), goods(2, 'T', 3)}, SortNone, '1',
                  {1, 2, 10}},
        OrderCase{"packages_then_goods_sorted", {goods(10, 'O', 1), goods(1, 'T', 2), goods(11, 'O', 4), goods(2, 'T', 3)},
                  SortKP, '2', {11, 10, 2, 1}},
        OrderCase{"packages_only_none_there", {goods(1, 'T', 2)}, SortNone, 'O', {}},
        OrderCase{"goods_only", {goods(10, 'O', 1), goods(1, 'T', 2)}, SortNone, 'T', {1}},
        OrderCase{"second_type_only", {goods(10, 'O', 1)}, SortNone, '1', {10}},
        OrderCase{"empty_list", {}, SortKP, '1', {}}),
    [](const auto& info) { return std::string(info.param.name); });

// TwIterReset without arguments restarts at the type reached, packages here. Reading past the end
// returns the last record of the list, id 1.
TEST(GoodsList, ParameterlessResetKeepsCurrentType) {
  CSterUniXml list;
  list.DodajTowar(goods(10, 'O', 1));
  list.DodajTowar(goods(1, 'T', 2));
  list.TwIterReset(SortNone, '1');
  EXPECT_EQ(list.TwIterGetNext().Id(), 1u);
  EXPECT_EQ(list.TwIterGetNext().Id(), 10u);  // switched to packages
  list.TwIterReset();
  EXPECT_EQ(visit(list), std::vector<uint32_t>{10});
  EXPECT_EQ(list.TwIterGetNext().Id(), 1u);  // past the end: the last record of the list
}

// IleTow and IleOpk count the T and O records. TwIterGetReadWrite returns the stored record for a
// reference the list handed out and null for an equal copy held elsewhere. Assigning a whole
// record keeps its Next link. The counts stay the same after TwIterDelete at the end.
TEST(GoodsList, CountsAndReadWriteAccess) {
  CSterUniXml list;
  list.DodajTowar(goods(1, 'T', 2));
  list.DodajTowar(goods(2, 'O', 3));
  list.DodajTowar(goods(3, 'T', 4));
  EXPECT_EQ(list.IleTow(), 2u);
  EXPECT_EQ(list.IleOpk(), 1u);
  list.TwIterReset();
  const CTowar& first = list.TwIterGetNext();
  CTowar* writable = list.TwIterGetReadWrite(first);
  ASSERT_EQ(writable, &first);
  writable->Na() = "changed";
  *writable = goods(9, 'T', 9);  // assigning a whole record keeps the list intact
  EXPECT_EQ(writable->Next()->Id(), 2u);
  const CTowar outside = goods(1, 'T', 2);
  EXPECT_EQ(list.TwIterGetReadWrite(outside), nullptr);
  list.TwIterReset();
  EXPECT_EQ(visit(list), (std::vector<uint32_t>{9, 2, 3}));
  list.TwIterDelete();
  EXPECT_TRUE(list.TwIterEmpty());
  EXPECT_EQ(list.IleTow(), 2u);
}

// SearchTowar matches on the key of the current sort: none under SortNone. Under SortKP it finds
// the first PLU 9 in list order (id 2), or id 3 once only O records pass; under SortKK it matches
// bar code "333".
TEST(GoodsList, SearchByKeyOfCurrentSort) {
  CSterUniXml list;
  list.DodajTowar(goods(1, 'T', 7, "111"));
  list.DodajTowar(goods(2, 'T', 9, "222"));
  list.DodajTowar(goods(3, 'O', 9, "333"));
  const CTowar probe = goods(0, 'T', 9, "333");
  list.TwIterReset(SortNone, ' ');
  EXPECT_EQ(list.SearchTowar(probe), nullptr);
  list.TwIterReset(SortKP, ' ');
  ASSERT_NE(list.SearchTowar(probe), nullptr);
  EXPECT_EQ(list.SearchTowar(probe)->Id(), 2u);
  list.TwIterReset(SortKP, 'O');
  EXPECT_EQ(list.SearchTowar(probe)->Id(), 3u);
  list.TwIterReset(SortKK, ' ');
  EXPECT_EQ(list.SearchTowar(probe)->Id(), 3u);
}

// With no rule characters the check answers 0. With " -" removed, "A B1" and "AB-1" both become
// "AB1" and clash, unless the id is the record's own. An empty name, or an unknown rule type,
// answers 0.
TEST(GoodsList, UniqueNameRule) {
  CSterUniXml list;
  list.DodajTowar(goods(1, 'T', 1, "", "AB-1"));
  list.DodajTowar(goods(2, 'T', 2, "", "XY"));
  EXPECT_EQ(list.SprawdzUnikNazw("A B1", 5), 0);  // no rule characters yet
  list.SetUnikNazwRule(UniRemoveChars, " -");
  EXPECT_EQ(list.SprawdzUnikNazw("A B1", 5), 1);
  EXPECT_EQ(list.SprawdzUnikNazw("A B1", 1), 0);  // never compared with itself
  EXPECT_EQ(list.SprawdzUnikNazw("", 5), 0);
  list.SetUnikNazwRule(static_cast<UniType>(1), " -");
  EXPECT_EQ(list.SprawdzUnikNazw("A B1", 5), 0);
}

// The lookups and the sorted iteration answer what a walk over the list answers, whatever was added, rewritten or re-ruled in between.
TEST(GoodsList, LookupsAnswerAsAWalkOverTheListDoes) {
  CSterUniXml list;
  std::vector<CTowar*> records;
  uint32_t seed = 12345;
  // A fixed linear congruential sequence, so every run takes the same steps; the low 8 bits of the
  // seed are skipped.
  const auto next = [&seed](uint32_t range) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % range;
  };
  // Names, PLUs (0 to 7) and bar codes (0 to 5) come from small sets, so equal keys and clashing
  // names are common; about one in three records is a package.
  const auto randomGoods = [&](uint32_t id) {
    const std::string name = std::string(1, static_cast<char>('A' + next(4))) + (next(2) ? "-" : " ") +
                             std::to_string(next(5));
    return goods(id, next(3) == 0 ? 'O' : 'T', next(8), std::to_string(next(6)), name);
  };
  // Reference for SprawdzUnikNazw: removes the rule characters from both names and skips the same
  // id and other types.
  const auto walkedName = [&](const std::string& wanted, uint32_t id, char type, const std::string& rule) {
    if (wanted.empty() || rule.empty()) return 0;
    const auto apply = [&rule](std::string text) {
      std::erase_if(text, [&rule](char c) { return rule.find(c) != std::string::npos; });
      return text;
    };
    for (const CTowar* r : records)
      if ((type == ' ' || r->Ty() == type) && r->Id() != id && apply(r->Na()) == apply(wanted)) return 1;
    return 0;
  };
  // The sorted iteration as a walk: keys descending, each key once, its first record in list order.
  const auto walkedOrder = [&](SortType sort, char type) {
    std::vector<uint32_t> ids;
    const CTowar* previous = nullptr;
    for (;;) {
      const CTowar* best = nullptr;
      for (const CTowar* r : records) {
        if (type != ' ' && r->Ty() != type) continue;
        const bool below = previous == nullptr || (sort == SortKP ? r->KP() < previous->KP() : r->KK() < previous->KK());
        const bool better = best == nullptr || (sort == SortKP ? r->KP() > best->KP() : r->KK() > best->KK());
        if (below && better) best = r;
      }
      if (best == nullptr) return ids;
      ids.push_back(best->Id());
      previous = best;
    }
  };
  // Reference for SearchTowar: the first record in list order of the type whose current sort key
  // equals the probe's.
  const auto walkedSearch = [&](const CTowar& probe, SortType sort, char type) -> const CTowar* {
    for (const CTowar* r : records) {
      if (type != ' ' && r->Ty() != type) continue;
      if ((sort == SortKP && r->KP() == probe.KP()) || (sort == SortKK && r->KK() == probe.KK())) return r;
    }
    return nullptr;
  };
  std::string rule = " -";
  list.SetUnikNazwRule(UniRemoveChars, rule);
  uint32_t id = 1;
  for (int round = 0; round < 400; ++round) {
    switch (next(6)) {
      case 0:
      case 1: {  // a new record
        list.DodajTowar(randomGoods(id++));
        // After each add the pointers are taken again in list order through TwIterGetReadWrite, so
        // they point at the stored records and each is marked as handed out for writing.
        records.clear();
        list.TwIterReset(SortNone, ' ');
        while (!list.TwIterEmpty()) records.push_back(list.TwIterGetReadWrite(list.TwIterGetNext()));
        break;
      }
      case 2:  // a record rewritten through the writable access
        // Sometimes rewrites with id 1, so duplicate ids also occur.
        if (!records.empty()) *list.TwIterGetReadWrite(*records[next(static_cast<uint32_t>(records.size()))]) =
            randomGoods(next(3) == 0 ? 1 : id++);
        break;
      case 3:  // another rule
        rule = next(2) ? " -" : "-";
        list.SetUnikNazwRule(UniRemoveChars, rule);
        break;
      // The name check runs after the last TwIterReset, so it filters by the same type as its
      // reference walk.
      default: {  // questions under every filter and sort
        const CTowar probe = randomGoods(next(id + 1));
        for (char type : {' ', 'T', 'O'}) {
          SCOPED_TRACE(std::string("round ") + std::to_string(round) + " type " + type);
          for (SortType sort : {SortKP, SortKK}) {
            list.TwIterReset(sort, type);
            EXPECT_EQ(visit(list), walkedOrder(sort, type));
            list.TwIterReset(sort, type);
            EXPECT_EQ(list.SearchTowar(probe), walkedSearch(probe, sort, type));
          }
          EXPECT_EQ(list.SprawdzUnikNazw(probe.Na(), probe.Id()), walkedName(probe.Na(), probe.Id(), type, rule));
        }
      }
    }
  }
  // Makes sure enough records were added for the comparisons to mean something.
  EXPECT_GT(records.size(), 50u);
}

// Items count toward IleOpk too, and are visited in the order added; reading past the end repeats
// the last item.
TEST(GoodsList, ItemsAndPrinterIteration) {
  CSterUniXml list;
  CTowarDF item;
  item.Id = 4;
  item.Ty = 'O';
  list.DodajTowarDF(item);
  item.Id = 5;
  item.Ty = 'T';
  list.DodajTowarDF(item);
  EXPECT_EQ(list.IleOpk(), 1u);
  list.TwIterReset();
  EXPECT_EQ(list.TwIterGetNextDF().Id, 4u);
  EXPECT_EQ(list.TwIterGetNextDF().Id, 5u);
  EXPECT_EQ(list.TwIterGetNextDF().Id, 5u);  // past the end: the last item
}

// Reading Na through a const reference sets no flag; writing does. A copy keeps the flags and has
// no Next. Reset clears the flags and sets type 'T'. Indexes past the price or Wl arrays throw
// out_of_range.
TEST(Towar, PresenceFlagsAndCopies) {
  CTowar t;
  EXPECT_FALSE(t.Jest(CTowar::pNa));
  const CTowar& constant = t;
  (void)constant.Na();
  EXPECT_FALSE(t.Jest(CTowar::pNa));
  t.Na() = "x";
  t.Ce(1) = CUfCurrency(int64_t{2});
  EXPECT_TRUE(t.Jest(CTowar::pNa));
  EXPECT_TRUE(t.JestCe(1));
  EXPECT_FALSE(t.JestCe(0));
  CTowar copy = t;
  EXPECT_TRUE(copy.JestCe(1));
  EXPECT_EQ(copy.Na(), "x");
  EXPECT_EQ(copy.Next(), nullptr);
  t.Reset();
  EXPECT_FALSE(t.Jest(CTowar::pNa));
  EXPECT_EQ(t.Ty(), 'T');
  EXPECT_THROW(t.Ce(2), std::out_of_range);
  EXPECT_THROW(t.Wl(8), std::out_of_range);
}

// Each DodajDK appends the code followed by a 0xFF separator. GetDK stops at an empty piece, so
// after an empty code index 2 gives "".
TEST(Towar, ExtraBarCodes) {
  CTowar t;
  t.DodajDK("111");
  t.DodajDK("222");
  EXPECT_EQ(t.DK(), "111\xff" "222\xff");
  EXPECT_EQ(t.GetDK(0), "111");
  EXPECT_EQ(t.GetDK(1), "222");
  EXPECT_EQ(t.GetDK(2), "");
  CTowar gap;
  gap.DodajDK("1");
  gap.DodajDK("");
  gap.DodajDK("3");
  EXPECT_EQ(gap.GetDK(2), "");  // an empty piece ends the list
}

// If either quantity or value is negative, both read back as negative, for example (2, -5) gives
// (-2, -5); both positive stay as they are.
TEST(Towar, TurnoverSigns) {
  struct Case { int64_t q, v, q2, v2; };
  for (const Case& c : {Case{2, -5, -2, -5}, Case{-2, 5, -2, -5}, Case{2, 5, 2, 5}, Case{-2, -5, -2, -5}}) {
    CTowar t;
    t.Ilosc() = CUfCurrency(c.q);
    t.Wartosc() = CUfCurrency(c.v);
    EXPECT_EQ(t.GetIlosc().GetUnits(), c.q2);
    EXPECT_EQ(t.GetWartosc().GetUnits(), c.v2);
  }
}

}  // namespace
