/*
 * Tests FakeLineDevice, which puts a scripted device model on a serial::FakeLine so that the
 * model's answers come out of each write before the write returns. Faults and hang-ups are set per
 * answer number, counted from 1 across all writes.
 */
#include "simulators/common/fakelinedevice.h"

#include <gtest/gtest.h>

#include "simulators/common/scripted.h"
#include "simulators/common/tests/bytes.h"

namespace dob::sim {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Collects bytes until the first read that does not succeed, so it returns whatever the device has
// answered so far.
std::string readAll(serial::FakeLine& line) {
  std::string bytes;
  std::uint8_t byte = 0;
  while (line.readByte(byte, std::chrono::milliseconds(100)).ok()) bytes.push_back(static_cast<char>(byte));
  return bytes;
}

TEST(FakeLineDevice, AnswersInsideTheWriteWithTheScriptedFaults) {
  ScriptedDevice model;
  model.expect("A", "1").expect("B", "2").expect("C", "3");
  serial::FakeLine line;
  FakeLineDevice device(model, line);
  device.faultReply(2, Fault::silence());
  // The true argument puts the extra bytes in front of answer 3, which is why the second read
  // expects "x3".
  device.faultReply(3, Fault::extraBytes(bytesOf("x"), true));
  ASSERT_TRUE(line.write(bytesOf("A"), std::chrono::milliseconds(100)).ok());
  EXPECT_EQ(readAll(line), "1");
  ASSERT_TRUE(line.write(bytesOf("BC"), std::chrono::milliseconds(100)).ok());
  EXPECT_EQ(readAll(line), "x3");  // the silenced answer never comes
  EXPECT_EQ(device.replyCount(), 3u);
}

TEST(FakeLineDevice, AHangUpFailsTheReadInPlaceOfTheAnswerAndEveryWriteAfter) {
  ScriptedDevice model;
  model.expect("A", "1").expect("B", "2");
  serial::FakeLine line;
  FakeLineDevice device(model, line);
  // Answer 2, to "B", becomes the hang-up: the first read still gets "1", the next fails with
  // ioError, and every later write fails too.
  device.hangUpAtReply(2);
  ASSERT_TRUE(line.write(bytesOf("AB"), std::chrono::milliseconds(100)).ok());
  std::uint8_t byte = 0;
  EXPECT_TRUE(line.readByte(byte, std::chrono::milliseconds(100)).ok());
  EXPECT_EQ(line.readByte(byte, std::chrono::milliseconds(100)).status, serial::IoStatus::ioError);
  EXPECT_FALSE(line.write(bytesOf("A"), std::chrono::milliseconds(100)).ok());
}

}  // namespace
}  // namespace dob::sim
