// The register's operations in this process against the simulated DSA 100S on a fake line, for what needs
// time-outs or a failing result file: the wake-up frame sent again, the waits for an open receipt, a sales
// stream cut short, the last frame of the clearing missing, and no clearing or deleting after a failed close.
#include <gtest/gtest.h>

#include <algorithm>

#include "plugins/dataprocess/config.h"
#include "plugins/dataprocess/registeroperations.h"
#include "plugins/dataprocess/tests/fixture.h"
#include "simulators/dataprocess/register.h"
#include "plugins/dataprocess/tests/reporttexts.h"

namespace plugdataprocess {
namespace {

namespace sim = dob::sim::dataprocess;
using dob::sim::Fault;
using Texts = std::vector<std::string>;

using devprogram_test::operation::kImport;
using devprogram_test::operation::kDeleteAll;
using devprogram_test::operation::kSalesRead;
const std::string kTimedOut = "Przekroczony czas oczekiwania przy odczycie portu szeregowego COM1";
const std::string kResultFileFailed = "B\xb3\xb9" "d zapisu pliku PROG_KOM.XML";

// Answers of the link opening: two for each of its five frames.
constexpr size_t kOpeningAnswers = 10;

class RegisterFaultTest : public tests::InProcessRun {
protected:
  void SetUp() override {
    InProcessRun::SetUp();
    m_register.sell(2, sim::RegisterSales{2500, 1000});
    m_register.sell(17, sim::RegisterSales{1000, 399});
  }

  // Attaches devbase for the operation and opens the port with the register on its line.
  void prepare(const std::string& operation, RegisterSettings settings = {1, false}) {
    ASSERT_TRUE(attach(operation, "", "devbase_DSA100S"));
    dsa100::SUConfig config{};
    dsa100::setDefaultConfig(config);
    ASSERT_EQ(openRegisterPort(m_port, config), 0);
    connect(m_register);
    m_settings = settings;
  }
  RegisterOperations operations() { return RegisterOperations(m_link, m_settings, m_closeResults); }
  std::string statusText() const {
    const devprogram_test::Status s = status();
    return s.type + (s.text.empty() ? "" : "|" + s.text[0]);
  }
  bool cleared() const {
    return m_register.sales(2) == sim::RegisterSales{} && m_register.sales(17) == sim::RegisterSales{};
  }
  size_t count(const std::string& command) const {
    const Texts all = m_register.commands();
    return static_cast<size_t>(std::count(all.begin(), all.end(), command));
  }

  sim::Dsa100s m_register{20};
  DataprocessLink m_link{m_port, SequenceNumber(SequenceNumber::Range::oneTo99), kRegisterFrame,
                         ReplyCheck::verified};
  RegisterSettings m_settings;
  std::function<int()> m_closeResults;
};

TEST_F(RegisterFaultTest, ASleepingRegisterGetsTheWakeUpFrameOnceMore) {
  prepare(kImport);
  m_register.sleepThroughNextFrame();
  EXPECT_EQ(operations().importTowarow(), 0);
  detach();
  EXPECT_EQ(m_register.commands(), (Texts{"420600", "400605000", "400606005", "4200", "406100", "42020001", "406200"}));
  EXPECT_EQ(written().find("V420600"), 3u);
  EXPECT_NE(written().find("V420600", 4), std::string::npos);  // sent twice
  EXPECT_EQ(messages(), (Texts{kTimedOut, kTimedOut}));  // the ACK and the reply of the first frame
  EXPECT_EQ(status().type, "OK");
}

TEST_F(RegisterFaultTest, AReceiptThatStaysOpenEndsTheOpeningAfterTenQuestionsNineSecondsApart) {
  prepare(kImport);
  m_register.openReceipt(10);
  EXPECT_EQ(operations().importTowarow(), -1);
  detach();
  EXPECT_EQ(count("4200"), 10u);
  EXPECT_EQ(m_clock.sleeps(), std::vector<dob::os::Clock::Duration>(9, std::chrono::milliseconds(1000)));
  EXPECT_EQ(statusText(), "E|" + kReceiptOpen);
  EXPECT_EQ(count("406100"), 0u);
}

TEST_F(RegisterFaultTest, AReplyWithoutStxEndsTheOperationWithoutClosingTheLink) {
  prepare(kImport);
  m_device->faultReply(kOpeningAnswers + 2, Fault::extraBytes({'?'}, true));  // the reply to "42020001"
  EXPECT_EQ(operations().importTowarow(), 1007);
  detach();
  EXPECT_EQ(statusText(), "E|" + kBadAnswer);
  EXPECT_EQ(count("406200"), 0u);
  EXPECT_TRUE(m_register.inCommunicationMode());
}

TEST_F(RegisterFaultTest, ASalesStreamCutShortClearsNothing) {
  prepare(kSalesRead);
  // Answers of "205100": 11 its ACK, 12 the line of PLU 2, 13 the line of PLU 17.
  m_device->faultReply(kOpeningAnswers + 3, Fault::silence());
  EXPECT_EQ(operations().odbiorSprzedazy(), 1004);
  detach();
  EXPECT_FALSE(cleared());
  EXPECT_EQ(count("305500"), 0u);
  EXPECT_EQ(statusText(), "E|" + kTimedOut + ". " + kSalesKept);
  EXPECT_EQ(m_port.GetTimeoutRead(), kSalesReadTimeoutMs);
}

TEST_F(RegisterFaultTest, ABrokenSalesLineClearsNothing) {
  prepare(kSalesRead);
  m_device->faultReply(kOpeningAnswers + 2, Fault::extraBytes({'x'}));  // before the line of PLU 17
  EXPECT_EQ(operations().odbiorSprzedazy(), 1007);
  detach();
  EXPECT_FALSE(cleared());
  EXPECT_EQ(count("305500"), 0u);
  EXPECT_EQ(status().type, "E");
}

TEST_F(RegisterFaultTest, TheSalesAreClearedOnlyAfterTheResultFileWasClosed) {
  prepare(kSalesRead);
  m_closeResults = [] { return SetError(4, "PROG_KOM.XML"); };
  EXPECT_EQ(operations().odbiorSprzedazy(), 4);
  detach();
  EXPECT_FALSE(cleared());
  EXPECT_EQ(count("305500"), 0u);
  EXPECT_EQ(m_register.commands().back(), "406200");  // the link is closed
  EXPECT_EQ(statusText(), "E|" + kResultFileFailed + ". " + kSalesKept);
}

TEST_F(RegisterFaultTest, WithoutTheLastFrameOfTheClearingTheCountersAreReadAgainAndFoundCleared) {
  prepare(kSalesRead);
  // 11 to 14 the read (ACK, two lines, "9999"), 15 to 18 the clearing likewise, 19 its last frame.
  m_device->faultReply(kOpeningAnswers + 9, Fault::silence());
  EXPECT_EQ(operations().odbiorSprzedazy(), 0);
  detach();
  EXPECT_TRUE(cleared());
  EXPECT_EQ(elementTexts(results(), "IdUF"), (Texts{"2", "17"}));
  EXPECT_EQ(messages(), Texts{kTimedOut});
  EXPECT_EQ(statusText(), "OK|" + kSalesCleared);
  EXPECT_EQ(count("205100"), 2u);  // the counters asked again after the clearing's end did not come
}

TEST_F(RegisterFaultTest, NothingIsDeletedUnlessTheListOfItWasWrittenWhole) {
  m_register.program(1, sim::RegisterGoods{sim::toRegisterCodes("Chleb"), 100, 1, ""});
  prepare(kDeleteAll);
  m_closeResults = [] { return SetError(4, "PROG_KOM.XML"); };
  EXPECT_EQ(operations().usuwanieWszystkichTowarow(), 4);
  detach();
  EXPECT_EQ(m_register.goods().size(), 1u);
  EXPECT_EQ(m_register.commands().back(), "406200");
}

// A register that never ends its sales stream: the plug-in takes at most 10000 lines and then gives up, with
// nothing cleared.
class EndlessSales final : public dob::sim::DeviceModel {
public:
  void onByte(std::uint8_t byte, dob::sim::DeviceLink& link) override {
    if (byte == sim::kAck && !m_collector.inFrame()) {
      if (m_streaming) {
        ++lines;
        link.reply(sim::frameReply(m_sequence, "V2051000001000001000000000100"));
      }
      return;
    }
    const auto request = m_collector.add(byte);
    if (!request) return;
    m_sequence = request->sequence;
    const std::string command = request->body.substr(1);
    link.reply(dob::sim::Reply{{sim::kAck}});
    m_streaming = command == "205100";
    if (m_streaming) {
      ++lines;
      link.reply(sim::frameReply(m_sequence, "V2051000001000001000000000100"));
    } else {
      link.reply(sim::frameReply(m_sequence, command == "4200" ? "V42001" : "V" + command.substr(0, 4)));
    }
  }

  int lines = 0;  // sales frames sent

private:
  sim::FrameCollector m_collector;
  unsigned m_sequence = 0;
  bool m_streaming = false;
};

TEST_F(RegisterFaultTest, ASalesStreamThatNeverEndsIsCutAtTenThousandLines) {
  ASSERT_TRUE(attach(kSalesRead, "", "devbase_DSA100S"));
  dsa100::SUConfig config{};
  dsa100::setDefaultConfig(config);
  ASSERT_EQ(openRegisterPort(m_port, config), 0);
  EndlessSales endless;
  connect(endless);
  EXPECT_EQ(RegisterOperations(m_link, {1, false}).odbiorSprzedazy(), 1007);
  detach();
  // Ten thousand lines taken; the next one is acknowledged as every frame is, then refused, and the one the
  // register sends after it is not read.
  EXPECT_EQ(endless.lines, kMaxSalesLines + 2);
  EXPECT_TRUE(elementTexts(results(), "IdUF").empty());  // a read that fails hands nothing over
  EXPECT_EQ(statusText(), "E|" + kBadAnswer + ". " + kSalesKept);
}

}  // namespace
}  // namespace plugdataprocess
