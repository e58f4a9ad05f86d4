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
