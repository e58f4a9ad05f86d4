// End to end: the device program loads plugposnetmobile for a data file and talks over a pseudo-terminal
// to the simulated register; the register's records and counters, the result file and the report are
// checked afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>

#include "devprogram/tests/runner.h"
#include "platform/os/tests/scopedenvironment.h"
#include "platform/text/format.h"
#include "plugins/posnetmobile/config.h"
#include "plugins/posnetmobile/protocol.h"
#include "plugins/skeleton/configfile.h"
#include "plugins/skeleton/tests/fieldlimits.h"
#include "plugins/skeleton/tests/saleswindow.h"
#include "plugins/skeleton/changedname.h"
#include "plugins/skeleton/refusedgoods.h"
#include "plugins/skeleton/saleshandover.h"
#include "plugins/skeleton/skippedgoods.h"
#include "simulators/common/simulator.h"
#include "simulators/posnetmobile/mobile.h"

namespace plugposnetmobile {
namespace {

namespace sim = dob::sim::posnetmobile;
using Texts = std::vector<std::string>;

// Written into the data file's idModelu attribute.
constexpr const char* kModel = "devbase_PosnetMobile";
// The operation names that runOperation puts in the data file's operacja attribute.
const std::string kSend = "Przesy\xb3" "anieTowar\xf3w";
const std::string kReprice = "ZmianaCenTowar\xf3w";
const std::string kDelete = "UsuwanieTowar\xf3w";
const std::string kDeleteAll = "UsuwanieWszystkichTowar\xf3w";
const std::string kImport = "ImportTowar\xf3w";
const std::string kSalesRead = "Odbi\xf3rSprzeda\xbfy";
const std::string kSalesClear = "UsuwanieSprzeda\xbfy";
const std::string kConnectionTest = "Sprawdzenie" "Po\xb3\xb9" "czenia";

// kSalesKept carries the ". " that joins it to an error text in the status, as in "E|Brak papieru"
// + kSalesKept.
const std::string kSalesCleared = dob::plugin::kSalesClearedText;
const std::string kSalesKept = std::string(". ") + dob::plugin::kSalesKeptText;
// The warnings that the sending test expects for goods left out: the group missing, the name not
// unique and the packaging missing.
const std::string kGroupMissing = "Niezaprogramowana w kasie grupa towarowa - towar zosta\xb3 odrzucony";
const std::string kNonUnique = "Towar o nieunikalnej nazwie nie zosta\xb3 przes\xb3" "any";
const std::string kPackagingMissing = "Opakowanie zwi\xb9zane z towarem nie istnieje - towar zosta\xb3 odrzucony";

// Converts the way the plug-in converts for the register, so expected names compare with the bytes
// the simulator holds.
std::string mazovia(const std::string& text) { return internal2dev(text, posnetMobileEncoding(), text.size()); }

// One goods element of the data file: its Id first, then the given fields, ended by CRLF.
std::string goodsXml(int id, const std::string& fields) {
  return "<Towar><Id>" + std::to_string(id) + "</Id>" + fields + "</Towar>\r\n";
}

// The record numbers in the simulator's order, for comparing what the register holds.
std::vector<int> numbersOf(const std::vector<sim::Goods>& goods) {
  std::vector<int> numbers;
  for (const sim::Goods& record : goods) numbers.push_back(record.number);
  return numbers;
}

std::vector<int> numbersOf(const std::vector<sim::Packaging>& packaging) {
  std::vector<int> numbers;
  for (const sim::Packaging& record : packaging) numbers.push_back(record.number);
  return numbers;
}

// The simulator starts before each test. m_register keeps its records until a test resets it.
class PosnetMobileEndToEnd : public devprogram_test::DeviceProgramRun {
protected:
  void SetUp() override { m_simulator.start(); }

  // The configuration file is written again on every run, so a change of m_port or m_binaryDump
  // made between runs takes effect. The data file always names goods by KodPLU.
  void runOperation(const std::string& operation, const std::string& goods = "") {
    const std::string data = "<?xml version=\"1.0\" encoding=\"windows-1250\"?>\r\n<Dane xmlns=\"" +
                             devprogram_test::kNamespace + "\" operacja=\"" + operation + "\" idModelu=\"" + kModel +
                             "\" idTowaru=\"KodPLU\">\r\n" + goods + "</Dane>\r\n";
    m_folder.write(dob::plugin::kConfigFileName, configFile());
    run(data);
    expectComplete();
  }

  // config{} is zeroed and strncpy copies at most size - 1 bytes, so the port name always keeps
  // its terminating zero.
  std::string configFile() const {
    SUConfig config{};
    setDefaultConfig(config);
    const std::string port = m_port.empty() ? m_simulator.portName() : m_port;
    std::strncpy(config.port, port.c_str(), sizeof config.port - 1);
    config.binaryDump = m_binaryDump ? 1 : 0;
    const std::vector<uint8_t> bytes = dob::plugin::configFileContent(dob::plugin::recordBytes(config));
    return std::string(bytes.begin(), bytes.end());
  }

  // The status type, followed by "|" and the first text when there is one, for example "OK|…" or
  // just "W".
  std::string statusLine() const {
    const devprogram_test::Status s = status();
    return s.type + (s.text.empty() ? "" : "|" + s.text[0]);
  }

  // With these sales the read gives packaging 1 as 3 issued for 1.5 and 2 returned for -1, goods 1
  // as 2 for 9, and goods 3 as 0.5 for 14.95. Quantities are in thousandths and values in
  // hundredths; the packaging quantity is the value over the price of 50.
  void stockSales() {
    m_register.program(sim::Packaging{1, "Butelka", 50});
    m_register.program(sim::Goods{1, "Chleb", "0", 450});
    m_register.program(sim::Goods{3, "Ser", "0", 2990});
    m_register.sell(1, 2000, 900);
    m_register.sell(3, 500, 1495);
    m_register.sellPackaging(1, 150, 100);
  }
  // True only when every goods counter and every packaging counter is zero.
  bool salesCleared() const {
    for (const sim::Goods& goods : m_register.goods()) {
      if (goods.quantity != 0 || goods.value != 0) return false;
    }
    for (const sim::Packaging& packaging : m_register.packaging()) {
      if (packaging.issued != 0 || packaging.returned != 0) return false;
    }
    return true;
  }

  // Declared before m_simulator, which is built on it, so it exists when the simulator is
  // constructed.
  sim::PosnetMobile m_register;
  dob::sim::Simulator m_simulator{m_register};
  bool m_binaryDump = false;
  std::string m_port;  // the simulator's when empty
};

// A refusal with an error code still proves the connection and gives OK, and so does a reply with
// a wrong check. A reply carrying an extra byte is a bad answer and gives status E.
TEST_F(PosnetMobileEndToEnd, ConnectionTest) {
  runOperation(kConnectionTest);
  EXPECT_EQ(statusLine(), "OK|Po\xb3\xb9" "czenie jest prawid\xb3owe");
  m_register.refuseNext("$s", 12);  // an error code is an answer as well
  runOperation(kConnectionTest);
  EXPECT_EQ(status().type, "OK");
  m_simulator.faultNextReply(dob::sim::Fault::badCheck());  // the reply's check is not verified
  runOperation(kConnectionTest);
  EXPECT_EQ(status().type, "OK");
  m_simulator.faultNextReply(dob::sim::Fault::extraBytes({'x'}, true));
  runOperation(kConnectionTest);
  EXPECT_EQ(messages(), Texts{"Odebrano nieprawid\xb3owe dane z urz\xb9" "dzenia"});
  EXPECT_EQ(status().type, "E");
}

// The port cannot be opened, so the operation is refused with a message that names the port.
TEST_F(PosnetMobileEndToEnd, AMissingPortRefusesTheLoad) {
  m_port = "/dev/posnetmobile-not-here";
  runOperation(kConnectionTest);
  EXPECT_EQ(messages(), Texts{"Brak portu szeregowego /dev/posnetmobile-not-here"});
  EXPECT_EQ(status().type, "E");
}

// With binaryDump set in the configuration, a .dmp file must appear in the data folder.
TEST_F(PosnetMobileEndToEnd, TheBinaryDumpIsWrittenWhenConfigured) {
  m_binaryDump = true;
  runOperation(kConnectionTest);
  EXPECT_EQ(status().type, "OK");
  bool dumped = false;
  for (const auto& entry : std::filesystem::directory_iterator(m_folder.path())) {
    dumped = dumped || entry.path().extension() == ".dmp";
  }
  EXPECT_TRUE(dumped);
}

// The register's own cases, one row each: what the register holds first, the operation and its goods,
// and what the register, the result file and the report hold afterwards.
TEST_F(PosnetMobileEndToEnd, RecordCases) {
  // One row: a label, what the register holds before the run, the operation with its goods, and
  // the checks made after it.
  struct Case {
    const char* what;
    std::function<void(sim::PosnetMobile&)> before;
    std::string operation;
    std::string goods;
    std::function<void()> check;
  };
  const Case cases[] = {
      {"no bar code sends 0, no group sends 1", nullptr, kSend,
       goodsXml(1, "<Ty>T</Ty><KP>7</KP><Na>Chleb</Na><Ce>4.50</Ce><Va>1</Va>"),
       [this] {
         // Without KK the bar code is stored as "0", and without Gr the group is 1. Without CO the
         // price is fixed; CO 1 clears that flag in the sending test below.
         const sim::Goods bread = *m_register.findGoods(7);
         EXPECT_EQ(bread.barcode, "0");
         EXPECT_EQ(bread.group, 1);
         EXPECT_EQ(bread.price, 450);
         EXPECT_EQ(bread.vat, 1);
         EXPECT_TRUE(bread.fixedPrice);
         EXPECT_EQ(statusLine(), "OK");
       }},
      {"a name of 16 goes out in Mazovia, a longer one is cut to 16 and named", nullptr, kSend,
       goodsXml(1, "<Ty>T</Ty><KP>8</KP><Na>Ser \xbf\xf3\xb3ty gouda-</Na><Ce>29.90</Ce><Va>0</Va>") +
           goodsXml(2, "<Ty>T</Ty><KP>9</KP><Na>Ser \xbf\xf3\xb3ty gouda.d\xb3ugi</Na><Ce>29.90</Ce><Va>0</Va>"),
       [this] {
         // Sixteen characters land whole in Mazovia. A longer name lands cut to sixteen, and a "W"
         // message names goods 2.
         EXPECT_EQ(m_register.findGoods(8)->name, "Ser \xa7\xa2\x92ty gouda-");
         ASSERT_TRUE(m_register.findGoods(9).has_value());
         EXPECT_EQ(m_register.findGoods(9)->name, "Ser \xa7\xa2\x92ty gouda.");
         EXPECT_EQ(messagesWithGoods(),
                   Texts{"W|" + dob::plugin::cutNameText(9, "Ser \xbf\xf3\xb3ty gouda.d\xb3ugi", 16) + "|2"});
       }},
      {"error 122 is reported and the next record still goes",
       [](sim::PosnetMobile& r) { r.program(sim::Goods{1, "Kawa", "5900000000017", 1299}); }, kSend,
       goodsXml(2, "<Ty>T</Ty><KP>2</KP><KK>5900000000017</KK><Na>Herbata</Na><Ce>5</Ce><Va>0</Va>") +
           goodsXml(3, "<Ty>T</Ty><KP>3</KP><Na>Cukier</Na><Ce>3</Ce><Va>0</Va>"),
       [this] {
         // Goods 2 repeats goods 1's bar code and is refused with 122; goods 3 still lands, and
         // only its Id is confirmed.
         EXPECT_EQ(numbersOf(m_register.goods()), (std::vector<int>{1, 3}));
         EXPECT_EQ(messagesWithGoods(), Texts{"E|122|Nieunikalny kod kreskowy|2"});
         EXPECT_EQ(elementTexts(results(), "Id"), Texts{"3"});
       }},
      {"error 116 is reported and stops the sending", nullptr, kSend,
       goodsXml(4, "<Ty>T</Ty><KP>10000</KP><Na>Woda</Na><Ce>2</Ce><Va>0</Va>") +
           goodsXml(5, "<Ty>T</Ty><KP>5</KP><Na>Sok</Na><Ce>4</Ce><Va>0</Va>"),
       [this] {
         // PLU 10000 is refused with 116. Goods 5 is then not sent at all and the status is E.
         EXPECT_TRUE(m_register.goods().empty());
         EXPECT_EQ(messagesWithGoods(), Texts{"E|116|B\xb3\xea" "dny numer PLU|4"});
         EXPECT_EQ(status().type, "E");
       }},
      {"an empty register imports nothing, with result 0", nullptr, kImport, "",
       [this] {
         // No records and no messages: the result file has no Towar element and the status is OK.
         EXPECT_TRUE(elementTexts(results(), "Towar").empty());
         EXPECT_TRUE(messages().empty());
         EXPECT_EQ(statusLine(), "OK");
       }},
      {"packaging at price 0 and at 2.50",
       [](sim::PosnetMobile& r) {
         r.program(sim::Packaging{1, "Skrzynka", 0});
         r.program(sim::Packaging{2, "Butelka", 250});
         r.sellPackaging(1, 500, 0);
         r.sellPackaging(2, 500, 0);
       },
       kSalesRead, "",
       [this] {
         // At price 0 the whole value 5 comes out as quantity 1; at 2.50 the same 500 comes out as
         // quantity 2.
         EXPECT_EQ(elementTexts(results(), "IdUF"), (Texts{"1", "2"}));
         EXPECT_EQ(elementTexts(results(), "Ilo\x9c\xe6"), (Texts{"1", "2"}));
         EXPECT_EQ(elementTexts(results(), "Warto\x9c\xe6"), (Texts{"5", "5"}));
       }},
  };
  // The register is reset for each row, so rows do not see each other's records or refusals.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    m_register.reset();
    if (c.before) c.before(m_register);
    runOperation(c.operation, c.goods);
    c.check();
  }
}


// Goods 1 and packaging 2 already have sales, and their counters must survive the new records.
// Goods 9 is not in the data file and stays. Goods 5 (group 20), goods 6 to 8 and goods 10
// (packaging 9) are left out under three warnings, so the status is W.
TEST_F(PosnetMobileEndToEnd, SendingKeepsTheCountersAndListsWhatWasLeftOut) {
  m_register.program(sim::Goods{1, "Chleb", "0", 400});
  m_register.sell(1, 2000, 800);
  m_register.program(sim::Goods{9, "Mleko", "0", 300});
  m_register.program(sim::Packaging{2, "Skrzynka", 1000});
  m_register.sellPackaging(2, 3000, 1000);
  runOperation(kSend,
               goodsXml(1, "<Ty>O</Ty><KP>2</KP><Na>Skrzynka</Na><Ce>12.00</Ce>") +
                   goodsXml(2, "<Ty>O</Ty><KP>3</KP><Na>Butelka</Na><Ce>0.50</Ce>") +
                   goodsXml(3, "<Ty>T</Ty><KP>1</KP><Na>Chleb \xbfytni</Na><Ce>4.50</Ce><Va>1</Va><Gr>2</Gr>"
                               "<CO>1</CO><W\xb3>1</W\xb3>") +
                   goodsXml(4, "<Ty>T</Ty><KP>4</KP><KK>5900000000017</KK><Na>Piwo</Na><Ce>3.49</Ce><Va>0</Va>"
                               "<KO>3</KO>") +
                   goodsXml(5, "<Ty>T</Ty><KP>5</KP><Na>Kawa</Na><Ce>12</Ce><Va>0</Va><Gr>20</Gr>") +
                   goodsXml(6, "<Ty>T</Ty><KP>6</KP><Na>Sok</Na><Ce>4</Ce><Va>0</Va>") +
                   goodsXml(7, "<Ty>T</Ty><KP>7</KP><Na>(Sok)</Na><Ce>4</Ce><Va>0</Va>") +
                   goodsXml(8, "<Ty>T</Ty><KP>8</KP><Na>Mleko</Na><Ce>3</Ce><Va>0</Va>") +
                   goodsXml(10, "<Ty>T</Ty><KP>10</KP><Na>Cukier</Na><Ce>3</Ce><Va>0</Va><KO>9</KO>"));
  // Packaging 3 is sent before goods 4, which refers to it.
  EXPECT_EQ(numbersOf(m_register.packaging()), (std::vector<int>{2, 3}));
  EXPECT_EQ(numbersOf(m_register.goods()), (std::vector<int>{1, 4, 9}));
  const sim::Packaging crate = *m_register.findPackaging(2);
  EXPECT_EQ(crate.price, 1200);
  EXPECT_EQ(crate.issued, 3000);  // read back and sent again
  EXPECT_EQ(crate.returned, 1000);
  const sim::Goods bread = *m_register.findGoods(1);
  EXPECT_EQ(bread.name, mazovia("Chleb \xbfytni"));
  EXPECT_EQ(bread.price, 450);
  EXPECT_EQ(bread.quantity, 2000);
  EXPECT_EQ(bread.value, 800);
  EXPECT_FALSE(bread.fixedPrice);
  EXPECT_TRUE(bread.ownFlag);
  EXPECT_EQ(bread.group, 2);
  EXPECT_EQ(bread.vat, 1);
  // The record carries a date, so its month is set.
  EXPECT_GT(bread.month, 0);
  const sim::Goods beer = *m_register.findGoods(4);
  EXPECT_EQ(beer.barcode, "5900000000017");
  EXPECT_EQ(beer.packaging, 3);
  EXPECT_EQ(beer.quantity, 0);

  EXPECT_EQ(elementTexts(results(), "Id"), (Texts{"1", "2", "3", "4"}));
  EXPECT_EQ(messagesWithGoods(),
            (Texts{"W|" + kGroupMissing + "|5", "W|" + kNonUnique + "|6,7,8", "W|" + kPackagingMissing + "|10"}));
  EXPECT_EQ(status().type, "W");
  // The operation ends with a "$w" request whose parameters are "1\t".
  EXPECT_EQ(m_register.requests().back().command, "$w");
  EXPECT_EQ(m_register.requests().back().parameters, "1\t");
}

// Bread has a bar code, counters, group, date and VAT that differ from the defaults, so the
// rebuilt record must keep every one of them. Only the price changes from 400 to 499. Packaging 2
// keeps its counters 100 and 0. Goods 3 and packaging 4 are not held, so they are skipped under
// one warning.
TEST_F(PosnetMobileEndToEnd, PriceChangeRebuildsTheRegistersRecord) {
  sim::Goods bread{1, "Chleb", "590", 400};
  bread.quantity = 2000;
  bread.value = 800;
  bread.fixedPrice = false;
  bread.group = 5;
  bread.year = 23;
  bread.month = 2;
  bread.day = 1;
  bread.vat = 3;
  m_register.program(bread);
  m_register.program(sim::Packaging{2, "Skrzynka", 1000, 100, 0});
  runOperation(kReprice, goodsXml(1, "<Ty>T</Ty><KP>1</KP><Ce>4.99</Ce>") +
                             goodsXml(2, "<Ty>O</Ty><KP>2</KP><Ce>11.50</Ce>") +
                             goodsXml(3, "<Ty>T</Ty><KP>3</KP><Ce>1</Ce>") +
                             goodsXml(4, "<Ty>O</Ty><KP>4</KP><Ce>1</Ce>"));
  sim::Goods changed = bread;
  changed.price = 499;
  EXPECT_EQ(*m_register.findGoods(1), changed);
  EXPECT_EQ(*m_register.findPackaging(2), (sim::Packaging{2, "Skrzynka", 1150, 100, 0}));
  EXPECT_EQ(elementTexts(results(), "Id"), (Texts{"1", "2"}));
  EXPECT_EQ(messagesWithGoods(), Texts{"W|Towar niezaprogramowany w kasie zosta\xb3 pomini\xeaty|3,4"});
}

TEST_F(PosnetMobileEndToEnd, DeletingRemovesExactlyThem) {
  m_register.program(sim::Packaging{1, "Butelka", 50});
  m_register.program(sim::Packaging{2, "Skrzynka", 1000});
  for (int number : {1, 2, 3}) m_register.program(sim::Goods{number, "Towar " + std::to_string(number), "0", 100});
  runOperation(kDelete, goodsXml(11, "<Ty>T</Ty><KP>2</KP>") + goodsXml(12, "<Ty>T</Ty><KP>9</KP>") +
                            goodsXml(13, "<Ty>O</Ty><KP>2</KP>") + goodsXml(14, "<Ty>O</Ty><KP>5</KP>"));
  // Only goods 2 and packaging 2 are deleted, with two "#d" requests. Goods 9 and packaging 5 are
  // not held: they are confirmed without a request and named with "I" messages, so the status is
  // I.
  EXPECT_EQ(numbersOf(m_register.goods()), (std::vector<int>{1, 3}));
  EXPECT_EQ(numbersOf(m_register.packaging()), std::vector<int>{1});
  Texts confirmed = elementTexts(results(), "Id");
  std::sort(confirmed.begin(), confirmed.end());
  EXPECT_EQ(confirmed, (Texts{"11", "12", "13", "14"}));  // the free ones among them without "#d"
  EXPECT_EQ(m_register.requestCount("#d"), 2u);
  // The goods and the packaging the register does not hold are named: there was nothing to delete.
  EXPECT_EQ(messagesWithGoods(), (Texts{"I|" + std::string(dob::plugin::kGoodsNotHeldText) + "|12",
                                        "I|" + std::string(dob::plugin::kPackageNotHeldText) + "|14"}));
  EXPECT_EQ(status().type, "I");
}

// Error 118 on the first "#d" ends the deletion, so goods 2 is kept as well, only id 11 is named,
// and nothing is confirmed.
TEST_F(PosnetMobileEndToEnd, ARefusedDeletionIsReported) {
  m_register.program(sim::Goods{1, "Chleb", "0", 100});
  m_register.program(sim::Goods{2, "Ser", "0", 100});
  m_register.refuseNext("#d", 118);
  runOperation(kDelete, goodsXml(11, "<Ty>T</Ty><KP>1</KP>") + goodsXml(12, "<Ty>T</Ty><KP>2</KP>"));
  EXPECT_EQ(numbersOf(m_register.goods()), (std::vector<int>{1, 2}));
  EXPECT_EQ(messagesWithGoods(), Texts{"E|118|Towar ma niezerowe liczniki sprzeda\xbfy|11"});
  EXPECT_EQ(status().type, "E");
  EXPECT_TRUE(elementTexts(results(), "Id").empty());
}

// "No such goods" to a deletion confirms the goods only when it answers a request repeated after a lost answer:
// the register deleted the goods on the first send. To a request sent once it confirms nothing, names the goods,
// and the deletion goes on. Answers: "$w" for each goods, then "#d".
TEST_F(PosnetMobileEndToEnd, NoSuchGoodsConfirmsADeletionOnlyWhenItAnswersARepeatedRequest) {
  // The simulator answers at once: the lost answer's wait can be short.
  const dob::os::testing::ScopedEnvironment shortWaits({{"DOB_TIMEOUT_SCALE", "0.1"}});
  // One row: the fault set before the run, the goods left afterwards, the ids confirmed, and the
  // number of "#d" requests that reached the register.
  struct Row {
    const char* what;
    std::function<void()> fault;
    std::vector<int> left;  // the goods numbers the register still holds
    Texts confirmed;
    size_t deletions;  // "#d" requests the register received
  };
  // Replies come in this order: "$w" for goods 1 and goods 2, then "#d" for each. Offset +3
  // silences the first deletion's answer and +4 the second, so one request is repeated, giving 3
  // "#d". The third row refuses a "#d" sent once with code 20: goods 1 stays and only 12 is
  // confirmed.
  const Row rows[] = {
      {"the answer to the first deletion lost",
       [this] { m_simulator.faultReply(m_simulator.replyCount() + 3, dob::sim::Fault::silence()); },
       {}, {"11", "12"}, 3},
      {"the answer to the second deletion lost",
       [this] { m_simulator.faultReply(m_simulator.replyCount() + 4, dob::sim::Fault::silence()); },
       {}, {"11", "12"}, 3},
      {"no such goods to a request sent once",
       [this] { m_register.refuseNext("#d", 20); }, {1}, {"12"}, 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    m_register.reset();
    m_register.program(sim::Goods{1, "Chleb", "0", 100});
    m_register.program(sim::Goods{2, "Ser", "0", 100});
    m_simulator.clearFaults();
    row.fault();
    runOperation(kDelete, goodsXml(11, "<Ty>T</Ty><KP>1</KP>") + goodsXml(12, "<Ty>T</Ty><KP>2</KP>"));
    EXPECT_EQ(numbersOf(m_register.goods()), row.left);
    Texts confirmed = elementTexts(results(), "Id");
    std::sort(confirmed.begin(), confirmed.end());
    EXPECT_EQ(confirmed, row.confirmed);
    EXPECT_EQ(m_register.requestCount("#d"), row.deletions);
    // When fewer than two ids are confirmed, the last message must start with kVanished's text and
    // name only goods id 11, and the status is W.
    const bool named = row.confirmed.size() < 2;
    EXPECT_EQ(status().type, named ? "W" : "OK");
    if (named) {
      EXPECT_EQ(messagesWithGoods().back().rfind("W|Kasa odpowiedzia\xb3" "a, \xbf" "e nie ma towaru", 0), 0u);
      EXPECT_EQ(messagesWithGoods().back().substr(messagesWithGoods().back().rfind('|')), "|11");
    }
  }
}

// The result lists KP 1, 4 and 7 of everything deleted, packaging first. A second run on the
// emptied register gives a single warning instead.
TEST_F(PosnetMobileEndToEnd, DeletingAllEmptiesTheRegister) {
  m_register.program(sim::Packaging{1, "Butelka", 50});
  m_register.program(sim::Goods{4, "Chleb", "0", 100});
  m_register.program(sim::Goods{7, "Ser", "0", 100});
  runOperation(kDeleteAll);
  EXPECT_TRUE(m_register.goods().empty());
  EXPECT_TRUE(m_register.packaging().empty());
  EXPECT_EQ(elementTexts(results(), "KP"), (Texts{"1", "4", "7"}));
  EXPECT_EQ(statusLine(), "OK");

  runOperation(kDeleteAll);
  EXPECT_EQ(messagesWithGoods(), Texts{"W|Brak towar\xf3w do usuni\xea" "cia"});
}

// The import gives packaging first, then goods in number order. The leading zeros of the bar code
// are dropped, names come back from Mazovia, and prices carry no trailing zeros (0.5, 89.9). A bar
// code "0" gives no KK, and a zero packaging gives no KO.
TEST_F(PosnetMobileEndToEnd, ImportReturnsTheRegistersRecords) {
  m_register.program(sim::Packaging{1, mazovia("Butelka \xbf\xf3\xb3ta"), 50});
  sim::Goods beer{3, "Piwo", "0005900000000017", 349};
  beer.fixedPrice = false;
  beer.ownFlag = true;
  beer.group = 4;
  beer.packaging = 1;
  beer.vat = 2;
  m_register.program(beer);
  m_register.program(sim::Goods{12, mazovia("\xa3oso\x9c"), "0", 8990});
  runOperation(kImport);
  const Texts records = elementTexts(results(), "Towar");
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0], "<Ty>O</Ty><KP>1</KP><Na>Butelka \xbf\xf3\xb3ta</Na><Ce id=\"1\">0.5</Ce>");
  EXPECT_EQ(records[1], "<Ty>T</Ty><KP>3</KP><KK>5900000000017</KK><KO>1</KO><Na>Piwo</Na><Ce id=\"1\">3.49</Ce>"
                        "<CO>1</CO><Va>2</Va><Gr>4</Gr><W\xb3 id=\"0\">1</W\xb3>");
  EXPECT_EQ(records[2], "<Ty>T</Ty><KP>12</KP><Na>\xa3oso\x9c</Na><Ce id=\"1\">89.9</Ce><CO>0</CO><Va>0</Va><Gr>1</Gr>");
  EXPECT_EQ(statusLine(), "OK");
}

// The refused "$b" ends the import with error 80 in the report and status E.
TEST_F(PosnetMobileEndToEnd, AnImportCutShortByARefusalIsReported) {
  m_register.program(sim::Packaging{1, "Butelka", 50});
  for (int number : {1, 2, 3}) m_register.program(sim::Goods{number, "Towar " + std::to_string(number), "0", 100});
  m_register.refuseNext("$b", 80, 1, 1);
  runOperation(kImport);
  EXPECT_EQ(messagesWithGoods(), Texts{"E|80|B\xb3\xb9" "d pami\xea" "ci RAM"});
  EXPECT_EQ(status().type, "E");
}

// A browse that never ends is cut off after 10000 "$b" requests as a bad answer.
TEST_F(PosnetMobileEndToEnd, ABrowseWithoutEndIsBounded) {
  m_register.program(sim::Goods{1, "Chleb", "0", 100});
  m_register.program(sim::Goods{2, "Ser", "0", 100});
  m_register.setEndlessBrowse(true);
  runOperation(kImport);
  EXPECT_EQ(m_register.requestCount("$b"), 10000u);
  EXPECT_EQ(messages(), Texts{"Odebrano nieprawid\xb3owe dane z urz\xb9" "dzenia"});
  EXPECT_EQ(status().type, "E");
}

TEST_F(PosnetMobileEndToEnd, SalesAreReadAndThenCleared) {
  stockSales();
  runOperation(kSalesRead);
  const std::string xml = results();
  // Packaging rows come first, issued before returned and returned as negative, then the goods in
  // number order.
  EXPECT_EQ(elementTexts(xml, "IdUF"), (Texts{"1", "1", "1", "3"}));
  EXPECT_EQ(elementTexts(xml, "Typ"), (Texts{"O", "O", "T", "T"}));
  EXPECT_EQ(elementTexts(xml, "Ilo\x9c\xe6"), (Texts{"3", "-2", "2", "0.5"}));
  EXPECT_EQ(elementTexts(xml, "Warto\x9c\xe6"), (Texts{"1.5", "-1", "9", "14.95"}));
  EXPECT_EQ(statusLine(), "OK|" + kSalesCleared);
  EXPECT_TRUE(salesCleared());
  // One "$d" for the goods and one for the packaging.
  EXPECT_EQ(m_register.requestCount("$d"), 2u);
  // "$d" tells nothing of what it cleared: the moment from the read to it is named.
  const Texts named = messagesWithGoods();
  ASSERT_EQ(named.size(), 1u);
  dob::plugin::expectBlindMoment(named[0]);

  // The counters were cleared, so a second read hands over nothing.
  runOperation(kSalesRead);  // nothing is counted twice
  EXPECT_TRUE(elementTexts(results(), "IdUF").empty());
}

// "$d" clears whatever the counters hold when it comes and answers only whether it did: a sale rung up between the
// read of the counters and it is cleared with the rest, and nothing the register sends tells of it. The read hands
// over what it read, ends as a clean read does, and names the moment once, saying to compare with the register's
// own report.
TEST_F(PosnetMobileEndToEnd, ASaleRungBetweenTheReadAndTheClearIsClearedAndTheReadNamesTheMoment) {
  stockSales();
  // The sale of 1000 at 29.90 on goods 3 is cleared with the rest, but the result holds only what
  // the read found.
  m_register.sellAtRequest("$d", 1, 3, 1000, 2990);  // before the goods' "$d" is answered
  runOperation(kSalesRead);
  EXPECT_EQ(elementTexts(results(), "Ilo\x9c\xe6"), (Texts{"3", "-2", "2", "0.5"}));
  EXPECT_EQ(statusLine(), "OK|" + kSalesCleared);  // a clean read's status
  EXPECT_TRUE(salesCleared());                      // the sale with the rest, handed over by no read
  const Texts named = messagesWithGoods();
  ASSERT_EQ(named.size(), 1u);
  dob::plugin::expectBlindMoment(named[0]);
  runOperation(kSalesRead);
  EXPECT_TRUE(elementTexts(results(), "IdUF").empty());
}

// The sale at the till comes before the register answers the request, not in place of it: where the register
// refuses the goods' "$d", the sale stands in its counters beside what the read found.
TEST_F(PosnetMobileEndToEnd, ASaleRungAsTheClearComesIsInTheRegisterBeforeTheClearReachesIt) {
  stockSales();
  m_register.sellAtRequest("$d", 1, 3, 1000, 2990);
  m_register.refuseNext("$d", 12);
  runOperation(kSalesRead);
  EXPECT_EQ(statusLine(), "E|Brak papieru" + kSalesKept);
  // The refused "$d" keeps the sale beside the read: 500 + 1000 = 1500, and 1495 + 2990 = 4485.
  EXPECT_EQ(m_register.findGoods(3)->quantity, 1500);  // 500 read, 1000 rung up at the till
  EXPECT_EQ(m_register.findGoods(3)->value, 4485);
}

TEST_F(PosnetMobileEndToEnd, ARefusedClearKeepsTheSalesAndFailsTheRead) {
  stockSales();
  m_register.refuseNext("$d", 12);
  runOperation(kSalesRead);
  // All four lines stay in the result even though the clear was refused. The counters keep 900 and
  // 150, and the status adds the kept text.
  EXPECT_EQ(elementTexts(results(), "IdUF").size(), 4u);  // the result file is complete
  EXPECT_EQ(m_register.findGoods(1)->value, 900);
  EXPECT_EQ(m_register.findPackaging(1)->issued, 150);
  EXPECT_EQ(messagesWithGoods(), Texts{"E|12|Brak papieru"});
  EXPECT_EQ(statusLine(), "E|Brak papieru" + kSalesKept);
}

TEST_F(PosnetMobileEndToEnd, ARefusedPackagingClearHandsOverTheGoodsSalesAlone) {
  stockSales();
  // The goods are cleared and the packaging is not: only the T lines are handed over, and the
  // status is W with the partly cleared text.
  m_register.refuseNext("$d", 12, 1, 1);
  runOperation(kSalesRead);
  EXPECT_EQ(m_register.findGoods(1)->value, 0);
  EXPECT_EQ(m_register.findPackaging(1)->issued, 150);
  EXPECT_EQ(elementTexts(results(), "Typ"), (Texts{"T", "T"}));  // the packaging stays, out of the result file
  // The goods were cleared: the moment before their clearing is named.
  EXPECT_EQ(dob::plugin::withoutClearingWindow(messagesWithGoods()), Texts{"E|12|Brak papieru"});
  EXPECT_EQ(statusLine(), "W|Brak papieru. " + dob::text::format(dob::plugin::kSalesPartlyClearedText, "opakowa\xf1"));

  runOperation(kSalesRead);  // the packaging sales, once
  EXPECT_EQ(elementTexts(results(), "Typ"), (Texts{"O", "O"}));
  EXPECT_TRUE(salesCleared());
}

TEST_F(PosnetMobileEndToEnd, AnInterruptedReadClearsNothingAndSaysSo) {
  stockSales();
  // The read fails before any "$d", so nothing is cleared. The second of the two messages warns
  // about the data received, and the status adds the kept text.
  m_simulator.faultReply(3, dob::sim::Fault::extraBytes({'x'}, true));  // the third packaging number
  runOperation(kSalesRead);
  EXPECT_FALSE(salesCleared());
  EXPECT_EQ(m_register.requestCount("$d"), 0u);
  const Texts texts = messages();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[1].substr(0, 35), "Odebrane dane o sprzeda\xbfy mog\xb9 by\xe6 ");
  EXPECT_EQ(statusLine(), "E|Odebrano nieprawid\xb3owe dane z urz\xb9" "dzenia" + kSalesKept);

  // A refusal before any sale was read gives only the register's error, with the kept text.
  m_register.refuseNext("$r", 32);  // refused before any sale was read: no information, the reason
  runOperation(kSalesRead);
  EXPECT_EQ(messagesWithGoods(), Texts{"E|32|B\xb3\xb9" "d pami\xea" "ci fiskalnej"});
  EXPECT_EQ(statusLine(), "E|B\xb3\xb9" "d pami\xea" "ci fiskalnej" + kSalesKept);
  EXPECT_FALSE(salesCleared());
}

TEST_F(PosnetMobileEndToEnd, ClearingTheSalesAlone) {
  stockSales();
  // The first clear is refused and keeps the counters; the second clear succeeds with the cleared
  // text.
  m_register.refuseNext("$d", 12);
  runOperation(kSalesClear);
  EXPECT_FALSE(salesCleared());
  EXPECT_EQ(statusLine(), "E|Brak papieru" + kSalesKept);

  runOperation(kSalesClear);
  EXPECT_TRUE(salesCleared());
  EXPECT_EQ(statusLine(), "OK|" + kSalesCleared);
}

// Goods at the limits of the register's record: each lands exactly as sent, or is refused with a message naming
// the goods while the goods after it lands.
using FieldLimitRow = dob::plugin::FieldRefusalRow<sim::Goods>;  // the refusal: the message, "type|text"
// Limit goods rows end with "<Va>0</Va>" unless a row gives its own tail.
const dob::plugin::LimitGoods limitGoods{"<Va>0</Va>"};

// Sixteen bytes, the register's name limit; the check converts them with mazovia.
const std::string kLongestName = "\xa3\xf3\x9c\x9f\xbf\xb9\xe6\xea\xb3\xf1\xa5\xc6\xca\xd1\xd3\x8c";

class PosnetMobileFieldLimits : public PosnetMobileEndToEnd, public ::testing::WithParamInterface<FieldLimitRow> {};

// The PLU is parsed from the row's KP. Goods 6, sent after it, must land in every row. A refused
// row must leave its goods out, name it as id 1 and confirm only id 2. Otherwise the goods lands,
// there are no messages, and the status is OK.
TEST_P(PosnetMobileFieldLimits, LandExactlyOrAreRefusedNamingTheGoods) {
  const FieldLimitRow& row = GetParam();
  const int plu = std::stoi(row.fields.substr(row.fields.find("<KP>") + 4));
  runOperation(kSend, goodsXml(1, row.fields) + goodsXml(2, limitGoods(6, "Nast\xeapny", "4.50")));
  const std::optional<sim::Goods> next = m_register.findGoods(6);
  ASSERT_TRUE(next.has_value()) << row.what;
  EXPECT_EQ(next->name, mazovia("Nast\xeapny")) << row.what;
  if (!row.refusal.empty()) {
    EXPECT_FALSE(m_register.findGoods(plu).has_value()) << row.what;
    EXPECT_EQ(messagesWithGoods(), Texts{row.refusal + "|1"}) << row.what;
    EXPECT_EQ(elementTexts(results(), "Id"), Texts{"2"}) << row.what;
    EXPECT_NE(status().type, "OK") << row.what;
    return;
  }
  const std::optional<sim::Goods> goods = m_register.findGoods(plu);
  ASSERT_TRUE(goods.has_value()) << row.what;
  if (row.check != nullptr) row.check(*goods);
  EXPECT_TRUE(messages().empty()) << row.what;
  EXPECT_EQ(elementTexts(results(), "Id"), (Texts{"1", "2"})) << row.what;
  EXPECT_EQ(status().type, "OK") << row.what;
}

// Group 16 lands and group 17 is refused with kGroupMissing. The prices 0.01 and 99999.99 land as
// 1 and 9999999 hundredths.
INSTANTIATE_TEST_SUITE_P(
    PosnetMobile, PosnetMobileFieldLimits,
    ::testing::Values(
        FieldLimitRow{"PLU 9999", limitGoods(9999), ""},
        FieldLimitRow{"price 0.01", limitGoods(5, "Towar", "0.01"), "",
                      [](const sim::Goods& g) { EXPECT_EQ(g.price, 1); }},
        FieldLimitRow{"price 99999.99", limitGoods(5, "Towar", "99999.99"), "",
                      [](const sim::Goods& g) { EXPECT_EQ(g.price, 9999999); }},
        FieldLimitRow{"VAT 6", limitGoods(5, "Towar", "1.99", "<Va>6</Va>"), "",
                      [](const sim::Goods& g) { EXPECT_EQ(g.vat, 6); }},
        FieldLimitRow{"group 16", limitGoods(5, "Towar", "1.99", "<Va>0</Va><Gr>16</Gr>"), "",
                      [](const sim::Goods& g) { EXPECT_EQ(g.group, 16); }},
        FieldLimitRow{"group 17", limitGoods(5, "Towar", "1.99", "<Va>0</Va><Gr>17</Gr>"), "W|" + kGroupMissing},
        FieldLimitRow{"longest name", limitGoods(5, kLongestName), "",
                      [](const sim::Goods& g) { EXPECT_EQ(g.name, mazovia(kLongestName)); }}),
    dob::plugin::RowNameFromWhat{});

// A name longer than the register's 16 characters is sent cut to them: the goods is confirmed and a warning names
// it, the limit, what the register holds and what was left out; a character held otherwise is named only in the
// part sent. The goods after it is sent as well.
class PosnetMobileCutNames : public PosnetMobileEndToEnd,
                             public ::testing::WithParamInterface<dob::plugin::CutNameRow> {};

// The goods lands with the held part of its name, and goods 6 lands too. The status is W when the
// name was cut or a character changed, and OK otherwise.
TEST_P(PosnetMobileCutNames, AreSentCutAndNamed) {
  const dob::plugin::CutNameRow& row = GetParam();
  runOperation(kSend, goodsXml(1, limitGoods(5, row.name)) + goodsXml(2, limitGoods(6, "Nast\xeapny", "4.50")));
  const std::optional<sim::Goods> goods = m_register.findGoods(5);
  ASSERT_TRUE(goods.has_value());
  EXPECT_EQ(goods->name, mazovia(row.held));
  ASSERT_TRUE(m_register.findGoods(6).has_value());
  EXPECT_EQ(elementTexts(results(), "Id"), (Texts{"1", "2"}));
  EXPECT_EQ(messagesWithGoods(), dob::plugin::cutNameMessages(row, 5, 1, 16));
  EXPECT_EQ(status().type, row.cut || row.change ? "W" : "OK");
}

INSTANTIATE_TEST_SUITE_P(PosnetMobile, PosnetMobileCutNames, ::testing::ValuesIn(dob::plugin::cutNameRows(16)),
                         dob::plugin::RowNameFromWhat{});

// A name with a character the register shows as another one, or that the plug-in sends as a blank (the bytes that
// frame the protocol), is sent all the same: the goods is confirmed and a warning names it, the first such character
// and what the register holds.
TEST_F(PosnetMobileEndToEnd, ANameTheRegisterHoldsOtherwiseIsSentWithAWarning) {
  using dob::plugin::Landing;
  using dob::plugin::NameChange;
  // Each row gives the name sent, the bytes the register holds, and the first changed character
  // with its position and how it lands. The field end byte and the tab land as spaces.
  const dob::plugin::ChangedNameRow rows[] = {
      {"the euro sign", "Kawa \x80", "Kawa \x80", NameChange{6, 0x80, Landing::shownAsAnother()}},
      {"Polish quotation marks", "\x84Kr\xf3wka\x94", mazovia("\x84Kr\xf3wka\x94"),
       NameChange{1, 0x84, Landing::shownAsAnother()}},
      {"a dagger on the register's code of a", "Krzy\x86", "Krzy\x86", NameChange{5, 0x86, Landing::as('\xb9')}},
      {"the field end byte", "Ka\xfewa", "Ka wa", NameChange{3, 0xfe, Landing::as(' ')}},
      {"a tab", "Ser\tgouda", "Ser gouda", NameChange{4, '\t', Landing::as(' ')}},
  };
  // The register is reset for each row; goods 6, sent after the name, must always land.
  for (const dob::plugin::ChangedNameRow& row : rows) {
    SCOPED_TRACE(row.what);
    m_register.reset();
    runOperation(kSend, goodsXml(1, limitGoods(5, row.name)) + goodsXml(2, limitGoods(6, "Ser")));
    const std::optional<sim::Goods> goods = m_register.findGoods(5);
    ASSERT_TRUE(goods.has_value());
    EXPECT_EQ(goods->name, row.held);
    EXPECT_EQ(elementTexts(results(), "Id"), (Texts{"1", "2"}));
    EXPECT_EQ(messagesWithGoods(), dob::plugin::changedNameMessages(row, 5, 1));
    EXPECT_EQ(status().type, "W");
  }
}

}  // namespace
}  // namespace plugposnetmobile
