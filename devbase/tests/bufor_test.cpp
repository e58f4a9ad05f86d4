// Frame buffers: bounds, all-or-nothing formatting, reading, and the Novitus frame check.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devbase/bufor.h"

namespace {

// Checks every byte up to Capacity through At, not only up to Length, so stale bytes past the text
// also count.
bool allZero(const CBufor& b) {
  for (uint32_t i = 0; i < b.Capacity(); ++i) {
    if (b.At(i) != 0) return false;
  }
  return true;
}

// Clear must reset both the length and the read position and also wipe the stored bytes, not
// merely move the end.
TEST(CBufor, ClearZeroesEveryByte) {
  CBufor b(8);
  b.Append("ABCDEF");
  b.Skip(2);
  b.Clear();
  EXPECT_EQ(b.Length(), 0);
  EXPECT_EQ(b.ReadPosition(), 0);
  EXPECT_TRUE(allZero(b));
}

// Skipping as many or more bytes than are unread (4, 5, 100 of 4) acts as Clear: length and read
// position go to 0 and the bytes are zeroed.
TEST(CBufor, SkipOfAllOrMoreUnreadBytesClears) {
  for (uint32_t n : {4u, 5u, 100u}) {
    CBufor b(8);
    b.Append("ABCD");
    b.Skip(n);
    EXPECT_EQ(b.Length(), 0) << n;
    EXPECT_EQ(b.ReadPosition(), 0) << n;
    EXPECT_TRUE(allZero(b)) << n;
  }
}

// After skipping 2 of "ABCD", GetData starts at 'C' and a zero follows the unread "CD"; Unread is
// 4 - 2 = 2.
TEST(CBufor, GetDataAfterSkipPointsAtTheUnreadBytesFollowedByZero) {
  CBufor b(8);
  b.Append("ABCD");
  b.Skip(2);
  EXPECT_EQ(std::string(b.GetData(), 3), std::string("CD\0", 3));
  EXPECT_EQ(b.Unread(), 2u);
}

// Get reads from the read position and advances it. A width past the stored text yields only what
// remains ("345"), and a read at the end yields "".
TEST(CBufor, GetTakesFixedWidthFieldsAndStopsAtTheLength) {
  CBufor b(16);
  b.Append("12AB345");
  EXPECT_EQ(b.Get(2), "12");
  std::string field;
  b.Get(field, 2);
  EXPECT_EQ(field, "AB");
  EXPECT_EQ(b.Get(10), "345");  // only what is stored
  EXPECT_EQ(b.Get(1), "");
}

// The formatted text "0012|x" is 6 bytes. After a 4-byte prefix, capacity 10 leaves exactly 6 free
// bytes, so it fits with no terminator, while capacity 9 leaves 5 and nothing is appended.
TEST(CBufor, FormatAppendsWholeTextOrNothing) {
  struct Case {
    uint32_t capacity;
    const char* prefix;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {16, "", "0012|x"},          // room to spare
      {10, "abcd", "abcd0012|x"},  // exactly the free space: appended without terminator
      {9, "abcd", "abcd"},         // one byte too long: nothing
  };
  for (const Case& c : cases) {
    CBufor b(c.capacity);
    b.Append(c.prefix);
    b.Format("%04s|%s", "12", "x");
    EXPECT_EQ(std::string(b.GetData(), static_cast<size_t>(b.Length())), c.expected) << c.capacity;
  }
}

TEST(CBufor, FormatPadsTextWithZerosAsTheMicrosoftRuntime) {
  CBufor b(16);
  b.Format("%06s", "1250");
  EXPECT_STREQ(b.GetData(), "001250");
}

// Append keeps the first 3 bytes of 5 and sets Overflowed; Clear resets that flag.
TEST(CBufor, PutPastTheCapacityIsDropped) {
  CBufor b(3);
  b.Append("ABCDE");
  EXPECT_EQ(b.Length(), 3);
  EXPECT_TRUE(b.Overflowed());
  EXPECT_STREQ(b.GetData(), "ABC");  // still terminated
  b.Format("%d", 1);                 // no free space: nothing
  EXPECT_EQ(b.Length(), 3);
  b.Clear();
  EXPECT_FALSE(b.Overflowed());
}

// With no capacity, Put and Format store nothing, yet GetData still reads as an empty C string.
TEST(CBufor, ZeroCapacityIsAnEmptyText) {
  CBufor b(0);
  b.Put('x');
  b.Format("abc");
  EXPECT_STREQ(b.GetData(), "");
}

// The check step written out the long way, as an independent reference.
uint16_t novitusCheck(const std::string& bytes) {
  unsigned check = 0;
  unsigned position = 0;
  for (unsigned char c : bytes) {
    // STX resets both the sum and the position, so only bytes after the last STX count.
    if (c == 0x02) {
      check = 0;
      position = 0;
      continue;
    }
    // Shifts run 0 to 8 and then repeat, so positions 0 and 9 share shift 0; the mask keeps 16
    // bits.
    check ^= static_cast<unsigned>(c) << (position % 9);
    check &= 0xFFFF;
    ++position;
  }
  return static_cast<uint16_t>(check);
}

// In g the two 0x01 bytes sit at positions 0 and 9, both with shift 0, so they cancel to 0.
TEST(CNovitusFrame, CheckCoversTheBytesAfterTheLastStx) {
  CNovitusFrame f(64);
  f.Put(0x02);
  f.Append("ABCDEFGHIJK");  // positions 0..10: position 9 uses shift 0 again
  EXPECT_EQ(f.Check(), novitusCheck("\x02" "ABCDEFGHIJK"));
  // 'A' at shift 0 and 'J' (position 9) at shift 0 too.
  CNovitusFrame g(64);
  g.Append("\x02" "\x01\x00\x00\x00\x00\x00\x00\x00\x00\x01", 11);
  EXPECT_EQ(g.Check(), 0);
}

// Length counts all 13 bytes (1 + 7 + 1 + 4), while the check covers only the 4 after the second
// STX.
TEST(CNovitusFrame, SecondStxRestartsTheCheck) {
  CNovitusFrame f(64);
  f.Append("\x02garbage\x02" "1#$e");
  EXPECT_EQ(f.Check(), novitusCheck("1#$e"));
  EXPECT_EQ(f.Length(), 13);
}

// Clear also resets the check, and text written by Format enters it like appended bytes.
TEST(CNovitusFrame, ClearResetsTheCheckAndFormatFeedsIt) {
  CNovitusFrame f(64);
  f.Append("xyz");
  f.Clear();
  EXPECT_EQ(f.Check(), 0);
  f.Put(0x02);
  f.Format("%d;%s", 12, "ab");
  EXPECT_EQ(f.Check(), novitusCheck("12;ab"));
}

// Shift 0 and shift 1 of 0xFF give 0xFF ^ 0x1FE = 0x101, which holds only when each byte counts as
// 0 to 255.
TEST(CNovitusFrame, HighBytesAreTakenUnsigned) {
  CNovitusFrame f(8);
  f.Put(0xFF);
  f.Put(0xFF);
  EXPECT_EQ(f.Check(), (0xFFu ^ (0xFFu << 1)) & 0xFFFFu);
}

}  // namespace
