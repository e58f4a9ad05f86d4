/*
 * Checks the decoder that turns a marked input stream back into data bytes. Each table case feeds
 * its chunks in order, drains every byte with hasByte and take, and compares both the bytes and
 * the number of marked bytes. Reading the count with takeMarkedCount also resets it to zero. Two
 * further tests cover clear dropping a half-read escape, and setMarking(false) passing every byte
 * through unchanged.
 */
#include "platform/serial/markeddecoder.h"

#include <gtest/gtest.h>

#include <vector>

namespace dob::serial {
namespace {

// One table row. Each chunk goes to its own feed call, so an escape can be split across chunks.
// marked is how many 0xFF 0x00 sequences the decoder must count.
struct DecodeCase {
  const char* name;
  std::vector<std::vector<std::uint8_t>> chunks;
  std::vector<std::uint8_t> expected;
  std::size_t marked;
};

class MarkedDecoderTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(MarkedDecoderTest, Decodes) {
  const DecodeCase& c = GetParam();
  MarkedInputDecoder decoder;
  for (const auto& chunk : c.chunks) {
    decoder.feed(chunk);
  }
  std::vector<std::uint8_t> decoded;
  while (decoder.hasByte()) {
    decoded.push_back(decoder.take());
  }
  EXPECT_EQ(decoded, c.expected);
  EXPECT_EQ(decoder.takeMarkedCount(), c.marked);
  // Taking the count clears it, so a second read gives zero.
  EXPECT_EQ(decoder.takeMarkedCount(), 0u);
}

// In escapeSplitAcrossReads, the 0xFF that ends the first chunk waits for the 0x00 in the second,
// so 0x99 becomes one marked byte (count 1). The 0xFF 0xFF split over the last two chunks decodes
// to a single 0xFF. A 0xFF followed by anything other than 0x00 or 0xFF is kept together with the
// byte after it.
INSTANTIATE_TEST_SUITE_P(
    Table, MarkedDecoderTest,
    ::testing::Values(
        DecodeCase{"plain", {{0x00, 0x41, 0xFE}}, {0x00, 0x41, 0xFE}, 0},
        DecodeCase{"doubledFF", {{0x41, 0xFF, 0xFF, 0x42}}, {0x41, 0xFF, 0x42}, 0},
        DecodeCase{"markedByte", {{0xFF, 0x00, 0x37, 0x38}}, {0x37, 0x38}, 1},
        DecodeCase{"breakIsMarkedZero", {{0xFF, 0x00, 0x00}}, {0x00}, 1},
        DecodeCase{"markedFF", {{0xFF, 0x00, 0xFF}}, {0xFF}, 1},
        DecodeCase{"escapeSplitAcrossReads", {{0x41, 0xFF}, {0x00}, {0x99, 0xFF}, {0xFF}}, {0x41, 0x99, 0xFF}, 1},
        DecodeCase{"strayFFKeptWithItsFollower", {{0xFF, 0x12}}, {0xFF, 0x12}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MarkedDecoderClearTest, ClearDropsBytesAndAHalfEscape) {
  MarkedInputDecoder decoder;
  decoder.feed(std::vector<std::uint8_t>{0x41, 0xFF});
  // The pending 0xFF is dropped too, so the 0x00 fed next is a plain byte rather than the end of
  // an escape.
  decoder.clear();
  EXPECT_FALSE(decoder.hasByte());
  decoder.feed(std::vector<std::uint8_t>{0x00});
  ASSERT_TRUE(decoder.hasByte());
  EXPECT_EQ(decoder.take(), 0x00);
}

}  // namespace
}  // namespace dob::serial

namespace dob::serial {
namespace {

TEST(MarkedDecoderClearTest, WithoutMarkingBytesPassUnchanged) {
  MarkedInputDecoder decoder;
  // With marking off, 0xFF 0x00 and 0xFF 0xFF are ordinary data and nothing is counted.
  decoder.setMarking(false);
  const std::vector<std::uint8_t> raw{0xFF, 0x00, 0x41, 0xFF, 0xFF};
  decoder.feed(raw);
  std::vector<std::uint8_t> decoded;
  while (decoder.hasByte()) {
    decoded.push_back(decoder.take());
  }
  EXPECT_EQ(decoded, raw);
  EXPECT_EQ(decoder.takeMarkedCount(), 0u);
}

}  // namespace
}  // namespace dob::serial
