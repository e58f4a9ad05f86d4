// The simulated register driven over a pseudo-terminal by a minimal computer side written here.
#include "simulators/novitus/ps3000.h"

#include <gtest/gtest.h>

#include "platform/serial/termiosline.h"
#include "simulators/common/simulator.h"

namespace dob::sim::novitus {
namespace {

using namespace std::chrono_literals;
// Timeout for every write and read this fixture makes on the line.
constexpr std::chrono::milliseconds kGenerous = 10s;

// Builds a computer-side command frame: S, the command and its kind, then a 36-character argument
// holding the key twice, or 36 spaces when there is none, then ETX and check digits over
// everything after STX. keyField is 18 characters wide, as the 24-character prefix checked in the
// first test shows.
std::string commandFrame(const std::string& command, char kind, const std::string& argument = "") {
  std::string body = "S" + command + kind;
  body += argument.empty() ? std::string(36, ' ') : keyField(argument) + keyField(argument);
  body.push_back(static_cast<char>(kEtx));
  return "\x02" + body + checkDigits(frameCheck(body));
}

// Wraps one data record between STX and ETX with check digits, as sent after a kind '1' command.
std::string dataFrame(const std::string& text) {
  const std::string body = text + "\x03";
  return "\x02" + body + checkDigits(frameCheck(body));
}

// Lays out a 132-character goods record: DI#001, the 18-character key, 00000, the name padded to
// 40, the price right-aligned in 10, the VAT letter, the link kind ('3' without a package, '0'
// with one), four lowercase hex flag digits, fixed fields and the package key. The name must be at
// most 40 bytes and the price at most 10.
std::string goodsRecord(const std::string& key, const std::string& name, const std::string& price, char vat,
                        unsigned flags, const std::string& packageCode = "") {
  char flagText[8];
  std::snprintf(flagText, sizeof flagText, "%04x", flags);
  std::string padded = name + std::string(40 - name.size(), ' ');
  return "DI#001" + keyField(key) + "00000" + padded + std::string(10 - price.size(), ' ') + price + vat +
         (packageCode.empty() ? '3' : '0') + flagText + "01" + "00" + keyField(packageCode) + "00" +
         std::string(20, ' ') + "000";
}

class Ps3000Test : public ::testing::Test {
 protected:
  // The simulator is started before its port name is asked for and the line opened; a failed open
  // stops the test inside SetUp.
  void SetUp() override {
    simulator_.start();
    std::error_code error;
    line_ = serial::TermiosLine::open(simulator_.portName(), serial::LineSettings{}, error);
    ASSERT_TRUE(line_) << error.message();
  }

  void send(const std::string& bytes) {
    ASSERT_TRUE(line_->write(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), kGenerous).ok());
  }
  void send(std::uint8_t byte) { send(std::string(1, static_cast<char>(byte))); }
  std::uint8_t readByte() {
    std::uint8_t byte = 0;
    EXPECT_TRUE(line_->readByte(byte, kGenerous).ok());
    return byte;
  }
  // The rest of a frame whose STX was read: up to the last check digit.
  std::string readFrame() {
    std::string frame(1, static_cast<char>(readByte()));
    // Stops at ETX or ETB, or after 300 bytes so a missing end byte still ends the loop; the four
    // check digits are read in every case.
    while (frame.back() != static_cast<char>(kEtx) && frame.back() != static_cast<char>(kEtb) && frame.size() < 300) {
      frame.push_back(static_cast<char>(readByte()));
    }
    for (int i = 0; i < 4; ++i) frame.push_back(static_cast<char>(readByte()));
    return frame;
  }
  // Strips STX, the end byte and the four check digits: "\x02AB\x03" "00C9" has 8 bytes and gives
  // substr(1, 2) = "AB".
  static std::string textOf(const std::string& frame) { return frame.substr(1, frame.size() - 6); }

  // ENQ, the command and its ACK.
  void startCommand(const std::string& command, char kind, const std::string& argument = "") {
    send(kEnq);
    ASSERT_EQ(readByte(), kAck);
    send(commandFrame(command, kind, argument));
    ASSERT_EQ(readByte(), kAck);
  }
  // Every frame the register sends for a command of kind '0' or '2', acknowledged one by one.
  std::vector<std::string> receiveAll(const std::string& command, char kind, const std::string& argument = "") {
    startCommand(command, kind, argument);
    // EOT hands the line to the register, which must announce its answer with ENQ.
    send(kEot);
    EXPECT_EQ(readByte(), kEnq);
    std::vector<std::string> texts;
    for (;;) {
      // Each ACK asks for the next frame; the register answers with STX and a frame, or with EOT
      // when it has no more, and the computer returns that EOT to close the exchange.
      send(kAck);
      const std::uint8_t first = readByte();
      if (first != kStx) {
        EXPECT_EQ(first, kEot);
        send(kEot);
        return texts;
      }
      const std::string frame = "\x02" + readFrame();
      texts.push_back(textOf(frame));
      // Bounds the loop at 101 frames in case the register never sends EOT.
      if (texts.size() > 100) return texts;
    }
  }
  void sendRecords(const std::string& command, const std::vector<std::string>& records) {
    startCommand(command, '1');
    for (const std::string& record : records) {
      send(dataFrame(record));
      ASSERT_EQ(readByte(), kAck) << record;
    }
    send(kEot);
    // After the last record the register answers EOT with EOT when every record was accepted.
    ASSERT_EQ(readByte(), kEot);
  }

  // device_ must stay declared before simulator_, which is built from it; members are constructed
  // in declaration order and destroyed in reverse.
  Ps3000 device_;
  Simulator simulator_{device_};
  std::unique_ptr<serial::TermiosLine> line_;
};

TEST_F(Ps3000Test, GoodsSentAreImportedBackWithTheirFields) {
  sendRecords("I#00", {goodsRecord("7", "Butelka", "50", 'Z', 0x0A),
                       goodsRecord("5901234123457", "Piwo", "349", 'A', 0x08, "7")});
  // The two data frames become two PLUs, and the second links to the first through package code 7.
  ASSERT_EQ(device_.database().size(), 2u);
  const Plu beer = *device_.find("5901234123457");
  EXPECT_EQ(beer.name, "Piwo");
  EXPECT_EQ(beer.price, 349);
  EXPECT_EQ(beer.packageCode, "7");
  EXPECT_EQ(beer.linkKind, '0');

  const std::vector<std::string> records = receiveAll("I#00", '0');
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].substr(0, 24), "DI#000" + keyField("7"));
  EXPECT_EQ(records[1].size(), 132u);
  // Offset 69 is 6 + 18 + 5 + 40, the start of the 10-character price field, followed by the VAT
  // letter and link kind '0'.
  EXPECT_EQ(records[1].substr(69, 12), "       349A0");
}

TEST_F(Ps3000Test, PluKeysCompareAsNumbersAndBarCodesAsText) {
  // The package is stored under "00950"; the goods name it by the host's PLU "950".
  sendRecords("I#00", {goodsRecord("00950", "Skrzynka", "500", 'Z', 0x0A),
                       goodsRecord("00101", "Piwo", "349", 'A', 0x08, "950")});
  ASSERT_EQ(device_.database().size(), 2u);
  // The host's PLU "950" finds the package stored as "00950", since both reduce to "950" under
  // comparableKey.
  EXPECT_EQ(device_.find("101")->packageCode, "950");
  EXPECT_EQ(device_.find("0950")->name, "Skrzynka");
  EXPECT_EQ(comparableKey(" 00000 "), "0");
  EXPECT_EQ(comparableKey("0590123"), "0590123");  // more than five digits: a bar code, compared as it is
  EXPECT_EQ(comparableKey("0A1"), "0A1");
}

TEST_F(Ps3000Test, QueryAnswersTheRecordOrEotAlone) {
  device_.program(Plu{"12", "Chleb", 399, 'B', '3', 0x18, 4, "", 2, {}});
  const std::vector<std::string> answer = receiveAll("I", '0', "12");
  ASSERT_EQ(answer.size(), 1u);
  const std::string frame = "\x02" + answer[0];  // positions count STX as 0
  EXPECT_EQ(frame.substr(1, 3), "DI0");
  EXPECT_EQ(frame.substr(51, 6), "311000");
  EXPECT_EQ(frame.substr(57, 4), "0402");
  // STX plus 78 characters of record text; textOf already removed the end byte and check digits.
  EXPECT_EQ(frame.size(), 79u);
  // An unknown key is answered with EOT alone, so receiveAll collects no frames.
  EXPECT_TRUE(receiveAll("I", '0', "13").empty());
}

TEST_F(Ps3000Test, DeletionsLinkedCodesAndPricesChangeTheDatabase) {
  device_.program(Plu{"1", "A", 100, 'A', '3', 0x08, 1, "", 0, {}});
  device_.program(Plu{"2", "B", 200, 'A', '3', 0x08, 1, "", 0, {}});
  // Each D record of type h adds one linked code to PLU 2, kept in the order sent.
  sendRecords("D", {"Dh" + keyField("2") + keyField("590123"), "Dh" + keyField("2") + keyField("590124")});
  EXPECT_EQ(device_.find("2")->linkedCodes, (std::vector<std::string>{"590123", "590124"}));
  EXPECT_EQ(receiveAll("h", '0').size(), 2u);
  // The r record sets price 250 and group 05; the flags stay 0x08, as the checks below show.
  sendRecords("r", {"Dr" + keyField("2") + "       250" + "3" + "01" + "0" + "0" + "05" + "00" + keyField("")});
  EXPECT_EQ(device_.find("2")->price, 250);
  EXPECT_EQ(device_.find("2")->flags, 0x08u);
  EXPECT_EQ(device_.find("2")->group, 5);
  sendRecords("I", {"DI0" + keyField("1") + std::string(18, ' ') + "         0Z00000001  " + std::string(18, ' ')});
  ASSERT_EQ(device_.database().size(), 1u);
  EXPECT_EQ(device_.database()[0].key, "2");
}

TEST_F(Ps3000Test, RefusalTravelsAsAnErrorFrameWithTheCode) {
  device_.program(Plu{"1", "A", 100, 'A', '3', 0x08, 1, "", 0, {}});
  startCommand("I#00", '1');
  send(dataFrame(goodsRecord("2", "A", "100", 'A', 0x08)));  // a second "A": names are unique
  // The record is refused with the device-error byte in place of ACK; the reason only follows once
  // the computer hands over the line.
  ASSERT_EQ(readByte(), kDeviceError);
  send(kEot);
  ASSERT_EQ(readByte(), kEnq);
  send(kAck);
  ASSERT_EQ(readByte(), kStx);
  const std::string frame = "\x02" + readFrame();
  // The error frame carries the code the simulator gives for the duplicate name.
  EXPECT_EQ(textOf(frame), "DE#05");
  send(kAck);
  EXPECT_EQ(readByte(), kEot);
  send(kEot);
  EXPECT_EQ(device_.database().size(), 1u);
}

TEST_F(Ps3000Test, FastSalesReadClearsWhatTheComputerAcknowledged) {
  device_.program(Plu{"1", "A", 100, 'A', '3', 0x08, 1, "", 0, {}});
  device_.program(Plu{"2", "B", 100, 'A', '3', 0x08, 1, "", 0, {}});
  device_.sell("1", GoodsSales{300, 3000});
  device_.sell("2", GoodsSales{100, 1000});
  // Kind '0' reads the sales without clearing them, as the unchanged totals below confirm.
  const std::vector<std::string> plain = receiveAll("U", '0');
  ASSERT_EQ(plain.size(), 2u);
  // From offset 38 the text holds the quantity and the value, each right-aligned in 20 characters.
  EXPECT_EQ(plain[0].substr(38, 40), std::string(17, ' ') + "300" + std::string(16, ' ') + "3000");
  EXPECT_EQ(device_.goodsSales("1"), (GoodsSales{300, 3000}));

  // Kind '2' reads the same records and clears each one the computer acknowledged.
  EXPECT_EQ(receiveAll("U", '2').size(), 2u);
  EXPECT_EQ(device_.goodsSales("1"), GoodsSales{});
  EXPECT_EQ(device_.goodsSales("2"), GoodsSales{});
}

TEST_F(Ps3000Test, NakRepeatsTheFrameAndScriptedFaultsShowOnTheLine) {
  device_.program(Plu{"1", "A", 100, 'A', '3', 0x08, 1, "", 0, {}});
  // The next frame goes out spoiled; NAK makes the register send it again with the same text.
  device_.spoilNextFrames(1);
  startCommand("I#00", '0');
  send(kEot);
  ASSERT_EQ(readByte(), kEnq);
  send(kAck);
  ASSERT_EQ(readByte(), kStx);
  const std::string spoiled = "\x02" + readFrame();
  send(kNak);
  ASSERT_EQ(readByte(), kStx);
  const std::string repeated = "\x02" + readFrame();
  EXPECT_EQ(textOf(spoiled), textOf(repeated));
  EXPECT_NE(spoiled, repeated);
  send(kAck);
  EXPECT_EQ(readByte(), kEot);
  send(kEot);

  device_.nakNextEnquiries(1);
  send(kEnq);
  // nakNextEnquiries makes the register refuse one ENQ with NAK.
  EXPECT_EQ(readByte(), kNak);
  device_.busyBeforeNextAck(3);
  send(kEnq);
  // busyBeforeNextAck(3) puts three TAB bytes ahead of the ACK.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(readByte(), kTab);
  EXPECT_EQ(readByte(), kAck);
  // A bad command frame is answered with NAK.
  std::string bad = commandFrame("0", '0');
  // Swapping the last check digit between '0' and '1' always makes it differ from the correct one.
  bad.back() = bad.back() == '0' ? '1' : '0';
  send(bad);
  EXPECT_EQ(readByte(), kNak);
}

}  // namespace
}  // namespace dob::sim::novitus
