// The link layer on a fake line (the simulated register answers inside each write, or scripted bytes
// stand for what a register would not send), the reply fields, the character set and the records sent.
#include "plugins/posnetmobile/protocol.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "devbase/devbase.h"
#include "devbase/rs232.h"
#include "devbase/tests/testfolder.h"
#include "platform/serial/fakeline.h"
#include "plugins/posnetmobile/operations.h"
#include "simulators/common/fakelinedevice.h"
#include "simulators/posnetmobile/mobile.h"

namespace plugposnetmobile {
namespace {

namespace sim = dob::sim::posnetmobile;
using Texts = std::vector<std::string>;

constexpr const char* kTimeout = "Przekroczony czas oczekiwania przy odczycie portu szeregowego /dev/fake-mobile";
constexpr const char* kResumed = "Po\xb3\xb9" "czenie zosta\xb3o wznowione";

std::string bytesOf(const CBufor& buffer) { return std::string(buffer.GetData(), buffer.Unread()); }

// Each request frame is ESC, 'R', the command, its parameters, two hexadecimal check characters
// and ESC '\'; the same bytes are also built by the simulator's requestFrame, so the plugin and
// the simulated register must agree on every case.
TEST(PosnetMobileFrames, GoldenRequests) {
  struct Case {
    const char* command;
    std::string parameters;
    std::string frame;
  };
  const Case cases[] = {
      {"$s", "", "\x1bR$sA8\x1b\\"},
      {"$d", "5\xfe", "\x1bR$d5\xfe" "74\x1b\\"},
      {"$w", "1\t", "\x1bR$w1\t94\x1b\\"},
      {"#d", "0\xfe" "3\t", "\x1bR#d0\xfe" "3\t4C\x1b\\"},
      {"$r", "5\xfe" "12\t", "\x1bR$r5\xfe" "12\t68\x1b\\"},
      {"$b", "0\t", "\x1bR$b0\t80\x1b\\"},
  };
  for (const Case& c : cases) {
    // The frame holds no bytes yet; beginPosnetMobileFrame, Append and endPosnetMobileFrame must
    // run in that order for the check to cover the command and parameters but not the leading ESC.
    PosnetMobileFrame frame(kRecordFrame);
    beginPosnetMobileFrame(frame, c.command);
    frame.Append(c.parameters.c_str());
    endPosnetMobileFrame(frame);
    EXPECT_EQ(bytesOf(frame), c.frame) << c.command;
    EXPECT_EQ(bytesOf(frame), sim::requestFrame(c.command, c.parameters)) << c.command;
  }
}

TEST(PosnetMobileFrames, ClearStartsTheCheckAtFF) {
  PosnetMobileFrame frame(kShortFrame);
  frame.Append("xyz");
  frame.Clear();
  // Clear both empties the frame and restarts the check at 0xFF, so a reused frame does not carry
  // the old check forward.
  EXPECT_EQ(frame.Check(), 0xFF);
  EXPECT_EQ(frame.Length(), 0);
  frame.PutDirect(0x1B);
  EXPECT_EQ(frame.Check(), 0xFF);  // stored outside the check
  frame.Put(0x0F);
  // Only Put feeds the check: the single byte 0x0F moves it from 0xFF to 0xF0.
  EXPECT_EQ(frame.Check(), 0xF0);
}

TEST(PosnetMobileTexts, ErrorTableAndLetters) {
  const std::set<int> codes = {1,  2,  3,  4,  5,  6,  8,  11, 12, 13,  14,  20,  21,  22,  23,  24,  25,  32,  33,  34,
                               40, 41, 42, 43, 48, 49, 50, 51, 52, 53,  54,  55,  56,  57,  58,  59,  60,  61,  62,  63,
                               64, 70, 80, 81, 82, 90, 91, 92, 93, 94,  95,  98,  100, 101, 102, 103, 104, 105, 106, 107,
                               108, 109, 110, 111, 112, 113, 114, 116, 117, 118, 119, 120, 121, 122, 123, 124, 125, 255};
  // The set must hold exactly 78 codes, so a typing slip in the list fails here instead of
  // silently changing the loop below.
  ASSERT_EQ(codes.size(), 78u);
  for (int code = 0; code <= 300; ++code) {
    // Every code from 0 to 300 outside the set must give an empty text, and every code inside it a
    // non-empty one.
    EXPECT_EQ(posnetMobileErrorText(code)[0] != '\0', codes.count(code) == 1) << code;
  }
  // Some codes share one text, so the table is not a one-to-one map.
  EXPECT_STREQ(posnetMobileErrorText(41), posnetMobileErrorText(100));
  EXPECT_STREQ(posnetMobileErrorText(108), posnetMobileErrorText(113));
  EXPECT_STREQ(posnetMobileErrorText(122), "Nieunikalny kod kreskowy");
  EXPECT_STREQ(posnetMobileErrorText(255), "Nierozpoznany rozkaz");

  const std::string letters = "\xb9\xe6\xea\xb3\xf1\xf3\x9c\x9f\xbf\xa5\xc6\xca\xa3\xd1\xd3\x8c\x8f\xaf";
  const std::string mazovia = "\x86\x8d\x91\x92\xa4\xa2\x9e\xa6\xa7\x8f\x95\x90\x9c\xa5\xa3\x98\xa0\xa1";
  // The two tables are the same letters in the host set and in the register's set; the conversion
  // must map them onto each other in both directions.
  EXPECT_EQ(internal2dev(letters, posnetMobileEncoding(), 100), mazovia);
  EXPECT_EQ(dev2internal(mazovia, posnetMobileEncoding(), 100), letters);
}

TEST(PosnetMobileReplyFields, FieldsEndAtTheirDelimiters) {
  CBufor reply(kRecordFrame);
  reply.Append("R$BChleb\n0\n450\t12345678901\tAB");
  // Skips the three reply characters so that the first field starts at the name.
  reply.Get(3);
  ReplyFields fields(reply);
  EXPECT_EQ(fields.readFieldUntil(kLf), "Chleb");
  EXPECT_EQ(fields.readFieldUntil(kLf), "0");
  EXPECT_EQ(fields.readFieldUntil(kTab, 8), "450");
  // With a maximum of 8 and no tab within it, exactly 8 characters come back and the next read
  // resumes right after them, giving "901".
  EXPECT_EQ(fields.readFieldUntil(kTab, 8), "12345678");  // the maximum first
  EXPECT_EQ(fields.readFieldUntil(kTab, 8), "901");
  EXPECT_FALSE(fields.malformed());
  // The two trailing characters are kept apart as the check, so asking for one more field yields
  // an empty text and marks the reply malformed.
  EXPECT_EQ(fields.readFieldUntil(kFieldEnd), "");  // the check characters are no field
  EXPECT_TRUE(fields.malformed());

  CBufor exact(kRecordFrame);
  exact.Append("12345678\t9\tAB");
  ReplyFields next(exact);
  EXPECT_EQ(next.readFieldUntil(kTab, 8), "12345678");  // the delimiter right after the maximum is skipped
  EXPECT_EQ(next.readFieldUntil(kTab), "9");
  // After the last tab only the two check characters remain, and rest leaves them out.
  EXPECT_EQ(next.rest(), "");
}

// Records as "#p" sends them, on a fixed day.
TEST(PosnetMobileRecords, TheRecordsSent) {
  // The fixed day shows up in each goods record as 24, 5 and 17.
  const CDateTime today(2024, 5, 17, 10, 0, 0);
  CTowar plain;
  plain.Ty() = 'T';
  plain.KP() = 12;
  plain.Na() = "Chleb";
  // 4.50 is sent as 450, in hundredths.
  plain.Ce(0) = str2currency("4.50", 0, INT64_MIN, INT64_MAX);
  plain.Va() = 1;

  CTowar full = plain;
  full.Na() = "Ser \xbf\xf3\xb3ty gouda-d\xb3ugi";  // "Ser żółty gouda-długi": 21 characters
  full.KK() = "5900000000017123";
  full.Gr() = 3;
  full.CO() = true;
  full.Wl(0) = "7";
  full.KO() = "2";
  // Quantity 2.5 goes out as 2500 and value 11.25 as 1125.
  full.Ilosc() = str2currency("2.5", 0, INT64_MIN, INT64_MAX);
  full.Wartosc() = str2currency("11.25", 0, INT64_MIN, INT64_MAX);

  CTowar framing = plain;
  framing.Na() = "A\tB\nC\xfe" "D\x1b";
  // Tab, LF, 0xFE and ESC all delimit the record or frame, so each of them inside a name or bar
  // code must become a space.
  framing.KK() = "59\n1";

  CTowar packaging;
  packaging.Ty() = 'O';
  packaging.KP() = 3;
  packaging.Na() = "Butelka";
  packaging.Ce(0) = str2currency("0.50", 0, INT64_MIN, INT64_MAX);
  // A packaging record is shorter and sends quantity 1.50 as 150 and value 1 as 100.
  packaging.Ilosc() = str2currency("1.50", 0, INT64_MIN, INT64_MAX);
  packaging.Wartosc() = str2currency("1", 0, INT64_MIN, INT64_MAX);

  struct Case {
    const char* what;
    const CTowar& towar;
    std::string record;
  };
  const Case cases[] = {
      {"no bar code sends 0, no group sends 1",
       plain, "5\xfe" "1\xfe" "12\tChleb\n0\n450\t0\t0\t1\xfe" "0\xfe" "1\xfe" "24\xfe" "5\xfe" "17\xfe" "0\xfe" "1\xfe"},
      {"name cut to 16 in Mazovia, bar code to 13, open price, own flag, group, packaging",
       full, "5\xfe" "1\xfe" "12\tSer \xa7\xa2\x92ty gouda-\n5900000000017\n450\t2500\t1125\t0\xfe" "1\xfe" "3\xfe"
             "24\xfe" "5\xfe" "17\xfe" "2\xfe" "1\xfe"},
      {"frame bytes of host texts become spaces",
       framing, "5\xfe" "1\xfe" "12\tA B C D \n59 1\n450\t0\t0\t1\xfe" "0\xfe" "1\xfe" "24\xfe" "5\xfe" "17\xfe" "0\xfe"
                "1\xfe"},
      {"packaging", packaging, "0\xfe" "1\xfe" "3\tButelka\n50\t150\t100\t"},
  };
  for (const Case& c : cases) {
    CBufor frame(kRecordFrame);
    // The record is appended to an empty buffer, so the bytes compared are the record alone,
    // without frame bytes.
    appendRecord(frame, c.towar, today);
    EXPECT_EQ(bytesOf(frame), c.record) << c.what;
  }
}

// ---------------------------------------------------------------------------------------------
// The exchange on a fake line

class LinkTest : public ::testing::Test {
protected:
  void SetUp() override {
    ClearError("");
    // Points the global report at the capture so that messages and the report file can be
    // inspected; TearDown resets it to null.
    raport = &m_report.raport();
    m_port.SetPort("/dev/fake-mobile");
    m_port.SetTimeoutRead(4000);
    // The port owns the fake line; the fixture keeps only a raw pointer, valid while the port
    // stays open.
    m_port.SetLineOpener([this](const std::string&, const dob::serial::LineSettings&, std::error_code&) {
      auto line = std::make_unique<dob::serial::FakeLine>();
      m_line = line.get();
      return std::unique_ptr<dob::serial::ISerialLine>(std::move(line));
    });
    ASSERT_EQ(m_port.Open(), 0);
  }
  void TearDown() override {
    raport = nullptr;
    ClearError("");
  }

  // The register answers every frame from the nth write on (earlier ones get no answer).
  void answerFromWrite(int first, const std::string& reply) {
    // The count lives in the mutable lambda, so each write raises it and the reply is queued while
    // that write runs, only from the first-th write on.
    m_line->setWriteHook([this, first, reply, count = 0](std::span<const std::uint8_t>) mutable {
      if (++count >= first) m_line->queueIncoming(reply);
    });
  }
  // The simulated register answers on the line.
  void connectRegister() { m_device = std::make_unique<dob::sim::FakeLineDevice>(m_register, *m_line); }
  std::string written() const { return std::string(m_line->written().begin(), m_line->written().end()); }
  // The same buffer carries the parameters in and the reply fields out, which is why it is cleared
  // first.
  int exchange(const char* command, const std::string& parameters, const char* expected, CBufor& reply) {
    reply.Clear();
    reply.Append(parameters.c_str());
    return m_link.posnetMobileTransact(command, reply, expected);
  }

  ReportCapture m_report;
  CRS232 m_port;
  dob::serial::FakeLine* m_line = nullptr;
  sim::PosnetMobile m_register;
  std::unique_ptr<dob::sim::FakeLineDevice> m_device;
  // Declared after m_port so the port exists when the link is built, and destroyed before it.
  PosnetMobileLink m_link{m_port};
};

TEST_F(LinkTest, ThreeLostRepliesThenAGoodOne) {
  // The first three writes get no answer; the fourth one does, which is the last try the link
  // makes.
  answerFromWrite(4, "\x1bR$S0\t0\tCC\x1b\\");
  CBufor reply(kShortFrame);
  EXPECT_EQ(exchange("$s", "", "R$S", reply), 0);
  const std::string frame = "\x1bR$sA8\x1b\\";
  EXPECT_EQ(written(), frame + frame + frame + frame);
  EXPECT_EQ(GetErrorNum(), 0);
  EXPECT_EQ(bytesOf(reply), "0\t0\tCC");
  // Each lost reply adds one time-out message, and the recovery adds one more.
  EXPECT_EQ(m_report.messages(), (Texts{kTimeout, kTimeout, kTimeout, kResumed}));
}

TEST_F(LinkTest, ARecoveryKeepsTheStatusThatStoodBeforeTheLostReplies) {
  // A status entry written before the exchange; after the lost replies and the recovery, the
  // status section must still hold only this entry.
  raport->DodajKomunikat("E", "Nieunikalny kod kreskowy", 122, true);  // a record refused earlier
  answerFromWrite(2, "\x1bR$S0\t0\tCC\x1b\\");
  CBufor reply(kShortFrame);
  EXPECT_EQ(exchange("$s", "", "R$S", reply), 0);
  const std::string report = m_report.file();
  const std::string status = report.substr(report.find("<Status>"));
  EXPECT_EQ(elementTexts(status, "Typ"), Texts{"E"});
  EXPECT_EQ(elementTexts(status, "Tre\x9c\xe6"), Texts{"Nieunikalny kod kreskowy"});
}

TEST_F(LinkTest, FourLostRepliesEndWithTheTimeOut) {
  CBufor reply(kShortFrame);
  // After four writes with no answer the exchange gives up with 1004 and leaves that number as the
  // current error.
  EXPECT_EQ(exchange("$s", "", "R$S", reply), 1004);
  EXPECT_EQ(written().size(), 4 * std::string("\x1bR$sA8\x1b\\").size());
  EXPECT_EQ(GetErrorNum(), 1004);
  EXPECT_EQ(m_report.messages().size(), 4u);
}

TEST_F(LinkTest, RepliesAndTheirOutcomes) {
  struct Case {
    const char* what;
    std::string incoming;
    const char* expected;
    int result;
    int pending;
    std::string fields;  // what the buffer holds after the reply characters
  };
  const Case cases[] = {
      {"expected reply", "\x1bR$R" "Chleb\n12\x1b\\", "R$R", 0, 0, "Chleb\n12"},
      {"its check is not verified", "\x1bR$R" "Chleb\nZZ\x1b\\", "R$R", 0, 0, "Chleb\nZZ"},
      {"R#Z code 0 confirms", "\x1bR#Z#p000C3\x1b\\", "", 0, 0, "C3"},
      {"R#Z with a code", "\x1bR#Z#p122C3\x1b\\", "", kErrDevice, 122, "C3"},
      {"R#Z instead of the expected reply", "\x1bR#Z$r020C3\x1b\\", "R$R", kErrDevice, 20, "C3"},
      {"a two-digit code", "\x1bR#Z$r2\x1b\\", "R$R", kErrDevice, 2, ""},
      {"another reply", "\x1bR$W1\xfe" "C3\x1b\\", "R$R", kErrBadAnswer, 0, ""},
      {"first byte not ESC", "xR$R\x1b\\", "R$R", kErrBadAnswer, 0, ""},
      {"ESC followed by something else", "\x1bR$R\x1bx", "R$R", kErrBadAnswer, 0, ""},
      {"longer than the buffer", "\x1bR$R" + std::string(300, 'x') + "\x1b\\", "R$R", kErrBadAnswer, 0, ""},
      {"cut short", "\x1bR$RChl", "R$R", 1004, 0, ""},
  };
  for (const Case& c : cases) {
    ClearError("");
    // Both the error state and the pending device code carry over between exchanges, so each case
    // resets them.
    m_link.clearPendingDeviceError();
    m_line->clearWritten();
    answerFromWrite(1, c.incoming);
    CBufor reply(kRecordFrame);
    EXPECT_EQ(exchange("$r", "5\xfe" "1\t", c.expected, reply), c.result) << c.what;
    EXPECT_EQ(m_link.pendingDeviceError(), c.pending) << c.what;
    if (c.result == 0 || c.result == kErrDevice) {
      EXPECT_EQ(bytesOf(reply), c.fields) << c.what;
    }
    // Once a reply has started to arrive there is no retry, so each case writes the request
    // exactly once.
    EXPECT_EQ(written(), "\x1bR$r5\xfe" "1\t5A\x1b\\") << c.what;  // sent once: the reply began
    // Drops any bytes left unread so they cannot open the next case's reply.
    m_line->purge();
  }
}

TEST_F(LinkTest, TheRegistersErrorIsReportedOnce) {
  connectRegister();
  CBufor reply(kRecordFrame);
  // The simulated register has no goods at number 9, so it answers with error 20.
  EXPECT_EQ(exchange("$r", "5\xfe" "9\t", "R$R", reply), kErrDevice);
  // Reporting writes the pending code together with the given goods number and then clears the
  // pending code.
  EXPECT_EQ(m_link.reportPosnetMobileError(42), 0);
  EXPECT_EQ(m_link.pendingDeviceError(), 0);
  EXPECT_EQ(m_link.reportPosnetMobileError(43), 0);  // nothing pending: nothing written
  EXPECT_EQ(m_link.lastReportedError(), "Wybrano nie zaprogramowany w bazie numer PLU");
  const std::string report = m_report.file();
  EXPECT_EQ(elementTexts(report, "Numer"), Texts{"20"});
  EXPECT_EQ(elementTexts(report, "Towar"), Texts{"42"});
  EXPECT_EQ(elementTexts(report.substr(report.find("<Status>")), "Typ"), Texts{"E"});
}

TEST_F(LinkTest, ACodeWithoutATextIsReportedWithTheGeneralText) {
  // 77 has no text of its own in the table, so the general device error text is reported.
  answerFromWrite(1, "\x1bR#Z#p077C3\x1b\\");
  CBufor reply(kRecordFrame);
  EXPECT_EQ(exchange("#p", "0\xfe", "", reply), kErrDevice);
  m_link.reportPosnetMobileError(0);
  EXPECT_EQ(m_report.messages(), Texts{"Wyst\xb9pi\xb3 b\xb3\xb9" "d urz\xb9" "dzenia"});
}

}  // namespace
}  // namespace plugposnetmobile
