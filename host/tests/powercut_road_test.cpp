// Power-cut tables of a sales read with clearing, end to end: dobhost, the real program, reads the sales of a
// simulated register through the cash-register driver server and the device program, and the power goes at a frame
// the device program writes to the register (the register acts on it: it clears, or goes on to the next record).
// Every process of the road ends at that moment and the files are what a disk holds after a power cut: each as of
// its last sync (host/tests/powercut). The register keeps what it did. Then the user's next read runs: every row must
// end with each sale of the register in the host's files exactly once, the register cleared, one document for the
// sales and the next read's answer true.
//
// A clean read of the same period, logged, gives the frames; a row cuts after one of them. By default a table runs a
// sample of its frames (the first of each kind, the middle and the last) on a register of a few dozen lines;
// DOB_KILL_TABLE=full cuts after every frame on a register of 300 lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/commands.h"
#include "host/tests/powercut/powercut.h"
#include "host/tests/powercut/records.h"
#include "host/tests/runcaptured.h"
#include "host/tests/salesregisters.h"
#include "host/tests/salesroad.h"
#include "host/tests/testutil.h"

namespace dob::host {
namespace {

using dob::powercut::CutAt;
using dob::powercut::PowerCut;
using testing::Outcome;
using testing::SalesByCode;

bool traced() {
  const char* trace = std::getenv("DOB_KILL_TABLE_TRACE");
  return trace != nullptr && std::string(trace) == "1";
}

bool fullTable() {
  const char* table = std::getenv("DOB_KILL_TABLE");
  return table != nullptr && std::string(table) == "full";
}

// The rows of a sample: the first frame of each kind, the middle one and the last one, in order.
std::vector<size_t> sampleOf(const std::vector<size_t>& rows, const std::vector<std::string>& frames) {
  std::set<size_t> chosen;
  std::set<std::string> kinds;
  for (size_t row : rows) {
    if (kinds.insert(frames[row]).second) chosen.insert(row);
  }
  chosen.insert(rows[rows.size() / 2]);
  chosen.insert(rows.back());
  return {chosen.begin(), chosen.end()};
}

class SalesPowerCutTable : public testing::RegisterRoad {
 protected:
  // Waits until the register has taken every byte written to it.
  virtual void settle() = 0;
  // The frames a row cuts after: every frame but a lone control byte.
  virtual bool cutsAfter(const std::string& frame) const { return frame.size() > 1; }

  void SetUp() override {
    SalesRoad::SetUp();
    if (HasFatalFailure()) return;
    powerCut_ = std::make_unique<PowerCut>(std::vector<std::filesystem::path>{folder.path()});
    prepareRegister();
  }

  // A clean read, logged, then a row for each frame of the sample (every frame with DOB_KILL_TABLE=full).
  void runTable(int sampleLines) {
    const bool full = fullTable();
    const int lines = full ? 300 : sampleLines;
    sellPeriod(lines);
    powerCut_->begin();
    Outcome clean;
    {
      const auto logged = powerCut_->environment();
      clean = read();
    }
    ASSERT_EQ(clean.status, kExitOk) << clean.out << clean.err;
    ASSERT_EQ(stored(), periodSales(lines));
    for (const CutAt& cut : cuts(powerCut_->frames(), full)) {
      cutRow(cut, lines);
      if (HasFatalFailure()) return;
    }
  }

  // The cuts of the table, from the frames of a clean read: after each frame a row cuts after (a sample of them
  // unless `full`).
  virtual std::vector<CutAt> cuts(const std::vector<std::string>& frames, bool full) {
    std::vector<size_t> rows;
    for (size_t index = 0; index < frames.size(); ++index) {
      if (cutsAfter(frames[index])) rows.push_back(index);
    }
    EXPECT_FALSE(rows.empty()) << "a clean read wrote " << frames.size() << " frames, none a row cuts after";
    std::vector<CutAt> result;
    if (rows.empty()) return result;
    for (size_t index : full ? rows : sampleOf(rows, frames)) result.push_back(PowerCut::cutAfter(frames, index));
    return result;
  }

  void cutRow(const CutAt& cut, int lines) {
    std::ostringstream name;
    if (cut.step.empty()) {
      name << "the power cut after writing " << cut.occurrence << " of the frame "
           << dob::powercut::toHex(cut.frame.data(), std::min<size_t>(cut.frame.size(), 24));
    } else {
      name << "the power cut at " << cut.step;
    }
    SCOPED_TRACE(name.str());
    if (traced()) std::cout << "[power cut] " << name.str() << std::endl;
    const SalesByCode sold = periodSales(lines);
    const SalesByCode before = stored();
    const int documentsBefore = storedDocuments();
    sellPeriod(lines);
    powerCut_->begin();
    {
      const auto cutting = powerCut_->environment(&cut);
      read();
    }
    ASSERT_TRUE(powerCut_->cut()) << "the read did not come to the cut";
    waitForTheDevice();
    settle();
    std::string error;
    std::set<std::string> kept = dob::powercut::keptOfATestFolder();
    kept.merge(devicesOwnFiles());
    ASSERT_TRUE(powerCut_->rebuild(kept, error)) << error;

    const Outcome next = read();
    EXPECT_EQ(next.status, kExitOk) << next.out << next.err;
    EXPECT_EQ(testing::added(stored(), before), sold) << next.out;
    EXPECT_EQ(remaining(), SalesByCode{}) << next.out;
    EXPECT_EQ(storedDocuments() - documentsBefore, 1) << next.out;
  }

  // Files of the test's folder that are the device's own, kept as the device left them.
  virtual std::set<std::string> devicesOwnFiles() const { return {}; }

 private:
  std::unique_ptr<PowerCut> powerCut_;
};

template <class Register>
class SerialPowerCutTable : public Register {
 protected:
  void settle() override { EXPECT_TRUE(this->simulator().waitUntilReceived(std::chrono::milliseconds(10000))); }
};

using NovitusPowerCut = SerialPowerCutTable<testing::NovitusRegister<SalesPowerCutTable>>;
using SharpPowerCut = SerialPowerCutTable<testing::SharpRegister<SalesPowerCutTable>>;
using ElcomPowerCut = SerialPowerCutTable<testing::ElcomRegister<SalesPowerCutTable>>;

// The fast read ("Szybki odbiór sprzedaży"): the register clears each record as the device program acknowledges
// it, so every acknowledgement is a row.
class NovitusFastReadPowerCut : public NovitusPowerCut {
 protected:
  void prepareRegister() override {
    NovitusPowerCut::prepareRegister();
    const Outcome set = operation("plugin-config", {"--set", "1003=1"});
    ASSERT_EQ(set.status, kExitOk) << set.out << set.err;
  }
  bool cutsAfter(const std::string& frame) const override { return frame == "\x06"; }
};

// The ordinary read with a sale rung up between the read of the counters and their clearing run: the clearing run
// hands it over, so its line in the sales clearing journal must be on the disk before the clearing goes on.
class NovitusSaleBeforeTheClearPowerCut : public NovitusPowerCut {
 protected:
  void sellPeriod(int lines) override {
    NovitusPowerCut::sellPeriod(lines);
    device().sellOnNextCommand("U", '2', key(lines + 1), {testing::lineSales(lines + 1).value,
                                                         testing::lineSales(lines + 1).quantity});
  }
  SalesByCode periodSales(int lines) const override { return testing::periodOf(lines + 1); }
  // Every acknowledgement of the clearing run too.
  bool cutsAfter(const std::string&) const override { return true; }
};

// An Elzab register through the maker's library: the period's close is a call of the library, not a frame; the
// cut comes right after the register closed it.
class ElzabPowerCut : public testing::ElzabRegister<SalesPowerCutTable> {
 protected:
  void settle() override {}
  std::set<std::string> devicesOwnFiles() const override {
    std::set<std::string> files;
    for (const char* name : {dob::sim::elzab::kStateFile, dob::sim::elzab::kScriptFile, dob::sim::elzab::kJournalFile,
                             dob::sim::elzab::kFaultFile})
      files.insert("data/1/" + std::string(name));
    return files;
  }
  std::vector<CutAt> cuts(const std::vector<std::string>&, bool) override {
    return {{"", 0, "plugin:period-closed"}};
  }
};

TEST_F(NovitusFastReadPowerCut, EverySaleOnceAfterACutAtEachAcknowledgement) {
  runTable(30);
}
TEST_F(NovitusPowerCut, EverySaleOnceAfterACutAtEachCommandOfTheRead) { runTable(30); }
TEST_F(NovitusSaleBeforeTheClearPowerCut, TheSaleBetweenTheReadAndTheClearOnceAfterACutAtEachFrame) {
  runTable(30);
}
TEST_F(SharpPowerCut, EverySaleOnceAfterACutAtEachCommandOfTheRead) { runTable(30); }
TEST_F(ElcomPowerCut, EverySaleOnceAfterACutAtEachCommandOfTheRead) { runTable(30); }
TEST_F(ElzabPowerCut, EverySaleOnceAfterACutWhenThePeriodClosed) { runTable(30); }

}  // namespace
}  // namespace dob::host
