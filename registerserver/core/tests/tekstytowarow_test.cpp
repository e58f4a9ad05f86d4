// The identifying texts of the goods written, by id: what the results reports of a batch carry.
#include "registerserver/core/tekstytowarow.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using dob::unicore::TekstyTowarow;

namespace {

// One table row: the records to add in order, then the lookups to check once all of them are in.
struct Case {
  const char* what;
  std::vector<std::pair<int32_t, std::string>> added;
  std::vector<std::pair<int32_t, std::string>> found;  // id, the text found (empty: none or empty)
};

}  // namespace

TEST(TekstyTowarow, EachIdGivesTheTextOfItsFirstRecord) {
  // 300 is above 255, so this text's length cannot fit in one byte.
  const std::string longName(300, 'N');  // a length of two bytes
  const std::vector<Case> cases = {
      {"ascending ids", {{1, "12"}, {2, ""}, {3, "300"}}, {{1, "12"}, {2, ""}, {3, "300"}, {4, ""}, {0, ""}}},
      {"any order and negative ids",
       {{30, "c"}, {-5, "minus"}, {10, "a"}, {20, longName}, {2147483647, "max"}},
       {{-5, "minus"}, {10, "a"}, {20, longName}, {30, "c"}, {2147483647, "max"}, {15, ""}}},
      {"a repeated id keeps the first record's text",
       {{7, "first"}, {3, "x"}, {7, "second"}, {7, "third"}},
       {{7, "first"}, {3, "x"}}},
      {"a repeated id in order", {{1, "a"}, {1, "b"}, {2, "c"}}, {{1, "a"}, {2, "c"}}},
      {"texts with any bytes", {{1, std::string("a\0b", 3)}, {2, "\xa3\xf3\xbf"}},
       {{1, std::string("a\0b", 3)}, {2, "\xa3\xf3\xbf"}}},
  };
  for (const Case& test : cases) {
    TekstyTowarow texts;
    for (const auto& [id, text] : test.added) texts.Dodaj(id, text);
    // Liczba counts records, not distinct ids: the repeated-id case adds four records under two
    // ids and still expects 4.
    EXPECT_EQ(texts.Liczba(), test.added.size()) << test.what;
    // An id never added, such as 4 or 0 in the first case, must give an empty text, the same as an
    // id added with an empty one.
    for (const auto& [id, text] : test.found) EXPECT_EQ(texts.Znajdz(id), text) << test.what << ", id " << id;
  }
}

// Lookups between adds must not hide later records. Id 1 added again after a lookup still gives
// its first text, and after Wyczysc a re-added id gives its new text.
TEST(TekstyTowarow, RecordsAddedAfterALookUpAreFoundAndClearingForgetsAll) {
  TekstyTowarow texts;
  texts.Dodaj(5, "five");
  texts.Dodaj(1, "one");
  EXPECT_EQ(texts.Znajdz(1), "one");
  texts.Dodaj(3, "three");
  texts.Dodaj(1, "later one");
  texts.Dodaj(9, "nine");
  EXPECT_EQ(texts.Znajdz(1), "one");
  EXPECT_EQ(texts.Znajdz(3), "three");
  EXPECT_EQ(texts.Znajdz(9), "nine");
  EXPECT_EQ(texts.Znajdz(5), "five");
  texts.Wyczysc();
  EXPECT_TRUE(texts.Pusty());
  EXPECT_EQ(texts.Znajdz(5), "");
  texts.Dodaj(5, "again");
  EXPECT_EQ(texts.Znajdz(5), "again");
}

TEST(TekstyTowarow, ManyRecordsInAnyOrder) {
  TekstyTowarow texts;
  constexpr int32_t kCount = 20000;
  for (int32_t i = 0; i < kCount; ++i) {
    // 7919 shares no factor with 20000, so i from 0 to 19999 reaches each id exactly once: i = 1,
    // 2, 3 give 7919, 15838, 3757. The largest product, 19999 * 7919, stays below the int32_t
    // limit.
    const int32_t id = (i * 7919) % kCount;  // every id once, out of order
    texts.Dodaj(id, std::to_string(id * 3));
  }
  for (int32_t id = 0; id < kCount; id += 997) EXPECT_EQ(texts.Znajdz(id), std::to_string(id * 3)) << id;
}
