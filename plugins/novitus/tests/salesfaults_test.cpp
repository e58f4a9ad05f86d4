// The sales read of the PS3000 under one fault at every step (the skeleton's fault table): each sale reaches the
// host once. The register clears a record as it sends it with the clearing kind, so a clearing broken off leaves
// part of the counters cleared; the counters read again tell which.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "plugins/skeleton/configfile.h"
#include "plugins/skeleton/suconfig.h"
#include "plugins/skeleton/tests/salesfaulttable.h"
#include "simulators/novitus/ps3000.h"

namespace plugnovitus {
namespace {

namespace sim = dob::sim::novitus;
using salesfaults::Sales;

std::string key(int plu) {
  char text[8];
  std::snprintf(text, sizeof text, "%05d", plu);
  return text;
}

// PLU and counters (hundredths, thousandths).
const std::vector<std::pair<int, sim::GoodsSales>> kSold{
    {2, {798, 2000}}, {3, {1495, 500}}, {5, {1250, 1000}}, {8, {399, 3000}},
    {13, {2990, 1000}}, {21, {120, 4000}}, {34, {4990, 2000}}, {55, {100, 1000}}};
constexpr int kBottle = 1;
const sim::PackageSales kBottles{150, 3, 100, 2};

class NovitusSalesRegister final : public salesfaults::SerialRegisterOf<sim::Ps3000> {
public:
  explicit NovitusSalesRegister(bool fastSalesRead = false) : m_fastSalesRead(fastSalesRead) {}

  Sales sales() const override {
    Sales sales;
    for (const auto& [plu, sold] : kSold) {
      const sim::GoodsSales now = reg().goodsSales(key(plu));
      sales.add('T', key(plu), {now.quantity * 10, now.value * 100});
    }
    const sim::PackageSales bottles = reg().packageSales(key(kBottle));
    sales.add('O', key(kBottle), {bottles.issued * 10000, bottles.issuedValue * 100});
    sales.add('O', key(kBottle), {-bottles.returned * 10000, -bottles.returnedValue * 100});
    return sales;
  }
  void prepare(const TestFolder& folder) override {
    SUConfig config{};
    setDefaultConfig(config);
    std::strncpy(config.port, portName().c_str(), sizeof config.port - 1);
    config.fastSalesRead = m_fastSalesRead ? 1 : 0;
    salesfaults::writeConfigFile(folder, config);
  }
  std::string model() const override { return "devbase_PS3000"; }
  bool clearsAsItReads() const override { return m_fastSalesRead; }
  std::vector<salesfaults::FaultRow> refusals() override {
    if (m_fastSalesRead) return {{"the reading with clearing refused", [this] { reg().refuseNextCommand(23, "U"); }}};
    return {{"the clearing of the goods refused", [this] { reg().refuseNextCommand(23, "U", '2'); }},
            {"the clearing of the packages refused", [this] { reg().refuseNextCommand(23, "d", '2'); }}};
  }

protected:
  void stock(sim::Ps3000& device) override {
    device.program(sim::Plu{key(kBottle), "Butelka", 50, 'Z', '0', 0x0Au, 1, "", 0, {}});
    device.sellPackage(key(kBottle), kBottles);
    for (const auto& [plu, sold] : kSold) {
      device.program(sim::Plu{key(plu), "Towar " + std::to_string(plu), 100, 'A', '3', 0x08u, 1, "", 0, {}});
      device.sell(key(plu), sold);
    }
  }

private:
  bool m_fastSalesRead;
};

DOB_SALES_FAULT_TABLE(NovitusSalesFaults, EverySaleReachesTheHostOnceWhateverFailsInTheRead, NovitusSalesRegister());

// Read and cleared in one pass: the register clears each record as the computer acknowledges it.
DOB_SALES_FAULT_TABLE(NovitusFastReadFaults, TheFastReadHandsEverySaleOverOnceToo, NovitusSalesRegister(true));

}  // namespace
}  // namespace plugnovitus
