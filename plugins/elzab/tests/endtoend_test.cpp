// End to end: the device program loads plugelzab for a data file; the plug-in loads the WinIP stand-in from
// the program's folder, which works on the simulated register kept in the data folder. The register's
// goods, codes, links and counters, the library's calls, the result file and the report are checked
// afterwards. Injected statuses come from the register's script.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "devprogram/tests/runner.h"
#include "framework/schemas/readwords.h"
#include "platform/os/linejournal.h"
#include "platform/os/registry.h"
#include "platform/serial/portname.h"
#include "plugins/elzab/files.h"
#include "platform/text/codepage.h"
#include "plugins/skeleton/configfile.h"
#include "plugins/skeleton/changedname.h"
#include "plugins/skeleton/refusedgoods.h"
#include "plugins/skeleton/tests/fieldlimits.h"
#include "plugins/skeleton/tests/saleswindow.h"
#include "plugins/skeleton/recordtext.h"
#include "plugins/skeleton/skippedgoods.h"
#include "simulators/common/multiplexers.h"
#include "simulators/common/silentline.h"
#include "simulators/common/simulator.h"
#include "simulators/elzab/register.h"

namespace plugelzab {
namespace {

namespace sim = dob::sim::elzab;
using Texts = std::vector<std::string>;
namespace op = devprogram_test::operation;

constexpr const char* kModel = "devbase_Elzab";

const std::string kNak = "B\xb3\xb9" "d nr 24: Kasa odpowiedziala NAK na sekwencje sterujaca.";
const std::string kNotProgrammed = "Towar niezaprogramowany w kasie zosta\xb3 pomini\xeaty";
const std::string kSalesCleared = "Liczniki sprzeda\xbfy w kasie zosta\xb3y wyzerowane";
const std::string kSalesKept = "Liczniki sprzeda\xbfy nie zosta\xb3y wyzerowane - sprzeda\xbf pozostaje w kasie";

// A goods record of the data file; `extra` holds further elements (<KK>, <DK>, <KO>, <Gr>).
std::string goodsXml(int id, char type, int plu, const std::string& name, const std::string& price, int vat = 0,
                     const std::string& extra = "") {
  return "<Towar><Id>" + std::to_string(id) + "</Id><Ty>" + type + "</Ty><KP>" + std::to_string(plu) + "</KP>" +
         (name.empty() ? "" : "<Na>" + name + "</Na>") + "<Ce>" + price + "</Ce><Va>" + std::to_string(vat) +
         "</Va><JM>0</JM>" + extra + "</Towar>\r\n";
}

std::string pluXml(int id, int plu) {
  return "<Towar><Id>" + std::to_string(id) + "</Id><KP>" + std::to_string(plu) + "</KP></Towar>\r\n";
}

sim::Goods registerGoods(const std::string& name, int64_t price, bool package = false) {
  sim::Goods goods;
  goods.name = name;
  goods.price = price;
  goods.package = package;
  return goods;
}

class ElzabEndToEnd : public devprogram_test::DeviceProgramRun {
protected:
  // COM1, the port of the default configuration, stands for a silent line of the test's own: the library asks who
  // holds it.
  void SetUp() override {
    setDefaultConfig(m_config);
    setenv("DOBMAR_REGISTRY", (m_folder.path() / "registry.db").c_str(), 1);
    dob::os::resetRegistryStore();
    ASSERT_TRUE(m_line.standFor("COM1"));
  }
  void TearDown() override { dob::os::resetRegistryStore(); }

  void runOperation(const std::string& operation, const std::string& goods = "") {
    const std::string data = "<?xml version=\"1.0\" encoding=\"windows-1250\"?>\r\n<Dane xmlns=\"" +
                             devprogram_test::kNamespace + "\" operacja=\"" + operation + "\" idModelu=\"" + kModel +
                             "\" idTowaru=\"KodPLU\">\r\n" + goods + "</Dane>\r\n";
    const std::vector<uint8_t> config = dob::plugin::configFileContent(dob::plugin::recordBytes(m_config));
    m_folder.write(dob::plugin::kConfigFileName, std::string(config.begin(), config.end()));
    run(data);
    expectComplete();
  }

  sim::ElzabRegister device() const {
    const std::optional<sim::ElzabRegister> state = sim::readRegister(m_folder.path());
    EXPECT_TRUE(state.has_value());
    return state.value_or(sim::ElzabRegister{});
  }
  void setDevice(const sim::ElzabRegister& state) { ASSERT_TRUE(sim::writeRegister(m_folder.path(), state)); }
  void script(const std::string& lines) { m_folder.write(sim::kScriptFile, lines); }
  // The library's calls since the last look, "<function> <status>".
  Texts winipCalls() {
    const std::string journal = m_folder.read(sim::kJournalFile);
    std::filesystem::remove(m_folder.path() / sim::kJournalFile);
    Texts calls;
    for (size_t start = 0, end; (end = journal.find('\n', start)) != std::string::npos; start = end + 1) {
      calls.push_back(journal.substr(start, end - start));
    }
    return calls;
  }
  std::string statusText() const {
    const devprogram_test::Status s = status();
    return s.type + (s.text.empty() ? "" : "|" + s.text[0]);
  }
  Texts acceptedIds() const { return elementTexts(results(), "Id"); }

  SUConfig m_config{};
  dob::sim::SilentLine m_line;
};

TEST_F(ElzabEndToEnd, ConnectionTest) {
  runOperation(op::kConnectionTest);
  EXPECT_EQ(status().type, "OK");
  EXPECT_EQ(winipCalls(), Texts{"OBajty 0"});
  EXPECT_EQ(m_folder.read("EZB_IN.TXT"), "#1\r\n#\r\n#\r\n");
  EXPECT_EQ(m_folder.read("KONFIG.TXT"), "$1\tCOM1:9600:MUX0:1\t3");

  script("OBajty 21\n");
  runOperation(op::kConnectionTest);
  EXPECT_EQ(messagesWithGoods(), Texts{"E|B\xb3\xb9" "d nr 21: Timeout odbierania."});
  EXPECT_EQ(status().type, "E");
}

TEST_F(ElzabEndToEnd, AnotherRegisterAtTheAssociationIsReported) {
  sim::ElzabRegister other;
  other.number = 2;
  setDevice(other);
  runOperation(op::kConnectionTest);
  EXPECT_EQ(messages(), Texts{"B\xb3\xb9" "d nr 22: Pod podanym skojarzeniem kasa o innym numerze."});
  EXPECT_EQ(status().type, "E");
}

TEST_F(ElzabEndToEnd, SendingProgramsGoodsCodesAndLinks) {
  runOperation(op::kSend, goodsXml(1, 'T', 1, "\xaf" "urek \x9cl\xb9ski", "7.99", 1,
                                   "<KK>5901234123457</KK><DK>123</DK><DK>5900000000017</DK><KO>90</KO><Gr>4</Gr>") +
                              goodsXml(2, 'T', 2, "Chleb", "4.50") + goodsXml(3, 'O', 90, "Butelka", "0.50"));
  EXPECT_EQ(status().type, "OK");
  EXPECT_EQ(acceptedIds(), (Texts{"3", "1", "2"}));  // packages first
  EXPECT_EQ(winipCalls(), (Texts{"ZBPTowar 0", "KTBarkod 0", "KWiaz 0",                           // the package
                                 "ZBPTowar 0", "KTBarkod 0", "ZDBarkod 0", "KWiaz 0", "ZWiaz 0",  // its goods
                                 "ZBPTowar 0", "KTBarkod 0", "KWiaz 0"}));
  const sim::ElzabRegister state = device();
  ASSERT_EQ(state.goods.size(), 3u);
  const sim::Goods& zurek = state.goods.at(1);
  EXPECT_EQ(zurek.name, "\xbd" "urek \x98l\xa5ski");  // code page 852
  EXPECT_EQ(zurek.vat, 1);
  EXPECT_EQ(zurek.group, 4);
  EXPECT_EQ(zurek.barcode, "5901234123457");
  EXPECT_EQ(zurek.price, 799);
  EXPECT_EQ(state.goods.at(2).group, 1);  // no group given
  EXPECT_TRUE(state.goods.at(90).package);
  EXPECT_EQ(state.codes.at(1), (Texts{"0000000000123", "5900000000017"}));
  EXPECT_EQ(state.linked.at(1), 90u);
}

TEST_F(ElzabEndToEnd, ARegisterThatAlwaysAnswersNakGetsTenCalls) {
  script("ZBPTowar 24 *\n");
  runOperation(op::kSend, goodsXml(1, 'T', 1, "Chleb", "4.50") + goodsXml(2, 'T', 2, "Bulka", "0.50"));
  EXPECT_EQ(winipCalls(), Texts(10, "ZBPTowar 24"));
  EXPECT_EQ(messagesWithGoods(), Texts{"E|" + kNak});  // without goods
  EXPECT_EQ(status().type, "E");
  EXPECT_TRUE(acceptedIds().empty());
  EXPECT_TRUE(device().goods.empty());

  script("ZBPTowar 24 2\n");  // a NAK twice, then the register takes it
  runOperation(op::kSend, goodsXml(1, 'T', 1, "Chleb", "4.50"));
  EXPECT_EQ(winipCalls(), (Texts{"ZBPTowar 24", "ZBPTowar 24", "ZBPTowar 0", "KTBarkod 0", "KWiaz 0"}));
  EXPECT_EQ(status().type, "OK");
  EXPECT_EQ(device().goods.size(), 1u);
}

TEST_F(ElzabEndToEnd, NotAvailableOnDeletingCodesStopsTheCodeCallsSilently) {
  script("KTBarkod 25\n");
  runOperation(op::kSend, goodsXml(1, 'T', 1, "Chleb", "4.50", 0, "<DK>11</DK>") +
                              goodsXml(2, 'T', 2, "Bulka", "0.50", 0, "<DK>22</DK>"));
  EXPECT_EQ(winipCalls(), (Texts{"ZBPTowar 0", "KTBarkod 25", "KWiaz 0", "ZBPTowar 0", "KWiaz 0"}));
  EXPECT_TRUE(messages().empty());
  EXPECT_EQ(status().type, "OK");
  EXPECT_EQ(acceptedIds(), (Texts{"1", "2"}));

  // A register of an older program: neither codes nor links, and no word about it.
  sim::ElzabRegister older;
  older.extraCodes = false;
  older.links = false;
  setDevice(older);
  runOperation(op::kSend, goodsXml(1, 'T', 1, "Chleb", "4.50", 0, "<DK>11</DK><KO>9</KO>") +
                              goodsXml(2, 'T', 2, "Bulka", "0.50", 0, "<DK>22</DK>"));
  EXPECT_EQ(winipCalls(), (Texts{"ZBPTowar 0", "KTBarkod 25", "KWiaz 25", "ZBPTowar 0"}));
  EXPECT_EQ(status().type, "OK");
}

TEST_F(ElzabEndToEnd, ARefusedGoodsIsReportedAndSendingGoesOn) {
  script("ZBPTowar 0 1\nZBPTowar 221 1\n");
  runOperation(op::kSend, goodsXml(1, 'T', 1, "Chleb", "4.50") + goodsXml(2, 'T', 2, "Bulka", "0.50") +
                              goodsXml(3, 'T', 3, "Mleko", "2.99", 9 /* no such VAT rate */) +
                              goodsXml(4, 'T', 4, "Jogurt", "1.99"));
  EXPECT_EQ(messagesWithGoods(), (Texts{"W|B\xb3\xb9" "d nr 221: Numer PLU zajety przez inny towar.|2",
                                        "W|B\xb3\xb9" "d nr 103: Blad w stawce podatkowej towaru.|3"}));
  EXPECT_EQ(status().type, "W");
  EXPECT_EQ(acceptedIds(), (Texts{"1", "4"}));
  const sim::ElzabRegister state = device();
  EXPECT_EQ(state.goods.size(), 2u);
  EXPECT_EQ(state.goods.count(4), 1u);
}

TEST_F(ElzabEndToEnd, ACommunicationErrorEndsSending) {
  script("ZBPTowar 0 1\nZBPTowar 20 1\n");
  runOperation(op::kSend, goodsXml(1, 'T', 1, "Chleb", "4.50") + goodsXml(2, 'T', 2, "Bulka", "0.50") +
                              goodsXml(3, 'T', 3, "Mleko", "2.99"));
  EXPECT_EQ(messagesWithGoods(), Texts{"E|B\xb3\xb9" "d nr 20: Timeout nadawania.|2"});
  EXPECT_EQ(status().type, "E");
  EXPECT_EQ(device().goods.size(), 1u);
}

TEST_F(ElzabEndToEnd, AConfigurationTheLibraryCannotUseRefusesTheLoad) {
  struct Case {
    const char* what;
    std::function<void(SUConfig&)> change;
    std::string message;
  };
  const Case cases[] = {
      {"COM5", [](SUConfig& c) { dob::plugin::storeText(c.port, "COM5"); },
       "Nieprawid\xb3owa nazwa portu szeregowego. Dopuszczalne warto\x9c" "ci to COM1-COM4."},
      {"38400", [](SUConfig& c) { c.speed = 38400; },
       "Nieprawid\xb3owa pr\xea" "dko\x9c\xe6 transmisji. Dopuszczalne warto\x9c" "ci to 9600, 19200 lub 28800."},
  };
  for (const Case& c : cases) {
    setDefaultConfig(m_config);
    c.change(m_config);
    runOperation(op::kConnectionTest);
    EXPECT_EQ(messages(), Texts{c.message}) << c.what;
    EXPECT_EQ(status().type, "E") << c.what;
    EXPECT_TRUE(winipCalls().empty()) << c.what;

    runOperation("Konfiguracja");  // the dialog's operation still runs
    EXPECT_EQ(messages(), Texts{"Okno konfiguracji nie mo\xbf" "e by\xe6 wy\x9cwietlone; zachowano bie\xbf\xb9" "ce "
                                "ustawienia."})
        << c.what;
    EXPECT_NE(status().type, "E") << c.what;
  }
}

TEST_F(ElzabEndToEnd, APriceChangeSkipsGoodsTheRegisterDoesNotHave) {
  sim::ElzabRegister state;
  state.goods[1] = registerGoods("Chleb", 450);
  state.goods[1].vat = 2;
  state.goods[1].barcode = "0000000000042";
  state.goods[90] = registerGoods("Butelka", 50, true);
  setDevice(state);
  runOperation(op::kPriceChange, "<Towar><Id>1</Id><Ty>T</Ty><KP>1</KP><Ce>4.99</Ce></Towar>\r\n"
                                 "<Towar><Id>2</Id><Ty>T</Ty><KP>77</KP><Ce>1.00</Ce></Towar>\r\n"
                                 "<Towar><Id>3</Id><Ty>O</Ty><KP>90</KP><Ce>0.60</Ce></Towar>\r\n");
  EXPECT_EQ(winipCalls(), (Texts{"TowarMax 0", "ZCTowar 0", "ZCTowar 0"}));
  EXPECT_EQ(messagesWithGoods(), Texts{"W|" + kNotProgrammed + "|2"});
  EXPECT_EQ(acceptedIds(), (Texts{"3", "1"}));
  // The price line carries the register's own data: name, VAT, bar code.
  EXPECT_EQ(m_folder.read("EZB_IN.TXT"),
            "#1\r\n#\r\n#\r\n$1\tChleb              \t2\t1\t3\t0\t0\t0000000000042\t499\t0\r\n");
  const sim::ElzabRegister after = device();
  EXPECT_EQ(after.goods.at(1).price, 499);
  EXPECT_EQ(after.goods.at(90).price, 60);
  EXPECT_EQ(after.goods.size(), 2u);
}

TEST_F(ElzabEndToEnd, DeletionKeepsTheCodesAndLinksOfGoodsTheRegisterKeeps) {
  sim::ElzabRegister state;
  state.goods[1] = registerGoods("Chleb", 450);
  state.goods[2] = registerGoods("Mleko", 299);
  state.goods[2].sold = {1000, 299};  // sold today: the register refuses to delete it
  state.goods[3] = registerGoods("Ser", 1999);
  state.goods[90] = registerGoods("Butelka", 50, true);
  for (uint32_t plu : {1u, 2u, 3u}) {
    state.codes[plu] = {"000000000000" + std::to_string(plu)};
    state.linked[plu] = 90;
  }
  setDevice(state);
  runOperation(op::kDelete, pluXml(11, 1) + pluXml(12, 2) + pluXml(13, 3));
  EXPECT_EQ(winipCalls(), (Texts{"KTowar 0", "KTBarkod 0", "KWiaz 0", "KTowar 209"}));
  EXPECT_EQ(messagesWithGoods(),
            Texts{"W|B\xb3\xb9" "d nr 209: Towar do skasowania lub zastapienia ma niezerowa sprzedaz lub zwroty "
                  "jezeli jest opakowaniem.|12"});
  EXPECT_EQ(acceptedIds(), Texts{"11"});
  const sim::ElzabRegister after = device();
  EXPECT_EQ(after.goods.count(1), 0u);
  EXPECT_EQ(after.goods.count(3), 1u);
  EXPECT_EQ(after.codes.count(1), 0u);
  EXPECT_EQ(after.codes.count(2), 1u);
  EXPECT_EQ(after.linked.count(2), 1u);
  EXPECT_EQ(after.linked.count(3), 1u);

  // A goods the register does not hold (202): nothing refused it, so it is confirmed and named as not held, its
  // codes and links go, and the deletion goes on with the next goods.
  runOperation(op::kDelete, pluXml(14, 1) + pluXml(15, 3));
  EXPECT_EQ(winipCalls(), (Texts{"KTowar 202", "KTBarkod 0", "KWiaz 0", "KTowar 0", "KTBarkod 0", "KWiaz 0"}));
  EXPECT_EQ(device().goods.count(3), 0u);
  EXPECT_EQ(messagesWithGoods(), Texts{"I|" + std::string(dob::plugin::kGoodsNotHeldText) + "|14"});
  EXPECT_EQ(acceptedIds(), (Texts{"14", "15"}));
  EXPECT_EQ(status().type, "I");
}

TEST_F(ElzabEndToEnd, DeletingAllGoods) {
  sim::ElzabRegister state;
  state.goods[1] = registerGoods("Chleb", 450);
  state.goods[1].sold = {1000, 450};
  state.goods[90] = registerGoods("Butelka", 50, true);
  state.codes[1] = {"0000000000011"};
  setDevice(state);
  runOperation(op::kDeleteAll);
  EXPECT_EQ(winipCalls(), (Texts{"KDBarMax 0", "KTowMax 209"}));
  EXPECT_EQ(status().type, "W");
  EXPECT_EQ(device().goods.size(), 2u);

  state.goods[1].sold = {};
  setDevice(state);
  runOperation(op::kDeleteAll);
  EXPECT_EQ(status().type, "OK");
  EXPECT_TRUE(device().goods.empty());
  EXPECT_TRUE(device().codes.empty());
}

TEST_F(ElzabEndToEnd, ImportBringsGoodsWithTheirLinksAndCodes) {
  sim::ElzabRegister state;
  state.goods[1] = registerGoods("\xbd" "urek", 799);
  state.goods[1].barcode = "0000000000123";
  state.goods[1].vat = 1;
  state.goods[1].group = 7;
  state.goods[1].unit = 2;
  state.goods[2] = registerGoods("Chleb", 450);
  state.goods[90] = registerGoods("Butelka", 50, true);
  state.codes[1] = {"0005900000017", "5901234123457"};
  state.linked[1] = 90;
  setDevice(state);
  runOperation(op::kImport);
  EXPECT_EQ(status().type, "OK");
  EXPECT_EQ(winipCalls(), (Texts{"TowarMax 0", "OWiaz 0", "ODBarkod 0"}));
  const std::string results = this->results();
  EXPECT_NE(results.find("<Towar><Ty>T</Ty><KP>1</KP><KK>123</KK><DK>5900000017</DK><DK>5901234123457</DK>"
                         "<KO>90</KO><Na>\xaf" "urek</Na><Ce id=\"1\">7.99</Ce><Va>1</Va><Gr>7</Gr><JM>2</JM></Towar>"),
            std::string::npos)
      << results;
  EXPECT_NE(results.find("<Towar><Ty>T</Ty><KP>2</KP><Na>Chleb</Na><Ce id=\"1\">4.5</Ce><Va>0</Va><Gr>1</Gr>"
                         "<JM>0</JM></Towar>"),
            std::string::npos);
  EXPECT_NE(results.find("<Towar><Ty>O</Ty><KP>90</KP><Na>Butelka</Na>"), std::string::npos);

  // Without the link and code functions the goods still come.
  state.extraCodes = false;
  state.links = false;
  setDevice(state);
  runOperation(op::kImport);
  EXPECT_EQ(status().type, "OK");
  EXPECT_EQ(winipCalls(), (Texts{"TowarMax 0", "OWiaz 25", "ODBarkod 25"}));
  EXPECT_EQ(elementTexts(this->results(), "KP"), (Texts{"1", "2", "90"}));
  EXPECT_TRUE(elementTexts(this->results(), "DK").empty());
}

TEST_F(ElzabEndToEnd, ALibraryThatWritesNoOutputFails) {
  sim::ElzabRegister state;
  state.goods[1] = registerGoods("Chleb", 450);
  state.goods[90] = registerGoods("Butelka", 50, true);
  state.linked[1] = 90;
  setDevice(state);
  runOperation(op::kImport);  // leaves the links in EZB_OUT.TXT
  EXPECT_EQ(status().type, "OK");

  script("TowarMax idle\n");
  runOperation(op::kImport);
  EXPECT_EQ(messages(), Texts{"Brak pliku EZB_OUT.TXT"});
  EXPECT_EQ(status().type, "E");
  EXPECT_TRUE(elementTexts(results(), "KP").empty());
}

sim::ElzabRegister registerWithSales() {
  sim::ElzabRegister state;
  state.goods[1] = registerGoods("Chleb", 450);
  state.goods[3] = registerGoods("Ser", 2990);
  state.goods[10] = registerGoods("Butelka", 50, true);
  state.goods[11] = registerGoods("Skrzynka", 1200, true);
  state.sell(1, 3000, 1350);
  state.sell(3, 1500, 4485);
  state.sell(10, 2000, 100);
  state.takeBack(10, 1000, 50);
  return state;
}

TEST_F(ElzabEndToEnd, SalesAreReadAndThePeriodClosed) {
  setDevice(registerWithSales());
  runOperation(op::kSalesRead);
  EXPECT_EQ(statusText(), "OK|" + kSalesCleared);
  EXPECT_EQ(winipCalls(), (Texts{"OSpOpMax 0", "ZDataAkt 0"}));
  const std::string results = this->results();
  const Texts turnovers = elementTexts(results, "IdUF");
  EXPECT_EQ(turnovers, (Texts{"10", "1", "3", "10"}));  // returns first, then sales
  EXPECT_EQ(elementTexts(results, "Typ"), (Texts{"O", "T", "T", "O"}));
  EXPECT_EQ(elementTexts(results, "Warto\x9c\xe6"), (Texts{"-0.5", "13.5", "44.85", "1"}));
  EXPECT_EQ(elementTexts(results, "Ilo\x9c\xe6"), (Texts{"-1", "3", "1.5", "2"}));
  const sim::ElzabRegister after = device();
  EXPECT_EQ(after.period, 2);
  EXPECT_FALSE(after.goods.at(1).hasSales());
  // Closing the period tells nothing of what it cleared: the moment from the read to it is named.
  const Texts named = messagesWithGoods();
  ASSERT_EQ(named.size(), 1u);
  dob::plugin::expectBlindMoment(named[0]);

  runOperation(op::kSalesRead);  // the sales came once
  EXPECT_TRUE(elementTexts(this->results(), "IdUF").empty());
}

// Closing the period clears whatever the counters hold when it comes and answers only whether it did: a sale rung up
// between the read of the counters and the closing is cleared with the rest, and nothing the register answers tells
// of it. The read hands over what it read, ends as a clean read does, and names the moment once, saying to compare
// with the register's own report.
TEST_F(ElzabEndToEnd, ASaleRungBetweenTheReadAndTheClosingIsClearedAndTheReadNamesTheMoment) {
  setDevice(registerWithSales());
  m_folder.write(sim::kFaultFile, "sell ZDataAkt 1 3 1000 2990\n");
  runOperation(op::kSalesRead);
  EXPECT_EQ(elementTexts(results(), "Warto\x9c\xe6"), (Texts{"-0.5", "13.5", "44.85", "1"}));  // what it read
  EXPECT_EQ(statusText(), "OK|" + kSalesCleared);  // a clean read's status
  EXPECT_EQ(m_folder.read(sim::kFaultFile), "");    // the sale was rung up as the closing came
  EXPECT_FALSE(device().goods.at(3).hasSales());    // the sale with the rest, handed over by no read
  const Texts named = messagesWithGoods();
  ASSERT_EQ(named.size(), 1u);
  dob::plugin::expectBlindMoment(named[0]);
  runOperation(op::kSalesRead);
  EXPECT_TRUE(elementTexts(results(), "IdUF").empty());
}

// The sale at the till comes before the closing call reaches the register, not in place of it: where the register
// refuses to close the period, the sale stands in its counters beside what the read found.
TEST_F(ElzabEndToEnd, ASaleRungAsTheClosingComesIsInTheRegisterBeforeTheClosingReachesIt) {
  setDevice(registerWithSales());
  m_folder.write(sim::kFaultFile, "sell ZDataAkt 1 3 1000 2990\n");
  script("ZDataAkt 24\n");
  runOperation(op::kSalesRead);
  EXPECT_EQ(statusText(), "E|" + kNak + " " + kSalesKept);
  EXPECT_EQ(m_folder.read(sim::kFaultFile), "");
  const sim::ElzabRegister after = device();
  EXPECT_EQ(after.period, 1);
  EXPECT_EQ(after.goods.at(3).sold.quantity, 2500);  // 1500 read, 1000 rung up at the till
  EXPECT_EQ(after.goods.at(3).sold.value, 7475);
}

// A read killed before the period was closed, or after it, before its report: the next read hands over what the
// closing cleared (the clearing journal holds it, the counters no longer do) or what the register still holds, each
// sale once. What the next run says of the closing's moment, which the killed read never said, is on the disk once the
// period may be closed.
TEST_F(ElzabEndToEnd, AReadKilledAroundTheClosingOfThePeriodLosesNothing) {
  namespace words = dob::schemas::readwords;
  for (const char* step : {"devbase:results-closed", "plugin:period-closed"}) {
    SCOPED_TRACE(step);
    setDevice(registerWithSales());
    const std::vector<uint8_t> config = dob::plugin::configFileContent(dob::plugin::recordBytes(m_config));
    m_folder.write(dob::plugin::kConfigFileName, std::string(config.begin(), config.end()));
    EXPECT_EQ(runKilledAt(step, devprogram_test::dataFile(op::kSalesRead, "", kModel)), 128 + 9);
    const std::optional<words::Moment> moment =
        words::momentOf(dob::os::readLineJournal(m_folder.path() / words::kMomentFile));
    ASSERT_EQ(moment.has_value(), std::string(step) == "plugin:period-closed");  // left before the closing
    if (moment) {
      ASSERT_EQ(moment->messages.size(), 1u);
      EXPECT_EQ(moment->messages[0].text.rfind(dob::plugin::kClearingWindowStart.substr(0, 40), 0), 0u);
    }
    winipCalls();
    runOperation(op::kSalesRead);
    EXPECT_EQ(statusText(), "OK|" + kSalesCleared);
    Texts values = elementTexts(this->results(), "Warto\x9c\xe6");
    std::sort(values.begin(), values.end());
    EXPECT_EQ(values, (Texts{"-0.5", "1", "13.5", "44.85"}));
    EXPECT_FALSE(device().goods.at(1).hasSales());
    EXPECT_FALSE(m_folder.exists("zerowanie_sprzedazy.txt"));
  }
}

TEST_F(ElzabEndToEnd, SalesStayInTheRegisterWhenThePeriodIsNotClosed) {
  struct Case {
    const char* script;
    Texts calls;
    std::string status;
  };
  const Case cases[] = {
      {"ZDataAkt 24\n", {"OSpOpMax 0", "ZDataAkt 24"}, "E|" + kNak + " " + kSalesKept},
      {"ZDataAkt 25\n", {"OSpOpMax 0", "ZDataAkt 25"},
       "E|B\xb3\xb9" "d nr 25: Rozkaz niedostepny w tej wersji programu kasy. " + kSalesKept},
      {"OSpOpMax 21\n", {"OSpOpMax 21"}, "E|B\xb3\xb9" "d nr 21: Timeout odbierania. " + kSalesKept},
  };
  for (const Case& c : cases) {
    setDevice(registerWithSales());
    script(c.script);
    runOperation(op::kSalesRead);
    EXPECT_EQ(winipCalls(), c.calls) << c.script;
    EXPECT_EQ(statusText(), c.status) << c.script;
    const sim::ElzabRegister after = device();
    EXPECT_EQ(after.period, 1) << c.script;
    EXPECT_TRUE(after.goods.at(1).hasSales()) << c.script;
  }
}

TEST_F(ElzabEndToEnd, TheModemSessionFramesTheOperation) {
  sim::ElzabRegister state;
  state.modemPassword = "tajne";
  setDevice(state);
  m_config.modemEnabled = 1;
  m_config.connectorGroup = 5;
  dob::plugin::storeText(m_config.phoneNumber, "0221234567");
  dob::plugin::storeText(m_config.modemPassword, scramblePassword("tajne"), 49);
  runOperation(op::kConnectionTest);
  EXPECT_EQ(status().type, "OK");
  EXPECT_EQ(winipCalls(), (Texts{"ModStart 0", "OBajty 0", "ModStop 0"}));
  EXPECT_FALSE(m_folder.exists("KONFIG.TXT"));  // it held the password only for the run
  EXPECT_TRUE(m_folder.exists("MODKONF.TXT"));
  EXPECT_FALSE(device().modemSession);

  dob::plugin::storeText(m_config.modemPassword, scramblePassword("zle"), 49);
  runOperation(op::kConnectionTest);
  EXPECT_EQ(winipCalls(), Texts{"ModStart 39"});
  EXPECT_EQ(messages(), Texts{"B\xb3\xb9" "d nr 39: Brak autoryzacji dla modemu kasowego."});
  EXPECT_EQ(status().type, "E");
  EXPECT_FALSE(m_folder.exists("KONFIG.TXT"));
}

TEST_F(ElzabEndToEnd, AnMpx4sIsSwitchedBeforeTheLibraryRuns) {
  dob::sim::Mpx4sSwitch mux;
  dob::sim::Simulator simulator(mux);
  simulator.start();
  ASSERT_EQ(dob::serial::storePortPath("COM2", simulator.portName()), ERROR_SUCCESS);
  dob::os::resetRegistryStore();
  dob::plugin::storeText(m_config.port, "COM2");
  m_config.muxEnabled = 1;
  m_config.muxType = 4;
  m_config.muxChannel = 3;
  runOperation(op::kConnectionTest);
  EXPECT_EQ(status().type, "OK");
  EXPECT_TRUE(simulator.journal().waitForReceived(4, std::chrono::seconds(10)));
  simulator.stop();  // every byte received is handed to the switch
  EXPECT_EQ(mux.channel(), 3u);
  EXPECT_EQ(m_folder.read("KONFIG.TXT"), "$1\tCOM2:9600:MUX0:1\t3");
}

// Goods at the limits of the register's fields: each lands exactly as sent, or is refused with a warning naming
// the goods (the register's status text, or the field the plug-in does not send) while the goods after it lands.
using FieldLimitRow = dob::plugin::FieldRefusalRow<sim::Goods>;  // the refusal: the warning's text
const dob::plugin::LimitGoods limitGoods{"<Va>0</Va><JM>0</JM>"};

std::string registerRefusal(int status, const std::string& text) {
  return "B\xb3\xb9" "d nr " + std::to_string(status) + ": " + text;
}

const std::string kLongestName = "\xa5\xc6\xca\xa3\xd1\xd3\x8c\x8f\xaf\xb9\xe6\xea\xb3\xf1\xf3\x9c\x9f\xbf" "A";

class ElzabFieldLimits : public ElzabEndToEnd, public ::testing::WithParamInterface<FieldLimitRow> {};

TEST_P(ElzabFieldLimits, LandExactlyOrAreRefusedNamingTheGoods) {
  const FieldLimitRow& row = GetParam();
  const uint32_t plu = static_cast<uint32_t>(std::stoul(row.fields.substr(row.fields.find("<KP>") + 4)));
  runOperation(op::kSend, "<Towar><Id>1</Id>" + row.fields + "</Towar>\r\n" + goodsXml(2, 'T', 2, "Nastepny", "4.50"));
  const sim::ElzabRegister state = device();
  ASSERT_EQ(state.goods.count(2), 1u) << row.what;
  EXPECT_EQ(state.goods.at(2).name, "Nastepny") << row.what;
  if (!row.refusal.empty()) {
    EXPECT_EQ(state.goods.count(plu), 0u) << row.what;
    EXPECT_EQ(messagesWithGoods(), Texts{"W|" + row.refusal + "|1"}) << row.what;
    EXPECT_EQ(acceptedIds(), Texts{"2"}) << row.what;
    EXPECT_EQ(status().type, "W") << row.what;
    return;
  }
  ASSERT_EQ(state.goods.count(plu), 1u) << row.what;
  if (row.check != nullptr) row.check(state.goods.at(plu));
  EXPECT_TRUE(messages().empty()) << row.what;
  EXPECT_EQ(acceptedIds(), (Texts{"1", "2"})) << row.what;
  EXPECT_EQ(status().type, "OK") << row.what;
}

INSTANTIATE_TEST_SUITE_P(
    Elzab, ElzabFieldLimits,
    ::testing::Values(
        FieldLimitRow{"PLU 1", limitGoods(1), ""},
        FieldLimitRow{"PLU 99999", limitGoods(99999), ""},
        FieldLimitRow{"PLU 100000", limitGoods(100000), registerRefusal(201, "Niepoprawny numer PLU.")},
        FieldLimitRow{"price 0", limitGoods(5, "Towar", "0.00"), "",
                      [](const sim::Goods& g) { EXPECT_EQ(g.price, 0); }},
        FieldLimitRow{"price 99999.99", limitGoods(5, "Towar", "99999.99"), "",
                      [](const sim::Goods& g) { EXPECT_EQ(g.price, 9999999); }},
        FieldLimitRow{"price 100000.00", limitGoods(5, "Towar", "100000.00"), registerRefusal(109, "Za duza cena.")},
        FieldLimitRow{"VAT 6", limitGoods(5, "Towar", "1.99", "<Va>6</Va><JM>0</JM>"), "",
                      [](const sim::Goods& g) { EXPECT_EQ(g.vat, 6); }},
        FieldLimitRow{"VAT 7", limitGoods(5, "Towar", "1.99", "<Va>7</Va><JM>0</JM>"),
                      registerRefusal(103, "Blad w stawce podatkowej towaru.")},
        FieldLimitRow{"group 99", limitGoods(5, "Towar", "1.99", "<Va>0</Va><JM>0</JM><Gr>99</Gr>"), "",
                      [](const sim::Goods& g) { EXPECT_EQ(g.group, 99); }},
        FieldLimitRow{"group 100", limitGoods(5, "Towar", "1.99", "<Va>0</Va><JM>0</JM><Gr>100</Gr>"),
                      registerRefusal(105, "Blad w numerze grupy towarowej.")},
        FieldLimitRow{"unit 3", limitGoods(5, "Towar", "1.99", "<Va>0</Va><JM>3</JM>"), "",
                      [](const sim::Goods& g) { EXPECT_EQ(g.unit, 3); }},
        FieldLimitRow{"unit 4", limitGoods(5, "Towar", "1.99", "<Va>0</Va><JM>4</JM>"),
                      registerRefusal(110, "Blad w jednostce miary.")},
        FieldLimitRow{"bar code of 13 digits",
                      limitGoods(5, "Towar", "1.99", "<Va>0</Va><JM>0</JM><KK>5901234123457</KK>"), "",
                      [](const sim::Goods& g) { EXPECT_EQ(g.barcode, "5901234123457"); }},
        FieldLimitRow{"bar code of 14 digits",
                      limitGoods(5, "Towar", "1.99", "<Va>0</Va><JM>0</JM><KK>59012341234570</KK>"),
                      registerRefusal(108, "Za duzy kod kreskowy.")},
        FieldLimitRow{"empty name", limitGoods(5, ""), registerRefusal(102, "Blad w nazwie towaru.")},
        FieldLimitRow{"longest name", limitGoods(5, kLongestName), "",
                      [](const sim::Goods& g) { EXPECT_EQ(g.name, dob::text::cp1250ToCp852(kLongestName)); }}),
    dob::plugin::RowNameFromWhat{});

// A name longer than the register's 19 characters is sent cut to them: the goods is confirmed and a warning names
// it, the limit, what the register holds and what was left out; a character held otherwise is named only in the
// part sent. The goods after it is sent as well.
class ElzabCutNames : public ElzabEndToEnd, public ::testing::WithParamInterface<dob::plugin::CutNameRow> {};

TEST_P(ElzabCutNames, AreSentCutAndNamed) {
  const dob::plugin::CutNameRow& row = GetParam();
  runOperation(op::kSend, "<Towar><Id>1</Id>" + limitGoods(5, row.name) + "</Towar>\r\n" +
                              goodsXml(2, 'T', 2, "Nastepny", "4.50"));
  const sim::ElzabRegister state = device();
  ASSERT_EQ(state.goods.count(5), 1u);
  EXPECT_EQ(state.goods.at(5).name, dob::text::cp1250ToCp852(row.held));
  ASSERT_EQ(state.goods.count(2), 1u);
  EXPECT_EQ(acceptedIds(), (Texts{"1", "2"}));
  EXPECT_EQ(messagesWithGoods(), dob::plugin::cutNameMessages(row, 5, 1, kNameWidth));
  EXPECT_EQ(status().type, row.cut || row.change ? "W" : "OK");
}

INSTANTIATE_TEST_SUITE_P(Elzab, ElzabCutNames, ::testing::ValuesIn(dob::plugin::cutNameRows(kNameWidth)),
                         dob::plugin::RowNameFromWhat{});

// A name with a character code page 852 lacks (held as '?') or a control byte (held as a space) is sent all the
// same: the goods is confirmed and a warning names it, the first such character and what the register holds. A
// character both code pages have lands as it is.
TEST_F(ElzabEndToEnd, ANameTheRegisterHoldsOtherwiseIsSentWithAWarning) {
  using dob::plugin::Landing;
  using dob::plugin::NameChange;
  const dob::plugin::ChangedNameRow rows[] = {
      {"the euro sign", "Cena w \x80", "Cena w ?", NameChange{8, 0x80, Landing::as('?')}},
      {"a tab", "Ser\tgouda", "Ser gouda", NameChange{4, '\t', Landing::as(' ')}},
      {"an accented e", "Caf\xe9", dob::text::cp1250ToCp852("Caf\xe9"), std::nullopt},
  };
  for (const dob::plugin::ChangedNameRow& row : rows) {
    SCOPED_TRACE(row.what);
    runOperation(op::kSend, "<Towar><Id>1</Id>" + limitGoods(5, row.name) + "</Towar>\r\n");
    const sim::ElzabRegister state = device();
    ASSERT_EQ(state.goods.count(5), 1u);
    EXPECT_EQ(state.goods.at(5).name, row.held);
    EXPECT_EQ(acceptedIds(), Texts{"1"});
    EXPECT_EQ(messagesWithGoods(), dob::plugin::changedNameMessages(row, 5, 1));
    EXPECT_EQ(status().type, row.change ? "W" : "OK");
  }
}

}  // namespace
}  // namespace plugelzab
