// The simulated Dataprocess devices' side of the protocol, driven byte by byte with the answers recorded: the
// frame collector, the scale's commands and addressing, the register's modes, refusals and sales streams.
#include <gtest/gtest.h>

#include "simulators/common/recordinglink.h"

#include <utility>

#include "simulators/dataprocess/register.h"
#include "simulators/dataprocess/scale.h"
#include "simulators/dataprocess/wire.h"

namespace dob::sim::dataprocess {
namespace {

// One-byte texts to compare against what a device sent before any reply frame.
const std::string kAckText(1, static_cast<char>(kAck));
const std::string kNakText(1, static_cast<char>(kNak));

// Feeds the bytes one at a time, as a serial line would, and returns what the link recorded from
// the device in answer.
std::string put(DeviceModel& device, RecordingLink& link, const std::string& bytes) {
  for (char c : bytes) device.onByte(static_cast<std::uint8_t>(c), link);
  return link.take();
}

TEST(DataprocessWire, FramesAndTheirCollection) {
  // The check 38 is the byte sum of "05V01730", which is 438, modulo 100.
  EXPECT_EQ(frame(5, "V01730"), "\x02" "05V0173038\x03");
  FrameCollector collector;
  std::optional<Request> request;
  // The leading "xy" comes before any STX and is dropped. request is overwritten by each add, so
  // it ends holding what the closing ETX returned.
  for (char c : "xy" + frame(5, "V01730")) request = collector.add(static_cast<std::uint8_t>(c));
  ASSERT_TRUE(request);
  EXPECT_TRUE(request->checkRight);
  EXPECT_EQ(request->sequence, 5u);
  EXPECT_EQ(request->body, "V01730");

  std::string spoiled = frame(5, "V01730");
  // The right second check digit is 8, so 9 spoils it. The frame still comes back as a request,
  // marked as wrongly checked.
  spoiled[spoiled.size() - 2] = '9';
  for (char c : spoiled) request = collector.add(static_cast<std::uint8_t>(c));
  ASSERT_TRUE(request);
  EXPECT_FALSE(request->checkRight);

  for (char c : std::string(kMaxFrame + 10, 'x') + "\x03") request = collector.add(static_cast<std::uint8_t>(c));
  EXPECT_FALSE(request);  // an endless frame is dropped
}

TEST(DataprocessScaleDevice, AnswersItsCommandsAndLeavesOtherScalesFramesAlone) {
  // This is scale number 3, so only bodies starting with V03 are its own.
  DataprocessScale scale(DataprocessScale::Model::alexia, 3);
  RecordingLink link;
  const std::string record = scaleRecord(21, "Ser", 1299, '0', "2000021", "Opis\r");
  EXPECT_EQ(put(scale, link, frame(1, "V03100" + record)), kAckText + frame(1, "V03100"));
  EXPECT_EQ(put(scale, link, frame(2, "V030000120000021")), kAckText + frame(2, "V03000"));
  EXPECT_EQ(put(scale, link, frame(3, "V031010000005")), kAckText + frame(3, "V03101" + record));
  EXPECT_EQ(put(scale, link, frame(4, "V031010000022")), kAckText + frame(4, "V03101ERR05"));
  EXPECT_EQ(put(scale, link, frame(5, "V03730")), kAckText + frame(5, "V03730ALX00013999"));
  EXPECT_EQ(put(scale, link, frame(6, "V01730")), "");  // scale 1's frame
  std::string spoiled = frame(7, "V03730");
  spoiled[spoiled.size() - 2] ^= 1;
  // A wrong check gets a NAK alone, with no reply frame.
  EXPECT_EQ(put(scale, link, spoiled), kNakText);
  EXPECT_EQ(put(scale, link, frame(8, "V031200000021")), kAckText + frame(8, "V03120"));
  EXPECT_TRUE(scale.goods().empty());
  EXPECT_EQ(scale.keys(), (std::map<int, std::uint32_t>{{12, 21}}));
  // Only frames answered with an ACK are listed. The frame for scale 1 and the NAKed frame are
  // absent, and 101 appears twice because the read answered with ERR05 counts too.
  EXPECT_EQ(scale.commands(), (std::vector<std::string>{"100", "000", "101", "101", "730", "120"}));
  // A record too short to parse is still acknowledged, and the refusal travels in the reply body.
  EXPECT_EQ(put(scale, link, frame(9, "V03100short")), kAckText + frame(9, "V03100ERR01"));

  // Parsing the record built above gives back each field, and the description keeps its trailing
  // carriage return.
  const auto parsed = parseScaleRecord(record);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->plu, 21u);
  EXPECT_EQ(parsed->name, "Ser");
  EXPECT_EQ(parsed->price, 1299);
  EXPECT_EQ(parsed->barcode, "2000021");
  EXPECT_EQ(parsed->description, "Opis\r");
  EXPECT_EQ(fromScaleLetters(toScaleLetters("\xa3\xf3" "d\x9f")), "\xb3\xf3" "d\x9f");  // Łódź comes back small
}

class Dsa100sTest : public ::testing::Test {
protected:
  // Sends a command; the body of the register's reply frame (after its ACK), or everything it sent when that is
  // not an ACK and one right frame.
  std::string exchange(const std::string& command) {
    // Every exchange uses the next sequence number, and the reply must repeat it.
    const unsigned sequence = ++m_sequence;
    const std::string sent = put(m_register, m_link, frame(sequence, "V" + command));
    // Seven bytes is the least an ACK plus an empty-bodied frame can take: ACK, STX, two sequence
    // digits, two check digits and ETX.
    if (sent.size() < 7 || sent.substr(0, 1) != kAckText) return "unframed: " + sent;
    // The body starts after the ACK, the STX and the sequence digits, at offset 4. It stops before
    // the check digits and the ETX.
    const std::string body = sent.substr(4, sent.size() - 7);
    // Rebuilding the expected bytes from the body catches a wrong sequence number or wrong check
    // digits in one comparison.
    return sent == kAckText + frame(sequence, body) ? body : "unframed: " + sent;
  }

  Dsa100s m_register{10};
  RecordingLink m_link;
  // The sales test reuses this to expect the frames sent after each ACK under the last request's
  // sequence number.
  unsigned m_sequence = 0;
};

TEST_F(Dsa100sTest, GoodsCommandsNeedTheCommunicationMode) {
  const std::string goods = "4002" "0003" + toRegisterCodes("Chleb") + std::string(11, ' ') + "000000399" "01" "0" +
                            "0000000" + std::string(13, ' ');
  // Before 406100, the register refuses goods programming with VERR.
  EXPECT_EQ(exchange(goods), "VERR");
  EXPECT_EQ(exchange("406100"), "V4061");
  EXPECT_EQ(exchange(goods), "V4002");
  EXPECT_EQ(exchange("42020003"),
            "V42020003" + toRegisterCodes("Chleb") + std::string(11, ' ') + "000000399010" "0000000" + std::string(13, ' '));
  EXPECT_EQ(exchange("42020011"), "VERR");  // beyond the table
  EXPECT_EQ(exchange("4002" "0004" + goods.substr(8)), "VERR");  // the name is taken
  EXPECT_EQ(exchange("40600003000000450"), "V4060");
  EXPECT_EQ(m_register.goods().at(3).price, 450);
  EXPECT_EQ(exchange("40180100050"), "V4018");
  EXPECT_EQ(exchange("421801"), "V42180100050");
  // After 406200, the same read is refused again, while 4200 is still answered.
  EXPECT_EQ(exchange("406200"), "V4062");
  EXPECT_EQ(exchange("421801"), "VERR");
  EXPECT_EQ(exchange("4200"), "V42001");
}

TEST_F(Dsa100sTest, SalesFramesGoOutOneAfterEachAcknowledgement) {
  m_register.sell(7, RegisterSales{1500, 450});
  exchange("406100");
  // The first sales frame goes out as the reply. Each ACK from the computer then draws the next
  // frame under the same sequence number.
  EXPECT_EQ(exchange("305500"), "V3055000007000001500000000450");
  EXPECT_EQ(put(m_register, m_link, kAckText), frame(m_sequence, "V3055009999"));
  // The counters stay in place until the closing frame has gone out.
  EXPECT_EQ(m_register.sales(7), (RegisterSales{1500, 450}));
  EXPECT_EQ(put(m_register, m_link, kAckText), frame(m_sequence, "V3055"));  // the counters are cleared now
  EXPECT_EQ(m_register.sales(7), RegisterSales{});
  // Once the stream has ended, a further ACK draws nothing.
  EXPECT_EQ(put(m_register, m_link, kAckText), "");
}

TEST_F(Dsa100sTest, ScriptedStates) {
  m_register.openReceipt(1);
  // openReceipt(1) changes only the first 4200 answer; the second one ends in 1 again.
  EXPECT_EQ(exchange("4200"), "V42000");
  EXPECT_EQ(exchange("4200"), "V42001");
  m_register.sleepThroughNextFrame();
  // The slept-through frame gets no bytes at all, so exchange reports an empty unframed answer.
  // The repeated command is then answered normally.
  EXPECT_EQ(exchange("420600"), "unframed: ");  // neither ACK nor reply
  EXPECT_EQ(exchange("420600"), "V4206");
  m_register.refuseNext("4006");
  // refuseNext refuses a single 4006 command, and the next one goes through.
  EXPECT_EQ(exchange("400605000"), "VERR");
  EXPECT_EQ(exchange("400606005"), "V4006");
}

}  // namespace
}  // namespace dob::sim::dataprocess
