// The sales read of the ER-A227P under one fault at every step (the skeleton's fault table): each sale reaches
// the host once, the packaging counters, which the register clears only by its own report, included. The ledger
// rows: that report, a clearing left unsettled and a ledger lost or damaged between two reads.
#include <gtest/gtest.h>

#include <cstring>

#include "plugins/sharp/config.h"
#include "plugins/skeleton/configfile.h"
#include "plugins/skeleton/tests/salesfaulttable.h"
#include "plugins/skeleton/tests/salesledgertable.h"
#include "simulators/sharp/era227p.h"

namespace plugsharp {
namespace {

namespace sim = dob::sim::sharp;
using salesfaults::Sales;

// Pairs the register's code field with the id the host is expected to see.
struct Sold {
  std::string code;  // the code field
  std::string id;    // the code the host gets
  sim::GoodsSales sales;
};

// PLU codes reach the host without their zeros; barcodes reach it as written.
const std::vector<Sold> kGoodsSold{
    {sim::pluCode(2), "2", {798, 2000}},
    {sim::pluCode(17), "17", {1250, 500}},
    {sim::barcodeCode("5901234123457"), "5901234123457", {1495, 1000}},
    {sim::barcodeCode("5900000000017"), "5900000000017", {399, 3000}},
    {sim::barcodeCode("5900000000024"), "5900000000024", {1999, 1000}},
    {sim::barcodeCode("5900000000031"), "5900000000031", {250, 1500}},
    {sim::barcodeCode("5900000000048"), "5900000000048", {4990, 2000}},
    {sim::barcodeCode("5900000000055"), "5900000000055", {120, 4000}},
};
// In field order issuedValue 150, issued 3, returnedValue 100 and returned 2, the order that
// sellAgain also follows.
const sim::PackagingSales kBottles{150, 3, 100, 2};
constexpr int kBottlePlu = 5;

// Integer division truncates: 798 at 50 percent gives 399.
sim::GoodsSales scaled(const sim::GoodsSales& sales, int percent) {
  return {sales.value * percent / 100, sales.quantity * percent / 100};
}

class SharpSalesRegister final : public salesfaults::SerialRegisterOf<sim::EraA227p>, public salesledger::LedgerHooks {
public:
  // The expected host view of the register's counters: goods quantity is scaled by 10 and value by
  // 100, so 2000 becomes 20000. Packaging issues and returns are two 'O' rows with the same id,
  // returns negated, quantity scaled by 10000.
  Sales sales() const override {
    Sales sales;
    for (const Sold& sold : kGoodsSold) {
      const sim::GoodsSales now = reg().goodsSales(sold.code);
      sales.add('T', sold.id, {now.quantity * 10, now.value * 100});
    }
    const sim::PackagingSales bottles = reg().packagingSales(kBottlePlu);
    sales.add('O', std::to_string(kBottlePlu), {bottles.issued * 10000, bottles.issuedValue * 100});
    sales.add('O', std::to_string(kBottlePlu), {-bottles.returned * 10000, -bottles.returnedValue * 100});
    return sales;
  }
  void prepare(const TestFolder& folder) override {
    SUConfig config{};
    setDefaultConfig(config);
    // Copies at most sizeof - 1 bytes, so the field's last byte is left as it was.
    std::strncpy(config.port, portName().c_str(), sizeof config.port - 1);
    // Turns on packaging so the bottle counters are read.
    config.packaging = 1;
    salesfaults::writeConfigFile(folder, config);
  }
  std::string model() const override { return "devbase_ERA227P"; }
  // Only the packaging rows are cleared by the register's own report, not by the host's clearing.
  std::string clearedByReport() const override { return "O"; }
  std::vector<salesfaults::FaultRow> refusals() override {
    // 'P' is the clear-sales command, refused once.
    return {{"the clearing refused", [this] { reg().refuseNextCommand('P'); }}};
  }
  bool runOwnReport() override {
    // The packaging Z report zeroes the packaging counters.
    reg().packagingZReport();
    return true;
  }
  void sellAgain(int percent) override {
    for (const Sold& sold : kGoodsSold) reg().sell(sold.code, scaled(sold.sales, percent));
    reg().sellPackaging(kBottlePlu, {kBottles.issuedValue * percent / 100, kBottles.issued * percent / 100,
                                     kBottles.returnedValue * percent / 100, kBottles.returned * percent / 100});
  }
  // The register stops answering at the clearing; `clears` says whether it clears before going
  // deaf.
  void goDeafAtClearing(bool clears) override { reg().goDeafAt('P', clears); }
  void hearAgain() override { reg().hearAgain(); }

protected:
  // The opening sales, plus a packaging price of 50 for the bottle PLU.
  void stock(sim::EraA227p& device) override {
    for (const Sold& sold : kGoodsSold) device.sell(sold.code, sold.sales);
    device.setPackagingPrice(kBottlePlu, 50);
    device.sellPackaging(kBottlePlu, kBottles);
  }
};

// The skeleton's tables build the fault rows and ledger rows around this register.
DOB_SALES_FAULT_TABLE(SharpSalesFaults, EverySaleReachesTheHostOnceWhateverFailsInTheRead, SharpSalesRegister());
DOB_SALES_LEDGER_ROWS(SharpSalesLedger, NothingIsDroppedSilentlyBetweenTwoReads, SharpSalesRegister());

}  // namespace
}  // namespace plugsharp
