// Goods at the limits of a device's fields, end to end: dobhost, the real program, sends one goods at a limit and
// one ordinary goods after it through the driver server and the device program to a simulated device on a
// pseudo-terminal (a Novitus PS3000 register, a Dataprocess DSP-585 scale). Each row either lands in the device
// exactly as the goods file says, or is refused with a message naming the goods and the field and counted as not
// sent; the goods after it lands either way, and dobhost's counts and exit status say so.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host/commands.h"
#include "host/tests/roadfixture.h"
#include "host/tests/runcaptured.h"
#include "host/tests/testutil.h"
#include "plugins/skeleton/tests/fieldlimits.h"
#include "simulators/common/simulator.h"
#include "simulators/dataprocess/scale.h"
#include "simulators/novitus/ps3000.h"

namespace dob::host {
namespace {

using testing::Outcome;
using testing::runCaptured;
using testing::writeText;

// One goods at a limit: its file columns after Id and KodPLU, and what the device then holds or why it refuses.
struct LimitRow {
  const char* what;
  std::string columns;       // the row's values for the header's columns after "Id;KodPLU;"
  const char* refusedField;  // what dobhost's refusal names (the column or the field), or null when it lands
  std::string stored;        // what the device holds of the goods when it lands (the field the row is about)
};

// The road to one device on COM1, which stands for the simulator's pseudo-terminal.
class LimitRoad : public testing::DobhostRoad {
 protected:
  void SetUp() override {
    testing::useOwnRegistryAndRuntime(folder.path());
    std::filesystem::create_directories(folder / "data");
    setenv("DOB_SLEEP_SCALE", "0.01", 1);  // the port's settling pause, shortened
  }
  void startOn(dob::sim::Simulator& simulator) {
    simulator.start();
    ASSERT_EQ(runCaptured(DOBHOST_PROGRAM, {"port", "--name", "COM1", "--path", simulator.portName()}, folder.path())
                  .status,
              kExitOk);
  }
  void configure(const std::string& server, const std::vector<std::string>& arguments) {
    ASSERT_EQ(runCaptured(server, {"-RegServer"}, folder.path()).status, 0);
    std::vector<std::string> all{"configure", "--name", "Urz\xC4\x85" "dzenie", "--medium", "COM1", "--data",
                                 (folder / "data").string(), "--driver-folder",
                                 std::filesystem::path(DOB_UNI_STAGE_DIR).parent_path().string()};
    all.insert(all.end(), arguments.begin(), arguments.end());
    const Outcome configured = dobhost(all);
    ASSERT_EQ(configured.status, kExitOk) << configured.err;
  }
  // Sends goods 1 (PLU 5, the row's) and goods 2 (PLU 6, ordinary) with the header's columns.
  Outcome send(const std::string& header, const LimitRow& row, const std::string& next) {
    writeText(folder / "towary.csv", "Id;KodPLU;" + header + "\n1;5;" + row.columns + "\n2;6;" + next + "\n");
    return operation("send", {"--goods", (folder / "towary.csv").string()});
  }
  // dobhost's outcome of the row: both goods sent, or the row's refused with its field named and the next sent.
  void expectOutcome(const Outcome& done, const LimitRow& row) {
    if (row.refusedField == nullptr) {
      EXPECT_EQ(done.status, kExitOk) << done.out << done.err;
      EXPECT_NE(done.out.find("powodzenia 2, niepowodzenia 0"), std::string::npos) << done.out;
      return;
    }
    EXPECT_EQ(done.status, kExitOk) << done.out << done.err;
    EXPECT_NE(done.out.find("powodzenia 1, niepowodzenia 1"), std::string::npos) << done.out;
    EXPECT_NE(done.out.find(row.refusedField), std::string::npos) << done.out;
  }

};

// The PS3000 holds names of up to 40 characters and prices of up to 99,999,999.99.
class NovitusLimitRoad : public LimitRoad, public ::testing::WithParamInterface<LimitRow> {
 protected:
  void SetUp() override {
    LimitRoad::SetUp();
    startOn(simulator);
    configure(DOB_REGISTERSERVER, {"--model", "Novitus PS3000|Dobmar", "--vat-map", "1:1,2:2,3:3", "--group-map",
                                   "1:1:0", "--price-map", "1:1"});
  }
  void TearDown() override { simulator.stop(); }

  dob::sim::novitus::Ps3000 register_;
  dob::sim::Simulator simulator{register_};
};

TEST_P(NovitusLimitRoad, LandsExactlyOrIsRefusedNamingTheField) {
  const LimitRow& row = GetParam();
  const Outcome done = send("Typ;Nazwa;VAT;Ceny;Grupy", row, "1;Nastepny;2;1:4.50;1");
  expectOutcome(done, row);
  const std::optional<dob::sim::novitus::Plu> next = register_.find("00006");
  ASSERT_TRUE(next.has_value()) << done.out;
  EXPECT_EQ(next->name, "Nastepny");
  EXPECT_EQ(next->price, 450);
  const std::optional<dob::sim::novitus::Plu> goods = register_.find("00005");
  if (row.refusedField != nullptr) {
    EXPECT_FALSE(goods.has_value());
    return;
  }
  ASSERT_TRUE(goods.has_value()) << done.out;
  EXPECT_EQ(goods->name + "|" + std::to_string(goods->price), row.stored);
}

const std::string kForty = "Towar o nazwie na czterdziesci znakow 40";

INSTANTIATE_TEST_SUITE_P(
    Ps3000, NovitusLimitRoad,
    ::testing::Values(LimitRow{"longest name", "1;" + kForty + ";2;1:1.99;1", nullptr, kForty + "|199"},
                      LimitRow{"name one longer", "1;" + kForty + "X;2;1:1.99;1", "Nazwa", ""},
                      LimitRow{"highest price", "1;Drogi;2;1:99999.99;1", nullptr, "Drogi|9999999"},
                      LimitRow{"price one hundredth higher", "1;Drogi;2;1:100000.00;1", "Ceny", ""}),
    dob::plugin::RowNameFromWhat{});

// The DSP-585 holds names of 20 characters, prices up to 9999.99 and shelf lives up to 9999 days.
class ScaleLimitRoad : public LimitRoad, public ::testing::WithParamInterface<LimitRow> {
 protected:
  void SetUp() override {
    LimitRoad::SetUp();
    startOn(simulator);
    configure(DOB_SCALESERVER,
              {"--driver", "DodAZ", "--model", "Dataprocess DSP-585|Dobmar", "--price-map", "1:1", "--unit-map", "2:1"});
  }
  void TearDown() override { simulator.stop(); }

  dob::sim::dataprocess::DataprocessScale scale;
  dob::sim::Simulator simulator{scale};
};

TEST_P(ScaleLimitRoad, LandsExactlyOrIsRefusedNamingTheField) {
  const LimitRow& row = GetParam();
  const Outcome done = send("Nazwa;JM;Ceny;OkresWaznosci;KodPask", row, "Nastepny;szt.;1:4.50;7;2000006");
  expectOutcome(done, row);
  const std::optional<dob::sim::dataprocess::ScaleGoods> next = scale.find(6);
  ASSERT_TRUE(next.has_value()) << done.out;
  EXPECT_EQ(next->name, "Nastepny");
  EXPECT_EQ(next->barcode, "2000006");
  EXPECT_EQ(next->shelfLife, "0007");
  const std::optional<dob::sim::dataprocess::ScaleGoods> goods = scale.find(5);
  if (row.refusedField != nullptr) {
    EXPECT_FALSE(goods.has_value());
    return;
  }
  ASSERT_TRUE(goods.has_value()) << done.out;
  EXPECT_EQ(goods->name + "|" + std::to_string(goods->price) + "|" + goods->shelfLife + "|" + goods->barcode,
            row.stored);
}

INSTANTIATE_TEST_SUITE_P(
    Dsp585, ScaleLimitRoad,
    ::testing::Values(
        LimitRow{"longest name", "Waga dwadziescia 20z;szt.;1:1.99;0;2000005", nullptr,
                 "Waga dwadziescia 20z|199|0000|2000005"},
        LimitRow{"highest price and shelf life", "Drogi;szt.;1:9999.99;9999;2000005", nullptr,
                 "Drogi|999999|9999|2000005"},
        LimitRow{"price one hundredth higher", "Drogi;szt.;1:10000.00;1;2000005", "Ceny", ""},
        LimitRow{"shelf life one day longer", "Drogi;szt.;1:1.99;10000;2000005", "okres wa\xC5\xBCno\xC5\x9B" "ci", ""}),
    dob::plugin::RowNameFromWhat{});

}  // namespace
}  // namespace dob::host
