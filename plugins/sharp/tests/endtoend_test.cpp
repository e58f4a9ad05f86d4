// End to end: the device program loads plugsharp for a data file and talks over a pseudo-terminal to the
// simulated ER-A227P; the register's goods, packaging and counters, the result file and the report are
// checked afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "devprogram/tests/runner.h"
#include "framework/schemas/salesjournal.h"
#include "plugins/sharp/config.h"
#include "plugins/sharp/lines.h"
#include "platform/text/format.h"
#include "plugins/skeleton/configfile.h"
#include "plugins/skeleton/changedname.h"
#include "plugins/skeleton/refusedgoods.h"
#include "plugins/skeleton/saleshandover.h"
#include "plugins/skeleton/tests/fieldlimits.h"
#include "plugins/skeleton/tests/resultlines.h"
#include "plugins/skeleton/tests/saleswindow.h"
#include "simulators/common/simulator.h"
#include "simulators/sharp/era227p.h"

namespace plugsharp {
namespace {

namespace sim = dob::sim::sharp;
using dob::sim::Fault;
using Texts = std::vector<std::string>;

constexpr const char* kModel = "devbase_ERA227P";

const std::string kConnectionTest = "Sprawdzenie" "Po\xb3\xb9" "czenia";
const std::string kSend = "Przesy\xb3" "anieTowar\xf3w";
const std::string kPriceChange = "ZmianaCenTowar\xf3w";
const std::string kDelete = "UsuwanieTowar\xf3w";
const std::string kDeleteAll = "UsuwanieWszystkichTowar\xf3w";
const std::string kImport = "ImportTowar\xf3w";
const std::string kSalesRead = "Odbi\xf3rSprzeda\xbfy";
const std::string kSalesClear = "UsuwanieSprzeda\xbfy";

const std::string kRefused = "Urz\xb9" "dzenie nie przyjmuje danych";
const std::string kBadAnswer = "Odebrano nieprawid\xb3owe dane z urz\xb9" "dzenia";
const std::string kDepartmentMissing = "Niezaprogramowana w kasie grupa towarowa - towary zosta\xb3y odrzucone";
const std::string kNonUnique = "Towary o nieunikalnych nazwach nie zosta\xb3y przes\xb3" "ane";
const std::string kNotProgrammed = "Towar niezaprogramowany w kasie zosta\xb3 pomini\xeaty";
const std::string kPackagingOutOfRange =
    "Opakowanie o kodzie PLU poza zakresem zosta\xb3o pomini\xeate (najwy\xbfsza warto\x9c\xe6: 99).";
const std::string kZReport =
    "Kasa ER-A227P nie pozwala na zerowanie obrot\xf3w opakowa\xf1. Aby zachowa\xe6 sp\xf3jno\x9c\xe6 danych "
    "nale\xbfy NIEZW\xa3OCZNIE wykona\xe6 raport \"Z\" dla opakowa\xf1.";
const std::string kSalesCleared = "Liczniki sprzeda\xbfy w kasie zosta\xb3y wyzerowane";
const std::string kSalesKept = "Liczniki sprzeda\xbfy nie zosta\xb3y wyzerowane - sprzeda\xbf pozostaje w kasie";
const std::string kPackagingByReport = dob::text::format(dob::plugin::kSalesClearedByReportText, "opakowa\xf1",
                                                          "opakowa\xf1");
const std::string kPartlyClearedGoods =
    dob::text::format(dob::plugin::kSalesPartlyClearedByReportText, "towar\xf3w") + ". " + kPackagingByReport;
const std::string kNoLedger =
    dob::text::format(dob::plugin::kSalesUncheckedText, dob::plugin::kLedgerMissingText, "%s");

std::string goodsXml(int id, int plu, const std::string& name, const std::string& price, int department) {
  return "<Towar><Id>" + std::to_string(id) + "</Id><Ty>T</Ty><KP>" + std::to_string(plu) + "</KP><Na>" + name +
         "</Na><Ce>" + price + "</Ce><Va>" + std::to_string(department) + "</Va></Towar>\r\n";
}

std::string packagingXml(int id, int plu, const std::string& price, const std::string& name = "Butelka") {
  return "<Towar><Id>" + std::to_string(id) + "</Id><Ty>O</Ty><KP>" + std::to_string(plu) + "</KP>" +
         (name.empty() ? "" : "<Na>" + name + "</Na>") + "<Ce>" + price + "</Ce></Towar>\r\n";
}

Texts codesOf(const std::vector<sim::Goods>& goods) {
  Texts codes;
  for (const sim::Goods& record : goods) codes.push_back(record.code);
  return codes;
}

class SharpEndToEnd : public devprogram_test::DeviceProgramRun {
protected:
  void SetUp() override { m_simulator.start(); }

  // Runs the device program for an operation with the register as its port.
  void runOperation(const std::string& operation, const std::string& goods = "",
                    const std::string& identification = "KodPLU") {
    const std::string data = "<?xml version=\"1.0\" encoding=\"windows-1250\"?>\r\n<Dane xmlns=\"" +
                             devprogram_test::kNamespace + "\" operacja=\"" + operation + "\" idModelu=\"" + kModel +
                             "\" idTowaru=\"" + identification + "\">\r\n" + goods + "</Dane>\r\n";
    m_folder.write(dob::plugin::kConfigFileName, configFile());
    run(data);
    expectComplete();
  }

  std::string configFile() const {
    SUConfig config{};
    setDefaultConfig(config);
    std::strncpy(config.port, (m_port.empty() ? m_simulator.portName() : m_port).c_str(), sizeof config.port - 1);
    config.packaging = m_packaging ? 1 : 0;
    config.binaryDump = m_binaryDump ? 1 : 0;
    const std::vector<uint8_t> bytes = dob::plugin::configFileContent(dob::plugin::recordBytes(config));
    return std::string(bytes.begin(), bytes.end());
  }
  std::string statusText() const {
    const devprogram_test::Status s = status();
    return s.type + (s.text.empty() ? "" : "|" + s.text[0]);
  }
  std::string received() {
    const std::vector<uint8_t> bytes = m_simulator.journal().received();
    return std::string(bytes.begin(), bytes.end());
  }

  sim::EraA227p m_register;
  dob::sim::Simulator m_simulator{m_register};
  bool m_packaging = true;
  bool m_binaryDump = false;
  std::string m_port;  // the simulator's when empty
};

TEST_F(SharpEndToEnd, ConnectionTest) {
  runOperation(kConnectionTest);
  EXPECT_EQ(status().type, "OK");
  EXPECT_NE(received().find("\x02|82\x03"), std::string::npos);

  m_register.refuseNextCommand('|');
  runOperation(kConnectionTest);
  EXPECT_EQ(messages(), Texts{kRefused});
  EXPECT_EQ(status().type, "E");
}

TEST_F(SharpEndToEnd, AMissingPortRefusesTheLoad) {
  m_port = "/dev/sharp-not-here";
  runOperation(kConnectionTest);
  EXPECT_EQ(messages(), Texts{"Brak portu szeregowego /dev/sharp-not-here"});
  EXPECT_EQ(status().type, "E");
}

TEST_F(SharpEndToEnd, TheBinaryDumpIsWrittenWhenConfigured) {
  m_binaryDump = true;
  runOperation(kConnectionTest);
  EXPECT_EQ(status().type, "OK");
  bool dumped = false;
  for (const auto& entry : std::filesystem::directory_iterator(m_folder.path())) {
    dumped = dumped || entry.path().extension() == ".dmp";
  }
  EXPECT_TRUE(dumped);
}

TEST_F(SharpEndToEnd, LinkFaultsEndTheOperationWithTheirErrors) {
  struct Case {
    const char* name;
    std::function<void()> fault;
    Texts messages;
  };
  // The answers of a connection test: 1 the command's ACK, 2 the register's line, 3 SUB.
  const Case cases[] = {
      {"a busy register answers late",
       [this] { m_simulator.faultNextReply(Fault::delayBy(std::chrono::milliseconds(300))); }, {}},
      {"spoiled answer", [this] { m_simulator.faultNextReply(Fault::badCheck()); }, {kBadAnswer}},
      {"noise before the answer", [this] { m_simulator.faultNextReply(Fault::extraBytes({'?'}, true)); },
       {kBadAnswer}},
      {"noise after the answer, dropped before the next command",
       [this] { m_simulator.faultReply(m_simulator.replyCount() + 3, Fault::extraBytes({'x', 'y'})); }, {}},
  };
  for (const Case& c : cases) {
    c.fault();
    runOperation(kConnectionTest);
    EXPECT_EQ(messages(), c.messages) << c.name;
    EXPECT_EQ(status().type, c.messages.empty() ? "OK" : "E") << c.name;
    runOperation(kConnectionTest);  // the register is fine afterwards
    EXPECT_EQ(status().type, "OK") << c.name;
  }
}

TEST_F(SharpEndToEnd, SendingGoodsProgramsTheRegisterAndListsWhatWasLeftOut) {
  runOperation(kSend, packagingXml(1, 1, "0.50") + packagingXml(2, 100, "1.00") + packagingXml(3, 99, "0.20") +
                          goodsXml(4, 5, "Ser", "12.34", 2) + goodsXml(5, 6, "Mleko", "2.50", 7) +
                          goodsXml(6, 7, "Chleb", "3.99", 1) + goodsXml(7, 8, "(Chleb)", "4.99", 1) +
                          goodsXml(8, 9, "\xa3oso\x9c \"w\xea" "dzony\"", "29.90", 3));
  EXPECT_EQ(m_register.packagingPrice(1), 50);
  EXPECT_EQ(m_register.packagingPrice(99), 20);
  EXPECT_EQ(codesOf(m_register.goods()), (Texts{sim::pluCode(5), sim::pluCode(9)}));
  EXPECT_EQ(m_register.find(sim::pluCode(9))->name, "\xcfoso\xc9 \"w\xc5" "dzony\"");  // the register's letters
  const std::string serLine = "00000000000005,00001234,Ser             ,\"02\",\"0\"3D\r";
  EXPECT_NE(received().find(serLine), std::string::npos);
  EXPECT_EQ(elementTexts(results(), "Id"), (Texts{"1", "3", "4", "8"}));
  EXPECT_EQ(messagesWithGoods(), (Texts{"W|" + kPackagingOutOfRange + "|2", "W|" + kDepartmentMissing + "|5",
                                        "W|" + kNonUnique + "|6,7"}));
  EXPECT_EQ(status().type, "W");
  EXPECT_EQ(m_register.commands(), "\\qQ");
}

TEST_F(SharpEndToEnd, GoodsIdentifiedByBarCode) {
  runOperation(kSend,
               "<Towar><Id>1</Id><Ty>T</Ty><KK>12345</KK><Na>Kr\xf3tki</Na><Ce>1</Ce><Va>1</Va></Towar>\r\n"
               "<Towar><Id>2</Id><Ty>T</Ty><KK>5901234123457</KK><Na>Kawa</Na><Ce>12.99</Ce><Va>1</Va></Towar>\r\n",
               "KodKreskowy");
  EXPECT_EQ(codesOf(m_register.goods()), (Texts{"00000000012345", "15901234123457"}));
  EXPECT_EQ(elementTexts(results(), "Id"), (Texts{"1", "2"}));
}

TEST_F(SharpEndToEnd, WithThePackagingFieldOffNoPackagingCommandGoesOut) {
  m_packaging = false;
  m_register.setPackagingPrice(4, 30);
  m_register.sellPackaging(4, sim::PackagingSales{30, 1, 0, 0});
  runOperation(kSend, packagingXml(1, 1, "0.50") + goodsXml(2, 5, "Ser", "12.34", 2));
  runOperation(kDelete, packagingXml(1, 4, "0.30") + goodsXml(2, 5, "Ser", "12.34", 2));
  runOperation(kImport);
  runOperation(kSalesRead);
  EXPECT_EQ(statusText(), "OK|" + kSalesCleared);
  runOperation(kSalesClear);
  EXPECT_EQ(statusText(), "OK|" + kSalesCleared);
  EXPECT_EQ(m_register.commands(), "qQQSTTPP");
  EXPECT_EQ(m_register.packagingPrice(1), 0);
  EXPECT_EQ(m_register.packagingPrice(4), 30);
}

// The register refuses a goods line (NAK: its sales counters, a name another code holds, a daily report due): the
// send ends there with an error naming the goods, its line and the register's reasons; the end of data still goes
// out, the goods sent before it are confirmed, and the refused goods and those after it are not (the host counts
// them failed). The lists of goods left out before it are not written: the error is the send's outcome.
TEST_F(SharpEndToEnd, ARefusedGoodsLineEndsTheSendNamingTheGoods) {
  const std::string refused = "Nie mo\xbfna zmieni\xe6 danych towaru - niezerowe liczniki sprzeda\xbfy, nieunikalna "
                              "nazwa, brak raportu dobowego itp.";
  struct Case {
    const char* what;
    int base;     // the goods' PLU codes follow it: Mleko, Chleb, Ser (lines 1 to 3), Woda of an unusable department
    int refused;  // the goods (1 to 3) the register holds with sales, and so refuses
  };
  const Case cases[] = {
      {"the first", 10, 1},
      {"one in the middle", 20, 2},
      {"the last", 30, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int refusedPlu = c.base + c.refused;
    m_register.program(sim::Goods{sim::pluCode(refusedPlu), "Stary " + std::to_string(refusedPlu), 399, 1});
    m_register.sell(sim::pluCode(refusedPlu), sim::GoodsSales{399, 1000});
    const std::string suffix = " " + std::to_string(c.base);  // names are unique in the register
    runOperation(kSend, goodsXml(4, c.base + 4, "Woda" + suffix, "1.00", 9) +
                            goodsXml(1, c.base + 1, "Mleko" + suffix, "2.50", 1) +
                            goodsXml(2, c.base + 2, "Chleb" + suffix, "4.50", 1) +
                            goodsXml(3, c.base + 3, "Ser" + suffix, "12.00", 1));
    Texts accepted;
    for (int n = 1; n < c.refused; ++n) {
      ASSERT_TRUE(m_register.find(sim::pluCode(c.base + n)).has_value()) << n;
      accepted.push_back(std::to_string(n));
    }
    EXPECT_EQ(m_register.find(sim::pluCode(refusedPlu))->price, 399);  // kept as it was
    for (int n = c.refused + 1; n <= 4; ++n) EXPECT_FALSE(m_register.find(sim::pluCode(c.base + n)).has_value()) << n;
    EXPECT_EQ(elementTexts(results(), "Id"), accepted);
    const std::string error = dob::text::format("Kasa nie przyj\xea\xb3" "a towaru o kodzie PLU=%d (wiersz %d "
                                                "transmisji): %s",
                                                refusedPlu, c.refused, refused.c_str());
    EXPECT_EQ(messagesWithGoods(), Texts{"E|" + error});
    EXPECT_EQ(statusText(), "E|" + error);
    EXPECT_EQ(received().back(), '\x1A');  // the end of data went out
  }
}

TEST_F(SharpEndToEnd, PriceChangeReprogramsTheRegistersGoodsAndProgramsNamedNewOnes) {
  m_register.program(sim::Goods{sim::pluCode(1), "Chleb \xc5", 100, 3});
  m_register.setPackagingPrice(5, 50);
  runOperation(kPriceChange,
               packagingXml(1, 5, "0.70", "") + packagingXml(2, 6, "1.00", "") +
                   "<Towar><Id>3</Id><Ty>T</Ty><KP>1</KP><Ce>2.50</Ce></Towar>\r\n"
                   "<Towar><Id>4</Id><Ty>T</Ty><KP>9</KP><Ce>2.00</Ce></Towar>\r\n" +
                   goodsXml(5, 10, "Bu\xb3ka", "0.60", 1) + goodsXml(6, 11, "Woda", "1.00", 7));
  EXPECT_EQ(m_register.find(sim::pluCode(1)), (sim::Goods{sim::pluCode(1), "Chleb \xc5", 250, 3}));
  EXPECT_EQ(m_register.find(sim::pluCode(10)), (sim::Goods{sim::pluCode(10), "Bu\xc6ka", 60, 1}));
  EXPECT_FALSE(m_register.find(sim::pluCode(11)));
  EXPECT_EQ(m_register.packagingPrice(5), 70);
  EXPECT_EQ(m_register.packagingPrice(6), 0);
  EXPECT_EQ(elementTexts(results(), "Id"), (Texts{"1", "3", "5"}));
  EXPECT_EQ(messagesWithGoods(), (Texts{"W|" + kNotProgrammed + "|2", "W|" + kDepartmentMissing + "|6",
                                        "W|" + kNotProgrammed + "|4"}));
}

TEST_F(SharpEndToEnd, DeletingGoodsAndPackagingRemovesExactlyThem) {
  for (int plu : {1, 2, 3}) m_register.program(sim::Goods{sim::pluCode(plu), "G" + std::to_string(plu), 100, 1});
  m_register.setPackagingPrice(5, 50);
  m_register.setPackagingPrice(6, 60);
  runOperation(kDelete, goodsXml(12, 2, "G2", "1", 1) + packagingXml(16, 6, "0.60") + packagingXml(17, 100, "1"));
  EXPECT_EQ(codesOf(m_register.goods()), (Texts{sim::pluCode(1), sim::pluCode(3)}));
  EXPECT_EQ(m_register.packagingPrice(5), 50);
  EXPECT_EQ(m_register.packagingPrice(6), 0);
  EXPECT_EQ(elementTexts(results(), "Id"), (Texts{"12", "16"}));
  EXPECT_EQ(messagesWithGoods(), Texts{"W|" + kPackagingOutOfRange + "|17"});

  m_register.sell(sim::pluCode(3), sim::GoodsSales{100, 1000});
  runOperation(kDelete, goodsXml(11, 1, "G1", "1", 1) + goodsXml(13, 3, "G3", "1", 1));
  EXPECT_EQ(codesOf(m_register.goods()), Texts{sim::pluCode(3)});
  EXPECT_EQ(elementTexts(results(), "Id"), Texts{"11"});
  EXPECT_EQ(messages(), Texts{"Nie mo\xbfna usun\xb9\xe6 danych towaru - niezerowe liczniki sprzeda\xbfy, brak "
                              "raportu dobowego itp."});
}

TEST_F(SharpEndToEnd, DeletingAllGoodsEmptiesTheRegisterAndListsWhatWasDeleted) {
  m_register.program(sim::Goods{sim::pluCode(7), "Chleb", 399, 1});
  m_register.program(sim::Goods{sim::barcodeCode("5901234123457"), "Kawa", 1299, 2});
  m_register.program(sim::Goods{sim::barcodeCode("0000590123"), "Herbata", 599, 2});
  m_register.setPackagingPrice(5, 50);
  runOperation(kDeleteAll);
  EXPECT_TRUE(m_register.goods().empty());
  EXPECT_EQ(m_register.packagingPrice(5), 0);
  EXPECT_EQ(elementTexts(results(), "KK"), (Texts{"7", "0000000590123", "5901234123457"}));
  EXPECT_EQ(elementTexts(results(), "KP"), Texts{"5"});
  EXPECT_EQ(status().type, "OK");
}

// PLU codes of every width are deleted as PLU codes, never as bar codes of the same digits (which the register
// would accept as the deletion of goods it does not hold).
TEST_F(SharpEndToEnd, DeletingAllGoodsDeletesLongPluCodesAsPluCodes) {
  for (const std::uint32_t plu : {99999u, 123456u, 4294967295u}) {
    m_register.program(sim::Goods{sim::pluCode(plu), "G" + std::to_string(plu), 100, 1});
  }
  m_register.program(sim::Goods{sim::barcodeCode("123456"), "Kod", 100, 1});
  runOperation(kDeleteAll);
  EXPECT_EQ(codesOf(m_register.goods()), Texts{});
  EXPECT_EQ(elementTexts(results(), "KK"), (Texts{"99999", "123456", "4294967295", "0000000123456"}));
  EXPECT_TRUE(elementTexts(results(), "KP").empty());
  EXPECT_EQ(status().type, "OK");
}

TEST_F(SharpEndToEnd, ImportReturnsGoodsAndPackaging) {
  m_register.program(sim::Goods{sim::pluCode(7), "Piwo \xcb" "ywe", 349, 2});
  m_register.program(sim::Goods{sim::barcodeCode("5901234123457"), "Kawa", 1299, 1});
  m_register.setPackagingPrice(5, 50);
  runOperation(kImport);
  const std::string xml = results();
  EXPECT_EQ(elementTexts(xml, "KP"), (Texts{"7", "5"}));
  EXPECT_EQ(elementTexts(xml, "Na"), (Texts{"Piwo \xbfywe", "Opakowanie5"}));
  EXPECT_EQ(elementTexts(xml, "Va"), Texts{"2"});
  EXPECT_NE(xml.find("<Ce id=\"1\">3.49</Ce>"), std::string::npos) << xml;
  EXPECT_EQ(messagesWithGoods(),
            Texts{"W|5901234123457: za d\xb3ugi identyfikator. Kod PLU nie mo\xbf" "e by\xe6 identyfikatorem towaru - "
                  "b\xb3\xb9" "d w konfiguracji urz\xb9" "dzenia (limit znak\xf3w: 5)"});

  runOperation(kImport, "", "KodKreskowy");
  EXPECT_EQ(elementTexts(results(), "KK"), (Texts{"7", "5901234123457"}));
  EXPECT_EQ(status().type, "OK");
}

// Where goods are identified by PLU code, a bar code the register holds is taken as the PLU code up to five
// characters, the longest included; a longer one is refused with that limit and the import goes on.
TEST_F(SharpEndToEnd, AnImportTakesBarCodesAsPluCodesUpToTheLimitAndRefusesLongerOnesWithIt) {
  m_register.program(sim::Goods{sim::barcodeCode("99999"), "Najdluzszy", 100, 1});
  m_register.program(sim::Goods{sim::barcodeCode("100000"), "Za dlugi", 100, 1});
  runOperation(kImport);
  EXPECT_EQ(elementTexts(results(), "KP"), Texts{"99999"});
  EXPECT_EQ(messagesWithGoods(),
            Texts{"W|100000: za d\xb3ugi identyfikator. Kod PLU nie mo\xbf" "e by\xe6 identyfikatorem towaru - "
                  "b\xb3\xb9" "d w konfiguracji urz\xb9" "dzenia (limit znak\xf3w: 5)"});
  EXPECT_EQ(status().type, "W");
}

TEST_F(SharpEndToEnd, AnEmptyRegisterGivesAnEmptyImport) {
  runOperation(kImport);
  EXPECT_TRUE(elementTexts(results(), "Towar").empty());
  EXPECT_EQ(status().type, "OK");
  EXPECT_EQ(m_register.commands(), "S[");
}

TEST_F(SharpEndToEnd, ALineWithoutItsSeparatorsEndsTheImport) {
  m_register.program(sim::Goods{sim::pluCode(7), "Piwo", 349, 2});
  m_register.breakNextLineLayout();
  runOperation(kImport);
  EXPECT_EQ(statusText(), "E|" + kBadAnswer);
  EXPECT_EQ(m_register.commands(), "S");
}

class SharpSales : public SharpEndToEnd {
protected:
  void SetUp() override {
    SharpEndToEnd::SetUp();
    m_register.sell(sim::pluCode(2), sim::GoodsSales{798, 2000});
    m_register.sell(sim::barcodeCode("5901234123457"), sim::GoodsSales{1495, 500});
  }
  bool goodsCleared() const {
    return m_register.goodsSales(sim::pluCode(2)) == sim::GoodsSales{} &&
           m_register.goodsSales(sim::barcodeCode("5901234123457")) == sim::GoodsSales{};
  }
};

TEST_F(SharpSales, ReadReturnsTheCountersAndClearsThemAfterwards) {
  runOperation(kSalesRead);
  const std::string xml = results();
  EXPECT_EQ(elementTexts(xml, "IdUF"), (Texts{"2", "5901234123457"}));
  EXPECT_EQ(elementTexts(xml, "Ilo\x9c\xe6"), (Texts{"2", "0.5"}));
  EXPECT_EQ(elementTexts(xml, "Warto\x9c\xe6"), (Texts{"7.98", "14.95"}));
  EXPECT_EQ(statusText(), "OK|" + kSalesCleared);
  EXPECT_TRUE(goodsCleared());
  EXPECT_EQ(m_register.commands(), "T]TP");  // the goods counters checked again just before the clear
}

TEST_F(SharpSales, PackagingTurnoverGoesOverWholeAndWhatMayRepeatIsNamed) {
  m_register.sellPackaging(5, sim::PackagingSales{150, 3, 100, 2});
  m_register.sellPackaging(6, sim::PackagingSales{0, 0, 50, 1});
  runOperation(kSalesRead);
  const std::string xml = results();
  EXPECT_EQ(elementTexts(xml, "IdUF"), (Texts{"2", "5901234123457", "5", "5", "6"}));
  EXPECT_EQ(elementTexts(xml, "Warto\x9c\xe6"), (Texts{"7.98", "14.95", "1.5", "-1", "-0.5"}));
  EXPECT_EQ(statusText(), "I|" + kSalesCleared + ". " + kPackagingByReport);
  // The data folder's first read, nothing sold while it ran: the register's own word on its packaging, and the
  // moment before the clear named once (every read that clears names it).
  const std::string packaging =
      "opakowanie 5: ilo\x9c\xe6 3, warto\x9c\xe6 1.5; opakowanie 5: ilo\x9c\xe6 -2, warto\x9c\xe6 -1; "
      "opakowanie 6: ilo\x9c\xe6 -1, warto\x9c\xe6 -0.5";
  EXPECT_EQ(dob::plugin::withoutClearingWindow(messages()), Texts{kZReport});
  EXPECT_TRUE(goodsCleared());
  EXPECT_EQ(m_register.packagingSales(5), (sim::PackagingSales{150, 3, 100, 2}));

  // Without the "Z" report the counters go over whole again: the warning names what went over before.
  m_register.sellPackaging(5, sim::PackagingSales{150, 3, 100, 2});
  runOperation(kSalesRead);
  EXPECT_EQ(elementTexts(results(), "IdUF"), (Texts{"5", "5", "6"}));
  EXPECT_EQ(elementTexts(results(), "Warto\x9c\xe6"), (Texts{"3", "-2", "-0.5"}));
  EXPECT_EQ(dob::plugin::withoutClearingWindow(messages()), (Texts{dob::text::format(dob::plugin::kSalesMayRepeatText, "opakowa\xf1", packaging.c_str(),
                                                 "opakowa\xf1"),
                               kZReport}));

  // After it the counters start from nothing again and go over whole; one of them below the ledger settles it.
  m_register.packagingZReport();
  m_register.sellPackaging(6, sim::PackagingSales{0, 0, 50, 1});
  runOperation(kSalesRead);
  EXPECT_EQ(elementTexts(results(), "IdUF"), Texts{"6"});
  EXPECT_EQ(elementTexts(results(), "Warto\x9c\xe6"), Texts{"-0.5"});
  EXPECT_EQ(dob::plugin::withoutClearingWindow(messages()), Texts{kZReport});

  // The ledger deleted since: the read cannot tell what went over before, and names what it hands over.
  std::filesystem::remove(m_folder / dob::plugin::kLedgerFile);
  m_register.sellPackaging(6, sim::PackagingSales{0, 0, 50, 1});
  runOperation(kSalesRead);
  EXPECT_EQ(dob::plugin::withoutClearingWindow(messages()), (Texts{dob::text::format(kNoLedger.c_str(), "opakowanie 6: ilo\x9c\xe6 -2, warto\x9c\xe6 -1"),
                               kZReport}));
}

// Every transfer from the register ends with the computer's ACK of its SUB. The next command drops only what came
// in, so that ACK reaches a register that waits for it before it takes another command, however late it reads it.
TEST_F(SharpSales, TheAckThatEndsATransferReachesTheRegisterBeforeTheNextCommand) {
  m_register.waitForLastAck(true);
  m_register.program(sim::Goods{sim::pluCode(2), "Chleb", 399, 1});
  m_register.setPackagingPrice(5, 50);
  m_register.sellPackaging(5, sim::PackagingSales{150, 3, 0, 0});
  for (int round = 0; round < 3; ++round) {
    runOperation(kImport);
    EXPECT_EQ(status().type, "OK") << round;
    runOperation(kSalesRead);
    EXPECT_EQ(status().type, "I") << round;
    runOperation(kSend, goodsXml(1, 7, "Mleko", "2.50", 1));
    EXPECT_EQ(status().type, "OK") << round;
  }
  EXPECT_EQ(m_register.commandsBeforeLastAck(), 0u);
  EXPECT_EQ(m_register.commands(), "S[T]TPqQS[T]TPqQS[T]TPqQ");
}

TEST_F(SharpSales, ARefusedClearKeepsTheGoodsSalesInTheRegisterAndOutOfTheResults) {
  m_register.sellPackaging(5, sim::PackagingSales{150, 3, 0, 0});
  m_register.refuseNextCommand('P');
  runOperation(kSalesRead);
  EXPECT_EQ(elementTexts(results(), "IdUF"), Texts{"5"});  // the packaging only: the goods stay for the next read
  EXPECT_FALSE(goodsCleared());
  EXPECT_EQ(messagesWithGoods(),
            (Texts{"E|" + kRefused, "I|" + kZReport}));
  EXPECT_EQ(statusText(), "W|" + kRefused + ". " + kPartlyClearedGoods);

  m_register.packagingZReport();  // as the read asked
  runOperation(kSalesRead);
  EXPECT_EQ(elementTexts(results(), "IdUF"), (Texts{"2", "5901234123457"}));
  EXPECT_TRUE(goodsCleared());
}

TEST_F(SharpSales, AnInterruptedReadClearsNothing) {
  m_register.breakNextLineLayout();
  runOperation(kSalesRead);
  EXPECT_FALSE(goodsCleared());
  EXPECT_EQ(statusText(), "E|" + kBadAnswer + ". " + kSalesKept);
  EXPECT_EQ(m_register.commands(), "T");
}

TEST_F(SharpSales, ClearingAlone) {
  m_register.sellPackaging(5, sim::PackagingSales{150, 3, 0, 0});
  runOperation(kSalesClear);
  EXPECT_TRUE(goodsCleared());
  EXPECT_EQ(statusText(), "I|" + kSalesCleared + ". " + kPackagingByReport);  // packaging waits for its report
  EXPECT_EQ(messages(), Texts{kZReport});

  m_register.sell(sim::pluCode(2), sim::GoodsSales{100, 1000});
  m_register.refuseNextCommand('P');
  runOperation(kSalesClear);
  EXPECT_FALSE(goodsCleared());
  EXPECT_EQ(statusText(), "E|" + kRefused + ". " + kSalesKept);
}

// A read killed before the register cleared or once it had cleared, then a clearing alone, then a read. The
// clearing alone first tells what the killed read cleared (it left the register: the next read hands it over, once)
// from what the register still held (the user's deletion: it is handed over by no read). Before the clearing alone the
// register sold some more of one goods, which it deletes too; after it, more of that goods than the killed read
// took, which the read hands over beside what the killed read cleared.
TEST_F(SharpSales, AClearingAloneAfterAKilledReadDeletesOnlyWhatTheRegisterStillHeld) {
  struct Case {
    const char* step;
    Texts handed;  // by the read after the clearing alone: "code quantity value"
  };
  const Case cases[] = {
      {"devbase:results-closed", {"2 3 11.97"}},
      {"plugin:sales-cleared", {"2 3 11.97", "2 2 7.98", "5901234123457 0.5 14.95"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    m_folder.write(dob::plugin::kConfigFileName, configFile());
    EXPECT_EQ(runKilledAt(c.step, devprogram_test::dataFile(kSalesRead, "", kModel)), 128 + 9);
    m_register.sell(sim::pluCode(2), sim::GoodsSales{399, 1000});
    runOperation(kSalesClear);
    EXPECT_EQ(statusText(), "I|" + kSalesCleared + ". " + kPackagingByReport);
    EXPECT_TRUE(goodsCleared());

    m_register.sell(sim::pluCode(2), sim::GoodsSales{1197, 3000});
    runOperation(kSalesRead);
    EXPECT_EQ(dob::plugin::resultLines(results()), c.handed);
    EXPECT_EQ(statusText(), "OK|" + kSalesCleared);

    std::filesystem::remove(m_folder / dob::schemas::sales::kJournalFile);  // the driver took the results
    m_register.sell(sim::pluCode(2), sim::GoodsSales{798, 2000});
    m_register.sell(sim::barcodeCode("5901234123457"), sim::GoodsSales{1495, 500});
  }
}

// A sale the register takes between the read of its counters and the clear: 'P' clears it with the rest and tells
// nothing of it, so the goods counters are read once more just before 'P'. What grew is handed over once the
// register cleared ('P' answered), named when the register may have cleared it (no answer, the counters not to be
// asked again), and handed over by the next read when the read is killed right after the clear. A sale at the very
// moment of 'P' stays blind: the report names that moment.
TEST_F(SharpSales, SalesBetweenTheReadAndTheClearAreHandedOverOrNamed) {
  const Texts read{"2 2 7.98", "5901234123457 0.5 14.95"};
  const std::string sinceReadList = "towar 2: ilo\x9c\xe6 1, warto\x9c\xe6 3.99; towar 4: ilo\x9c\xe6 1, "
                                    "warto\x9c\xe6 1.99";
  enum class Ending { cleared, deaf, killed };
  for (const Ending ending : {Ending::cleared, Ending::deaf, Ending::killed}) {
    SCOPED_TRACE(static_cast<int>(ending));
    // The read: goods 'T', packaging ']'; the check: 'T'; then the clear 'P'.
    m_register.sellAtCommand('T', 2, sim::pluCode(2), sim::GoodsSales{399, 1000});
    m_register.sellAtCommand('T', 2, sim::pluCode(4), sim::GoodsSales{199, 1000});
    m_register.sellAtCommand('P', 1, sim::pluCode(3), sim::GoodsSales{2990, 1000});
    if (ending == Ending::deaf) m_register.goDeafAt('P', true);
    if (ending == Ending::killed) {
      m_folder.write(dob::plugin::kConfigFileName, configFile());
      EXPECT_EQ(runKilledAt("plugin:sales-cleared", devprogram_test::dataFile(kSalesRead, "", kModel)), 128 + 9);
    } else {
      // The deaf register's silence, waited out with the time-outs shortened.
      if (ending == Ending::deaf) ::setenv("DOB_TIMEOUT_SCALE", "0.1", 1);
      runOperation(kSalesRead);
      ::unsetenv("DOB_TIMEOUT_SCALE");
    }
    EXPECT_TRUE(goodsCleared());
    EXPECT_EQ(m_register.goodsSales(sim::pluCode(4)), sim::GoodsSales{});
    if (ending == Ending::cleared) {
      Texts all = read;
      all.insert(all.end(), {"2 1 3.99", "4 1 1.99"});
      EXPECT_EQ(dob::plugin::resultLines(results()), all);
      EXPECT_EQ(status().text, Texts{kSalesCleared});
      dob::plugin::expectSinceReadHandedOver(messagesWithGoods(), 2);
    } else if (ending == Ending::deaf) {
      m_register.hearAgain();
      EXPECT_EQ(dob::plugin::resultLines(results()), read);
      EXPECT_EQ(status().type, "W");
      dob::plugin::expectSinceReadNamed(messagesWithGoods(), sinceReadList);
    } else {
      // The next read hands over what the killed one read and what it saw since, once.
      runOperation(kSalesRead);
      EXPECT_EQ(dob::plugin::resultLines(results()), (Texts{"2 3 11.97", "4 1 1.99", "5901234123457 0.5 14.95"}));
    }
    std::filesystem::remove(m_folder / dob::schemas::sales::kJournalFile);  // the driver took the results
    std::filesystem::remove(m_folder / dob::plugin::kLedgerFile);
    runOperation(kSalesRead);  // nothing is left, nothing comes twice
    EXPECT_EQ(dob::plugin::resultLines(results()), Texts{});
    m_register.sell(sim::pluCode(2), sim::GoodsSales{798, 2000});
    m_register.sell(sim::barcodeCode("5901234123457"), sim::GoodsSales{1495, 500});
  }
}

// 'P' clears whatever the goods counters hold when it comes: a sale rung up between the last read of them and 'P' is
// cleared with the rest, and nothing the register sends tells of it. Every read that clears names that moment in one
// information line (from the start of the last read of the counters to the answer to 'P') and says to compare with
// the register's own report; it adds a message and leaves the status as a clean read's. Where the register sold while
// the read ran, what grew is journaled and the goods counters are read again, so that nothing but 'P' follows the
// last read.
TEST_F(SharpSales, ASaleRungBetweenTheLastCheckAndTheClearIsClearedAndTheReadNamesTheMoment) {
  struct Case {
    const char* name;
    bool soldAtTheCheck;   // a sale rung up while the read ran, seen by the check
    bool soldAtTheClear;   // a sale rung up after the last check, taken by 'P'
    const char* commands;  // the read's commands
    Texts handed;
  };
  const Texts read{"2 2 7.98", "5901234123457 0.5 14.95"};
  const Case cases[] = {
      {"a clean read", false, false, "T]TP", read},
      {"a sale rung up between the check and the clear", false, true, "T]TP", read},
      {"a sale seen by the check, then one rung up before the clear", true, true, "T]TTP",
       {"2 2 7.98", "5901234123457 0.5 14.95", "2 1 3.99"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string before = m_register.commands();
    if (c.soldAtTheCheck) m_register.sellAtCommand('T', 2, sim::pluCode(2), sim::GoodsSales{399, 1000});
    // 'P' of this read: the sale is taken before the register acts on the frame.
    if (c.soldAtTheClear) m_register.sellAtCommand('P', 1, sim::pluCode(4), sim::GoodsSales{199, 1000});
    runOperation(kSalesRead);
    EXPECT_EQ(m_register.commands().substr(before.size()), c.commands);
    EXPECT_EQ(dob::plugin::resultLines(results()), c.handed);
    EXPECT_EQ(statusText(), "OK|" + kSalesCleared);  // a clean read's status
    EXPECT_TRUE(goodsCleared());
    EXPECT_EQ(m_register.goodsSales(sim::pluCode(4)), sim::GoodsSales{});  // cleared, handed over by no read
    const Texts messages = messagesWithGoods();
    ASSERT_EQ(messages.size(), c.soldAtTheCheck ? 2u : 1u);
    dob::plugin::expectBlindMoment(messages[0]);
    if (c.soldAtTheCheck) {
      EXPECT_EQ(messages[1], dob::plugin::handedSinceReadMessage(1));
    }
    std::filesystem::remove(m_folder / dob::schemas::sales::kJournalFile);  // the driver took the results
    m_register.sell(sim::pluCode(2), sim::GoodsSales{798, 2000});
    m_register.sell(sim::barcodeCode("5901234123457"), sim::GoodsSales{1495, 500});
  }
}

// Goods at the limits of the register's line: each lands exactly as sent, or is refused with a warning naming the
// goods and the field while the goods after it lands.
struct FieldLimitRow {
  const char* what;
  std::string name;
  std::string price;
  const char* refusedField = nullptr;
  dob::plugin::FieldFault fault = dob::plugin::FieldFault::tooWide;
  std::string storedName = "";
  int64_t storedPrice = 0;
  std::string bound = "";  // the refused number's bound the warning gives
};

class SharpFieldLimits : public SharpEndToEnd, public ::testing::WithParamInterface<FieldLimitRow> {};

TEST_P(SharpFieldLimits, LandExactlyOrAreRefusedNamingTheField) {
  const FieldLimitRow& row = GetParam();
  runOperation(kSend, goodsXml(1, 5, row.name, row.price, 1) + goodsXml(2, 6, "Nast\xeapny", "4.50", 2));
  const std::optional<sim::Goods> next = m_register.find(sim::pluCode(6));
  ASSERT_TRUE(next.has_value()) << row.what;
  EXPECT_EQ(next->name, "Nast\xc5pny") << row.what;
  if (row.refusedField != nullptr) {
    EXPECT_FALSE(m_register.find(sim::pluCode(5)).has_value()) << row.what;
    EXPECT_EQ(messagesWithGoods(), Texts{"W|" + dob::plugin::refusedGoodsText(5, row.refusedField, row.fault, 0, row.bound) +
                                             "|1"})
        << row.what;
    EXPECT_EQ(elementTexts(results(), "Id"), Texts{"2"}) << row.what;
    EXPECT_EQ(status().type, "W") << row.what;
    return;
  }
  const std::optional<sim::Goods> goods = m_register.find(sim::pluCode(5));
  ASSERT_TRUE(goods.has_value()) << row.what;
  EXPECT_EQ(goods->name, row.storedName) << row.what;
  EXPECT_EQ(goods->price, row.storedPrice) << row.what;
  EXPECT_TRUE(messages().empty()) << row.what;
  EXPECT_EQ(elementTexts(results(), "Id"), (Texts{"1", "2"})) << row.what;
  EXPECT_EQ(status().type, "OK") << row.what;
}

using dob::plugin::FieldFault;

INSTANTIATE_TEST_SUITE_P(
    Sharp, SharpFieldLimits,
    ::testing::Values(
        FieldLimitRow{"price 0.01", "Towar", "0.01", nullptr, FieldFault::tooWide, "Towar", 1},
        FieldLimitRow{"price 999999.99", "Towar", "999999.99", nullptr, FieldFault::tooWide, "Towar", 99999999},
        FieldLimitRow{"price 1000000.00", "Towar", "1000000.00", "Cena", FieldFault::tooWide, "", 0,
                      dob::plugin::highestText("999999.99")},
        FieldLimitRow{"longest name", "\xa3\xf3\x9c\x9f\xbf\xb9\xe6\xea\xb3\xf1\xa5\xc6\xca\xd1\xd3\x8c", "1.99",
                      nullptr, FieldFault::tooWide, "\xcf\xc8\xc9\xca\xcb\xc3\xc4\xc5\xc6\xc7\xcc\xcd\xce\xd0\xd1\xd2",
                      199}),
    dob::plugin::RowNameFromWhat{});

// A name longer than the register's 16 characters is sent cut to them: the goods is confirmed and a warning names
// it, the limit, what the register holds and what was left out; a character held otherwise is named only in the
// part sent. The goods after it is sent as well.
class SharpCutNames : public SharpEndToEnd, public ::testing::WithParamInterface<dob::plugin::CutNameRow> {};

TEST_P(SharpCutNames, AreSentCutAndNamed) {
  const dob::plugin::CutNameRow& row = GetParam();
  runOperation(kSend, goodsXml(1, 5, row.name, "1.99", 1) + goodsXml(2, 6, "Nast\xeapny", "4.50", 2));
  const std::optional<sim::Goods> goods = m_register.find(sim::pluCode(5));
  ASSERT_TRUE(goods.has_value());
  EXPECT_EQ(goods->name, internal2dev(row.held, sharpEncoding(), row.held.size()));
  ASSERT_TRUE(m_register.find(sim::pluCode(6)).has_value());
  EXPECT_EQ(elementTexts(results(), "Id"), (Texts{"1", "2"}));
  EXPECT_EQ(messagesWithGoods(), dob::plugin::cutNameMessages(row, 5, 1, kNameWidth));
  EXPECT_EQ(status().type, row.cut || row.change ? "W" : "OK");
}

INSTANTIATE_TEST_SUITE_P(Sharp, SharpCutNames, ::testing::ValuesIn(dob::plugin::cutNameRows(kNameWidth)),
                         dob::plugin::RowNameFromWhat{});

// A name with a character the register shows as another one, or with a control byte (sent as a blank), is sent all
// the same: the goods is confirmed and a warning names it, the first such character and what the register holds. A
// quote is no such character: the name has a fixed place in the line, and it is read back as it was sent.
TEST_F(SharpEndToEnd, ANameTheRegisterHoldsOtherwiseIsSentWithAWarning) {
  using dob::plugin::Landing;
  using dob::plugin::NameChange;
  const dob::plugin::ChangedNameRow rows[] = {
      {"the euro sign", "Cena w \x80", "Cena w \x80", NameChange{8, 0x80, Landing::shownAsAnother()}},
      {"an accented e", "Caf\xe9", "Caf\xe9", NameChange{4, 0xe9, Landing::shownAsAnother()}},
      {"an A with dots on the register's code of c acute", "Caf\xc4", "Caf\xc4",
       NameChange{4, 0xc4, Landing::as('\xe6')}},
      {"a tab", "Ser\tgouda", "Ser gouda", NameChange{4, '\t', Landing::as(' ')}},
      {"quotes", "Ser \"Gouda\"", "Ser \"Gouda\"", std::nullopt},
  };
  for (const dob::plugin::ChangedNameRow& row : rows) {
    SCOPED_TRACE(row.what);
    runOperation(kSend, goodsXml(1, 5, row.name, "1.99", 1) + goodsXml(2, 6, "Nast\xeapny", "4.50", 2));
    const std::optional<sim::Goods> goods = m_register.find(sim::pluCode(5));
    ASSERT_TRUE(goods.has_value());
    EXPECT_EQ(goods->name, row.held);
    EXPECT_EQ(elementTexts(results(), "Id"), (Texts{"1", "2"}));
    EXPECT_EQ(messagesWithGoods(), dob::plugin::changedNameMessages(row, 5, 1));
    EXPECT_EQ(status().type, row.change ? "W" : "OK");
  }
  runOperation(kImport);
  EXPECT_EQ(elementTexts(results(), "Na"), (Texts{"Ser \"Gouda\"", "Nast\xeapny"}));
}

}  // namespace
}  // namespace plugsharp
