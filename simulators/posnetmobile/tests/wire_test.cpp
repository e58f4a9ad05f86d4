/*
 * Checks the wire helpers: the XOR check and its digits, request and reply frames with the marked
 * check position, and the request collector fed whole, noisy, damaged, restarted, truncated and
 * overlong byte streams, each case with a fresh collector.
 */
#include "simulators/posnetmobile/wire.h"

#include <gtest/gtest.h>

namespace dob::sim::posnetmobile {
namespace {

// Returns the last request any byte of the stream completed, or none.
std::optional<Request> collect(RequestCollector& collector, const std::string& bytes) {
  std::optional<Request> last;
  for (char c : bytes) {
    if (auto request = collector.put(static_cast<std::uint8_t>(c))) last = request;
  }
  return last;
}

TEST(PosnetMobileWire, ChecksAndFrames) {
  // 0xFF XOR '$' (0x24) is 0xDB, XOR 's' (0x73) is 0xA8.
  EXPECT_EQ(frameCheck("$s"), 0xA8);
  EXPECT_EQ(frameCheck(""), 0xFF);
  EXPECT_EQ(requestFrame("$s", ""), "\x1bR$sA8\x1b\\");
  const Reply reply = replyFrame("#Z", "#p000");
  const std::string bytes(reply.bytes.begin(), reply.bytes.end());
  EXPECT_EQ(bytes, "\x1bR#Z#p000" + checkDigits(frameCheck("#Z#p000")) + "\x1b\\");
  // ESC 'R' (2 bytes) plus "#Z#p000" (7) puts the first check digit at 9.
  EXPECT_EQ(reply.checkOffset, 9u);
  EXPECT_EQ(reply.checkLength, 2u);
}

TEST(PosnetMobileWire, CollectorFindsRequests) {
  struct Case {
    std::string bytes;
    bool complete;
    std::string command;
    std::string parameters;
    bool checkMatches;
  };
  const std::string good = requestFrame("$r", "5\xfe" "12\t");
  std::string spoiled = good;
  // Index size-3 is the second check digit, before ESC '\'; swapping '0' and '1' always changes
  // it.
  spoiled[spoiled.size() - 3] = spoiled[spoiled.size() - 3] == '0' ? '1' : '0';
  const Case cases[] = {
      {good, true, "$r", "5\xfe" "12\t", true},
      {"noise" + good, true, "$r", "5\xfe" "12\t", true},
      {spoiled, true, "$r", "5\xfe" "12\t", false},
      {"\x1bR$s" + good, true, "$r", "5\xfe" "12\t", true},  // a new request starts over an unfinished one
      {"\x1bR$\x1b\\", false, "", "", false},                 // too short for a command and a check
      {"\x1bR$sA8\x1bx", false, "", "", false},               // ESC followed by neither 'R' nor '\'
      {"\x1bR" + std::string(600, 'x') + "\x1b\\", false, "", "", false},  // longer than a request can be
  };
  for (const Case& c : cases) {
    RequestCollector collector;
    const std::optional<Request> request = collect(collector, c.bytes);
    ASSERT_EQ(request.has_value(), c.complete) << c.bytes;
    if (!request) continue;
    EXPECT_EQ(request->command, c.command);
    EXPECT_EQ(request->parameters, c.parameters);
    EXPECT_EQ(request->checkMatches, c.checkMatches);
  }
}

}  // namespace
}  // namespace dob::sim::posnetmobile
