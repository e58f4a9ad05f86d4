// The simulated registers of the whole-road sales tables: each configures device 1 of the store on its register,
// sells a period of sales of a given number of lines (the same each time, added to its counters), knows what such a
// period sold by the host's codes and reads what the register still holds. `Base` is the table's fixture (a
// RegisterRoad).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "host/tests/salesroad.h"
#include "simulators/common/silentline.h"
#include "simulators/common/simulator.h"
#include "simulators/elcom/euro.h"
#include "simulators/elzab/register.h"
#include "simulators/novitus/ps3000.h"
#include "simulators/sharp/era227p.h"

namespace dob::host::testing {

// A sales road on a register: the hooks each register fills.
class RegisterRoad : public SalesRoad {
 protected:
  // The register's own: the device configured on it, a period of sales of `lines` lines (the same each time, added to
  // its counters), what such a period sold by the host's codes, and what it still holds.
  virtual void prepareRegister() = 0;
  virtual void sellPeriod(int lines) = 0;
  virtual SalesByCode periodSales(int lines) const = 0;
  virtual SalesByCode remaining() = 0;
};

// Line `n` of a period: its code (as the register names it) and its sales, the same every period.
inline Sold lineSales(int line) { return {100 + line % 900, 1000 * (1 + line % 3)}; }

inline SalesByCode periodOf(int lines) {
  SalesByCode sales;
  for (int line = 1; line <= lines; ++line) sales[std::to_string(line)] = lineSales(line);
  return sales;
}

// A register simulated on a pseudo-terminal that COM1 stands for.
template <class Base, class Device>
class SerialRegister : public Base {
 protected:
  void prepareRegister() override {
    device_ = newDevice();
    simulator_ = std::make_unique<dob::sim::Simulator>(*device_);
    simulator_->start();
    this->usePort("COM1", simulator_->portName());
    configureDevice();
  }
  // Device 1 of the store, on COM1, its data folder `data` (the test's data when empty).
  void configureDevice(const std::filesystem::path& data = {}) {
    this->configure(model(), {"--vat-map", "1:1,2:2,3:3", "--group-map", "1:1:0", "--price-map", "1:1"}, data);
  }
  void TearDown() override {
    if (simulator_) simulator_->stop();
  }
  virtual std::string model() const = 0;
  virtual std::unique_ptr<Device> newDevice() const { return std::make_unique<Device>(); }
  SalesByCode periodSales(int lines) const override { return periodOf(lines); }
  Device& device() { return *device_; }
  dob::sim::Simulator& simulator() { return *simulator_; }

 private:
  std::unique_ptr<Device> device_;
  std::unique_ptr<dob::sim::Simulator> simulator_;
};

// A Novitus PS3000. The goods are not programmed: the register counts the sales of any code (five digits).
template <class Base>
class NovitusRegister : public SerialRegister<Base, dob::sim::novitus::Ps3000> {
 protected:
  std::string model() const override { return "Novitus PS3000|Dobmar"; }
  static std::string key(int line) {
    const std::string digits = std::to_string(line);
    return std::string(digits.size() < 5 ? 5 - digits.size() : 0, '0') + digits;
  }
  void sellPeriod(int lines) override {
    for (int line = 1; line <= lines; ++line) {
      this->device().sell(key(line), {lineSales(line).value, lineSales(line).quantity});
    }
  }
  SalesByCode remaining() override {
    SalesByCode left;
    for (int line = 1; line <= 5000; ++line) {
      const auto counters = this->device().goodsSales(key(line));
      if (counters != dob::sim::novitus::GoodsSales{}) left[std::to_string(line)] = {counters.value, counters.quantity};
    }
    return left;
  }
};

// A Sharp ER-A227P, its goods sold by PLU code.
template <class Base>
class SharpRegister : public SerialRegister<Base, dob::sim::sharp::EraA227p> {
 protected:
  std::string model() const override { return "Sharp ER-A227P|Dobmar"; }
  void sellPeriod(int lines) override {
    for (int line = 1; line <= lines; ++line) {
      const auto code = dob::sim::sharp::pluCode(static_cast<uint32_t>(line));
      this->device().sell(code, {lineSales(line).value, lineSales(line).quantity});
    }
  }
  SalesByCode remaining() override {
    SalesByCode left;
    for (int line = 1; line <= 5000; ++line) {
      const auto counters = this->device().goodsSales(dob::sim::sharp::pluCode(static_cast<uint32_t>(line)));
      if (counters != dob::sim::sharp::GoodsSales{}) left[std::to_string(line)] = {counters.value, counters.quantity};
    }
    return left;
  }
};

// An Elcom Euro 500 T10 (10,000 PLUs).
template <class Base>
class ElcomRegister : public SerialRegister<Base, dob::sim::elcom::EuroRegister> {
 protected:
  std::string model() const override { return "Elcom Euro 500 T10|Dobmar"; }
  std::unique_ptr<dob::sim::elcom::EuroRegister> newDevice() const override {
    return std::make_unique<dob::sim::elcom::EuroRegister>(2, 1);
  }
  void sellPeriod(int lines) override {
    for (int line = 1; line <= lines; ++line) {
      this->device().sell(static_cast<uint16_t>(line), {static_cast<double>(lineSales(line).value),
                                                          static_cast<uint32_t>(lineSales(line).quantity)});
    }
  }
  SalesByCode remaining() override {
    SalesByCode left;
    for (int line = 1; line <= 5000; ++line) {
      const auto counters = this->device().sales(static_cast<uint16_t>(line));
      if (counters.quantity != 0 || counters.value != 0)
        left[std::to_string(line)] = {static_cast<int64_t>(counters.value), counters.quantity};
    }
    return left;
  }
};

// An Elzab register through the WinIP stand-in, which keeps the simulated register in the data folder; COM1 stands
// for a silent line of the test's own.
template <class Base>
class ElzabRegister : public Base {
 protected:
  void prepareRegister() override {
    line_ = std::make_unique<dob::sim::SilentLine>();
    this->usePort("COM1", line_->path());
    this->configure("Elzab|Dobmar", {"--vat-map", "0:1,1:2,2:3", "--unit-map", "0:1,1:2", "--price-map", "1:1"});
    std::filesystem::create_directories(this->dataFolder());
    ASSERT_TRUE(dob::sim::elzab::writeRegister(this->dataFolder(), dob::sim::elzab::ElzabRegister{}));
  }
  void sellPeriod(int lines) override {
    auto device = dob::sim::elzab::readRegister(this->dataFolder());
    ASSERT_TRUE(device);
    for (int line = 1; line <= lines; ++line) {
      auto& goods = device->goods[static_cast<uint32_t>(line)];
      if (goods.name.empty()) {
        goods.name = "Towar " + std::to_string(line);
        goods.price = 100;
      }
      device->sell(static_cast<uint32_t>(line), lineSales(line).quantity, lineSales(line).value);
    }
    ASSERT_TRUE(dob::sim::elzab::writeRegister(this->dataFolder(), *device));
  }
  SalesByCode periodSales(int lines) const override { return periodOf(lines); }
  SalesByCode remaining() override {
    SalesByCode left;
    const auto device = dob::sim::elzab::readRegister(this->dataFolder());
    EXPECT_TRUE(device);
    if (!device) return left;
    for (const auto& [plu, goods] : device->goods) {
      if (goods.hasSales()) left[std::to_string(plu)] = {goods.sold.value, goods.sold.quantity};
    }
    return left;
  }

 private:
  std::unique_ptr<dob::sim::SilentLine> line_;
};

}  // namespace dob::host::testing
