// The fault table of a register's sales read, shared by every plug-in that reads sales with clearing.
//
// Each row starts from a fresh register holding the same sales, injects one fault into the first sales read
// through the device program (an answer lost or late, a clearing refused, the line cut after a frame, the result
// file failing to close), restores the line and runs a second read without faults. The host takes a read's result
// file unless its status is "E". In every row:
//   - the sales the host took over both reads equal the register's sales exactly once;
//   - after the second read the register holds only what it clears by its own report (nothing of it when the user
//     ran that report after a first read that handed such sales over, as the read asked);
//   - the first read's status says what happened: "E" the register's counters are as they were; "OK" everything
//     was handed over and cleared; "I" what was handed over left the register (or is of a kind it clears by its
//     own report) and the rest stayed; "W" everything was handed over, the clearing unsettled. Its text is the
//     skeleton's wording of that outcome.
//
// The table runs in kTableParts parts, each a test of its own (DOB_SALES_FAULT_TABLE), so that ctest runs them side
// by side. Where DOB_FAULT_TABLE is "sample" (the sanitizer test presets set it) a part runs a sample of the rows
// (sampledRows): every fault on every kind of frame or call at least once, the first and the last of each fault, every
// refusal and the result file failing to close. A sanitizer finds its faults in the code a row runs, and a row of the
// same fault on another frame of the same kind runs the same code; the default preset runs every row.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "devbase/tests/testfolder.h"
#include "plugins/skeleton/configfile.h"
#include "simulators/common/device.h"
#include "simulators/common/simulator.h"

namespace salesfaults {

// Amounts in the register's smallest units: quantity in thousandths, value in hundredths.
struct Amount {
  int64_t quantity = 0;
  int64_t value = 0;
  bool operator==(const Amount&) const = default;
};

// Sales by line ("T|12|+": kind, code, '+' or '-' for returns), summed; zero lines are left out.
class Sales {
public:
  void add(char kind, const std::string& id, Amount amount);
  // From a result file (its Obrót lines).
  static Sales fromResults(const std::string& xml);
  Sales plus(const Sales& other) const;
  // Only the lines of these kinds, or all but them.
  Sales onlyKinds(const std::string& kinds) const;
  Sales withoutKinds(const std::string& kinds) const;
  // Only the lines that `other` has, or all but them.
  Sales onlyLinesOf(const Sales& other) const;
  Sales withoutLinesOf(const Sales& other) const;
  bool empty() const { return m_lines.empty(); }
  // The lines by key ("T|12|+").
  const std::map<std::string, Amount>& lines() const { return m_lines; }
  bool operator==(const Sales& other) const { return m_lines == other.m_lines; }
  std::string text() const;

private:
  void normalise();
  std::map<std::string, Amount> m_lines;
};

void PrintTo(const Sales& sales, std::ostream* out);

// One run of the device program in a data folder.
struct Run {
  std::string statusType;  // "(none)" when the report has no status
  std::string statusText;
  std::vector<std::string> messages;
  std::string results;
  bool taken() const { return statusType != "E" && statusType != "(none)"; }
};

// A fault of the first read: what to do to the fresh register before it.
struct FaultRow {
  std::string name;
  std::function<void()> inject;
  bool failClose = false;  // the result file fails to close (its last bytes cannot be written)
  bool cutsLine = false;   // the line is cut: a new one for the second read
  // For the sample: the fault ("answer lost", "line cut inside a frame") and the kind of frame or call it hits;
  // a row without a fault is always run.
  std::string fault = {};
  std::string frameKind = {};
};

// The rows a sample runs, in their order: of each fault the first and the last row and the first row on each kind of
// frame, and every row without a fault.
std::vector<FaultRow> sampledRows(std::vector<FaultRow> rows);
// True where DOB_FAULT_TABLE is "sample".
bool sampleOnly();

// What the table needs of a register.
class SalesRegister {
public:
  virtual ~SalesRegister() = default;
  // A fresh register holding the sales of the table, on a working line, for runs in `folder` (the data folder,
  // where a register behind a library stand-in lives).
  virtual void reset(const TestFolder& folder) = 0;
  // Its sales counters now.
  virtual Sales sales() const = 0;
  // What the device program needs in the data folder before a run (configuration file, the register's files).
  virtual void prepare(const TestFolder& folder) = 0;
  // The model id of the data file.
  virtual std::string model() const = 0;
  // Kinds of sales the register clears only by a report of its own ("O" for packages), which stay in it.
  virtual std::string clearedByReport() const { return {}; }
  // The user runs that report, as a read that handed such sales over asked; false where the register has none
  // (its counters of those kinds then stay).
  virtual bool runOwnReport() { return false; }
  // A register that clears the sales as it sends them (a read that clears in one pass): a result file that cannot
  // be written loses them, which the status must say; that row checks only this.
  virtual bool clearsAsItReads() const { return false; }
  // After the faulty read: the line back to working order (`lineCut`: the row cut it).
  virtual void restore(bool /*lineCut*/) {}
  // The rows of the faults of this register, from what a clean read exchanged (called after it).
  virtual std::vector<FaultRow> faultRows() = 0;
  // The refusals of each clearing step.
  virtual std::vector<FaultRow> refusals() = 0;
};

// Writes the plug-in's configuration file holding `config` into the data folder.
template <class Config>
void writeConfigFile(const TestFolder& folder, const Config& config) {
  const std::vector<uint8_t> bytes = dob::plugin::configFileContent(dob::plugin::recordBytes(config));
  folder.write(dob::plugin::kConfigFileName, std::string(bytes.begin(), bytes.end()));
}

// A register on a simulated serial line: the line's faults come from the journal of a clean read.
class SerialSalesRegister : public SalesRegister {
public:
  void reset(const TestFolder& folder) override;
  void restore(bool lineCut) override;
  std::vector<FaultRow> faultRows() override;
  dob::sim::Simulator& line() { return *m_simulator; }

protected:
  // A fresh device model holding the sales.
  virtual std::unique_ptr<dob::sim::DeviceModel> makeDevice() = 0;
  // The kind of a frame or answer, for the sample: its first four bytes with each digit read as '#' (the command and
  // the framing, without the numbers and sequence counters in it), unless the protocol says more.
  virtual std::string frameKind(const std::vector<uint8_t>& bytes) const;
  dob::sim::DeviceModel& device() { return *m_device; }
  const std::string& portName() const { return m_simulator->portName(); }

private:
  std::unique_ptr<dob::sim::DeviceModel> m_device;
  std::unique_ptr<dob::sim::Simulator> m_simulator;
};

// A serial register of the simulator's model `Device`, stocked with the table's sales by stock().
template <class Device>
class SerialRegisterOf : public SerialSalesRegister {
protected:
  // A fresh device (the model's default constructor unless a register needs more).
  virtual std::unique_ptr<Device> newDevice() { return std::make_unique<Device>(); }
  // Puts the sales (and what they need programmed) into the fresh device.
  virtual void stock(Device& device) = 0;
  // The device of the current run.
  Device& reg() const { return *m_register; }

private:
  std::unique_ptr<dob::sim::DeviceModel> makeDevice() final {
    std::unique_ptr<Device> device = newDevice();
    stock(*device);
    m_register = device.get();
    return device;
  }

  Device* m_register = nullptr;
};

// A register behind a maker's library stand-in that keeps it in the data folder: its faults are those of single
// library calls (simulators/common/faults.h, CallFaults, in the stand-in's fault file), one row per call a clean
// read made: its answer lost (carried out, the caller gets `lostStatus`) and the line cut there (neither it nor any
// later call reaches the register, each gets `cutStatus`).
class LibrarySalesRegister : public SalesRegister {
public:
  void reset(const TestFolder& folder) override;
  void restore(bool lineCut) override;
  std::vector<FaultRow> faultRows() override;

protected:
  // Writes a fresh register holding the sales into the folder.
  virtual void stock(const TestFolder& folder) = 0;
  // The calls the stand-in journaled in the folder that its faults can reach, in order (function names).
  virtual std::vector<std::string> calls(const TestFolder& folder) const = 0;
  virtual std::string faultFile() const = 0;
  virtual uint32_t lostStatus() const = 0;
  virtual uint32_t cutStatus() const = 0;
  const TestFolder& folder() const { return *m_folder; }

private:
  const TestFolder* m_folder = nullptr;
};

// The operation names.
extern const std::string kSalesRead;

// Runs the device program for `operation` in `folder` (after the register prepared it). Time-outs are shortened
// (a lost answer costs little); `fileSizeLimit` makes writes beyond it fail.
Run runOperation(SalesRegister& reg, const TestFolder& folder, const std::string& operation,
                 std::optional<uint64_t> fileSizeLimit = std::nullopt);

// A sales read in `folder` whose result file fails to close: a clean read in a folder of its own gives the file's
// size, and the device program then runs with a size limit just below it.
Run runWithResultFileFailing(SalesRegister& reg, const TestFolder& folder);

// The parts a table runs in.
constexpr int kTableParts = 4;

// The table, or part `part` of kTableParts: a clean read first, then the rows of faultRows(), refusals() and the
// result file failing to close (each part every kTableParts-th row, a sample where sampleOnly()), each checked as the
// header says. Failures name the row.
void runSalesFaultTable(SalesRegister& reg, int part = 0, int parts = 1);

// A test `suite.name` that runs the table of the register made by the expression that follows, in kTableParts
// parts: suite.name/0 to /3 under the prefix "Part".
#define DOB_SALES_FAULT_TABLE(suite, name, ...)                                                      \
  class suite : public ::testing::TestWithParam<int> {};                                             \
  TEST_P(suite, name) {                                                                              \
    auto reg = __VA_ARGS__;                                                                          \
    ::salesfaults::runSalesFaultTable(reg, GetParam(), ::salesfaults::kTableParts);                  \
  }                                                                                                  \
  INSTANTIATE_TEST_SUITE_P(Part, suite, ::testing::Range(0, ::salesfaults::kTableParts))

}  // namespace salesfaults
