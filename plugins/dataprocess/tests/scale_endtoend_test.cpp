// End to end: the device program loads plugdsp585 for a data file and talks over a pseudo-terminal to the
// simulated DSP-585 (or Alexia); the scale's memory, the result file and the report are checked afterwards.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>

#include "devprogram/tests/runner.h"
#include "plugins/dataprocess/config.h"
#include "plugins/dataprocess/scalerecord.h"
#include "plugins/skeleton/configfile.h"
#include "plugins/skeleton/tests/fieldlimits.h"
#include "simulators/common/simulator.h"
#include "simulators/dataprocess/scale.h"
#include "plugins/dataprocess/tests/reporttexts.h"

namespace plugdataprocess {
namespace {

namespace sim = dob::sim::dataprocess;
using Texts = std::vector<std::string>;
using sim::ScaleGoods;

using devprogram_test::operation::kConnectionTest;
using devprogram_test::operation::kSend;
using devprogram_test::operation::kDelete;
using devprogram_test::operation::kDeleteAll;
using devprogram_test::operation::kImport;

const std::string kSkipped = "Towar zosta\xb3 pomini\xeaty zgodnie z ustawieniem w konfiguracji urz\xb9" "dzenia.";

std::string skippedPlu(int plu) {
  return "Towar o kodzie PLU=" + std::to_string(plu) +
         " zosta\xb3 pomini\xeaty zgodnie z ustawieniem w konfiguracji urz\xb9" "dzenia.";
}

std::string scaleGoodsXml(int id, int plu, const std::string& name, const std::string& more = "") {
  return "<Towar><Id>" + std::to_string(id) + "</Id><KP>" + std::to_string(plu) + "</KP><Na>" + name +
         "</Na><Ce>1.99</Ce>" + more + "</Towar>\r\n";
}

std::vector<uint32_t> plusOf(const std::vector<sim::ScaleGoods>& goods) {
  std::vector<uint32_t> plus;
  for (const sim::ScaleGoods& record : goods) plus.push_back(record.plu);
  return plus;
}

class ScaleEndToEnd : public devprogram_test::DeviceProgramRun {
protected:
  void SetUp() override { m_simulator.start(); }

  void runOperation(const std::string& operation, const std::string& goods = "") {
    m_folder.write(dob::plugin::kConfigFileName, configFile());
    run(devprogram_test::dataFile(operation, goods, m_model));
    expectComplete();
  }
  std::string configFile() const {
    dsp585::SUConfig config{};
    dsp585::setDefaultConfig(config, m_model == kModelAlexia);
    std::strncpy(config.line.port, (m_port.empty() ? m_simulator.portName() : m_port).c_str(),
                 sizeof config.line.port - 1);
    config.scaleNumber = m_scaleNumber;
    const std::vector<uint8_t> bytes = dob::plugin::configFileContent(dob::plugin::recordBytes(config));
    return std::string(bytes.begin(), bytes.end());
  }
  std::string statusText() const {
    const devprogram_test::Status s = status();
    return s.type + (s.text.empty() ? "" : "|" + s.text[0]);
  }
  void stock(std::initializer_list<uint32_t> plus) {
    for (uint32_t plu : plus) m_scale.store(sim::scaleRecord(plu, "G" + std::to_string(plu), 100, '2', "1"));
  }

  sim::DataprocessScale m_scale;
  dob::sim::Simulator m_simulator{m_scale};
  std::string m_model = kModelDsp585;
  uint32_t m_scaleNumber = 1;
  std::string m_port;  // the simulator's when empty
};

TEST_F(ScaleEndToEnd, TheConnectionTestAsksForTheScalesStatus) {
  runOperation(kConnectionTest);
  EXPECT_EQ(status().type, "OK");
  EXPECT_EQ(m_scale.commands(), Texts{"730"});

  m_port = "/dev/dsp585-not-here";
  runOperation(kConnectionTest);
  EXPECT_EQ(messages(), Texts{"Brak portu szeregowego /dev/dsp585-not-here"});
  EXPECT_EQ(status().type, "E");
}

TEST_F(ScaleEndToEnd, SendingGoodsStoresTheirRecordsAndDirectAccessKeys) {
  runOperation(kSend,
               scaleGoodsXml(1, 1, "Tara", "<W\xb3 id=\"3\">5</W\xb3>") +
                   scaleGoodsXml(2, 5, "\xafurek @domowy Caf\xe9",  // "Żurek @domowy Café": é above 0x7F in the check
                                 "<Wa>1</Wa><W\xb3 id=\"0\">7</W\xb3><W\xb3 id=\"1\">8</W\xb3><W\xb3 id=\"3\">12</W\xb3>"
                                 "<KK>2000005</KK><Op>Sk\xb3" "ad[CR]mi\xea" "so</Op>") +
                   scaleGoodsXml(3, 6, "Ser", "<W\xb3 id=\"3\">0</W\xb3>") +
                   scaleGoodsXml(4, 7, "Bu\xb3ka", "<W\xb3 id=\"3\">100</W\xb3>"));
  EXPECT_EQ(plusOf(m_scale.goods()), (std::vector<uint32_t>{5, 6, 7}));
  const sim::ScaleGoods zurek = *m_scale.find(5);
  EXPECT_EQ(zurek.name, "|urek .domowy Caf\xe9");
  EXPECT_EQ(zurek.price, 199);
  EXPECT_EQ(zurek.unit, '0');
  EXPECT_EQ(zurek.labelFormat, "07");
  EXPECT_EQ(zurek.barcodeType, 0x16);
  EXPECT_EQ(zurek.barcode, "2000005");
  EXPECT_EQ(zurek.description, "Sk]ad\rmi\\so");
  EXPECT_EQ(m_scale.find(6)->barcodeType, 0x17);
  EXPECT_EQ(m_scale.keys(), (std::map<int, uint32_t>{{12, 5}}));  // key 0, key 100 and PLU 1 send no "000"
  EXPECT_EQ(m_scale.commands(), (Texts{"100", "000", "100", "100"}));
  EXPECT_EQ(elementTexts(results(), "Id"), (Texts{"2", "3", "4"}));
  EXPECT_EQ(messagesWithGoods(), Texts{"I|" + kSkipped + "|1"});  // PLU 1 is kept on a DSP-585 by default
  EXPECT_EQ(status().type, "OK");
}

// A scale whose replies carry check digits computed otherwise (counting their STX too) is served in every operation:
// the scales' replies are read by their layout, their check digits are not verified.
TEST_F(ScaleEndToEnd, AScaleComputingItsReplyChecksOtherwiseIsServedInEveryOperation) {
  m_scale.countStxInReplyChecks(true);
  stock({10});
  runOperation(kConnectionTest);
  EXPECT_EQ(status().type, "OK");
  runOperation(kSend, scaleGoodsXml(1, 5, "Chleb") + scaleGoodsXml(2, 6, "Mleko"));
  EXPECT_EQ(plusOf(m_scale.goods()), (std::vector<uint32_t>{5, 6, 10}));
  EXPECT_EQ(elementTexts(results(), "Id"), (Texts{"1", "2"}));
  EXPECT_EQ(status().type, "OK");
  runOperation(kImport);
  EXPECT_EQ(elementTexts(results(), "KP"), (Texts{"5", "6", "10"}));
  EXPECT_EQ(status().type, "OK");
  runOperation(kDelete, scaleGoodsXml(1, 6, "Mleko"));
  EXPECT_EQ(plusOf(m_scale.goods()), (std::vector<uint32_t>{5, 10}));
  runOperation(kDeleteAll);
  EXPECT_TRUE(m_scale.goods().empty());
  EXPECT_EQ(status().type, "OK");
}

TEST_F(ScaleEndToEnd, TheAlexiaKeepsNoGoodsByDefaultButNeverGivesPlu2AKey) {
  m_model = kModelAlexia;
  runOperation(kSend, scaleGoodsXml(1, 1, "Tara") + scaleGoodsXml(2, 2, "Opakowanie", "<W\xb3 id=\"3\">9</W\xb3>"));
  EXPECT_EQ(plusOf(m_scale.goods()), (std::vector<uint32_t>{1, 2}));
  EXPECT_TRUE(m_scale.keys().empty());
  EXPECT_TRUE(messages().empty());
}

TEST_F(ScaleEndToEnd, AReplyEchoingAnotherCommandStopsTheSend) {
  m_scale.echoNextAs("101");
  runOperation(kSend, scaleGoodsXml(1, 5, "Chleb") + scaleGoodsXml(2, 6, "Mleko"));
  EXPECT_EQ(statusText(), "E|" + kBadAnswer);
  EXPECT_EQ(m_scale.commands(), Texts{"100"});  // nothing after the first record
  EXPECT_TRUE(elementTexts(results(), "Id").empty());
}

TEST_F(ScaleEndToEnd, DeletingListedGoodsLeavesTheProtectedOnes) {
  stock({1, 5, 6});
  runOperation(kDelete, scaleGoodsXml(1, 1, "Tara") + scaleGoodsXml(2, 5, "G5") + scaleGoodsXml(3, 8, "G8"));
  EXPECT_EQ(plusOf(m_scale.goods()), (std::vector<uint32_t>{1, 6}));
  EXPECT_EQ(m_scale.requests(), (Texts{"1200000005", "1200000008"}));
  EXPECT_EQ(elementTexts(results(), "Id"), (Texts{"2", "3"}));
  EXPECT_EQ(messagesWithGoods(), Texts{"I|" + kSkipped + "|1"});
}

TEST_F(ScaleEndToEnd, DeletingAllGoodsWalksTheScaleAndKeepsPlu1And2) {
  stock({1, 2, 7, 100, 250});
  runOperation(kDeleteAll);
  EXPECT_EQ(plusOf(m_scale.goods()), (std::vector<uint32_t>{1, 2}));
  // The status is asked for again after deleting PLU 100; the walk ends when the scale has nothing further.
  EXPECT_EQ(m_scale.requests(), (Texts{"730", "1010000001", "1010000002", "1010000003", "1200000007", "1010000008",
                                       "1200000100", "730", "1010000101", "1200000250", "1010000251"}));
  EXPECT_EQ(messages(), (Texts{skippedPlu(1), skippedPlu(2)}));
  EXPECT_EQ(status().type, "OK");
  EXPECT_TRUE(elementTexts(results(), "Towar").empty());
}

TEST_F(ScaleEndToEnd, DeletingAllGoodsEndsAtTheHundredthWhenOnlyProtectedGoodsAreLeft) {
  stock({1, 100});
  runOperation(kDeleteAll);
  EXPECT_EQ(plusOf(m_scale.goods()), (std::vector<uint32_t>{1}));
  EXPECT_EQ(m_scale.commands(), (Texts{"730", "101", "101", "120", "730"}));
}

TEST_F(ScaleEndToEnd, DeletingAllGoodsOfAnEmptyScaleOnlyWarns) {
  runOperation(kDeleteAll);
  EXPECT_EQ(statusText(), "W|" + kNothingToDelete);
  EXPECT_EQ(m_scale.commands(), Texts{"730"});
}

TEST_F(ScaleEndToEnd, ImportReturnsTheScalesGoods) {
  m_scale.store(sim::scaleRecord(3, "|urek .domowy", 1250, '0', "2000003", "Sk]ad\rmi\\so"));
  stock({12});
  runOperation(kImport);
  const std::string xml = results();
  EXPECT_EQ(elementTexts(xml, "KP"), (Texts{"3", "12"}));
  EXPECT_EQ(elementTexts(xml, "Na"), (Texts{"\xbfurek .domowy", "G12"}));
  EXPECT_EQ(elementTexts(xml, "KK"), (Texts{"2000003", "0000001"}));
  EXPECT_NE(xml.find("<Op>Sk\xb3" "ad[CR]mi\xea" "so</Op>"), std::string::npos) << xml;
  EXPECT_EQ(elementTexts(xml, "Id"), Texts{});
  EXPECT_NE(xml.find("<Ce id=\"1\">12.5</Ce>"), std::string::npos) << xml;
  EXPECT_EQ(m_scale.requests(), (Texts{"730", "1010000001", "1010000004"}));  // two goods: two records asked
  EXPECT_EQ(status().type, "OK");
}

// A scale that answers "101" only for the PLU asked: each ERR moves the request on by one PLU, each record to its
// PLU plus one, and nothing is asked after the last of the goods the status counted.
TEST_F(ScaleEndToEnd, TheImportWalkStopsAtTheCountedGoods) {
  stock({2, 3, 5});
  m_scale.setExactLookup(true);
  runOperation(kImport);
  EXPECT_EQ(elementTexts(results(), "KP"), (Texts{"2", "3", "5"}));
  EXPECT_EQ(m_scale.requests(),
            (Texts{"730", "1010000001", "1010000002", "1010000003", "1010000004", "1010000005"}));
}

// The record's scale number addresses the frames (a scale leaves other numbers' frames unanswered).
TEST_F(ScaleEndToEnd, TheRecordsScaleNumberAddressesTheFrames) {
  sim::DataprocessScale scale42(sim::DataprocessScale::Model::dsp585, 42);
  dob::sim::Simulator simulator42{scale42};
  simulator42.start();
  m_port = simulator42.portName();
  m_scaleNumber = 42;
  runOperation(kConnectionTest);
  EXPECT_EQ(status().type, "OK");
  EXPECT_EQ(scale42.commands(), Texts{"730"});
}

// Goods at the limits of the record's fields: each lands exactly, or is refused with a warning naming the goods and
// the field (and is not listed as sent) while the goods after it still lands.
struct ScaleFieldLimitRow {
  const char* what;
  std::string fields;    // elements of goods 1, PLU 5
  const char* refused;   // the field named, or null when the goods lands
  std::string ScaleGoods::*stored = nullptr;
  std::string expected = "";  // the stored field when it lands
  std::string price = "1.99";
  const char* highest = "";  // the refused field's highest value, which the warning gives
};

std::string refusedText(int plu, const std::string& field, const std::string& highest) {
  return "Towar o kodzie PLU=" + std::to_string(plu) + " nie zosta\xb3 wys\xb3" "any: warto\x9c\xe6 pola \"" + field +
         "\" nie mie\x9c" "ci si\xea w rekordzie wagi (najwy\xbfsza warto\x9c\xe6: " + highest + ").";
}

std::string own(int id, const std::string& value) {
  return "<W\xb3 id=\"" + std::to_string(id) + "\">" + value + "</W\xb3>";
}

class ScaleFieldLimits : public ScaleEndToEnd, public ::testing::WithParamInterface<ScaleFieldLimitRow> {};

TEST_P(ScaleFieldLimits, LandExactlyOrAreRefusedNamingTheField) {
  const ScaleFieldLimitRow& row = GetParam();
  runOperation(kSend, "<Towar><Id>1</Id><KP>5</KP><Na>Towar</Na><Ce>" + row.price + "</Ce>" + row.fields +
                          "</Towar>\r\n" + scaleGoodsXml(2, 6, "Nast\xeapny", "<KK>2000006</KK>"));
  const std::optional<sim::ScaleGoods> next = m_scale.find(6);
  ASSERT_TRUE(next.has_value()) << row.what;
  EXPECT_EQ(next->barcode, "2000006") << row.what;
  EXPECT_EQ(next->labelFormat, "11") << row.what;
  if (row.refused != nullptr) {
    EXPECT_FALSE(m_scale.find(5).has_value()) << row.what;
    EXPECT_EQ(elementTexts(results(), "Id"), Texts{"2"}) << row.what;
    EXPECT_EQ(messagesWithGoods(), Texts{"W|" + refusedText(5, row.refused, row.highest) + "|1"}) << row.what;
    EXPECT_EQ(status().type, "W") << row.what;
    return;
  }
  const std::optional<sim::ScaleGoods> goods = m_scale.find(5);
  ASSERT_TRUE(goods.has_value()) << row.what;
  if (row.stored != nullptr) {
    EXPECT_EQ((*goods).*row.stored, row.expected) << row.what;
  }
  EXPECT_EQ(goods->barcode, "0000000") << row.what;  // the fields after it stay in place
  EXPECT_EQ(elementTexts(results(), "Id"), (Texts{"1", "2"})) << row.what;
  EXPECT_TRUE(messages().empty()) << row.what;
  EXPECT_EQ(status().type, "OK") << row.what;
}

INSTANTIATE_TEST_SUITE_P(
    Dsp585, ScaleFieldLimits,
    ::testing::Values(
        ScaleFieldLimitRow{"shelf life 0", "<OW>0</OW>", nullptr, &ScaleGoods::shelfLife, "0000"},
        ScaleFieldLimitRow{"shelf life 9999", "<OW>9999</OW>", nullptr, &ScaleGoods::shelfLife, "9999"},
        ScaleFieldLimitRow{"shelf life 10000", "<OW>10000</OW>", "Okres wa\xbfno\x9c" "ci", nullptr, "", "1.99", "9999"},
        ScaleFieldLimitRow{"shelf life 32767", "<OW>32767</OW>", "Okres wa\xbfno\x9c" "ci", nullptr, "", "1.99", "9999"},
        ScaleFieldLimitRow{"label format 99", own(0, "99"), nullptr, &ScaleGoods::labelFormat, "99"},
        ScaleFieldLimitRow{"label format 123", own(0, "123") + "<KK>2000006</KK>", "Format etykiety", nullptr, "", "1.99",
                      "99"},
        ScaleFieldLimitRow{"label format -1", own(0, "-1"), "Format etykiety", nullptr, "", "1.99", "99"},
        ScaleFieldLimitRow{"tare number 99", own(2, "99"), nullptr, &ScaleGoods::tare, "99"},
        ScaleFieldLimitRow{"tare number 100", own(2, "100"), "Numer tary", nullptr, "", "1.99", "99"},
        ScaleFieldLimitRow{"group 99", "<Gr>99</Gr>", nullptr, &ScaleGoods::group, "99"},
        ScaleFieldLimitRow{"group 100", "<Gr>100</Gr>", "Grupa", nullptr, "", "1.99", "99"},
        ScaleFieldLimitRow{"unit 10", "<JM>10</JM>", "Jednostka miary", nullptr, "", "1.99", "9"},
        ScaleFieldLimitRow{"price 9999.99", "", nullptr, nullptr, "", "9999.99"},
        ScaleFieldLimitRow{"price 10000.00", "", "Cena", nullptr, "", "10000.00", "9999.99"}),
    dob::plugin::RowNameFromWhat{});

TEST_F(ScaleEndToEnd, TheHighestPriceAndTheLongestNameLandExactly) {
  runOperation(kSend, "<Towar><Id>1</Id><KP>999999</KP><Na>\xa5\xc6\xca\xa3\xd1\xd3\x8c\x8f\xaf\xb9\xe6\xea\xb3\xf1"
                      "\xf3\x9c\x9f\xbf" "AB</Na><Ce>9999.99</Ce></Towar>\r\n");
  const std::optional<sim::ScaleGoods> goods = m_scale.find(999999);
  ASSERT_TRUE(goods.has_value()) << report() << results();
  EXPECT_EQ(goods->price, 999999);
  EXPECT_EQ(sim::fromScaleLetters(goods->name), "\xb9\xe6\xea\xb3\xf1\xf3\x9c\x9f\xbf\xb9\xe6\xea\xb3\xf1\xf3\x9c\x9f\xbf" "AB");
  EXPECT_EQ(elementTexts(results(), "Id"), Texts{"1"});
}

// A name longer than the scale's 20 characters is sent cut to them: the goods is confirmed and a warning names it,
// the limit, what the scale holds and what was left out. The goods after it is sent as well.
std::vector<dob::plugin::CutNameRow> scaleCutNameRows() {
  std::vector<dob::plugin::CutNameRow> rows;
  for (const dob::plugin::CutNameRow& row : dob::plugin::cutNameRows(kScaleNameWidth)) {
    if (!row.change) rows.push_back(row);  // the scale's own changes of signs are not named
  }
  return rows;
}

class ScaleCutNames : public ScaleEndToEnd, public ::testing::WithParamInterface<dob::plugin::CutNameRow> {};

TEST_P(ScaleCutNames, AreSentCutAndNamed) {
  const dob::plugin::CutNameRow& row = GetParam();
  runOperation(kSend, scaleGoodsXml(1, 5, row.name, "") + scaleGoodsXml(2, 6, "Nast\xeapny", ""));
  const std::optional<sim::ScaleGoods> goods = m_scale.find(5);
  ASSERT_TRUE(goods.has_value());
  EXPECT_EQ(sim::fromScaleLetters(goods->name), row.held);
  ASSERT_TRUE(m_scale.find(6).has_value());
  EXPECT_EQ(elementTexts(results(), "Id"), (Texts{"1", "2"}));
  EXPECT_EQ(messagesWithGoods(), dob::plugin::cutNameMessages(row, 5, 1, kScaleNameWidth));
  EXPECT_EQ(status().type, row.cut ? "W" : "OK");
}

INSTANTIATE_TEST_SUITE_P(Dsp585, ScaleCutNames, ::testing::ValuesIn(scaleCutNameRows()),
                         dob::plugin::RowNameFromWhat{});

// A scale whose status counts goods that "101" never returns: "ERR05" says nothing lies at or above the PLU asked,
// so the walk ends there instead of asking for every PLU up to 9,999,999.
TEST_F(ScaleEndToEnd, TheImportEndsAtNothingFurtherWhateverTheStatusCounted) {
  stock({4, 9});
  m_scale.countUnlisted(3);
  runOperation(kImport);
  EXPECT_EQ(elementTexts(results(), "KP"), (Texts{"4", "9"}));
  EXPECT_EQ(m_scale.requests(), (Texts{"730", "1010000001", "1010000005", "1010000010"}));
  EXPECT_EQ(status().type, "OK");
}

// A scale that answers "101" only for the PLU asked and whose status counts goods it never returns: the walk ends
// after 10,000 PLU numbers in a row without goods, hands over what it found and warns that the count was not met.
TEST_F(ScaleEndToEnd, AnExactLookupImportEndsAfterTenThousandMissesInARowAndSaysTheCountWasNotMet) {
  stock({4, 9});
  m_scale.setExactLookup(true);
  m_scale.countUnlisted(3);
  runOperation(kImport);
  EXPECT_EQ(elementTexts(results(), "KP"), (Texts{"4", "9"}));
  const Texts requests = m_scale.requests();
  ASSERT_EQ(requests.size(), 1u + 10009u);  // the status, then PLU 1 to 10,009
  EXPECT_EQ(requests.back(), "1010010009");
  EXPECT_EQ(statusText(), "W|Import zako\xf1" "czony po 10000 kolejnych numerach PLU bez towaru (ostatni PLU=10009): "
                          "waga podaje 5 towar\xf3w, odczytano 2.");
}

// Deleting all goods on a scale that answers "101" only for the PLU asked: "ERR04" says there are no goods at that
// PLU, so the walk moves on by one. Once the goods met reach the status's count, the status is asked again and the
// walk ends when only the protected goods are left.
TEST_F(ScaleEndToEnd, AnExactLookupDeleteAllDeletesEveryGoodsAndEndsOnceTheCountIsMet) {
  stock({1, 5, 7, 12});
  m_scale.setExactLookup(true);
  runOperation(kDeleteAll);
  EXPECT_EQ(plusOf(m_scale.goods()), (std::vector<uint32_t>{1}));  // PLU 1 is kept on a DSP-585
  EXPECT_EQ(m_scale.requests(),
            (Texts{"730", "1010000001", "1010000002", "1010000003", "1010000004", "1010000005", "1200000005",
                   "1010000006", "1010000007", "1200000007", "1010000008", "1010000009", "1010000010", "1010000011",
                   "1010000012", "1200000012", "1010000013", "730"}));
  EXPECT_EQ(messages(), Texts{skippedPlu(1)});
  EXPECT_EQ(status().type, "OK");
  EXPECT_TRUE(elementTexts(results(), "Towar").empty());
}

// The same scale whose status counts goods "101" never returns: every goods it returns is deleted, the walk ends
// after 10,000 PLU numbers in a row without goods, and a warning says how many goods the scale still counts.
TEST_F(ScaleEndToEnd, AnExactLookupDeleteAllEndsAfterTenThousandMissesInARowAndSaysWhatTheScaleStillCounts) {
  stock({4, 9});
  m_scale.setExactLookup(true);
  m_scale.countUnlisted(3);
  runOperation(kDeleteAll);
  EXPECT_TRUE(m_scale.goods().empty());
  const Texts requests = m_scale.requests();
  ASSERT_EQ(requests.size(), 1u + 10009u + 2u + 1u);  // the status, PLU 1 to 10,009, two deletions, the status
  EXPECT_EQ(Texts(requests.end() - 2, requests.end()), (Texts{"1010010009", "730"}));
  EXPECT_EQ(statusText(), "W|Usuwanie zako\xf1" "czone po 10000 kolejnych numerach PLU bez towaru (ostatni "
                          "PLU=10009): waga podaje 3 towar\xf3w, usuni\xeato 2.");
}

}  // namespace
}  // namespace plugdataprocess
