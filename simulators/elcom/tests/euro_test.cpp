// The simulated Euro register driven by a minimal computer side written here: frames handed to the model
// directly (its answers recorded), and the sim-elcom program over its pseudo-terminal.
#include "simulators/elcom/euro.h"

#include <signal.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "platform/os/process.h"
#include "platform/serial/termiosline.h"

namespace dob::sim::elcom {
namespace {

using namespace std::chrono_literals;

// Records every frame the register emits, whether through reply or send, so a test compares whole
// frames.
class Answers final : public DeviceLink {
 public:
  // The using-declaration keeps the base class's other reply overloads visible, because this
  // override would otherwise hide them.
  void reply(Reply reply) override { frames.push_back(std::move(reply.bytes)); }
  using DeviceLink::reply;
  void send(std::vector<std::uint8_t> bytes, std::chrono::milliseconds) override { frames.push_back(std::move(bytes)); }
  std::vector<Bytes> frames;
};

// A status frame exactly as the register sends it, so that answers compare byte for byte.
Bytes status(std::uint8_t code) {
  const Bytes data{code};
  return frameBytes(kStatus, data);
}

// Only the data of a command frame: model code, operation and two little-endian 16-bit parameters.
// The caller wraps it into a frame.
Bytes command(std::uint8_t model, std::uint8_t operation, std::uint16_t first, std::uint16_t second) {
  Bytes data{model, operation};
  putU16(data, first);
  putU16(data, second);
  return data;
}

// A goods record frame's data as the computer sends it (short format unless the register is long).
Bytes goodsRecord(const EuroRegister& device, std::uint16_t plu, const std::string& name, std::uint8_t flags,
                  std::uint8_t vat, std::uint32_t price = 100) {
  // For model 1 the record is 2 + 2 + 7 + 14 + 3 + 4 = 32 bytes: a zero word, the PLU, an all-zero
  // barcode, the name, unit, flags, VAT byte and price.
  Bytes data;
  putU16(data, 0);
  putU16(data, plu);
  const Bytes barcode = packedBcd("", device.model().barcodeBytes());
  data.insert(data.end(), barcode.begin(), barcode.end());
  // The name is cut or zero-padded to the model's name width.
  for (std::size_t i = 0; i < device.model().nameBytes(); ++i) data.push_back(i < name.size() ? name[i] : 0);
  data.push_back(0x18);
  data.push_back(flags);
  data.push_back(vat);
  putU32(data, price);
  return data;
}

class EuroRegisterTest : public ::testing::Test {
 protected:
  // Sends a frame; returns the answers it brought.
  std::vector<Bytes> send(std::uint8_t type, const Bytes& data) {
    // Every frame built here carries a correct sum; sendBytes is used for spoiled ones.
    return sendBytes(frameBytes(type, data));
  }
  std::vector<Bytes> sendBytes(const Bytes& bytes) {
    // Cleared first, so each call returns only the answers to these bytes.
    answers.frames.clear();
    for (std::uint8_t byte : bytes) device.onByte(byte, answers);
    return answers.frames;
  }
  // Open frame and command accepted.
  void start(std::uint8_t operation, std::uint16_t first, std::uint16_t second) {
    // An ASSERT failure here returns only from start(), so callers place it where a failed start
    // ends the test anyway.
    ASSERT_EQ(send(kOpen, {1}), std::vector<Bytes>{status(0)});
    ASSERT_EQ(send(kCommand, command(device.model().code, operation, first, second)), std::vector<Bytes>{status(0)});
  }
  std::uint8_t writeGoods(const Bytes& record) {
    const std::vector<Bytes> answer = send(kData, record);
    EXPECT_EQ(answer.size(), 1u);
    // Byte 4 is the first data byte, after the start, type and two length bytes. 0xFF stands for a
    // missing or short answer, so the comparison with the expected status fails.
    return answer.empty() || answer[0].size() < 5 ? 0xFF : answer[0][4];
  }

  // Register number 1, the number every open frame in these tests carries.
  EuroRegister device{1, 1};
  Answers answers;
};

TEST(ElcomSimFrames, TheCollectorTakesGoodFramesAndTellsBadOnes) {
  FrameCollector collector;
  auto feed = [&](const Bytes& bytes) {
    FrameCollector::Result last = FrameCollector::Result::outside;
    for (std::uint8_t byte : bytes) last = collector.put(byte);
    return last;
  };
  const Bytes data{0x0A, 0x81, 0, 0, 0, 0};
  // The length 6 is sent as 0x06, 0x00 and the sum 0x0A + 0x81 = 0x8B as 0x8B, 0x00.
  EXPECT_EQ(frameBytes(kCommand, data), (Bytes{0xFE, 0x01, 0x06, 0x00, 0x0A, 0x81, 0, 0, 0, 0, 0x8B, 0x00}));
  EXPECT_EQ(feed(frameBytes(kCommand, data)), FrameCollector::Result::good);
  EXPECT_EQ(collector.type(), kCommand);
  EXPECT_EQ(collector.data(), data);
  Bytes spoiled = frameBytes(kCommand, data);
  // Flipping one bit of the sum's high byte is enough to make the frame bad.
  spoiled.back() ^= 1;
  EXPECT_EQ(feed(spoiled), FrameCollector::Result::badSum);
  // Bytes that are not 0xFE do not start a frame.
  EXPECT_EQ(feed({0x55, 0x06}), FrameCollector::Result::outside);
  Bytes tooLong{0xFE, 0x02, 0x01, 0x20};  // 8193 data bytes
  // 8193 data bytes plus 2 sum bytes follow the 4-byte header, so the skip ends exactly at the
  // last byte.
  tooLong.resize(4 + 8193 + 2, 0x11);
  EXPECT_EQ(feed(tooLong), FrameCollector::Result::tooLong);
  // After a skipped frame the collector takes the next one normally.
  EXPECT_EQ(feed(frameBytes(kEnd, Bytes{0})), FrameCollector::Result::good);
}

TEST(ElcomSimFrames, FieldEncodings) {
  // 13 digits fill 14 nibbles, so the first nibble is zero.
  EXPECT_EQ(packedBcd("5901234123457", 7), (Bytes{0x05, 0x90, 0x12, 0x34, 0x12, 0x34, 0x57}));
  EXPECT_EQ(bcdDigits(Bytes{0x05, 0x90}), "0590");
  EXPECT_EQ(toRegisterLetters("\xb9\xe6\xea\xb3\xf1\xf3\x9c\x9f\xbf\xa5\xc6\xca\xa3\xd1\xd3\x8c\x8f\xaf"),
            "\x7c\x7e\x80\x82\x84\x86\x88\x8a\x8c\x7b\x7d\x7f\x81\x83\x85\x87\x89\x8b");
  EXPECT_EQ(fromRegisterLetters("Zup\x80 \x8cyw\x80"), "Zup\xea \xbfyw\xea");
}

TEST_F(EuroRegisterTest, ASendingOperationAnswersTheReopenWithItsData) {
  device.program(2, Plu{"42", "Chleb", 0x18, 0, 0x1F, 399});
  start(157, 1, 2);  // PLU 2 and 3
  const std::vector<Bytes> data = send(kOpen, {1});
  ASSERT_EQ(data.size(), 1u);
  ASSERT_EQ(data[0][1], kData);  // no status for the second open frame
  // The length is the 2-byte count leader plus two 32-byte short records; PLU 3 was never
  // programmed and goes out as zero bytes.
  ASSERT_EQ(u16At(data[0], 2), 2 + 2 * 32);
  EXPECT_EQ(u16At(data[0], 4), 2);  // records in the frame
  // The byte before the name is the last barcode byte, and right-aligned BCD puts "42" there.
  EXPECT_EQ(data[0][4 + 2 + 6], 0x42);
  EXPECT_EQ(std::string(data[0].begin() + 4 + 2 + 7, data[0].begin() + 4 + 2 + 12), "Chleb");
  // The acknowledge after the only data frame brings the register's end frame; the transaction
  // counts only once the computer answers with its own.
  EXPECT_EQ(send(kStatus, {0}), std::vector<Bytes>{frameBytes(kEnd, Bytes{0})});
  EXPECT_EQ(device.transactionsCompleted(), 0u);
  EXPECT_TRUE(send(kEnd, {0}).empty());
  EXPECT_EQ(device.transactionsCompleted(), 1u);
}

TEST_F(EuroRegisterTest, OpenAndCommandRefusals) {
  // An open frame with another register number gets no answer at all, not even a refusal.
  EXPECT_TRUE(send(kOpen, {2}).empty());  // another register's number
  EXPECT_EQ(send(kOpen, {1}), std::vector<Bytes>{status(0)});
  EXPECT_EQ(send(kCommand, command(23, 129, 0, 0)), std::vector<Bytes>{status(10)});  // another model's code
  // The two scripted refusals use status 3; the third open is accepted again.
  device.refuseNextOpens(2, 3);
  EXPECT_EQ(send(kOpen, {1}), std::vector<Bytes>{status(3)});
  EXPECT_EQ(send(kOpen, {1}), std::vector<Bytes>{status(3)});
  EXPECT_EQ(send(kOpen, {1}), std::vector<Bytes>{status(0)});
  EXPECT_EQ(send(kCommand, command(10, 77, 0, 0)), std::vector<Bytes>{status(10)});  // unknown operation
  Bytes spoiled = frameBytes(kOpen, Bytes{1});
  spoiled.back() ^= 1;
  // A bad sum is answered with status 1 whatever the frame type.
  EXPECT_EQ(sendBytes(spoiled), std::vector<Bytes>{status(1)});
}

TEST_F(EuroRegisterTest, RulesForGoodsRecords) {
  device.program(5, Plu{"", "Mleko", 0x18, 0, 0x1F, 250});
  device.program(6, Plu{"", "Ser", 0x18, 0, 0x2F, 2990});
  device.sell(6, Sales{2990, 1000});
  device.program(7, Plu{"", "Kefir", 0x18, 0, 0x1F, 199});
  device.sell(7, Sales{199, 1000});
  struct Case {
    const char* what;
    Bytes record;
    std::uint8_t status;
  };
  // All cases go through one transaction in this order, so later ones see the effects of earlier
  // ones: PLU 5 is renamed before it is deleted.
  const Case cases[] = {
      {"PLU 0", goodsRecord(device, 0, "A", 0, 0x1F), 11},
      {"PLU beyond the capacity", goodsRecord(device, 2001, "A", 0, 0x1F), 11},
      {"VAT number 0", goodsRecord(device, 1, "A", 0, 0x0F), 4},
      {"VAT number 8", goodsRecord(device, 1, "A", 0, 0x8F), 4},
      {"a name another PLU holds", goodsRecord(device, 1, "Mleko", 0, 0x1F), 18},
      {"the same PLU renamed", goodsRecord(device, 5, "Mleko 2%", 0, 0x1F), 0},
      {"another VAT for goods with sales", goodsRecord(device, 6, "Ser", 0, 0x1F, 3190), 2},
      {"deleting goods with sales", goodsRecord(device, 7, "7usuni\x80ty", 0, 0), 19},
      {"deleting goods without sales", goodsRecord(device, 5, "5usuni\x80ty", 0, 0), 0},
      {"an open price without a price", goodsRecord(device, 8, "Kawa", 0x80, 0x1E, 0), 0},
      {"a record of the wrong size", Bytes(20, 0), 10},
  };
  start(29, 0, 10);
  for (const Case& c : cases) EXPECT_EQ(writeGoods(c.record), c.status) << c.what;
  EXPECT_EQ(send(kEnd, {0}), std::vector<Bytes>{frameBytes(kEnd, Bytes{0})});
  // Every record for PLU 1 was refused, so it was never stored.
  EXPECT_FALSE(device.plu(1).has_value());
  EXPECT_EQ(device.plu(6)->vatNumber(), 2);  // kept
  EXPECT_EQ(device.plu(6)->price, 3190u);    // the rest taken
  // The refused deletion leaves PLU 7 as it was.
  EXPECT_TRUE(device.plu(7)->programmed());
  EXPECT_FALSE(device.plu(5)->programmed());
  EXPECT_TRUE(device.plu(8)->programmed());
}

TEST_F(EuroRegisterTest, ClearingLeavesThePackagingCountersAndPluBeyondTheParameter) {
  device.sell(1, Sales{100, 1000});
  device.sell(30, Sales{300, 3000});
  device.sellPackaging(1, Sales{50, 1000});
  // The second parameter, 20, bounds the clearing, so PLU 30 keeps its counters.
  start(12, 0, 20);
  // A clear frame with data 2 is refused with 10 and changes nothing.
  EXPECT_EQ(send(kData, {2}), std::vector<Bytes>{status(10)});
  EXPECT_EQ(device.sales(1), (Sales{100, 1000}));
  EXPECT_EQ(send(kData, {1}), std::vector<Bytes>{status(0)});
  EXPECT_EQ(device.sales(1), Sales{});
  EXPECT_EQ(device.sales(30), (Sales{300, 3000}));
  EXPECT_EQ(device.packagingSales(1), (Sales{50, 1000}));
}

TEST_F(EuroRegisterTest, ScriptedAnswersTakeThePlaceOfTheRegistersOwn) {
  start(38, 0, 50);
  // The first data frame gets the scripted status 1 and is not applied; the scripted 0 lets the
  // register apply the second frame and answer it itself.
  device.answerNextDataFrames({1, 0});
  Bytes table;
  // The fifty prices are 10, 20, ..., 500, so the last entry reads 500.
  for (int i = 1; i <= kPackagingCount; ++i) putU32(table, static_cast<std::uint32_t>(10 * i));
  EXPECT_EQ(send(kData, table), std::vector<Bytes>{status(1)});
  EXPECT_EQ(device.packagingTable()[0], 0u);  // not applied
  EXPECT_EQ(send(kData, table), std::vector<Bytes>{status(0)});
  EXPECT_EQ(device.packagingTable()[49], 500u);
}

TEST_F(EuroRegisterTest, SalesAndPackagingCounters) {
  device.program(3, Plu{"", "Ser", 0x18, 0, 0x2F, 2990});
  device.sell(3, Sales{1495, 500});
  device.setPackagingPrice(2, 60);
  device.sellPackaging(2, Sales{120, 2000});
  start(152, 0, 0);
  std::vector<Bytes> count = send(kOpen, {1});
  ASSERT_EQ(count.size(), 1u);
  EXPECT_EQ(u16At(count[0], 4), 1);
  // Acknowledge, then the computer's end frame, so that the next start() opens a fresh
  // transaction.
  send(kStatus, {0});
  send(kEnd, {0});

  start(159, 1, 1);
  std::vector<Bytes> sales = send(kOpen, {1});
  ASSERT_EQ(sales.size(), 1u);
  // The count leader, the 16-bit field read at offset 6, and one 44-byte counter record.
  ASSERT_EQ(u16At(sales[0], 2), 2 + 2 + 44);
  EXPECT_EQ(u16At(sales[0], 6), 2);  // PLU 3 less 1
  send(kStatus, {0});
  send(kEnd, {0});

  start(166, 0, 0);
  std::size_t records = 0;
  std::vector<Bytes> frame = send(kOpen, {1});
  // Loops until a frame other than data arrives (the end frame). Operation 166 has no count
  // leader, so length / 44 gives the records in each frame.
  while (!frame.empty() && frame[0][1] == kData) {
    records += u16At(frame[0], 2) / 44u;
    // The first frame holds packagings 1 to 10, and its second record is packaging 2.
    if (records == 10) {
      EXPECT_EQ(u32At(frame[0], 4 + 44 + 7 + 14 + 3), 60u);  // packaging 2's price
    }
    frame = send(kStatus, {0});
  }
  // Fifty records arrive as five frames of ten.
  EXPECT_EQ(records, static_cast<std::size_t>(kPackagingCount));
}

TEST(SimElcomProgram, AStockedEuro2100AnswersItsConnectionTestBehindItsLink) {
  std::string pattern = (std::filesystem::temp_directory_path() / "sim_elcom_XXXXXX").string();
  // mkdtemp rewrites the XXXXXX in place, so pattern becomes the folder's path.
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const std::filesystem::path folder = pattern;
  const std::string link = (folder / "port").string();

  os::ChildProcess program;
  std::error_code error;
  ASSERT_TRUE(program.start({DOB_SIM_ELCOM_PATH, {"--model", "7", "--stocked", "--link", link}, folder.string()}, error))
      << error.message();
  // Waits up to 200 × 50 ms = 10 s for the program to create its link.
  for (int i = 0; i < 200 && !std::filesystem::is_symlink(link); ++i) std::this_thread::sleep_for(50ms);

  auto line = serial::TermiosLine::open(link, serial::LineSettings{}, error);
  ASSERT_TRUE(line) << error.message();
  auto exchange = [&](std::uint8_t type, const Bytes& data, std::size_t answerBytes) {
    const Bytes frame = frameBytes(type, data);
    EXPECT_TRUE(line->write(frame, 5s).ok());
    Bytes answer;
    for (std::size_t i = 0; i < answerBytes; ++i) {
      std::uint8_t byte = 0;
      EXPECT_TRUE(line->readByte(byte, 5s).ok());
      answer.push_back(byte);
    }
    return answer;
  };
  // A status frame is 7 bytes: start, type, two length bytes, one data byte and two sum bytes.
  EXPECT_EQ(exchange(kOpen, {1}, 7), status(0));
  EXPECT_EQ(exchange(kCommand, command(23, 255, 0, 0), 7), status(0));
  // 4 header bytes, 40 data bytes (a 38-byte name and a 16-bit capacity) and 2 sum bytes.
  const Bytes test = exchange(kOpen, {1}, 4 + 40 + 2);
  EXPECT_EQ(std::string(test.begin() + 4, test.begin() + 4 + 14), "EURO 2100 TX27");
  // The capacity follows the 38-byte zero-padded name.
  EXPECT_EQ(u16At(test, 4 + 38), 27000);

  // The line is closed before SIGTERM, and the program is expected to exit with status 0.
  line.reset();
  ::kill(program.pid(), SIGTERM);
  EXPECT_EQ(program.wait(), 0);
  std::filesystem::remove_all(folder);
}

// Model 8 lies outside 1 to 7, so the program exits with 2 before it opens any port.
TEST(SimElcomProgram, ABadModelIsRefused) {
  os::ChildProcess program;
  std::error_code error;
  ASSERT_TRUE(program.start({DOB_SIM_ELCOM_PATH, {"--model", "8"}, std::filesystem::temp_directory_path().string()},
                            error));
  EXPECT_EQ(program.wait(), 2);
}

}  // namespace
}  // namespace dob::sim::elcom
