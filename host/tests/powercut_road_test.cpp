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
//
// The step tables cut at the road's own steps instead (the fault points of dobhost, the driver, the device program
// and the plug-in), where no frame marks the moment. The user's next read may say that the sales wait in the data
// folder for the read after it; then that one runs too. Every row must end with what dobhost stored plus what the
// register still holds being what was sold, each sale once, and no document stored twice or without lines. By
// default a few steps a road; DOB_KILL_TABLE=full every step.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/commands.h"
#include "host/pluginsettings.h"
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

// What a read says when the sales it took from the register wait in the data folder for the next read.
const char* const kKeptForNextRead = "zostanie odczytana przy nast\xC4\x99pnej operacji odbioru sprzeda\xC5\xBCy";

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
    cutRead(cut);
    if (HasFatalFailure()) return;

    const Outcome next = read();
    EXPECT_EQ(next.status, kExitOk) << next.out << next.err;
    EXPECT_EQ(testing::added(stored(), before), sold) << next.out;
    EXPECT_EQ(remaining(), SalesByCode{}) << next.out;
    EXPECT_EQ(storedDocuments() - documentsBefore, 1) << next.out;
  }

  // A read cut at `cut`, then the files made what the disk holds after it; the register keeps what it did. `begin`:
  // the log starts with the read (else it goes on from the steps logged before it).
  void cutRead(const CutAt& cut, bool begin = true) {
    if (begin) powerCut_->begin();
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
  }

  // The table of cuts at the road's own steps (its fault points): for each step of `steps` (those `sampled` names
  // unless DOB_KILL_TABLE=full), a period of `lines` lines sold and read, the power cut at that step, then read
  // again as a user would, and once more when that read says the sales wait for the next one.
  void runStepTable(int lines, const std::set<std::string>& sampled) {
    const bool full = fullTable();
    for (const std::string& step : steps(lines)) {
      if (!full && sampled.count(step) == 0) continue;
      stepRow(step, lines);
      if (HasFatalFailure()) return;
    }
  }

  // The steps of a sales read of `lines` lines: the driver starts the device program, which reads (and clears) the
  // register; the driver keeps the copy of the sales and hands it to dobhost record by record; dobhost stores the
  // lines and the document. A step passed once per record is cut at its first, middle and last time.
  virtual std::vector<std::string> steps(int lines) const {
    std::vector<std::string> result{"process:forked", "driver:program-started", "devbase:loaded"};
    const std::vector<std::string> device = deviceSteps(lines);
    result.insert(result.end(), device.begin(), device.end());
    result.insert(result.end(), {"devbase:results-closed", "devbase:status-written", "devbase:operation-ended",
                                 "driver:program-ended", "driver:sales-kept"});
    for (const char* perRecord : {"driver:record-handed", "host:line-received"}) {
      for (const int time : {1, (lines + 1) / 2, lines}) result.push_back(perRecord + ("@" + std::to_string(time)));
    }
    result.insert(result.end(), {"host:lines-stored", "host:document-stored", "driver:document-saved"});
    return result;
  }
  // The steps of the register's plug-in between the device program's start and its results.
  virtual std::vector<std::string> deviceSteps(int) const { return {}; }
  // What of the host's sales a row judges (all of them, unless some are handed over at every read by design).
  virtual SalesByCode judged(SalesByCode sales) const { return sales; }

  void stepRow(const std::string& step, int lines) {
    const std::string name = "the power cut at " + step;
    SCOPED_TRACE(name);
    if (traced()) std::cout << "[power cut] " << name << std::endl;
    const SalesByCode sold = periodSales(lines);
    const SalesByCode before = stored();
    const std::set<std::string> documentsBefore = documentNumbers();
    sellPeriod(lines);
    cutRead({"", 0, step});
    if (HasFatalFailure()) return;
    judgeTheNextRead(sold, before, documentsBefore);
  }

  // How the user's first steps make a new device (makeDeviceAnew): as README.md leads, `configure` (which makes the
  // store and the data folder) and then `plugin-config` (which makes the device's folder in it); or `configure` and
  // the device's folder made by hand before the first operation (a user's mkdir, or another program's).
  enum class FirstSteps { readme, folderMadeByHand };

  // The table of a new device's first read at the road's own steps: for each step of `steps` (those `sampled` names
  // unless DOB_KILL_TABLE=full), every file of the road gone, the device made anew by `firstSteps` with the log
  // running from before them (so that a folder they made without a sync is lost with the cut, as on a disk), a
  // period of `lines` lines sold, the first read cut at that step (the sales folder is made by it), then read again
  // as in the step table.
  void runFirstReadTable(int lines, FirstSteps firstSteps, const std::set<std::string>& sampled) {
    const bool full = fullTable();
    for (const std::string& step : steps(lines)) {
      if (!full && sampled.count(step) == 0) continue;
      firstReadRow(step, lines, firstSteps);
      if (HasFatalFailure()) return;
    }
  }

  void firstReadRow(const std::string& step, int lines, FirstSteps firstSteps) {
    const std::string name = "a new device's first read, the power cut at " + step;
    SCOPED_TRACE(name);
    if (traced()) std::cout << "[power cut] " << name << std::endl;
    dob::powercut::forgetTheRoad(folder.path());
    powerCut_->begin();
    {
      const auto logged = powerCut_->environment();
      makeDeviceAnew(firstSteps);
    }
    if (HasFatalFailure()) return;
    const SalesByCode sold = periodSales(lines);
    sellPeriod(lines);
    cutRead({"", 0, step}, false);
    if (HasFatalFailure()) return;
    judgeTheNextRead(sold, {}, {});
  }

  // Device 1 made anew on the register as `firstSteps` says (the register's own configure).
  virtual void makeDeviceAnew(FirstSteps) { ADD_FAILURE() << "this register's table makes no new device"; }

  // The user's next read, and once more when that read says the sales wait in the data folder for the next one:
  // what dobhost stored beyond `before` and what the register still holds is `sold`, each sale once, and no
  // document is stored twice or without lines (of those beyond `documentsBefore`).
  void judgeTheNextRead(const SalesByCode& sold, const SalesByCode& before,
                        const std::set<std::string>& documentsBefore) {
    Outcome next = read();
    std::string told = next.out;
    if (next.out.find(kKeptForNextRead) != std::string::npos) {
      next = read();
      told += next.out;
    }
    EXPECT_EQ(next.status, kExitOk) << told << next.err;
    // What dobhost stored and what the register still holds is what was sold, each sale once.
    EXPECT_EQ(sum(judged(testing::added(stored(), before)), remaining()), sold) << told;
    // No document stored twice, none without lines.
    EXPECT_EQ(static_cast<size_t>(storedDocuments()), documentNumbers().size()) << told;
    const std::set<std::string> withLines = documentsWithLines();
    for (const std::string& number : documentNumbers()) {
      if (documentsBefore.count(number) == 0) {
        EXPECT_EQ(withLines.count(number), 1u) << number << "\n" << told;
      }
    }
  }

  // The numbers of the documents that lines of obroty.csv name.
  std::set<std::string> documentsWithLines() {
    const std::vector<std::string> numbers = storedColumn("obroty.csv", "Dokument");
    return {numbers.begin(), numbers.end()};
  }

  static SalesByCode sum(SalesByCode sales, const SalesByCode& more) {
    for (const auto& [code, sold] : more) {
      testing::Sold& total = sales[code];
      total.value += sold.value;
      total.quantity += sold.quantity;
    }
    return sales;
  }

  // Files of the test's folder that are the device's own, kept as the device left them.
  virtual std::set<std::string> devicesOwnFiles() const { return {}; }

  // `steps` run logged, then the files made what the disk holds after a power cut right after them.
  void powerCutAfter(const std::function<void()>& steps) {
    powerCut_->begin();
    {
      const auto logged = powerCut_->environment();
      steps();
    }
    std::string error;
    ASSERT_TRUE(powerCut_->rebuild(dob::powercut::keptOfATestFolder(), error)) << error;
  }

 private:
  std::unique_ptr<PowerCut> powerCut_;
};

template <class Register>
class SerialPowerCutTable : public Register {
 protected:
  void settle() override { EXPECT_TRUE(this->simulator().waitUntilReceived(std::chrono::milliseconds(10000))); }
};

// A Novitus register clears record by record as the device program acknowledges each one (in an ordinary read's
// clearing run, in the fast read's reading itself): the plug-in's step is passed once per record.
template <class Base>
class NovitusRecordSteps : public Base {
 protected:
  std::vector<std::string> deviceSteps(int lines) const override {
    std::vector<std::string> steps;
    for (const int time : {1, (lines + 1) / 2, lines}) steps.push_back("plugin:sales-record@" + std::to_string(time));
    return steps;
  }
};

using NovitusPowerCut = SerialPowerCutTable<NovitusRecordSteps<testing::NovitusRegister<SalesPowerCutTable>>>;

// A Novitus made anew: configured, then its plug-in's port set (README.md's first steps), or its device folder made
// by hand before its first operation.
class NovitusNewDevicePowerCut : public NovitusPowerCut {
 protected:
  void makeDeviceAnew(FirstSteps firstSteps) override {
    configureDevice();
    if (HasFatalFailure()) return;
    if (firstSteps == FirstSteps::folderMadeByHand) {
      std::filesystem::create_directories(dataFolder());
      return;
    }
    const Outcome set = operation("plugin-config", {"--set", "port=COM1"});
    ASSERT_EQ(set.status, kExitOk) << set.out << set.err;
  }
};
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

// A Sharp that hands its packaging over too (field 1009 of its settings): its packaging counters go
// over whole at every read until the register's own report clears them, so a row judges the goods alone; the
// packaging's place is beyond the codes of the period's goods.
class SharpPackagingPowerCut : public SharpPowerCut {
 protected:
  static constexpr int kPackagingPlace = 90;
  void prepareRegister() override {
    SharpPowerCut::prepareRegister();
    const Outcome set = operation("plugin-config", {"--set", "1009=1"});
    ASSERT_EQ(set.status, kExitOk) << set.out << set.err;
  }
  void sellPeriod(int lines) override {
    ASSERT_LT(lines, kPackagingPlace);
    SharpPowerCut::sellPeriod(lines);
    device().sellPackaging(kPackagingPlace, {150, 3, 0, 0});
  }
  SalesByCode judged(SalesByCode sales) const override {
    sales.erase(std::to_string(kPackagingPlace));
    return sales;
  }
  std::vector<std::string> deviceSteps(int) const override { return {"plugin:sales-cleared"}; }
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

// Cuts at the road's own steps.
TEST_F(NovitusPowerCut, EverySaleOnceAfterACutAtEachStepOfTheRoad) {
  // The first row meets a data folder the read makes.
  runStepTable(30, {"plugin:sales-record@15", "driver:sales-kept", "host:line-received@15"});
}
TEST_F(NovitusFastReadPowerCut, EverySaleOnceAfterACutAtEachStepOfTheRoad) {
  runStepTable(30, {"driver:program-started", "plugin:sales-record@15", "driver:program-ended", "host:lines-stored"});
}
TEST_F(SharpPackagingPowerCut, EveryGoodsSaleOnceAfterACutAtEachStepOfTheRoad) {
  runStepTable(30, {"plugin:sales-cleared", "devbase:results-closed", "host:document-stored"});
}

// The first read of a device made as README.md leads (configure, then plugin-config; the sales folder made by the
// read): the clearing journal, the driver's copy of the sales and the sales folder outlive a cut however new their
// folders are.
TEST_F(NovitusNewDevicePowerCut, EverySaleOnceAfterACutInTheFirstReadOfADeviceMadeAsTheReadmeLeads) {
  runFirstReadTable(40, FirstSteps::readme,
                    {"plugin:sales-record@1", "plugin:sales-record@40", "driver:sales-kept", "host:document-stored"});
}
// The same with a device folder made by hand, which no step of the road made: the driver that finds it puts it on
// the disk before its journals go into it.
TEST_F(NovitusNewDevicePowerCut, EverySaleOnceAfterACutInTheFirstReadOfADeviceWhoseFolderWasMadeByHand) {
  runFirstReadTable(40, FirstSteps::folderMadeByHand, {"plugin:sales-record@40", "driver:sales-kept"});
}
// What each first step makes is on the disk once it has ended: the data folder that configure made (two folders
// deep, so that no sync of the store's own folder carries it) and the device's folder that plugin-config made
// (where its driver keeps the plug-in's record and later the journals), each after a power cut right after its
// command.
TEST_F(NovitusNewDevicePowerCut, TheFoldersOfTheFirstStepsAreOnTheDiskOnceEachHasEnded) {
  dob::powercut::forgetTheRoad(folder.path());
  const std::filesystem::path data = folder / "dane" / "kasy";
  powerCutAfter([&] { configureDevice(data); });
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(std::filesystem::is_directory(data));
  powerCutAfter([&] {
    const Outcome set = operation("plugin-config", {"--set", "speed=9600"});
    EXPECT_EQ(set.status, kExitOk) << set.out << set.err;
  });
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(std::filesystem::is_directory(data / "1"));
  // The settings file the plug-in took is gone for good: back after the cut, it would set its fields again at the
  // device's next configuration.
  EXPECT_FALSE(std::filesystem::exists(data / "1" / kPluginSettingsFile));
}

// The settings file plugin-config hands the device's plug-in is gone for good once taken away: back after a power
// cut, it would set its fields again at the device's next configuration. Two take it away, and each stands alone on
// a road of its own: the plug-in that took it, when the power goes before dobhost could (right after the take, as
// after dobhost was killed there), and dobhost, after a plug-in that takes no settings (the test plug-in's),
// when the power goes right after the command ended.
class PluginSettingsPowerCut : public testing::SalesRoad {};

TEST_F(PluginSettingsPowerCut, TheSettingsFileIsGoneForGoodWhoeverTookItAway) {
  struct Row {
    const char* what;
    const char* model;
    const char* cutAt;  // a step of the road, or empty: the power goes once the command ended
  };
  const Row rows[] = {
      {"a plug-in that takes the settings, the power cut right after it took them", "Novitus PS3000|Dobmar",
       "plugin:settings-taken"},
      {"a plug-in that takes none, the power cut after the command", "devbase TEST|Dobmar", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    dob::powercut::forgetTheRoad(folder.path());
    configure(row.model, {});
    if (HasFatalFailure()) return;
    PowerCut power({folder.path()});
    power.begin();
    const CutAt cut{"", 0, row.cutAt};
    Outcome set;
    {
      const auto logged = power.environment(*row.cutAt != '\0' ? &cut : nullptr);
      set = operation("plugin-config", {"--set", "speed=9600"});
    }
    if (*row.cutAt != '\0') {
      ASSERT_TRUE(power.cut()) << "plugin-config did not come to the cut\n" << set.out << set.err;
      waitForTheDevice();
    } else {
      EXPECT_NE(set.err.find("the device's plug-in took no settings"), std::string::npos) << set.out << set.err;
    }
    std::string error;
    ASSERT_TRUE(power.rebuild(dob::powercut::keptOfATestFolder(), error)) << error;
    EXPECT_TRUE(std::filesystem::is_directory(dataFolder()));
    EXPECT_FALSE(std::filesystem::exists(dataFolder() / kPluginSettingsFile));
  }
}

}  // namespace
}  // namespace dob::host
