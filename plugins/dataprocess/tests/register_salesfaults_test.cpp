// The sales read of the DSA 100S under one fault at every step (the skeleton's fault table), and a sales line
// changed on the line, which is a fault of the line and never data.
#include <gtest/gtest.h>

#include <cstring>

#include "plugins/dataprocess/config.h"
#include "plugins/skeleton/configfile.h"
#include "plugins/skeleton/saleshandover.h"
#include "plugins/skeleton/tests/salesfaulttable.h"
#include "simulators/dataprocess/register.h"

namespace plugdataprocess {
namespace {

namespace sim = dob::sim::dataprocess;
using salesfaults::Sales;

// PLU and counters (thousandths, hundredths).
const std::vector<std::pair<uint32_t, sim::RegisterSales>> kSold{
    {2, {2500, 1000}}, {17, {1000, 399}}, {23, {3000, 1797}}, {41, {500, 250}},
    {58, {1250, 1500}}, {64, {2000, 198}}, {77, {1000, 4999}}, {99, {750, 375}}};

class DsaSalesRegister final : public salesfaults::SerialRegisterOf<sim::Dsa100s> {
public:
  Sales sales() const override {
    Sales sales;
    for (const auto& [plu, sold] : kSold) {
      const sim::RegisterSales now = reg().sales(plu);
      sales.add('T', std::to_string(plu), {now.quantity * 10, now.value * 100});
    }
    return sales;
  }
  void prepare(const TestFolder& folder) override {
    dsa100::SUConfig config{};
    dsa100::setDefaultConfig(config);
    std::strncpy(config.line.port, portName().c_str(), sizeof config.line.port - 1);
    salesfaults::writeConfigFile(folder, config);
  }
  std::string model() const override { return "devbase_DSA100S"; }
  std::vector<salesfaults::FaultRow> refusals() override {
    return {{"the clearing refused", [this] { reg().refuseNext("3055"); }}};
  }
  sim::Dsa100s& registerModel() { return reg(); }

protected:
  std::unique_ptr<sim::Dsa100s> newDevice() override { return std::make_unique<sim::Dsa100s>(100); }
  void stock(sim::Dsa100s& device) override {
    for (const auto& [plu, sold] : kSold) device.sell(plu, sold);
  }
  // A frame's kind is its first byte and its command: the five bytes from the "V" of the command code on (before
  // them the sequence number, after them the data).
  std::string frameKind(const std::vector<uint8_t>& bytes) const override {
    const std::string frame(bytes.begin(), bytes.end());
    const size_t command = frame.find('V');
    return frame.substr(0, 1) + (command == std::string::npos ? "" : frame.substr(command, 5));
  }
};

DOB_SALES_FAULT_TABLE(DsaSalesFaultTable, EverySaleReachesTheHostOnceWhateverFailsInTheRead, DsaSalesRegister());

TEST(DsaSalesFaults, ASalesLineChangedOnTheLineFailsTheReadAndClearsNothing) {
  DsaSalesRegister reg;
  TestFolder folder;
  reg.reset(folder);
  const Sales before = reg.sales();
  // The answers of the read: the link opening (five frames, each ACK and reply), the ACK of "205100", then the
  // first sales line "V205100" "0002" quantity "000002500" value "000001000": its value 10.00 becomes 90.00.
  const size_t firstLine = 5 * 2 + 2;
  const size_t valueTens = 1 + 2 + 7 + 4 + 9 + 5;  // STX, sequence, the echo, PLU, quantity, "00000"
  reg.line().faultReply(firstLine, dob::sim::Fault::replaceByte(valueTens, '9'));
  const salesfaults::Run run = salesfaults::runOperation(reg, folder, salesfaults::kSalesRead);
  EXPECT_EQ(run.statusType, "E");
  EXPECT_EQ(run.statusText,
            std::string("Odebrano nieprawid\xb3owe dane z urz\xb9" "dzenia. ") + dob::plugin::kSalesKeptText);
  EXPECT_TRUE(Sales::fromResults(run.results).empty());
  EXPECT_EQ(reg.sales(), before);
  EXPECT_EQ(reg.registerModel().commands().back(), "205100");  // no clearing was asked for
}

}  // namespace
}  // namespace plugdataprocess
