// The sales read of a POSNET register through the stand-in libraries under one fault at every call (the skeleton's
// fault table): each sale reaches the host once. The goods and the package statistics are cleared one after the
// other, only once the result file holding the sales was closed: the row whose result file fails to close guards
// that.
#include <gtest/gtest.h>

#include <algorithm>

#include "plugins/skeleton/configfile.h"
#include "plugins/skeleton/saleshandover.h"
#include "plugins/skeleton/suconfig.h"
#include "plugins/skeleton/tests/salesfaulttable.h"
#include "plugins/posnet/libposnet.h"
#include "simulators/posnet/register.h"
#include "simulators/posnet/session.h"

namespace plugposnet {
namespace {

namespace sim = dob::sim::posnet;
using salesfaults::Sales;

// Two packages with issues and returns, and eight goods at PLUs 1, 3, 5 up to 15, each sold as
// quantity 3000 for value three times its price.
sim::PosnetRegister registerWithPackageSales() {
  sim::PosnetRegister reg;
  reg.programPackage(sim::packageRecord(1, "Butelka", 50));
  reg.programPackage(sim::packageRecord(2, "Skrzynka", 1000));
  reg.issuePackage(1, 6000, 300);
  reg.returnPackage(1, 2000, 100);
  reg.returnPackage(2, 1000, 1000);
  uint32_t plu = 1;
  for (const int64_t price : {349, 450, 2990, 125, 399, 1990, 250, 4990}) {
    reg.programGoods(sim::goodsRecord(plu, "Towar " + std::to_string(plu), price));
    reg.sell(plu, 3000, 3 * price);
    plu += 2;
  }
  return reg;
}

// Reads the expected sales back from the saved register state, writes an Ethernet configuration,
// and lists the calls the fault rows can hit.
class PosnetSalesRegister final : public salesfaults::LibrarySalesRegister {
public:
  Sales sales() const override {
    Sales sales;
    std::string error;
    // Reads the state file the register left in the folder, so the result shows what remains
    // uncleared after a run.
    const std::optional<sim::PosnetRegister> reg = sim::PosnetRegister::load(folder().read(sim::kStateFileName), error);
    EXPECT_TRUE(reg) << error;
    if (!reg) return sales;
    for (const auto& [plu, goods] : reg->goods()) {
      // Quantities are multiplied by 10 and values by 100 to the scale Sales compares; a value of
      // 1047 becomes 104700.
      sales.add('T', std::to_string(plu), {goods.soldQuantity * 10, goods.soldValue * 100});
    }
    for (const auto& [plu, package] : reg->packages()) {
      // Each package gives two entries, the issue and the negated return: package 1 gives 6000/300
      // and -2000/-100.
      sales.add('O', std::to_string(plu), {package.issuedQuantity * 10, package.issuedValue * 100});
      sales.add('O', std::to_string(plu), {-package.returnedQuantity * 10, -package.returnedValue * 100});
    }
    return sales;
  }
  void prepare(const TestFolder& folder) override {
    SUConfig config{};
    setDefaultConfig(config);
    config.connectionType = kConnectionEthernet;
    salesfaults::writeConfigFile(folder, config);
  }
  std::string model() const override { return "devbase_NEO"; }
  std::vector<salesfaults::FaultRow> refusals() override {
    // Each row scripts the register to answer one clearing command with status 4307F1.
    return {{"the clearing of the goods statistics refused",
             [this] { folder().write(sim::kScriptFileName, "POSS_PLUStatClearAll 1 4307F1\n"); }},
            {"the clearing of the package statistics refused",
             [this] { folder().write(sim::kScriptFileName, "POSS_PackStatClearAll 1 4307F1\n"); }}};
  }

  // The commands of the journal (and the opening of the device), which the stand-in's faults reach.
  std::vector<std::string> calls(const TestFolder& folder) const override {
    std::vector<std::string> functions;
    const std::string journal = folder.read(sim::kJournalFileName);
    // Every newline-ended journal line is cut at its first '('; only POSS_ commands and
    // POS_OpenDevice are kept, and a last line without a newline is not read.
    for (size_t start = 0, end; (end = journal.find('\n', start)) != std::string::npos; start = end + 1) {
      const std::string function = journal.substr(start, journal.find('(', start) - start);
      if (function.rfind("POSS_", 0) == 0 || function == "POS_OpenDevice") functions.push_back(function);
    }
    return functions;
  }

protected:
  // Each run starts from a freshly built register state.
  void stock(const TestFolder& folder) override { folder.write(sim::kStateFileName, registerWithPackageSales().save()); }
  std::string faultFile() const override { return sim::kFaultFileName; }
  // The statuses the table uses for a reply that does not come and for a connection that is cut.
  uint32_t lostStatus() const override { return POSNET_STATUS_TIMEOUT; }
  uint32_t cutStatus() const override { return POSNET_STATUS_NO_DEVICE; }
};

// Runs one fault at each call of the read and checks that every sale reaches the host exactly
// once.
DOB_SALES_FAULT_TABLE(PosnetSalesFaultTable, EverySaleReachesTheHostOnceWhateverFailsInTheRead, PosnetSalesRegister());

TEST(PosnetSalesFaults, TheStatisticsAreClearedOnlyOnceTheResultFileClosed) {
  PosnetSalesRegister reg;
  TestFolder folder;
  // The expected sales come from a fresh register in a separate folder, taken before any run.
  const Sales before = [&] {
    TestFolder scratch;
    reg.reset(scratch);
    return reg.sales();
  }();
  const salesfaults::Run run = salesfaults::runWithResultFileFailing(reg, folder);
  EXPECT_EQ(run.statusType, "E");
  // The error names the result file, followed by the skeleton's text saying the sales were kept.
  EXPECT_EQ(run.statusText, std::string("B\xb3\xb9" "d zapisu pliku PROG_KOM.XML. ") + dob::plugin::kSalesKeptText);
  EXPECT_EQ(reg.sales(), before);
  const std::vector<std::string> calls = reg.calls(folder);
  // Neither clearing command appears in the journal, so a result file that fails to close leaves
  // the statistics untouched.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "POSS_PLUStatClearAll"), 0);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "POSS_PackStatClearAll"), 0);
}

}  // namespace
}  // namespace plugposnet
