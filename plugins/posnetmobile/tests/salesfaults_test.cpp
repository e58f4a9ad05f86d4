// The sales read of the Posnet Mobile under one fault at every step (the skeleton's fault table): each sale
// reaches the host once. Goods and packaging are cleared one after the other, so either may stay.
#include <gtest/gtest.h>

#include <cstring>

#include "plugins/posnetmobile/config.h"
#include "plugins/skeleton/configfile.h"
#include "plugins/skeleton/tests/salesfaulttable.h"
#include "simulators/posnetmobile/mobile.h"

namespace plugposnetmobile {
namespace {

namespace sim = dob::sim::posnetmobile;
using salesfaults::Sales;

// One goods line that stock() programs and sells and sales() reads back; its value is price times
// quantity in thousandths, e.g. 450 * 2000 / 1000 = 900 and 2990 * 500 / 1000 = 1495.
struct Sold {
  int number;
  std::int64_t price;     // hundredths
  std::int64_t quantity;  // thousandths
  std::int64_t value;     // hundredths
};
const std::vector<Sold> kGoodsSold{{1, 450, 2000, 900}, {3, 2990, 500, 1495}, {7, 125, 4000, 500},
                                   {12, 399, 3000, 1197}, {25, 1990, 1000, 1990}, {48, 250, 6000, 1500},
                                   {99, 4990, 1000, 4990}, {150, 100, 10000, 1000}};
constexpr int kBottle = 1;
constexpr std::int64_t kBottlePrice = 50;
// At kBottlePrice 50 this is 150 / 50 = 3 bottles issued, and kReturned is 100 / 50 = 2 taken
// back.
constexpr std::int64_t kIssued = 150;    // value issued: three bottles
constexpr std::int64_t kReturned = 100;  // value taken back: two

class PosnetMobileSalesRegister final : public salesfaults::SerialRegisterOf<sim::PosnetMobile> {
public:
  // Builds the sales the host should get from the register's counters as they stand after stock(),
  // scaling quantity by 10 and value by 100: goods 1 gives {20000, 90000}. The bottles give one
  // line for the issued side, {30000, 15000}, and one negative line for the returned side,
  // {-20000, -10000}.
  Sales sales() const override {
    Sales sales;
    for (const Sold& sold : kGoodsSold) {
      const std::optional<sim::Goods> goods = reg().findGoods(sold.number);
      sales.add('T', std::to_string(sold.number), {goods->quantity * 10, goods->value * 100});
    }
    const std::optional<sim::Packaging> bottles = reg().findPackaging(kBottle);
    sales.add('O', std::to_string(kBottle), {bottles->issued / kBottlePrice * 10000, bottles->issued * 100});
    sales.add('O', std::to_string(kBottle), {-bottles->returned / kBottlePrice * 10000, -bottles->returned * 100});
    return sales;
  }
  // The value-initialised record is zero, so copying at most size - 1 bytes of the port name keeps
  // a terminating zero.
  void prepare(const TestFolder& folder) override {
    SUConfig config{};
    setDefaultConfig(config);
    std::strncpy(config.port, portName().c_str(), sizeof config.port - 1);
    salesfaults::writeConfigFile(folder, config);
  }
  std::string model() const override { return "devbase_PosnetMobile"; }
  // Two extra fault rows, each making the simulator refuse the next "$d" command with the
  // arguments shown, one for each of the two clearings.
  std::vector<salesfaults::FaultRow> refusals() override {
    return {{"the clearing of the goods refused", [this] { reg().refuseNext("$d", 12); }},
            {"the clearing of the packaging refused", [this] { reg().refuseNext("$d", 12, 1, 1); }}};
  }

protected:
  // The bottle packaging is programmed before the goods; each goods is programmed and then sold,
  // and the bottles are issued and returned last.
  void stock(sim::PosnetMobile& device) override {
    device.program(sim::Packaging{kBottle, "Butelka", kBottlePrice});
    for (const Sold& sold : kGoodsSold) {
      device.program(sim::Goods{sold.number, "Towar " + std::to_string(sold.number), "0", sold.price});
      device.sell(sold.number, sold.quantity, sold.value);
    }
    device.sellPackaging(kBottle, kIssued, kReturned);
  }
};

DOB_SALES_FAULT_TABLE(PosnetMobileSalesFaults, EverySaleReachesTheHostOnceWhateverFailsInTheRead,
                      PosnetMobileSalesRegister());

}  // namespace
}  // namespace plugposnetmobile
