// The line stream of the printouts: texts, manipulators and the words of a few settings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialogs/common/printlines.h"
#include "platform/text/codepage.h"

namespace dob::dialogs {
namespace {

using Lines = std::vector<std::string>;

// The first text starts the first line. kEndLine starts a new line prefixed with the indent in
// force at that moment, so indent changes affect only the lines that follow. The indent reaches 0
// after the decrease, and a negative indent prints no spaces.
TEST(PrintLines, TextGoesToTheLastLineAndNewLinesBeginWithTheIndent) {
  CPrintLines lines;
  lines << "Urządzenie";  // no line yet: the text is the first line
  lines << kStep << kIndentMore << kEndLine << "Typ: " << PrintDeviceKind{2} << kEndLine;
  lines << PrintStep{3} << kIndentMore << "Model: " << "X" << PrintEndLine{2};
  lines << PrintIndentLess{2} << kEndLine << PrintIndent{-4} << kEndLine << PrintIndent{2} << "a";
  EXPECT_EQ(lines.lines(), (Lines{"Urządzenie", " Typ: drukarka fiskalna", " Model: X", "    ", "    ", "", "a"}));
}

// Quoting uses ' unless a quote is given. PrintQuoteChar changes the quote used after it and is
// reported by quote(). Yes and no print as "tak" and "nie". The spare number is -1 until set, and
// kSpareNumber resets it.
TEST(PrintLines, QuotesYesNoNumbersAndTheSpareNumber) {
  CPrintLines lines;
  lines << PrintQuoted{"a"} << PrintQuoted{"b", "\""} << kQuoteChar << PrintQuoteChar{'*'} << PrintQuoted{"c"};
  lines << " " << PrintYesNo{true} << PrintYesNo{false} << " " << int32_t{-42};
  EXPECT_EQ(lines.lines(), (Lines{"'a'\"b\"*c* taknie -42"}));
  EXPECT_EQ(lines.quote(), "*");
  EXPECT_EQ(lines.spareNumber(), -1);
  lines << PrintSpareNumber{7};
  EXPECT_EQ(lines.spareNumber(), 7);
  lines << kSpareNumber;
  EXPECT_EQ(lines.spareNumber(), -1);
}

// Parity and stop-bit words are looked up by value, and any value without a word prints nothing,
// including -1. Device kinds are looked up the same way; kDeviceKind alone prints kind 1.
TEST(PrintLines, WordsOfParityStopBitsAndDeviceKinds) {
  struct Case {
    int value;
    const char* parity;
    const char* stopBits;
  };
  for (const Case& c : {Case{0, "brak", "1"}, Case{1, "O", "1.5"}, Case{2, "E", "2"}, Case{3, "jeden", ""},
                        Case{4, "zero", ""}, Case{5, "", ""}, Case{-1, "", ""}}) {
    CPrintLines lines;
    lines << "p=" << PrintParity{c.value} << ";s=" << PrintStopBits{c.value};
    EXPECT_EQ(lines.lines().front(), std::string("p=") + c.parity + ";s=" + c.stopBits) << c.value;
  }
  struct Kind {
    LONG kind;
    const char* word;
  };
  for (const Kind& k : {Kind{1, "kasa fiskalna"}, Kind{2, "drukarka fiskalna"}, Kind{8, "waga etykietująca"},
                        Kind{16, "czytnik kodów kreskowych"}}) {
    CPrintLines lines;
    lines << PrintDeviceKind{k.kind};
    EXPECT_EQ(lines.lines().front(), dob::text::utf8ToCp1250(k.word)) << k.kind;
  }
  CPrintLines lines;
  lines << kDeviceKind;
  EXPECT_EQ(lines.lines().front(), "kasa fiskalna");
}

TEST(PrintLines, OnlyEmptyLinesAreTrimmedFromTheEnd) {
  CPrintLines lines;
  // The three lines ended at indent 0 are empty, while the line ended at indent 3 holds three
  // spaces.
  lines << "a" << PrintIndent{3} << kEndLine << PrintIndent{0} << PrintEndLine{3};
  lines.trimTrailingEmpty();
  // Only fully empty trailing lines go, and a list with no lines stays empty.
  EXPECT_EQ(lines.lines(), (Lines{"a", "   "}));
  CPrintLines none;
  none.trimTrailingEmpty();
  EXPECT_TRUE(none.lines().empty());
}

}  // namespace
}  // namespace dob::dialogs
