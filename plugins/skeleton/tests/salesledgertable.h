// The ledger rows of a register's sales read: two reads through the device program with something between them that
// amounts alone cannot see through, and what the host takes over both.
//
//   - The register's own report of the kinds it clears so (packages), run between the reads as the first read asked,
//     then as much, less or more sold: the second read hands over everything sold since, whole; where its counters
//     hold at least what went over before, a warning names what would repeat had the report not run.
//   - No report between the reads: the counters go over whole again and the warning names the repeated part.
//   - A clearing whose answer and every later one were lost (the line went dead; the register cleared or not),
//     then as much, less or more sold: the second read hands over what is certainly new, and what the register may
//     still hold from the first read is kept back and named in a warning; the host's sales and that warning add up
//     to what was sold, never more.
//   - The ledger deleted, damaged or of another register: the second read hands over what the register holds and
//     names in a warning every line it cannot check, never silently twice.
//
// The rows run in kLedgerParts parts (DOB_SALES_LEDGER_ROWS), a sample of them where DOB_FAULT_TABLE is "sample".
#pragma once

#include <gtest/gtest.h>

#include "plugins/skeleton/tests/salesfaulttable.h"

namespace salesledger {

// What the rows need of a register beside the fault table's.
class LedgerHooks {
public:
  virtual ~LedgerHooks() = default;
  // The register sells its table's sales once more, every line at `percent` of the table's amounts.
  virtual void sellAgain(int percent) = 0;
  // At the next clearing the register clears (`clears`) or not, and from then on hears and answers nothing.
  virtual void goDeafAtClearing(bool clears) = 0;
  virtual void hearAgain() = 0;
};

constexpr int kLedgerParts = 3;

// Part `part` of `parts` of the rows, each named on failure.
void runLedgerRows(salesfaults::SalesRegister& reg, LedgerHooks& hooks, int part = 0, int parts = 1);

// A test `suite.name` that runs the rows of the register made by the expression that follows, in kLedgerParts
// parts: suite.name/0 to /2 under the prefix "Part". The register implements both interfaces.
#define DOB_SALES_LEDGER_ROWS(suite, name, ...)                                               \
  class suite : public ::testing::TestWithParam<int> {};                                      \
  TEST_P(suite, name) {                                                                       \
    auto reg = __VA_ARGS__;                                                                   \
    ::salesledger::runLedgerRows(reg, reg, GetParam(), ::salesledger::kLedgerParts);          \
  }                                                                                           \
  INSTANTIATE_TEST_SUITE_P(Part, suite, ::testing::Range(0, ::salesledger::kLedgerParts))

}  // namespace salesledger
