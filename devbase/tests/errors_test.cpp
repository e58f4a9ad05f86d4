/*
 * Tests the error state (SetError, SetWarning, SetInfo, ClearError) both alone and with a
 * registered CRaportXml, as well as the message table, CKomunikat and the hex text of a bad
 * answer. With no report registered, only the error number and message change. With a report
 * registered, each call also adds a message and sets the report's status. The fixture registers a
 * fresh report in a temporary folder. finish unregisters and destroys it before reading
 * raport.xml, so the file read is closed, with its final status and closing tag.
 */
#include "devbase/errors.h"

#include <gtest/gtest.h>

#include <optional>

#include "devbase/raportxml.h"
#include "devbase/records.h"
#include "devbase/tests/testfolder.h"

namespace {

// A report in a temporary folder registered with the error functions.
class ErrorStateTest : public ::testing::Test {
protected:
  // Detaching any earlier report and clearing before registering the new one keeps a carried-over
  // error out of the new report.
  void SetUp() override {
    ErrorSetRaport(nullptr);
    ClearError("");
    m_raport.emplace(m_folder.path());
    ErrorSetRaport(&*m_raport);
  }
  void TearDown() override { ErrorSetRaport(nullptr); }

  // Closes the report and returns its bytes.
  std::string finish() {
    ErrorSetRaport(nullptr);
    m_raport.reset();
    return m_folder.read("raport.xml");
  }
  CRaportXml& raport() { return *m_raport; }

  TestFolder m_folder;
  std::optional<CRaportXml> m_raport;
};

// Advances by one position after each match, so overlapping occurrences count too.
size_t count(const std::string& text, const std::string& piece) {
  size_t n = 0;
  for (size_t pos = text.find(piece); pos != std::string::npos; pos = text.find(piece, pos + 1)) ++n;
  return n;
}

// Any code outside the table, 0 and negative codes included, gets the one unknown-error text; some
// entries hold a %s for the detail.
TEST(ErrorTexts, TableAndUnknownCodes) {
  EXPECT_STREQ(err2msg(1), "B\xb3\xb9" "d tworzenia pliku");
  EXPECT_STREQ(err2msg(22), "Nie znaleziono biblioteki DLL");
  EXPECT_STREQ(err2msg(1015), "Odebrano nieprawid\xb3owe dane z urz\xb9" "dzenia (%s)");
  for (int code : {0, 23, 999, 1016, -1}) EXPECT_STREQ(err2msg(code), "Nieznany b\xb3\xb9" "d") << code;
}

// The message is the table text, a space and the detail, with no space when the detail is empty.
// SetError with a whole text sets number -1 and keeps the text as it is. SetErrorNum changes the
// number but leaves the message.
TEST(ErrorTexts, WithoutReportOnlyStateChanges) {
  ErrorSetRaport(nullptr);
  EXPECT_EQ(SetError(23, "x"), 23);
  EXPECT_STREQ(GetErrorMsg(), "Nieznany b\xb3\xb9" "d x");
  EXPECT_EQ(SetError(6, ""), 6);
  EXPECT_STREQ(GetErrorMsg(), "Brak pliku");
  EXPECT_EQ(SetError("whole text"), -1);
  EXPECT_EQ(GetErrorNum(), -1);
  EXPECT_STREQ(GetErrorMsg(), "whole text");
  EXPECT_EQ(SetErrorNum(5), 5);
  EXPECT_STREQ(GetErrorMsg(), "whole text");
  ClearError("");
  EXPECT_EQ(GetErrorNum(), 0);
}

// An error adds one message without a <Numer> element, and the report's status becomes type E with
// the same text.
TEST_F(ErrorStateTest, ErrorIsWrittenAndBecomesStatus) {
  EXPECT_EQ(SetError(9, "12a"), 9);
  EXPECT_STREQ(GetErrorMsg(), "Nieprawid\xb3owa liczba ca\xb3kowita 12a");
  EXPECT_STREQ(raport().GetStatusTyp(), "E");
  const std::string file = finish();
  EXPECT_EQ(count(file, "<Komunikat>"), 1u);
  EXPECT_EQ(count(file, "<Numer>"), 0u);
  EXPECT_NE(file.find("\t\t<Typ>E</Typ>\r\n\t\t<Tre\x9c\xe6>Nieprawid\xb3owa liczba ca\xb3kowita 12a</Tre\x9c\xe6>"),
            std::string::npos);
  EXPECT_NE(file.find("<Status>\r\n\t\t<Typ>E</Typ>\r\n\t\t<Tre\x9c\xe6>Nieprawid\xb3owa liczba"), std::string::npos);
}

// ClearError("") sets the number to 0 and the status to OK with empty text, so the final Status
// holds only its Typ.
TEST_F(ErrorStateTest, WarningThenClearWithEmptyText) {
  EXPECT_EQ(SetWarning(1007, nullptr), 1007);
  EXPECT_EQ(GetErrorNum(), 1007);
  EXPECT_STREQ(raport().GetStatusTyp(), "W");
  ClearError("");
  EXPECT_EQ(GetErrorNum(), 0);
  EXPECT_STREQ(raport().GetStatusTyp(), "OK");
  EXPECT_STREQ(raport().GetStatusTresc(), "");
  const std::string file = finish();
  EXPECT_EQ(count(file, "<Komunikat>"), 1u);
  EXPECT_NE(file.find("\t<Status>\r\n\t\t<Typ>OK</Typ>\r\n\t</Status>\r\n</Raport>"), std::string::npos);
}

TEST_F(ErrorStateTest, ClearWithTextWritesInformationWithoutStatus) {
  SetInfo(20, nullptr);
  EXPECT_STREQ(raport().GetStatusTyp(), "I");
  ClearError("Po\xb3\xb9" "czenie zosta\xb3o wznowione");
  EXPECT_STREQ(raport().GetStatusTyp(), "OK");
  const std::string file = finish();
  EXPECT_EQ(count(file, "<Typ>I</Typ>"), 2u);
  EXPECT_NE(file.find("<Tre\x9c\xe6>Po\xb3\xb9" "czenie zosta\xb3o wznowione</Tre\x9c\xe6>"), std::string::npos);
}

// The message is capped at 1023 bytes, both with a detail and as a whole text.
TEST_F(ErrorStateTest, LongDetailIsCut) {
  SetError(1, std::string(1100, 'x'));
  EXPECT_EQ(std::string(GetErrorMsg()).size(), 1023u);
  SetError(std::string(1100, 'y'));
  EXPECT_EQ(std::string(GetErrorMsg()).size(), 1023u);
}

// A message with empty text is empty and reports number 0 despite the 5 it was given. Adding it,
// or an empty message built from parts, writes nothing and leaves the status alone.
TEST_F(ErrorStateTest, EmptyMessageIsSkippedAndLeavesStatus) {
  raport().UstawStatus("OK", "");
  const CKomunikat empty("E", "", 5, true);
  EXPECT_TRUE(empty.IsEmpty());
  EXPECT_EQ(empty.GetNumer(), 0);
  raport().DodajKomunikat(empty);
  raport().DodajKomunikat("E", "", 0, true);
  EXPECT_STREQ(raport().GetStatusTyp(), "OK");
  EXPECT_EQ(count(finish(), "<Komunikat>"), 0u);
}

// The warning leaves the error number at 0 but turns the status to W. Its text differs for type
// 'O' and type 'T' and is followed by a <Towar> element with the id.
TEST_F(ErrorStateTest, PluOutOfRangeWarningNamesTheGoods) {
  CTowar goods;
  goods.Id() = 17;
  goods.Ty() = 'O';
  Warning_pluPozaZakresem(goods);
  goods.Ty() = 'T';
  goods.Id() = 18;
  Warning_pluPozaZakresem(goods);
  goods.Id() = 19;
  Warning_pluPozaZakresem(goods, " (najwy\xbfsza warto\x9c\xe6: 99)");
  EXPECT_EQ(GetErrorNum(), 0);
  // A goods left out is a warning of the run, as every other goods a plug-in leaves out.
  EXPECT_STREQ(raport().GetStatusTyp(), "W");
  const std::string file = finish();
  EXPECT_NE(file.find("<Tre\x9c\xe6>Opakowanie o kodzie PLU poza zakresem zosta\xb3o pomini\xeate.</Tre\x9c\xe6>\r\n"
                      "\t\t<Towar>17</Towar>"),
            std::string::npos);
  EXPECT_NE(file.find("zosta\xb3 pomini\xeaty.</Tre\x9c\xe6>\r\n\t\t<Towar>18</Towar>"), std::string::npos);
  // The bound the device takes, when the plug-in names it, stands before the full stop.
  EXPECT_NE(file.find("zosta\xb3 pomini\xeaty (najwy\xbfsza warto\x9c\xe6: 99).</Tre\x9c\xe6>\r\n\t\t<Towar>19</Towar>"),
            std::string::npos);
}

// The type is cut to two characters. GetTowar past the last stored id returns 0. A copy by
// assignment takes the ids, text, number and status flag, and does not follow later changes to the
// source.
TEST(Komunikat, GoodsIdsAndCopies) {
  CKomunikat message("WWX", "text", 7, true);
  EXPECT_STREQ(message.GetTyp(), "WW");
  for (uint32_t id = 1; id <= 25; ++id) message.DodajTowar(id * 10);
  EXPECT_EQ(message.IleTowarow(), 25u);
  EXPECT_EQ(message.GetTowar(24), 250u);
  EXPECT_EQ(message.GetTowar(25), 0u);
  CKomunikat copy("E", "other", 0, false);
  copy = message;
  message.DodajTowar(99);
  EXPECT_EQ(copy.IleTowarow(), 25u);
  EXPECT_STREQ(copy.GetTresc(), "text");
  EXPECT_EQ(copy.GetNumer(), 7);
  EXPECT_TRUE(copy.GetUstawStatus());
}

// Each byte becomes two lower-case hex digits, with one space between bytes; a zero byte is
// included, and an empty text gives "".
TEST(BadAnswer, HexBytes) {
  EXPECT_EQ(str2badAns(std::string("\x06\xf0", 2)), "06 f0");
  EXPECT_EQ(str2badAns(""), "");
  EXPECT_EQ(str2badAns(std::string(1, '\0')), "00");
}

}  // namespace
