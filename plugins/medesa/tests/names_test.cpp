// Names in the characters of the Eco LABEL and the Proxima: the whole byte table of each, with the Polish letters.
#include "plugins/medesa/names.h"

#include <gtest/gtest.h>

#include <string>

namespace plugmedesa {
namespace {

struct NameCase {
  const char* name;  // code page 1250
  std::string sent;
};

TEST(MedesaNames, EcoLabelNames) {
  const NameCase cases[] = {
      {"bob", "\x43\x8b\x43"},
      {"\xa3\xb9ka", "\x89\x42\x4b\x41"},  // Łąka
      {"x#y", "\x58\x3f\x59"},
      {"\xa5\xc6\xca\xa3\xd1\xd3\x8c\x8f\xaf", "\x42\x84\x46\x89\x4f\x8c\x8d\x92\x91"},  // ĄĆĘŁŃÓŚŹŻ
      {"\xb9\xe6\xea\xb3\xf1\xf3\x9c\x9f\xbf", "\x42\x84\x46\x89\x4f\x8c\x8d\x92\x91"},  // ąćęłńóśźż
      {"BCFO bcfo", "\x43\x83\x85\x8b \x43\x83\x85\x8b"},
      {"a|b", "\x41\x21\x43"},
      {"! < = > ? { } ~", "? ? ? ? ? ? ? ?"},
      {"Caf\xe9 \x8a\x80\r\t", "\x83" "A\x85? ????"},  // é, Š, €, control bytes
  };
  for (const NameCase& c : cases) EXPECT_EQ(toEcoLabelText(c.name), c.sent) << c.name;
}

TEST(MedesaNames, EcoLabelKeepsTheSignsItHasAndSendsOneByteForEach) {
  const std::string kept = " 0123456789\"$%&'()*+,-./:;@[\\]^_`";
  EXPECT_EQ(toEcoLabelText(kept), kept);
  for (int byte = 0; byte < 256; ++byte) {
    const std::string sent = toEcoLabelText(std::string(1, static_cast<char>(byte)));
    ASSERT_EQ(sent.size(), 1u);
    const bool letter = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
    if (letter && std::string("BCFObcfo").find(static_cast<char>(byte)) == std::string::npos) {
      EXPECT_EQ(sent[0], static_cast<char>(byte & ~0x20)) << byte;
    }
  }
}

TEST(MedesaNames, ProximaNames) {
  const NameCase cases[] = {
      {"\xbf\xf3\xb3w", "\xbf\xb6\xba\x57"},  // żółw
      {"\xa5\xc6\xca\xa3\xd1\xd3\x8c\x8f\xaf", "\xb8\xb9\x7d\xba\xc0\xb6\xbb\xbc\xbf"},  // ĄĆĘŁŃÓŚŹŻ
      {"\xb9\xe6\xea\xb3\xf1\xf3\x9c\x9f\xbf", "\xb8\xb9\x7d\xba\xc0\xb6\xbb\xbc\xbf"},  // ąćęłńóśźż
      {"x#y {|} 0,5 l", "X#Y {|} 0,5 L"},
      {"caf\xe9 \x83", "CAF\xc9 \x83"},  // é becomes É; a byte without a character passes unchanged
  };
  for (const NameCase& c : cases) EXPECT_EQ(toProximaText(c.name), c.sent) << c.name;
}

}  // namespace
}  // namespace plugmedesa
