// The warning about a goods name the device holds otherwise: which character it names and how.
#include "plugins/skeleton/changedname.h"

#include <gtest/gtest.h>

namespace dob::plugin {
namespace {

// Each row runs firstNameChange with onRegisterTable and compares the position (counted from 1),
// the character and the landing. A row without a position, such as the empty name, expects no
// change at all.
TEST(ChangedName, TheFirstCharacterThatDoesNotLandAsGivenIsNamed) {
  struct Row {
    const char* what;
    std::string name;
    std::optional<size_t> position;  // from 1; nothing when the name lands as given
    Landing::Kind kind = Landing::Kind::asGiven;
    // Left at 0 unless the row gives a stored character, so asGiven and shownOtherwise rows also
    // check that storedAs is 0.
    char storedAs = 0;
  };
  const Row rows[] = {
      {"ASCII and Polish letters", "Zolw \xbf\xf3\xb3w \xa3\xd3\xaf" "KO 100%", std::nullopt},
      {"a tab is sent as a blank", "Ser\tgouda", 4, Landing::Kind::storedAs, ' '},
      {"the euro sign is shown as another", "Kawa \x80", 6, Landing::Kind::shownOtherwise},
      {"the first of two", "\x84Kr\xf3wka\x94", 1, Landing::Kind::shownOtherwise},
      {"the delete byte", "A\x7f", 2, Landing::Kind::shownOtherwise},
      {"empty", "", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::optional<NameChange> change = firstNameChange(row.name, onRegisterTable);
    // This is an ASSERT inside the loop: a mismatch ends the whole test, so the rows after it are
    // not checked. It also keeps *row.position from being read when the row has none.
    ASSERT_EQ(change.has_value(), row.position.has_value());
    if (!change) continue;
    EXPECT_EQ(change->position, *row.position);
    // The character is the name's byte at position - 1, read as unsigned. For "Kawa \x80" at
    // position 6 this is name[5], compared as 128 rather than a negative char.
    EXPECT_EQ(change->character, static_cast<unsigned char>(row.name[*row.position - 1]));
    EXPECT_EQ(change->landing.kind, row.kind);
    EXPECT_EQ(change->landing.storedAs, row.storedAs);
  }
}

// Through a register's character set: a byte that is the register's code of another character is held as that one.
TEST(ChangedName, ThroughACharacterSetAByteOnTheCodeOfAnotherIsHeldAsThatOne) {
  const CEncoding mazovia("\x86\x8d\x91\x92\xa4\xa2\x9e\xa6\xa7\x8f\x95\x90\x9c\xa5\xa3\x98\xa0\xa1", "", "");
  struct Row {
    const char* what;
    std::string name;
    std::optional<size_t> position;
    Landing::Kind kind = Landing::Kind::asGiven;
    char storedAs = 0;
  };
  const Row rows[] = {
      {"Polish letters on their codes", "\xbf\xf3\xb3w \xa3\xd3\xaf", std::nullopt},
      {"a dagger on the code of a with ogonek", "Krzy\x86", 5, Landing::Kind::storedAs, '\xb9'},
      {"an accented e on no letter's code", "Caf\xe9", 4, Landing::Kind::shownOtherwise},
      {"a byte the protocol frames with", "Ka\xfewa", 3, Landing::Kind::storedAs, ' '},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // The third argument lists the bytes the protocol frames with. The last row shows such a byte,
    // at position 3, being stored as a blank even though the encoding does not mark it.
    const std::optional<NameChange> change = nameChangeThrough(row.name, mazovia, "\xfe");
    ASSERT_EQ(change.has_value(), row.position.has_value());
    if (!change) continue;
    EXPECT_EQ(change->position, *row.position);
    EXPECT_EQ(change->landing.kind, row.kind);
    EXPECT_EQ(change->landing.storedAs, row.storedAs);
  }
}

// The landing callback gets each byte together with its 0-based index. It compares against "Ab?d"
// at that index, so the first mismatch is 'c' at index 2, reported as position 3 and stored as
// '?'.
TEST(ChangedName, ALandingMayLookAtThePosition) {
  const std::string shown = "Ab?d";
  const auto change = firstNameChange("Abcd", [&shown](unsigned char byte, size_t at) {
    return static_cast<char>(byte) == shown[at] ? Landing::given() : Landing::as(shown[at]);
  });
  ASSERT_TRUE(change.has_value());
  EXPECT_EQ(change->position, 3u);
  EXPECT_EQ(change->landing.storedAs, '?');
}

// The wording depends on the landing. A storedAs landing names the stored character in quotes.
// shownAsAnother uses another sentence, with no stored character. A control byte such as the tab
// is written by its code 0x09, not quoted.
TEST(ChangedName, TheWarningNamesTheGoodsTheCharacterAndWhatTheDeviceHolds) {
  EXPECT_EQ(changedNameText(12, NameChange{3, '!', Landing::as('?')}),
            "Towar o kodzie PLU=12 zosta\xb3 wys\xb3" "any ze zmienion\xb9 nazw\xb9: znak '!' na pozycji 3 urz\xb9"
            "dzenie zapisa\xb3o jako '?'.");
  EXPECT_EQ(changedNameText(5, NameChange{4, '\t', Landing::as(' ')}),
            "Towar o kodzie PLU=5 zosta\xb3 wys\xb3" "any ze zmienion\xb9 nazw\xb9: znak o kodzie 0x09 na pozycji 4 "
            "urz\xb9" "dzenie zapisa\xb3o jako ' '.");
  // The report carries no byte above 0x7E but the Polish letters: the others are named by their code.
  EXPECT_EQ(changedNameText(7, NameChange{6, 0x80, Landing::shownAsAnother()}),
            "Towar o kodzie PLU=7 zosta\xb3 wys\xb3" "any, ale znak o kodzie 0x80 na pozycji 6 nazwy urz\xb9"
            "dzenie poka\xbf" "e jako inny znak.");
  EXPECT_EQ(characterText(0xb9), "'\xb9'");  // a Polish letter in quotes
}

}  // namespace
}  // namespace dob::plugin
