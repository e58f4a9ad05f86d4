#include <expat.h>
#include <gtest/gtest.h>

#include <vector>

#include "devbase/errors.h"
#include "devbase/sterunixml.h"
#include "devbase/tests/testfolder.h"

namespace {

// This is the operation name, as windows-1250 bytes, under which the goods tests expect records to
// be kept.
const std::string kPrzesylanie = "Przesy\xb3" "anieTowar\xf3w";
// This is the one xmlns value the root accepts; the other_namespace case shows that another value
// is refused.
const std::string kNamespace = "http://www.dobmar.pl/UF/Dane.xsd";

// A data file: declaration (line 1), root start (line 2), body from line 3.
std::string dataFile(const std::string& operation, const std::string& body, const std::string& encoding = "windows-1250",
                     const std::string& rootExtra = "") {
  return "<?xml version=\"1.0\" encoding=\"" + encoding + "\"?>\r\n<Dane operacja=\"" + operation +
         "\" idModelu=\"devbase_TEST\" idTowaru=\"KodPLU\"" + rootExtra + ">\r\n" + body + "</Dane>\r\n";
}

// Expected expat failure text: the file prefix, the line number, a colon, expat's own message for
// the code, and a newline.
std::string parseError(int line, XML_Error code) {
  return "STER_UNI.XML: Parse error at line " + std::to_string(line) + ":" + XML_ErrorString(code) + "\n";
}

// The line number follows the message with no separator, which is why the message constants end in
// a space.
std::string lineMessage(const std::string& what, int line) { return "STER_UNI.XML: " + what + std::to_string(line); }

const std::string kBadElement = "Nieprawid\xb3owy element w linii ";
const std::string kBadAttribute = "Nieprawid\xb3owy atrybut w linii ";
std::string badValue(const char* attribute) {
  return std::string("Nieprawid\xb3owa warto\x9c\xe6 atrybutu '") + attribute + "' w linii ";
}

// error is readHeader's return value, and messages is every report in the order it was made.
struct FaultCase {
  const char* name;
  std::string file;
  int error;
  std::vector<std::string> messages;
};

class ReaderFaults : public ::testing::TestWithParam<FaultCase> {};

// ReportCapture collects each reported message, so a case passes only when both the return code
// and the complete list of messages match.
TEST_P(ReaderFaults, GiveTheMessageAndLine) {
  const FaultCase& c = GetParam();
  TestFolder folder;
  folder.write("ster_uni.xml", c.file);
  ReportCapture capture;
  CSterUniXml reader;
  EXPECT_EQ(reader.readHeader(folder.path()), c.error);
  EXPECT_EQ(capture.messages(), c.messages);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReaderFaults,
    ::testing::Values(
        FaultCase{"capitalised_encoding", dataFile(kPrzesylanie, "", "Windows-1250"), -1,
                  {parseError(1, XML_ERROR_UNKNOWN_ENCODING)}},
        FaultCase{"unknown_encoding", dataFile(kPrzesylanie, "", "koi8-r"), -1,
                  {parseError(1, XML_ERROR_UNKNOWN_ENCODING)}},
        FaultCase{"plu_zero", dataFile(kPrzesylanie, "<Towar><KP>0</KP></Towar>\r\n"), 10,
                  {"Liczba ca\xb3kowita poni\xbf" "ej dopuszczalnego zakresu 0"}},
        FaultCase{"plu_with_blanks", dataFile(kPrzesylanie, "<Towar><KP> 12 </KP></Towar>\r\n"), 9,
                  {"Nieprawid\xb3owa liczba ca\xb3kowita  12 "}},
        FaultCase{"negative_id", dataFile(kPrzesylanie, "<Towar><Id>-1</Id></Towar>\r\n"), 10,
                  {"Liczba ca\xb3kowita poni\xbf" "ej dopuszczalnego zakresu -1"}},
        FaultCase{"price_beyond_range", dataFile(kPrzesylanie, "<Towar><Ce>922337203685478</Ce></Towar>\r\n"), 14,
                  {"Liczba rzeczywista powy\xbf" "ej dopuszczalnego zakresu 922337203685478"}},
        FaultCase{"price_id_3", dataFile(kPrzesylanie, "<Towar>\r\n<Ce id=\"3\">1</Ce></Towar>\r\n"), -1,
                  {lineMessage(badValue("id"), 4)}},
        FaultCase{"own_field_id_8", dataFile(kPrzesylanie, "<Towar><W\xb3 id=\"8\">1</W\xb3></Towar>\r\n"), -1,
                  {lineMessage(badValue("id"), 3)}},
        FaultCase{"price_other_attribute", dataFile(kPrzesylanie, "<Towar><Ce nr=\"1\">1</Ce></Towar>\r\n"), -1,
                  {lineMessage(kBadAttribute, 3)}},
        FaultCase{"month_13", dataFile("RaportOkresowyPe\xb3ny", "\r\n<Data od=\"2024-13-01\" do=\"2024-12-31\"/>\r\n"), -1,
                  {"Liczba ca\xb3kowita powy\xbf" "ej dopuszczalnego zakresu 13", "Nieprawid\xb3owa data 2024-13-01",
                   lineMessage(badValue("od"), 4)}},
        FaultCase{"bad_do", dataFile("RaportFiskalny", "<Data do=\"x\"/>\r\n"), -1,
                  {"Nieprawid\xb3owa liczba ca\xb3kowita x", "Nieprawid\xb3owa data x",
                   lineMessage(badValue("do"), 3)}},
        FaultCase{"data_other_attribute", dataFile("RaportFiskalny", "<Data od=\"2024-01-01\" x=\"1\"/>\r\n"), -1,
                  {lineMessage(kBadAttribute, 3)}},
        FaultCase{"other_namespace", dataFile(kPrzesylanie, "", "windows-1250", " xmlns=\"http://example.com/x\""), -1,
                  {lineMessage(badValue("xmlns"), 2)}},
        FaultCase{"unknown_root_attribute", dataFile(kPrzesylanie, "", "windows-1250", " wersja=\"2\""), -1,
                  {lineMessage(kBadElement, 2)}},
        FaultCase{"unknown_operation", dataFile("Przesylanietowarow", ""), -1, {"Przesylanietowarow: nieznana operacja"}},
        FaultCase{"operation_in_other_case", dataFile("konfiguracja", ""), -1, {"konfiguracja: nieznana operacja"}},
        FaultCase{"no_operation",
                  "<?xml version=\"1.0\" encoding=\"windows-1250\"?>\r\n<Dane idModelu=\"x\"></Dane>", -1,
                  {": nieznana operacja"}},
        FaultCase{"goods_under_printer_operation", dataFile("WydrukFiskalny", "\r\n\r\n<Towar/>\r\n"), -1,
                  {lineMessage(kBadElement, 5)}},
        FaultCase{"header_under_goods_operation", dataFile(kPrzesylanie, "<Nag\xb3\xf3wek/>\r\n"), -1,
                  {lineMessage(kBadElement, 3)}},
        FaultCase{"unknown_goods_element", dataFile(kPrzesylanie, "<Towar><Cena>1</Cena></Towar>\r\n"), -1,
                  {lineMessage(kBadElement, 3)}},
        FaultCase{"element_inside_leaf", dataFile(kPrzesylanie, "<Towar><Na><b/></Na></Towar>\r\n"), -1,
                  {lineMessage(kBadElement, 3)}},
        FaultCase{"wrong_root", "<?xml version=\"1.0\"?>\r\n<Raport/>", -1, {lineMessage(kBadElement, 2)}},
        FaultCase{"bad_type", dataFile(kPrzesylanie, "<Towar><Ty>X</Ty></Towar>\r\n"), 15,
                  {"Nieprawid\xb3owy typ towaru X"}},
        FaultCase{"bad_discount_type", dataFile("WydrukFiskalny", "<Pozycja><TR>Q</TR></Pozycja>\r\n"), 17,
                  {"Nieprawid\xb3owy typ rabatu Q"}},
        FaultCase{"unclosed_element", dataFile(kPrzesylanie, "<Towar><Na>x</Towar>\r\n"), -1,
                  {parseError(3, XML_ERROR_TAG_MISMATCH)}},
        FaultCase{"overlong_text", dataFile(kPrzesylanie, "<Towar>\r\n<Na>" + std::string(70000, 'x') + "</Na></Towar>\r\n"),
                  -1, {lineMessage(kBadElement, 4)}},
        FaultCase{"first_error_stays", dataFile(kPrzesylanie, "<Towar><KP>0</KP><KP>x</KP></Towar>\r\n"), 10,
                  {"Liczba ca\xb3kowita poni\xbf" "ej dopuszczalnego zakresu 0"}}),
    [](const auto& info) { return std::string(info.param.name); });

// When the data file is absent, readHeader returns 6 with a single message.
TEST(Reader, MissingFile) {
  TestFolder folder;
  ReportCapture capture;
  CSterUniXml reader;
  EXPECT_EQ(reader.readHeader(folder.path()), 6);
  EXPECT_EQ(capture.messages(), std::vector<std::string>{"Brak pliku STER_UNI.XML"});
}

// Reads a data file that must be valid.
class ReaderTest : public ::testing::Test {
protected:
  // The report sink is switched off and the error is cleared before reading, so a failure shows
  // only this read's message.
  void read(const std::string& file, const char* fileName = "ster_uni.xml") {
    m_folder.write(fileName, file);
    ErrorSetRaport(nullptr);
    ClearError("");
    ASSERT_EQ(m_reader.readHeader(m_folder.path()), 0) << GetErrorMsg();
  }
  // The iterator is reset with its defaults and copies are collected in list order.
  std::vector<CTowar> goods() {
    std::vector<CTowar> records;
    m_reader.TwIterReset();
    while (!m_reader.TwIterEmpty()) records.push_back(m_reader.TwIterGetNext());
    return records;
  }
  TestFolder m_folder;
  CSterUniXml m_reader;
};

TEST_F(ReaderTest, GoodsRecordsWithAllFields) {
  read(dataFile(kPrzesylanie,
                "<!-- a comment -->\r\n"
                "<Towar><Id>7</Id><Ty> O </Ty><Sy/><KP>999999</KP><KK>590</KK><DK>111</DK><DK>222</DK><KO>k</KO>"
                "<Na>Mleko &amp; mi\xf3" "d</Na><Ce>12.25</Ce><Ce id=\"2\">-0.5</Ce><Ce id=\"2\">1</Ce><CO>true</CO>"
                "<Va>-3</Va><Gr>4</Gr><W\xb3>w0</W\xb3><W\xb3 id=\"7\">w7</W\xb3><JM>2</JM><Wa>0</Wa><Op> op </Op>"
                "<Uw>u</Uw><OW>30</OW><DW>2025-06-30</DW><SW>s</SW><PK>p</PK></Towar>\r\n"
                "<Pozycja><Id></Id><Na>drugi</Na></Pozycja>\r\n",
                "windows-1250", " idOpakowania=\"\" xmlns=\"" + kNamespace + "\""));
  EXPECT_EQ(m_reader.GetOperacja(), kPrzesylanie);
  EXPECT_EQ(m_reader.GetIdModelu(), "devbase_TEST");
  EXPECT_EQ(m_reader.GetIdTowaru(), "KodPLU");
  // An empty idOpakowania takes the value of idTowaru.
  EXPECT_EQ(m_reader.GetIdOpakowania(), "KodPLU");
  EXPECT_FALSE(m_reader.IsDokument());
  EXPECT_FALSE(m_reader.GetExePath().empty());
  EXPECT_EQ(m_reader.GetExePath().back(), '/');
  // The Pozycja element counts in IleOpk and the Towar element in IleTow, yet the iterator returns
  // both.
  EXPECT_EQ(m_reader.IleOpk(), 1u);
  EXPECT_EQ(m_reader.IleTow(), 1u);
  const auto records = goods();
  ASSERT_EQ(records.size(), 2u);
  const CTowar& t = records[0];
  EXPECT_EQ(t.Id(), 7u);
  // The blanks around O are trimmed for Ty, while Op below keeps its blanks.
  EXPECT_EQ(t.Ty(), 'O');
  EXPECT_TRUE(t.Jest(CTowar::pSy));
  EXPECT_EQ(t.Sy(), "");
  EXPECT_EQ(t.KP(), 999999u);
  // Each DK value is stored followed by a 0xff byte.
  EXPECT_EQ(t.DK(), "111\xff" "222\xff");
  EXPECT_EQ(t.Na(), "Mleko & mi\xf3" "d");
  // Amounts keep four decimal places: 12.25 becomes 122500.
  EXPECT_EQ(t.Ce(0).GetRaw(), 122500);
  // The second Ce with id="2" replaces the first, so the value is 1, which is raw 10000.
  EXPECT_EQ(t.Ce(1).GetRaw(), 10000);
  EXPECT_TRUE(t.CO());
  EXPECT_EQ(t.Va(), -3);
  EXPECT_EQ(t.Wl(0), "w0");
  EXPECT_EQ(t.Wl(7), "w7");
  EXPECT_FALSE(t.JestWl(1));
  EXPECT_EQ(t.Op(), " op ");
  EXPECT_EQ(t.OW(), 30u);
  EXPECT_EQ(t.DW().GetString(), "2025-06-30");
  EXPECT_EQ(t.PK(), "p");
  const CTowar& second = records[1];
  // An empty Id element still marks the field present, with value 0.
  EXPECT_TRUE(second.Jest(CTowar::pId));
  EXPECT_EQ(second.Id(), 0u);
  EXPECT_FALSE(second.Jest(CTowar::pKP));
  EXPECT_EQ(second.Na(), "drugi");
}

TEST_F(ReaderTest, OperationsThatDoNotKeepGoods) {
  // Goods elements under these operations are accepted but not kept.
  for (const std::string operation : {"ImportTowar\xf3w", "UsuwanieWszystkichTowar\xf3w", "Konfiguracja"}) {
    CSterUniXml reader;
    m_folder.write("ster_uni.xml", dataFile(operation, "<Towar><Id>1</Id><KP>5</KP></Towar>\r\n"));
    ErrorSetRaport(nullptr);
    ClearError("");
    ASSERT_EQ(reader.readHeader(m_folder.path()), 0);
    reader.TwIterReset();
    EXPECT_TRUE(reader.TwIterEmpty()) << operation;
  }
}

TEST_F(ReaderTest, ReceiptItemsHeaderAndBuyer) {
  read(dataFile("WydrukFiskalny",
                "<Nag\xb3\xf3wek><Ty>F</Ty><Nu>1/2025</Nu></Nag\xb3\xf3wek>\r\n"
                "<Pozycja><Id>1</Id><Ty>T</Ty><KP>3</KP><Na>A</Na><Il>1.5</Il><CB>2</CB><WB>3</WB><TR>P</TR>"
                "<Ra>10</Ra><W\xb3 id=\"2\">x</W\xb3></Pozycja>\r\n"
                "<Pozycja><Id>2</Id><Ty>O</Ty></Pozycja>\r\n"
                "<Nag\xb3\xf3wek><Ty>R</Ty><WB>10.5</WB><DZ>10.5</DZ><TP>2025-02-01</TP><DS>2025-01-31</DS>"
                "<Ko><Na>Firma</Na><Ul>Polna 1</Ul><Mi>Krak\xf3w</Mi><KP>30-001</KP><Ni>123</Ni></Ko></Nag\xb3\xf3wek>\r\n"
                "<Data od=\"2025-01-01\" do=\"2025-01-31\"/>\r\n"));
  EXPECT_TRUE(m_reader.IsDokument());
  const CDokument& d = m_reader.GetDokument();
  EXPECT_EQ(d.Ty, 'R');  // the second header replaces the first
  // The first header's Nu does not carry over.
  EXPECT_EQ(d.Nu, "");
  // 10.5 becomes raw 105000.
  EXPECT_EQ(d.WB.GetRaw(), 105000);
  EXPECT_EQ(d.TP.GetString(), "2025-02-01");
  EXPECT_EQ(d.Ko.Mi, "Krak\xf3w");
  EXPECT_EQ(d.Ko.KP, "30-001");
  EXPECT_EQ(m_reader.GetDataOd().GetString(), "2025-01-01");
  EXPECT_EQ(m_reader.GetDataDo().GetString(), "2025-01-31");
  m_reader.TwIterReset();
  ASSERT_FALSE(m_reader.TwIterEmpty());
  // The receipt view of an item exposes Il, TR and the Wl array by index.
  const CTowarDF& first = m_reader.TwIterGetNextDF();
  EXPECT_EQ(first.Il.GetRaw(), 15000);
  EXPECT_EQ(first.TR, 'P');
  EXPECT_EQ(first.Wl[2], "x");
  EXPECT_EQ(m_reader.TwIterGetNextDF().Ty, 'O');
  EXPECT_TRUE(m_reader.TwIterEmpty());
  EXPECT_EQ(m_reader.IleOpk(), 1u);
}

TEST_F(ReaderTest, PolishLettersInBothEncodings) {
  // "Zażółć gęślą jaźń" and the capitals in each encoding, with upper-case file names too.
  const std::string cp1250 = "Za\xbf\xf3\xb3\xe6 g\xea\x9cl\xb9 ja\x9f\xf1 \xa5\xc6\xca\xa3\xd1\xd3\x8c\x8f\xaf \x84\x96";
  const std::string latin2 = "Za\xbf\xf3\xb3\xe6 g\xea\xb6l\xb1 ja\xbc\xf1 \xa1\xc6\xca\xa3\xd1\xd3\xa6\xac\xaf";
  // The upper-case file name is found too.
  read(dataFile(kPrzesylanie, "<Towar><Na>" + cp1250 + "</Na></Towar>\r\n"), "STER_UNI.XML");
  EXPECT_EQ(goods().at(0).Na(), cp1250);
  for (const char* encoding : {"iso-8859-2", "ISO-8859-2"}) {
    CSterUniXml reader;
    m_folder.write("STER_UNI.XML", dataFile(kPrzesylanie, "<Towar><Na>" + latin2 + "</Na></Towar>\r\n", encoding));
    ErrorSetRaport(nullptr);
    ClearError("");
    ASSERT_EQ(reader.readHeader(m_folder.path()), 0) << GetErrorMsg();
    reader.TwIterReset();
    // The reader converts iso-8859-2 to windows-1250. The latin2 text has nothing matching the
    // last three bytes of the cp1250 text, so the comparison drops them.
    EXPECT_EQ(reader.TwIterGetNext().Na(), cp1250.substr(0, cp1250.size() - 3)) << encoding;
  }
}

TEST_F(ReaderTest, Utf8File) {
  read(dataFile("Przesy\xc5\x82" "anieTowar\xc3\xb3w", "<Towar><Na>\xc5\xbc\xc3\xb3\xc5\x82w \xe4\xb8\xad</Na></Towar>\r\n",
                "UTF-8"));
  EXPECT_EQ(m_reader.GetOperacja(), kPrzesylanie);
  // UTF-8 is converted to windows-1250, and a character with no windows-1250 form becomes '?'. The
  // UTF-8 operation name then equals the windows-1250 constant.
  EXPECT_EQ(goods().at(0).Na(), "\xbf\xf3\xb3w ?");
}

TEST_F(ReaderTest, FilesEndingExactlyOnBlockBoundaries) {
  // These sizes sit on and next to multiples of 8192. The comment pads the file to exactly that
  // size: size - file.size() - 3 leaves room for "-->".
  for (size_t size : {size_t{8192}, size_t{16384}, size_t{8191}, size_t{8193}}) {
    const std::string head = dataFile(kPrzesylanie, "<Towar><Id>3</Id></Towar>\r\n");
    std::string file = head + "<!--";
    file += std::string(size - file.size() - 3, 'x') + "-->";
    ASSERT_EQ(file.size(), size);
    CSterUniXml reader;
    m_folder.write("ster_uni.xml", file);
    ErrorSetRaport(nullptr);
    ClearError("");
    ASSERT_EQ(reader.readHeader(m_folder.path()), 0) << size << ": " << GetErrorMsg();
    reader.TwIterReset();
    EXPECT_EQ(reader.TwIterGetNext().Id(), 3u);
  }
}

TEST_F(ReaderTest, IteratorOrdersOverReadGoods) {
  read(dataFile(kPrzesylanie,
                "<Towar><Id>1</Id><Ty>O</Ty><KP>5</KP><KK>3</KK></Towar>"
                "<Towar><Id>2</Id><KP>9</KP><KK>1</KK></Towar>"
                "<Towar><Id>3</Id><KP>7</KP><KK>2</KK></Towar>\r\n"));
  std::vector<uint32_t> ids;
  m_reader.TwIterReset(SortKP, '1');
  while (!m_reader.TwIterEmpty()) ids.push_back(m_reader.TwIterGetNext().Id());
  // Both orders run from the greatest key down. KP values 9, 7, 5 give ids 2, 3, 1, and KK values
  // "3", "2", "1" give ids 1, 3, 2.
  EXPECT_EQ(ids, (std::vector<uint32_t>{2, 3, 1}));
  ids.clear();
  m_reader.TwIterReset(SortKK, ' ');
  while (!m_reader.TwIterEmpty()) ids.push_back(m_reader.TwIterGetNext().Id());
  EXPECT_EQ(ids, (std::vector<uint32_t>{1, 3, 2}));
}

TEST_F(ReaderTest, CopyLeavesListsOut) {
  read(dataFile(kPrzesylanie, "<Towar><Id>3</Id></Towar>\r\n"));
  // The copy keeps the header values and the goods count, but its iterator finds no records.
  CSterUniXml copy(m_reader);
  EXPECT_EQ(copy.GetOperacja(), kPrzesylanie);
  EXPECT_EQ(copy.IleTow(), 1u);
  copy.TwIterReset();
  EXPECT_TRUE(copy.TwIterEmpty());
}

}  // namespace
