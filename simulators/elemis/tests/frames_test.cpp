// The wire format as the printer reads it, and its answers to frames a driver might get wrong.
#include "simulators/elemis/frames.h"

#include <gtest/gtest.h>

#include <vector>

#include "simulators/elemis/giga.h"

namespace dob::sim::elemis {
namespace {

// Each value is narrowed to char, so bytes above 0x7F such as 0xC0 keep their bit pattern and the
// expected frames can be written in hex.
std::string bytes(std::initializer_list<int> values) {
  std::string text;
  for (int value : values) text.push_back(static_cast<char>(value));
  return text;
}

// One collector sees the whole stream in order, so its state carries across frames. Only commands
// it completes are kept, and a frame cut off at the end yields nothing.
std::vector<ReceivedCommand> collect(const std::string& stream) {
  FrameCollector collector;
  std::vector<ReceivedCommand> commands;
  for (char c : stream) {
    if (auto command = collector.put(static_cast<std::uint8_t>(c))) commands.push_back(*command);
  }
  return commands;
}

// In every expected frame here, the check byte is 0xFF minus the low byte of the sum of the bytes
// between the delimiters: 0x01+0xAA+0x55+0x34+0x37 = 0x16B, and 0xFF-0x6B = 0x94. The number 47
// travels as the two ASCII digits '4' '7'.
TEST(ElemisFrames, TheStatusQueryOfSequence1) {
  EXPECT_EQ(commandFrame(1, 47, ""), bytes({0xC0, 0x01, 0xAA, 0x55, 0x34, 0x37, 0x94, 0xC0}));
  // A single zero data byte adds nothing to that sum, so the check stays 0x94 while the frame
  // grows by one byte.
  EXPECT_EQ(commandFrame(1, 47, std::string(1, '\0')), bytes({0xC0, 0x01, 0xAA, 0x55, 0x34, 0x37, 0x00, 0x94, 0xC0}));
  const Reply reply = replyFrame(5, 'O', "");
  EXPECT_EQ(std::string(reply.bytes.begin(), reply.bytes.end()), bytes({0xC0, 0x05, 0xAA, 0x55, 'O', '0', 0x7C, 0xC0}));
  // The check sits at index 6 of the reply: delimiter, sequence, two markers, 'O', '0', then the
  // check.
  EXPECT_EQ(reply.checkOffset, 6u);
}

TEST(ElemisFrames, TheCollectorTakesWholeFramesWithoutNoiseAround) {
  // Bytes outside a frame are skipped and the last frame is cut after four bytes, so exactly the
  // two whole frames come out.
  const std::string stream = "noise" + commandFrame(7, 30, "abc") + "\x01\x02" + commandFrame(8, 85, "") +
                             commandFrame(9, 41, "x").substr(0, 4);
  const std::vector<ReceivedCommand> commands = collect(stream);
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0].sequence, 7);
  EXPECT_EQ(commands[0].number, 30);
  EXPECT_EQ(commands[0].data, "abc");
  EXPECT_TRUE(commands[0].goodCheck);
  EXPECT_EQ(commands[1].number, 85);
  EXPECT_EQ(commands[1].data, "");
}

TEST(ElemisFrames, ACheckEqualToTheDelimiterDoesNotEndTheFrame) {
  // 0x3F before the check: 0x01 + 0xAA + 0x55 + '3' + '4' + 0xD8 = 0x23F.
  const std::string frame = commandFrame(1, 34, "\xd8");
  // The check of this frame is 0xFF-0x3F = 0xC0, the delimiter itself; the collector must still
  // take it as the check and then find the second frame.
  ASSERT_EQ(static_cast<std::uint8_t>(frame[frame.size() - 2]), kDelimiter);
  const std::vector<ReceivedCommand> commands = collect(frame + commandFrame(2, 47, ""));
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0].data, "\xd8");
  EXPECT_TRUE(commands[0].goodCheck);
  EXPECT_EQ(commands[1].number, 47);
}

TEST(ElemisFrames, BadFramesAreToldOrDropped) {
  std::string spoiled = commandFrame(3, 47, "");
  // Only the check is spoiled, so the command still comes out, marked bad. Frames with wrong
  // markers, too few bytes or 400 bytes of body give nothing, and a non-digit in the command
  // number gives number -1.
  spoiled[spoiled.size() - 2] = 0x11;
  std::vector<ReceivedCommand> commands = collect(spoiled);
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_FALSE(commands[0].goodCheck);
  EXPECT_TRUE(collect(bytes({0xC0, 0x01, 0xAB, 0x55, '4', '7', 0x00, 0xC0})).empty());  // markers
  EXPECT_TRUE(collect(bytes({0xC0, 0x01, 0xAA, 0x55, 0xC0})).empty());                  // too short
  EXPECT_TRUE(collect("\xc0" + std::string(400, 'x') + "\xc0").empty());                 // too long
  commands = collect(bytes({0xC0, 0x01, 0xAA, 0x55, 'x', '7', 0x00, 0xC0}));
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].number, -1);
}

// A printer on a list of answers.
class Answers final : public DeviceLink {
 public:
  // Keeps each reply's bytes as one string; send discards what it gets.
  void reply(Reply reply) override { replies.emplace_back(reply.bytes.begin(), reply.bytes.end()); }
  void send(std::vector<std::uint8_t>, std::chrono::milliseconds) override {}
  std::vector<std::string> replies;
};

TEST(ElemisGiga, AnswersToCommandsItCannotTake) {
  struct Case {
    const char* what;
    std::string frame;
    std::string body;  // of the reply
  };
  std::string spoiled = commandFrame(4, 47, "");
  spoiled[spoiled.size() - 2] = 0x11;
  const Case cases[] = {
      {"a wrong check", spoiled, "E004"},
      {"an unknown command", commandFrame(4, 12, ""), "E001"},
      {"data of a wrong length", commandFrame(4, 30, "000001000"), "E002"},
      {"a goods line before the login", commandFrame(4, 30, std::string(68, '0')), "E006"},
      {"a footer without a report", commandFrame(4, 34, "Stopka"), "E005"},
      {"a payment without a receipt", commandFrame(4, 33, std::string(31, '0')), "E005"},
      {"a wrong 2007 abort", commandFrame(4, 81, std::string(32, '0')), "E081"},
      {"the clock", commandFrame(4, 41, std::string(1, '\0')), "O015062024120000"},
      {"the packaging memory cleared", commandFrame(4, 89, std::string(1, '\1')), "O0\xaa"},
  };
  // Every case uses a fresh printer with a fixed clock, so the clock answer is known, and feeds
  // one frame byte by byte. Exactly one reply must come, carrying the case's sequence 4.
  for (const Case& c : cases) {
    Giga printer;
    printer.setTimeSource([] { return *localTimeOf(2024, 6, 15, 12, 0, 0); });
    Answers answers;
    for (char byte : c.frame) printer.onByte(static_cast<std::uint8_t>(byte), answers);
    ASSERT_EQ(answers.replies.size(), 1u) << c.what;
    EXPECT_EQ(answers.replies[0], frame(4, c.body)) << c.what;
  }
}

}  // namespace
}  // namespace dob::sim::elemis
