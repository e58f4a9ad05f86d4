// Device-kind words: ids, letter cases, and the built-in texts against the configuration library's strings.
#include "framework/descriptor/tests/fixture.h"

#include "platform/os/resources.h"

namespace descriptor_test {
namespace {

// Kinds 1, 2, 8 and 16 each have a word id for every case and number. Kinds 4 and 32 have none,
// and neither do cases 1 and 4. Any combination without a word answers 0.
TEST(KindWords, IdsOfEveryKindCaseAndNumber) {
    struct Case {
        LONG kind;
        int grammaticalCase;
        bool plural;
        UINT id;
    };
    const Case cases[] = {
        {1, 0, false, 7110}, {2, 0, false, 7111}, {8, 0, false, 7112},  {16, 0, false, 7113},
        {1, 0, true, 7118},  {16, 0, true, 7121}, {8, 2, false, 7116},  {2, 2, true, 7123},
        {1, 3, false, 7126}, {16, 3, false, 7113}, {1, 3, true, 0},     {8, 5, false, 7132},
        {16, 5, true, 7137}, {4, 0, false, 0},    {1, 1, false, 0},     {0x108, 0, false, 7112},
        {1, 4, false, 0},    {32, 2, false, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RodzajSlowo(c.kind, c.grammaticalCase, c.plural), c.id) << c.kind << " " << c.grammaticalCase;
}

// kWordCapitalised raises only the first letter, and the rest of the word is kept. An unknown mode
// such as 7 returns the text unchanged, and empty input stays empty.
TEST(KindWords, LetterCases) {
    EXPECT_EQ(RodzajSlowoWielkosc(cp("kasy fiskalne"), kWordCapitalised), cp("Kasy fiskalne"));
    EXPECT_EQ(RodzajSlowoWielkosc(cp("łódź"), kWordCapitalised), cp("łódź"));
    EXPECT_EQ(RodzajSlowoWielkosc(cp("Wagi Etykietujące"), kWordLower), cp("wagi etykietujące"));
    EXPECT_EQ(RodzajSlowoWielkosc(cp("wagi etykietujące"), kWordUpper), cp("WAGI ETYKIETUJĄCE"));
    EXPECT_EQ(RodzajSlowoWielkosc(cp("kasa"), 7), cp("kasa"));
    EXPECT_EQ(RodzajSlowoWielkosc("", kWordCapitalised), "");
}

class KindWordsWithLibrary : public DescriptorTest {};

// SlowoRodzaju looks up the word for a kind, case and number, then applies the letter-case mode to
// it.
TEST_F(KindWordsWithLibrary, WordsAsTheDescriptorsAndRegistryUseThem) {
    EXPECT_EQ(SlowoRodzaju(8, kCaseGenitive, false, kWordLower), cp("wagi etykietującej"));
    EXPECT_EQ(SlowoRodzaju(1, kCaseNominative, false, kWordCapitalised), cp("Kasa fiskalna"));
    EXPECT_EQ(SlowoRodzaju(8, kCaseNominative, true, kWordCapitalised), cp("Wagi etykietujące"));
    EXPECT_EQ(SlowoRodzaju(16, kCaseNominative, true, kWordCapitalised), cp("Czytniki kodów kreskowych"));
    std::string word = "old";
    // Where a kind and case have no word, the overload with an output string answers empty.
    EXPECT_EQ(SlowoRodzaju(word, 1, kCaseAccusative, true, kWordLower), "");
}

// For each id from 7110 to 7137, a built-in word must exist exactly when the library has a string
// for it. Where both exist, they must match.
TEST_F(KindWordsWithLibrary, BuiltinTextsEqualTheLibraryStrings) {
    int compared = 0;
    for (UINT id = 7110; id <= 7137; ++id) {
        const std::optional<std::string> loaded = dob::os::loadResourceString(id);
        EXPECT_EQ(loaded.has_value(), !dob::descriptor::builtinKindWord(id).empty()) << id;
        if (!loaded) continue;
        EXPECT_EQ(dob::descriptor::builtinKindWord(id), *loaded) << id;
        ++compared;
    }
    // Of the 28 ids in the range, 27 must have a string, so exactly one has neither a string nor a
    // built-in word.
    EXPECT_EQ(compared, 27);
}

}  // namespace
}  // namespace descriptor_test
