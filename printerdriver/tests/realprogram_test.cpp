// The driver with the real device program and the test plug-in: every request code reaches the plug-in's
// operation and ends with the status the device program's report gives.
#include "printerdriver/tests/driverfixture.h"

#include <cstring>

namespace pdtest {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

class RealProgramTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    useRealProgram();
    ::setenv("DOB_SLEEP_SCALE", "0.01", 0);
  }
  // The plug-in's operations, one per line of its log (the load and unload calls left out).
  std::vector<std::string> operations() const {
    std::vector<std::string> result;
    const std::string log = deviceFile("plugtest.log");
    for (size_t start = 0, end; (end = log.find('\n', start)) != std::string::npos; start = end + 1) {
      const std::string line = log.substr(start, end - start);
      if (line.rfind("op", 0) == 0 && line != "opDriverInit" && line != "opDriverFree") result.push_back(line);
    }
    return result;
  }
};

TEST_F(RealProgramTest, EveryRequestReachesThePluginAndEndsWithItsStatus) {
  Position position;
  position.cenaBrutto = position.wartoscBrutto = 45000;
  document_.list = {position};
  goods_.names = {"Chleb"};
  const double from = 45292, to = 45306;  // the period of the periodic report
  std::memcpy(settings_.data() + 24, &from, 8);
  std::memcpy(settings_.data() + 32, &to, 8);
  create();
  test();
  print();
  report();
  special(38);
  special(59);
  checkGoods();
  release();
  EXPECT_THAT(operations(), ElementsAre("opSprawdzeniePolaczenia", "opWydrukFiskalny", "opRaportFiskalny",
                                        "opOtwieranieSzuflady", "opRaportOkresowyPelny", "opSprawdzenieDanychTowarow"));
  EXPECT_EQ(status_.finals(), 6);
  EXPECT_THAT(status_.lines(), Contains("KodKoniec(0,50)"));
  EXPECT_THAT(status_.lines(), ::testing::Not(Contains(HasSubstr("Koniec(128"))));
  EXPECT_EQ(document_.registered, 1);
}

TEST_F(RealProgramTest, ADeviceThatDoesNotAnswerEndsTheTestWithoutConnection) {
  settings_ = settingsWith("connection=0\n");
  create();
  test();
  release();
  EXPECT_EQ(status_.final(), "KodKoniec(128," + std::to_string(0x80000033u) + ")");
}

TEST_F(RealProgramTest, GoodsTheDeviceRefusesAreReportedOneByOne) {
  settings_ = settingsWith("refuse=2\n");
  goods_.names = {"Chleb", "Mleko", "Maslo"};
  create();
  checkGoods();
  release();
  EXPECT_THAT(status_.lines(), Contains(HasSubstr("Urz\xB9" "dzenie odrzuci\xB3o towar")));
  EXPECT_EQ(status_.sum("Powodzenie"), 3);
  EXPECT_THAT(status_.final(), ::testing::StartsWith("Koniec("));
  EXPECT_THAT(status_.final(), ::testing::Not(HasSubstr("128")));
}

TEST_F(RealProgramTest, TheGoodsCheckReachesGoodsOfEveryKind) {
  settings_ = settingsWith("refuse=2,3,4\n");
  goods_.names = {"Chleb", "Naprawa", "Butelka", "Zestaw"};
  goods_.kinds = {1, 2, 4, 8};  // goods, a service, packaging, a set
  create();
  checkGoods();
  release();
  EXPECT_EQ(status_.sum("Powodzenie"), 4);  // each written into the data file
  int refused = 0;
  for (const std::string& line : status_.lines())
    refused += line.find("Urz\xB9" "dzenie odrzuci\xB3o towar") != std::string::npos ? 1 : 0;
  EXPECT_EQ(refused, 3);  // the service, the packaging and the set reached the device
  EXPECT_THAT(operations(), ElementsAre("opSprawdzenieDanychTowarow"));
}

}  // namespace
}  // namespace pdtest
