// The simulated register's side of the protocol, driven byte by byte with the answers recorded.
#include "simulators/sharp/era227p.h"

#include <gtest/gtest.h>

#include "simulators/common/recordinglink.h"

namespace dob::sim::sharp {
namespace {

// One-byte strings of the control bytes, to compare with what the recording link collected.
const std::string kAckText(1, static_cast<char>(kAck));
const std::string kNakText(1, static_cast<char>(kNak));
const std::string kSubText(1, static_cast<char>(kSub));

// A line as the computer sends it: content, the check of the content alone, then CR.
std::string line(const std::string& content) { return content + checkDigits(byteSum(content)) + '\r'; }

class EraA227pTest : public ::testing::Test {
protected:
  // Feeds the register one byte at a time and returns everything it answered since the last take.
  std::string put(const std::string& bytes) {
    for (char c : bytes) m_register.onByte(static_cast<std::uint8_t>(c), m_link);
    return m_link.take();
  }
  // Sends the lines after the command and ends them; the answers in order.
  std::string transfer(char command, const std::vector<std::string>& contents) {
    std::string answers = put(commandFrame(command));
    // The uint8_t cast wraps the running sum modulo 256, as the end-of-data check needs; with no
    // contents the end is "00" then SUB.
    std::uint8_t total = 0;
    for (const std::string& content : contents) {
      answers += put(line(content));
      total = static_cast<std::uint8_t>(total + byteSum(content));
    }
    return answers + put(checkDigits(total) + kSubText);
  }
  // The register's lines after the command, each acknowledged.
  std::vector<std::string> readLines(char command) {
    // The first answer byte must be the ACK of the frame; what follows it is the first line or SUB
    // alone.
    std::string bytes = put(commandFrame(command));
    EXPECT_EQ(bytes.substr(0, 1), kAckText);
    bytes.erase(0, 1);
    std::vector<std::string> lines;
    // Stops once the answer is SUB alone; the guard bounds a register that never ends its
    // transfer.
    for (int guard = 0; guard < 1000 && bytes != kSubText; ++guard) {
      EXPECT_EQ(bytes.back(), '\r');
      // Each answer ends in two check digits and CR, so the last three bytes are stripped to get
      // the content.
      const std::string content = bytes.substr(0, bytes.size() - 3);
      EXPECT_EQ(bytes.substr(bytes.size() - 3, 2), checkDigits(byteSum(content)));
      lines.push_back(content);
      bytes = put(kAckText);
    }
    EXPECT_EQ(put(kAckText), "");  // the ACK of SUB ends the transfer
    return lines;
  }

  EraA227p m_register;
  RecordingLink m_link;
};

// STX 0x02 plus '|' 0x7C is 0x7E, and 0x100 minus 0x7E is 0x82; 0xFF plus 0x02 wraps to 1.
TEST(SharpWire, ChecksAreTheNegatedSum) {
  EXPECT_EQ(commandFrame('|'), "\x02|82\x03");
  EXPECT_EQ(commandFrame('P'), "\x02PAE\x03");
  EXPECT_EQ(checkDigits(0), "00");
  EXPECT_EQ(checkDigits(1), "FF");
  EXPECT_EQ(checkDigits(0x80), "80");
  EXPECT_EQ(byteSum("\xff\x02"), 1);
}

TEST_F(EraA227pTest, FramesWithABadCheckAndUnknownCommandsAreRefused) {
  // The right check of '|' is "82", so "83" is refused, and commands() records neither this frame
  // nor any other with a bad check.
  EXPECT_EQ(put("\x02|83\x03"), kNakText);
  EXPECT_EQ(put(commandFrame('x')), kNakText);
  EXPECT_EQ(m_register.commands(), "x");
  EXPECT_EQ(put(commandFrame('P')), kAckText);
}

TEST_F(EraA227pTest, GoodsLinesProgramAndDeleteRecords) {
  const std::string code = pluCode(5);
  // Three ACKs: the command frame, the one line and the end of data.
  EXPECT_EQ(transfer('Q', {code + ",00001234,Ser             ,\"02\",\"0\""}), kAckText + kAckText + kAckText);
  EXPECT_EQ(m_register.find(code), (Goods{code, "Ser", 1234, 2}));
  EXPECT_EQ(readLines('S'), std::vector<std::string>{code + ",00001234,Ser             ,\"02\",\"0\""});
  // A deletion line: price 0, the code framed by '-' as the name, department "00".
  EXPECT_EQ(transfer('Q', {code + ",00000000,-" + code + "-,\"00\",\"0\""}), kAckText + kAckText + kAckText);
  EXPECT_FALSE(m_register.find(code));
}

TEST_F(EraA227pTest, RefusalsFollowTheRegistersRules) {
  m_register.program(Goods{pluCode(1), "Chleb", 100, 1});
  m_register.sell(pluCode(1), GoodsSales{100, 1000});
  const std::string cases[] = {
      pluCode(2) + ",00000100,Mleko           ,\"07\",\"0\"",   // department without a VAT rate
      pluCode(2) + ",00000100,Chleb           ,\"01\",\"0\"",   // a name another code holds
      pluCode(1) + ",00000200,Chleb           ,\"01\",\"0\"",   // sales counters not zero
      pluCode(1) + ",00000000,-" + pluCode(1) + "-,\"00\",\"0\"",  // the same for a deletion
      pluCode(2) + ",0000-100,Mleko           ,\"01\",\"0\"",   // price not digits
      pluCode(2) + ";00000100,Mleko           ,\"01\",\"0\"",   // layout
  };
  for (const std::string& content : cases) {
    // Each bad line alone gets NAK; the frame and the end of data still get ACK because the sum of
    // contents is right.
    EXPECT_EQ(transfer('Q', {content}), kAckText + kNakText + kAckText) << content;
  }
  EXPECT_EQ(m_register.goods().size(), 1u);
}

TEST_F(EraA227pTest, EndOfDataNeedsTheCheckOfAllLines) {
  put(commandFrame('\\'));
  EXPECT_EQ(put(line("05,00000050")), kAckText);
  EXPECT_EQ(put(line("07,00000100")), kAckText);
  // "00" is not the check of the two lines, so NAK, yet both prices already stand.
  EXPECT_EQ(put("00" + kSubText), kNakText);
  EXPECT_EQ(m_register.packagingPrice(5), 50);  // kept from its ACK on
  put(commandFrame('\\'));
  put(line("05,00000000"));
  EXPECT_EQ(put(checkDigits(byteSum("05,00000000")) + kSubText), kAckText);
  EXPECT_EQ(m_register.packagingPrice(5), 0);
  // Place 5 was freed by price 0, leaving only place 7 to list.
  EXPECT_EQ(readLines('['), std::vector<std::string>{"07,00000100"});
}

TEST_F(EraA227pTest, ScriptedRefusals) {
  m_register.refuseLine(2);
  EXPECT_EQ(transfer('\\', {"01,00000010", "02,00000020", "03,00000030"}), kAckText + kAckText + kNakText +
                                                                               kAckText + kAckText);
  // The refused second line leaves place 2 free.
  EXPECT_EQ(m_register.packagingPrice(2), 0);
  m_register.refuseNextCommand('T');
  // refuseNextCommand('T') leaves 'S' alone; with no goods the register answers ACK and SUB at
  // once.
  EXPECT_EQ(put(commandFrame('S')), kAckText + kSubText);
  put(kAckText);
  EXPECT_EQ(put(commandFrame('T')), kNakText);
  m_register.refuseNextEndOfData();
  EXPECT_EQ(transfer('\\', {}), kAckText + kNakText);
}

TEST_F(EraA227pTest, DepartmentsSalesAndClearing) {
  m_register.setDepartmentUsable(5, false);
  const std::vector<std::string> departments = readLines('q');
  ASSERT_EQ(departments.size(), 9u);
  // Name in the register's set padded to 16 characters, VAT letter 'A' for department 1, and "01"
  // for a usable one.
  EXPECT_EQ(departments[0], "01,99999999,DZIA\xcf 1         ,\"A  \",\"01\"");
  EXPECT_EQ(departments[4].substr(departments[4].size() - 4), "\"00\"");

  m_register.sell(pluCode(3), GoodsSales{1495, 500});
  m_register.sellPackaging(7, PackagingSales{150, 3, 100, 2});
  // 500 thousandths are written as quantity "0.500".
  EXPECT_EQ(readLines('T'), std::vector<std::string>{pluCode(3) + ",1495,0.500"});
  EXPECT_EQ(readLines(']'), std::vector<std::string>{"07,150,3,-100,-2"});
  EXPECT_EQ(put(commandFrame('P')), kAckText);
  EXPECT_TRUE(readLines('T').empty());
  EXPECT_EQ(readLines(']').size(), 1u);  // packaging waits for its "Z" report
  m_register.packagingZReport();
  EXPECT_TRUE(readLines(']').empty());
}

// The single line of '|' carries the scripted ';' in place of its first ','.
TEST_F(EraA227pTest, ABrokenLayoutIsScripted) {
  m_register.breakNextLineLayout();
  EXPECT_EQ(readLines('|'), std::vector<std::string>{"ER-A227P;V1.00"});
}

}  // namespace
}  // namespace dob::sim::sharp
