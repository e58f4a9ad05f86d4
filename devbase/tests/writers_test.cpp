/*
 * Tests of the XML writers: str2xml escaping, the CRaportXml report file, and the CProgKomXml
 * results file. Each writer is created in a TestFolder and its file is read back after it is
 * destroyed or committed. Most outputs are compared byte for byte with golden copies.
 * Error-reporting tests detach any registered report and clear the error state first, so no
 * earlier test's messages leak in.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "devbase/errors.h"
#include "devbase/raportxml.h"
#include "devbase/records.h"
#include "devbase/sterunixml.h"
#include "devbase/tests/testfolder.h"

namespace {

// Compares a written file with its golden copy; DOB_UPDATE_GOLDEN=1 rewrites the golden copy.
void expectGolden(const std::string& bytes, const std::string& goldenName) {
  const std::filesystem::path golden = std::filesystem::path(DOB_DEVBASE_GOLDEN_DIR) / goldenName;
  if (std::getenv("DOB_UPDATE_GOLDEN") != nullptr) {
    // The golden copy is rewritten before the comparison, so in update mode the check passes
    // trivially and only records the new bytes.
    std::ofstream(golden, std::ios::binary | std::ios::trunc) << bytes;
  }
  EXPECT_EQ(bytes, readFileBytes(golden)) << goldenName;
}

TEST(Str2xml, EscapesAndReplaces) {
  EXPECT_STREQ(str2xml("<&>\"'"), "&lt;&amp;&gt;&quot;&apos;");
  EXPECT_STREQ(str2xml("caf\xe9 \xb9\xaf"), "caf_ \xb9\xaf");  // e acute is not a Polish letter
  // The literal is split after each hex escape because escapes are greedy: "\x01b" would be the
  // single byte 0x1b. The length 6 is given explicitly. Control bytes become '_' while 0x7f is
  // kept.
  EXPECT_STREQ(str2xml(std::string("a\x01" "b\x1f" "c\x7f", 6)), "a_b_c\x7f");
  // The length must be given because a C string would end at the NUL. The NUL itself is expected
  // to be replaced by '_'.
  EXPECT_STREQ(str2xml(std::string("\0x", 2)), "_x");
  EXPECT_STREQ(str2xml("tab\tline\ncr\r"), "tab\tline\ncr\r");  // legal in XML text, kept
}

TEST(RaportXml, MissingDataFileReport) {
  TestFolder folder;
  ErrorSetRaport(nullptr);
  ClearError("");
  {
    CRaportXml raport(folder.path());
    // The report is registered only for the read, so the header error lands in it. It is
    // unregistered again before the report goes out of scope.
    ErrorSetRaport(&raport);
    CSterUniXml reader;
    EXPECT_EQ(reader.readHeader(folder.path()), 6);
    ErrorSetRaport(nullptr);
  }
  expectGolden(folder.read("raport.xml"), "raport_missing_data.xml");
}

TEST(RaportXml, SilentRunAndNumberedMessages) {
  TestFolder folder;
  ErrorSetRaport(nullptr);
  ClearError("");
  {
    CRaportXml raport(folder.path());
    raport.SetOperacja("Przesy\xb3" "anieTowar\xf3w");
    raport.UstawStatus("OK", "");
  }
  expectGolden(folder.read("raport.xml"), "raport_silent.xml");
  {
    CRaportXml raport(folder.path());
    raport.SetOperacja("ImportTowar\xf3w");
    raport.UstawStatus("OK", "");
    raport.DodajKomunikat("W", "bez numeru", 0, false);
    // The text mixes '<', '&' and a control byte to exercise escaping. 4294967295 is the largest
    // unsigned 32-bit goods id.
    CKomunikat message("E", "z numerem <7> & \x01 towary", 7, true);
    message.DodajTowar(12);
    message.DodajTowar(4294967295u);
    raport.DodajKomunikat(message);
  }
  // The second report in the same folder replaces the first file, so this golden copy holds only
  // the second run.
  expectGolden(folder.read("raport.xml"), "raport_messages.xml");
}

TEST(RaportXml, UnknownOperationNameKeepsReportValid) {
  TestFolder folder;
  {
    CRaportXml raport(folder.path());
    // An operation name the report does not know, here one with a quote in it, is expected to come
    // out as InicjalizacjaSterownika.
    raport.SetOperacja("Dziwna\" operacja");
    raport.DodajKomunikat("E", "x", 0, true);
  }
  EXPECT_NE(folder.read("raport.xml").find("<Raport operacja=\"InicjalizacjaSterownika\" "), std::string::npos);
}

TEST(RaportXml, ExistingFileIsReplacedWhateverItsCase) {
  TestFolder folder;
  // 5000 bytes is far longer than an empty report, so any '#' left behind would show that the
  // existing upper-case file was not truncated.
  folder.write("RAPORT.XML", std::string(5000, '#'));
  { CRaportXml raport(folder.path()); }
  EXPECT_FALSE(folder.exists("raport.xml"));
  EXPECT_EQ(folder.read("RAPORT.XML").find('#'), std::string::npos);
}

TEST(RaportXml, SymbolicLinkIsNotFollowed) {
  TestFolder folder;
  folder.write("target", "keep");
  // raport.xml is a symbolic link to a file whose content must survive.
  std::filesystem::create_symlink(folder / "target", folder / "raport.xml");
  ErrorSetRaport(nullptr);
  ClearError("");
  {
    CRaportXml raport(folder.path());
    EXPECT_FALSE(raport.IsOpen());
    // Refusing the link is expected to raise error number 1 while the report is open.
    EXPECT_EQ(GetErrorNum(), 1);
  }
  EXPECT_EQ(folder.read("target"), "keep");
}

CTowar fullRecord() {
  CTowar t;
  t.PK() = "10.20";
  t.Id() = 5;
  t.Na() = "Mleko <3,2%> \xe9";
  t.Ty() = 'T';
  t.Sy() = "SYM";
  t.KP() = 12;
  t.KK() = "5901234123457";
  t.DodajDK("111");
  t.DodajDK("222");
  t.KO() = "9";
  t.Ce(0) = CUfCurrency(12, 5000);
  t.Ce(1) = CUfCurrency(int64_t{3});
  t.CO() = true;
  t.Va() = -1;
  t.Gr() = 2;
  t.JM() = 3;
  // The own fields are set out of index order, index 3 before index 0.
  t.Wl(3) = "w3";
  t.Wl(0) = "w0";
  t.Wa() = false;
  t.Op() = "opis";
  t.Uw() = "uwagi";
  // 4000000000 lies above the signed 32-bit range but within unsigned.
  t.OW() = 4000000000u;
  t.DW() = CDateTime(2025, 1, 2, 0, 0, 0);
  t.SW() = "sww";
  return t;
}

TEST(ProgKomXml, GoodsIdsRecordsAndTurnover) {
  TestFolder folder;
  ErrorSetRaport(nullptr);
  ClearError("");
  {
    CProgKomXml progKom("Odbi\xf3rSprzeda\xbfy", folder.path());
    EXPECT_FALSE(progKom.JestObrot());
    // A bare id adds a goods entry that holds only its id.
    progKom.DodajTowar(42u);
    progKom.DodajTowar(fullRecord());
    CTowar partial;
    partial.Id() = 1;
    partial.Na() = "A";
    partial.Ce(1) = CUfCurrency::FromRaw(-2500);
    progKom.DodajTowar(partial);
    CTowar jmAndOwn;
    jmAndOwn.Wl(3) = "x";
    jmAndOwn.JM() = 7;
    progKom.DodajTowar(jmAndOwn);
    CTowar line;
    line.IdUF() = "ID-1";
    line.Ty() = 'O';
    line.Ilosc() = CUfCurrency(int64_t{2});
    // The expected bytes show the quantity 2 of this 'O' line written as -2, while the value -5
    // stays -5.
    line.Wartosc() = CUfCurrency(int64_t{-5});
    progKom.DodajObrot(line);
    EXPECT_TRUE(progKom.JestObrot());
    EXPECT_EQ(progKom.Close(), 0);
    // After Close the writer ignores additions, which the check for "43" below proves.
    progKom.DodajTowar(43u);  // after Close: nothing
  }
  const std::string bytes = folder.read("prog_kom.xml");
  expectGolden(bytes, "prog_kom_mixed.xml");
  EXPECT_NE(bytes.find("\t<Towar><Id>1</Id><Na>A</Na><Ce id=\"2\">-0.25</Ce></Towar>\r\n"), std::string::npos);
  EXPECT_NE(bytes.find("\t<Towar><JM>7</JM><W\xb3 id=\"3\">x</W\xb3></Towar>"), std::string::npos);
  EXPECT_NE(bytes.find("<Ilo\x9c\xe6>-2</Ilo\x9c\xe6><Warto\x9c\xe6>-5</Warto\x9c\xe6>"), std::string::npos);
  // The file ends with "</Dane>" and no line break after it.
  EXPECT_EQ(bytes.substr(bytes.size() - 7), "</Dane>");
  EXPECT_EQ(bytes.find("43"), std::string::npos);
}

// After the results are closed the report on disk follows every message, without its ending until the operation
// has ended (Commit): a status set on the way (a device's error while a register clears) is not the operation's
// outcome, and a run killed then reads as interrupted. After Commit every status and message is written with the
// ending, and in the end the file is byte for byte what a report written at once would be.
TEST(RaportXml, FollowsOnDiskOnceTheResultsAreClosedAndEndsOnlyAtTheOperationsEnd) {
  TestFolder followed;
  TestFolder plain;
  ErrorSetRaport(nullptr);
  ClearError("");
  const std::string ending = "</Raport>";
  // A report counts as ended only when its last "</Raport>" is followed by nothing but spaces.
  auto endsWhole = [&](const std::string& bytes) {
    const size_t end = bytes.rfind(ending);
    return end != std::string::npos && bytes.find_first_not_of(' ', end + ending.size()) == std::string::npos;
  };
  {
    CRaportXml raport(followed.path());
    CRaportXml reference(plain.path());
    // The reference report receives the same calls without FollowOnDisk or Commit. At the end the
    // two files must be equal.
    for (CRaportXml* r : {&raport, &reference}) {
      r->SetOperacja("Odbi\xf3rSprzeda\xbfy");
      r->UstawStatus("OK", "");
      r->DodajKomunikat("I", "przed zamkni\xea" "ciem", 0, false);
    }
    raport.FollowOnDisk();
    EXPECT_FALSE(endsWhole(followed.read("raport.xml")));  // the dispatcher's "OK" is not taken for the outcome
    for (CRaportXml* r : {&raport, &reference}) r->DodajKomunikat("I", "po zamkni\xea" "ciu", 0, false);
    EXPECT_FALSE(endsWhole(followed.read("raport.xml")));
    EXPECT_NE(followed.read("raport.xml").find("po zamkni\xea" "ciu"), std::string::npos);
    for (CRaportXml* r : {&raport, &reference}) r->UstawStatus("W", "B\xb3\xb9" "d urz\xb9" "dzenia");
    EXPECT_FALSE(endsWhole(followed.read("raport.xml"))) << "a status on the way is no outcome";
    for (CRaportXml* r : {&raport, &reference}) r->UstawStatus("OK", "Liczniki sprzeda\xbfy w kasie zosta\xb3y wyzerowane");
    raport.Commit();
    const std::string committed = followed.read("raport.xml");
    EXPECT_TRUE(endsWhole(committed));
    EXPECT_NE(committed.find("wyzerowane</Tre\x9c\xe6>"), std::string::npos);
    // The new status is shorter than the committed one, so no trace of the longer text may remain.
    for (CRaportXml* r : {&raport, &reference}) r->UstawStatus("W", "kr\xf3tko");  // a shorter ending
    EXPECT_TRUE(endsWhole(followed.read("raport.xml")));
    EXPECT_EQ(followed.read("raport.xml").find("wyzerowane"), std::string::npos);
    for (CRaportXml* r : {&raport, &reference}) r->DodajKomunikat("E", "po statusie", 3, false);
    const std::string afterMessage = followed.read("raport.xml");
    EXPECT_TRUE(endsWhole(afterMessage));
    // A message added after the status still goes before the Status element.
    EXPECT_LT(afterMessage.find("po statusie"), afterMessage.find("<Status>"));
  }
  EXPECT_EQ(followed.read("raport.xml"), plain.read("raport.xml"));
}

// Commit writes the status standing now, also one set before the results were closed.
TEST(RaportXml, CommitWritesTheStatusStandingNow) {
  TestFolder folder;
  ErrorSetRaport(nullptr);
  ClearError("");
  CRaportXml raport(folder.path());
  raport.SetOperacja("Przesy\xb3" "anieTowar\xf3w");
  raport.UstawStatus("OK", "");
  raport.Commit();
  const std::string committed = folder.read("raport.xml");
  // The whole tail is matched, with its CRLF and tab, so the status set before Commit is the one
  // written.
  EXPECT_NE(committed.find("<Typ>OK</Typ>\r\n\t</Status>\r\n</Raport>"), std::string::npos) << committed;
}

}  // namespace
