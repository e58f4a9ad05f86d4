// The power-cut table of a printer road: a receipt printed cleanly (logged) gives the frames of a receipt; then, for
// each of them (a sample unless DOB_KILL_TABLE=full), a new document is printed and the power goes right after that
// frame (the printer acts on it), the files are made what the disk holds after the cut, and the user prints the same
// document again. Every row must end with the printer holding the document's receipt exactly once and the retry
// answered "registered", truly. The documents of a table have numbers of one length, so that their receipts take the
// same frames.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "host/commands.h"
#include "host/tests/powercut/powercut.h"
#include "host/tests/runcaptured.h"

namespace dob::powercut {

struct PrintRoad {
  std::filesystem::path folder;                                        // the test's folder, all of it watched
  std::function<std::string(const std::string& number)> document;      // writes a document, returns its file
  std::function<dob::host::testing::Outcome(const std::string& file)> print;
  std::function<size_t(const std::string& number)> registered;         // the printer's receipts of the document
  std::function<void()> settle;                                        // the printer has taken every byte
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
  // Every frame with DOB_KILL_TABLE=full; else frames spread over the receipt, its last one among them.
  std::set<size_t> rows;
  const size_t count = full ? frames.size() : std::min(road.sampleRows, frames.size());
  for (size_t row = 1; row <= count; ++row) rows.insert(frames.size() * row / count - 1);
  int number = 100;
  for (size_t index : rows) {
    const std::string documentNumber = "PA " + std::to_string(++number) + "/2025";
    SCOPED_TRACE("the power cut after frame " + std::to_string(index + 1) + " of " + std::to_string(frames.size()) +
                 ", document " + documentNumber);
    const std::string file = road.document(documentNumber);
    powerCut.begin();
    {
      const CutAt cut = PowerCut::cutAfterFrameNumber(index);
      const auto cutting = powerCut.environment(&cut);
      road.print(file);
    }
    ASSERT_TRUE(powerCut.cut()) << "the print did not come to the cut";
    road.settle();
    std::string error;
    ASSERT_TRUE(powerCut.rebuild(keptOfATestFolder(), error)) << error;
    const auto again = road.print(file);
    EXPECT_EQ(again.status, dob::host::kExitOk) << again.out << again.err;
    EXPECT_NE(again.out.find("Dokument zarejestrowany fiskalnie: tak"), std::string::npos) << again.out;
    EXPECT_EQ(road.registered(documentNumber), 1u) << again.out;
    if (::testing::Test::HasFatalFailure()) return;
  }
}

}  // namespace dob::powercut
