// The frame protocol: command frames byte for byte, the reply state machine on scripted replies, the
// sequence numbers, the check that must not equal the delimiter, and the reporting of printer codes.
#include "plugins/elemis/protocol.h"

#include <gtest/gtest.h>

#include "devbase/tests/serialfixture.h"
#include "plugins/elemis/tests/printerfixture.h"
#include "simulators/elemis/frames.h"

namespace plugelemis {
namespace {

// Each value is narrowed to char, so frames can be written byte for byte, including bytes above
// 0x7F such as the delimiter 0xC0.
std::string bytes(std::initializer_list<int> values) {
  std::string text;
  for (int value : values) text.push_back(static_cast<char>(value));
  return text;
}

using ProtocolTest = PrinterFixture;

// m_link sends sequence 1 for the bare status frame. The second link also starts at 0, so its
// frame again carries 1; the one-byte argument sits just before the check. The footer goes out on
// m_link at sequence 2, and the simulator's frame builder is used for its bytes.
TEST_F(ProtocolTest, CommandFramesAsThePrinterReadsThem) {
  connectPrinter();
  ASSERT_EQ(m_link.transact(kStatus), 0);
  EXPECT_EQ(written(), bytes({0xC0, 0x01, 0xAA, 0x55, 0x34, 0x37, 0x94, 0xC0}));
  // Clearing the captured bytes keeps each expectation to the frame just sent.
  m_line->clearWritten();
  ElemisLink test(m_port, 0);
  ASSERT_EQ(test.transact(kStatus, kByte0), 0);
  EXPECT_EQ(written(), bytes({0xC0, 0x01, 0xAA, 0x55, 0x34, 0x37, 0x00, 0x94, 0xC0}));
  m_line->clearWritten();
  ASSERT_EQ(m_link.transact(kFooter, "Dzi\xea" "kujemy"), 0);
  EXPECT_EQ(written(), sim::commandFrame(2, kFooter, "Dzi\xea" "kujemy"));
}

// sequence() gives the number the last frame carried. A start of 98 gives 99 and then wraps to 1,
// never 0 or 100. A start of 99 sends 1 first. The 200 draws check that every random start lands
// in 1..99.
TEST_F(ProtocolTest, SequenceNumbersRunFrom1To99AndStartWhereTheSourceSays) {
  connectPrinter();
  ElemisLink link(m_port, 98);
  std::vector<int> sent;
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(link.transact(kStatus), 0);
    sent.push_back(link.sequence());
  }
  EXPECT_EQ(sent, (std::vector<int>{99, 1, 2}));
  ElemisLink fromTop(m_port, 99);
  ASSERT_EQ(fromTop.transact(kStatus), 0);
  EXPECT_EQ(fromTop.sequence(), 1);
  for (int i = 0; i < 200; ++i) {
    const int start = randomSequenceStart();
    ASSERT_TRUE(start >= 1 && start <= 99) << start;
  }
}

// At sequence 50 this frame's check would be the delimiter. The link is expected to send the same
// frame at 51, so sequence() reads 51 and the printer still receives the footer byte for byte.
TEST_F(ProtocolTest, AFrameWhoseCheckWouldBeTheDelimiterGoesWithTheNextSequenceNumber) {
  connectPrinter();
  // A footer whose frame at sequence 50 would carry the check 0xC0: its last byte makes the sum 0x3F.
  const int sequence = 50;
  const std::string start = "Zapraszamy ponownie ";
  const std::string before = std::string(1, static_cast<char>(sequence)) + "\xaa\x55" "34" + start;
  // Complementing the simulator's check of the bytes before the last gives their running sum. The
  // added byte is 0x3F minus that sum; for a sum of 0x10 it would be 0x2F. The total then becomes
  // 0x3F.
  const auto sum = static_cast<uint8_t>(~sim::frameCheck(before));
  const std::string footer = start + static_cast<char>(static_cast<uint8_t>(0x3F - sum));
  // The added byte must not be the delimiter itself, since delimiters are dropped from the data
  // and the frame would change.
  ASSERT_NE(static_cast<uint8_t>(footer.back()), kDelimiter);
  ElemisLink link(m_port, sequence - 1);
  ASSERT_EQ(link.transact(kFooter, footer), 0);
  EXPECT_EQ(link.sequence(), sequence + 1);
  EXPECT_EQ(written(), sim::commandFrame(static_cast<std::uint8_t>(sequence + 1), kFooter, footer));
  EXPECT_EQ(m_printer.commands().back().data, footer);
  EXPECT_EQ(m_printer.commands().back().refusal, "E05");  // read with a good check; no report came before
}

TEST_F(ProtocolTest, DelimitersInTheDataAreNeverSent) {
  connectPrinter();
  ASSERT_EQ(m_link.transact(kFooter, "A\xc0" "B"), 0);
  EXPECT_EQ(written(), sim::commandFrame(1, kFooter, "AB"));
  EXPECT_EQ(withoutDelimiters("\xc0X\xc0Y\xc0"), "XY");
}

// No printer is connected. Each case queues a scripted reply and then checks three things:
// transact's result, the code left pending, and, on success, that the reply returned is the whole
// frame as it was received.
TEST_F(ProtocolTest, RepliesAsTheStateMachineReadsThem) {
  struct Case {
    const char* what;
    std::string reply;
    int result;
    int code;
  };
  const std::string ack = sim::frame(1, "O0");
  // A status digit becomes the code itself ("O05" gives 5). Refusals keep their number, and 'P'
  // answers are OR-ed into kPrinterStateCode. Frames with another letter, or with no '0' after it,
  // are skipped so that the acknowledgement behind them is read. A malformed 'E' or 'P' frame
  // still leaves its code pending, and 1004 marks a timeout.
  const Case cases[] = {
      {"acknowledgement", ack, 0, 0},
      {"one status byte", sim::frame(1, "O05"), 0, 5},
      {"status byte 0xAA", sim::frame(1, "O0\xaa"), 0, kCodeStatusAA},
      {"data", sim::frame(1, "O015062024133031"), 0, 0},
      {"refusal", sim::frame(1, "E072"), 0, 72},
      {"printer state", sim::frame(1, "P02"), 0, kPrinterStateCode | 2},
      {"busy", sim::frame(1, "P00"), 0, kCodeBusy},
      {"another letter is skipped", sim::frame(1, "X0") + ack, 0, 0},
      {"no '0' after the letter is skipped", sim::frame(1, "O1") + ack, 0, 0},
      {"first byte not the delimiter", "\x06" + ack, kErrBadAnswer, 0},
      {"'P' not closed after its check", bytes({0xC0, 0x01, 0xAA, 0x55, 'P', '0', '2', 0x11, 0x22, 0xC0}),
       kErrBadAnswer, kPrinterStateCode | 2},
      {"'E' not closed after its check", bytes({0xC0, 0x01, 0xAA, 0x55, 'E', '0', '7', '2', 0x11, 0x22, 0xC0}),
       kErrBadErrorReply, 72},
      {"nothing", "", 1004, 0},
      {"cut short", ack.substr(0, 5), 1004, 0},
      {"never closed", "\xc0" + std::string(400, 'x'), kErrBadAnswer, 0},
  };
  for (const Case& c : cases) {
    // Clearing the error keeps each case's report message to that case alone.
    ClearError("");
    if (!c.reply.empty()) incoming(c.reply);
    std::string reply;
    EXPECT_EQ(m_link.transact(kStatus, "", &reply), c.result) << c.what;
    EXPECT_EQ(m_link.pendingCode(), c.code) << c.what;
    if (c.result == 0) {
      EXPECT_EQ(reply, c.reply) << c.what;
    }
    // Bytes a failing case left unread are drained, so they can't become the start of the next
    // case's reply.
    while (m_line->pendingIncoming() > 0) {
      char rest = 0;
      m_port.Read(rest);
    }
  }
  // The six failing cases leave one message each, in order. Only the malformed 'E' reply quotes
  // its raw bytes in hex, and the two timeouts name the port set in SetUp.
  EXPECT_EQ(messages(), (std::vector<std::string>{
                            "Odebrano nieprawid\xb3owe dane z urz\xb9" "dzenia",
                            "Odebrano nieprawid\xb3owe dane z urz\xb9" "dzenia",
                            "Odebrano nieprawid\xb3owe dane z urz\xb9" "dzenia (c0 01 aa 55 45 30 37 32 11 22)",
                            "Przekroczony czas oczekiwania przy odczycie portu szeregowego /dev/fake-elemis",
                            "Przekroczony czas oczekiwania przy odczycie portu szeregowego /dev/fake-elemis",
                            "Odebrano nieprawid\xb3owe dane z urz\xb9" "dzenia"}));
}

// Both the status reply and the clock reply carry a check equal to the delimiter, so a 0xC0 sits
// just before the closing one. The link must read past it to the real end of the frame. That
// leaves the third reply for the third transact and nothing queued afterwards.
TEST_F(ProtocolTest, AReplyWhoseCheckIsTheDelimiterIsReadToItsEnd) {
  // 'O' '0' 0xAA at sequence 23, and this clock reply, sum to 0x3F before their check.
  const std::string status = sim::frame(23, "O0\xaa");
  ASSERT_EQ(static_cast<uint8_t>(status[status.size() - 2]), kDelimiter);
  const std::string clock = sim::frame(1, "O015062024130404");
  ASSERT_EQ(static_cast<uint8_t>(clock[clock.size() - 2]), kDelimiter);
  incoming(status + clock + sim::frame(3, "O0"));
  ElemisLink link(m_port, 22);
  // The link starts at 22, so its first frame carries 23, the sequence of the scripted status
  // reply.
  ASSERT_EQ(link.transact(kClearPackaging, kByte1), 0);
  EXPECT_EQ(link.pendingCode(), kCodeStatusAA);
  std::string reply;
  ASSERT_EQ(link.transact(kReadClock, kByte0, &reply), 0);
  EXPECT_EQ(reply, clock);
  ASSERT_EQ(link.transact(kStatus), 0);
  EXPECT_EQ(m_line->pendingIncoming(), 0u);
}

// With nothing queued, each transact times out with 1004, and the manual clock shows the
// first-byte wait: 15000 ms for the reports, payment and abort-end commands, and 4000 ms for the
// others. The port's read timeout must be back at kByteTimeoutMs afterwards.
TEST_F(ProtocolTest, SlowCommandsWaitLongerForTheFirstByteOnly) {
  struct Case {
    int command;
    int waitedMs;
  };
  for (const Case& c : {Case{kStatus, 4000}, Case{kDailyReport, 15000}, Case{kPeriodicReport, 15000},
                        Case{kPayment, 15000}, Case{kAbortEnd, 15000}, Case{kGoodsLine, 4000}}) {
    const auto before = m_line->now();
    EXPECT_EQ(m_link.transact(c.command, kByte0), 1004);
    EXPECT_EQ(m_line->now() - before, std::chrono::milliseconds(c.waitedMs)) << c.command;
    EXPECT_EQ(m_port.GetTimeoutRead(), kByteTimeoutMs);
  }
  // Once the opening bytes arrive, only the per-byte wait applies to the rest, so the missing
  // remainder costs 4000 ms rather than the 15000 a daily report waits for its first byte.
  incoming("\xc0\x01");
  const auto before = m_line->now();
  EXPECT_EQ(m_link.transact(kDailyReport, kByte0), 1004);
  EXPECT_EQ(m_line->now() - before, std::chrono::milliseconds(4000));  // the second byte
}

// The printer gets three scripted answers: refusals 72 and 48 and printer state 2. Each transact
// still returns 0. reportCode then returns -1 after writing the code, and nothing is left pending.
// With nothing pending it returns 0 and writes nothing. State 2 is reported as 4098, ahead of the
// two refusals.
TEST_F(ProtocolTest, ACodeIsReportedWithThePrintersTextAndItsNumber) {
  connectPrinter();
  m_printer.refuseNext(0, 72);
  m_printer.refuseNext(0, 48);
  m_printer.stateNext(2);
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(m_link.transact(kStatus), 0);
    EXPECT_EQ(m_link.reportCode(), -1);
    EXPECT_EQ(m_link.pendingCode(), 0);
  }
  ASSERT_EQ(m_link.transact(kStatus), 0);
  ClearError("");
  EXPECT_EQ(m_link.reportCode(), 0);  // nothing pending: nothing written
  EXPECT_EQ(numberedMessages(), (std::vector<std::string>{
                                    "E|4098|Brak papieru w drukarce paragon\xf3w",
                                    "E|72|Konieczno\x9c\xe6 wykonania raportu dobowego",
                                    "E|48|Wyst\xb9pi\xb3 b\xb3\xb9" "d urz\xb9" "dzenia"}));
}

// The scan covers codes 0..100 and counts those with a text, expecting 84. Codes 48 and 75 fall in
// that range with empty texts. The busy code and printer-state codes are looked up outside the
// range.
TEST(ElemisTexts, TheTableHoldsItsCodesAndNoOthers) {
  int held = 0;
  for (int code = 0; code <= 100; ++code) held += elemisErrorText(code)[0] != '\0' ? 1 : 0;
  EXPECT_EQ(held, 84);
  EXPECT_STREQ(elemisErrorText(48), "");
  EXPECT_STREQ(elemisErrorText(75), "");
  EXPECT_STREQ(elemisErrorText(65), "B\xb3\xb9" "d logowania kasjera");
  EXPECT_STREQ(elemisErrorText(kCodeBusy), "Drukarka zaj\xea" "ta");
  EXPECT_STREQ(elemisErrorText(kPrinterStateCode | 6), "Drukarka od\xb3\xb9" "czona (off-line)");
}

// The second delimiter put closes the frame, and its check byte goes in just before it, so seven
// bytes put read back as eight. After Clear, a frame started with the delimiter and filled by
// Append has a CheckByte equal to the simulator's check over the same body bytes.
TEST(ElemisFrameBuffer, TheNextDelimiterClosesTheFrameWithItsCheck) {
  ElemisFrame frame(kFrameCapacity);
  for (int b : {0xC0, 0x01, 0xAA, 0x55, 0x34, 0x37, 0xC0}) frame.Put(static_cast<uint8_t>(b));
  EXPECT_EQ(std::string(frame.GetData(), frame.Unread()), bytes({0xC0, 0x01, 0xAA, 0x55, 0x34, 0x37, 0x94, 0xC0}));
  frame.Clear();
  frame.Put(kDelimiter);
  frame.Append("\x01\xaa\x55" "99" "1000");
  EXPECT_EQ(frame.CheckByte(), sim::frameCheck(std::string_view("\x01\xaa\x55" "991000")));
}

}  // namespace
}  // namespace plugelemis
