// The sales read of the Euro registers under one fault at every step (the skeleton's fault table): each sale
// reaches the host once, the packaging counters, which the register clears only by its own report, included. The
// configured highest PLU is below some PLUs sold: the clearing still covers every PLU read. The ledger rows: the
// packaging report, a clearing left unsettled and a ledger lost or damaged between two reads.
#include <gtest/gtest.h>

#include <cstring>

#include "plugins/elcom/config.h"
#include "plugins/elcom/tests/modelids.h"
#include "plugins/skeleton/configfile.h"
#include "plugins/skeleton/tests/salesfaulttable.h"
#include "plugins/skeleton/tests/salesledgertable.h"
#include "simulators/elcom/euro.h"

namespace plugelcom {
namespace {

namespace sim = dob::sim::elcom;
using salesfaults::Sales;

constexpr int kModel = 1;                // Euro 500 T2, 2000 PLUs
constexpr int32_t kConfiguredHighestPlu = 200;
const std::vector<std::pair<std::uint16_t, sim::Sales>> kSold{
    {2, {798, 2000}}, {3, {1495, 500}}, {17, {1250, 1000}}, {150, {399, 3000}},
    {199, {2990, 1000}}, {250, {120, 4000}}, {1500, {4990, 2000}}, {1999, {100, 1000}}};
constexpr int kBottles = 1;
const sim::Sales kBottlesSold{150, 3000};

sim::Sales scaled(const sim::Sales& sales, int percent) {
  return {sales.value * percent / 100, static_cast<std::uint32_t>(sales.quantity * percent / 100)};
}

class ElcomSalesRegister final : public salesfaults::SerialRegisterOf<sim::EuroRegister>,
                                 public salesledger::LedgerHooks {
public:
  Sales sales() const override {
    Sales sales;
    for (const auto& [plu, sold] : kSold) {
      const sim::Sales now = reg().sales(plu);
      sales.add('T', std::to_string(plu), {now.quantity * 10, static_cast<int64_t>(now.value) * 100});
    }
    const sim::Sales bottles = reg().packagingSales(kBottles);
    sales.add('O', std::to_string(kBottles), {bottles.quantity * 10, static_cast<int64_t>(bottles.value) * 100});
    return sales;
  }
  void prepare(const TestFolder& folder) override {
    SUConfig config{};
    setDefaultConfig(config);
    std::strncpy(config.port, portName().c_str(), sizeof config.port - 1);
    config.highestPlu = kConfiguredHighestPlu;
    salesfaults::writeConfigFile(folder, config);
  }
  std::string model() const override { return kModelIds[kModel]; }
  std::string clearedByReport() const override { return "O"; }
  std::vector<salesfaults::FaultRow> refusals() override {
    return {{"the clearing command refused", [this] { reg().refuseNextCommand(19, 12); }},
            {"the clear frame refused", [this] { reg().answerNextDataFrames({19}); }}};
  }
  bool runOwnReport() override {
    reg().packagingReport();
    return true;
  }
  void sellAgain(int percent) override {
    for (const auto& [plu, sold] : kSold) reg().sell(plu, scaled(sold, percent));
    reg().sellPackaging(kBottles, scaled(kBottlesSold, percent));
  }
  void goDeafAtClearing(bool clears) override { reg().goDeafAtClearFrame(clears); }
  void hearAgain() override { reg().hearAgain(); }

protected:
  std::unique_ptr<sim::EuroRegister> newDevice() override { return std::make_unique<sim::EuroRegister>(kModel, 1); }
  void stock(sim::EuroRegister& device) override {
    for (const auto& [plu, sold] : kSold) {
      device.program(plu, sim::Plu{"", sim::toRegisterLetters("Towar " + std::to_string(plu)), 0x18, 0, 0x1F, 100});
      device.sell(plu, sold);
    }
    device.setPackagingPrice(kBottles, 50);
    device.sellPackaging(kBottles, kBottlesSold);
  }
};

DOB_SALES_FAULT_TABLE(ElcomSalesFaults, EverySaleReachesTheHostOnceWhateverFailsInTheRead, ElcomSalesRegister());
DOB_SALES_LEDGER_ROWS(ElcomSalesLedger, NothingIsDroppedSilentlyBetweenTwoReads, ElcomSalesRegister());

}  // namespace
}  // namespace plugelcom
