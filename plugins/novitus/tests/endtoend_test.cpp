// End to end: the device program loads plugnovitus for a data file and talks over a pseudo-terminal to
// the simulated PS3000; the register's database and counters, the result file and the report are
// checked afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>

#include "devprogram/tests/runner.h"
#include "framework/schemas/salesjournal.h"
#include "platform/os/faultpoint.h"
#include "platform/serial/tests/lineholderprocess.h"
#include "platform/serial/tests/textbookrc4.h"
#include "platform/text/format.h"
#include "plugins/novitus/protocol.h"
#include "plugins/skeleton/configfile.h"
#include "plugins/skeleton/changedname.h"
#include "plugins/skeleton/refusedgoods.h"
#include "plugins/skeleton/saleshandover.h"
#include "plugins/skeleton/suconfig.h"
#include "plugins/skeleton/tests/fieldlimits.h"
#include "plugins/skeleton/skippedgoods.h"
#include "simulators/common/simulator.h"
#include "simulators/novitus/ps3000.h"

namespace plugnovitus {
namespace {

namespace sim = dob::sim::novitus;
using Texts = std::vector<std::string>;

constexpr const char* kModel = "devbase_PS3000";

std::string pluKey(int plu) {
  char text[8];
  std::snprintf(text, sizeof text, "%05d", plu);
  return text;
}

sim::Plu goods(int plu, const std::string& name, std::int64_t price, char vat = 'A') {
  return sim::Plu{pluKey(plu), name, price, vat, '3', price > 0 ? 0x08u : 0u, 1, "", 0, {}};
}

sim::Plu package(int plu, const std::string& name, std::int64_t price) {
  return sim::Plu{pluKey(plu), name, price, 'Z', '0', 0x0Au, 1, "", 0, {}};
}

std::vector<std::string> keysOf(const std::vector<sim::Plu>& plus) {
  std::vector<std::string> keys;
  for (const sim::Plu& plu : plus) keys.push_back(plu.key);
  return keys;
}

// The goods records of a result file, sorted (the reader's order is its own).
Texts goodsLines(const std::string& xml) {
  Texts lines;
  for (size_t at = xml.find("<Towar>"); at != std::string::npos; at = xml.find("<Towar>", at + 1)) {
    lines.push_back(xml.substr(at, xml.find("</Towar>", at) + 8 - at));
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

class NovitusEndToEnd : public devprogram_test::DeviceProgramRun {
protected:
  void SetUp() override { m_simulator.start(); }

  // Runs the device program for an operation with the register as its port.
  void runOperation(const std::string& operation, const std::string& goodsXml = "",
                    const std::string& identification = "KodPLU", bool fastSalesRead = false) {
    const std::string data = "<?xml version=\"1.0\" encoding=\"windows-1250\"?>\r\n<Dane xmlns=\"" +
                             devprogram_test::kNamespace + "\" operacja=\"" + operation + "\" idModelu=\"" + kModel +
                             "\" idTowaru=\"" + identification + "\">\r\n" + goodsXml + "</Dane>\r\n";
    m_folder.write(dob::plugin::kConfigFileName, configFile(fastSalesRead));
    run(data);
    expectComplete();
  }

  std::string configFile(bool fastSalesRead) const {
    SUConfig config{};
    setDefaultConfig(config);
    std::strncpy(config.port, m_simulator.portName().c_str(), sizeof config.port - 1);
    config.fastSalesRead = fastSalesRead ? 1 : 0;
    config.binaryDump = m_binaryDump ? 1 : 0;
    if (!m_port.empty()) std::strncpy(config.port, m_port.c_str(), sizeof config.port - 1);
    const std::vector<uint8_t> bytes = dob::plugin::configFileContent(dob::plugin::recordBytes(config));
    return std::string(bytes.begin(), bytes.end());
  }


  // What the driver does when it takes a read's results: the clearing journal, whose lines they hold, goes.
  void takeResults() { std::filesystem::remove(m_folder / dob::schemas::sales::kJournalFile); }

  sim::Ps3000 m_register;
  dob::sim::Simulator m_simulator{m_register};
  bool m_binaryDump = false;
  std::string m_port;  // the simulator's when empty
};

const std::string kNonUnique = "Towary o nieunikalnych nazwach nie zosta\xb3y przes\xb3" "ane";
const std::string kZeroPrice = "Towar z zerow\xb9 cen\xb9 i bez znacznika ceny otwartej zosta\xb3 pomini\xeaty";
const std::string kPackageMissing = "Opakowanie zwi\xb9zane nie jest zaprogramowane - towar zosta\xb3 pomini\xeaty";
const std::string kLeadingZeros =
    "Nieznacz\xb9" "ce znaki '0' na pocz\xb9tku kodu kreskowego - towar nie zosta\xb3 przes\xb3" "any";

TEST_F(NovitusEndToEnd, ConnectionTest) {
  runOperation("Sprawdzenie" "Po\xb3\xb9" "czenia");
  EXPECT_EQ(status().type, "OK");
  m_register.nakNextEnquiries(1);
  runOperation("Sprawdzenie" "Po\xb3\xb9" "czenia");
  EXPECT_EQ(status().type, "E");
  EXPECT_EQ(messages(), Texts{"Urz\xb9" "dzenie nie przyjmuje danych 15"});
}

TEST_F(NovitusEndToEnd, ABusyRegisterIsWaitedFor) {
  m_register.busyBeforeNextAck(200);
  runOperation("Sprawdzenie" "Po\xb3\xb9" "czenia");
  EXPECT_EQ(status().type, "OK");
}

TEST_F(NovitusEndToEnd, AMissingPortRefusesTheLoad) {
  m_port = "/dev/novitus-not-here";
  runOperation("Sprawdzenie" "Po\xb3\xb9" "czenia");
  EXPECT_EQ(messages(), Texts{"Brak portu szeregowego /dev/novitus-not-here"});
  EXPECT_EQ(status().type, "E");
}

// Another program takes the port a moment after an operation ended and keeps it 1.5 s: the next operation waits
// for it and takes the port.
TEST_F(NovitusEndToEnd, APortAnotherProgramHoldsForAMomentIsTakenOnceItLetsGo) {
  runOperation("Sprawdzenie" "Po\xb3\xb9" "czenia");
  ASSERT_EQ(status().type, "OK");
  dob::serial::testing::LineHolderProcess holder(m_simulator.portName(), std::chrono::milliseconds(1500));
  ASSERT_TRUE(holder.held());
  runOperation("Sprawdzenie" "Po\xb3\xb9" "czenia");
  EXPECT_EQ(status().type, "OK") << (messages().empty() ? "" : messages().front());
  EXPECT_EQ(holder.release(), 0);
}

// A port held for good is refused once the open gave up: the message names the error and the program that holds
// the port, and the operation's dump keeps the same words.
TEST_F(NovitusEndToEnd, APortHeldForGoodIsRefusedNamingTheProgramThatHoldsIt) {
  m_binaryDump = true;
  dob::serial::testing::LineHolderProcess holder(m_simulator.portName(), std::nullopt);
  ASSERT_TRUE(holder.held());
  runOperation("Sprawdzenie" "Po\xb3\xb9" "czenia");
  const std::string program = std::filesystem::path(DOB_LINEHOLDER_PATH).filename().string().substr(0, 15);
  const std::string refusal = "B\xb3\xb9" "d dost\xeapu do portu szeregowego " + m_simulator.portName() +
                              " (EAGAIN, port zajmuje " + program + ", proces " + std::to_string(holder.pid()) + ")";
  EXPECT_EQ(messages(), Texts{refusal});
  EXPECT_EQ(status().type, "E");
  EXPECT_EQ(holder.release(), 0);

  std::vector<std::filesystem::path> dumps;
  for (const auto& entry : std::filesystem::directory_iterator(m_folder.path())) {
    if (entry.path().extension() == ".dmp") dumps.push_back(entry.path());
  }
  ASSERT_EQ(dumps.size(), 1u);
  const std::string bytes = m_folder.read(dumps[0].filename().string());
  ASSERT_GE(bytes.size(), 4u);
  const std::string note = std::string{'\x08', static_cast<char>(refusal.size()), '\0', '\0', '\0'} + refusal;
  EXPECT_EQ(dob::serial::testing::textbookRc4(dob::serial::testing::defaultDumpKey(),
                                              std::vector<uint8_t>(bytes.begin() + 4, bytes.end())),
            std::vector<uint8_t>(note.begin(), note.end()));
  EXPECT_EQ(m_simulator.receivedBytes(), 0u) << "nothing reached the register";
}

TEST_F(NovitusEndToEnd, TheBinaryDumpIsWrittenWhenConfigured) {
  m_binaryDump = true;
  runOperation("Sprawdzenie" "Po\xb3\xb9" "czenia");
  EXPECT_EQ(status().type, "OK");
  bool dumped = false;
  for (const auto& entry : std::filesystem::directory_iterator(m_folder.path())) {
    dumped = dumped || entry.path().extension() == ".dmp";
  }
  EXPECT_TRUE(dumped);
}

TEST_F(NovitusEndToEnd, SendingGoodsProgramsTheRegisterAndListsWhatWasLeftOut) {
  m_register.program(goods(50, "Mleko", 250));
  runOperation("Przesy\xb3" "anieTowar\xf3w",
               "<Towar><Id>1</Id><Ty>O</Ty><KP>1</KP><Na>Butelka</Na><Ce>0.50</Ce></Towar>\r\n"
               "<Towar><Id>2</Id><Ty>T</Ty><KP>2</KP><Na>Piwo \xbf" "ywe</Na><Ce>3.49</Ce><Va>1</Va><Gr>4</Gr>"
               "<JM>2</JM><KO>00001</KO><DK>5900000000017</DK><DK>0123</DK><DK>5900000000024</DK></Towar>\r\n"
               "<Towar><Id>3</Id><Ty>T</Ty><KP>3</KP><Na>Woda</Na><Ce>0</Ce><Va>1</Va></Towar>\r\n"
               "<Towar><Id>4</Id><Ty>T</Ty><KP>4</KP><Na>Chleb</Na><Ce>3.99</Ce><Va>2</Va></Towar>\r\n"
               "<Towar><Id>5</Id><Ty>T</Ty><KP>5</KP><Na>(Chleb)</Na><Ce>4.99</Ce><Va>2</Va></Towar>\r\n"
               "<Towar><Id>6</Id><Ty>T</Ty><KP>6</KP><Na>Sok</Na><Ce>5.00</Ce><Va>1</Va><KO>00099</KO></Towar>\r\n"
               "<Towar><Id>7</Id><Ty>T</Ty><KP>7</KP><Na>Mleko</Na><Ce>2.60</Ce><Va>1</Va></Towar>\r\n"
               "<Towar><Id>8</Id><Ty>T</Ty><KP>8</KP><Na>Kawa</Na><Ce>0</Ce><CO>1</CO><Va>1</Va></Towar>\r\n");
  EXPECT_EQ(keysOf(m_register.database()), (Texts{"00050", "00001", "00002", "00008"}));
  const sim::Plu beer = *m_register.find("00002");
  EXPECT_EQ(beer.name, "Piwo \xbeywe");  // code page 852
  EXPECT_EQ(beer.price, 349);
  EXPECT_EQ(beer.vat, 'A');
  EXPECT_EQ(beer.linkKind, '0');
  EXPECT_EQ(beer.flags, 0x08u);
  EXPECT_EQ(beer.group, 4);
  EXPECT_EQ(beer.unit, 2);
  EXPECT_EQ(beer.packageCode, "00001");
  EXPECT_EQ(beer.linkedCodes, (Texts{"5900000000017", "5900000000024"}));
  const sim::Plu bottle = *m_register.find("00001");
  EXPECT_EQ(bottle.vat, 'Z');
  EXPECT_EQ(bottle.flags, 0x0Au);
  EXPECT_EQ(m_register.find("00008")->flags, 0x10u);  // open price, price 0

  EXPECT_EQ(elementTexts(results(), "Id"), (Texts{"1", "2", "8"}));
  EXPECT_EQ(messagesWithGoods(), (Texts{"W|" + kNonUnique + "|4,5,7", "W|" + kPackageMissing + "|6",
                                        "W|" + kZeroPrice + "|3"}));
  EXPECT_EQ(status().type, "W");
}

// A bar code of five characters or fewer that starts with '0' cannot be told from a PLU code's key: a send, a price
// change and a deletion each leave the goods out and name it with what did not happen; "012345" goes.
TEST_F(NovitusEndToEnd, BarCodesWithInsignificantZerosAreLeftOutAndNamed) {
  const std::string zeros = "Nieznacz\xb9" "ce znaki '0' na pocz\xb9tku kodu kreskowego - ";
  struct Case {
    const char* operation;
    std::string list;  // the message naming goods 1
    Texts keys;        // the register's keys afterwards
  };
  const Case cases[] = {
      {"Przesy\xb3" "anieTowar\xf3w", kLeadingZeros, {"012345"}},
      {"ZmianaCenTowar\xf3w", zeros + "cena nie zosta\xb3" "a zmieniona", {"012345", "01234"}},
      {"UsuwanieTowar\xf3w", zeros + "towar nie zosta\xb3 usuni\xeaty", {"01234"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.operation);
    if (std::string(c.operation) != "Przesy\xb3" "anieTowar\xf3w") {
      m_register.program(sim::Plu{"01234", "A", 100, 'A', '3', 0x08, 1, "", 0, {}});
      m_register.program(sim::Plu{"012345", "B", 100, 'A', '3', 0x08, 1, "", 0, {}});
    }
    runOperation(c.operation,
                 "<Towar><Id>1</Id><Ty>T</Ty><KK>01234</KK><Na>A</Na><Ce>1</Ce><Va>1</Va></Towar>\r\n"
                 "<Towar><Id>2</Id><Ty>T</Ty><KK>012345</KK><Na>B</Na><Ce>2</Ce><Va>1</Va></Towar>\r\n",
                 "KodKreskowy");
    Texts keys = keysOf(m_register.database());
    std::sort(keys.begin(), keys.end());
    Texts expectedKeys = c.keys;
    std::sort(expectedKeys.begin(), expectedKeys.end());
    EXPECT_EQ(keys, expectedKeys);
    EXPECT_EQ(messagesWithGoods(), Texts{"W|" + c.list + "|1"});
    EXPECT_EQ(elementTexts(results(), "Id"), Texts{"2"});
    EXPECT_EQ(status().type, "W");
  }
}

TEST_F(NovitusEndToEnd, ARefusalStopsSendingWithTheRegistersError) {
  m_register.setCapacity(1);
  runOperation("Przesy\xb3" "anieTowar\xf3w",
               "<Towar><Id>1</Id><Ty>T</Ty><KP>1</KP><Na>A</Na><Ce>1</Ce><Va>1</Va></Towar>\r\n"
               "<Towar><Id>2</Id><Ty>T</Ty><KP>2</KP><Na>B</Na><Ce>1</Ce><Va>1</Va></Towar>\r\n"
               "<Towar><Id>3</Id><Ty>T</Ty><KP>3</KP><Na>C</Na><Ce>0</Ce><Va>1</Va></Towar>\r\n");
  EXPECT_EQ(keysOf(m_register.database()), Texts{"00001"});
  EXPECT_EQ(messagesWithGoods(), Texts{"E|24|Baza PLU pe\xb3na|2"});  // the lists are not written
  EXPECT_EQ(status().type, "E");
  EXPECT_EQ(elementTexts(results(), "Id"), Texts{"1"});
}

TEST_F(NovitusEndToEnd, PriceChangeRewritesThePriceAndKeepsTheRest) {
  sim::Plu bread = goods(2, "Chleb", 100, 'B');
  bread.group = 7;
  bread.unit = 3;
  m_register.program(bread);
  runOperation("ZmianaCenTowar\xf3w",
               "<Towar><Id>1</Id><Ty>T</Ty><KP>9</KP><Ce>2.00</Ce></Towar>\r\n"
               "<Towar><Id>2</Id><Ty>T</Ty><KP>2</KP><Ce>2.50</Ce></Towar>\r\n"
               "<Towar><Id>3</Id><Ty>T</Ty><KP>3</KP><Ce>0</Ce></Towar>\r\n");
  const sim::Plu changed = *m_register.find("00002");
  EXPECT_EQ(changed.price, 250);
  EXPECT_EQ(changed.name, "Chleb");
  EXPECT_EQ(changed.vat, 'B');
  EXPECT_EQ(changed.group, 7);
  EXPECT_EQ(changed.unit, 3);
  EXPECT_EQ(elementTexts(results(), "Id"), Texts{"2"});
  EXPECT_EQ(messagesWithGoods(), (Texts{"W|Towar niezaprogramowany w kasie zosta\xb3 pomini\xeaty|1",
                                        "W|" + kZeroPrice + "|3"}));
}

TEST_F(NovitusEndToEnd, DeletingGoodsRemovesExactlyThem) {
  m_register.program(goods(1, "A", 100));
  m_register.program(goods(2, "B", 100));
  sim::Plu linked = goods(3, "C", 100);
  linked.linkedCodes = {"5900000000017"};
  m_register.program(linked);
  runOperation("UsuwanieTowar\xf3w", "<Towar><Id>12</Id><Ty>T</Ty><KP>2</KP></Towar>\r\n"
                                     "<Towar><Id>13</Id><Ty>T</Ty><KP>3</KP></Towar>\r\n");
  EXPECT_EQ(keysOf(m_register.database()), Texts{"00001"});
  EXPECT_EQ(elementTexts(results(), "Id"), (Texts{"12", "13"}));
  EXPECT_EQ(status().type, "OK");

}

// A goods the register does not hold has nothing to delete and nothing refused it: the register's "no such record"
// (8) names it as not held, confirms it, and the deletion goes on with the next goods. Another refusal ends the
// deletion with the register's error, and the goods it did not reach are named.
TEST_F(NovitusEndToEnd, ADeletionGoesOnPastGoodsTheRegisterDoesNotHold) {
  const std::string notHeld = dob::plugin::kGoodsNotHeldText;
  const std::string notReached = "Usuwanie przerwane odmow\xb9 kasy - towar nie zosta\xb3 usuni\xeaty";
  const std::string goods14 = "<Towar><Id>14</Id><Ty>T</Ty><KP>4</KP></Towar>\r\n";  // not in the register
  const std::string goods15 = "<Towar><Id>15</Id><Ty>T</Ty><KP>2</KP></Towar>\r\n";  // in the register
  const std::string goods16 = "<Towar><Id>16</Id><Ty>T</Ty><KP>6</KP></Towar>\r\n";  // not in the register
  struct Case {
    const char* title;
    std::string goodsXml;
    int refusal;  // the register's refusal of the first deletion record (0: none)
    Texts messages;
    Texts confirmed;
    Texts keys;  // left in the register
    const char* status;
  };
  const Case cases[] = {
      {"none held", goods14 + goods16, 0, {"I|" + notHeld + "|14,16"}, {"14", "16"}, {"00002"}, "I"},
      {"some held", goods14 + goods15, 0, {"I|" + notHeld + "|14"}, {"14", "15"}, {}, "I"},
      {"the first refused", goods15 + goods14 + goods16, 24, {"W|" + notReached + "|14,16", "E|24|Baza PLU pe\xb3na|15"},
       {}, {"00002"}, "E"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    m_register.program(goods(2, "B", 100));
    if (c.refusal != 0) m_register.refuseNextRecord(c.refusal);
    const std::string& goodsXml = c.goodsXml;
    runOperation("UsuwanieTowar\xf3w", goodsXml);
    EXPECT_EQ(messagesWithGoods(), c.messages);
    EXPECT_EQ(elementTexts(results(), "Id"), c.confirmed);
    EXPECT_EQ(keysOf(m_register.database()), c.keys);
    EXPECT_EQ(status().type, c.status);
  }
}

TEST_F(NovitusEndToEnd, DeletingAllGoodsEmptiesTheRegister) {
  m_register.program(package(1, "Butelka", 50));
  sim::Plu linked = goods(2, "Piwo", 349);
  linked.linkedCodes = {"5900000000017"};
  m_register.program(linked);
  m_register.program(sim::Plu{"5901234123457", "Kawa", 1299, 'A', '3', 0x08, 1, "", 0, {}});
  runOperation("UsuwanieWszystkichTowar\xf3w");
  EXPECT_TRUE(m_register.database().empty());
  EXPECT_EQ(elementTexts(results(), "KK"), (Texts{"00001", "00002", "5901234123457"}));

  runOperation("UsuwanieWszystkichTowar\xf3w");
  EXPECT_EQ(messagesWithGoods(), Texts{"W|Brak towar\xf3w do usuni\xea" "cia"});
}

TEST_F(NovitusEndToEnd, ImportReturnsTheDatabaseWithLinkedCodes) {
  m_register.setVatRates({"2300", "0800", "FFFF", "0500", "0000", "0000", "0000"});
  m_register.program(package(1, "Butelka", 50));
  sim::Plu beer = goods(2, "Piwo \xbeywe", 349, 'B');
  beer.packageCode = "00001";
  beer.linkKind = '0';
  beer.linkedCodes = {"5900000000017", "00042"};
  m_register.program(beer);
  m_register.program(sim::Plu{"5901234123457", "Kawa", 1299, 'A', '3', 0x18, 1, "", 0, {}});
  runOperation("ImportTowar\xf3w");
  const Texts records = goodsLines(results());
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0], "<Towar><Ty>O</Ty><KP>1</KP><Na>Butelka</Na><Ce id=\"1\">0.5</Ce><CO>0</CO><Va>3</Va><Gr>1</Gr>"
                        "<JM>0</JM></Towar>");  // 'Z': the position of the exempt rate
  const std::string xml = results();
  EXPECT_EQ(elementTexts(xml, "Na"), (Texts{"Piwo \xbfywe", "Butelka"}));
  EXPECT_EQ(elementTexts(xml, "KO"), Texts{"00001"});
  EXPECT_EQ(elementTexts(xml, "DK"), (Texts{"5900000000017", "42"}));
  EXPECT_NE(xml.find("<Ce id=\"1\">3.49</Ce>"), std::string::npos) << xml;
  EXPECT_EQ(messagesWithGoods(),
            Texts{"W|5901234123457: za d\xb3ugi identyfikator. Kod PLU nie mo\xbf" "e by\xe6 identyfikatorem towaru - "
                  "b\xb3\xb9" "d w konfiguracji urz\xb9" "dzenia (limit znak\xf3w: 5)"});
}

// Where goods are identified by PLU code, a key of up to the five digits of the register's PLU field is a PLU code,
// the highest one included; a longer key is refused with that limit, for goods and packages alike, and the import
// goes on.
TEST_F(NovitusEndToEnd, AnImportTakesPluKeysUpToTheFieldsDigitsAndRefusesLongerOnesWithTheLimit) {
  m_register.program(goods(99999, "Najwyzszy", 100));
  m_register.program(sim::Plu{"100000", "Za dlugi", 100, 'A', '3', 0x08u, 1, "", 0, {}});
  sim::Plu longPackage = package(1, "Skrzynka", 50);
  longPackage.key = "123456";
  m_register.program(longPackage);
  runOperation("ImportTowar\xf3w");
  EXPECT_EQ(elementTexts(results(), "KP"), Texts{"99999"});
  EXPECT_EQ(elementTexts(results(), "Na"), Texts{"Najwyzszy"});
  const std::string refusal = ": za d\xb3ugi identyfikator. Kod PLU nie mo\xbf" "e by\xe6 identyfikatorem ";
  const std::string configError = " - b\xb3\xb9" "d w konfiguracji urz\xb9" "dzenia (limit znak\xf3w: 5)";
  Texts expected{"W|100000" + refusal + "towaru" + configError, "W|123456" + refusal + "opakowania" + configError};
  Texts got = messagesWithGoods();
  std::sort(got.begin(), got.end());  // the register lists them in an order of its own
  EXPECT_EQ(got, expected);
  EXPECT_EQ(status().type, "W");
}

TEST_F(NovitusEndToEnd, FramesWithABadCheckAreReadAgain) {
  m_register.program(goods(1, "A", 100));
  m_register.program(goods(2, "B", 200));
  m_register.spoilNextFrames(3);
  runOperation("ImportTowar\xf3w");
  EXPECT_EQ(goodsLines(results()).size(), 2u);
  EXPECT_EQ(status().type, "OK");

  m_register.spoilNextFrames(1000);
  runOperation("ImportTowar\xf3w");
  EXPECT_EQ(messages(), Texts{"B\xb3\xea" "dna suma kontrolna danych odebranych z urz\xb9" "dzenia"});
  EXPECT_EQ(status().type, "E");
  m_register.spoilNextFrames(0);
}

TEST_F(NovitusEndToEnd, ImportByBarCodeWithoutAnExemptRate) {
  m_register.setVatRates({"2300", "0800", "0500", "0000", "0000", "0000", "0000"});
  m_register.program(sim::Plu{"5901234123457", "Kawa", 1299, 'A', '3', 0x18, 1, "", 0, {"5901234123464"}});
  m_register.program(sim::Plu{"5900000000031", "Butelka", 50, 'Z', '0', 0x0A, 1, "", 0, {}});
  runOperation("ImportTowar\xf3w", "", "KodKreskowy");
  const Texts records = goodsLines(results());
  ASSERT_EQ(records.size(), 2u);
  EXPECT_NE(records[1].find("<KK>5901234123457</KK><DK>5901234123464</DK>"), std::string::npos) << records[1];
  EXPECT_NE(records[1].find("<CO>1</CO><Va>1</Va>"), std::string::npos) << records[1];
  EXPECT_NE(records[0].find("<KK>5900000000031</KK>"), std::string::npos) << records[0];
  EXPECT_NE(records[0].find("<Va>255</Va>"), std::string::npos) << records[0];
}

class NovitusSales : public NovitusEndToEnd {
protected:
  void SetUp() override {
    NovitusEndToEnd::SetUp();
    m_register.program(package(1, "Butelka", 50));
    m_register.program(goods(2, "Chleb", 399));
    m_register.program(goods(3, "Ser", 2990));
    sellThePeriod();
  }
  void sellThePeriod() {
    m_register.sell("00002", sim::GoodsSales{798, 2000});
    m_register.sell("00003", sim::GoodsSales{1495, 500});
    m_register.sellPackage("00001", sim::PackageSales{150, 3, 100, 2});
  }
  bool allCleared() const {
    return m_register.goodsSales("00002") == sim::GoodsSales{} && m_register.goodsSales("00003") == sim::GoodsSales{} &&
           m_register.packageSales("00001") == sim::PackageSales{};
  }
};

TEST_F(NovitusSales, OrdinaryReadReturnsTheCountersAndClearsThemAfterwards) {
  runOperation("Odbi\xf3rSprzeda\xbfy");
  const std::string xml = results();
  EXPECT_EQ(elementTexts(xml, "IdUF"), (Texts{"00002", "00003", "00001", "00001"}));
  EXPECT_EQ(elementTexts(xml, "Ilo\x9c\xe6"), (Texts{"2", "0.5", "3", "-2"}));
  EXPECT_EQ(elementTexts(xml, "Warto\x9c\xe6"), (Texts{"7.98", "14.95", "1.5", "-1"}));
  EXPECT_EQ(status().type, "OK");
  EXPECT_TRUE(allCleared());
  EXPECT_FALSE(m_folder.exists(dob::schemas::sales::kJournalFile)) << "a read that handed its sales over ends clean";
}

TEST_F(NovitusSales, OrdinaryReadKeepsTheCountersWhenClearingFails) {
  m_register.refuseNextCommand(23, "U", '2');
  runOperation("Odbi\xf3rSprzeda\xbfy");
  EXPECT_EQ(elementTexts(results(), "IdUF").size(), 4u);  // the result file is complete
  EXPECT_EQ(m_register.goodsSales("00002"), (sim::GoodsSales{798, 2000}));
  EXPECT_EQ(messagesWithGoods(), Texts{"E|23|Brak papieru"});
  EXPECT_EQ(status().type, "E");
  // Its lines stay pending: the next read finds them still in the register.
  EXPECT_TRUE(m_folder.exists(dob::schemas::sales::kJournalFile));
}

TEST_F(NovitusSales, FastReadClearsWhileReading) {
  runOperation("Odbi\xf3rSprzeda\xbfy", "", "KodPLU", true);
  EXPECT_EQ(elementTexts(results(), "IdUF").size(), 4u);
  EXPECT_EQ(status().type, "OK");
  EXPECT_TRUE(allCleared());
}

TEST_F(NovitusSales, InterruptedFastReadHandsOverWhatTheRegisterClearedAndSaysTheRestStays) {
  m_register.stopSendingAfter(1);
  runOperation("Odbi\xf3rSprzeda\xbfy", "", "KodPLU", true);
  EXPECT_EQ(m_register.goodsSales("00002"), sim::GoodsSales{});
  EXPECT_EQ(m_register.goodsSales("00003"), (sim::GoodsSales{1495, 500}));
  EXPECT_EQ(elementTexts(results(), "IdUF"), Texts{"00002"});  // the record it cleared, once
  const Texts texts = messages();
  ASSERT_GE(texts.size(), 2u);
  EXPECT_EQ(texts[1].substr(0, 35), "Odebrane dane o sprzeda\xbfy mog\xb9 by\xe6 ");
  EXPECT_EQ(status().type, "W");  // sales stay in the register
  ASSERT_EQ(status().text.size(), 1u);
  EXPECT_NE(status().text[0].find("Nie wszystkie liczniki sprzeda\xbfy zosta\xb3y wyzerowane"), std::string::npos);

  takeResults();
  runOperation("Odbi\xf3rSprzeda\xbfy", "", "KodPLU", true);  // the rest, once
  EXPECT_EQ(elementTexts(results(), "IdUF"), (Texts{"00003", "00001", "00001"}));
  EXPECT_TRUE(allCleared());
}

TEST_F(NovitusSales, InterruptedOrdinaryReadClearsNothing) {
  m_register.stopSendingAfter(1);
  runOperation("Odbi\xf3rSprzeda\xbfy");
  EXPECT_EQ(m_register.goodsSales("00002"), (sim::GoodsSales{798, 2000}));
  EXPECT_EQ(messages().size(), 1u);  // the bad record, without the information
  EXPECT_EQ(status().type, "E");
}

// The sales of each code in a result file: quantity in thousandths, value in hundredths.
std::map<std::string, sim::GoodsSales> totals(const std::string& xml) {
  std::map<std::string, sim::GoodsSales> sums;
  const Texts codes = elementTexts(xml, "IdUF");
  const Texts quantities = elementTexts(xml, "Ilo\x9c\xe6");
  const Texts values = elementTexts(xml, "Warto\x9c\xe6");
  for (size_t i = 0; i < codes.size(); ++i) {
    sums[codes[i]].quantity += std::llround(std::stod(quantities.at(i)) * 1000);
    sums[codes[i]].value += std::llround(std::stod(values.at(i)) * 100);
  }
  return sums;
}

// A sale the register takes between the read of its counters and their clearing is in what the clearing run carries:
// it left the register with the rest and is handed over with them, and said.
TEST_F(NovitusSales, ASaleBetweenTheReadAndTheClearingIsHandedOverToo) {
  m_register.sellOnNextCommand("U", '2', "00002", sim::GoodsSales{399, 1000});
  m_register.sellOnNextCommand("U", '2', "00004", sim::GoodsSales{120, 1000});
  runOperation("Odbi\xf3rSprzeda\xbfy");
  const auto sums = totals(results());
  EXPECT_EQ(sums.at("00002"), (sim::GoodsSales{798 + 399, 2000 + 1000}));
  EXPECT_EQ(sums.at("00003"), (sim::GoodsSales{1495, 500}));
  EXPECT_EQ(sums.at("00004"), (sim::GoodsSales{120, 1000}));
  EXPECT_EQ(status().type, "OK");
  EXPECT_TRUE(allCleared());
  const Texts texts = messages();
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts.back().rfind("Przekazano tak\xbf" "e sprzeda\xbf, kt\xf3r\xb9 kasa zarejestrowa\xb3" "a po", 0), 0u)
      << texts.back();
}

// A read killed while the register clears its counters, or before it began: the next read hands over what the
// register cleared (the clearing journal holds it) and what it still holds, each sale once.
TEST_F(NovitusSales, AReadKilledWhileTheRegisterClearsLosesNothing) {
  const std::map<std::string, sim::GoodsSales> sold = {{"00002", {798, 2000}}, {"00003", {1495, 500}}};
  for (const char* step : {"devbase:results-closed", "plugin:sales-record@2", "plugin:sales-record@3"}) {
    SCOPED_TRACE(step);
    // The first read, killed at the step: only the journal stays of it.
    m_folder.write(dob::plugin::kConfigFileName, configFile(false));
    EXPECT_EQ(runKilledAt(step, devprogram_test::dataFile(devprogram_test::operation::kSalesRead, "", kModel)), 128 + 9);
    runOperation("Odbi\xf3rSprzeda\xbfy");
    auto sums = totals(results());
    EXPECT_EQ(sums["00002"], sold.at("00002"));
    EXPECT_EQ(sums["00003"], sold.at("00003"));
    EXPECT_EQ(sums["00001"].quantity, 1000);  // the package: issued 3, returned 2
    EXPECT_EQ(status().type, "OK");
    EXPECT_TRUE(allCleared());
    // The next period.
    takeResults();
    m_register.sell("00002", sold.at("00002"));
    m_register.sell("00003", sold.at("00003"));
    m_register.sellPackage("00001", sim::PackageSales{150, 3, 100, 2});
  }
}

// The order in which the device program's journal lines reached the disk and the register cleared its records: the
// program logs each journal line once it is synced, the register each record it clears on an acknowledgement, both
// into one step log.
class NovitusSalesOrder : public NovitusSales {
protected:
  void SetUp() override {
    NovitusSales::SetUp();
    setenv("DOB_STEP_LOG", log().c_str(), 1);
    m_register.onSalesCleared([](const std::string& key) { dob::os::logStep("device:cleared", key); });
  }
  void TearDown() override {
    m_register.onSalesCleared(nullptr);
    unsetenv("DOB_STEP_LOG");
  }
  std::string log() const { return (m_folder / "kroki.log").string(); }
  Texts logLines() const {
    Texts lines;
    const std::string text = m_folder.read("kroki.log");
    for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
      lines.push_back(text.substr(start, end - start));
    }
    return lines;
  }
};

// Each record the register clears as the computer acknowledges it has its pending line on the disk before that
// acknowledgement goes out: in the fast read and in the clearing run of the ordinary read, where a sale taken after
// the counters were read is cleared with the amount the clearing run sent. The device program runs in a process of
// its own: this test sees the order of the journal's sync step (which writes the log's lines) and of the
// acknowledgements, not what reached the disk. A sync that the step skips is seen by the power-cut tables of the
// same reads (host/tests/powercut_road_test.cpp), which rebuild the data folder from the syncs the program made.
TEST_F(NovitusSalesOrder, EveryRecordIsOnTheDiskBeforeTheAcknowledgementThatClearsIt) {
  const std::string synced = std::string("os:journal-synced ") + dob::schemas::sales::kJournalFile + "\t";
  struct Row {
    const char* name;
    bool fast;
    bool saleBetween;  // 00002 sold again between the read of the counters and their clearing
  };
  for (const Row& row : {Row{"fast read", true, false}, Row{"ordinary read", false, false},
                         Row{"ordinary read, a sale between the read and the clearing", false, true}}) {
    SCOPED_TRACE(row.name);
    std::filesystem::remove(log());
    if (row.saleBetween) m_register.sellOnNextCommand("U", '2', "00002", sim::GoodsSales{399, 1000});
    runOperation("Odbi\xf3rSprzeda\xbfy", "", "KodPLU", row.fast);
    EXPECT_EQ(status().type, "OK");
    // The pending lines synced since the register last cleared a record, by code.
    std::map<std::string, Texts> pendingSince;
    size_t clearedRecords = 0;
    for (const std::string& line : logLines()) {
      if (line.rfind(synced + "P\t", 0) == 0) {
        pendingSince[line.substr(line.rfind('\t') + 1)].push_back(line.substr(synced.size()));
      } else if (line.rfind("device:cleared ", 0) == 0) {
        const std::string key = line.substr(15);
        ++clearedRecords;
        const Texts lines = pendingSince[key];
        if (row.saleBetween && key == "00002") {
          ASSERT_FALSE(lines.empty());
          EXPECT_EQ(lines.back(), "P\tT\t30000\t119700\t00002") << "the amount the clearing run sent";
        } else {
          EXPECT_FALSE(lines.empty()) << key << " cleared before its line was on the disk";
        }
        pendingSince.clear();
      }
    }
    EXPECT_EQ(clearedRecords, 3u);
    takeResults();
    sellThePeriod();  // the next period
  }
}

// A fast read whose device program dies right after the register cleared a record on its acknowledgement leaves that
// record pending. Where the register then takes a sale of the same code and amount, its counters cannot tell the two
// apart: the next read hands the counter over once and names the amount, so the user can enter the other one from the
// register's report. Without the new sale the counters tell: the record left the register and is handed over once.
TEST_F(NovitusSales, AFastReadKilledAfterAnAcknowledgementHandsEverySaleOverOnceOrNamesIt) {
  const sim::GoodsSales bread{798, 2000};
  const std::string named = dob::text::format(dob::plugin::kSalesKeptBackText,
                                              "towar 00002: ilo\x9c\xe6 2, warto\x9c\xe6 7.98");
  for (const bool soldAgain : {true, false}) {
    SCOPED_TRACE(soldAgain ? "as much sold again" : "nothing sold");
    m_folder.write(dob::plugin::kConfigFileName, configFile(true));
    // Killed as the second record arrives: the register cleared the first one, the journal holds it pending.
    EXPECT_EQ(runKilledAt("plugin:sales-record@2",
                          devprogram_test::dataFile(devprogram_test::operation::kSalesRead, "", kModel)),
              128 + 9);
    EXPECT_EQ(m_register.goodsSales("00002"), sim::GoodsSales{});
    if (soldAgain) m_register.sell("00002", bread);
    runOperation("Odbi\xf3rSprzeda\xbfy");
    auto sums = totals(results());
    EXPECT_EQ(sums["00002"], bread);  // once: the counter, or the record the killed read left
    EXPECT_EQ(sums["00003"], (sim::GoodsSales{1495, 500}));
    const Texts texts = messages();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), named), soldAgain ? 1 : 0);
    EXPECT_TRUE(allCleared());
    takeResults();
    sellThePeriod();
  }
}

TEST_F(NovitusSales, ClearingSalesAlone) {
  runOperation("UsuwanieSprzeda\xbfy");
  EXPECT_TRUE(allCleared());
  EXPECT_EQ(status().type, "OK");
}

TEST_F(NovitusSales, ARefusedCommandIsReportedAtUnload) {
  m_register.refuseNextCommand(23);
  runOperation("UsuwanieSprzeda\xbfy");
  EXPECT_EQ(messagesWithGoods(), Texts{"E|23|Brak papieru"});
  EXPECT_EQ(status().type, "E");
  EXPECT_FALSE(allCleared());
}

// Goods at the limits of the register's record: each lands exactly as sent, or is refused with a warning naming
// the goods and the field while the goods after it lands.
using FieldLimitRow = dob::plugin::FieldLimitRow<sim::Plu>;
const dob::plugin::LimitGoods limitGoods{"<Va>1</Va>"};  // PLU 5

// The Polish letters twice over and four more: forty characters.
const std::string kLongestName = "\xa5\xc6\xca\xa3\xd1\xd3\x8c\x8f\xaf\xb9\xe6\xea\xb3\xf1\xf3\x9c\x9f\xbf"
                                 "\xa5\xc6\xca\xa3\xd1\xd3\x8c\x8f\xaf\xb9\xe6\xea\xb3\xf1\xf3\x9c\x9f\xbf" "AB#!";

class NovitusFieldLimits : public NovitusEndToEnd, public ::testing::WithParamInterface<FieldLimitRow> {};

TEST_P(NovitusFieldLimits, LandExactlyOrAreRefusedNamingTheField) {
  const FieldLimitRow& row = GetParam();
  runOperation("Przesy\xb3" "anieTowar\xf3w",
               "<Towar><Id>1</Id>" + row.fields + "</Towar>\r\n"
               "<Towar><Id>2</Id><Ty>T</Ty><KP>6</KP><Na>Nast\xeapny</Na><Ce>4.50</Ce><Va>2</Va><Gr>3</Gr>"
               "</Towar>\r\n");
  const std::optional<sim::Plu> next = m_register.find("00006");
  ASSERT_TRUE(next.has_value()) << row.what;
  EXPECT_EQ(next->name, "Nast\xa9pny") << row.what;
  EXPECT_EQ(next->group, 3) << row.what;
  if (row.refusedField != nullptr) {
    EXPECT_FALSE(m_register.find("00005").has_value()) << row.what;
    EXPECT_EQ(messagesWithGoods(), Texts{"W|" + dob::plugin::refusedGoodsText(5, row.refusedField, row.fault, 0, row.bound) +
                                             "|1"})
        << row.what;
    EXPECT_EQ(elementTexts(results(), "Id"), Texts{"2"}) << row.what;
    EXPECT_EQ(status().type, "W") << row.what;
    return;
  }
  const std::optional<sim::Plu> goods = m_register.find("00005");
  ASSERT_TRUE(goods.has_value()) << row.what;
  if (row.check != nullptr) row.check(*goods);
  EXPECT_TRUE(messages().empty()) << row.what;
  EXPECT_EQ(elementTexts(results(), "Id"), (Texts{"1", "2"})) << row.what;
  EXPECT_EQ(status().type, "OK") << row.what;
}

using dob::plugin::FieldFault;
using dob::plugin::highestText;
using dob::plugin::rangeText;

INSTANTIATE_TEST_SUITE_P(
    Novitus, NovitusFieldLimits,
    ::testing::Values(
        FieldLimitRow{"price 0 open", limitGoods("Towar", "0", "<CO>1</CO><Va>1</Va>"), nullptr, FieldFault::tooWide,
                      [](const sim::Plu& p) { EXPECT_EQ(p.price, 0); EXPECT_EQ(p.flags, 0x10u); }},
        FieldLimitRow{"price 99999.99", limitGoods("Towar", "99999.99"), nullptr, FieldFault::tooWide,
                      [](const sim::Plu& p) { EXPECT_EQ(p.price, 9999999); }},
        FieldLimitRow{"price 99999999.99", limitGoods("Towar", "99999999.99"), nullptr, FieldFault::tooWide,
                      [](const sim::Plu& p) { EXPECT_EQ(p.price, 9999999999); }},
        FieldLimitRow{"price 100000000.00", limitGoods("Towar", "100000000.00"), "Cena", FieldFault::tooWide, nullptr,
                      highestText("99999999.99")},
        FieldLimitRow{"VAT 7", limitGoods("Towar", "1.99", "<Va>7</Va>"), nullptr, FieldFault::tooWide,
                      [](const sim::Plu& p) { EXPECT_EQ(p.vat, 'G'); }},
        FieldLimitRow{"VAT 8", limitGoods("Towar", "1.99", "<Va>8</Va>"), "VAT", FieldFault::tooWide, nullptr,
                      rangeText("1", "7")},
        FieldLimitRow{"VAT 26", limitGoods("Towar", "1.99", "<Va>26</Va>"), "VAT", FieldFault::tooWide, nullptr,
                      rangeText("1", "7")},
        FieldLimitRow{"group 0", limitGoods("Towar", "1.99", "<Va>1</Va><Gr>0</Gr>"), nullptr, FieldFault::tooWide,
                      [](const sim::Plu& p) { EXPECT_EQ(p.group, 0); }},
        FieldLimitRow{"group 99", limitGoods("Towar", "1.99", "<Va>1</Va><Gr>99</Gr>"), nullptr, FieldFault::tooWide,
                      [](const sim::Plu& p) { EXPECT_EQ(p.group, 99); }},
        FieldLimitRow{"group 100", limitGoods("Towar", "1.99", "<Va>1</Va><Gr>100</Gr>"), "Grupa", FieldFault::tooWide, nullptr,
                      highestText("99")},
        FieldLimitRow{"unit 99", limitGoods("Towar", "1.99", "<Va>1</Va><JM>99</JM>"), nullptr, FieldFault::tooWide,
                      [](const sim::Plu& p) { EXPECT_EQ(p.unit, 99); }},
        FieldLimitRow{"unit 100", limitGoods("Towar", "1.99", "<Va>1</Va><JM>100</JM>"), "Jednostka miary", FieldFault::tooWide,
                      nullptr, highestText("99")},
        FieldLimitRow{"longest name", limitGoods(kLongestName), nullptr, FieldFault::tooWide,
                      [](const sim::Plu& p) {
                        EXPECT_EQ(p.name, "\xa4\x8f\xa8\x9d\xe3\xe0\x97\x8d\xbd\xa5\x86\xa9\x88\xe4\xa2\x98\xab\xbe"
                                          "\xa4\x8f\xa8\x9d\xe3\xe0\x97\x8d\xbd\xa5\x86\xa9\x88\xe4\xa2\x98\xab\xbe"
                                          "AB#!");
                      }}),
    dob::plugin::RowNameFromWhat{});

// A name longer than the register's 40 characters is sent cut to them: the goods is confirmed and a warning names
// it, the limit, what the register holds and what was left out; a character held otherwise is named only in the
// part sent. The goods after it is sent as well.
class NovitusCutNames : public NovitusEndToEnd, public ::testing::WithParamInterface<dob::plugin::CutNameRow> {};

TEST_P(NovitusCutNames, AreSentCutAndNamed) {
  const dob::plugin::CutNameRow& row = GetParam();
  runOperation("Przesy\xb3" "anieTowar\xf3w",
               "<Towar><Id>1</Id>" + limitGoods(row.name) + "</Towar>\r\n"
               "<Towar><Id>2</Id><Ty>T</Ty><KP>6</KP><Na>Nast\xeapny</Na><Ce>4.50</Ce><Va>2</Va></Towar>\r\n");
  const std::optional<sim::Plu> goods = m_register.find("00005");
  ASSERT_TRUE(goods.has_value());
  EXPECT_EQ(goods->name, internal2dev(row.held, novitusEncoding(), row.held.size()));
  ASSERT_TRUE(m_register.find("00006").has_value());
  EXPECT_EQ(elementTexts(results(), "Id"), (Texts{"1", "2"}));
  EXPECT_EQ(messagesWithGoods(), dob::plugin::cutNameMessages(row, 5, 1, 40));
  EXPECT_EQ(status().type, row.cut || row.change ? "W" : "OK");
}

INSTANTIATE_TEST_SUITE_P(Novitus, NovitusCutNames, ::testing::ValuesIn(dob::plugin::cutNameRows(40)),
                         dob::plugin::RowNameFromWhat{});

// A name with a character the register shows as another one, or with a control byte (sent as a blank), is sent all
// the same: the goods is confirmed and a warning names it, the first such character and what the register holds.
TEST_F(NovitusEndToEnd, ANameTheRegisterHoldsOtherwiseIsSentWithAWarning) {
  using dob::plugin::Landing;
  using dob::plugin::NameChange;
  const dob::plugin::ChangedNameRow rows[] = {
      {"the euro sign", "Cena w \x80", "Cena w \x80", NameChange{8, 0x80, Landing::shownAsAnother()}},
      {"an accented e", "Caf\xe9", "Caf\xe9", NameChange{4, 0xe9, Landing::shownAsAnother()}},
      {"a dagger on the register's code of c acute", "Krzy\x86", "Krzy\x86", NameChange{5, 0x86, Landing::as('\xe6')}},
      {"a tab", "Ser\tgouda", "Ser gouda", NameChange{4, '\t', Landing::as(' ')}},
  };
  for (const dob::plugin::ChangedNameRow& row : rows) {
    SCOPED_TRACE(row.what);
    runOperation("Przesy\xb3" "anieTowar\xf3w", "<Towar><Id>1</Id>" + limitGoods(row.name) + "</Towar>\r\n");
    const std::optional<sim::Plu> goods = m_register.find("00005");
    ASSERT_TRUE(goods.has_value());
    EXPECT_EQ(goods->name, row.held);
    EXPECT_EQ(elementTexts(results(), "Id"), Texts{"1"});
    EXPECT_EQ(messagesWithGoods(), dob::plugin::changedNameMessages(row, 5, 1));
    EXPECT_EQ(status().type, "W");
  }
}

}  // namespace
}  // namespace plugnovitus
