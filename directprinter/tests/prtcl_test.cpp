// The transaction layer on the scripted fake line (every give-up case, limits, nesting, the shapes) and on a
// pseudo-terminal with a simulated peer.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <optional>

#include "directprinter/context.h"
#include "directprinter/prtcl.h"
#include "directprinter/tests/portfixture.h"
#include "directprinter/tests/recordingstatus.h"
#include "directprinter/tests/testparts.h"
#include "simulators/common/simulator.h"

namespace {

using namespace directprintertest;
using dob::serial::FakeLine;
using Calls = std::vector<std::string>;

// Each test opens a CPrtcl port on a FakeLine with a manual clock and records every status call.
// The tests script the incoming bytes through line and compare what was written.
class ScriptedLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The status recorder is installed before the port exists, so every status call of a
    // transaction is recorded. TearDown removes it again before status is destroyed.
    setCurrentStatus(&status);
    ASSERT_TRUE(prtcl.createPort());
    // useFakeLine points line at the FakeLine the port now reads and writes.
    useFakeLine(*prtcl.port(), clock, line);
    prtcl.port()->settings.readTimeout = prtcl.port()->settings.writeTimeout = 10000;
    ASSERT_EQ(prtcl.port()->openSerialPort(), kPrtclOk);
  }
  void TearDown() override { setCurrentStatus(nullptr); }

  std::string written() const { return std::string(line->written().begin(), line->written().end()); }
  // Runs the transaction; the code it threw, or nothing when it completed.
  std::optional<int32_t> run(const std::function<void()>& transaction) {
    try {
      transaction();
      return std::nullopt;
    } catch (const CPrtclException& e) {
      // Every give-up, however deeply nested its retries were, must leave depth 0 by the time it
      // is caught.
      EXPECT_EQ(prtcl.nestingDepth(), 0);
      return e.m_code;
    }
  }

  RecordingStatus status;
  dob::os::ManualClock clock;  // a read with nothing queued times out at once
  CPrtcl prtcl;
  FakeLine* line = nullptr;
  TestCommand command;
  TestReply reply;
};

// A single "WyzerujSzum()" is the whole status trace, and counters, attempt numbers and depth are
// all back at zero.
TEST_F(ScriptedLineTest, ATransactionWhoseEveryPartSucceedsOnlyResetsTheNoise) {
  line->queueIncoming("\x1bPok\x1b\\");
  EXPECT_EQ(run([&] { prtcl.sendReceive(command, reply); }), std::nullopt);
  EXPECT_EQ(status.calls(), Calls{"WyzerujSzum()"});
  EXPECT_EQ(prtcl.counters(), CPrtcl::Counters{});
  EXPECT_EQ(written(), command.frame());
  EXPECT_EQ(reply.text(), "\x1bPok\x1b\\");
  EXPECT_EQ(command.m_sendAttempts, 0);
  EXPECT_EQ(reply.m_receiveAttempts, 0);
  EXPECT_EQ(prtcl.nestingDepth(), 0);
}

// Each row is one way a transaction gives up: what the line is scripted to do, the thrown code,
// the exact status calls, and what is sent after the frame.
struct GiveUpRow {
  const char* name;
  std::function<void(FakeLine&)> script;
  int32_t thrown;
  int32_t result;        // the protocol's own result afterwards
  Calls statusCalls;
  const char* afterCommand;  // what is sent after the command
};

TEST_F(ScriptedLineTest, GiveUpTable) {
  // incoming(bytes) builds a script that only queues those bytes; with() puts the reset call that
  // every row begins with in front of the rest.
  const auto incoming = [](std::string bytes) { return [bytes](FakeLine& l) { l.queueIncoming(bytes); }; };
  const Calls reset = {"WyzerujSzum()"};
  const auto with = [&reset](Calls more) {
    Calls calls = reset;
    calls.insert(calls.end(), more.begin(), more.end());
    return calls;
  };
  // Thrown and kept codes differ except in the two read-side rows; for example, a time-out throws
  // 0x8000000E but keeps 0x80000010. NAK, BS and EOT are followed by an EOT byte. BEL and EOT add
  // no status call beyond the reset, and ENQ adds only Szum(1).
  const GiveUpRow rows[] = {
      {"read failure in a reply",
       [](FakeLine& l) {
         l.queueIncoming("\x1bP1");
         l.queueReadFailure(std::make_error_code(std::errc::io_error));
       },
       prtclCode(0x80000021), prtclCode(0x80000021), reset, ""},
      {"reply too long", incoming("\x1b" + std::string(1100, 'a')), prtclCode(0x80000021), prtclCode(0x80000021),
       reset, ""},
      {"write failure", [](FakeLine& l) { l.failWrites(std::make_error_code(std::errc::io_error)); },
       prtclCode(0x8000000A), prtclCode(0x80000011), with({"Szum(1)", "KodStatusOpis(8000000A)", "Typ(128)"}), ""},
      {"time-out", [](FakeLine&) {}, prtclCode(0x8000000E), prtclCode(0x80000010),
       with({"Szum(1)", "KodStatusOpis(8000000E)", "Typ(128)"}), ""},
      {"NAK", incoming("\x15"), prtclCode(0x8000000C), prtclCode(0x80000002),
       with({"Szum(1)", "KodStatusOpis(8000000C)", "Typ(128)"}), "\x04"},
      {"BS", incoming("\x08"), prtclCode(0x8000000D), prtclCode(0x80000004),
       with({"Wiatraczek()", "KodStatusOpis(8000000D)", "Typ(128)"}), "\x04"},
      {"BEL", incoming("\x07"), prtclCode(0x8000000F), prtclCode(0x80000008), reset, ""},
      {"EOT", incoming("\x04"), prtclCode(0x80000010), prtclCode(0x80000014), reset, "\x04"},
      {"ENQ", incoming("\x05"), prtclCode(0x80000010), prtclCode(0x80000018), with({"Szum(1)"}), ""},
      {"unknown byte", incoming("X"), prtclCode(0x8000000B), prtclCode(0x80000012),
       with({"Szum(1)", "KodStatusOpis(8000000B)", "Typ(128)"}), ""},
  };
  for (const GiveUpRow& row : rows) {
    SCOPED_TRACE(row.name);
    // A fresh port per row starts counters, result and written bytes empty, and points line at the
    // new FakeLine.
    prtcl.releasePort();
    ASSERT_TRUE(prtcl.createPort());
    useFakeLine(*prtcl.port(), clock, line);
    ASSERT_EQ(prtcl.port()->openSerialPort(), kPrtclOk);
    status.clear();
    TestCommand sent;
    TestReply received;
    row.script(*line);
    EXPECT_EQ(run([&] { prtcl.sendReceive(sent, received); }), row.thrown);
    EXPECT_EQ(prtcl.getResult(), row.result);
    EXPECT_EQ(status.calls(), row.statusCalls);
    // When writes fail nothing is written, so the expected bytes are then only afterCommand, which
    // is empty for that row.
    const std::string frame = line->written().empty() ? std::string() : sent.frame();
    EXPECT_EQ(written(), frame + row.afterCommand);
  }
}

// With a limit of 3, time-outs 1 to 3 each resend and the 4th gives up: four identical frames,
// four Szum(1), then the description and Typ(128).
TEST_F(ScriptedLineTest, WithALimitOfThreeTheFourthTimeOutGivesUp) {
  prtcl.m_timeoutLimit = 3;
  EXPECT_EQ(run([&] { prtcl.sendReceive(command, reply); }), prtclCode(0x8000000E));
  EXPECT_EQ(prtcl.counters().timeouts, 4u);
  EXPECT_EQ(written(), command.frame() + command.frame() + command.frame() + command.frame());
  // This is the attempt number the command saw on each send, one per attempt.
  EXPECT_EQ(command.attemptsSeen, (std::vector<int32_t>{0, 1, 2, 3}));
  EXPECT_EQ(command.builds, 1) << "retries send the text built on the first attempt";
  EXPECT_EQ(status.calls(), (Calls{"WyzerujSzum()", "Szum(1)", "Szum(1)", "Szum(1)", "Szum(1)",
                                   "KodStatusOpis(8000000E)", "Typ(128)"}));
}

TEST_F(ScriptedLineTest, NestedRetriesCountIntoTheSameCounters) {
  // Limits apply to totals across nesting levels: the second NAK passes the NAK limit of 1 even
  // though it came one level deeper. The attempt numbers keep counting through the levels, 0, 1,
  // 2.
  prtcl.m_timeoutLimit = 1;
  prtcl.m_writeNakLimit = 1;
  line->queueIncoming("\x15");  // NAK: the retry nests one level deeper
  line->queueSilence();         // a time-out in the retry: one more level
  line->queueIncoming("\x15");  // the second NAK passes the limit of 1
  EXPECT_EQ(run([&] { prtcl.sendReceive(command, reply); }), prtclCode(0x8000000C));
  EXPECT_EQ(prtcl.counters().writeFailuresAndNaks, 2u);
  EXPECT_EQ(prtcl.counters().timeouts, 1u);
  EXPECT_EQ(command.attemptsSeen, (std::vector<int32_t>{0, 1, 2}));
}

TEST_F(ScriptedLineTest, AttemptCountersReturnToZeroWhenTheOutermostTransactionEnds) {
  prtcl.m_writeNakLimit = 1;
  // One NAK, then a good reply: the frame goes out twice, one Szum(1) remains, and the attempt
  // counters are zero again afterwards.
  line->queueIncoming("\x15\x1bPok\x1b\\");
  EXPECT_EQ(run([&] { prtcl.sendReceive(command, reply); }), std::nullopt);
  EXPECT_EQ(command.attemptsSeen, (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(command.m_sendAttempts, 0);
  EXPECT_EQ(reply.m_receiveAttempts, 0);
  EXPECT_EQ(status.calls(), (Calls{"WyzerujSzum()", "Szum(1)"}));
  EXPECT_EQ(written(), command.frame() + command.frame());
}

// A give-up leaves nothing behind for the next transaction: empty counters, result back to
// kPrtclOk, and only the reset in the status trace.
TEST_F(ScriptedLineTest, TheTransactionAfterAGiveUpStartsAfresh) {
  line->queueIncoming("\x15");
  EXPECT_EQ(run([&] { prtcl.sendReceive(command, reply); }), prtclCode(0x8000000C));
  status.clear();
  line->queueIncoming("\x1bPok\x1b\\");
  TestCommand next;
  TestReply answer;
  EXPECT_EQ(run([&] { prtcl.sendReceive(next, answer); }), std::nullopt);
  EXPECT_EQ(status.calls(), Calls{"WyzerujSzum()"});
  EXPECT_EQ(prtcl.counters(), CPrtcl::Counters{});
  EXPECT_EQ(prtcl.getResult(), kPrtclOk);
}

TEST_F(ScriptedLineTest, EveryShapeRunsItsPartsInOrderAndRetriesAfterATimeOut) {
  // A limit of 1 lets each shape survive exactly one time-out.
  prtcl.m_timeoutLimit = 1;
  // Receive only: a time-out, then the frame.
  line->queueSilence();
  line->queueIncoming("\x1bPa\x1b\\");
  EXPECT_EQ(run([&] { prtcl.receiveOnly(reply); }), std::nullopt);
  EXPECT_EQ(reply.text(), "\x1bPa\x1b\\");
  // Receive, then send: a time-out repeats both.
  line->queueSilence();
  line->queueIncoming("\x1bPb\x1b\\");
  line->clearWritten();
  EXPECT_EQ(run([&] { prtcl.receiveSend(reply, command); }), std::nullopt);
  // The first receive timed out before anything was sent, so the repeat writes the command only
  // once.
  EXPECT_EQ(written(), command.frame());
  // Receive, send, receive.
  TestReply second;
  line->queueIncoming("\x1bPc\x1b\\\x1bPd\x1b\\");
  line->clearWritten();
  EXPECT_EQ(run([&] { prtcl.receiveSendReceive(reply, command, second); }), std::nullopt);
  EXPECT_EQ(second.text(), "\x1bPd\x1b\\");
  // Send, receive, send: the second reply times out, so all three run again.
  TestCommand last("#e");
  line->queueSilence();
  line->queueIncoming("\x1bPe\x1b\\");
  line->clearWritten();
  EXPECT_EQ(run([&] { prtcl.sendReceiveSend(command, reply, last); }), std::nullopt);
  // The reply timed out after the first command, so the command went out twice and the last
  // command once.
  EXPECT_EQ(written(), command.frame() + command.frame() + last.frame());
  // Send only: the base has no check to send it again, so the time-outs pile up.
  line->limitWrites(0);
  EXPECT_EQ(run([&] { prtcl.sendOnly(command); }), prtclCode(0x8000000E));
  EXPECT_EQ(prtcl.counters().timeouts, 2u);
}

TEST_F(ScriptedLineTest, OneByteRecords) {
  CBufferedSerialPort& port = *prtcl.port();
  // With a non-zero value, a record expects that value's two bytes (0x10 then 0x70 for 0x1070);
  // with 0 it takes any single byte.
  CJednobajtowe prefixed(0x1070);
  line->queueIncoming("\x10\x70");
  EXPECT_EQ(prefixed.receive(port), kPrtclOk);
  line->queueIncoming("\x72");
  EXPECT_EQ(prefixed.receive(port), kPrtclFailed) << "one byte read, another than expected";
  EXPECT_EQ(port.pendingRereadBytes(), 1u) << "put back for the next read";
  CJednobajtowe any(0);
  EXPECT_EQ(any.receive(port), kPrtclOk);
  EXPECT_EQ(any.value(), 0x72);
  CJednobajtowe nul(0);
  // A zero byte followed by "Z": only the zero byte is taken.
  line->queueIncoming(std::string(1, '\0') + "Z");
  EXPECT_EQ(nul.receive(port), kPrtclOk);
  EXPECT_EQ(nul.value(), 0) << "without a prefix a zero byte is a whole answer";
  EXPECT_EQ(line->pendingIncoming(), 1u);
  line->clearWritten();
  // Sending writes both bytes of the value.
  EXPECT_EQ(prefixed.send(port), kPrtclOk);
  EXPECT_EQ(written(), "\x10\x70");
  // A command is not received, nor a reply sent.
  EXPECT_EQ(command.receive(port), kPrtclFailed);
  EXPECT_EQ(reply.send(port), kPrtclFailed);
  // The refused send leaves the reply's own result untouched.
  EXPECT_EQ(reply.getResult(), kPrtclOk);
}

TEST(TimeoutLimit, ConfirmationMinutesAsReadTimeOuts) {
  struct Case { uint32_t minutes; uint32_t readTimeoutMs; uint32_t limit; };
  // At 10000 ms the limit is the confirmation time divided by the read time-out: 2 minutes =
  // 120000 ms / 10000 = 12, 10 minutes gives 60, and 0 gives 0. Read time-outs of 1500, 500 and 0
  // ms all give 120 for two minutes. The largest minute count yields the largest limit instead of
  // wrapping.
  for (const Case& c : {Case{2, 10000, 12}, Case{10, 10000, 60}, Case{0, 10000, 0}, Case{2, 1500, 120},
                        Case{2, 500, 120}, Case{2, 0, 120},
                        Case{std::numeric_limits<uint32_t>::max(), 1000, std::numeric_limits<uint32_t>::max()}}) {
    EXPECT_EQ(CPrtcl::timeoutLimitFor(c.minutes, c.readTimeoutMs), c.limit) << c.minutes << " " << c.readTimeoutMs;
  }
}

TEST(PrtclException, CancellationIsCaughtFirst) {
  // The cancel exception must be caught by its own handler, which is listed before the base one.
  try {
    throw CCancelPrtclException(prtclCode(0x80000010));
  } catch (const CCancelPrtclException& e) {
    EXPECT_STREQ(e.runtimeClassName(), "CCancelPrtclException");
    EXPECT_EQ(e.m_code, prtclCode(0x80000010));
  } catch (const CPrtclException&) {
    ADD_FAILURE() << "caught as CPrtclException";
  }
  // An exception built from a code alone keeps value 0 and an empty text.
  const CPrtclException plain(prtclCode(0x8000000C));
  EXPECT_STREQ(plain.runtimeClassName(), "CPrtclException");
  EXPECT_EQ(plain.m_value1, 0);
  EXPECT_TRUE(plain.m_text.empty());
}

// A peer on the master side of a pseudo-terminal: answers each frame it receives with the next scripted answer.
class ScriptedPrinter final : public dob::sim::DeviceModel {
 public:
  explicit ScriptedPrinter(std::vector<std::string> answers) : m_answers(std::move(answers)) {}
  // Bytes gather until the frame ends with ESC backslash, and each frame gets the next answer;
  // once the answers run out, frames go unanswered. A lone byte, such as the EOT after a NAK,
  // stays in m_frame and is answered only if a terminator later follows.
  void onByte(uint8_t byte, dob::sim::DeviceLink& link) override {
    m_frame += static_cast<char>(byte);
    if (m_frame.size() < 2 || m_frame.compare(m_frame.size() - 2, 2, "\x1b\\") != 0) return;
    m_frame.clear();
    if (m_next < m_answers.size()) link.reply(m_answers[m_next++]);
  }

 private:
  std::vector<std::string> m_answers;
  size_t m_next = 0;
  std::string m_frame;
};

class PseudoTerminalTest : public ::testing::Test {
 protected:
  void start(std::vector<std::string> answers) {
    // The simulator is started first, so its pseudo-terminal name exists when the port is pointed
    // at it.
    printer = std::make_unique<ScriptedPrinter>(std::move(answers));
    simulator = std::make_unique<dob::sim::Simulator>(*printer);
    simulator->start();
    setCurrentStatus(&status);
    ASSERT_TRUE(prtcl.createPort());
    CBufferedSerialPort& port = *prtcl.port();
    port.setClock(&clock);
    port.settings.portName = simulator->portName();
    port.settings.parity = 0;
    port.settings.readTimeout = port.settings.writeTimeout = 10000;
    port.settings.xonXoffOutput = 1;
    ASSERT_EQ(port.openSerialPort(), kPrtclOk);
  }
  void TearDown() override {
    // The port is released before the simulator stops.
    prtcl.releasePort();
    if (simulator) simulator->stop();
    setCurrentStatus(nullptr);
  }

  RecordingStatus status;
  dob::os::ScaledClock clock{0.05};  // the 10000 ms time-out lasts 500 ms
  std::unique_ptr<ScriptedPrinter> printer;
  std::unique_ptr<dob::sim::Simulator> simulator;
  CPrtcl prtcl;
};

TEST_F(PseudoTerminalTest, AnAnsweredCommandAndANakGiveUp) {
  // The first answer completes the first command; the second answer, a NAK, makes the next command
  // give up.
  start({"\x1bP1#X/ok/\x1b\\", "\x15"});
  TestCommand first;
  TestReply answer;
  prtcl.sendReceive(first, answer);
  EXPECT_EQ(answer.text(), "\x1bP1#X/ok/\x1b\\");
  TestCommand second("#e");
  TestReply refused;
  try {
    prtcl.sendReceive(second, refused);
    ADD_FAILURE() << "no give-up";
  } catch (const CPrtclException& e) {
    EXPECT_EQ(e.m_code, prtclCode(0x8000000C));
  }
  // Two resets, one per transaction, followed by the NAK give-up trace.
  EXPECT_EQ(status.calls(), (Calls{"WyzerujSzum()", "WyzerujSzum()", "Szum(1)", "KodStatusOpis(8000000C)",
                                   "Typ(128)"}));
  const std::string expected = first.frame() + second.frame() + "\x04";  // EOT after the NAK
  // The peer runs on its own thread, so the test waits until its journal holds every expected
  // byte, including the EOT after the NAK.
  EXPECT_TRUE(simulator->journal().waitForReceived(expected.size(), std::chrono::seconds(5)));
  const auto received = simulator->journal().received();
  EXPECT_EQ(std::string(received.begin(), received.end()), expected);
}

}  // namespace
