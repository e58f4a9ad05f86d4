#include "platform/text/fields.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace dob::text {
namespace {

using Parts = std::vector<std::string_view>;

TEST(FieldsTest, SplitAtKeepsEveryPartEmptyOnesToo) {
  const struct {
    std::string_view text;
    Parts parts;
  } cases[] = {
      {"a\tb\tc", {"a", "b", "c"}}, {"a\t\tb", {"a", "", "b"}}, {"\ta\t", {"", "a", ""}}, {"", {""}}, {"abc", {"abc"}},
  };
  for (const auto& c : cases) EXPECT_EQ(splitAt(c.text, '\t'), c.parts) << c.text;
}

TEST(FieldsTest, WordsAreTheRunsBetweenBlanksTabsAndCarriageReturns) {
  EXPECT_EQ(words("1: FLOCK  ADVISORY\tWRITE 12\r"), (Parts{"1:", "FLOCK", "ADVISORY", "WRITE", "12"}));
  EXPECT_EQ(words(" \t\r "), Parts{});
  EXPECT_EQ(words(""), Parts{});
}

// A name stands as it is where no shell reads anything into it, else between single quotes, a single quote in it
// closing them for an escaped one: quotes, '$', backquotes, backslashes, blanks, a tilde, line breaks and bytes beyond
// ASCII are the shell's no more.
TEST(FieldsTest, AShellWordIsReadBackByTheShellAsItStands) {
  const struct {
    std::string_view text;
    std::string word;
  } cases[] = {
      {"1", "1"},
      {"/srv/sklep-1/devices.ini", "/srv/sklep-1/devices.ini"},
      {"a_b@c%d+e=f:g,h.i", "a_b@c%d+e=f:g,h.i"},
      {"", "''"},
      {"PA 7", "'PA 7'"},
      {"paragon \"7\".txt", "'paragon \"7\".txt'"},
      {"paragon $(touch X).txt", "'paragon $(touch X).txt'"},
      {"a`b`c", "'a`b`c'"},
      {"it's", "'it'\\''s'"},
      {"''", "''\\'''\\'''"},
      {"a\\b", "'a\\b'"},
      {"~/x", "'~/x'"},
      {"PA\n1", "'PA\n1'"},
      {"\xC5\x81\xC3\xB3" "d\xC5\xBA", "'\xC5\x81\xC3\xB3" "d\xC5\xBA'"},
  };
  for (const auto& c : cases) EXPECT_EQ(shellWord(c.text), c.word) << c.text;
}

TEST(FieldsTest, AWholeNumberIsTheWholeFieldOrNone) {
  EXPECT_EQ(wholeNumber<std::uint32_t>("4321"), 4321u);
  EXPECT_EQ(wholeNumber<std::uint32_t>("1a", 16), 0x1Au);
  EXPECT_EQ(wholeNumber<std::int64_t>("-15"), -15);
  EXPECT_EQ(wholeNumber<double>("45372.5"), 45372.5);
  for (const std::string_view wrong : {"", " 1", "1 ", "+1", "-1", "1x", "0x1a", "99999999999"}) {
    EXPECT_FALSE(wholeNumber<std::uint32_t>(wrong)) << wrong;
  }
  EXPECT_FALSE(wholeNumber<double>("4.5.1"));
}

}  // namespace
}  // namespace dob::text
