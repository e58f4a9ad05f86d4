/*
 * Checks three text helpers: amount formatting that rounds half away from zero, XML escaping that
 * keeps the listed high bytes and turns other bytes into an underscore, and the element writer's
 * output.
 */
#include "registerserver/core/xmltext.h"

#include <gtest/gtest.h>

using dob::unicore::CZapisXml;
using dob::unicore::FormatujKwote;
using dob::unicore::tekstXml;

TEST(FormatujKwote, RoundsHalfAwayFromZeroOnTheExactValue) {
  struct Case {
    int64_t raw;
    int decimals;
    const char* text;
  };
  // Raw values carry four decimals, so 10050 is 1.0050 and rounds up to 1.01. -40 is -0.004, which
  // rounds to zero and gets no minus sign. A negative decimal count is expected to act as zero.
  const Case cases[] = {
      {25000, 2, "2.50"},      {10050, 2, "1.01"},     {55, 2, "0.01"},         {45, 2, "0.00"},
      {1250, 2, "0.13"},       {-1250, 2, "-0.13"},    {-40, 2, "0.00"},        {0, 2, "0.00"},
      {12345, 3, "1.235"},     {12344, 3, "1.234"},    {-5, 3, "-0.001"},       {15000, 0, "2"},
      {-15000, 0, "-2"},       {12345, 4, "1.2345"},   {12345, 6, "1.234500"},  {12345, -1, "1"},
      {INT64_MAX, 2, "922337203685477.58"},            {INT64_MIN, 2, "-922337203685477.58"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatujKwote(CUfCurrency::FromRaw(c.raw), c.decimals), c.text) << c.raw << " " << c.decimals;
  }
}

TEST(TekstXml, EscapesEntitiesAndKeepsPolishLetters) {
  EXPECT_EQ(tekstXml("<&>\"'"), "&lt;&amp;&gt;&quot;&apos;");
  EXPECT_EQ(tekstXml("\xb9\xe6\xea\xb3\xf1\xf3\x9c\x9f\xbf\xa5\xc6\xca\xa3\xd1\xd3\x8c\x8f\xaf"),
            "\xb9\xe6\xea\xb3\xf1\xf3\x9c\x9f\xbf\xa5\xc6\xca\xa3\xd1\xd3\x8c\x8f\xaf");
  EXPECT_EQ(tekstXml("caf\xe9 \x80"), "caf_ _");
  // The explicit length 9 keeps the embedded NUL, which must become '_' like 0x01, while tab, LF
  // and CR stay.
  EXPECT_EQ(tekstXml(std::string("a\x01\tb\nc\rd\0", 9)), "a_\tb\nc\rd_");
}

TEST(CZapisXml, WritesElementsAttributesAndEmptyTags) {
  CZapisXml zapis;
  zapis.DodajAtrybut("a", "1", true);
  zapis.DodajAtrybut("b", "x\"y");
  // The attributes collected by DodajAtrybut are handed to the root through Atrybuty().
  zapis.OtworzElement("R", &zapis.Atrybuty());
  const std::string text = "T&1";
  zapis.Element("E", &text);
  zapis.Element("P", nullptr);
  zapis.ElementZAtrybutem("Q", &text, "id", "3");
  // An invalid date writes nothing and answers false.
  EXPECT_FALSE(zapis.ElementData("D", 0.0, false));
  EXPECT_TRUE(zapis.ElementData("D", 45292.0, true));
  // Closing a name that is not open fails and leaves R open.
  EXPECT_FALSE(zapis.ZamknijElement("X"));
  EXPECT_TRUE(zapis.ZamknijElement("R"));
  EXPECT_FALSE(zapis.CzyOtwarte());
  EXPECT_EQ(zapis.Tekst(),
            "<R a=\"1\" b=\"x&quot;y\"><E>T&amp;1</E><P/><Q id=\"3\">T&amp;1</Q><D>2024-01-01</D></R>");
}
