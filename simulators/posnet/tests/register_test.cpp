// The simulated POSNET register: its rules for programming, deleting and logging out, and its state file.
#include "simulators/posnet/register.h"

#include <gtest/gtest.h>

#include <functional>

#include "plugins/posnet/libposnet.h"

namespace dob::sim::posnet {
namespace {

// Builds the register every case starts from: package 1 with a bar code, goods 1 linked to package
// 1 with its own bar code, and goods 2 with no bar code. The package is programmed first because
// programGoods refuses a link to a package that is not there (the "a package that is not
// programmed" case).
PosnetRegister stocked() {
  PosnetRegister reg;
  reg.programPackage(packageRecord(1, "Butelka", 50, "5900000000109"));
  Goods beer = goodsRecord(1, "Piwo", 349, "5900000000017");
  beer.packagePlu = 1;
  reg.programGoods(beer);
  reg.programGoods(goodsRecord(2, "Chleb", 450));
  return reg;
}

// Each case runs on its own fresh stocked register. A refused case must leave the saved state as
// it was, so each refusal is checked to be a whole refusal and not a partial write.
TEST(PosnetRegisterTest, ProgrammingRules) {
  struct Case {
    const char* what;
    std::function<uint32_t(PosnetRegister&)> command;
    uint32_t status;
  };
  // The "same name programmed again" case is accepted because name uniqueness skips the record's
  // own PLU. The "extra bar code" case starts with an empty line, which leaves the main code
  // empty, and then clashes with goods 1's main code.
  const Case cases[] = {
      {"goods PLU 0", [](PosnetRegister& r) { return r.programGoods(goodsRecord(0, "Woda", 1)); },
       POSNET_STATUS_RECORD_NUMBER},
      {"goods PLU above the highest", [](PosnetRegister& r) { return r.programGoods(goodsRecord(4001, "Woda", 1)); },
       POSNET_STATUS_RECORD_NUMBER},
      {"package PLU above the highest",
       [](PosnetRegister& r) { return r.programPackage(packageRecord(101, "Paleta", 1)); },
       POSNET_STATUS_RECORD_NUMBER},
      {"a name another goods has", [](PosnetRegister& r) { return r.programGoods(goodsRecord(3, "Chleb", 1)); },
       POSNET_STATUS_NAME_NOT_UNIQUE},
      {"the same name programmed again", [](PosnetRegister& r) { return r.programGoods(goodsRecord(2, "Chleb", 5)); },
       POSNET_STATUS_OK},
      {"a package's bar code",
       [](PosnetRegister& r) { return r.programGoods(goodsRecord(3, "Woda", 1, "5900000000109")); },
       POSNET_STATUS_BARCODE_NOT_UNIQUE},
      {"a package that is not programmed",
       [](PosnetRegister& r) {
         Goods goods = goodsRecord(3, "Woda", 1);
         // Only package 1 exists in the stocked register, so a link to package 2 is refused.
         goods.packagePlu = 2;
         return r.programGoods(goods);
       },
       POSNET_STATUS_NO_PACKAGE},
      {"a group that is not programmed",
       [](PosnetRegister& r) {
         Goods goods = goodsRecord(3, "Woda", 1);
         goods.group = 21;
         return r.programGoods(goods);
       },
       POSNET_STATUS_NO_GROUP},
      {"goods with sales programmed again",
       [](PosnetRegister& r) {
         // The sale gives goods 2 nonzero statistics, quantity 1000 and value 450, and that is
         // what makes reprogramming it fail.
         r.sell(2, 1000, 450);
         return r.programGoods(goodsRecord(2, "Chleb", 500));
       },
       POSNET_STATUS_NONZERO_STATISTICS},
      {"eleven bar codes", [](PosnetRegister& r) {
         // Eleven newline-separated codes: one main code and ten extras, which the register
         // refuses as too many.
         return r.setBarcodes(RecordKind::goods, 2, "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11");
       },
       POSNET_STATUS_TOO_MANY_BARCODES},
      {"an extra bar code another goods has",
       [](PosnetRegister& r) { return r.setBarcodes(RecordKind::goods, 2, "\n5900000000017"); },
       POSNET_STATUS_BARCODE_NOT_UNIQUE},
      {"bar codes of a goods that is not there",
       [](PosnetRegister& r) { return r.setBarcodes(RecordKind::goods, 9, "1"); }, POSNET_STATUS_NO_RECORD},
      {"deleting a package a goods links to", [](PosnetRegister& r) { return r.deletePackage(1); },
       POSNET_STATUS_LINKED_PACKAGE},
      {"deleting goods with sales",
       [](PosnetRegister& r) {
         // The sale of goods 1 comes first, so the delete meets nonzero statistics.
         r.sell(1, 1000, 349);
         return r.deleteGoods(1);
       },
       POSNET_STATUS_NONZERO_STATISTICS},
      {"deleting all goods while one has sales",
       [](PosnetRegister& r) {
         r.sell(1, 1000, 349);
         return r.deleteAllGoods();
       },
       POSNET_STATUS_NONZERO_STATISTICS},
      {"deleting all packages while a goods links to one", [](PosnetRegister& r) { return r.deleteAllPackages(); },
       POSNET_STATUS_LINKED_PACKAGE},
      {"a price of a package that is not there",
       [](PosnetRegister& r) { return r.changePrice(RecordKind::package, 2, 1); }, POSNET_STATUS_NO_RECORD},
  };
  for (const Case& c : cases) {
    PosnetRegister reg = stocked();
    // The snapshot is taken before any sale the case rings up, which is why clearGoodsStatistics
    // must run before the comparison.
    const std::string before = reg.save();
    const uint32_t status = c.command(reg);
    EXPECT_EQ(status, c.status) << c.what;
    // Only refusals are compared: an accepted case, such as reprogramming goods 2 with price 5,
    // changes the state on purpose.
    if (status != POSNET_STATUS_OK) {
      // A refused command changes nothing but the sales the case made first.
      reg.clearGoodsStatistics();
      EXPECT_EQ(reg.save(), before) << c.what;
    }
  }
}

// setBarcodes takes the first line as the main code and every further non-empty line as an extra.
// The empty third line is dropped, so two extras remain.
TEST(PosnetRegisterTest, BarCodesReplaceTheRecordsCodes) {
  PosnetRegister reg = stocked();
  ASSERT_EQ(reg.setBarcodes(RecordKind::goods, 2, "5900000000024\n5900000000031\n\n5900000000048"), POSNET_STATUS_OK);
  EXPECT_EQ(reg.findGoods(2)->barcode, "5900000000024");
  EXPECT_EQ(reg.findGoods(2)->extraBarcodes, (std::vector<std::string>{"5900000000031", "5900000000048"}));
  // Programming the goods again takes its extra codes away.
  reg.programGoods(goodsRecord(2, "Chleb", 450));
  // programGoods clears the extras even though the record keeps the same PLU and name.
  EXPECT_TRUE(reg.findGoods(2)->extraBarcodes.empty());
}

// After logout, readUserLoggedIn keeps answering true for logoutReads more reads and then false.
// Here that is two reads after the logout, and the read before the logout is true because
// userLoggedIn was set.
TEST(PosnetRegisterTest, TheUserShowsLoggedInForTheReadsAfterALogout) {
  PosnetRegister reg;
  reg.userLoggedIn = true;
  reg.logoutReads = 2;
  EXPECT_TRUE(reg.readUserLoggedIn());
  reg.logout();
  EXPECT_TRUE(reg.readUserLoggedIn());
  EXPECT_TRUE(reg.readUserLoggedIn());
  EXPECT_FALSE(reg.readUserLoggedIn());
  EXPECT_FALSE(reg.readUserLoggedIn());
}

TEST(PosnetRegisterTest, TheStateFileKeepsEverything) {
  PosnetRegister reg = stocked();
  // The name holds a tab, a backslash, bytes above 0x7f, a newline and a carriage return, so
  // saving must escape them and loading must restore them byte for byte.
  reg.programGoods(goodsRecord(3, "Tab\there\\ \xa3\xf3" "d\x9f\nCR\r", 100));
  reg.setBarcodes(RecordKind::goods, 3, "\n5900000000024\n5900000000031");
  reg.setSkip(3, true);
  reg.sell(1, 1500, 524);
  reg.issuePackage(1, 3000, 150);
  reg.returnPackage(1, 1000, 50);
  reg.groups = {1, 2, 3, 7, 9, 10, 11};
  reg.userLoggedIn = true;
  reg.logoutReads = 4;
  reg.address = "10.0.0.7";
  const std::string text = reg.save();
  // Consecutive group numbers are saved as ranges: {1,2,3,7,9,10,11} becomes "1-3,7,9-11".
  EXPECT_NE(text.find("groups\t1-3,7,9-11\n"), std::string::npos);
  std::string error;
  const std::optional<PosnetRegister> loaded = PosnetRegister::load(text, error);
  ASSERT_TRUE(loaded.has_value()) << error;
  // Saving the loaded register must give back exactly the same text, so nothing is lost or
  // reordered in the round trip.
  EXPECT_EQ(loaded->save(), text);
  EXPECT_EQ(loaded->findGoods(3)->name, "Tab\there\\ \xa3\xf3" "d\x9f\nCR\r");
  EXPECT_EQ(loaded->groups, reg.groups);
}

TEST(PosnetRegisterTest, ADamagedStateFileIsRefused) {
  // Each text is damaged on its first line: fields missing, an unknown key, a group range from 0,
  // a flag that is not 0 or 1, a non-numeric field, or a bad escape.
  for (const char* text : {"goods\t1\tChleb", "colour\tred", "groups\t0-3", "user-logged-in\t2",
                           "package\t1\tName\t\t50\t1\t0\t0\t0\tx", "address\tbad\\q"}) {
    std::string error;
    EXPECT_FALSE(PosnetRegister::load(text, error).has_value()) << text;
    // rfind with position 0 succeeds only at index 0, so this checks that the error starts with
    // the line number.
    EXPECT_EQ(error.rfind("line 1: ", 0), 0u) << error;
  }
  std::string error;
  // Comment lines and blank lines alone load as an empty register, not as damage.
  EXPECT_TRUE(PosnetRegister::load("# nothing but a comment\n\n", error).has_value());
}

}  // namespace
}  // namespace dob::sim::posnet
