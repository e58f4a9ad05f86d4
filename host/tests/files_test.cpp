// The host's file formats: CSV, amounts and dates, the device store and goods files.
#include <gtest/gtest.h>

#include <iconv.h>

#include <functional>
#include <limits>

#include "host/csv.h"
#include "host/document.h"
#include "host/goods.h"
#include "host/salesfolder.h"
#include "host/money.h"
#include "host/store.h"
#include "host/textfile.h"
#include "host/tests/testutil.h"
#include "platform/text/codepage.h"
#include "platform/text/devicexml.h"

namespace dob::host {
namespace {

using testing::TempFolder;

TEST(Csv, QuotedFieldsKeepSeparatorsQuotesAndLineBreaks) {
  CsvTable table;
  std::string error;
  ASSERT_TRUE(parseCsv("A;B;C\r\n\"x;y\";\"say \"\"hi\"\"\";\"two\nlines\"\r\n\r\n1;;3\n", table, error)) << error;
  ASSERT_EQ(table.rows.size(), 2u);
  EXPECT_EQ(table.rows[0], (std::vector<std::string>{"x;y", "say \"hi\"", "two\nlines"}));
  EXPECT_EQ(table.rows[1], (std::vector<std::string>{"1", "", "3"}));
  EXPECT_EQ(table.lineOfRow[1], 5);
  // Written back, the fields read the same.
  CsvTable again;
  ASSERT_TRUE(parseCsv(csvLine(table.columns) + csvLine(table.rows[0]), again, error));
  EXPECT_EQ(again.rows[0], table.rows[0]);
}

TEST(Csv, AOneColumnTableWithAnEmptyValueRoundTrips) {
  const std::string written = csvLine({"Uwagi"}) + csvLine({""}) + csvLine({"x"}) + csvLine({""});
  EXPECT_EQ(written, "Uwagi\n\"\"\nx\n\"\"\n");
  CsvTable table;
  std::string error;
  ASSERT_TRUE(parseCsv(written, table, error)) << error;
  EXPECT_EQ(table.rows, (std::vector<std::vector<std::string>>{{""}, {"x"}, {""}}));
  EXPECT_EQ(table.lineOfRow, (std::vector<int>{2, 3, 4}));
}

TEST(Csv, AByteOrderMarkBeforeAHeaderAfterBlankLinesIsNoPartOfIt) {
  CsvTable table;
  std::string error;
  ASSERT_TRUE(parseCsv("\r\n\n\xEF\xBB\xBFNazwa;Id\nChleb;1\n", table, error)) << error;
  EXPECT_EQ(table.columns, (std::vector<std::string>{"Nazwa", "Id"}));
  ASSERT_TRUE(parseCsv("\xEF\xBB\xBF\nNazwa\nChleb\n", table, error)) << error;
  EXPECT_EQ(table.columns, (std::vector<std::string>{"Nazwa"}));
  EXPECT_EQ(table.rows.size(), 1u);
}

// Each file reads as its table, and the table written back reads the same: what the writer cannot leave bare
// (separators, quotes, line breaks, a leading byte-order mark, a lone empty field) it quotes.
TEST(Csv, TablesReadTheSameAfterAWriteAndRead) {
  using Rows = std::vector<std::vector<std::string>>;
  struct Case { const char* text; std::vector<std::string> columns; Rows rows; };
  const Case cases[] = {
      {"\n\xEF\xBB\xBF\xEF\xBB\xBF" "A", {"A"}, {}},
      {"\xEF\xBB\xBF\"\xEF\xBB\xBF" "A\"\n1\n", {"\xEF\xBB\xBF" "A"}, {{"1"}}},
      {"A;B\n\"\xEF\xBB\xBFx\";\xEF\xBB\xBFy\n", {"A", "B"}, {{"\xEF\xBB\xBFx", "\xEF\xBB\xBFy"}}},
      {"\r\n\nA\r\n1\r\n", {"A"}, {{"1"}}},
      {"A\n\"\"\n \n", {"A"}, {{""}, {" "}}},
      {"\"\"\nx\n", {""}, {{"x"}}},
      {" A ; B \n 1 ;\n", {" A ", " B "}, {{" 1 ", ""}}},
      {"A;B\n\"x;y\";\"say \"\"hi\"\"\"\n\"two\nlines\";\"\r\"\n", {"A", "B"},
       {{"x;y", "say \"hi\""}, {"two\nlines", "\r"}}},
      {"A\n\"\n\"\n", {"A"}, {{"\n"}}},
  };
  for (const auto& c : cases) {
    CsvTable table;
    std::string error;
    ASSERT_TRUE(parseCsv(c.text, table, error)) << c.text << ": " << error;
    EXPECT_EQ(table.columns, c.columns) << c.text;
    EXPECT_EQ(table.rows, c.rows) << c.text;
    std::string written = csvLine(table.columns);
    for (const auto& row : table.rows) written += csvLine(row);
    CsvTable again;
    ASSERT_TRUE(parseCsv(written, again, error)) << written << ": " << error;
    EXPECT_EQ(again.columns, c.columns) << written;
    EXPECT_EQ(again.rows, c.rows) << written;
  }
}

TEST(Csv, FaultsNameTheLine) {
  struct Case { const char* text; const char* error; };
  const Case cases[] = {
      {"A;B\n1;2\n3\n", "line 3: 1 fields where the header has 2"},
      {"A;B\n1;\"open\n", "line 2: a quoted field is not closed"},
  };
  for (const auto& c : cases) {
    CsvTable table;
    std::string error;
    EXPECT_FALSE(parseCsv(c.text, table, error)) << c.text;
    EXPECT_EQ(error, c.error);
    EXPECT_TRUE(table.rows.empty());
  }
}

// A text read in pieces, as a file is read a block at a time, gives the records and faults that the whole text
// gives, wherever the pieces end: inside a byte-order mark, a quoted line break, a doubled quote or a CR LF.
TEST(Csv, ATextReadInPiecesReadsAsTheWholeText) {
  const char* const texts[] = {
      "\xEF\xBB\xBF" "A;B\r\n\"x;y\";\"say \"\"hi\"\"\"\r\n\r\n\"two\nlines\";3\n",
      "\n\xEF\xBB\xBF\xEF\xBB\xBF" "A\n1\n2",
      "A;B\n1;2\n3\n",
      "A;B\n1;\"open\n",
      "",
      "\xEF\xBB",
  };
  for (const char* text : texts) {
    const std::string_view whole(text);
    CsvTable expected;
    std::string expectedError;
    const bool parsed = parseCsv(whole, expected, expectedError);
    for (size_t piece = 1; piece <= 3; ++piece) {
      CsvReader reader;
      CsvTable table;
      std::string error;
      std::vector<std::string> fields;
      size_t fed = 0;
      bool ended = false;
      while (!ended) {
        switch (reader.next(fields, error)) {
          case CsvReader::Step::More:
            reader.feed(whole.substr(fed, piece));
            fed += piece;
            if (fed >= whole.size()) reader.finish();
            break;
          case CsvReader::Step::Header: table.columns = fields; break;
          case CsvReader::Step::Record:
            table.rows.push_back(fields);
            table.lineOfRow.push_back(reader.recordLine());
            break;
          case CsvReader::Step::End:
          case CsvReader::Step::Fault: ended = true; break;
        }
      }
      EXPECT_EQ(error, expectedError) << whole << " in pieces of " << piece;
      if (!parsed) continue;
      EXPECT_EQ(table.columns, expected.columns) << whole << " in pieces of " << piece;
      EXPECT_EQ(table.rows, expected.rows) << whole << " in pieces of " << piece;
      EXPECT_EQ(table.lineOfRow, expected.lineOfRow) << whole << " in pieces of " << piece;
    }
  }
}

// A host text file is taken only when every character reaches code page 1250 as written: what is not is refused with
// its line and column (columns count characters, not bytes).
TEST(HostText, BytesThatAreNotWhatTheFileIsSaidToBeAreRefusedWithTheirPlace) {
  struct Case {
    const char* what;
    std::string bytes;
    FileEncoding encoding;
    const char* utf8;   // what is read, or null when refused
    const char* error;  // the start of the refusal
  };
  const Case cases[] = {
      {"UTF-8 with Polish letters and a byte-order mark", "\xEF\xBB\xBFNazwa\n\xC5\x81\xC3\xB3\xC5\xBC" "ko\n",
       FileEncoding::Utf8, "Nazwa\n\xC5\x81\xC3\xB3\xC5\xBC" "ko\n", nullptr},
      {"Windows-1250 after a byte-order mark", "\xEF\xBB\xBFId;Nazwa\n1;\xA3\xF3\xBF" "ko\n", FileEncoding::Cp1250,
       "Id;Nazwa\n1;\xC5\x81\xC3\xB3\xC5\xBC" "ko\n", nullptr},
      // Polish letters in Windows-1250 that pair up as UTF-8 ("\xCA\x8C" is also U+028C) in a file where others do
      // not: the file is not UTF-8, and reads as Windows-1250.
      {"Windows-1250 whose first letters pair up as UTF-8", "Nazwa\nCZ\xCA\x8C\xC6\nZI\xD3\xA3KA\n",
       FileEncoding::Cp1250, "Nazwa\nCZ\xC4\x98\xC5\x9A\xC4\x86\nZI\xC3\x93\xC5\x81KA\n", nullptr},
      {"Windows-1250 read as such", "Nazwa\n\xA3\xF3\xBF" "ko\n", FileEncoding::Cp1250,
       "Nazwa\n\xC5\x81\xC3\xB3\xC5\xBC" "ko\n", nullptr},
      {"a Windows-1250 letter after UTF-8 ones", "Nazwa\n\xC5\x81\xC3\xB3\xBF" "ko\n", FileEncoding::Utf8, nullptr,
       "line 2, column 3: the byte 0xBF is not UTF-8 (in Windows-1250 it is '\xC5\xBC': the file looks like "
       "Windows-1250"},
      {"a byte that is no letter in Windows-1250 either", "Nazwa;\xFF\n", FileEncoding::Utf8, nullptr,
       "line 1, column 7: the byte 0xFF is not UTF-8"},
      {"a sequence cut short", "ab\xC5", FileEncoding::Utf8, nullptr,
       "line 1, column 3: the byte 0xC5 is not UTF-8 (in Windows-1250 it is '\xC4\xB9': the file looks like"},
      {"an overlong form", "a\xC0\xAF", FileEncoding::Utf8, nullptr,
       "line 1, column 2: the byte 0xC0 is not UTF-8 (in Windows-1250 it is '\xC5\x94': the file looks like"},
      {"a character code page 1250 lacks", "Nazwa\n\xD0\x96ito\n", FileEncoding::Utf8, nullptr,
       "line 2, column 1: the character '\xD0\x96' has no place in code page 1250"},
      {"ASCII alone said to be Windows-1250", "Nazwa\nKawa 1/2 kg\n", FileEncoding::Cp1250, "Nazwa\nKawa 1/2 kg\n",
       nullptr},
      // A file said to be Windows-1250 whose every byte beyond ASCII is part of a UTF-8 character is taken for UTF-8:
      // the first run of such characters is named in both readings, whether code page 1250 has them or not.
      {"UTF-8 Cyrillic said to be Windows-1250", "Nazwa\nBarszcz \xD0\x91\xD0\xBE\xD1\x80\xD1\x89\n",
       FileEncoding::Cp1250, nullptr,
       "line 2, column 9: '\xD0\x91\xD0\xBE\xD1\x80\xD1\x89' is UTF-8 (in Windows-1250 these bytes would read "
       "'\xC4\x90\xE2\x80\x98\xC4\x90\xC4\xBE\xC5\x83\xE2\x82\xAC\xC5\x83\xE2\x80\xB0'), as is every byte beyond "
       "ASCII in the file, so it is taken for UTF-8, not Windows-1250: leave out --encoding cp1250 (a file in "
       "Windows-1250 whose letters pair up so: save it as UTF-8)"},
      {"a UTF-8 sign code page 1250 lacks said to be Windows-1250", "Nazwa\nKawa \xC2\xBD kg\n", FileEncoding::Cp1250,
       nullptr,
       "line 2, column 6: '\xC2\xBD' is UTF-8 (in Windows-1250 these bytes would read '\xC3\x82\xCB\x9D'), as is "
       "every byte beyond ASCII"},
      {"UTF-8 said to be Windows-1250", "Nazwa\nab\xC5\x82\n", FileEncoding::Cp1250, nullptr,
       "line 2, column 3: '\xC5\x82' is UTF-8 (in Windows-1250 these bytes would read '\xC4\xB9\xE2\x80\x9A'), as "
       "is every byte beyond ASCII in the file, so it is taken for UTF-8, not Windows-1250: leave out --encoding "
       "cp1250"},
      {"UTF-8 said to be Windows-1250, its first run named", "Nazwa\n\xD1\x88\xD1\x8F a\xC5\x82\n",
       FileEncoding::Cp1250, nullptr,
       "line 2, column 1: '\xD1\x88\xD1\x8F' is UTF-8 (in Windows-1250 these bytes would read "
       "'\xC5\x83<0x88>\xC5\x83\xC5\xB9'), as is every byte beyond ASCII"},
      {"UTF-8 of a letter and a sign said to be Windows-1250", "Nazwa\nGRZYB \xC3\x93\xC2\xB0\n",
       FileEncoding::Cp1250, nullptr,
       "line 2, column 7: '\xC3\x93\xC2\xB0' is UTF-8 (in Windows-1250 these bytes would read "
       "'\xC4\x82\xE2\x80\x9C\xC3\x82\xC2\xB0'), as is every byte beyond ASCII"},
      // Windows-1250 whose every byte beyond ASCII is a Polish letter that pairs up ("\xD3\xA3", 'ÓŁ', is also
      // U+04E3): read as named, and refused without the option with both readings and the option named.
      {"Windows-1250 capitals that pair up as UTF-8", "Nazwa\nST\xD3\xA3\nP\xD3\xA3KA\nG\xCA\x8C\n",
       FileEncoding::Cp1250, "Nazwa\nST\xC3\x93\xC5\x81\nP\xC3\x93\xC5\x81KA\nG\xC4\x98\xC5\x9A\n", nullptr},
      {"a one-line Windows-1250 file of PÓŁKA", "P\xD3\xA3KA", FileEncoding::Cp1250, "P\xC3\x93\xC5\x81KA", nullptr},
      {"Windows-1250 Polish letters of three and four bytes as UTF-8", "\xEA\xA3\xB9;\xF1\xBF\x9C\xA5\n",
       FileEncoding::Cp1250, "\xC4\x99\xC5\x81\xC4\x85;\xC5\x84\xC5\xBC\xC5\x9B\xC4\x84\n", nullptr},
      {"Windows-1250 capitals that pair up, read as UTF-8", "Nazwa\nST\xD3\xA3\n", FileEncoding::Utf8, nullptr,
       "line 2, column 3: the character '\xD3\xA3' has no place in code page 1250, the devices' character set; "
       "write it otherwise (in Windows-1250 these bytes are '\xC3\x93\xC5\x81': the file looks like Windows-1250; "
       "read it with --encoding cp1250, or save it as UTF-8)"},
      // Where every byte beyond ASCII is a Polish letter in Windows-1250 and the file is UTF-8 throughout too, both
      // readings hold: a word that as UTF-8 is written in one script beyond code page 1250 ("Kawa я", "Əli", "泣") is
      // what was written, and the file is refused with the option, naming the word and its script; a word that mixes
      // scripts as UTF-8 ("KAWAя") reads as Windows-1250.
      {"a UTF-8 Cyrillic word of Polish letters' bytes said to be Windows-1250", "Nazwa\nKawa \xD1\x8F\n",
       FileEncoding::Cp1250, nullptr,
       "line 2, column 6: '\xD1\x8F' is UTF-8 (in Windows-1250 these bytes would read '\xC5\x83\xC5\xB9'), a word "
       "written in Cyrillic; every byte beyond ASCII in the file reads both ways, and a word written so is taken for "
       "UTF-8, not Windows-1250: code page 1250, the devices' character set, has no place for it; write it otherwise "
       "(a file in Windows-1250 whose letters pair up so: save it as UTF-8)"},
      {"a UTF-8 Latin name of Polish letters' bytes said to be Windows-1250", "Nazwa\n\xC6\x8Fli\n",
       FileEncoding::Cp1250, nullptr,
       "line 2, column 1: '\xC6\x8Fli' is UTF-8 (in Windows-1250 these bytes would read '\xC4\x86\xC5\xB9li'), a word "
       "written in Latin; every byte beyond ASCII"},
      {"a UTF-8 Han word of Polish letters' bytes said to be Windows-1250", "Nazwa\nHerbata \xE6\xB3\xA3\n",
       FileEncoding::Cp1250, nullptr,
       "line 2, column 9: '\xE6\xB3\xA3' is UTF-8 (in Windows-1250 these bytes would read '\xC4\x87\xC5\x82\xC5\x81'), "
       "a word written in Han; every byte beyond ASCII"},
      {"a UTF-8 Cyrillic word of Polish letters' bytes read as UTF-8", "Nazwa\nKawa \xD1\x8F\n", FileEncoding::Utf8,
       nullptr,
       "line 2, column 6: the character '\xD1\x8F' has no place in code page 1250, the devices' character set; write it "
       "otherwise (in Windows-1250 these bytes are '\xC5\x83\xC5\xB9', but --encoding cp1250 takes the file for UTF-8 "
       "too: every byte beyond ASCII in it reads both ways, and '\xD1\x8F' is a word written in Cyrillic as UTF-8; a "
       "file in Windows-1250 that pairs up so is read once saved as UTF-8)"},
      {"a Cyrillic letter inside a Latin word as UTF-8, said to be Windows-1250", "Nazwa\nKAWA\xD1\x8F\n",
       FileEncoding::Cp1250, "Nazwa\nKAWA\xC5\x83\xC5\xB9\n", nullptr},
      // Where a byte beyond ASCII is no Polish letter in Windows-1250 (a sign, a letter of another language), a file
      // that pairs up throughout is taken for UTF-8 with the option, and without it told that the option would too.
      {"UTF-8 of a Polish letter and a sign said to be Windows-1250", "Nazwa\nST\xD3\xA3 \xC2\xBD\n",
       FileEncoding::Cp1250, nullptr,
       "line 2, column 3: '\xD3\xA3' is UTF-8 (in Windows-1250 these bytes would read '\xC3\x93\xC5\x81'), as is "
       "every byte beyond ASCII in the file, so it is taken for UTF-8, not Windows-1250: leave out --encoding "
       "cp1250 (a file in Windows-1250 whose letters pair up so: save it as UTF-8)"},
      {"Windows-1250 whose letters pair up with a sign, read as UTF-8", "Nazwa\nG\xCA\x8C \xD3\xB0\n",
       FileEncoding::Utf8, nullptr,
       "line 2, column 2: the character '\xCA\x8C' has no place in code page 1250, the devices' character set; "
       "write it otherwise (in Windows-1250 these bytes are '\xC4\x98\xC5\x9A', but every byte beyond ASCII in the "
       "file pairs up as UTF-8, not all of them as Polish letters in Windows-1250, so --encoding cp1250 takes it for "
       "UTF-8 too: a file in Windows-1250 that pairs up so is read once saved as UTF-8)"},
      {"Windows-1250 whose only pair is a letter before a sign", "Nazwa\nGRZYB \xD3\xB0\n", FileEncoding::Cp1250,
       nullptr, "line 2, column 7: '\xD3\xB0' is UTF-8 (in Windows-1250 these bytes would read '\xC3\x93\xC2\xB0')"},
      {"Windows-1250 whose only pair is a letter before a sign, read as UTF-8", "Nazwa\nGRZYB \xD3\xB0\n",
       FileEncoding::Utf8, nullptr,
       "line 2, column 7: the character '\xD3\xB0' has no place in code page 1250, the devices' character set; write "
       "it otherwise (in Windows-1250 these bytes are '\xC3\x93\xC2\xB0', but every byte beyond ASCII"},
      // Where the text is not UTF-8 throughout, a character code page 1250 lacks that reads as Windows-1250 text
      // says the file looks like Windows-1250.
      {"a pair before a Windows-1250 letter, read as UTF-8", "Nazwa\nGRZYB \xD3\xB0\n\xA3" "ad\n", FileEncoding::Utf8,
       nullptr,
       "line 2, column 7: the character '\xD3\xB0' has no place in code page 1250, the devices' character set; write "
       "it otherwise (in Windows-1250 these bytes are '\xC3\x93\xC2\xB0': the file looks like Windows-1250; read it "
       "with --encoding cp1250"},
      // A byte-order mark is the file's before its first line only.
      {"a byte-order mark inside a UTF-8 name", "Nazwa\nChleb\xEF\xBB\xBF razowy\n", FileEncoding::Utf8, nullptr,
       "line 2, column 6: a byte-order mark (U+FEFF), which is taken only before the first line; remove it"},
      {"a second byte-order mark at the start", "\xEF\xBB\xBF\xEF\xBB\xBFNazwa\n", FileEncoding::Utf8, nullptr,
       "line 1, column 1: a byte-order mark (U+FEFF)"},
      {"a byte-order mark after a blank line", "\n\xEF\xBB\xBFNazwa\n", FileEncoding::Utf8, nullptr,
       "line 2, column 1: a byte-order mark (U+FEFF)"},
      {"a byte-order mark inside a Windows-1250 name", "Nazwa\n\xA3" "ad\xEF\xBB\xBF\n", FileEncoding::Cp1250, nullptr,
       "line 2, column 4: a byte-order mark (U+FEFF)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text = "untouched";
    std::string error;
    const bool taken = decodeHostText(c.bytes, c.encoding, text, error);
    EXPECT_EQ(taken, c.utf8 != nullptr) << error;
    if (c.utf8 != nullptr) {
      EXPECT_EQ(text, c.utf8);
      continue;
    }
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    EXPECT_EQ(text, "untouched");
    // Only bytes that read as text in Windows-1250 make the file look like it.
    const bool letter = std::string_view(c.error).find("looks like") != std::string_view::npos;
    EXPECT_EQ(error.find("looks like Windows-1250") != std::string::npos, letter) << error;
  }
  EXPECT_EQ(parseFileEncoding("Windows-1250"), FileEncoding::Cp1250);
  EXPECT_EQ(parseFileEncoding("UTF-8"), FileEncoding::Utf8);
  EXPECT_FALSE(parseFileEncoding("latin2").has_value());
}

// The 18 Polish letters, one byte each in Windows-1250 (code page 1250, as the host keeps its texts).
const std::string kPolishLetters = "\xA5\xC6\xCA\xA3\xD1\xD3\x8C\x8F\xAF\xB9\xE6\xEA\xB3\xF1\xF3\x9C\x9F\xBF";

// Whether bytes are UTF-8 throughout, as the C library's converter reads them: the tests' own judge of which
// Windows-1250 texts pair up as UTF-8.
bool convertsAsUtf8(const std::string& bytes) {
  const iconv_t converter = ::iconv_open("UTF-8", "UTF-8");
  if (converter == reinterpret_cast<iconv_t>(-1)) return false;
  std::string in = bytes, out(bytes.size() * 2 + 4, '\0');
  char* from = in.data();
  char* to = out.data();
  size_t left = in.size(), room = out.size();
  const bool converted = ::iconv(converter, &from, &left, &to, &room) != static_cast<size_t>(-1) && left == 0;
  ::iconv_close(converter);
  return converted;
}

// A Windows-1250 file reads as written with --encoding cp1250 and is refused as UTF-8 with the hint to give that
// option; `windows` is its text, the message of a failure names it in UTF-8.
::testing::AssertionResult readsAsWindows1250(const std::string& windows) {
  const std::string utf8 = dob::text::cp1250ToUtf8(windows);
  std::string text, error;
  if (!decodeHostText(windows, FileEncoding::Cp1250, text, error) || text != utf8)
    return ::testing::AssertionFailure() << utf8 << " does not read as Windows-1250: " << error;
  if (decodeHostText(windows, FileEncoding::Utf8, text, error))
    return ::testing::AssertionFailure() << utf8 << " reads as UTF-8";
  if (error.find("the file looks like Windows-1250; read it with --encoding cp1250") == std::string::npos)
    return ::testing::AssertionFailure() << utf8 << ": no hint to read it as Windows-1250: " << error;
  return ::testing::AssertionSuccess();
}

// A Windows-1250 file whose every byte beyond ASCII pairs up as UTF-8, not all of them Polish letters, is taken for
// UTF-8 with --encoding cp1250: refused, naming the characters at line 2, column `column` as UTF-8 and as
// Windows-1250, the option to leave out and the way out for a file that is Windows-1250 all the same; without the
// option it is refused as a character code page 1250 lacks, saying that the option takes it for UTF-8 too. Nothing
// reads it as two letters for one.
::testing::AssertionResult takenForUtf8(const std::string& windows, int column) {
  const std::string utf8 = dob::text::cp1250ToUtf8(windows);
  std::string text, error;
  if (decodeHostText(windows, FileEncoding::Cp1250, text, error))
    return ::testing::AssertionFailure() << utf8 << " reads as Windows-1250";
  const std::string place = "line 2, column " + std::to_string(column) + ": '";
  const std::string reading = dob::text::cp1250ToUtf8(windows.substr(windows.find('\n') + column, 2));
  if (error.rfind(place, 0) != 0 || error.find("' is UTF-8 (in Windows-1250 these bytes would read '" + reading) ==
                                        std::string::npos ||
      !error.ends_with("leave out --encoding cp1250 (a file in Windows-1250 whose letters pair up so: save it as "
                       "UTF-8)"))
    return ::testing::AssertionFailure() << utf8 << ": " << error;
  if (decodeHostText(windows, FileEncoding::Utf8, text, error))
    return ::testing::AssertionFailure() << utf8 << " reads as UTF-8";
  if (error.find("has no place in code page 1250") == std::string::npos ||
      error.find("so --encoding cp1250 takes it for UTF-8 too") == std::string::npos)
    return ::testing::AssertionFailure() << utf8 << ": " << error;
  return ::testing::AssertionSuccess();
}

// A file of a Windows-1250 name whose letters all pair up as UTF-8 into a word written in one script there: refused
// with --encoding cp1250, the word named in both readings with its script and the way out for a file that is
// Windows-1250 all the same; without the option refused as a character code page 1250 lacks, saying that the option
// takes it for UTF-8 too. `windows` is the file's text, its name at line 2, column 3.
::testing::AssertionResult takenForAWordOfOneScript(const std::string& windows, const std::string& name) {
  const std::string utf8 = dob::text::cp1250ToUtf8(windows);
  std::string text, error;
  if (!convertsAsUtf8(windows)) return ::testing::AssertionFailure() << utf8 << " does not pair up as UTF-8";
  if (decodeHostText(windows, FileEncoding::Cp1250, text, error))
    return ::testing::AssertionFailure() << utf8 << " reads as Windows-1250";
  if (error.rfind("line 2, column 3: '" + name + "' is UTF-8 (in Windows-1250 these bytes would read '" +
                      dob::text::cp1250ToUtf8(name) + "'), a word written in ",
                  0) != 0 ||
      !error.ends_with("has no place for it; write it otherwise (a file in Windows-1250 whose letters pair up so: save "
                       "it as UTF-8)"))
    return ::testing::AssertionFailure() << utf8 << ": " << error;
  if (decodeHostText(windows, FileEncoding::Utf8, text, error))
    return ::testing::AssertionFailure() << utf8 << " reads as UTF-8";
  if (error.find("but --encoding cp1250 takes the file for UTF-8 too: every byte beyond ASCII in it reads both ways, "
                 "and '" + name + "' is a word written in ") == std::string::npos)
    return ::testing::AssertionFailure() << utf8 << ": " << error;
  return ::testing::AssertionSuccess();
}

// Every name of one to four Polish letters, in every order, in Windows-1250: a file of it reads as written with
// --encoding cp1250 and is refused as UTF-8 with the hint to give that option, the names whose letters all pair up
// into UTF-8 sequences (two, three and four bytes long: "STÓŁ") too - unless, as UTF-8, they are a word written in one
// script: those are refused with the option, both readings named. Written in UTF-8, every name reads as written, and
// is refused with --encoding cp1250, naming its letters.
TEST(HostText, PolishLettersInEveryOrderReadAsTheyWereWritten) {
  std::vector<std::string> names{""};
  size_t checked = 0, paired = 0;
  std::map<std::string, size_t> oneScript;  // the names taken for a word of one script, by script
  for (size_t length = 1; length <= 4; ++length) {
    std::vector<std::string> longer;
    for (const std::string& name : names) {
      for (const char letter : kPolishLetters) longer.push_back(name + letter);
    }
    names = std::move(longer);
    for (const std::string& name : names) {
      const std::string windows = "Id;Nazwa\n1;" + name + "\n";
      const std::string utf8 = dob::text::cp1250ToUtf8(windows);
      if (convertsAsUtf8(windows)) ++paired;
      std::string text, error;
      if (!decodeHostText(windows, FileEncoding::Cp1250, text, error) && error.find("a word written in ") != std::string::npos) {
        ASSERT_TRUE(takenForAWordOfOneScript(windows, name));
        const size_t from = error.find("a word written in ") + 18;
        ++oneScript[error.substr(from, error.find(';', from) - from)];
      } else {
        ASSERT_TRUE(readsAsWindows1250(windows));
      }
      ASSERT_TRUE(decodeHostText(utf8, FileEncoding::Utf8, text, error)) << utf8 << ": " << error;
      ASSERT_EQ(text, utf8);
      ASSERT_FALSE(decodeHostText(utf8, FileEncoding::Cp1250, text, error)) << utf8;
      ASSERT_EQ(error.rfind("line 2, column 3: '" + dob::text::cp1250ToUtf8(name) +
                                "' is UTF-8 (in Windows-1250 these bytes would read '",
                            0),
                0u)
          << error;
      ++checked;
    }
  }
  EXPECT_EQ(checked, 18u + 18u * 18u + 18u * 18u * 18u + 18u * 18u * 18u * 18u);
  // 3,840 of the 111,150 names pair up throughout (a letter that starts a sequence, Ć Ę Ń Ó ć ę ń ó, before as many
  // of Ą Ł Ś Ź Ż ą ł ś ź ż as it takes), one in 29. The 689 of them that make a word of one script as UTF-8 are taken
  // for it: Cyrillic letters alone (after Ń Ó: "я", "ӣӣ"), Latin ones (after Ć: "ƥ"), Han (after ć), Hangul, Yi and
  // Meetei Mayek (after ę). The other 3,151 read as the Polish letters they are: those with a phonetic sign (after
  // Ę), a character beyond U+FFFF (after ń ó) or a sign of another block, or letters of two scripts.
  EXPECT_EQ(paired, 3840u);
  EXPECT_EQ(oneScript, (std::map<std::string, size_t>{{"Cyrillic", 420}, {"Han", 100}, {"Hangul", 35}, {"Latin", 110},
                                                      {"Meetei Mayek", 4}, {"Yi", 20}}));
}

// A Polish letter that can start a UTF-8 sequence (Ć Ę Ń Ó ć ę ń ó) before as many signs or non-Polish letters of
// 0x80-0xBF as the sequence takes ("GRZYB Ó°", "ń………"): in Windows-1250 the bytes pair up into the UTF-8 of a
// character code page 1250 lacks, and not all of them are Polish letters, so a file whose only bytes beyond ASCII
// they are is taken for UTF-8, both readings named. (Before Polish letters of 0x80-0xBF they are read as Polish
// letters: PolishLettersInEveryOrderReadAsTheyWereWritten.)
TEST(HostText, APolishLetterBeforeSignsIsTakenForUtf8) {
  const std::pair<char, size_t> leads[] = {{'\xC6', 1}, {'\xCA', 1}, {'\xD1', 1}, {'\xD3', 1},
                                           {'\xE6', 2}, {'\xEA', 2}, {'\xF1', 3}, {'\xF3', 3}};
  size_t checked = 0;
  for (const auto& [lead, signs] : leads) {
    for (int sign = 0x80; sign <= 0xBF; ++sign) {
      if (dob::text::cp1250ToUnicode(static_cast<unsigned char>(sign)) < 0xA0) continue;  // a place left empty
      if (dob::text::isPolishLetter1250(static_cast<unsigned char>(sign))) continue;
      const std::string name = std::string(1, lead) + std::string(signs, static_cast<char>(sign));
      ASSERT_TRUE(takenForUtf8("Id;Nazwa\n1;GRZYB " + name + "\n", 9));
      ASSERT_TRUE(readsAsWindows1250("Id;Nazwa\n1;GRZYB " + name + "\n2;\xA3OSO\x8C\n"));
      ++checked;
    }
  }
  // 64 bytes but the five places code page 1250 leaves empty and the ten Polish letters (Ą Ł Ś Ź Ż ą ł ś ź ż)
  EXPECT_EQ(checked, 8u * 49u);
}

// A goods file of every ordered pair of Polish letters reads back: as `import --encoding cp1250` writes it, and as a
// spreadsheet saves it in Windows-1250 or in UTF-8 (a byte-order mark, CR LF line ends, a name quoted for the ';'
// and the '"' it holds). A name whose two letters pair up as UTF-8 alone in a file reads back all the same: Polish
// letters alone are Windows-1250 where the file is said to be - but for the ten after Ć, which as UTF-8 make a word
// of Latin letters ("Zƥ" of "ZĆĄ"): those the tool does not write in Windows-1250 (saying so, the file as it was), a
// spreadsheet's Windows-1250 file of them is refused naming the word, and in UTF-8 they read back.
TEST(Goods, AFileOfEveryPairOfPolishLettersReadsBackAsTheToolAndASpreadsheetWriteIt) {
  TempFolder folder;
  const std::vector<HostEntry> vat = {{1, "A", 230000}};
  // The lines of a spreadsheet's file, in code page 1250, without the byte-order mark it saves before them.
  const auto spreadsheet = [](const std::string& name) {
    return "Id;KodPLU;Nazwa;VAT;Ceny\r\n7;101;\"" + name + "; \"\"1\"\"\";1;1:2.50\r\n";
  };
  const std::string mark(kByteOrderMark);
  size_t paired = 0, latin = 0;
  for (const char first : kPolishLetters) {
    for (const char second : kPolishLetters) {
      const std::string name = std::string("Z") + first + second;  // code page 1250
      SCOPED_TRACE(dob::text::cp1250ToUtf8(name));
      const bool pairs = convertsAsUtf8(name);
      paired += pairs ? 1 : 0;
      const bool aLatinWord = pairs && first == '\xC6';  // Ć
      latin += aLatinWord ? 1 : 0;
      GoodsRecord written;
      written.id = 7;
      written.plu = "101";
      written.name = name;
      written.vatId = 1;
      std::string error;
      const std::filesystem::path file = folder / "towary.csv";
      std::vector<GoodsRecord> read;
      if (aLatinWord) {
        testing::writeText(file, "as it was");
        EXPECT_FALSE(saveGoodsFile(file, {written}, error, FileEncoding::Cp1250));
        EXPECT_NE(error.find("a word written in Latin"), std::string::npos) << error;
        EXPECT_EQ(testing::readText(file), "as it was");
      } else {
        ASSERT_TRUE(saveGoodsFile(file, {written}, error, FileEncoding::Cp1250)) << error;
        ASSERT_TRUE(loadGoodsFile(file, vat, read, error, FileEncoding::Cp1250)) << error;
        ASSERT_EQ(read.size(), 1u);
        EXPECT_EQ(read[0].name, name);
      }

      const struct {
        FileEncoding encoding;
        std::string bytes;
      } saved[] = {{FileEncoding::Cp1250, mark + spreadsheet(name)},
                   {FileEncoding::Utf8, mark + dob::text::cp1250ToUtf8(spreadsheet(name))}};
      for (const auto& s : saved) {
        testing::writeText(file, s.bytes);
        if (aLatinWord && s.encoding == FileEncoding::Cp1250) {
          EXPECT_FALSE(loadGoodsFile(file, vat, read, error, s.encoding));
          // The name's bytes, read as UTF-8, are the word named.
          EXPECT_NE(error.find("line 2, column 8: '" + name + "' is UTF-8"), std::string::npos) << error;
          continue;
        }
        ASSERT_TRUE(loadGoodsFile(file, vat, read, error, s.encoding)) << error;
        ASSERT_EQ(read.size(), 1u);
        EXPECT_EQ(read[0].name, name + "; \"1\"");
        EXPECT_EQ(read[0].plu, "101");
        EXPECT_EQ(read[0].price(1)->gross, 25000);
      }
    }
  }
  EXPECT_EQ(paired, 4u * 10u);  // Ć Ę Ń Ó before Ą Ł Ś Ź Ż ą ł ś ź ż
  EXPECT_EQ(latin, 10u);
}

// Every reader of a user's text file takes a byte-order mark before the first line, in UTF-8 and (as spreadsheets
// write it) before Windows-1250 text: what follows reads as without it.
TEST(HostText, EveryReaderTakesAByteOrderMarkBeforeTheFirstLine) {
  TempFolder folder;
  const std::vector<HostEntry> vat = {{1, "A", 230000}};
  const std::string mark(kByteOrderMark);
  const std::string document = "[document]\nnumber = PA 1\n[positions]\nNazwa;VAT;Ilosc;Cena\n\xA3oso\x9C;1;1;2.50\n";
  const auto goodsName = [&vat](const std::filesystem::path& file, FileEncoding encoding, std::string& read) {
    std::vector<GoodsRecord> goods;
    if (!loadGoodsFile(file, vat, goods, read, encoding)) return false;
    read = goods.size() == 1 ? goods[0].name : "goods: " + std::to_string(goods.size());
    return true;
  };
  const auto positionName = [&vat](const std::filesystem::path& file, FileEncoding encoding, std::string& read) {
    PrinterDocument printed;
    if (!loadDocumentFile(file, vat, printed, read, encoding)) return false;
    read = printed.number + ": " + printed.positions.at(0).name;
    return true;
  };
  const auto deviceName = [](const std::filesystem::path& file, FileEncoding, std::string& read) {
    HostStore store;
    if (!loadStore(file, store, read)) return false;
    read = store.devices.size() == 1 ? store.devices[0].name : "devices: " + std::to_string(store.devices.size());
    return true;
  };
  const auto lastDocument = [](const std::filesystem::path& file, FileEncoding, std::string& read) {
    int32_t last = 0;
    if (!checkSalesFolder(file.parent_path(), last, read)) return false;
    read = std::to_string(last);
    return true;
  };
  using Reader = std::function<bool(const std::filesystem::path&, FileEncoding, std::string&)>;
  const struct {
    const char* what;
    const char* file;
    std::string bytes;
    FileEncoding encoding;
    Reader reader;
    std::string read;
  } cases[] = {
      {"a goods file in UTF-8", "towary.csv", mark + "Nazwa;VAT\n\xC5\x81oso\xC5\x9B;1\n", FileEncoding::Utf8,
       goodsName, "\xA3oso\x9C"},
      {"a goods file in Windows-1250", "towary.csv", mark + "Nazwa;VAT\n\xA3oso\x9C;1\n", FileEncoding::Cp1250,
       goodsName, "\xA3oso\x9C"},
      {"a document file in UTF-8", "paragon.txt", mark + dob::text::cp1250ToUtf8(document), FileEncoding::Utf8,
       positionName, "PA 1: \xA3oso\x9C"},
      {"a document file in Windows-1250", "paragon.txt", mark + document, FileEncoding::Cp1250, positionName,
       "PA 1: \xA3oso\x9C"},
      {"the store", "devices.ini", mark + "# lists\n[device 1]\nname = Kasa \xC5\x82\xC3\xB3" "d\xC5\xBA\n",
       FileEncoding::Utf8, deviceName, "Kasa \xB3\xF3" "d\x9F"},
      {"a sales folder's documents", "dokumenty.csv",
       mark + "Nr;Netto;VAT;Brutto;Zaplacono;OpakWydane;OpakZwrocone;Uwagi;Komentarz;ObliczHost;StawkiVAT\n"
              "12;1.00;0.23;1.23;1.23;0.00;0.00;;;1;\n",
       FileEncoding::Utf8, lastDocument, "12"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::filesystem::path file = folder / c.what / c.file;
    std::filesystem::create_directories(file.parent_path());
    testing::writeText(file, c.bytes);
    std::string read;
    EXPECT_TRUE(c.reader(file, c.encoding, read)) << read;
    EXPECT_EQ(read, c.read);
  }
}

// A byte-order mark anywhere but before the first line is refused like any character a device cannot hold, with the
// file, its line and its column, by the goods and the document readers alike: nothing reaches a device as '?'.
TEST(HostText, AByteOrderMarkAfterTheStartIsRefusedWithItsPlace) {
  TempFolder folder;
  const std::vector<HostEntry> vat = {{1, "A", 230000}};
  const std::string mark(kByteOrderMark);
  const struct {
    const char* file;
    std::string bytes;
    FileEncoding encoding;
    std::string error;
  } cases[] = {
      {"towary.csv", "Nazwa;VAT\nChleb" + mark + " razowy;1\n", FileEncoding::Utf8, "line 2, column 6"},
      {"towary.csv", mark + "Nazwa;VAT\r\n\"Chleb;" + mark + "\";1\r\n", FileEncoding::Utf8, "line 2, column 8"},
      {"towary.csv", "Nazwa;VAT\n\xA3oso\x9C" + mark + ";1\n", FileEncoding::Cp1250, "line 2, column 6"},
      {"paragon.txt", "[document]\n[positions]\nNazwa;VAT;Ilosc;Cena\nPiwo" + mark + " jasne;1;1;3.49\n",
       FileEncoding::Utf8, "line 4, column 5"},
      {"paragon.txt", "\n" + mark + "[document]\n[positions]\nNazwa;VAT;Ilosc;Cena\nPiwo;1;1;3.49\n",
       FileEncoding::Cp1250, "line 2, column 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    testing::writeText(folder / c.file, c.bytes);
    std::string error;
    std::vector<GoodsRecord> goods;
    PrinterDocument document;
    const bool read = std::string(c.file) == "towary.csv"
                          ? loadGoodsFile(folder / c.file, vat, goods, error, c.encoding)
                          : loadDocumentFile(folder / c.file, vat, document, error, c.encoding);
    EXPECT_FALSE(read);
    EXPECT_EQ(error, (folder / c.file).string() + ": " + c.error +
                         ": a byte-order mark (U+FEFF), which is taken only before the first line; remove it");
  }
}

TEST(Money, AmountsAreExact) {
  struct Case { const char* text; std::optional<int64_t> raw; };
  const Case cases[] = {{"12.34", 123400}, {"3,25", 32500}, {"-0.5", -5000}, {"7", 70000}, {".5", 5000},
                        {"0.0001", 1},     {"1.23456", {}},  {"", {}},       {"1x", {}},  {"-", {}},
                        {"99999999999999999999", {}},
                        // The edge of the range: 922337203685477.5807 is the largest CURRENCY, of either sign.
                        {"922337203685477", INT64_C(9223372036854770000)},
                        {"922337203685477.5807", INT64_MAX},
                        {"-922337203685477.5807", -INT64_MAX},
                        {"0000922337203685477.5807", INT64_MAX},
                        {"922337203685477.5808", {}},
                        {"-922337203685477.5808", {}},
                        {"922337203685477.9999", {}},
                        {"922337203685478", {}},
                        {"922337203685479", {}},
                        {"922337203685479.99", {}},
                        {"-922337203685478", {}},
                        {"9223372036854775807", {}}};
  for (const auto& c : cases) EXPECT_EQ(parseAmount(c.text), c.raw) << c.text;
  EXPECT_EQ(formatAmount(123400), "12.34");
  EXPECT_EQ(formatAmount(-5000), "-0.50");
  EXPECT_EQ(formatAmount(1), "0.0001");
  EXPECT_EQ(formatAmount(0), "0.00");
}

// A price or a payment beyond the largest amount is refused as any text that is no amount is, whatever its digits:
// none is taken as the amount it wraps round to (a price "not negative", a payment of about -922337203685477).
TEST(Money, AmountsBeyondTheLargestAreRefusedInGoodsAndDocuments) {
  TempFolder folder;
  const std::vector<HostEntry> vat = {{1, "A", 230000}};
  for (const char* beyond : {"922337203685477.5808", "922337203685478", "922337203685479", "99999999999999999999"}) {
    SCOPED_TRACE(beyond);
    std::string error;
    std::vector<GoodsRecord> goods;
    testing::writeText(folder / "towary.csv", std::string("Id;KodPLU;Nazwa;VAT;Ceny\n7;101;Chleb;1;1:") + beyond + "\n");
    EXPECT_FALSE(loadGoodsFile(folder / "towary.csv", vat, goods, error));
    EXPECT_NE(error.find(std::string("column Ceny: '1:") + beyond + "' is not valid"), std::string::npos) << error;
    PrinterDocument document;
    testing::writeText(folder / "paragon.txt", std::string("[document]\npaidCash = ") + beyond +
                                                   "\n[positions]\nNazwa;VAT;Ilosc;Cena\nPiwo;1;1;3.49\n");
    EXPECT_FALSE(loadDocumentFile(folder / "paragon.txt", vat, document, error));
    EXPECT_NE(error.find(std::string("paidCash: '") + beyond + "' is not an amount"), std::string::npos) << error;
    testing::writeText(folder / "paragon.txt", std::string("[document]\n[positions]\nNazwa;VAT;Ilosc;Cena\nPiwo;1;1;") +
                                                   beyond + "\n");
    EXPECT_FALSE(loadDocumentFile(folder / "paragon.txt", vat, document, error));
    EXPECT_NE(error.find(std::string("column Cena: '") + beyond + "' is not an amount"), std::string::npos) << error;
  }
}

TEST(Money, DatesRoundTripAndRejectImpossibleDays) {
  EXPECT_EQ(parseDate("1899-12-31"), std::nullopt);  // before the years a host uses
  EXPECT_EQ(parseDate("1900-01-01"), 2.0);
  EXPECT_EQ(parseDate("2024-02-29"), 45351.0);
  EXPECT_EQ(parseDate("2023-02-29"), std::nullopt);
  EXPECT_EQ(parseDate("2024-13-01"), std::nullopt);
  EXPECT_EQ(formatDate(45351.0), "2024-02-29");
  EXPECT_EQ(formatDate(*parseDate("2026-12-31")), "2026-12-31");
  EXPECT_EQ(formatDate(0), "");
}

// A date number beyond the days a DATE holds (a COM caller's, a hand-edited file's) is written as no day: never
// taken to an integer it cannot be. A goods record keeps no expiry day of it.
TEST(Money, DatesBeyondTheRangeAreWrittenAsNoDay) {
  const struct {
    DATE date;
    const char* day;
  } cases[] = {{-657434.0, "0100-01-01"},
               {2958465.5, "9999-12-31"},
               {-657434.5, ""},
               {2958466.0, ""},
               {1e300, ""},
               {-1e300, ""},
               {9.3e18, ""},
               {std::numeric_limits<double>::infinity(), ""},
               {-std::numeric_limits<double>::infinity(), ""},
               {std::numeric_limits<double>::quiet_NaN(), ""}};
  for (const auto& c : cases) EXPECT_EQ(formatDate(c.date), c.day) << c.date;

  TempFolder folder;
  GoodsRecord goods;
  goods.id = 7;
  goods.plu = "101";
  goods.name = "Chleb";
  goods.vatId = 1;
  goods.expiry = 1e300;
  std::string error;
  ASSERT_TRUE(saveGoodsFile(folder / "towary.csv", {goods}, error)) << error;
  std::vector<GoodsRecord> read;
  ASSERT_TRUE(loadGoodsFile(folder / "towary.csv", {{1, "A", 230000}}, read, error)) << error;
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].expiry, 0.0);
}

TEST(Store, RoundTripKeepsPolishTextsMapsAndSettings) {
  TempFolder folder;
  HostStore store = HostStore::withDefaults();
  DeviceConfiguration device;
  device.id = 3;
  device.name = "Kasa \xB3\xF3" "d\x9F";  // "Kasa łódź" in code page 1250
  device.model = "PS3000|Novitus";
  device.vatMap = {{1, 1, 0}, {2, 5, 0}};
  device.groupMap = {{1, 3, 7}};
  device.settings = {0x00, 0x28, 0xFF};
  device.dialogs = false;
  store.devices.push_back(device);
  std::string error;
  ASSERT_TRUE(saveStore(folder / "devices.ini", store, error)) << error;
  EXPECT_NE(testing::readText(folder / "devices.ini").find("name = Kasa \xC5\x82\xC3\xB3" "d\xC5\xBA"),
            std::string::npos);  // UTF-8 on disk

  HostStore read;
  ASSERT_TRUE(loadStore(folder / "devices.ini", read, error)) << error;
  ASSERT_EQ(read.devices.size(), 1u);
  const DeviceConfiguration& back = read.devices[0];
  EXPECT_EQ(back.id, 3);
  EXPECT_EQ(back.name, device.name);
  EXPECT_EQ(back.settings, device.settings);
  EXPECT_FALSE(back.dialogs);
  ASSERT_EQ(back.groupMap.size(), 1u);
  EXPECT_EQ(back.groupMap[0].secondHostId, 7);
  EXPECT_EQ(formatMap(back.vatMap, false), "1:1,2:5");
  ASSERT_EQ(read.vat.size(), 5u);
  EXPECT_EQ(read.vat[0].rate, 230000);
  EXPECT_EQ(read.groups[0].name, "Spo\xBFywcze");
}

TEST(Store, MalformedLinesAreRefusedWithTheirLine) {
  TempFolder folder;
  struct Case { const char* text; const char* error; };
  const Case cases[] = {
      {"[device 1]\nname = A\nsettings = 0G\n", "devices.ini:3: unknown key or bad value 'settings = 0G'"},
      {"[device 1]\n[device 1]\n", "devices.ini:2: device 1 twice"},
      {"[device 0]\n", "devices.ini:1: a device id must be a number above 0"},
      {"[vat]\n1 = A\n", "devices.ini:2: malformed entry '1 = A'"},
      {"name = x\n", "devices.ini:1: a key outside any section"},
      {"[device 2]\nvatMap = 1:x\n", "devices.ini:2: unknown key or bad value 'vatMap = 1:x'"},
      {"[colours]\n", "devices.ini:1: unknown section [colours]"},
  };
  for (const auto& c : cases) {
    testing::writeText(folder / "devices.ini", c.text);
    HostStore store;
    std::string error;
    EXPECT_FALSE(loadStore(folder / "devices.ini", store, error)) << c.text;
    EXPECT_EQ(error, c.error);
  }
}

TEST(Goods, ParsesRecordsWithPricesGroupsAndKinds) {
  const std::vector<HostEntry> vat = {{1, "A", 230000}, {2, "B", 80000}};
  const std::string text =
      "Id;KodPLU;Typ;Nazwa;VAT;Ceny;Grupy;KodyDodatkowe;Wagowy;DataWaznosci;Inne2\n"
      "7;10;Towar;\xC5\x81osoś;1;1:12.30|2:10.00:9.00;1|3;590;1;2026-01-31;x\n"
      ";11;Usługa;Naprawa;2;1:10.80;;;0;;\n";
  std::vector<GoodsRecord> goods;
  std::string error;
  ASSERT_TRUE(parseGoods(text, vat, goods, error)) << error;
  ASSERT_EQ(goods.size(), 2u);
  EXPECT_EQ(goods[0].name, "\xA3oso\x9C");  // "Łosoś" in code page 1250
  EXPECT_EQ(goods[0].kind, 1);
  EXPECT_EQ(goods[0].price(1)->net, 100000);  // 12.30 gross at 23%
  EXPECT_EQ(goods[0].price(2)->net, 90000);
  EXPECT_EQ(goods[0].groups, (std::vector<int32_t>{1, 3}));
  EXPECT_TRUE(goods[0].weighed);
  EXPECT_EQ(goods[0].own.at(2), "x");
  EXPECT_EQ(goods[1].id, 8);  // the next free id
  EXPECT_EQ(goods[1].kind, 2);
  EXPECT_EQ(goods[1].price(1)->net, 100000);  // 10.80 at 8%

  std::vector<GoodsRecord> again;
  ASSERT_TRUE(parseGoods(goodsText(goods), vat, again, error)) << error;
  ASSERT_EQ(again.size(), 2u);
  EXPECT_EQ(again[0].name, goods[0].name);
  EXPECT_EQ(again[0].expiry, goods[0].expiry);
  EXPECT_EQ(again[1].price(1)->gross, 108000);
}

TEST(Goods, FaultsNameLineAndColumn) {
  struct Case { const char* text; const char* error; };
  const Case cases[] = {
      {"Nazwa;Ceny\nA;1:x\n", "line 2: column Ceny: '1:x' is not valid"},
      {"Nazwa;Typ\nA;3\n", "line 2: column Typ: '3' is not 1, 2, 4, 8 or a kind word"},
      {"Nazwa;Kolor\nA;red\n", "line 1: unknown column 'Kolor'"},
      {"KodPLU\n1\n", "line 1: the column Nazwa is missing"},
      {"Nazwa;Wagowy\nA;2\n", "line 2: column Wagowy: '2' is not 0 or 1"},
      {"Nazwa;DataWaznosci\nA;31.01.2026\n", "line 2: column DataWaznosci: '31.01.2026' is not valid"},
      {"Nazwa;VAT\nA;1;2\n", "line 2: 3 fields where the header has 2"},
      {"Nazwa\nA\n\"B\n", "line 3: a quoted field is not closed"},
      // A name over two lines and a blank line before the faulty record: its own line is named.
      {"Nazwa;Ceny\n\"A\nB\";1:1\n\nC;1:x\n", "line 5: column Ceny: '1:x' is not valid"},
  };
  for (const auto& c : cases) {
    std::vector<GoodsRecord> goods;
    std::string error;
    EXPECT_FALSE(parseGoods(c.text, {}, goods, error)) << c.text;
    EXPECT_EQ(error, c.error);
  }
}

TEST(Goods, NetFromGrossRoundsHalfAwayFromZero) {
  EXPECT_EQ(netFromGross(123000, 230000), 100000);
  EXPECT_EQ(netFromGross(10000, 230000), 8100);    // 0.813 -> 0.81
  EXPECT_EQ(netFromGross(-10000, 230000), -8100);
  EXPECT_EQ(netFromGross(10000, 0), 10000);
  EXPECT_EQ(netFromGross(5, 0), 0);                // below a cent
  EXPECT_EQ(netFromGross(2150, 80000), 2000);      // 0.215 / 1.08 = 0.199 -> 0.20
}

}  // namespace
}  // namespace dob::host
