// The simulated register answering requests directly (no pseudo-terminal).
#include "simulators/posnetmobile/mobile.h"

#include <gtest/gtest.h>

namespace dob::sim::posnetmobile {
namespace {

// Keeps only the bytes of the latest reply as text, so each ask reads the reply to the request it
// just sent; frames pushed with send are dropped.
class Replies final : public DeviceLink {
 public:
  // Each reply overwrites the last one, so a request that draws no reply leaves the previous reply
  // in place.
  void reply(Reply reply) override { last = std::string(reply.bytes.begin(), reply.bytes.end()); }
  using DeviceLink::reply;
  void send(std::vector<std::uint8_t>, std::chrono::milliseconds) override {}
  std::string last;
};

// The reply's bytes between ESC 'R' and the check.
std::string body(const std::string& reply) {
  // A frame needs at least ESC 'R', two check digits and ESC '\' (six bytes); "(short)" makes a
  // comparison fail visibly instead of throwing.
  if (reply.size() < 6) return "(short)";
  // Drops the two leading bytes and the four trailing ones (check digits, ESC '\'): "\x1bR#Z#p000"
  // + two digits + "\x1b\\" has size 13, giving substr(2, 7) = "#Z#p000".
  return reply.substr(2, reply.size() - 6);
}

class MobileTest : public ::testing::Test {
 protected:
  // Feeds the whole request frame one byte at a time, as the line would, then checks the reply's
  // own check digits before returning its body.
  std::string ask(const std::string& command, const std::string& parameters) {
    for (char c : requestFrame(command, parameters)) m_register.onByte(static_cast<std::uint8_t>(c), m_replies);
    const std::string reply = m_replies.last;
    if (reply.size() >= 6) {
      // The two characters just before the closing ESC '\'.
      const std::string digits = reply.substr(reply.size() - 4, 2);
      EXPECT_EQ(digits, checkDigits(frameCheck(body(reply)))) << reply;
    }
    return body(reply);
  }
  // Builds a "#p" goods request: kind 5 and a fixed "1" field, each ended by 0xFE, then number TAB
  // and name LF, then the caller's remaining fields.
  static std::string goodsRecord(const std::string& number, const std::string& name, const std::string& rest) {
    return "5\xfe" "1\xfe" + number + "\t" + name + "\n" + rest;
  }

  PosnetMobile m_register;
  Replies m_replies;
};

// In header order: bar code "0" (none), price 450, quantity 0, value 0, fixed price 1, own 0,
// group 1, year 24, month 5, day 17, packaging 0, VAT 1; a record never sold reads back exactly as
// sent.
const std::string kBreadRest = "0\n450\t0\t0\t1\xfe" "0\xfe" "1\xfe" "24\xfe" "5\xfe" "17\xfe" "0\xfe" "1\xfe";

TEST_F(MobileTest, ProgrammedGoodsReadBackAndBrowse) {
  EXPECT_EQ(ask("#p", goodsRecord("7", "Chleb", kBreadRest)), "#Z#p000");
  EXPECT_EQ(ask("#p", goodsRecord("3", "Piwo", "590\n349\t2000\t698\t0\xfe" "1\xfe" "2\xfe" "24\xfe" "5\xfe" "17\xfe"
                                                "0\xfe" "0\xfe")),
            "#Z#p000");
  EXPECT_EQ(ask("$r", "5\xfe" "7\t"), "$RChleb\n" + kBreadRest);
  const Goods beer = *m_register.findGoods(3);
  EXPECT_EQ(beer.barcode, "590");
  EXPECT_EQ(beer.quantity, 2000);
  EXPECT_EQ(beer.value, 698);
  EXPECT_FALSE(beer.fixedPrice);
  EXPECT_TRUE(beer.ownFlag);
  EXPECT_EQ(beer.group, 2);

  // The lowest number not below 0 is 3, so goods 3 comes back, followed by its number and the next
  // number, 7.
  EXPECT_EQ(ask("$b", "0\t"), "$B" + goodsFields(beer) + "3\t7\t");
  // 7 is the last goods record, so the next number is 0.
  EXPECT_EQ(ask("$b", "7\t"), "$B" + goodsFields(*m_register.findGoods(7)) + "7\t0\t");
  EXPECT_EQ(ask("$b", "8\t"), "#Z$b020");
  // Number 7 is taken ("0"); free places are the capacity of 2000 less the two records, 1998.
  EXPECT_EQ(ask("$w", "7\t"), "$W0\xfe" "1998\t");
  EXPECT_EQ(ask("$w", "8\t"), "$W1\xfe" "1998\t");
  EXPECT_EQ(ask("$s", ""), "$S2\t0\t");
}

// Each case breaks one rule against a register holding packaging 1, goods 1 "Chleb" with a bar
// code, and groups 1 to 4.
TEST_F(MobileTest, RecordsTheRegisterRefuses) {
  m_register.program(Packaging{1, "Butelka", 50, 0, 0});
  m_register.program(Goods{1, "Chleb", "5900000000017", 450});
  m_register.setGroups(4);
  struct Case {
    std::string parameters;
    std::string reply;
  };
  // Follows the price: quantity, value, fixed price 1, own 0; each case appends group, year,
  // month, day, packaging and VAT.
  const std::string rest = "\t0\t0\t1\xfe" "0\xfe";
  const Case cases[] = {
      {goodsRecord("10000", "Ser", "0\n100" + rest + "1\xfe" "24\xfe" "1\xfe" "1\xfe" "0\xfe" "0\xfe"), "#Z#p116"},
      {goodsRecord("2", "", "0\n100" + rest + "1\xfe" "24\xfe" "1\xfe" "1\xfe" "0\xfe" "0\xfe"), "#Z#p112"},
      {goodsRecord("2", "Chleb", "0\n100" + rest + "1\xfe" "24\xfe" "1\xfe" "1\xfe" "0\xfe" "0\xfe"), "#Z#p113"},
      {goodsRecord("2", "Ser", "5900000000017\n100" + rest + "1\xfe" "24\xfe" "1\xfe" "1\xfe" "0\xfe" "0\xfe"), "#Z#p122"},
      {goodsRecord("2", "Ser", "0\n100" + rest + "5\xfe" "24\xfe" "1\xfe" "1\xfe" "0\xfe" "0\xfe"), "#Z#p124"},
      {goodsRecord("2", "Ser", "0\n100" + rest + "1\xfe" "24\xfe" "1\xfe" "1\xfe" "2\xfe" "0\xfe"), "#Z#p117"},
      {goodsRecord("2", "Ser", "0\n100" + rest + "1\xfe" "24\xfe" "1\xfe" "1\xfe" "1\xfe" "7\xfe"), "#Z#p109"},
      {goodsRecord("2", "Ser", "0\nx" + rest + "1\xfe" "24\xfe" "1\xfe" "1\xfe" "0\xfe" "0\xfe"), "#Z#p004"},
      {goodsRecord("2", "Ser", "0\n100" + rest), "#Z#p004"},  // fields missing
      {"0\xfe" "1\xfe" "16\tKosz\n100\t0\t0\t", "#Z#p111"},
      {"0\xfe" "1\xfe" "2\tButelka\n100\t0\t0\t", "#Z#p113"},
      {"3\xfe" "1\xfe" "2\tKosz\n100\t0\t0\t", "#Z#p004"},
  };
  // Every case is refused, so both counts stay at one record.
  for (const Case& c : cases) EXPECT_EQ(ask("#p", c.parameters), c.reply) << c.parameters;
  EXPECT_EQ(m_register.goods().size(), 1u);
  EXPECT_EQ(m_register.packaging().size(), 1u);

  // With the database full, a new goods number is refused with 114.
  m_register.setCapacity(1);
  EXPECT_EQ(ask("#p", goodsRecord("2", "Ser", "0\n100" + rest + "1\xfe" "24\xfe" "1\xfe" "1\xfe" "0\xfe" "0\xfe")),
            "#Z#p114");
  EXPECT_EQ(ask("$r", "0\xfe" "2\t"), "#Z$r111");
  EXPECT_EQ(ask("$r", "5\xfe" "2\t"), "#Z$r020");
  EXPECT_EQ(ask("#d", "5\xfe" "2\t"), "#Z#d020");
  EXPECT_EQ(ask("$x", ""), "#Z$x255");
}

TEST_F(MobileTest, DeletingAndClearingSales) {
  m_register.program(Packaging{1, "Butelka", 50, 0, 0});
  m_register.program(Goods{1, "Chleb", "0", 450});
  m_register.sell(1, 2000, 900);
  m_register.sellPackaging(1, 150, 100);
  EXPECT_EQ(ask("$r", "0\xfe" "1\t"), "$RButelka\n50\t150\t100\t");
  EXPECT_EQ(ask("$d", "5\xfe"), "#Z$d000");
  EXPECT_EQ(m_register.findGoods(1)->value, 0);
  EXPECT_EQ(m_register.findPackaging(1)->issued, 150);
  EXPECT_EQ(ask("$d", "0\xfe"), "#Z$d000");
  EXPECT_EQ(m_register.findPackaging(1)->returned, 0);

  EXPECT_EQ(ask("#d", "0\xfe" "1\t"), "#Z#d000");
  EXPECT_EQ(ask("#d", "5\xfe" "1\t"), "#Z#d000");
  EXPECT_TRUE(m_register.goods().empty());
  EXPECT_TRUE(m_register.packaging().empty());
}

// Two scripted refusals come first and the third "$d" is answered normally; refused requests are
// still counted below.
TEST_F(MobileTest, ScriptedRefusalsAndBadChecks) {
  m_register.refuseNext("$d", 12, 2);
  EXPECT_EQ(ask("$d", "5\xfe"), "#Z$d012");
  EXPECT_EQ(ask("$d", "5\xfe"), "#Z$d012");
  EXPECT_EQ(ask("$d", "5\xfe"), "#Z$d000");

  std::string frame = requestFrame("$s", "");
  // Index 4 is the first check digit after ESC 'R' "$s", so the frame arrives with a wrong check
  // and is not recorded.
  frame[4] = 'B';  // "A8" becomes "B8"
  for (char c : frame) m_register.onByte(static_cast<std::uint8_t>(c), m_replies);
  EXPECT_EQ(body(m_replies.last), "#Z$s002");
  EXPECT_EQ(m_register.requestCount("$s"), 0u);
  EXPECT_EQ(m_register.requestCount("$d"), 3u);
}

}  // namespace
}  // namespace dob::sim::posnetmobile
