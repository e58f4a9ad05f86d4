// The shared framing (checks, sequence numbers, frames on a fake line with the link's faults), the two character
// tables and the records both plug-ins send, byte for byte.
#include "plugins/dataprocess/protocol.h"

#include <gtest/gtest.h>

#include <climits>

#include "devbase/devbase.h"
#include "devbase/rs232.h"
#include "devbase/tests/testfolder.h"
#include "platform/serial/fakeline.h"
#include "plugins/dataprocess/registerrecords.h"
#include "plugins/dataprocess/scalerecord.h"
#include "simulators/common/fakelinedevice.h"
#include "simulators/dataprocess/register.h"
#include "simulators/dataprocess/scale.h"
#include "simulators/dataprocess/wire.h"

namespace plugdataprocess {
namespace {

namespace sim = dob::sim::dataprocess;
using dob::sim::Fault;

// Parses a decimal text such as "12.50" into a currency, allowing the full 64-bit range.
CUfCurrency price(const char* text) { return str2currency(text, 0, INT64_MIN, INT64_MAX); }

// Worked case: the bytes of "05V01730" sum to 438, so the check is "38". Three hundred bytes of
// 0xFF sum to 76500, which wraps to 10964 and gives "64". The STX put first is not summed, and the
// simulated devices give the same digits.
TEST(DataprocessCheck, IsTheSixteenBitSumOfUnsignedBytesModulo100) {
  struct Case {
    const char* what;
    std::string covered;
    const char* check;
  };
  const Case cases[] = {
      {"a scale's status query", "05V01730", "38"},
      {"the register's wake-up", "01V420600", "83"},
      {"a byte above 0x7F counts unsigned", "01V\x8a", "21"},
      {"the sum wraps at 16 bits", std::string(300, '\xff'), "64"},  // 76500 - 65536 = 10964
  };
  for (const Case& c : cases) {
    DataprocessFrame frame(1024);
    frame.Put(static_cast<uint8_t>(kStx));
    frame.Append(c.covered.data(), static_cast<uint32_t>(c.covered.size()));
    EXPECT_EQ(dataprocessCheck(frame.Sum()), c.check) << c.what;
    EXPECT_EQ(sim::checkDigits(c.covered), c.check) << c.what;  // the simulated devices agree
  }
  // STX restarts the sum, so only 'C' counts, and PutUnsummed adds a byte outside the sum.
  DataprocessFrame frame(16);
  frame.Append("AB\x02" "C");
  EXPECT_EQ(frame.Sum(), 'C');  // STX starts the sum over
  frame.PutUnsummed('9');
  EXPECT_EQ(frame.Sum(), 'C');
}

// The first number is the seed's low byte plus one, modulo 100: 0x1FF gives 255 + 1 = 256, then
// 56. With oneTo99, 0 is skipped, so 98 gives 99, 1, 2 and 99 gives 1, 2, 3.
TEST(DataprocessSequence, StartsFromTheSeedsLowByteAndRunsModulo100) {
  struct Case {
    SequenceNumber::Range range;
    uint32_t seed;
    std::vector<unsigned> numbers;
  };
  const Case cases[] = {
      {SequenceNumber::Range::zeroTo99, 0x1FF, {56, 57, 58}},  // 255 + 1 = 256, modulo 100
      {SequenceNumber::Range::zeroTo99, 98, {99, 0, 1}},
      {SequenceNumber::Range::oneTo99, 98, {99, 1, 2}},
      {SequenceNumber::Range::oneTo99, 99, {1, 2, 3}},
  };
  for (const Case& c : cases) {
    SequenceNumber sequence(c.range, [&c] { return c.seed; });
    std::vector<unsigned> numbers;
    for (size_t i = 0; i < c.numbers.size(); ++i) numbers.push_back(sequence.next());
    EXPECT_EQ(numbers, c.numbers) << c.seed;
  }
}

// ownFieldNumber skips leading blanks, keeps a sign, stops at the first non-digit, gives 0 without
// digits and gives INT32_MAX on overflow. trimmed with false cuts only trailing blanks.
// withoutControlBytes turns each control byte, CR included, into a blank.
TEST(DataprocessTexts, OwnFieldsAsNumbersAndTrimming) {
  EXPECT_EQ(ownFieldNumber("12"), 12);
  EXPECT_EQ(ownFieldNumber(" 7 kg"), 7);
  EXPECT_EQ(ownFieldNumber("-3"), -3);
  EXPECT_EQ(ownFieldNumber("abc"), 0);
  EXPECT_EQ(ownFieldNumber(""), 0);
  EXPECT_EQ(ownFieldNumber("99999999999"), INT32_MAX);
  EXPECT_EQ(trimmed("  a b  ", false), "  a b");
  EXPECT_EQ(trimmed("  a b  ", true), "a b");
  EXPECT_EQ(trimmed("   ", true), "");
  EXPECT_EQ(withoutControlBytes("A\x02" "B\x13" "C\rD"), "A B C D");
}

// ---------------------------------------------------------------------------------------------
// Character tables

const std::string kPolishSmall = "\xb9\xe6\xea\xb3\xf1\xf3\x9c\x9f\xbf";    // ą ć ę ł ń ó ś ź ż
const std::string kPolishCapital = "\xa5\xc6\xca\xa3\xd1\xd3\x8c\x8f\xaf";  // Ą Ć Ę Ł Ń Ó Ś Ź Ż

// Small and capital Polish letters map to the same scale codes and come back small, so capitals do
// not survive a round trip. ASCII letters and digits pass unchanged.
TEST(DataprocessCharacters, TheScaleWritesSmallAndCapitalLettersAlikeAndReadsThemSmall) {
  EXPECT_EQ(internal2dev(kPolishSmall, scaleEncoding(), 100), "@[\\]^_{}|");
  EXPECT_EQ(internal2dev(kPolishCapital, scaleEncoding(), 100), "@[\\]^_{}|");
  EXPECT_EQ(dev2internal("@[\\]^_{}|", scaleEncoding(), 100), kPolishSmall);
  EXPECT_EQ(internal2dev("Abc 1", scaleEncoding(), 100), "Abc 1");
  EXPECT_EQ(sim::toScaleLetters(kPolishCapital), "@[\\]^_{}|");
}

TEST(DataprocessCharacters, TheRegistersTableCoversEveryCodeFrom0x40To0x90BothWays) {
  EXPECT_EQ(internal2dev("\xa3\xf3" "d\x9f", registerEncoding(), 100), "\x50\x7e\x6f\x8a");  // Łódź
  std::string internal;
  for (int c = 0x20; c <= 0xFF; ++c) internal.push_back(static_cast<char>(c));
  // The register's own table, written apart; characters outside the table pass unchanged both ways.
  EXPECT_EQ(internal2dev(internal, registerEncoding(), internal.size()), sim::toRegisterCodes(internal));
  // Printable ASCII below 0x7F plus both Polish sets goes to the register's codes and back
  // unchanged.
  const std::string table = internal.substr(0, 0x7F - 0x20) + kPolishSmall + kPolishCapital;
  const std::string device = internal2dev(table, registerEncoding(), table.size());
  EXPECT_EQ(dev2internal(device, registerEncoding(), device.size()), table);
  // Every device code from 0x40 to 0x90 returns to itself through the internal text, so no two
  // codes read as the same character.
  std::string codes;
  for (int c = 0x40; c <= 0x90; ++c) codes.push_back(static_cast<char>(c));
  EXPECT_EQ(internal2dev(dev2internal(codes, registerEncoding(), 100), registerEncoding(), 100), codes);
  EXPECT_EQ(internal2dev(kPolishSmall + kPolishCapital, registerEncoding(), 100),
            "\x6b\x6e\x71\x79\x7c\x7e\x82\x8a\x89\x42\x45\x48\x50\x53\x55\x59\x61\x60");
}

// ---------------------------------------------------------------------------------------------
// Records

TEST(DataprocessRecords, TheScalesGoodsRecordByteForByte) {
  // full sets every field the record writes, plain leaves most unset to show the defaults, and
  // framing carries control bytes in its host texts.
  CTowar full;
  full.KP() = 5;
  full.Na() = "Ser @gouda \xbf\xf3\xb3ty extra-d\xb3ugi";  // "Ser @gouda żółty extra-długi"
  full.Ce(0) = price("12.50");
  full.Wa() = true;
  full.Wl(0) = "7";
  full.Wl(1) = "8";
  full.KK() = "123";
  full.Gr() = 3;
  full.Wl(2) = "2";
  full.OW() = 14;
  full.CO() = true;
  full.Op() = "Sk\xb3" "ad[CR]mi\xea" "so";
  full.Uw() = " \xa5";

  CTowar plain;
  plain.KP() = 9999999;
  plain.Na() = "\xafurek";  // "Żurek"
  plain.JM() = 1;
  plain.Wl(1) = "13";

  CTowar framing;
  framing.KP() = 8;
  framing.Na() = "A\x03" "B";
  framing.KK() = "12\x02" "3456789";
  framing.Op() = "x\x13y";

  const std::string zeros(30, '0');
  struct Case {
    const char* what;
    const CTowar& towar;
    std::string record;
  };
  // Traced for full: KP 5 gives 0000005 and 12.50 gives 001250. Wa gives unit 0 and Wl(0) "7"
  // gives 07. Then come the EAN-8 byte, 123 padded to 0000123, group 03, tare 02, +0014, +0000 and
  // open price 1.
  const Case cases[] = {
      {"signs become full stops, Polish letters the scale's, cut to 20; EAN-8; description with CR",
       full, "Ser .gouda |_]ty ext0000005001250007\x16" "00001230302+0014+00001" + zeros + "Sk]ad\rmi\\so @\x13"},
      {"defaults: unit from JM, format 11, EAN-13, group 1, tare 0",
       plain, "|urek               9999999000000111\x17" "00000000100+0000+00000" + zeros + "\x13"},
      {"control bytes of host texts become blanks; the bar code is cut to 7; no JM and no Wa: pieces",
       framing, "A B                 0000008000000211\x17" "12 345601" "00+0000+00000" + zeros + "x y\x13"},
  };
  for (const Case& c : cases) EXPECT_EQ(scaleGoodsRecord(c.towar), c.record) << c.what;

  // A 2000-character description is cut so the record is 89 fixed characters, kLongestDescription
  // and the end byte.
  const std::string longDescription(2000, 'x');
  CTowar described = plain;
  described.Op() = longDescription;
  EXPECT_EQ(scaleGoodsRecord(described).size(), 89 + kLongestDescription + 1);  // the frame still fits 1024 bytes
}

// The reply adds the check "42" and ETX after the record's end mark.
TEST(DataprocessRecords, AGoodsRecordComesBackFromTheScale) {
  const std::string record = "Ser .gouda |_]ty ext0000005001250007\x16" "00001230302+0014+00001" +
                             std::string(30, '0') + "Sk]ad\rmi\\so @\x13" "42\x03";
  DataprocessFrame reply(1024);
  reply.Append(record.c_str());
  ReplyReader reader(reply);
  CTowar towar;
  ClearError("");
  ASSERT_TRUE(readScaleGoodsRecord(reader, towar));
  EXPECT_EQ(GetErrorNum(), 0);
  // Only trailing blanks leave the name. Label format, bar code and tare keep their zero padding.
  EXPECT_EQ(towar.Na(), "Ser .gouda \xbf\xf3\xb3ty ext");
  EXPECT_EQ(towar.KP(), 5u);
  EXPECT_EQ(towar.Ce(0).GetRaw(), price("12.50").GetRaw());
  EXPECT_EQ(towar.JM(), 0);
  EXPECT_EQ(towar.Wl(0), "07");
  EXPECT_EQ(towar.Wl(1), "8");
  EXPECT_EQ(towar.KK(), "0000123");
  EXPECT_EQ(towar.Gr(), 3);
  EXPECT_EQ(towar.Wl(2), "02");
  EXPECT_EQ(towar.OW(), 14u);
  EXPECT_TRUE(towar.CO());
  EXPECT_EQ(towar.Op(), "Sk\xb3" "ad[CR]mi\xea" "so \xb9");
  // Every field the record carries is marked present; fields it does not carry, such as Ty and Id,
  // are not.
  for (CTowar::Pole field : {CTowar::pNa, CTowar::pKP, CTowar::pCe1, CTowar::pJM, CTowar::pWl0, CTowar::pWl1,
                             CTowar::pKK, CTowar::pGr, CTowar::pWl2, CTowar::pOW, CTowar::pCO, CTowar::pOp}) {
    EXPECT_TRUE(towar.Jest(field)) << field;
  }
  EXPECT_FALSE(towar.Jest(CTowar::pTy));
  EXPECT_FALSE(towar.Jest(CTowar::pId));

  // Three broken layouts: a record cut at 60 characters, a last byte that is not ETX, and no end
  // mark before the check.
  for (const std::string& broken : {record.substr(0, 60), record.substr(0, record.size() - 1) + "x",
                                    record.substr(0, record.find('\x13')) + "42\x03"}) {
    DataprocessFrame cut(1024);
    cut.Append(broken.c_str());
    ReplyReader cutReader(cut);
    CTowar ignored;
    EXPECT_FALSE(readScaleGoodsRecord(cutReader, ignored)) << broken;
  }
}

// A deletion keeps the PLU but blanks the name and bar code. A package's record and deletion
// differ only in the price digits.
TEST(DataprocessRecords, TheRegistersCommandsByteForByte) {
  CTowar goods;
  goods.KP() = 12;
  goods.Na() = "\xa3\xf3" "d\x9f";  // "Łódź"
  goods.Ce(0) = price("12.50");
  goods.Va() = 2;
  goods.KK() = "590123";
  CTowar longer = goods;
  longer.Na() = "Kie\xb3" "basa\x02zwyczajna wiejska";
  longer.KK() = "59012345678901234";
  CTowar package;
  package.Ty() = 'O';
  package.KP() = 3;
  package.Ce(0) = price("0.50");

  EXPECT_EQ(registerGoodsRecord(goods),
            "40020012\x50\x7e\x6f\x8a            000001250020" "0000000" "590123       ");
  // Control bytes become blanks; the name is cut to 16 characters, the bar code to 13.
  EXPECT_EQ(registerGoodsRecord(longer),
            "40020012" + sim::toRegisterCodes("Kie\xb3" "basa zwyczaj") + "000001250020" "0000000" "5901234567890");
  EXPECT_EQ(registerGoodsDeletion(12), "40020012" + std::string(16, ' ') + "000000000" "00" "1" "0000000" +
                                           std::string(13, ' '));
  EXPECT_EQ(registerGoodsPrice(goods), "40600012000001250");
  EXPECT_EQ(registerPackageRecord(package), "40180300050");
  EXPECT_EQ(registerPackageDeletion(3), "40180300000");
}

// ---------------------------------------------------------------------------------------------
// The link on a fake line

class DataprocessLinkTest : public ::testing::Test {
protected:
  // The port opens a fake line and the simulated scale answers inside each write, so a query's
  // reply is already waiting when receiveReply reads.
  void SetUp() override {
    raport = &m_report.raport();
    m_port.SetPort("/dev/fake-dataprocess");
    m_port.SetTimeoutRead(8000);
    m_port.SetLineOpener([this](const std::string&, const dob::serial::LineSettings&, std::error_code&) {
      auto line = std::make_unique<dob::serial::FakeLine>();
      m_line = line.get();
      return std::unique_ptr<dob::serial::ISerialLine>(std::move(line));
    });
    ASSERT_EQ(m_port.Open(), 0);
    m_device = std::make_unique<dob::sim::FakeLineDevice>(m_scale, *m_line);
  }
  void TearDown() override { raport = nullptr; }

  std::string written() const { return std::string(m_line->written().begin(), m_line->written().end()); }
  // A status query: the frame, then its reply in a buffer of `capacity` bytes.
  int query(uint32_t capacity = 32) {
    // A query writes STX, the sequence, "V01730", the check and ETX, then reads the reply; m_reply
    // keeps the reply's unread bytes.
    if (const int error = m_link.sendFrame("V01730")) return error;
    DataprocessFrame reply(capacity);
    const int result = m_link.receiveReply(reply);
    m_reply = std::string(reply.GetData(), reply.Unread());
    return result;
  }

  ReportCapture m_report;
  CRS232 m_port;
  dob::serial::FakeLine* m_line = nullptr;
  sim::DataprocessScale m_scale;
  std::unique_ptr<dob::sim::FakeLineDevice> m_device;
  // A seed of 4 makes the first sequence number 05, as the written frames show.
  DataprocessLink m_link{m_port, SequenceNumber(SequenceNumber::Range::zeroTo99, [] { return 4u; }), kScaleFrame,
                          ReplyCheck::notVerified};
  std::string m_reply;
};

// The check 38 is the sum over "05V01730". The ACK written after ETX shows the reply was taken,
// and the scale saw one command, 730.
TEST_F(DataprocessLinkTest, AFrameGoesOutWholeAndItsReplyIsAcknowledged) {
  ASSERT_EQ(query(), 0);
  EXPECT_EQ(written(), "\x02" "05V0173038\x03" "\x06");
  EXPECT_EQ(m_reply, sim::frame(5, "V0173058500004000"));  // model, goods stored, free places
  EXPECT_EQ(m_scale.commands(), std::vector<std::string>{"730"});
}

TEST_F(DataprocessLinkTest, FaultTable) {
  struct Case {
    const char* what;
    std::function<void()> fault;
    int result;
    const char* next;  // what the next query gives
  };
  // The answers of a query: 1 the ACK, 2 the reply frame.
  const Case cases[] = {
      {"none", [] {}, 0, "ok"},
      {"silence", [this] { m_device->faultReply(m_device->replyCount() + 1, Fault::silence());
                           m_device->faultReply(m_device->replyCount() + 2, Fault::silence()); },
       kErrTimedOut, "ok"},
      {"no ACK but another byte", [this] { m_device->faultReply(m_device->replyCount() + 1, Fault::badCheck()); },
       kErrBadAnswer, "ok"},
      {"a scale's reply with another check is read by its layout",
       [this] { m_device->faultReply(m_device->replyCount() + 2, Fault::badCheck()); }, 0, "ok"},
      {"a reply cut short", [this] { m_device->faultReply(m_device->replyCount() + 2, Fault::truncate(5)); },
       kErrTimedOut, "ok"},
      {"bytes after the reply are dropped before the next frame",
       [this] { m_device->faultReply(m_device->replyCount() + 2, Fault::extraBytes({'x', 0x06})); }, 0, "ok"},
      {"a reply longer than its buffer",
       [this] { m_device->faultReply(m_device->replyCount() + 2, Fault::extraBytes(std::vector<uint8_t>(40, 'x'), true)); },
       kErrBadAnswer, "ok"},
  };
  // Each case faults only the next query's replies: the ACK at count + 1 and the reply frame at +
  // 2. It then checks that the result and the standing error agree. Finally it clears the error
  // and checks that a clean query succeeds, so no fault leaves the link out of step.
  for (const Case& c : cases) {
    ClearError("");
    c.fault();
    EXPECT_EQ(query(), c.result) << c.what;
    EXPECT_EQ(GetErrorNum(), c.result) << c.what;
    ClearError("");
    EXPECT_EQ(query(), 0) << c.what << ": the next query";
  }
}

// A reply whose check digits do not match: the register's link refuses it unacknowledged (a changed sales line
// must never be taken), a scale's link takes and acknowledges it.
TEST_F(DataprocessLinkTest, OnlyAVerifyingLinkRefusesAReplyWithAnotherCheck) {
  struct Case {
    ReplyCheck check;
    int result;
    const char* written;  // the frame, then the ACK of the reply when it was taken
  };
  // A verifying link writes no ACK for the reply it refuses.
  const Case cases[] = {{ReplyCheck::verified, kErrBadAnswer, "\x02" "05V0173038\x03"},
                        {ReplyCheck::notVerified, 0, "\x02" "05V0173038\x03" "\x06"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.check == ReplyCheck::verified ? "verified" : "not verified");
    ClearError("");
    m_line->clearWritten();
    DataprocessLink link{m_port, SequenceNumber(SequenceNumber::Range::zeroTo99, [] { return 4u; }), kScaleFrame,
                         c.check};
    m_device->faultReply(m_device->replyCount() + 2, Fault::badCheck());
    ASSERT_EQ(link.sendFrame("V01730"), 0);
    DataprocessFrame reply(32);
    EXPECT_EQ(link.receiveReply(reply), c.result);
    EXPECT_EQ(written(), c.written);
  }
}

// An error already set before sendFrame does not stop the frame; it is returned after the
// exchange.
TEST_F(DataprocessLinkTest, AnErrorThatStandsIsReturnedAfterTheACK) {
  SetError(kErrBadAnswer, "");
  EXPECT_EQ(m_link.sendFrame("V01730"), kErrBadAnswer);
  EXPECT_EQ(written().front(), kStx);  // the frame went out
}

// "V01100" and 1020 characters already exceed the 1024-byte frame before STX and check are added,
// so nothing is written.
TEST_F(DataprocessLinkTest, AFrameTooLongForItsBufferIsNotSent) {
  EXPECT_EQ(m_link.sendFrame("V01100" + std::string(1020, 'x')), kErrBadAnswer);
  EXPECT_TRUE(written().empty());
}

// The device hangs up where the reply frame would come, and the query fails with 1003.
TEST_F(DataprocessLinkTest, AHangUpFailsTheRead) {
  m_device->hangUpAtReply(m_device->replyCount() + 2);
  EXPECT_EQ(query(), 1003);
}

}  // namespace
}  // namespace plugdataprocess
