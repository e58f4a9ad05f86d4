// The simulated register: what it refuses, its state file, its output lines and the script of statuses.
#include "simulators/elzab/register.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dob::sim::elzab {
namespace {

using Fields = std::vector<std::string>;

// Builds a ten-field programming line: PLU, name, VAT, group "1", "3", "0", "0", bar code, price,
// package flag. The tests change index 3 as the group and index 5 as the unit.
Fields goodsLine(const std::string& plu, const std::string& name = "Chleb", const std::string& vat = "0",
                 const std::string& barcode = "0000000000000", const std::string& price = "450",
                 const std::string& package = "0") {
  return {plu, name, vat, "1", "3", "0", "0", barcode, price, package};
}

// Each case runs on a fresh register, so each status comes from its one bad field alone. Prices
// are in hundredths: "10000000" is 100000.00.
TEST(ElzabRegisterTest, ProgrammingChecksEveryField) {
  struct Case {
    const char* what;
    Fields line;
    uint8_t status;
  };
  // goodsLine has no parameter for the group or the unit, so these fields are changed on copies.
  Fields wrongGroup = goodsLine("1");
  wrongGroup[3] = "100";
  Fields wrongUnit = goodsLine("1");
  wrongUnit[5] = "4";
  const Case cases[] = {
      {"a goods", goodsLine("1"), 0},
      {"nine fields", Fields(9, "1"), 11},
      {"PLU 0", goodsLine("0"), 201},
      {"PLU 100000", goodsLine("100000"), 201},
      {"a name of spaces", goodsLine("1", "     "), 102},
      {"VAT 7", goodsLine("1", "Chleb", "7"), 103},
      {"group 100", wrongGroup, 105},
      {"unit 4", wrongUnit, 110},
      {"a bar code of 14 digits", goodsLine("1", "Chleb", "0", "59012341234570"), 108},
      {"a bar code with a letter", goodsLine("1", "Chleb", "0", "590123412345X"), 212},
      {"a price of 100000.00", goodsLine("1", "Chleb", "0", "", "10000000"), 109},
      {"a negative price", goodsLine("1", "Chleb", "0", "", "-1"), 111},
      {"package flag 2", goodsLine("1", "Chleb", "0", "", "450", "2"), 116},
  };
  for (const Case& c : cases) {
    ElzabRegister device;
    EXPECT_EQ(device.programGoods(c.line), c.status) << c.what;
  }
}

// Trailing spaces are stripped from a stored name, and a second PLU with the same name gives 222.
// Once goods 1 has a sale, a new name (209) and deletion (209) are refused, but a new price is
// accepted and the sold value of 450 stays. changePrice on the unprogrammed PLU 2 gives 202.
TEST(ElzabRegisterTest, NamesAreUniqueAndGoodsWithSalesKeepTheirName) {
  ElzabRegister device;
  ASSERT_EQ(device.programGoods(goodsLine("1", "Chleb   ")), 0);
  EXPECT_EQ(device.goods.at(1).name, "Chleb");
  EXPECT_EQ(device.programGoods(goodsLine("2", "Chleb")), 222);
  device.sell(1, 1000, 450);
  EXPECT_EQ(device.programGoods(goodsLine("1", "Chleb razowy")), 209);
  EXPECT_EQ(device.programGoods(goodsLine("1", "Chleb", "0", "", "499")), 0);  // a new price is fine
  EXPECT_EQ(device.goods.at(1).price, 499);
  EXPECT_EQ(device.goods.at(1).sold.value, 450);
  EXPECT_EQ(device.deleteGoods({"1"}), 209);
  EXPECT_EQ(device.changePrice(goodsLine("2")), 202);
}

// PLUs 1 to kMostPackages are all packages, and the "65" below assumes kMostPackages is 64. One
// more package gives 104. A goods may link to a package (0), but a package linked to a package
// gives 115, a self link 114, and an unknown PLU 202.
TEST(ElzabRegisterTest, PackagesLinksAndTheirLimits) {
  ElzabRegister device;
  for (uint32_t plu = 1; plu <= kMostPackages; ++plu) {
    ASSERT_EQ(device.programGoods(goodsLine(std::to_string(plu), "Opak" + std::to_string(plu), "0", "", "50", "1")), 0);
  }
  EXPECT_EQ(device.programGoods(goodsLine("65", "Opak65", "0", "", "50", "1")), 104);
  ASSERT_EQ(device.programGoods(goodsLine("100", "Piwo")), 0);
  EXPECT_EQ(device.addLink({"100", "5"}), 0);
  EXPECT_EQ(device.addLink({"5", "6"}), 115);
  EXPECT_EQ(device.addLink({"100", "100"}), 114);
  EXPECT_EQ(device.addLink({"100", "99"}), 202);
  ASSERT_EQ(device.deleteGoods({"5"}), 0);
  EXPECT_TRUE(device.linked.empty());  // the link to the package went with it
}

// Saving, loading and saving again gives the same text, so every field set here survives the state
// file. The name's first byte comes back unchanged. A malformed goods line or an unknown key makes
// load give nothing.
TEST(ElzabRegisterTest, TheStateFileKeepsEverything) {
  ElzabRegister device;
  device.number = 7;
  device.period = 3;
  device.modemPassword = "ta:jne";
  device.links = false;
  ASSERT_EQ(device.programGoods(goodsLine("12", "\xbd" "urek", "1", "0000000000123", "799")), 0);
  ASSERT_EQ(device.programGoods(goodsLine("90", "Butelka", "0", "", "50", "1")), 0);
  device.codes[12] = {"5900000000017"};
  device.linked[12] = 90;
  device.sell(12, 1500, 1199);
  device.takeBack(90, 2000, 100);
  const std::optional<ElzabRegister> read = ElzabRegister::load(device.save());
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->save(), device.save());
  EXPECT_EQ(read->goods.at(12).name, "\xbd" "urek");
  EXPECT_FALSE(ElzabRegister::load("goods 1\tbroken\n").has_value());
  EXPECT_FALSE(ElzabRegister::load("colour blue\n").has_value());
}

// Quantities are in thousandths and print with three decimals unless whole: 1500 prints as
// "1.500", 2000 as "2". PLUs are padded to five digits. The summary value is 4485 + 100 = 4585.
// Closing the period empties the sales, and period reads 2 afterwards.
TEST(ElzabRegisterTest, SalesLines) {
  ElzabRegister device;
  ASSERT_EQ(device.programGoods(goodsLine("3", "Ser")), 0);
  ASSERT_EQ(device.programGoods(goodsLine("12", "Chleb")), 0);
  ASSERT_EQ(device.programGoods(goodsLine("90", "Butelka", "0", "", "50", "1")), 0);
  device.sell(3, 1500, 4485);
  device.sell(90, 2000, 100);
  EXPECT_EQ(device.salesLines(), (Fields{"00003\t1.500\t4485", "00090\t2\t100"}));
  EXPECT_EQ(device.returnLines(), Fields{"00090\t0\t0"});
  EXPECT_EQ(device.summaryLines(), Fields{"1\t4585"});
  device.closePeriod();
  EXPECT_TRUE(device.salesLines().empty());
  EXPECT_EQ(device.period, 2);
}

// "ZBPTowar 0 1" answers once, then "ZBPTowar 221" answers once (the count defaults to 1). "* 24
// 2" matches any call and answers ZBPTowar and OBajty before running out. "KTowar 25 *" never runs
// out. "broken" is no entry. "idle" gives kIdleAnswer. text() writes the lines back with their
// counts left, so used-up entries read 0 and '*' stays.
TEST(StatusScriptTest, LinesApplyInOrderAndCountDown) {
  StatusScript script =
      StatusScript::parse("# a comment\nZBPTowar 0 1\nZBPTowar 221\n* 24 2\nKTowar 25 *\nbroken\nOWiaz idle\n");
  EXPECT_EQ(script.take("ZBPTowar"), std::optional<int>(0));
  EXPECT_EQ(script.take("ZBPTowar"), std::optional<int>(221));
  EXPECT_EQ(script.take("ZBPTowar"), std::optional<int>(24));
  EXPECT_EQ(script.take("OBajty"), std::optional<int>(24));
  EXPECT_EQ(script.take("KTowar"), std::optional<int>(25));
  EXPECT_EQ(script.take("KTowar"), std::optional<int>(25));
  EXPECT_EQ(script.take("OBajty"), std::nullopt);
  EXPECT_EQ(script.take("OWiaz"), std::optional<int>(kIdleAnswer));
  EXPECT_EQ(script.text(), "# a comment\nZBPTowar 0 0\nZBPTowar 221 0\n* 24 0\nKTowar 25 *\nbroken\nOWiaz idle 0\n");
}

}  // namespace
}  // namespace dob::sim::elzab
