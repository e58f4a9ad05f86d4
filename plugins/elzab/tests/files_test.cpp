// The exchange files byte for byte (configuration files, EZB_IN.TXT lines) and the reader of the library's
// output files with its errors.
#include "plugins/elzab/files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "devbase/tests/serialfixture.h"
#include "devbase/tests/testfolder.h"

namespace plugelzab {
namespace {

using Texts = std::vector<std::string>;

// Starts from a value-initialised config, so any field setDefaultConfig leaves alone is zero and
// every case below changes one field against the same baseline.
SUConfig defaults() {
  SUConfig config{};
  setDefaultConfig(config);
  return config;
}

// Each test gets its own data folder and a report capture; file() and write() address the data/
// subfolder, where the configuration and exchange files are written.
class ElzabFilesTest : public ::testing::Test {
protected:
  // Reads the bytes of a file in data/; the refusal test compares this with an empty string when
  // KONFIG.TXT is expected to hold nothing.
  std::string file(const std::string& name) const { return m_folder.root().read("data/" + name); }
  void write(const std::string& name, const std::string& bytes) const { m_folder.root().write("data/" + name, bytes); }

  DataFolderScope m_folder;
  ReportCapture m_report;
};

// --- Configuration files ---------------------------------------------------------------------------------

TEST_F(ElzabFilesTest, KonfigForRegister5OnCom2) {
  SUConfig config = defaults();
  config.registerNumber = 5;
  std::strcpy(config.port, "COM2");
  config.speed = 19200;
  config.timeout = 3;
  ASSERT_EQ(writeElzabConfigFiles(config), 0);
  // Traced from the settings: '$' and register 5, a TAB, port:speed:MUX code:channel (MUX0:1 with
  // no multiplexer), a TAB and timeout 3, with no line end after it.
  EXPECT_EQ(file("KONFIG.TXT"), "$5\tCOM2:19200:MUX0:1\t3");
  EXPECT_FALSE(m_folder.root().exists("data/MODKONF.TXT"));  // only with the modem
  struct stat info {};
  // stat on the real path checks the mode bits, not the content: the file must be readable and
  // writable by its owner alone (0600).
  ASSERT_EQ(::stat((m_folder.data() / "KONFIG.TXT").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(ElzabFilesTest, MultiplexerCodesAndChannels) {
  struct Case {
    int32_t muxEnabled;
    int32_t muxType;
    uint32_t channel;
    int32_t modem;
    int32_t connectorGroup;
    const char* port;
  };
  // Types 1, 8 and 16 write their own MUX code with the channel, while types 2 and 4 fall back to
  // MUX0:1. An enabled modem writes MUX2 with its connector group, and behind a type 1 multiplexer
  // the last row expects 7 from group 5 and channel 3.
  const Case cases[] = {
      {0, 1, 3, 0, 1, "COM1:9600:MUX0:1"},  // no multiplexer
      {1, 1, 3, 0, 1, "COM1:9600:MUX1:3"},  // Elzab 4x
      {1, 8, 7, 0, 1, "COM1:9600:MUX4:7"},  // Elzab 8x
      {1, 16, 2, 0, 1, "COM1:9600:MUX3:2"}, // Elzab 2MX
      {1, 2, 9, 0, 1, "COM1:9600:MUX0:1"},  // Falwi: switched before the library runs
      {1, 4, 5, 0, 1, "COM1:9600:MUX0:1"},  // MPX4s
      {0, 1, 1, 1, 5, "COM1:9600:MUX2:5"},  // modem, connectors 5 - 8
      {0, 1, 1, 1, 1, "COM1:9600:MUX2:1"},  // modem, connectors 1 - 4
      {1, 1, 3, 1, 5, "COM1:9600:MUX2:7"},  // modem behind an Elzab 4x
  };
  for (const Case& c : cases) {
    SUConfig config = defaults();
    config.muxEnabled = c.muxEnabled;
    config.muxType = c.muxType;
    config.muxChannel = c.channel;
    config.modemEnabled = c.modem;
    config.connectorGroup = c.connectorGroup;
    const std::string line = konfigLine(config);
    // Only the port field is compared: '$1\t' takes indexes 0 to 2, so searching for TAB from
    // index 3 finds the TAB that closes the port field, and the substring keeps it.
    EXPECT_EQ(line.substr(0, line.find('\t', 3) + 1), std::string("$1\t") + c.port + "\t") << c.port;
  }
}

TEST_F(ElzabFilesTest, TheModemPartCarriesThePlainPasswordAndTheTrimmedPhone) {
  SUConfig config = defaults();
  config.modemEnabled = 1;
  config.connectorGroup = 5;
  std::strcpy(config.phoneNumber, "  0221234567 ");
  // The config holds the password scrambled; the expected KONFIG.TXT carries the plain text, so
  // the writer must unscramble it.
  const std::string scrambled = scramblePassword("tajne:haslo");
  std::memcpy(config.modemPassword, scrambled.data(), scrambled.size());
  ASSERT_EQ(writeElzabConfigFiles(config), 0);
  // The phone number loses its surrounding spaces and gains a leading 'T'; the modem part follows
  // the timeout after a TAB and a fixed field.
  EXPECT_EQ(file("KONFIG.TXT"), "$1\tCOM1:9600:MUX2:5\t3\tELZAB\tT0221234567:tajne:haslo:60:40:4");
}

TEST_F(ElzabFilesTest, SkonfigIsFixed) {
  ASSERT_EQ(writeElzabConfigFiles(defaults()), 0);
  // Only the defaults are written, and unlike KONFIG.TXT every line here ends in CR LF, including
  // the last.
  EXPECT_EQ(file("SKONFIG.TXT"),
            "$0DH:0AH\r\n$KONFIG.TXT\r\n$RAPORT.TXT\r\n$KOMENT.TXT\r\n$MODKONF.TXT\r\n$ECRTBUF.TXT\r\n$0:0\r\n"
            "$0\r\n$0\r\n$1\r\n$0\r\n$0\r\n$0\r\n$1\r\n");
}

TEST_F(ElzabFilesTest, ModkonfIsWrittenWithTheModemAndNeverOverwritten) {
  SUConfig config = defaults();
  config.modemEnabled = 1;
  std::strcpy(config.phoneNumber, "123");
  ASSERT_EQ(writeElzabConfigFiles(config), 0);
  const std::string modem = file("MODKONF.TXT");
  const std::string start = ";Configuration file for modems: PROLINK & ActionTec\r\n;\r\n";
  EXPECT_EQ(modem.substr(0, start.size()), start);
  EXPECT_NE(modem.find("\r\n;set escape character guard time \r\n$ATS12=0\r\n"), std::string::npos);
  size_t lines = 0;
  // Counts CR LF pairs by restarting the search two bytes after each match, so 34 line ends are
  // expected and the last line, $AT&C1, is terminated too.
  for (size_t at = modem.find("\r\n"); at != std::string::npos; at = modem.find("\r\n", at + 2)) ++lines;
  EXPECT_EQ(lines, 34u);
  EXPECT_EQ(modem.substr(modem.size() - 8), "$AT&C1\r\n");

  write("MODKONF.TXT", "$ATZ\r\n");  // the user's own modem commands
  // A second write with the modem still on must leave an existing MODKONF.TXT exactly as it is.
  ASSERT_EQ(writeElzabConfigFiles(config), 0);
  EXPECT_EQ(file("MODKONF.TXT"), "$ATZ\r\n");
}

TEST_F(ElzabFilesTest, ConfigurationChecksRefuseWithTheirTexts) {
  struct Case {
    const char* name;
    std::function<void(SUConfig&)> change;
    std::string message;
    std::string konfig;  // what KONFIG.TXT holds afterwards
  };
  // Each refusal returns -1 and sets its own text. The last column is what KONFIG.TXT holds
  // afterwards: empty when a check refuses before anything is written. For the phone check, the
  // KONFIG line without its modem part is already on disk.
  const Case cases[] = {
      {"register 0", [](SUConfig& c) { c.registerNumber = 0; },
       "Nieprawid\xb3owy numer kasy. Dopuszczalne warto\x9c" "ci to 1-99.", ""},
      {"register 100", [](SUConfig& c) { c.registerNumber = 100; },
       "Nieprawid\xb3owy numer kasy. Dopuszczalne warto\x9c" "ci to 1-99.", ""},
      {"COM5", [](SUConfig& c) { std::strcpy(c.port, "COM5"); },
       "Nieprawid\xb3owa nazwa portu szeregowego. Dopuszczalne warto\x9c" "ci to COM1-COM4.", ""},
      {"a device path", [](SUConfig& c) { std::strcpy(c.port, "/dev/ttyS0"); },
       "Nieprawid\xb3owa nazwa portu szeregowego. Dopuszczalne warto\x9c" "ci to COM1-COM4.", ""},
      {"38400", [](SUConfig& c) { c.speed = 38400; },
       "Nieprawid\xb3owa pr\xea" "dko\x9c\xe6 transmisji. Dopuszczalne warto\x9c" "ci to 9600, 19200 lub 28800.", ""},
      {"channel 5 of an Elzab 4x",
       [](SUConfig& c) {
         // muxType keeps its default here, and the expected text gives that type a limit of four
         // channels.
         c.muxEnabled = 1;
         c.muxChannel = 5;
       },
       "Nieprawid\xb3owy numer kana\xb3u multipleksera. Dopuszczalne warto\x9c" "ci to 1-4.", ""},
      {"channel 16 of a Falwi",
       [](SUConfig& c) {
         c.muxEnabled = 1;
         // Type 2 allows channels 1 to 15, so 16 is one past the limit.
         c.muxType = 2;
         c.muxChannel = 16;
       },
       "Nieprawid\xb3owy numer kana\xb3u multipleksera. Dopuszczalne warto\x9c" "ci to 1-15.", ""},
      {"modem without a phone number",
       [](SUConfig& c) {
         c.modemEnabled = 1;
         // A number of spaces alone counts as no number, matching the trimming applied to the
         // phone in the modem part.
         std::strcpy(c.phoneNumber, "   ");
       },
       "Brak numeru telefonu dla po\xb3\xb9" "czenia modemowego.", "$1\tCOM1:9600:MUX2:1\t3"},
  };
  for (const Case& c : cases) {
    // Each case clears the error state first, so GetErrorMsg shows this row's text and not one
    // left by an earlier row.
    ClearError("");
    SUConfig config = defaults();
    c.change(config);
    EXPECT_EQ(writeElzabConfigFiles(config), -1) << c.name;
    EXPECT_EQ(std::string(GetErrorMsg()), c.message) << c.name;
    EXPECT_EQ(file("KONFIG.TXT"), c.konfig) << c.name;
  }
  ClearError("");
  // Channel 8 is the upper bound for type 8 and must pass, so the channel limit depends on the
  // type.
  SUConfig channel8 = defaults();  // the last channel of an Elzab 8x is fine
  channel8.muxEnabled = 1;
  channel8.muxType = 8;
  channel8.muxChannel = 8;
  EXPECT_EQ(writeElzabConfigFiles(channel8), 0);
}

// --- EZB_IN.TXT ---------------------------------------------------------------------------------------------

CTowar goods(uint32_t plu, const std::string& name, const std::string& barcode, char type = 'T') {
  // PLU serves as both Id and KP; the price set here appears as 1250 in every goods line. The bar
  // code is set only when given, so an empty one leaves KK untouched.
  CTowar towar;
  towar.Id() = plu;
  towar.Ty() = type;
  towar.KP() = plu;
  towar.Na() = name;
  towar.Va() = 2;
  towar.JM() = 1;
  if (!barcode.empty()) towar.KK() = barcode;
  towar.Ce(0) = CUfCurrency(12, 5000);
  return towar;
}

TEST_F(ElzabFilesTest, GoodsLinesOfTheInputFile) {
  struct Case {
    const char* what;
    CTowar towar;
    std::string line;
  };
  CTowar grouped = goods(7, "Mleko", "5901234123457");
  grouped.Gr() = 12;
  // Fields traced from the rows: '$' and PLU, the name space-padded or cut to 19 characters, VAT
  // 2, the group (1 when Gr is not set, 12 when it is), fixed fields 3, 1 and 0, the bar code
  // left-padded with '0' to 13 digits, the price 1250, then 1 for type 'O' or 0 for 'T'.
  const Case cases[] = {
      {"a name cut to 19 characters in code page 852, a short bar code padded with '0', a package",
       goods(12, "Kie\xb3" "basa \x9cl\xb9ska z czosnkiem", "123", 'O'),
       "$12\tKie\x88" "basa \x98l\xa5ska z c\t2\t1\t3\t1\t0\t0000000000123\t1250\t1\r\n"},
      {"a 13-digit bar code unchanged, the group given", grouped,
       "$7\tMleko              \t2\t12\t3\t1\t0\t5901234123457\t1250\t0\r\n"},
      {"no bar code", goods(3, "Chleb", ""), "$3\tChleb              \t2\t1\t3\t1\t0\t0000000000000\t1250\t0\r\n"},
      {"a name with line ends and TABs stays in its field", goods(4, "A\tB\r\n$9\t1", ""),
       "$4\tA B  $9 1          \t2\t1\t3\t1\t0\t0000000000000\t1250\t0\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(goodsLine(c.towar), c.line) << c.what;
}

TEST_F(ElzabFilesTest, TheInputFileHasItsHeaderAndTheOtherLines) {
  // The header is '#' with the register number followed by two bare '#' lines, each ending in CR
  // LF, and the given line comes after it.
  ASSERT_EQ(openElzabInput(7, pluLine(12)), 0);
  EXPECT_EQ(file("EZB_IN.TXT"), "#7\r\n#\r\n#\r\n$12\r\n");

  CTowar towar = goods(5, "Sok", "");
  towar.DodajDK("123");
  towar.DodajDK("5901234123457");
  // Each extra bar code gets its own line with the PLU, padded to 13 digits like the main code.
  EXPECT_EQ(extraBarcodeLines(towar), "$5\t0000000000123\r\n$5\t5901234123457\r\n");
  EXPECT_EQ(linkLine(5, 90), "$5\t90\r\n");
  ASSERT_EQ(openElzabInput(1, salesFilesLine()), 0);
  // Opening again replaces the file rather than appending to it; the sales line names three files
  // separated by TABs and has no line end.
  EXPECT_EQ(file("EZB_IN.TXT"), "#1\r\n#\r\n#\r\n$EZB_SPR1.TXT\tEZB_SPR2.TXT\tEZB_SPR3.TXT");
}

TEST_F(ElzabFilesTest, NamesComeBackInCodePage1250) {
  // Each byte of the first table must come back as the byte at the same position in the second; no
  // other bytes are checked.
  EXPECT_EQ(internalText("\xa4\xa5\x8f\x86\xa8\xa9\x9d\x88\xe3\xe4\xe0\xa2\x97\x98\x8d\xab\xbd\xbe"),
            "\xa5\xb9\xc6\xe6\xca\xea\xa3\xb3\xd1\xf1\xd3\xf3\x8c\x9c\x8f\x9f\xaf\xbf");
}

// --- Reading -----------------------------------------------------------------------------------------------

// The data lines of a file (their fields joined with '|') and the error text, when reading stopped with one.
struct ReadResult {
  Texts lines;
  std::string error;
};

// The error text is kept only when GetErrorNum is nonzero after the read, and it is cleared first
// so an earlier test's error cannot show here.
ReadResult readAll(size_t bufferSize = 1024) {
  ClearError("");
  ReadResult result;
  CElzabTextFile file;
  // A failed Open leaves no lines and the error set.
  if (file.Open("EZB_OUT.TXT", "r", bufferSize) == 0) {
    while (file.NextDataLine()) {
      std::string line = file.FirstField();
      // Fields are joined with '|'; the loop stops at the first empty field, which is how the end
      // of a line shows, so an empty field inside a line would cut it short.
      for (std::string field = file.NextField(); !field.empty(); field = file.NextField()) line += "|" + field;
      result.lines.push_back(line);
    }
  }
  if (GetErrorNum() != 0) result.error = GetErrorMsg();
  return result;
}

TEST_F(ElzabFilesTest, ReadingTheOutputFiles) {
  struct Case {
    const char* what;
    std::string content;
    Texts lines;
    std::string error;
  };
  const std::string syntax1 = "Nieprawid\xb3owa sk\xb3" "adnia pliku 'EZB_OUT.TXT' w linii 1.";
  // The rows trace the reader's rules. The three header lines must start with '#'. Comments (';')
  // and blank lines may appear anywhere. A file that ends inside the header, or is empty, is no
  // error. LF alone ends a line. Leading spaces, '$' and TABs before a field are skipped and
  // trailing spaces are dropped. The syntax error names the physical line.
  const Case cases[] = {
      {"no header", "$1\tChleb\r\n", {}, syntax1},
      {"a text line in the header", "#1\r\nabc\r\n#\r\n$1\r\n", {},
       "Nieprawid\xb3owa sk\xb3" "adnia pliku 'EZB_OUT.TXT' w linii 2."},
      {"comments and blank lines anywhere", "; made by the register\r\n#1\r\n\r\n#\r\n;\r\n#\r\n\r\n;x\r\n$1\tA\r\n\r\n"
       "; between\r\n   \r\n$2\tB\r\n",
       {"1|A", "2|B"}, ""},
      {"the file ends in the header", "#1\r\n#\r\n", {}, ""},
      {"an empty file", "", {}, ""},
      {"lines without CR, a last line without an end", "#1\n#\n#\n$1\tA\n$2\tB", {"1|A", "2|B"}, ""},
      {"fields lose trailing spaces; two TABs count as one", "#\r\n#\r\n#\r\n  $12\tSer    \t\t5  \r\n",
       {"12|Ser|5"}, ""},
      {"'$' and TAB before the first field", "#\r\n#\r\n#\r\n$\t$7\tX\r\n", {"7|X"}, ""},
      {"a line that is not data before the first data line is skipped", "#\r\n#\r\n#\r\nkoniec\r\n$3\r\n", {"3"}, ""},
  };
  for (const Case& c : cases) {
    // The same file is rewritten for each row.
    write("EZB_OUT.TXT", c.content);
    const ReadResult result = readAll();
    EXPECT_EQ(result.lines, c.lines) << c.what;
    EXPECT_EQ(result.error, c.error) << c.what;
  }
}

TEST_F(ElzabFilesTest, AMissingFileIsError6AndALongLineContinues) {
  const ReadResult missing = readAll();
  // A missing file gets its own text, not the syntax message.
  EXPECT_EQ(missing.error, "Brak pliku EZB_OUT.TXT");

  write("EZB_OUT.TXT", "#\r\n#\r\n#\r\n$" + std::string(30, 'A') + "\tB\r\n");
  // With a 16-byte buffer a piece holds at most 12 characters, and the rest of a long line comes
  // back as further data lines: '$' plus 11 A's, then 12 A's, then 7 A's with the TAB and B.
  const ReadResult cut = readAll(16);  // 12 characters a line
  EXPECT_EQ(cut.lines, (Texts{"AAAAAAAAAAA", "AAAAAAAAAAAA", "AAAAAAA|B"}));
}

TEST_F(ElzabFilesTest, HeaderLinesAndLineNumbers) {
  write("EZB_OUT.TXT", "#5\r\n; note\r\n#abc\r\n#\r\n$1\r\n");
  CElzabTextFile file;
  ASSERT_EQ(file.Open("EZB_OUT.TXT"), 0);
  // Comment lines are not headers, so Header(1) is the second '#' line.
  EXPECT_EQ(file.Header(0), "#5");
  EXPECT_EQ(file.Header(1), "#abc");
  ASSERT_TRUE(file.NextDataLine());
  EXPECT_EQ(file.LineNumber(), 5u);
  EXPECT_EQ(file.FirstField(), "1");
  // Past the last field NextField returns empty.
  EXPECT_EQ(file.NextField(), "");
  EXPECT_FALSE(file.NextDataLine());
  // Running out of data lines leaves the reader in kEnd, not in an error state.
  EXPECT_EQ(file.State(), CElzabTextFile::kEnd);
}

}  // namespace
}  // namespace plugelzab
