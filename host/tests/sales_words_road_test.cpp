// What a sales read says, end to end: dobhost, the cash-register driver server and the device program against a
// simulated Sharp ER-A227P (with its packaging) or Elcom Euro on a pseudo-terminal. A clean read ends with the
// register's own outcome and the driver's word that the register's sales were deleted; a read in which the register
// kept sales says that they were not; a kept copy handed over after a death carries the warnings of its read.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/tests/salesroad.h"
#include "simulators/common/simulator.h"
#include "simulators/elcom/euro.h"
#include "simulators/sharp/era227p.h"

namespace dob::host {
namespace {

using testing::Outcome;
using testing::ScopedEnvironment;

// dobhost's output is UTF-8.
const char* const kCleared = "Sprzeda\xC5\xBC w kasie zosta\xC5\x82" "a usuni\xC4\x99ta";
const char* const kNotCleared = "Sprzeda\xC5\xBC w kasie NIE zosta\xC5\x82" "a usuni\xC4\x99ta";
const char* const kClearingWindow = "Kasa zeruje liczniki sprzeda\xC5\xBCy, nie podaj\xC4\x85" "c, co wyzerowa\xC5\x82" "a";
const char* const kLedgerMissing = "Brak pliku obroty_przekazane.txt";
const char* const kMayRepeat = "mo\xC5\xBC" "e powtarza\xC4\x87 sprzeda\xC5\xBC przekazan\xC4\x85";
const char* const kFromCopy = "Sprzeda\xC5\xBC odbierana z pliku";
const char* const kDriverDied = "proces sterownika zako\xC5\x84" "czy\xC5\x82 si\xC4\x99 w trakcie operacji";

bool says(const Outcome& outcome, const std::string& text) { return outcome.out.find(text) != std::string::npos; }

// How many times the output says `text`.
size_t timesSaid(const Outcome& outcome, const std::string& text) {
  size_t count = 0;
  for (size_t at = outcome.out.find(text); at != std::string::npos; at = outcome.out.find(text, at + 1)) ++count;
  return count;
}

// Device 1 is a simulated register of `Device` on the pseudo-terminal COM1 stands for.
template <class Device>
class RegisterRoad : public testing::SalesRoad {
 protected:
  void startRegister(const std::string& model, std::unique_ptr<Device> device) {
    owned_ = std::move(device);
    simulator_ = std::make_unique<dob::sim::Simulator>(*owned_);
    simulator_->start();
    usePort("COM1", simulator_->portName());
    configure(model, {"--vat-map", "1:1,2:2,3:3", "--group-map", "1:1:0", "--price-map", "1:1"});
  }
  void TearDown() override {
    if (simulator_) simulator_->stop();
  }
  Device& device() { return *owned_; }

 private:
  std::unique_ptr<Device> owned_;
  std::unique_ptr<dob::sim::Simulator> simulator_;
};

class SharpRoad : public RegisterRoad<dob::sim::sharp::EraA227p> {
 protected:
  void SetUp() override {
    RegisterRoad::SetUp();
    startRegister("Sharp ER-A227P|Dobmar", std::make_unique<dob::sim::sharp::EraA227p>());
  }
  void withPackaging() {
    const Outcome set = dobhost({"plugin-config", "--device", "1", "--set", "1009=1"});
    ASSERT_EQ(set.status, kExitOk) << set.out << set.err;
  }
  void sellGoods() { device().sell(dob::sim::sharp::pluCode(2), {798, 2000}); }
  void sellPackaging() { device().sellPackaging(5, {150, 3, 0, 0}); }
};

class ElcomRoad : public RegisterRoad<dob::sim::elcom::EuroRegister> {
 protected:
  void SetUp() override {
    RegisterRoad::SetUp();
    startRegister("Elcom Euro 500 T10|Dobmar", std::make_unique<dob::sim::elcom::EuroRegister>(2, 1));
  }
};

// A clean read, nothing rung up while it runs: the register's own outcome ("OK", or "I" where the packaging waits
// for the register's report), "Sprzedaż w kasie została usunięta", no word of the moment before the clear, and no
// word of a ledger in a data folder that never had one.
struct CleanRow {
  const char* name;
  bool packaging;
  const char* ending;
};

const CleanRow kCleanRows[] = {
    {"goods", false, "Wynik: OK"},
    {"goods and packaging", true, "Wynik: informacja"},
};

void expectClean(const Outcome& read, const CleanRow& row) {
  EXPECT_EQ(read.status, kExitOk) << read.out << read.err;
  EXPECT_EQ(timesSaid(read, kCleared), 1u) << row.name << "\n" << read.out;
  EXPECT_TRUE(says(read, row.ending)) << row.name << "\n" << read.out;
  EXPECT_FALSE(says(read, kClearingWindow)) << row.name << "\n" << read.out;
  EXPECT_FALSE(says(read, kLedgerMissing)) << row.name << "\n" << read.out;
  EXPECT_FALSE(says(read, kNotCleared)) << row.name << "\n" << read.out;
}

TEST_F(SharpRoad, ACleanReadEndsWithTheRegistersOutcomeAndSaysTheSalesWereDeleted) {
  for (const CleanRow& row : kCleanRows) {
    SCOPED_TRACE(row.name);
    if (row.packaging) {
      withPackaging();
      sellPackaging();
    }
    sellGoods();
    expectClean(read(), row);
  }
}

TEST_F(ElcomRoad, ACleanReadEndsWithTheRegistersOutcomeAndSaysTheSalesWereDeleted) {
  for (const CleanRow& row : kCleanRows) {
    SCOPED_TRACE(row.name);
    if (row.packaging) device().sellPackaging(1, {150, 3000});
    device().sell(2, {798, 2000});
    expectClean(read(), row);
  }
}

// The register refuses to clear its goods counters: the packaging it hands over goes to the host, the goods stay in
// the register, and the host hears that the register's sales were not deleted.
TEST_F(SharpRoad, ARefusedClearSaysTheRegistersSalesWereNotDeleted) {
  withPackaging();
  sellGoods();
  sellPackaging();
  device().refuseNextCommand('P');
  const Outcome refused = read();
  EXPECT_TRUE(says(refused, kNotCleared)) << refused.out;
  EXPECT_FALSE(says(refused, kCleared)) << refused.out;
  EXPECT_TRUE(says(refused, "Wynik: ostrze\xC5\xBC" "enie")) << refused.out;
  EXPECT_EQ(device().goodsSales(dob::sim::sharp::pluCode(2)), (dob::sim::sharp::GoodsSales{798, 2000}));
  EXPECT_EQ(stored().count("2"), 0u);

  const Outcome again = read();
  EXPECT_EQ(again.status, kExitOk) << again.out << again.err;
  EXPECT_TRUE(says(again, kCleared)) << again.out;
  EXPECT_EQ(stored().at("2"), (testing::Sold{798, 2000}));
}

// Reads, deaths and packaging reports of a Sharp with packaging: the packaging counters go over whole at every read
// until the register's report clears them, and every read that hands them over again names what may repeat - also
// when the driver died after the device program read them, and the next read hands over the copy it kept.
TEST_F(SharpRoad, RepeatedPackagingIsNamedWhenTheKeptCopyIsHandedOverAfterADeath) {
  withPackaging();
  sellPackaging();
  ASSERT_EQ(read().status, kExitOk);
  ASSERT_EQ(stored().at("5"), (testing::Sold{150, 3000}));

  for (const char* step : {"driver:program-ended", "driver:sales-kept", "driver:record-handed@1"}) {
    SCOPED_TRACE(step);
    sellGoods();
    Outcome killed;
    {
      const ScopedEnvironment kill({{"DOB_KILL_AT", step}});
      killed = read();
    }
    EXPECT_TRUE(says(killed, kDriverDied)) << killed.out << killed.err;
    waitForTheDevice();
    const testing::SalesByCode before = stored();
    const Outcome delivered = read();
    EXPECT_EQ(delivered.status, kExitOk) << delivered.out << delivered.err;
    EXPECT_TRUE(says(delivered, kFromCopy)) << delivered.out;
    EXPECT_EQ(timesSaid(delivered, kMayRepeat), 1u) << delivered.out;
    // The copy's packaging is the counters whole: what went over before, named above.
    EXPECT_EQ(testing::added(stored(), before).at("5"), (testing::Sold{150, 3000}));
    EXPECT_EQ(testing::added(stored(), before).at("2"), (testing::Sold{798, 2000}));
  }

  // After the register's report the packaging sold since (less than before: the counters tell) goes over once, and
  // nothing is named.
  device().packagingZReport();
  device().sellPackaging(5, {100, 2, 0, 0});
  const testing::SalesByCode before = stored();
  const Outcome afterReport = read();
  EXPECT_EQ(afterReport.status, kExitOk) << afterReport.out << afterReport.err;
  EXPECT_FALSE(says(afterReport, kMayRepeat)) << afterReport.out;
  EXPECT_EQ(testing::added(stored(), before).at("5"), (testing::Sold{100, 2000}));
}

}  // namespace
}  // namespace dob::host
