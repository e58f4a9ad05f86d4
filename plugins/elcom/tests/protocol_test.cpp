// The link layer on a fake line, with the simulated register answering inside each write, or with
// scripted bytes for what a register would not send. Waits run on a manual clock that records them.
#include "plugins/elcom/protocol.h"

#include <gtest/gtest.h>

#include "devbase/devbase.h"
#include "devbase/rs232.h"
#include "devbase/tests/testfolder.h"
#include "platform/os/clock.h"
#include "platform/serial/fakeline.h"
#include "simulators/common/fakelinedevice.h"
#include "plugins/elcom/tests/modelids.h"
#include "simulators/elcom/euro.h"

namespace plugelcom {
namespace {

namespace sim = dob::sim::elcom;
using std::chrono::milliseconds;
using Sleeps = std::vector<milliseconds>;

// Builds the expected bytes with the same beginFrame/endFrame calls the link uses, so the tests
// follow any change in the framing. The kLongDataBytes buffer lets every test's data fit. The
// result is the buffer's unread part: header, data and what endFrame adds.
std::string frameOf(uint8_t type, const std::string& data) {
  ElcomFrame frame(kLongDataBytes);
  beginFrame(frame, type, static_cast<uint16_t>(data.size()));
  frame.Append(data.data(), static_cast<uint32_t>(data.size()));
  endFrame(frame);
  return std::string(frame.GetData(), frame.Unread());
}

// Built once: the open frame for register number 1, plus a status frame and an end frame with one
// zero data byte each. Tests count these in what was written, or queue them as the register's
// answers.
const std::string kOpen = frameOf(kOpenFrame, "\x01");
const std::string kAcknowledge = frameOf(kStatusFrame, std::string(1, '\0'));
const std::string kEnd = frameOf(kEndFrame, std::string(1, '\0'));

class ElcomLinkTest : public ::testing::Test {
protected:
  // Reports made during a test go through the raport pointer into m_report. Every test starts with
  // model 1.
  void SetUp() override {
    raport = &m_report.raport();
    useModel(1);
  }
  // Clears the pointer so nothing writes into a capture that is about to be destroyed. Tests that
  // read m_report also clear it first.
  void TearDown() override { raport = nullptr; }

  // A register of model `number` on the line, and a link of that model.
  void useModel(int number) {
    // The second argument 1 is the register number. It matches the 1 given to the link, so the
    // register accepts the link's open frames.
    m_register = std::make_unique<sim::EuroRegister>(number, 1);
    m_device = std::make_unique<dob::sim::FakeLineDevice>(*m_register, m_line);
    m_link = std::make_unique<ElcomLink>(m_port, detectElcomModel(kModelIds[number]), 1);
    // Drops anything written while setting up, so written() and count() see only the bytes of the
    // call under test.
    m_line.clearWritten();
  }
  // Bytes as a register would send them (no register on the line).
  void scripted(const std::string& bytes) {
    // Removing the write hook silences the simulated register, so the queued bytes are the only
    // answer the link gets.
    m_line.setWriteHook({});
    m_line.queueIncoming(bytes);
  }
  std::string written() const { return std::string(m_line.written().begin(), m_line.written().end()); }
  Sleeps sleeps() const { return m_clock.sleeps(); }
  size_t count(const std::string& frame) const {
    size_t found = 0;
    const std::string all = written();
    // The search restarts one byte after each hit, so overlapping copies of a frame are counted
    // too.
    for (size_t at = all.find(frame); at != std::string::npos; at = all.find(frame, at + 1)) ++found;
    return found;
  }

  // Members are built in declaration order. The clock must exist before the scoped clock and the
  // line that take it, and the line before the port built on it.
  ReportCapture m_report;
  dob::os::ManualClock m_clock;
  dob::os::ScopedClock m_scopedClock{m_clock};
  dob::serial::FakeLine m_line{&m_clock};
  CRS232 m_port{m_line};
  std::unique_ptr<sim::EuroRegister> m_register;
  std::unique_ptr<dob::sim::FakeLineDevice> m_device;
  std::unique_ptr<ElcomLink> m_link;
};

// Model 1 needs no break, so the link writes just the open frame and then one command frame. The
// only wait is the 20 ms taken between them.
TEST_F(ElcomLinkTest, TheConnectionTestCommandOfModel1) {
  ASSERT_EQ(m_link->transact(kOpConnectionTest, 0, 0, false), 0);
  EXPECT_EQ(written(), kOpen + std::string("\xFE\x01\x06\x00\x0A\x81\x00\x00\x00\x00\x8B\x00", 12));
  EXPECT_EQ(sleeps(), Sleeps{milliseconds(20)});
}

TEST_F(ElcomLinkTest, ReopenSendsTheOpenFrameAgainAndTheRegisterAnswersWithItsData) {
  // With reopen set, the open frame goes out a second time after a 1000 ms wait. The register then
  // answers with a data frame holding its code and capacity (10 and 2000 for model 1, as in the
  // model table). Closing the single reply completes one transaction on the register.
  ASSERT_EQ(m_link->transact(kOpConnectionTest, 0, 0, true), 0);
  EXPECT_EQ(count(kOpen), 2u);
  EXPECT_EQ(sleeps(), (Sleeps{milliseconds(20), milliseconds(1000)}));
  ElcomFrame reply(kShortReplyBytes);
  uint8_t type = 0;
  ASSERT_EQ(m_link->readReply(reply, kAnyFrame, &type), 0);
  EXPECT_EQ(type, kDataFrame);
  EXPECT_EQ(std::string(reply.GetData(), reply.Unread()), std::string("\x0A\x01\xD0\x07", 4));  // code, number, 2000
  ASSERT_EQ(m_link->closeSingleReply(), 0);
  EXPECT_EQ(m_register->transactionsCompleted(), 1u);
}

TEST_F(ElcomLinkTest, FiveRefusedOpenFramesGiveTheRegistersError) {
  // The register refuses the next five open frames with error 3. Five is as many attempts as the
  // link makes, so it gives up, returns the register's code and leaves it as the current error.
  // Each attempt is followed by a 500 ms wait, and no command frame is sent.
  m_register->refuseNextOpens(5, 3);
  EXPECT_EQ(m_link->transact(kOpSoldCount, 0, 0, true), 3);
  EXPECT_EQ(GetErrorNum(), 3);
  EXPECT_EQ(count(kOpen), 5u);
  EXPECT_EQ(written().size(), 5 * kOpen.size());  // no command frame
  EXPECT_EQ(sleeps(), Sleeps(5, milliseconds(500)));
  raport = nullptr;
  const std::string report = m_report.file();
  EXPECT_NE(report.find("<Typ>E</Typ>\r\n\t\t<Tre\x9c\xe6>Otwarty paragon uniemo\xbfliwia po\xb3\xb9" "czenie z kas\xb9 "
                        "(b\xb3\xb9" "d nr 3)</Tre\x9c\xe6>"),
            std::string::npos)
      << report;
}

TEST_F(ElcomLinkTest, AnOpenFrameAcceptedAtTheFifthAttemptStartsTheTransaction) {
  // Four refusals and then an accepted open frame: four 500 ms waits, then the usual 20 ms before
  // the command. No error stays behind.
  m_register->refuseNextOpens(4, 1);
  EXPECT_EQ(m_link->transact(kOpWriteGoods, 0, 1, false), 0);
  EXPECT_EQ(count(kOpen), 5u);
  EXPECT_EQ(sleeps(), (Sleeps{milliseconds(500), milliseconds(500), milliseconds(500), milliseconds(500),
                              milliseconds(20)}));
  EXPECT_EQ(GetErrorNum(), 0);
}

TEST_F(ElcomLinkTest, ARefusedCommandIsTheRegistersError) {
  // A refused command is not retried with a new open frame. Its code is returned, and exactly one
  // report message is made from it.
  m_register->refuseNextCommand(10);
  EXPECT_EQ(m_link->transact(kOpReadGoods, 0, 10, true), 10);
  EXPECT_EQ(count(kOpen), 1u);  // no reopen after a refusal
  raport = nullptr;
  EXPECT_EQ(m_report.messages(), std::vector<std::string>{elcomErrorMessage(10)});
}

TEST_F(ElcomLinkTest, TheEuro2100ModelsBreakTheLineBeforeTheOpenFrame) {
  // Each model gets its own line and register so that line events can be counted from zero. The
  // shared clock keeps growing, so only the waits after sleepsBefore are compared.
  for (int model = 1; model <= 7; ++model) {
    ClearError("");
    dob::serial::FakeLine line(&m_clock);
    CRS232 port(line);
    sim::EuroRegister device(model, 1);
    dob::sim::FakeLineDevice answers(device, line);
    int eventsAtFirstWrite = -1;
    // Notes how many line events came before the first write, then forwards every byte to the
    // register so it still answers. For models 6 and 7 the 3 events are break on, break off and
    // the purge; for the others only the purge comes first.
    line.setWriteHook([&](std::span<const std::uint8_t> bytes) {  // in place of the device's own hook
      if (eventsAtFirstWrite < 0) eventsAtFirstWrite = static_cast<int>(line.events().size());
      for (std::uint8_t byte : bytes) device.onByte(byte, answers);
    });
    const ElcomModel& elcom = detectElcomModel(kModelIds[model]);
    ElcomLink link(port, elcom, 1);
    const size_t sleepsBefore = m_clock.sleeps().size();
    // Long-format models need the long form of the connection test command.
    ASSERT_EQ(link.transact(elcom.longFormat ? kOpConnectionTestLong : kOpConnectionTest, 0, 0, false), 0) << model;
    const bool breaks = model >= 6;
    EXPECT_EQ(line.breakLengths(), breaks ? std::vector<milliseconds>{milliseconds(15)} : std::vector<milliseconds>{})
        << model;
    // break on and off, then what waits on the line dropped, before the open frame
    EXPECT_EQ(eventsAtFirstWrite, breaks ? 3 : 1) << model;
    const Sleeps all = m_clock.sleeps();
    const Sleeps these(all.begin() + static_cast<std::ptrdiff_t>(sleepsBefore), all.end());
    const Sleeps expected = breaks ? Sleeps{milliseconds(15), milliseconds(20), milliseconds(20)} : Sleeps{milliseconds(20)};
    EXPECT_EQ(these, expected) << model;
  }
}

TEST_F(ElcomLinkTest, Status1SendsTheDataFrameAgainAtMostFourTimesInAll) {
  struct Case {
    std::deque<std::uint8_t> answers;
    bool repeat;
    size_t writes;
    int status;
  };
  const Case cases[] = {
      {{1, 1, 1, 1, 0}, true, 4, 1},  // the fourth write ends it with status 1
      {{1, 0}, true, 2, 0},
      {{1, 18}, true, 2, 18},
      {{1}, false, 1, 1},
      {{0}, true, 1, 0},
  };
  ElcomFrame frame(kShortReplyBytes);
  buildOneByteFrame(frame, kDataFrame, 1);
  const std::string data(frame.GetData(), frame.Unread());
  for (const Case& c : cases) {
    // Each case runs inside its own transaction, which exchangeEndFrame ends once the case is
    // done.
    ASSERT_EQ(m_link->transact(kOpClearSales, 0, 2000, false), 0);
    m_register->answerNextDataFrames(c.answers);
    m_line.clearWritten();
    const size_t sleepsBefore = sleeps().size();
    int status = -1;
    ASSERT_EQ(m_link->sendData(frame, status, c.repeat), 0);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(count(data), c.writes);
    EXPECT_EQ(sleeps().size() - sleepsBefore, c.writes - 1);
    if (c.writes > 1) {
      EXPECT_EQ(sleeps().back(), milliseconds(1000));
    }
    // Clears any scripted answers left over, such as the unused 0 of the first case, so the end
    // frame exchange is answered normally.
    m_register->answerNextDataFrames({});
    ASSERT_EQ(m_link->exchangeEndFrame(), 0);
  }
}

TEST_F(ElcomLinkTest, EveryReceiveIsBoundedAndChecked) {
  struct Case {
    const char* what;
    std::string incoming;
    uint8_t expected;
    int error;
  };
  const std::string longHeader("\xFE\x02\x60\xEA", 4);  // 60000 data bytes announced
  // Each reply must fit its buffer and is checked against it. Data of kShortReplyBytes - 4 bytes
  // is read, while one byte more, or a header announcing 60000, gives kErrBadAnswer. A stray
  // leading byte is not skipped, and a frame of another type is refused. A cut-off frame and
  // silence both end in the 1004 timeout.
  const Case cases[] = {
      {"a frame longer than its buffer", longHeader + std::string(300, 'x'), kAnyFrame, kErrBadAnswer},
      {"exactly the buffer", frameOf(kDataFrame, std::string(kShortReplyBytes - 4, 'x')), kAnyFrame, 0},
      {"one byte more", frameOf(kDataFrame, std::string(kShortReplyBytes - 3, 'x')), kAnyFrame, kErrBadAnswer},
      {"noise before the frame", "\x06" + kEnd, kEndFrame, kErrBadAnswer},
      {"another type", kAcknowledge, kEndFrame, kErrBadAnswer},
      {"the expected type", kEnd, kEndFrame, 0},
      {"a frame cut short", kEnd.substr(0, 5), kEndFrame, 1004},
      {"silence", "", kEndFrame, 1004},
  };
  for (const Case& c : cases) {
    ClearError("");
    // Drops bytes left from the previous case, such as the 300 that follow the long header.
    m_port.Purge();
    scripted(c.incoming);
    ElcomFrame reply(kShortReplyBytes);
    EXPECT_EQ(m_link->readReply(reply, c.expected), c.error) << c.what;
    // Even after a refused frame, the buffer's length stays within its capacity and it never
    // reports an overflow.
    EXPECT_LE(static_cast<uint32_t>(reply.Length()), reply.Capacity()) << c.what;
    EXPECT_FALSE(reply.Overflowed()) << c.what;
  }
}

TEST_F(ElcomLinkTest, TheSumOfAReceivedFrameIsNotVerified) {
  std::string frame = kEnd;
  // The last byte of the end frame is changed, yet the read still succeeds, so the link does not
  // check the sum.
  frame.back() = '\x55';
  scripted(frame);
  ElcomFrame reply(kShortReplyBytes);
  EXPECT_EQ(m_link->readReply(reply, kEndFrame), 0);
}

TEST_F(ElcomLinkTest, RecordsOfDataFramesUntilTheRegistersEndFrame) {
  struct Case {
    const char* what;
    std::string incoming;
    int error;
    std::vector<std::string> records;
  };
  const Case cases[] = {
      {"two frames", frameOf(kDataFrame, std::string("\x02\x00" "abcd", 6)) + frameOf(kDataFrame, std::string("\x01\x00" "ef", 4)) + kEnd,
       0, {"ab", "cd", "ef"}},
      {"no data", kEnd, 0, {}},
      {"part of a record", frameOf(kDataFrame, std::string("\x02\x00" "abc", 5)) + kEnd, kErrBadAnswer, {}},
      {"no leader", frameOf(kDataFrame, "a"), kErrBadAnswer, {}},
      {"a status frame among the data", frameOf(kDataFrame, std::string("\x01\x00" "ab", 4)) + kAcknowledge, kErrBadAnswer, {"ab"}},
  };
  for (const Case& c : cases) {
    ClearError("");
    m_port.Purge();
    m_line.clearWritten();
    scripted(c.incoming);
    std::vector<std::string> records;
    EXPECT_EQ(m_link->receiveRecords(2, 2, [&](FrameData& data) {
      records.push_back(data.bytes(2));
      return 0;
    }),
              c.error)
        << c.what;
    EXPECT_EQ(records, c.records) << c.what;
    if (c.error == 0) {
      // When the exchange succeeds, the last thing written is the link's own end frame, which
      // answers the register's.
      EXPECT_EQ(written().substr(written().size() - kEnd.size()), kEnd) << c.what;
    }
  }
}

TEST_F(ElcomLinkTest, AWarningLeavesNoErrorAndTheErrorTextFollowsWhatStands) {
  // A warning is reported with goods number 7 but leaves no current error. An "E" report sets the
  // error and returns its code.
  m_link->reportError(18, 7, "W");
  EXPECT_EQ(GetErrorNum(), 0);
  EXPECT_EQ(m_link->reportError(19, 0, "E"), 19);
  EXPECT_EQ(m_link->errorText(), elcomErrorMessage(19));
  scripted("");  // nothing comes: the read times out
  ElcomFrame reply(kShortReplyBytes);
  // The timeout error then replaces code 19. errorText() follows the current message rather than
  // the last error the link reported itself.
  EXPECT_EQ(m_link->readReply(reply, kEndFrame), 1004);
  EXPECT_EQ(m_link->errorText(), GetErrorMsg());
  raport = nullptr;
  const std::string report = m_report.file();
  EXPECT_NE(report.find("<Typ>W</Typ>\r\n\t\t<Tre\x9c\xe6>Zdublowana nazwa towaru (b\xb3\xb9" "d nr 18)</Tre\x9c\xe6>\r\n"
                        "\t\t<Towar>7</Towar>"),
            std::string::npos)
      << report;
}

TEST_F(ElcomLinkTest, SequenceNumbersStartAtZero) {
  // Each link keeps its own sequence, starting at zero, so a second link on the same port starts
  // again.
  EXPECT_EQ(m_link->nextSequence(), 0);
  EXPECT_EQ(m_link->nextSequence(), 1);
  ElcomLink another(m_port, m_link->model(), 1);
  EXPECT_EQ(another.nextSequence(), 0);
}

}  // namespace
}  // namespace plugelcom
