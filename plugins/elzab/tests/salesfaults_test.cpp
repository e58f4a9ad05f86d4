// The sales read of an Elzab register through the WinIP stand-in under one fault at every call (the skeleton's
// fault table): each sale reaches the host once. The register's period is closed, which clears every counter,
// only once the result file holding the sales was closed: the row whose result file fails to close guards that.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/os/registry.h"
#include "plugins/skeleton/configfile.h"
#include "plugins/skeleton/saleshandover.h"
#include "plugins/skeleton/suconfig.h"
#include "plugins/skeleton/tests/salesfaulttable.h"
#include "simulators/common/silentline.h"
#include "simulators/elzab/register.h"

namespace plugelzab {
namespace {

namespace sim = dob::sim::elzab;
using salesfaults::Sales;

constexpr uint32_t kTimeoutReceiving = 21;  // the answer did not come
constexpr uint32_t kTimeoutSending = 20;    // nothing reaches the register

sim::ElzabRegister registerWithPackageSales() {
  sim::ElzabRegister state;
  const auto goods = [](const std::string& name, int64_t price, bool package = false) {
    sim::Goods made;
    made.name = name;
    made.price = price;
    made.package = package;
    return made;
  };
  state.goods[10] = goods("Butelka", 50, true);
  state.goods[11] = goods("Skrzynka", 1200, true);
  state.sell(10, 2000, 100);
  state.takeBack(10, 1000, 50);
  state.takeBack(11, 1000, 1200);
  int plu = 1;
  for (const int64_t price : {450, 2990, 125, 399, 1990, 250, 4990, 100}) {
    state.goods[static_cast<uint32_t>(plu)] = goods("Towar " + std::to_string(plu), price);
    state.sell(static_cast<uint32_t>(plu), 2000, 2 * price);
    plu += 3;
  }
  return state;
}

// COM1 in the registry of a run (the folder's own, which the device program reads) stands for `line`.
void mapComOneIn(const TestFolder& folder, const dob::sim::SilentLine& line) {
  const char* current = std::getenv("DOBMAR_REGISTRY");
  const std::string before = current != nullptr ? current : "";
  ::setenv("DOBMAR_REGISTRY", (folder / "registry.db").c_str(), 1);
  dob::os::resetRegistryStore();
  EXPECT_TRUE(line.standFor("COM1"));
  if (before.empty()) {
    ::unsetenv("DOBMAR_REGISTRY");
  } else {
    ::setenv("DOBMAR_REGISTRY", before.c_str(), 1);
  }
}

// COM1, the port of the default configuration, stands for a silent line of the register's own: the library asks
// who holds it.
class ElzabSalesRegister final : public salesfaults::LibrarySalesRegister {
public:
  Sales sales() const override {
    Sales sales;
    const std::optional<sim::ElzabRegister> state = sim::readRegister(folder().path());
    EXPECT_TRUE(state);
    if (!state) return sales;
    for (const auto& [plu, goods] : state->goods) {
      const char kind = goods.package ? 'O' : 'T';
      sales.add(kind, std::to_string(plu), {goods.sold.quantity * 10, goods.sold.value * 100});
      sales.add(kind, std::to_string(plu), {-goods.returned.quantity * 10, -goods.returned.value * 100});
    }
    return sales;
  }
  void prepare(const TestFolder& folder) override {
    SUConfig config{};
    setDefaultConfig(config);
    salesfaults::writeConfigFile(folder, config);
    mapComOneIn(folder, m_line);
  }
  std::string model() const override { return "devbase_Elzab"; }
  std::vector<salesfaults::FaultRow> refusals() override {
    return {{"the closing of the period refused (NAK)", [this] { folder().write(sim::kScriptFile, "ZDataAkt 24\n"); }},
            {"the closing of the period refused (report mode)",
             [this] { folder().write(sim::kScriptFile, "ZDataAkt 28\n"); }}};
  }

  std::vector<std::string> calls(const TestFolder& folder) const override {
    std::vector<std::string> functions;
    const std::string journal = folder.read(sim::kJournalFile);
    for (size_t start = 0, end; (end = journal.find('\n', start)) != std::string::npos; start = end + 1) {
      functions.push_back(journal.substr(start, journal.find(' ', start) - start));
    }
    return functions;
  }

protected:
  void stock(const TestFolder& folder) override { ASSERT_TRUE(sim::writeRegister(folder.path(), registerWithPackageSales())); }
  std::string faultFile() const override { return sim::kFaultFile; }
  uint32_t lostStatus() const override { return kTimeoutReceiving; }
  uint32_t cutStatus() const override { return kTimeoutSending; }

private:
  dob::sim::SilentLine m_line;
};

DOB_SALES_FAULT_TABLE(ElzabSalesFaultTable, EverySaleReachesTheHostOnceWhateverFailsInTheRead, ElzabSalesRegister());

TEST(ElzabSalesFaults, ThePeriodIsClosedOnlyOnceTheResultFileClosed) {
  ElzabSalesRegister reg;
  TestFolder folder;
  const salesfaults::Run run = salesfaults::runWithResultFileFailing(reg, folder);
  EXPECT_EQ(run.statusType, "E");
  EXPECT_EQ(run.statusText, std::string("B\xb3\xb9" "d zapisu pliku PROG_KOM.XML. ") + dob::plugin::kSalesKeptText);
  const std::optional<sim::ElzabRegister> after = sim::readRegister(folder.path());
  ASSERT_TRUE(after);
  EXPECT_EQ(after->period, 1);
  EXPECT_EQ(reg.calls(folder), std::vector<std::string>{"OSpOpMax"});  // no ZDataAkt
  for (const auto& [plu, goods] : registerWithPackageSales().goods) {
    EXPECT_EQ(after->goods.at(plu).sold.value, goods.sold.value) << plu;
  }
}

}  // namespace
}  // namespace plugelzab
