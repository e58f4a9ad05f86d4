// The power-cut tables of a printer road. After a frame: a receipt printed cleanly (logged) gives the frames of a
// receipt; then, for each of them (a sample unless DOB_KILL_TABLE=full), a new document is printed and the power goes
// right after that frame (the printer acts on it). At a step: a new document is printed and the power goes at one of
// the road's own steps (a fault point of the host or the driver, such as the receipt journal's and the host's
// ledger's writes). Then the files are made what the disk holds after the cut, and the user prints the same document
// again. Every row must end with the printer holding the document's receipt exactly once and the retry answered
// "registered", truly (or, for a printer that cannot tell, that it cannot tell), and with no "not registered" stored
// of a receipt the printer registered. The documents of a table have numbers of one length, so that their receipts
// take the same frames.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/commands.h"
#include "host/document.h"
#include "host/tests/ledgertable.h"
#include "host/tests/powercut/powercut.h"
#include "host/tests/powercut/records.h"
#include "host/tests/runcaptured.h"

namespace dob::powercut {

struct PrintRoad {
  std::filesystem::path folder;                                        // the test's folder, all of it watched
  std::function<std::string(const std::string& number)> document;      // writes a document, returns its file
  std::function<dob::host::testing::Outcome(const std::string& file)> print;
  std::function<size_t(const std::string& number)> registered;         // the printer's receipts of the document
  std::function<void()> settle;                                        // the printer has taken every byte
  // What a retry says when the printer cannot tell whether it registered the receipt (a printer that keeps no count
  // of receipts, after a cut between its taking the payment and the journal learning it): then the receipt must
  // not be printed again. Empty: the printer always can tell.
  std::string undetermined;
  size_t sampleRows = 6;
  // The user's first steps for a new device, as README.md leads (configure, and what else the printer's family
  // needs), for the tables of a new device's first receipt.
  std::function<void()> newDevice;
};

// The answers the host stored of the document `number` on device 1 (its wydruki.csv), in order: true for "tak".
using dob::host::testing::storedAnswersOf;

// One row: the document `number` printed with the power cut at `cut`, the files made what the disk holds after it,
// and the document printed again. The printer holds its receipt once, the retry said "registered" (or, for a printer
// that cannot tell, that it cannot tell), and no answer stored of it says "not registered". `newDevice`: the road is
// forgotten first and the device made anew by `road.newDevice`, logged, so that the document is its first.
inline void cutPrintRow(const PrintRoad& road, PowerCut& powerCut, const CutAt& cut, const std::string& number,
                        bool traced, bool newDevice = false) {
  if (newDevice) forgetTheRoad(road.folder);
  const std::string file = road.document(number);
  powerCut.begin();
  if (newDevice) {
    const auto logged = powerCut.environment();
    road.newDevice();
    if (::testing::Test::HasFatalFailure()) return;
  }
  {
    const auto cutting = powerCut.environment(&cut);
    road.print(file);
  }
  ASSERT_TRUE(powerCut.cut()) << "the print did not come to the cut";
  for (const std::string& frame : traced ? powerCut.frames() : std::vector<std::string>{})
    std::cout << "[power cut]   wrote " << toHex(frame.data(), frame.size()) << std::endl;
  road.settle();
  const bool registeredByTheCutPrint = road.registered(number) != 0;
  std::string error;
  ASSERT_TRUE(powerCut.rebuild(keptOfATestFolder(), error)) << error;
  const auto again = road.print(file);
  const bool registered = again.out.find("Dokument zarejestrowany fiskalnie: tak") != std::string::npos;
  const bool undetermined = !road.undetermined.empty() && again.out.find(road.undetermined) != std::string::npos;
  EXPECT_TRUE(registered || undetermined) << again.out << again.err;
  if (registered) {
    EXPECT_EQ(again.status, dob::host::kExitOk) << again.out << again.err;
  }
  EXPECT_EQ(road.registered(number), 1u) << again.out;
  // The host's last word on the document is "registered"; an earlier "not registered" only of a print the printer
  // did not register.
  const std::vector<bool> answers = storedAnswersOf(road.folder, number);
  if (registered) {
    EXPECT_FALSE(answers.empty()) << again.out;
  }
  if (!answers.empty()) {
    EXPECT_EQ(answers.back(), registered) << again.out;
  }
  if (registeredByTheCutPrint) {
    for (const bool told : answers) EXPECT_TRUE(told) << again.out;
  }
}

inline bool tableTraced() {
  const char* trace = std::getenv("DOB_KILL_TABLE_TRACE");
  return trace != nullptr && std::string(trace) == "1";
}

inline bool fullKillTable() {
  const char* table = std::getenv("DOB_KILL_TABLE");
  return table != nullptr && std::string(table) == "full";
}

inline void runPrintPowerCutTable(const PrintRoad& road) {
  const bool full = fullKillTable();
  PowerCut powerCut({road.folder});
  powerCut.begin();
  {
    const auto logged = powerCut.environment();
    const auto clean = road.print(road.document("PA 100/2025"));
    ASSERT_EQ(clean.status, dob::host::kExitOk) << clean.out << clean.err;
  }
  ASSERT_EQ(road.registered("PA 100/2025"), 1u);
  const std::vector<std::string> frames = powerCut.frames();
  ASSERT_FALSE(frames.empty());
  const bool traced = tableTraced();
  for (size_t index = 0; traced && index < frames.size(); ++index)
    std::cout << "[power cut] frame " << index + 1 << ": " << toHex(frames[index].data(), frames[index].size()) << std::endl;
  // Every frame with DOB_KILL_TABLE=full; else frames spread over the receipt, its last one among them.
  std::set<size_t> rows;
  const size_t count = full ? frames.size() : std::min(road.sampleRows, frames.size());
  for (size_t row = 1; row <= count; ++row) rows.insert(frames.size() * row / count - 1);
  int number = 100;
  for (size_t index : rows) {
    const std::string documentNumber = "PA " + std::to_string(++number) + "/2025";
    const std::string name = "the power cut after frame " + std::to_string(index + 1) + " of " +
                             std::to_string(frames.size()) + ", document " + documentNumber;
    SCOPED_TRACE(name);
    if (traced) std::cout << "[power cut] " << name << std::endl;
    cutPrintRow(road, powerCut, PowerCut::cutAfterFrameNumber(index), documentNumber, traced);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

// The power-cut table of a printer road at its own steps (fault points, "step@N" for the Nth time): for each of
// `steps` (those `sampled` names unless DOB_KILL_TABLE=full), a new document printed with the power cut at that step,
// then printed again. `newDevice`: each row's document is the first of a device made anew (road.newDevice), with
// the log running from before its first steps, so that a folder they or the print made without a sync is lost
// with the cut.
inline void runPrintStepPowerCutTable(const PrintRoad& road, const std::vector<std::string>& steps,
                                      const std::set<std::string>& sampled, bool newDevice = false) {
  const bool full = fullKillTable();
  const bool traced = tableTraced();
  PowerCut powerCut({road.folder});
  int number = 200;
  for (const std::string& step : steps) {
    if (!full && sampled.count(step) == 0) continue;
    const std::string documentNumber = "PA " + std::to_string(++number) + "/2025";
    const std::string name = std::string(newDevice ? "a new device's first receipt, " : "") + "the power cut at " +
                             step + ", document " + documentNumber;
    SCOPED_TRACE(name);
    if (traced) std::cout << "[power cut] " << name << std::endl;
    cutPrintRow(road, powerCut, CutAt{"", 0, step}, documentNumber, traced, newDevice);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

}  // namespace dob::powercut
