/*
 * Checks that deviceXmlText escapes the five XML markup characters and writes '_' for control
 * bytes other than tab, line feed and carriage return. High bytes outside the Polish letters of
 * code page 1250 also become '_'. isPolishLetter1250 must accept exactly eighteen bytes.
 */
#include "platform/text/devicexml.h"

#include <gtest/gtest.h>

namespace {

struct Case {
  const char* what;
  std::string_view input;
  std::string_view expected;
};

TEST(DeviceXml, EscapesMarkupAndReplacesWhatTheFilesCannotCarry) {
  const Case cases[] = {
      {"plain", "Mleko 3,2%", "Mleko 3,2%"},
      {"markup", "<a href=\"x\">&'", "&lt;a href=&quot;x&quot;&gt;&amp;&apos;"},
      {"polish letters stay", "\xb9\xe6\xea\xb3\xf1\xf3\x9c\x9f\xbf\xa5\xc6\xca\xa3\xd1\xd3\x8c\x8f\xaf",
       "\xb9\xe6\xea\xb3\xf1\xf3\x9c\x9f\xbf\xa5\xc6\xca\xa3\xd1\xd3\x8c\x8f\xaf"},
      {"other high bytes", "\x80\xb0\xe9", "___"},
      {"control bytes", std::string_view("a\x01\x1f\x00z", 5), "a___z"},
      {"tab, line feed, carriage return stay", "a\tb\nc\r", "a\tb\nc\r"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(dob::text::deviceXmlText(c.input), c.expected) << c.what;
}

TEST(DeviceXml, PolishLettersAreExactlyTheEighteen) {
  int count = 0;
  for (int b = 0; b < 256; ++b) count += dob::text::isPolishLetter1250(static_cast<unsigned char>(b)) ? 1 : 0;
  EXPECT_EQ(count, 18);
  EXPECT_FALSE(dob::text::isPolishLetter1250(0));
}

}  // namespace
