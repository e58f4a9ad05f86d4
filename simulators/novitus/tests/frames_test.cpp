/*
 * Checks the Novitus frame check arithmetic, the framing of replies and the byte-by-byte frame
 * collector. frameCheck and checkDigits give the four uppercase hex digits that follow the end
 * byte. frameReply wraps text between STX and that end byte and says where those digits sit.
 * FrameCollector takes bytes one at a time and reports each finished frame as good or bad.
 */
#include "simulators/novitus/frames.h"

#include <gtest/gtest.h>

namespace dob::sim::novitus {
namespace {

struct CheckCase {
  std::string bytesAfterStx;
  std::uint16_t check;
};

TEST(NovitusFrameCheck, FollowsTheShiftedXorOfEveryByteAfterStx) {
  // Worked case for "AB\x03": 0x41 ^ 0x84 ^ 0x0C = 0xC9, which checkDigits writes as "00C9"; each
  // byte's shift is its position after STX modulo 9.
  const CheckCase cases[] = {
      {"\x03", 0x0003},
      {"AB\x03", 0x41 ^ (0x42 << 1) ^ (0x03 << 2)},
      // Position 9 shifts by 0 again.
      {std::string(9, '\0') + "\x03", 0x0003},
      {std::string(8, '\0') + "\x01\x03", 0x0100 ^ 0x0003},
      // Bits shifted beyond 16 are lost.
      {std::string(8, '\0') + "\xff", 0xFF00},
  };
  for (const CheckCase& c : cases) EXPECT_EQ(frameCheck(c.bytesAfterStx), c.check) << c.bytesAfterStx.size();
  EXPECT_EQ(checkDigits(0x00C9), "00C9");
  EXPECT_EQ(checkDigits(0xBEEF), "BEEF");
}

TEST(NovitusFrameCheck, ReplyCarriesTheEndByteAndDigitsWhereTheFaultFindsThem) {
  const Reply last = frameReply("AB");
  EXPECT_EQ(std::string(last.bytes.begin(), last.bytes.end()), "\x02" "AB\x03" "00C9");
  // STX, A, B and the end byte take offsets 0 to 3, so the four digits start at 4.
  EXPECT_EQ(last.checkOffset, 4u);
  EXPECT_EQ(last.checkLength, 4u);
  const Reply more = frameReply("AB", true);
  EXPECT_EQ(more.bytes[3], kEtb);
}

FrameCollector::Result feed(FrameCollector& collector, std::string_view bytes) {
  // Only the result of the last byte is returned, and empty input gives notInFrame.
  FrameCollector::Result result = FrameCollector::Result::notInFrame;
  for (char c : bytes) result = collector.put(static_cast<std::uint8_t>(c));
  return result;
}

TEST(NovitusFrameCollector, TellsGoodBadAndOverlongFramesApart) {
  FrameCollector collector;
  EXPECT_EQ(feed(collector, "\x02" "AB\x03" "00C9"), FrameCollector::Result::good);
  EXPECT_EQ(collector.text(), "AB");
  EXPECT_EQ(feed(collector, "\x02" "AB\x03" "00C8"), FrameCollector::Result::bad);
  // Lowercase hex digits are refused even though they name the same value.
  EXPECT_EQ(feed(collector, "\x02" "AB\x03" "00c9"), FrameCollector::Result::bad);
  // A second STX starts the frame again.
  EXPECT_EQ(feed(collector, "\x02" "zz\x02" "AB\x03" "00C9"), FrameCollector::Result::good);
  // Bytes outside a frame are not taken.
  EXPECT_EQ(collector.put(kEnq), FrameCollector::Result::notInFrame);
  // A frame beyond the register's limit is refused, and the next one is read normally.
  const std::string overlong(300, 'x');
  const std::string body = overlong + "\x03";
  // The check digits are correct here, so the refusal comes from the length alone.
  EXPECT_EQ(feed(collector, "\x02" + body + checkDigits(frameCheck(body))), FrameCollector::Result::bad);
  EXPECT_EQ(feed(collector, "\x02" "AB\x03" "00C9"), FrameCollector::Result::good);
}

}  // namespace
}  // namespace dob::sim::novitus
