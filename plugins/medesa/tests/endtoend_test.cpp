// End to end: the device program loads plugmedesa for a data file; the plug-in creates the scale component through
// the registry (a private one, where the EpelDLL stand-in is registered) and the stand-in works on the simulated
// scale of the data folder. The scale's state, its journal of calls, the result file and the report are checked
// afterwards.
#include <gtest/gtest.h>

#include <cstring>

#include "devbase/tests/serialfixture.h"
#include "devprogram/tests/runner.h"
#include "platform/com/server.h"
#include "plugins/medesa/config.h"
#include "plugins/medesa/tests/fixture.h"
#include "plugins/skeleton/configfile.h"
#include "plugins/skeleton/refusedgoods.h"
#include "simulators/common/silentline.h"
#include "simulators/medesa/folder.h"

namespace plugmedesa {
namespace {

namespace sim = dob::sim::medesa;
using Texts = std::vector<std::string>;
using tests::inPluOrder;
using tests::sorted;

using devprogram_test::operation::kConnectionTest;
using devprogram_test::operation::kSend;

std::string pricedGoodsXml(int id, int plu, const std::string& name, const std::string& price, bool weighed = false) {
  return "<Towar><Id>" + std::to_string(id) + "</Id><KP>" + std::to_string(plu) + "</KP><Na>" + name + "</Na><Ce>" +
         price + "</Ce><Wa>" + (weighed ? "1" : "0") + "</Wa></Towar>\r\n";
}

// The journal's call that starts with a text ("plu 12 "); empty when there is none.
std::string callFor(const Texts& journal, const std::string& start) {
  for (const std::string& call : journal) {
    if (call.starts_with(start)) return call;
  }
  return "";
}

// The PLU codes of the journal's goods records, in the order the scale got them.
std::vector<int32_t> journalPlus(const Texts& journal) {
  std::vector<int32_t> plus;
  for (const std::string& call : journal) {
    if (call.starts_with("plu ")) plus.push_back(std::stoi(call.substr(4)));
  }
  return plus;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    result.push_back(text.substr(start, end - start));
  }
  return result;
}

class MedesaEndToEnd : public devprogram_test::DeviceProgramRun {
protected:
  void SetUp() override {
    setDefaultConfig(m_config);
    ASSERT_EQ(dob::com::registerServerLibrary(DOB_EPELDLL_PATH, true), S_OK);
  }

  // The port the record names (COM1 by default) stands for a silent line of the test's own in its private registry:
  // the component asks who holds it.
  void runOperation(const std::string& operation, const std::string& goods = "") {
    ASSERT_TRUE(m_line.standFor(m_config.port));
    const std::vector<uint8_t> bytes = dob::plugin::configFileContent(dob::plugin::recordBytes(m_config));
    m_folder.write(dob::plugin::kConfigFileName, std::string(bytes.begin(), bytes.end()));
    run(devprogram_test::dataFile(operation, goods, m_model));
    expectComplete();
  }
  void placeScale(const sim::MedesaScale& scale) { ASSERT_TRUE(sim::saveScale(m_folder.path(), scale)); }
  sim::MedesaScale scale() const {
    std::string error;
    const std::optional<sim::MedesaScale> held = sim::loadScale(m_folder.path(), &error);
    EXPECT_TRUE(held) << error;
    return held.value_or(sim::MedesaScale());
  }
  std::string shownName(int32_t plu) const {
    const sim::MedesaScale held = scale();
    const sim::ScaleGoods* goods = held.find(plu);
    return goods != nullptr && goods->name ? sim::shownName(held.model(), *goods->name) : "(none)";
  }
  Texts journal() const { return lines(m_folder.read(sim::kJournalFile)); }
  std::string statusText() const {
    const devprogram_test::Status s = status();
    return s.type + (s.text.empty() ? "" : "|" + s.text[0]);
  }

  DataFolderScope m_registry;  // the private registry the device program inherits
  dob::sim::SilentLine m_line;
  SUConfig m_config{};
  std::string m_model = kModelEcoLabel;
};

TEST_F(MedesaEndToEnd, TheConnectionTestOpensAndClosesTheConnection) {
  runOperation(kConnectionTest);
  EXPECT_EQ(statusText(), "OK|Po\xb3\xb9" "czenie jest prawid\xb3owe.");
  EXPECT_EQ(journal(), (Texts{"create", "start", "prepare", "setup 10 -> 0", "connect 8 1 \"101\" -> 0", "close -> 0",
                              "release"}));
}

TEST_F(MedesaEndToEnd, AScaleThatDoesNotAnswerEndsTheRunWithTheComponentsMessage) {
  m_config.scaleNumber = 2;
  runOperation(kConnectionTest);
  EXPECT_EQ(statusText(), "E|Port komunikacji otwiera si\xea poprawnie, ale waga nie odpowiada [EpelOCX, b\xb3\xb9"
                          "d nr 7]");
  // No closing after a failed opening; the reference is given up when the plug-in unloads.
  EXPECT_EQ(journal(), (Texts{"create", "start", "prepare", "setup 10 -> 0", "connect 8 1 \"102\" -> 7", "release"}));
}

TEST_F(MedesaEndToEnd, GoodsSentToAnEcoLabelAreHeldInItsLetters) {
  std::strcpy(m_config.port, "COM3");
  m_config.scaleNumber = 7;
  placeScale(sim::MedesaScale(sim::Model::ecoLabel, "307"));
  runOperation(kSend, pricedGoodsXml(1, 12, "Ser \xbf\xf3\xb3ty", "32.50", true) + pricedGoodsXml(2, 11, "Schab w\xea" "dzony", "24.99") +
                          pricedGoodsXml(3, 9999, "Bu\xb3ka | 5%", "0.45") + pricedGoodsXml(4, 13, "Bu\xb3ka ~", "0.50"));
  // A sign the scale cannot show is held as '?': the goods is confirmed, and a warning names it, the sign and the '?'.
  EXPECT_EQ(messagesWithGoods(),
            Texts{"W|Towar o kodzie PLU=13 zosta\xb3 wys\xb3" "any ze zmienion\xb9 nazw\xb9: znak '~' na pozycji 7 "
                  "urz\xb9" "dzenie zapisa\xb3o jako '?'.|4"});
  EXPECT_EQ(status().type, "W");
  EXPECT_EQ(sorted(elementTexts(results(), "Id")), (Texts{"1", "2", "3", "4"}));
  const sim::MedesaScale held = scale();
  ASSERT_EQ(held.goods().size(), 4u);
  EXPECT_EQ(shownName(11), "SCHAB W\xcA" "DZONY");
  EXPECT_EQ(shownName(12), "SER \xaf\xd3\xa3TY");
  EXPECT_EQ(shownName(9999), "BU\xa3KA | 5%");
  EXPECT_EQ(shownName(13), "BU\xa3KA ?");
  EXPECT_EQ(*held.find(12), (sim::ScaleGoods{12, 12, 3250, true, held.find(12)->name}));
  EXPECT_EQ(held.find(9999)->price, 45);
  const Texts calls = journal();
  ASSERT_EQ(calls.size(), 11u);
  EXPECT_EQ(calls[4], "connect 8 1 \"307\" -> 0");
  EXPECT_TRUE(inPluOrder(journalPlus(calls)));
  EXPECT_EQ(callFor(calls, "plu 9999 ").substr(0, 24), "plu 9999 9999 45 0 [43 5");
  EXPECT_EQ(callFor(calls, "plu 12 ").substr(0, 20), "plu 12 12 3250 1 [53");
  EXPECT_EQ(callFor(calls, "plu 11 ").substr(0, 20), "plu 11 11 2499 0 [53");
}

TEST_F(MedesaEndToEnd, GoodsSentToAProximaOverTheNetworkAreHeldInCapitals) {
  m_model = kModelProxima;
  m_config.connectionType = kConnectionEthernet;
  std::strcpy(m_config.ipAddress, "192.168.1.20");
  placeScale(sim::MedesaScale(sim::Model::proxima, "192.168.1.20"));
  runOperation(kSend, pricedGoodsXml(1, 5, "\xbf\xf3\xb3w", "12.34"));
  EXPECT_EQ(statusText(), "OK");
  EXPECT_EQ(journal()[4], "connect 8 0 \"192.168.1.20\" -> 0");
  EXPECT_EQ(*scale().find(5), (sim::ScaleGoods{5, 5, 1234, false, std::string("\xbf\xb6\xba\x57")}));
  EXPECT_EQ(shownName(5), "\xaf\xd3\xa3W");
}

TEST_F(MedesaEndToEnd, ARecordTheScaleRefusesIsReportedAndNotConfirmed) {
  ASSERT_TRUE(sim::appendScriptLine(m_folder.path(), "plu 1002"));
  runOperation(kSend, pricedGoodsXml(1, 1, "A", "1.00") + pricedGoodsXml(2, 2, "B", "2.00"));
  // The script refuses the first goods sent; the other one is taken and confirmed (here each Id is its PLU code).
  const Texts confirmed = elementTexts(results(), "Id");
  ASSERT_EQ(confirmed.size(), 1u);
  const int32_t taken = std::stoi(confirmed[0]);
  const int32_t refused = 3 - taken;  // of the PLU codes 1 and 2
  // The error names the goods it concerns.
  EXPECT_EQ(messagesWithGoods(),
            Texts{"E|Towar o kodzie PLU=" + std::to_string(refused) + " nie zosta\xb3 wys\xb3" "any: Usi\xb3owano przes\xb3"
                  "a\xe6 dane poza zakresem [EpelOCX, b\xb3\xb9" "d nr 1002]|" + std::to_string(refused)});
  EXPECT_EQ(status().type, "E");
  const Texts calls = journal();
  EXPECT_EQ(journalPlus(calls), (std::vector<int32_t>{refused, taken}));
  EXPECT_TRUE(callFor(calls, "plu " + std::to_string(refused) + " ").ends_with(" -> 1002"));
  EXPECT_TRUE(callFor(calls, "plu " + std::to_string(taken) + " ").ends_with(" -> 0"));
  EXPECT_EQ(scale().goods().size(), 1u);
  EXPECT_NE(scale().find(taken), nullptr);
}

TEST_F(MedesaEndToEnd, AMissingComponentIsReportedAsMissing) {
  ASSERT_EQ(dob::com::registerServerLibrary(DOB_EPELDLL_PATH, false), S_OK);
  runOperation(kSend, pricedGoodsXml(1, 1, "A", "1.00"));
  EXPECT_EQ(statusText(), "E|Nie znaleziono biblioteki DLL EpelDLL");
  EXPECT_EQ(results().find("<Id>"), std::string::npos);
  EXPECT_FALSE(m_folder.exists(sim::kJournalFile));
}

TEST_F(MedesaEndToEnd, ConfigurationShowsNoComponent) {
  run(devprogram_test::dataFile("Konfiguracja", "", m_model));
  expectComplete();
  EXPECT_EQ(status().type, "OK");
  EXPECT_EQ(m_folder.read("prog_kom.cfg").size(), 4 + sizeof(SUConfig));
  EXPECT_FALSE(m_folder.exists(sim::kJournalFile));
}

// Prices at the limits: the scale holds up to 9999.99 and refuses more with its reason, naming the goods; a price
// beyond the record's 32-bit hundredths is refused by the plug-in, naming the goods and the field, rather than cut;
// a part of a hundredth is cut off (12.345 goes as 1234) and a warning names the goods and both prices.
TEST_F(MedesaEndToEnd, PricesAtTheLimitsLandOrAreRefusedWithTheReason) {
  runOperation(kSend, pricedGoodsXml(1, 1, "A", "0.01") + pricedGoodsXml(2, 2, "B", "9999.99") + pricedGoodsXml(3, 3, "C", "10000.00") + pricedGoodsXml(4, 4, "D", "12.345") +
                          pricedGoodsXml(5, 5, "E", "21474836.48") + pricedGoodsXml(6, 6, "F", "4.50"));
  const sim::MedesaScale held = scale();
  ASSERT_NE(held.find(1), nullptr);
  EXPECT_EQ(held.find(1)->price, 1);
  ASSERT_NE(held.find(2), nullptr);
  EXPECT_EQ(held.find(2)->price, 999999);
  EXPECT_EQ(held.find(3), nullptr);
  ASSERT_NE(held.find(4), nullptr);
  EXPECT_EQ(held.find(4)->price, 1234);
  EXPECT_EQ(held.find(5), nullptr);
  ASSERT_NE(held.find(6), nullptr);
  EXPECT_EQ(held.find(6)->price, 450);
  EXPECT_EQ(sorted(elementTexts(results(), "Id")), (Texts{"1", "2", "4", "6"}));
  EXPECT_EQ(messagesWithGoods(),
            (Texts{"W|" + dob::plugin::refusedGoodsText(5, "Cena", dob::plugin::FieldFault::tooWide, 0,
                                                        dob::plugin::rangeText("-21474836.48", "21474836.47")) +
                       "|5",
                   "W|Towar o kodzie PLU=4 zosta\xb3 wys\xb3" "any z cen\xb9 12.345 jako 12.34: waga przyjmuje ceny w "
                   "pe\xb3nych groszach.|4",
                   "E|Towar o kodzie PLU=3 nie zosta\xb3 wys\xb3" "any: Usi\xb3owano przes\xb3" "a\xe6 dane poza zakresem "
                   "[EpelOCX, b\xb3\xb9" "d nr 1002]|3"}));
}

}  // namespace
}  // namespace plugmedesa
