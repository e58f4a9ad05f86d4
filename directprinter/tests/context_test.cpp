// The thread context (current status, progress and character table with the fallback across threads) and the
// Polish letters in the printer's character set.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "directprinter/context.h"
#include "directprinter/tests/recordingstatus.h"

namespace {

using directprintertest::RecordingStatus;

// Runs first in its process (every test runs in a process of its own under ctest).
TEST(Context, NothingSetGivesNull) {
  std::thread([] {
    EXPECT_EQ(getCurrentStatus(), nullptr);
    EXPECT_EQ(getCurrentProgress(), nullptr);
    EXPECT_EQ(getCurrentCharTable(), nullptr);
  }).join();
}

TEST(Context, AThreadWithoutItsOwnValueSeesTheLastOneSetAnywhere) {
  RecordingStatus first;
  RecordingStatus second;
  CTablicaZnakow table;
  std::thread([&] {
    setCurrentStatus(&first);
    setCurrentCharTable(&table);
  }).join();
  std::thread([&] {
    EXPECT_EQ(getCurrentStatus(), &first);
    EXPECT_EQ(getCurrentCharTable(), &table);
    setCurrentStatus(&second);
  }).join();
  // A thread's own value wins over a later one of another thread.
  setCurrentStatus(&first);
  std::thread([&] { setCurrentStatus(&second); }).join();
  EXPECT_EQ(getCurrentStatus(), &first);
  // A thread that set null falls back again.
  setCurrentStatus(nullptr);
  EXPECT_EQ(getCurrentStatus(), nullptr);  // null was also the value set last
  std::thread([&] { setCurrentStatus(&second); }).join();
  EXPECT_EQ(getCurrentStatus(), &second);
}

TEST(CharacterTable, MazoviaCodesReplaceThePolishLetters) {
  CTablicaZnakow table;
  std::string word = "\xA3\xF3" "d\x9F";  // "Łódź" in code page 1250
  convertText(&table, word);
  EXPECT_EQ(word, "\xA3\xF3" "d\x9F") << "no replacement before the Mazovia codes are set";
  table.ustawMazovia();
  convertText(&table, word);
  EXPECT_EQ(word, "\x9C\xA2" "d\xA6");

  std::string all(CTablicaZnakow::kPolishLetters.begin(), CTablicaZnakow::kPolishLetters.end());
  convertText(&table, all);
  EXPECT_EQ(all, std::string(CTablicaZnakow::kMazovia.begin(), CTablicaZnakow::kMazovia.end()));

  std::string other = "Zaz\xEA\xBF\xF3\xB3\xE6 g\xEA\x9Cl\xB9 ja\x9F\xF1 \xE4\x80!";
  convertText(&table, other);
  EXPECT_EQ(other, "Zaz\x91\xA7\xA2\x92\x8D g\x91\x9El\x86 ja\xA6\xA4 \xE4\x80!");
  EXPECT_EQ(convertChar(nullptr, '\xA3'), '\xA3');
}

}  // namespace
