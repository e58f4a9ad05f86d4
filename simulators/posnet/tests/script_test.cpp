// The statuses injected into the simulated register's calls.
#include "simulators/posnet/script.h"

#include <gtest/gtest.h>

namespace dob::sim::posnet {
namespace {

// An entry is FUNCTION COUNT STATUS, with the status in hex. A number COUNT sets the status only
// for that ordinal call and is then used up, while "*" applies to every call and stays. With
// "POSS_PLUIns 2 …", the first call gets nothing and the second gets 0x43038E. text() shows only
// the entries still waiting, with the status rewritten without a "0x" prefix.
TEST(PosnetScriptTest, NumberedEntriesAreUsedUpAndOthersStay) {
  std::string error;
  std::optional<StatusScript> script =
      StatusScript::parse("# comment\r\nPOSS_PLUIns 2 43038E\nPOSS_PLURead * 0x8\n\nPOSS_PLUIns 3 10003\n", error);
  ASSERT_TRUE(script.has_value()) << error;
  EXPECT_EQ(script->next("POSS_PLUIns"), std::nullopt);
  EXPECT_FALSE(script->takeUsedUp());
  EXPECT_EQ(script->next("POSS_PLUIns"), 0x43038Eu);
  // takeUsedUp reports that an entry was used since the last ask, then resets; the earlier call
  // was false because the first call consumed nothing.
  EXPECT_TRUE(script->takeUsedUp());
  EXPECT_EQ(script->next("POSS_PLUIns"), 0x10003u);
  EXPECT_EQ(script->next("POSS_PLUIns"), std::nullopt);
  EXPECT_EQ(script->next("POSS_PLURead"), 0x8u);
  EXPECT_EQ(script->next("POSS_PLURead"), 0x8u);
  EXPECT_EQ(script->text(), "POSS_PLURead * 8\n");
}

TEST(PosnetScriptTest, LinesThatAreNotEntriesAreRefused) {
  // The refused lines are: no status, a count that is not a number, count 0, an extra field, a
  // status that is not hex, and nine hex digits.
  for (const char* text : {"POSS_PLUIns 2", "POSS_PLUIns two 8", "POSS_PLUIns 0 8", "POSS_PLUIns 1 8 9",
                           "POSS_PLUIns 1 xyz", "POSS_PLUIns 1 123456789"}) {
    std::string error;
    EXPECT_FALSE(StatusScript::parse(std::string("POSS_VATGet 1 8\n") + text, error).has_value()) << text;
    EXPECT_EQ(error, "line 2: not FUNCTION CALL STATUS") << text;
  }
}

}  // namespace
}  // namespace dob::sim::posnet
