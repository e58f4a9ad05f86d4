// The simulated printer's wire format: frames collected from bytes, bodies taken apart, amounts read and
// written, the printer's letters.
#include <gtest/gtest.h>

#include "simulators/thermal/frames.h"

namespace dob::sim::thermal {
namespace {

// One result per byte fed, so the last element shows what the final byte did, for example ESC '\'
// closing a frame.
std::vector<FrameCollector::Result> feedAll(FrameCollector& collector, std::string_view bytes) {
  std::vector<FrameCollector::Result> results;
  for (char c : bytes) results.push_back(collector.feed(static_cast<std::uint8_t>(c)));
  return results;
}

TEST(ThermalFrames, ACollectorTakesTheBodyBetweenEscPAndEscBackslash) {
  FrameCollector collector;
  // The bytes before ESC 'P' lie outside any frame and are ignored, and the kept body holds
  // neither ESC pair.
  const auto results = feedAll(collector, "noise\x1bP1;0$lBULKA\r1.500\rA/0.50/0.75/9F\x1b\\");
  EXPECT_EQ(results.back(), FrameCollector::Result::frame);
  EXPECT_EQ(collector.body(), "1;0$lBULKA\r1.500\rA/0.50/0.75/9F");
  // A second ESC 'P' inside a frame starts it again; a backslash alone stays in the frame.
  feedAll(collector, "\x1bPlost\x1bP#r\\x\x1b\\");
  EXPECT_EQ(collector.body(), "#r\\x");
}

TEST(ThermalFrames, AFrameTooLongIsDroppedAndCanForgetsOneBegun) {
  FrameCollector collector;
  // ESC 'P' and then one byte more than kLongestFrame: the collector reports `dropped` on that
  // last byte.
  const auto results = feedAll(collector, "\x1bP" + std::string(kLongestFrame + 1, 'a'));
  EXPECT_EQ(results.back(), FrameCollector::Result::dropped);
  feedAll(collector, "\x1bP#v");
  // After reset() the begun "#v" is forgotten and no frame is open, so "AA" and ESC '\' give
  // `none` rather than a frame.
  collector.reset();
  EXPECT_EQ(feedAll(collector, "AA\x1b\\").back(), FrameCollector::Result::none);
}

TEST(ThermalFrames, BodiesAreTakenApart) {
  struct Case {
    const char* body;
    std::vector<long> parameters;
    const char* mnemonic;
    const char* data;
  };
  // Numbers before the mnemonic are split at ';' and read as numbers ("03" gives 3); data is
  // whatever follows the mnemonic, carriage returns and spaces included, and is empty for "0#c".
  for (const Case& c : {Case{"#vAA", {}, "#v", "AA"}, Case{"1;0$lX\r", {1, 0}, "$l", "X\r"},
                        Case{"24;03;05;14;07;09$cK1\r \r", {24, 3, 5, 14, 7, 9}, "$c", "K1\r \r"},
                        Case{"0#c", {0}, "#c", ""}}) {
    const auto command = parseBody(c.body);
    ASSERT_TRUE(command) << c.body;
    EXPECT_EQ(command->parameters, c.parameters) << c.body;
    EXPECT_EQ(command->mnemonic, c.mnemonic) << c.body;
    EXPECT_EQ(command->data, c.data) << c.body;
  }
  // Digits alone, or parameters followed by letters parseBody does not take as a mnemonic, give no
  // command.
  EXPECT_FALSE(parseBody("12"));
  EXPECT_FALSE(parseBody("1;2xy"));
}

TEST(ThermalFrames, Amounts) {
  // The second argument is the count of decimals: "1.5" at 3 gives 1500 thousandths, while more
  // decimals than that, an empty text or a stray letter give no value.
  EXPECT_EQ(parseAmount("0.75", 2), 75);
  EXPECT_EQ(parseAmount("1.5", 3), 1500);
  EXPECT_EQ(parseAmount("-12", 2), -1200);
  EXPECT_EQ(parseAmount("1.234", 2), std::nullopt);
  EXPECT_EQ(parseAmount("", 2), std::nullopt);
  EXPECT_EQ(parseAmount("1a", 2), std::nullopt);
  EXPECT_EQ(formatAmount(75, 2), "0.75");
  EXPECT_EQ(formatAmount(-1500, 3), "-1.500");
  // The same value appears as the two letters after "#v" in the first parsed body above.
  EXPECT_EQ(checkCode("#v"), 0xAA);
}

TEST(ThermalFrames, ThePrintersLettersReadAsCodePage1250) {
  EXPECT_EQ(mazoviaToCp1250("\x9C\xA2" "d\xA6"), "\xA3\xF3" "d\x9F");  // Łódź
}

}  // namespace
}  // namespace dob::sim::thermal
