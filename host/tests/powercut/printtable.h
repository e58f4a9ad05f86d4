// The power-cut table of a printer road: a receipt printed cleanly (logged) gives the frames of a receipt; then, for
// each of them (a sample unless DOB_KILL_TABLE=full), a new document is printed and the power goes right after that
// frame (the printer acts on it), the files are made what the disk holds after the cut, and the user prints the same
// document again. Every row must end with the printer holding the document's receipt exactly once and the retry
// answered "registered", truly (or, for a printer that cannot tell, that it cannot tell). The documents of a table have numbers of one length, so that their receipts take the
// same frames.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "host/commands.h"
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
};

inline void runPrintPowerCutTable(const PrintRoad& road) {
  const char* table = std::getenv("DOB_KILL_TABLE");
  const bool full = table != nullptr && std::string(table) == "full";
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
  const char* trace = std::getenv("DOB_KILL_TABLE_TRACE");
  const bool traced = trace != nullptr && std::string(trace) == "1";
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
    const std::string file = road.document(documentNumber);
    powerCut.begin();
    {
      const CutAt cut = PowerCut::cutAfterFrameNumber(index);
      const auto cutting = powerCut.environment(&cut);
      road.print(file);
    }
    ASSERT_TRUE(powerCut.cut()) << "the print did not come to the cut";
    for (const std::string& frame : traced ? powerCut.frames() : std::vector<std::string>{})
      std::cout << "[power cut]   wrote " << toHex(frame.data(), frame.size()) << std::endl;
    road.settle();
    std::string error;
    ASSERT_TRUE(powerCut.rebuild(keptOfATestFolder(), error)) << error;
    const auto again = road.print(file);
    const bool registered = again.out.find("Dokument zarejestrowany fiskalnie: tak") != std::string::npos;
    const bool undetermined = !road.undetermined.empty() && again.out.find(road.undetermined) != std::string::npos;
    EXPECT_TRUE(registered || undetermined) << again.out << again.err;
    if (registered) {
      EXPECT_EQ(again.status, dob::host::kExitOk) << again.out << again.err;
    }
    EXPECT_EQ(road.registered(documentNumber), 1u) << again.out;
    if (::testing::Test::HasFatalFailure()) return;
  }
}

}  // namespace dob::powercut
