// The scale's operations in this process against the simulated scale on a fake line: a fault in the middle of a
// send ends the operation with its error, and the result file lists only what the scale confirmed.
#include <gtest/gtest.h>

#include <algorithm>

#include "plugins/dataprocess/config.h"
#include "plugins/dataprocess/scaleoperations.h"
#include "plugins/dataprocess/tests/fixture.h"
#include "simulators/common/scripted.h"
#include "simulators/dataprocess/scale.h"
#include "simulators/dataprocess/wire.h"

namespace plugdataprocess {
namespace {

namespace sim = dob::sim::dataprocess;
using dob::sim::Fault;
using Texts = std::vector<std::string>;

using devprogram_test::operation::kSend;
const std::string kRecords = "<Towar><Id>1</Id><KP>5</KP><Na>A</Na><Ce>1</Ce></Towar>"
                             "<Towar><Id>2</Id><KP>6</KP><Na>B</Na><Ce>1</Ce></Towar>"
                             "<Towar><Id>3</Id><KP>7</KP><Na>C</Na><Ce>1</Ce></Towar>\r\n";

class ScaleFaultTest : public tests::InProcessRun {
protected:
  // Sends the three records with `fault` scripted; the operation's result.
  int send(const std::function<void()>& fault) {
    EXPECT_TRUE(attach(kSend, kRecords, kModelDsp585));
    dsp585::SUConfig config{};
    dsp585::setDefaultConfig(config, false);
    EXPECT_EQ(openScalePort(m_port, config), 0);
    connect(*m_scale);
    fault();
    DataprocessLink link(m_port, SequenceNumber(SequenceNumber::Range::zeroTo99), kScaleFrame,
                         ReplyCheck::notVerified);
    ScaleOperations operations(link, config.scaleNumber, config.keepPlu1And2 != 0);
    const int result = operations.przesylanieTowarow();
    detach();
    m_port.Close();
    return result;
  }

  // A fresh scale that answers only for the PLU asked, holding goods at `stocked` and counting `unlisted` more
  // that it never returns.
  void exactLookupScale(const std::vector<uint32_t>& stocked, std::size_t unlisted) {
    m_scale = std::make_unique<sim::DataprocessScale>();
    for (uint32_t plu : stocked) m_scale->store(sim::scaleRecord(plu, "G", 100, '2', "1"));
    m_scale->setExactLookup(true);
    m_scale->countUnlisted(unlisted);
  }

  std::unique_ptr<sim::DataprocessScale> m_scale;
};

TEST_F(ScaleFaultTest, AFaultAtTheSecondRecordEndsTheSendAndOnlyTheFirstIsReported) {
  struct Case {
    const char* what;
    std::function<void()> fault;  // the second record's answers are 3 (ACK) and 4 (reply)
    int error;
    std::vector<uint32_t> held;
  };
  const Case cases[] = {
      {"a silent scale",
       [this] {
         m_device->faultReply(3, Fault::silence());
         m_device->faultReply(4, Fault::silence());
       },
       1004, {5, 6}},
      {"another byte in place of ACK", [this] { m_device->faultReply(3, Fault::badCheck()); }, 1007,
       {5, 6}},
      {"a reply cut short", [this] { m_device->faultReply(4, Fault::truncate(6)); }, 1004, {5, 6}},
      {"noise before the reply", [this] { m_device->faultReply(4, Fault::extraBytes({'?'}, true)); },
       1007, {5, 6}},
      {"the scale refuses the record", [this] { m_scale->refuseCommand(2); }, 1007, {5}},
      {"the line hangs up", [this] { m_device->hangUpAtReply(4); }, 1003, {5, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    m_scale = std::make_unique<sim::DataprocessScale>();
    EXPECT_EQ(send(c.fault), c.error);
    std::vector<uint32_t> held;
    for (const sim::ScaleGoods& goods : m_scale->goods()) held.push_back(goods.plu);
    EXPECT_EQ(held, c.held);
    EXPECT_EQ(elementTexts(results(), "Id"), Texts{"1"});
    EXPECT_EQ(status().type, "E");
  }
}

// A scale that answers "101" with a PLU below the one asked for would hold the walk in place: the reply is taken
// as malformed and the import ends.
TEST_F(ScaleFaultTest, AWalkThatWouldGoBackEndsTheImport) {
  ASSERT_TRUE(attach("ImportTowar\xf3w", "", kModelDsp585));
  dsp585::SUConfig config{};
  dsp585::setDefaultConfig(config, false);
  ASSERT_EQ(openScalePort(m_port, config), 0);
  const std::string ack(1, sim::kAck);
  dob::sim::ScriptedDevice scale;
  scale.expect(sim::frame(1, "V01730"), ack + sim::frame(1, "V0173058500023998"))
      .expect(sim::frame(2, "V011010000001"), ack + sim::frame(2, "V01101" + sim::scaleRecord(5, "A", 1, '2', "0")))
      .expect(sim::frame(3, "V011010000006"), ack + sim::frame(3, "V01101" + sim::scaleRecord(3, "B", 1, '2', "0")));
  connect(scale);
  DataprocessLink link(m_port, SequenceNumber(SequenceNumber::Range::zeroTo99, [] { return 0u; }), kScaleFrame,
                       ReplyCheck::notVerified);
  ScaleOperations operations(link, 1, true);
  EXPECT_EQ(operations.importTowarow(), 1007);
  EXPECT_TRUE(scale.finished());
  detach();
  EXPECT_TRUE(elementTexts(results(), "Towar").empty());  // an import cut short writes no goods
}

// The import's walk over a scale answering "101" only for the PLU asked, with a bound of three misses in a row: a
// goods found starts the count of misses again; the walk ends at the bound and warns that the status's count was
// not met.
TEST_F(ScaleFaultTest, TheImportWalkEndsAfterTheBoundOfMissesInARow) {
  struct Case {
    const char* what;
    std::vector<uint32_t> stocked;
    std::size_t unlisted;
    std::vector<std::string> imported;
    std::size_t asked;  // "101" requests
    const char* warning;
  };
  const Case cases[] = {
      {"each gap shorter than the bound", {3, 6, 9}, 0, {"3", "6", "9"}, 9, nullptr},
      {"a gap as long as the bound", {3, 7}, 0, {"3"}, 6,
       "Import zako\xf1" "czony po 3 kolejnych numerach PLU bez towaru (ostatni PLU=6): waga podaje 2 towar\xf3w, "
       "odczytano 1."},
      {"a count the walk never meets", {1, 2}, 4, {"1", "2"}, 5,
       "Import zako\xf1" "czony po 3 kolejnych numerach PLU bez towaru (ostatni PLU=5): waga podaje 6 towar\xf3w, "
       "odczytano 2."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    exactLookupScale(c.stocked, c.unlisted);
    ASSERT_TRUE(attach("ImportTowar\xf3w", "", kModelDsp585));
    dsp585::SUConfig config{};
    dsp585::setDefaultConfig(config, false);
    ASSERT_EQ(openScalePort(m_port, config), 0);
    connect(*m_scale);
    DataprocessLink link(m_port, SequenceNumber(SequenceNumber::Range::zeroTo99), kScaleFrame,
                         ReplyCheck::notVerified);
    ScaleOperations operations(link, config.scaleNumber, false, 3);
    EXPECT_EQ(operations.importTowarow(), 0);
    detach();
    m_port.Close();
    EXPECT_EQ(elementTexts(results(), "KP"), c.imported);
    const Texts commands = m_scale->commands();
    EXPECT_EQ(static_cast<std::size_t>(std::count(commands.begin(), commands.end(), "101")), c.asked);
    if (c.warning == nullptr) {
      EXPECT_TRUE(messages().empty());
    } else {
      EXPECT_EQ(messages(), Texts{c.warning});
      EXPECT_EQ(status().type, "W");
    }
  }
}

// Deleting all goods on a scale answering "101" only for the PLU asked ("ERR04" where it holds none), with a bound of
// three misses in a row: what the scale holds afterwards against what the operation said. Any other "ERR" reply to
// "101" stays a malformed reply.
TEST_F(ScaleFaultTest, TheDeleteAllWalkOverAnExactLookupScale) {
  struct Case {
    const char* what;
    std::vector<uint32_t> stocked;
    std::size_t unlisted;
    bool keepPlu1And2;
    std::function<void()> fault;
    int result;
    std::vector<uint32_t> held;
    std::size_t asked;     // "101" requests
    std::size_t statuses;  // "730" requests
    const char* warning;
  };
  const auto none = [] {};
  const Case cases[] = {
      {"each gap shorter than the bound", {3, 6, 9}, 0, false, none, 0, {}, 10, 2, nullptr},
      {"a count the walk never meets", {1, 2}, 4, false, none, 0, {}, 5, 2,
       "Usuwanie zako\xf1" "czone po 3 kolejnych numerach PLU bez towaru (ostatni PLU=5): waga podaje 4 towar\xf3w, "
       "usuni\xeato 2."},
      {"a protected goods and one the status counts apart", {1, 3}, 1, true, none, 0, {1}, 6, 2,
       "Usuwanie zako\xf1" "czone po 3 kolejnych numerach PLU bez towaru (ostatni PLU=6): waga podaje 2 towar\xf3w, "
       "usuni\xeato 1."},
      {"a gap as long as the bound", {3, 7}, 0, false, none, 0, {7}, 6, 2,
       "Usuwanie zako\xf1" "czone po 3 kolejnych numerach PLU bez towaru (ostatni PLU=6): waga podaje 1 towar\xf3w, "
       "usuni\xeato 1."},
      {"only protected goods left", {1, 2, 4}, 0, true, none, 0, {1, 2}, 5, 2, nullptr},
      {"the scale refuses the first question", {3}, 0, false, [this] { m_scale->refuseCommand(2); }, 1007, {3}, 1, 1,
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    exactLookupScale(c.stocked, c.unlisted);
    c.fault();
    ASSERT_TRUE(attach("UsuwanieWszystkichTowar\xf3w", "", kModelDsp585));
    dsp585::SUConfig config{};
    dsp585::setDefaultConfig(config, false);
    ASSERT_EQ(openScalePort(m_port, config), 0);
    connect(*m_scale);
    DataprocessLink link(m_port, SequenceNumber(SequenceNumber::Range::zeroTo99), kScaleFrame,
                         ReplyCheck::notVerified);
    ScaleOperations operations(link, config.scaleNumber, c.keepPlu1And2, 3);
    EXPECT_EQ(operations.usuwanieWszystkichTowarow(), c.result);
    detach();
    m_port.Close();
    std::vector<uint32_t> held;
    for (const sim::ScaleGoods& goods : m_scale->goods()) held.push_back(goods.plu);
    EXPECT_EQ(held, c.held);
    const Texts commands = m_scale->commands();
    EXPECT_EQ(static_cast<std::size_t>(std::count(commands.begin(), commands.end(), "101")), c.asked);
    EXPECT_EQ(static_cast<std::size_t>(std::count(commands.begin(), commands.end(), "730")), c.statuses);
    const Texts texts = messages();
    const auto warnings = std::count_if(texts.begin(), texts.end(), [](const std::string& text) {
      return text.rfind("Usuwanie zako", 0) == 0;
    });
    if (c.warning == nullptr) {
      EXPECT_EQ(warnings, 0) << report();
    } else {
      EXPECT_EQ(warnings, 1) << report();
      EXPECT_NE(std::find(texts.begin(), texts.end(), c.warning), texts.end()) << report();
      EXPECT_EQ(status().type, "W");
    }
  }
}

}  // namespace
}  // namespace plugdataprocess
