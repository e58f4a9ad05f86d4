// The line with one fault at one step, in front of the simulated printer on a recording link.
#include <gtest/gtest.h>

#include "simulators/common/recordinglink.h"
#include "simulators/thermal/linefault.h"
#include "simulators/thermal/tests/testframes.h"

namespace dob::sim::thermal {
namespace {

// Bytes go through the FaultyLine to the printer, and feed returns what the recording link
// collected since the last take.
struct LineBench {
  std::string feed(const std::string& bytes) {
    for (char c : bytes) line.onByte(static_cast<std::uint8_t>(c), link);
    return link.take();
  }
  ThermalPrinter printer;
  FaultyLine line{printer};
  RecordingLink link;
};

TEST(FaultyLine, TheAnswerAfterTheStepIsLostOrLate) {
  LineBench lost;
  // The answers after the first "$h" frame are dropped: the ENQ gets nothing, the printer still
  // opens the receipt, and the next ENQ gets 0x66 (done, receipt open).
  lost.line.arm({LineFault::Kind::dropAnswer, "$h", 1});
  EXPECT_EQ(lost.feed(checked("0$h") + kEnquiry), "");
  EXPECT_TRUE(lost.line.met());
  EXPECT_TRUE(lost.printer.receiptOpen()) << "the frame was carried out";
  EXPECT_EQ(lost.feed(kEnquiry), "\x66") << "the next answer comes";

  LineBench late;
  // The delayed answer is held until the next byte, so the DLE brings the held 0x66 and then its
  // own 0x74 (on line).
  late.line.arm({LineFault::Kind::delayAnswer, "$h", 1});
  EXPECT_EQ(late.feed(checked("0$h") + kEnquiry), "");
  EXPECT_EQ(late.feed(kDleByte), "\x66\x74") << "the late answer first, then the one asked for";
}

// A later answer after the step: the ones before it pass, the chosen one is lost or late, the ones after pass.
TEST(FaultyLine, TheChosenAnswerAfterTheStepIsLostOrLate) {
  LineBench lost;
  // The fifth field picks which answer after the step is hit: with 2 the ENQ's answer passes and
  // the DLE's is lost.
  lost.line.arm({LineFault::Kind::dropAnswer, "$h", 1, 0, 2});
  EXPECT_EQ(lost.feed(checked("0$h") + kEnquiry), "\x66") << "the first answer passes";
  EXPECT_EQ(lost.feed(kDleByte), "") << "the second is lost";
  EXPECT_EQ(lost.feed(kEnquiry + kDleByte), "\x66\x74");

  LineBench late;
  late.line.arm({LineFault::Kind::delayAnswer, "$h", 1, 0, 2});
  EXPECT_EQ(late.feed(checked("0$h") + kEnquiry + kEnquiry), "\x66");
  EXPECT_EQ(late.feed(kDleByte), "\x66\x74") << "the late answer first, then the one asked for";
}

TEST(FaultyLine, ACutLineLetsNothingThroughForItsBytes) {
  LineBench after;
  // After the second "$l" passes, the line goes silent: the ENQ that follows gets no answer and
  // the next three bytes are lost. The frame reached the printer, so the receipt holds two lines.
  after.line.arm({LineFault::Kind::cutAfterFrame, "$l", 2, 3});
  EXPECT_EQ(after.feed(checked("0$h") + kEnquiry), "\x66");
  EXPECT_EQ(after.feed(checked("1;0$lA\r1.000\rA/1.00/1.00/") + kEnquiry), "\x66");
  EXPECT_EQ(after.feed(checked("2;0$lB\r1.000\rA/1.00/1.00/") + kEnquiry), "");
  EXPECT_TRUE(after.line.isCut());
  EXPECT_EQ(after.feed(kDleByte + kEnquiry + kEnquiry), "") << "three bytes lost";
  EXPECT_FALSE(after.line.isCut());
  EXPECT_EQ(after.feed(kEnquiry), "\x66");
  EXPECT_EQ(after.printer.receipts().at(0).lines.size(), 2u);

  LineBench before;
  // With 0 bytes the cut lasts until restore(); "$h" never arrives, so the ENQ after it gets 0x64,
  // done with no receipt open.
  before.line.arm({LineFault::Kind::cutBeforeFrame, "$h", 1, 0});
  EXPECT_EQ(before.feed(checked("0$h") + kEnquiry), "");
  EXPECT_TRUE(before.printer.receipts().empty()) << "the frame never arrived";
  EXPECT_EQ(before.feed(kEnquiry + kEnquiry), "") << "cut until restored";
  before.line.restore();
  EXPECT_EQ(before.feed(kEnquiry), "\x64");
}

}  // namespace
}  // namespace dob::sim::thermal
