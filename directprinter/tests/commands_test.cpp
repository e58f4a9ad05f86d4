// The printer's frames: check codes, every command's bytes by model and setting, the slot rules of the receipt
// ends, host texts that lose their control bytes, and the replies taken apart.
#include <gtest/gtest.h>

#include <ctime>
#include <functional>

#include "directprinter/commands.h"
#include "directprinter/tests/thermalbench.h"

namespace {

using namespace directprintertest;

// Every frame opens with the first pair and ends with the second.
const std::string kEscP = "\x1bP";
const std::string kEnd = "\x1b\\";

// Builds the command by sending it to a fake line; the bytes written.
std::string frameOf(CPrtclSendStream& command) {
  // Each build gets a new port, clock and fake line, so written() holds only this command's bytes.
  dob::os::ManualClock clock;
  CBufferedSerialPort port;
  port.resetBuffers();
  dob::serial::FakeLine* line = nullptr;
  useFakeLine(port, clock, line);
  EXPECT_EQ(port.openSerialPort(), kPrtclOk);
  EXPECT_EQ(command.send(port), kPrtclOk);
  return std::string(line->written().begin(), line->written().end());
}

// The check code goes between the body and the end as two uppercase hex digits from %02X.
std::string withCheck(const std::string& body) {
  char check[3];
  std::snprintf(check, sizeof check, "%02X", computeCheckCode(body));
  return kEscP + body + check + kEnd;
}

class CommandsTest : public ::testing::Test {
 protected:
  // Builds under a configuration of the model with the settings.
  std::string build(CThermalCommand& command, const char* model = kThermal,
                    thermal::CCzConfigDataThermal settings = plainSettings()) {
    // The configuration and the context live only for this build, so each build sees only its own
    // model and settings.
    ThermalTestConfig configuration(model, settings);
    ThreadContext context(status, *configuration.config);
    return frameOf(command);
  }
  RecordingStatus status;
};

TEST_F(CommandsTest, CheckCodesOfTheKnownFrames) {
  struct Case {
    std::string body;
    uint8_t check;
  };
  // Reference check codes; several of them come back whole in the frames of the next test.
  for (const Case& c : {Case{"#v", 0xAA}, Case{"1#e", 0x88}, Case{"0#a", 0x8D}, Case{"1#a", 0x8C},
                        Case{"1;0$lBULKA\r1.500\rA/0.50/0.75/", 0x9F}, Case{"#r", 0xAE},
                        Case{"#rK1\r \r", 0xF4}}) {
    EXPECT_EQ(computeCheckCode(c.body), c.check) << c.body;
  }
}

TEST_F(CommandsTest, FixedFrames) {
  struct Case {
    const char* what;
    std::function<std::unique_ptr<CThermalCommand>()> make;
    const char* model;
    std::string frame;
  };
  // Not every frame has a check code: the clock read and drawer frames end right after the body.
  // The daily report adds "K1\r \r" and a check for kThermal and kTemo, but only a check for
  // kProfit.
  const Case cases[] = {
      {"identification", [] { return std::make_unique<CVersionCommand>(); }, kThermal, kEscP + "#vAA" + kEnd},
      {"error mode", [] { return std::make_unique<CErrorModeCommand>(); }, kThermal, kEscP + "1#e88" + kEnd},
      {"copy off", [] { return std::make_unique<CNonFiscalCopyCommand>(false); }, kThermal, kEscP + "0#a8D" + kEnd},
      {"copy on", [] { return std::make_unique<CNonFiscalCopyCommand>(true); }, kThermal, kEscP + "1#a8C" + kEnd},
      {"error request", [] { return std::make_unique<CErrorRequestCommand>(); }, kThermal, withCheck("0#s")},
      {"clock read", [] { return std::make_unique<CClockReadCommand>(); }, kThermal, kEscP + "0#c" + kEnd},
      {"drawer", [] { return std::make_unique<CDrawerCommand>(1); }, kThermal, kEscP + "1$d" + kEnd},
      {"drawer 3", [] { return std::make_unique<CDrawerCommand>(3); }, kProfit, kEscP + "3$d" + kEnd},
      {"daily report THERMAL", [] { return std::make_unique<CDailyReportCommand>(); }, kThermal,
       kEscP + "#rK1\r \rF4" + kEnd},
      {"daily report INNOVA", [] { return std::make_unique<CDailyReportCommand>(); }, kProfit, kEscP + "#rAE" + kEnd},
      {"daily report temo", [] { return std::make_unique<CDailyReportCommand>(); }, kTemo, kEscP + "#rK1\r \rF4" + kEnd},
      {"cancel THERMAL", [] { return std::make_unique<CReceiptCancelCommand>(); }, kThermal, withCheck("0$eK1\r \r")},
      {"cancel INNOVA", [] { return std::make_unique<CReceiptCancelCommand>(); }, kMarket, withCheck("0$e")},
      {"receipt start", [] { return std::make_unique<CReceiptStartCommand>(); }, kThermal, withCheck("0$h")},
      {"receipt start with a number",
       [] { return std::make_unique<CReceiptStartCommand>(std::string("/2023/BCD/0001")); }, kProfit,
       withCheck("0;1$h#/2023/BCD/0001\r")},
      {"goods check start", [] { return std::make_unique<CGoodsCheckCommand>(CGoodsCheckCommand::start()); }, kThermal,
       withCheck("0#b")},
      {"goods check item",
       [] { return std::make_unique<CGoodsCheckCommand>(CGoodsCheckCommand::item("M\xB9ka", 'B')); }, kThermal,
       withCheck("1#bM\x86ka\rB/")},
      {"goods check end", [] { return std::make_unique<CGoodsCheckCommand>(CGoodsCheckCommand::end()); }, kTemo,
       withCheck("2#bK1\r \r")},
      {"goods check end INNOVA", [] { return std::make_unique<CGoodsCheckCommand>(CGoodsCheckCommand::end()); },
       kProfit, withCheck("2#b")},
  };
  for (const Case& c : cases) {
    auto command = c.make();
    EXPECT_EQ(build(*command, c.model), c.frame) << c.what;
  }
}

TEST_F(CommandsTest, ClockSettingAndPeriodicReportCarryTwoDigitDates) {
  std::tm when{};
  // tm_year 124 and tm_mon 2 are written as "24" and "03": two-digit year, month counted from 1.
  when.tm_year = 124;
  when.tm_mon = 2;
  when.tm_mday = 5;
  when.tm_hour = 14;
  when.tm_min = 7;
  when.tm_sec = 9;
  CClockSetCommand set([when] { return when; });
  EXPECT_EQ(build(set), withCheck("24;03;05;14;07;09$cK1\r \r"));
  std::tm first = when;
  // tm_isdst of -1 lets mktime choose daylight saving, so each time_t is the same local date again
  // and the report reads 05 to 31 March.
  first.tm_isdst = -1;
  std::tm last = when;
  last.tm_mday = 31;
  last.tm_isdst = -1;
  CPeriodicReportCommand report(std::mktime(&first), std::mktime(&last), 1);
  EXPECT_EQ(build(report, kProfit), withCheck("24;03;05;24;03;31;1#o"));
}

TEST_F(CommandsTest, ReceiptLinesByTheirSettings) {
  // Quantities are in thousandths and prices in hundredths: 1500 is "1.500", 50 is "0.50", and the
  // value is 1.5 × 0.50 = "0.75".
  CPozycjaDokumentu bulka = position("BULKA", 1500, 'A', 50);
  bulka.jm = "szt";
  CPozycjaDokumentu discounted = position("M\xB9ka", 2000, 'B', 300);
  // Before the discount 2.000 × 3.00 = 6.00; after it the values are 2.50 and 5.00. With discounts
  // printed, the line holds the values before the discount plus the difference 1.00, and its
  // second field becomes 1.
  discounted.cenaBruttoPoRabacie = cents(250);
  discounted.wartoscBruttoPoRabacie = cents(500);
  CPozycjaDokumentu dearer = discounted;  // a value after the discount above the value before
  // Here 7.00 is above 6.00, so no discount is printed and the values after the discount stand,
  // with the flag left at 0.
  dearer.wartoscBruttoPoRabacie = cents(700);
  thermal::CCzConfigDataThermal units = plainSettings();
  units.drukowanieJednostekMiar = true;
  thermal::CCzConfigDataThermal discounts = plainSettings();
  discounts.drukowanieRabatow = true;
  struct Case {
    const char* what;
    const CPozycjaDokumentu& position;
    thermal::CCzConfigDataThermal settings;
    std::string body;
  };
  const Case cases[] = {
      {"the example", bulka, plainSettings(), "1;0$lBULKA\r1.500\rA/0.50/0.75/"},
      {"with the unit", bulka, units, "1;0$lBULKA\r1.500 szt\rA/0.50/0.75/"},
      {"discount not printed", discounted, plainSettings(), "1;0$lM\x86ka\r2.000\rB/2.50/5.00/"},
      {"discount printed", discounted, discounts, "1;1$lM\x86ka\r2.000\rB/3.00/6.00/1.00/"},
      {"no discount when dearer", dearer, discounts, "1;0$lM\x86ka\r2.000\rB/2.50/7.00/"},
  };
  for (const Case& c : cases) {
    CReceiptStartCommand start;  // the line numbers start again
    CReceiptLineCommand line(c.position);
    EXPECT_EQ(build(line, kThermal, c.settings), withCheck(c.body)) << c.what;
  }
  // Two lines after one start are numbered 1 and 2; receiptLineNumber reads the counter that the
  // commands share.
  CReceiptStartCommand start;
  CReceiptLineCommand first(bulka);
  CReceiptLineCommand second(bulka);
  build(first);
  EXPECT_EQ(build(second), withCheck("2;0$lBULKA\r1.500\rA/0.50/0.75/")) << "numbered on";
  EXPECT_EQ(receiptLineNumber(), 2);
}

TEST_F(CommandsTest, PackageLinesByModel) {
  // The returned package has quantity -1000; its frame uses code 10 instead of 6 and the quantity
  // "1.000" without its sign.
  const CPozycjaDokumentu issued = position("Butelka", 2000, 'A', 50, kTypOpakowanieZwrotne);
  const CPozycjaDokumentu returned = position("Butelka", -1000, 'A', 50, kTypOpakowanieZwrotne);
  struct Case {
    const CPozycjaDokumentu& position;
    const char* model;
    int32_t number;
    std::string body;
  };
  const Case cases[] = {
      {issued, kThermal, 1, "6$d0.50/0001\r2.000\r"},
      {returned, kTemo, 2, "10$d0.50/0002\r1.000\r"},
      {issued, kProfit, 1, "6;1$d1.00/0001\r2.000\r"},
      {returned, kMarket, 12, "10;1$d0.50/0012\r1.000\r"},
  };
  const int32_t lineNumber = receiptLineNumber();
  for (const Case& c : cases) {
    CReceiptLineCommand line(c.position, c.number);
    // The number given is written as four digits: 12 becomes "0012".
    EXPECT_EQ(build(line, c.model), withCheck(c.body)) << c.body;
  }
  // Package lines leave the receipt-line counter as it was.
  EXPECT_EQ(receiptLineNumber(), lineNumber) << "package lines are not numbered";
}

TEST_F(CommandsTest, ReceiptEndWithPaymentsSlots) {
  const CKasjerParagonu cashier{"Kowalski", "Jan"};
  const CReceiptEndPaymentsCommand::Amounts amounts{cents(575), cents(500), cents(125), cents(100), cents(50),
                                                    CUfCurrency()};
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    CKasjerParagonu cashier;
    std::string body;
  };
  const std::string amountsText = "5.75/0.00/5.00/1.25/0.00/0.00/1.00/0.50/0.00/";
  // The cashier's initials follow the terminal: "Kowalski", "Jan" give "KJ", and empty names give
  // two blanks.
  const Case cases[] = {
      {"first line empty, second given", {"", "Dzi\xEAkujemy", ""}, cashier,
       "1;0;0;0;1;1;0;0;1;1;0$xK1KJ\r\rDzi\x91kujemy\r\r\r\r\r\r\r" + amountsText},
      {"four lines", {"#12", "a", "b", "c"}, cashier, "4;0;0;0;1;1;0;0;1;1;0$xK1KJ\r#12\ra\rb\rc\r\r\r\r\r" + amountsText},
      {"empty names give blanks", {}, {"", ""}, "0;0;0;0;1;1;0;0;1;1;0$xK1  \r\r\r\r\r\r\r\r\r" + amountsText},
  };
  for (const Case& c : cases) {
    CReceiptEndPaymentsCommand end("K1", c.cashier, amounts, c.lines);
    EXPECT_EQ(build(end), withCheck(c.body)) << c.what;
  }
  // A negative amount is not written as such: this frame has "0.00" in its second amount position
  // and different flags.
  CReceiptEndPaymentsCommand negativeCash("K1", cashier, {cents(100), cents(-100), cents(200), {}, {}, cents(100)}, {});
  EXPECT_EQ(build(negativeCash), withCheck("0;0;0;0;0;1;0;0;0;0;1$xK1KJ\r\r\r\r\r\r\r\r\r"
                                           "1.00/0.00/0.00/2.00/0.00/0.00/0.00/0.00/1.00/"));
}

TEST_F(CommandsTest, ThermalReceiptEnd) {
  CReceiptEndThermalCommand::Data data{cents(575), cents(100), cents(50),
                                       {{cents(50), CUfCurrency::FromRaw(20000)}},
                                       {{cents(50), CUfCurrency::FromRaw(10000)}},
                                       "  FV/2023/ABCD/0001 "};
  // "TERMINAL12" is cut to 8 characters, names and the document number lose their outer blanks,
  // and the empty middle line is dropped.
  CReceiptEndThermalCommand end("TERMINAL12", {" Kowalski ", "Jan"}, data, {"Dzi\xEAkujemy", "", "Zapraszamy"});
  EXPECT_EQ(build(end), withCheck("2;0;1;0;0;1;1;1;0;0;0$yTERMINAL\rKowalski Jan\rFV/2023/ABCD/0001\r"
                                  "Dzi\x91kujemy\rZapraszamy\r0001\r2.000\r0001\r1.000\r"
                                  "5.75/6.25/0.00/0.00/0.00/0.50/0.50/"));
  // An empty surname leaves only the first name, "Jan", and empty lines add nothing.
  CReceiptEndThermalCommand bare("K1", {"", "Jan"}, {cents(100), {}, {}, {}, {}, ""}, {"", "", ""});
  EXPECT_EQ(build(bare), withCheck("0;0;1;0;0;0;0;0;0;0;0$yK1\rJan\r\r1.00/1.00/0.00/0.00/0.00/"));
}

TEST_F(CommandsTest, ZeroReceiptEndOfInnova) {
  CZeroReceiptEndCommand end("K1", {"\xA3\xF3j", ""});
  EXPECT_EQ(build(end, kProfit), withCheck("1;0$eK1\x9C \r0.00/0.00/"));
}

TEST_F(CommandsTest, HostTextsLoseTheirControlBytes) {
  // A goods name that holds a whole daily report command is printed as text.
  CPozycjaDokumentu injected = position("A\x1bP#rAE\x1b\\B\r\x05\x7F", 1000, 'A', 100);
  CReceiptStartCommand start;
  CReceiptLineCommand line(injected);
  const std::string frame = build(line);
  EXPECT_EQ(frame, withCheck("1;0$lAP#rAE\\B\r1.000\rA/1.00/1.00/"));
  // The search starts at 1 to skip the opening ESC; the only other ESC must be the one of the
  // closing pair.
  EXPECT_EQ(frame.find('\x1b', 1), frame.size() - 2) << "ESC only where the frame ends";
  thermal::CCzConfigDataThermal settings = plainSettings();
  // The ESC inside the terminal mark is removed, so the frame equals the one with a plain "K1".
  settings.oznaczenieTerminala = "K\x1b" "1";
  CReceiptCancelCommand cancel;
  EXPECT_EQ(build(cancel, kThermal, settings), withCheck("0$eK1\r \r"));
  // The CR inside the number is dropped: "1\r2" becomes "#12".
  CReceiptStartCommand numbered(std::string("1\r2"));
  EXPECT_EQ(build(numbered, kProfit), withCheck("0;1$h#12\r"));
  // Each field loses its control bytes: the terminal "K\x18" gives "K", the names give "KJ", and
  // the line "a\x1b\\b" gives "a\\b".
  CReceiptEndPaymentsCommand end("K\x18", {"\x1bK", "J"}, {cents(100), {}, {}, {}, {}, {}}, {"a\x1b\\b"});
  EXPECT_EQ(build(end), withCheck("1;0;0;0;0;0;0;0;0;0;0$xKKJ\ra\\b\r\r\r\r\r\r\r\r"
                                  "1.00/0.00/0.00/0.00/0.00/0.00/0.00/0.00/0.00/"));
  // Bytes 0x00 to 0x1F and 0x7F go; 0x20 to 0x7E and 0x80 to 0xFF stay.
  EXPECT_EQ(frameSafeText(std::string("\x00\x1f\x20\x7e\x7f\x80\xff", 7)), "\x20\x7e\x80\xff");
}

// ---- Replies --------------------------------------------------------------------------------------------------

// Reads the bytes as the reply over a fake line.
template <class Reply>
Reply parsed(const std::string& bytes, int32_t* result = nullptr) {
  dob::os::ManualClock clock;
  CBufferedSerialPort port;
  port.resetBuffers();
  dob::serial::FakeLine* line = nullptr;
  useFakeLine(port, clock, line);
  port.openSerialPort();
  // The reply bytes are queued before receive, so the port reads them as the device's answer.
  line->queueIncoming(bytes);
  Reply reply;
  const int32_t code = reply.receive(port);
  if (result != nullptr) *result = code;
  return reply;
}

TEST(ThermalReplies, Version) {
  struct Case {
    std::string bytes;
    const char* type;
    const char* version;
  };
  // The text before the last '/' is the type and the text after it is the version. A frame ended
  // by a backslash alone is accepted, but then no version is taken.
  for (const Case& c : {Case{"\x1bP1#vPOSNET Thermal/1.01\x1b\\", "POSNET Thermal", "1.01"},
                        Case{"\x1bP1#vINNOVA PROFIT /2.10\x1b\\", "INNOVA PROFIT ", "2.10"},
                        Case{"\x1bP1#vPOSNET Temo/\x1b\\", "POSNET Temo", ""},
                        Case{"\x1bP1#vX/1\\", "X", ""},
                        Case{"\x1bP1#\\", "", ""}}) {
    const CVersionReply reply = parsed<CVersionReply>(c.bytes);
    EXPECT_EQ(reply.m_type, c.type) << c.bytes;
    EXPECT_EQ(reply.m_version, c.version) << c.bytes;
  }
}

TEST(ThermalReplies, Clock) {
  struct Case {
    std::string bytes;
    int year;  // 0: invalid
    int month = 0, day = 0, hour = 0, minute = 0, second = 0;
  };
  // Two-digit years up to 49 mean 20xx and from 50 mean 19xx. A 29 February outside a leap year
  // and month 13 make no date.
  const Case cases[] = {
      {"\x1bP1#c24;03;05;14;07;09;\x1b\\", 2024, 3, 5, 14, 7, 9},
      {"\x1bP1#c49;12;31;23;59;59;\x1b\\", 2049, 12, 31, 23, 59, 59},
      {"\x1bP1#c50;01;01;00;00;00;\x1b\\", 1950, 1, 1, 0, 0, 0},
      {"\x1bP1#c24;02;29;10;00;00;\x1b\\", 2024, 2, 29, 10, 0, 0},
      {"\x1bP1#c23;02;29;10;00;00;\x1b\\", 0},
      {"\x1bP1#c24;13;01;10;00;00;\x1b\\", 0},
      {"\x1bP1#c24;03;05\x1b\\", 2024, 3, 5, 0, 0, 0},  // fields without digits read as 0
      {"\x1bP1#cxx\x1b\\", 0},
      // Years beyond two digits, up to the largest field, are no date (and nothing overflows reading them).
      {"\x1bP1#c100;01;01;00;00;00;\x1b\\", 0},
      {"\x1bP1#c2147483647;01;01;00;00;00;\x1b\\", 0},
      {"\x1bP1#c99999999999;01;01;00;00;00;\x1b\\", 0},
      {"\x1bP1#c-2147483647;01;01;00;00;00;\x1b\\", 0},
  };
  for (const Case& c : cases) {
    const CClockReply reply = parsed<CClockReply>(c.bytes);
    ASSERT_EQ(reply.m_time.has_value(), c.year != 0) << c.bytes;
    if (!reply.m_time) continue;
    EXPECT_EQ(reply.m_time->tm_year + 1900, c.year);
    EXPECT_EQ(reply.m_time->tm_mon + 1, c.month);
    EXPECT_EQ(reply.m_time->tm_mday, c.day);
    EXPECT_EQ(reply.m_time->tm_hour, c.hour);
    EXPECT_EQ(reply.m_time->tm_min, c.minute);
    EXPECT_EQ(reply.m_time->tm_sec, c.second);
  }
}

TEST(ThermalReplies, StatusAndFrameRules) {
  struct Case {
    std::string bytes;
    int32_t error;
  };
  // The error is the number before the first ';'. An empty field gives 0, and a value beyond the
  // range stops at 2147483647; the result stays kPrtclOk in every case.
  for (const Case& c : {Case{"\x1bP1#s17;\x1b\\", 17}, Case{"\x1bP1#s17\\", 17}, Case{"\x1bP1#s5;99;x;\x1b\\", 5},
                        Case{"\x1bP1#s;\x1b\\", 0}, Case{"\x1bP1#s\x1b\\", 0}, Case{"\x1bP1#s-3;\x1b\\", -3},
                        Case{"\x1bP1#s99999999999;\x1b\\", 2147483647}}) {
    int32_t result = -1;
    EXPECT_EQ(parsed<CStatusReply>(c.bytes, &result).m_error, c.error) << c.bytes;
    EXPECT_EQ(result, kPrtclOk);
  }
  int32_t result = 0;
  // A reply that does not start with ESC gives kPrtclOpenFailed here.
  parsed<CStatusReply>("P1#s1;\x1b\\", &result);
  EXPECT_EQ(result, kPrtclOpenFailed) << "no ESC first";
  // An ESC followed by 2000 bytes without the end pair stops at the cap with kPrtclReadFailed.
  parsed<CStatusReply>("\x1b" + std::string(2000, 'x'), &result);
  EXPECT_EQ(result, kPrtclReadFailed) << "a reply without its end is not read beyond the cap";
}

}  // namespace
