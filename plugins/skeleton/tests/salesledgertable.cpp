/*
 * Builds the ledger rows as a list of named closures over one register and its hooks, then runs
 * only the rows that belong to one part. Each row resets the register for a fresh TestFolder and
 * makes a first read. Between reads it disturbs one thing: the register's own report, more sales,
 * a clearing lost while the line is deaf, or a ledger file removed, overwritten or copied from
 * another folder. A second read follows, and the row checks what went over and which warning names
 * which lines. The closures capture reg, hooks and byReport by reference, so they run before
 * runLedgerRows returns.
 */
#include "plugins/skeleton/tests/salesledgertable.h"

#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "devbase/tests/testfolder.h"
#include "framework/currency/currency.h"
#include "platform/text/format.h"
#include "plugins/skeleton/saleshandover.h"

namespace salesledger {

namespace {

using salesfaults::Run;
using salesfaults::Sales;

// One named case; when salesfaults::sampleOnly() is true, only rows with `sampled` set run.
struct Row {
  std::string name;
  std::function<void()> run;
  bool sampled = false;  // run in the sample too
};

// A run that did not take the sales yields an empty Sales, so a refused read compares equal to
// nothing handed over.
Sales handed(const Run& run) { return run.taken() ? Sales::fromResults(run.results) : Sales(); }

Run read(salesfaults::SalesRegister& reg, const TestFolder& folder) {
  return salesfaults::runOperation(reg, folder, salesfaults::kSalesRead);
}

// What `after` holds beyond `before`, line by line (counters only grow between clearings).
Sales growth(const Sales& after, const Sales& before) {
  Sales grown;
  for (const auto& [key, amount] : after.lines()) {
    const auto was = before.lines().find(key);
    const salesfaults::Amount old = was == before.lines().end() ? salesfaults::Amount{} : was->second;
    // A key is split into the kind letter at index 0 and the name between its first two and last
    // two characters. A line missing from `before` counts from zero, and lines only in `before`
    // are dropped. For example, quantity 5 after against 3 before gives 2.
    grown.add(key[0], key.substr(2, key.size() - 4), {amount.quantity - old.quantity, amount.value - old.value});
  }
  return grown;
}

// The part of a warning's text before its list of lines.
std::string before(const std::string& text) { return text.substr(0, text.find('\x01')); }

// The format is filled with \x01 where the list of lines goes and cut there, leaving only its
// fixed opening, so a warning matches whatever lines it lists.
std::string keptBackStart() { return before(dob::text::format(dob::plugin::kSalesKeptBackText, "\x01")); }

std::string mayRepeatStart(char kind) {
  // Kind 'O' picks one word and any other kind the other; the same word fills both kind slots of
  // the format.
  const char* kinds = kind == 'O' ? "opakowa\xf1" : "towar\xf3w";
  return before(dob::text::format(dob::plugin::kSalesMayRepeatText, kinds, "\x01", kinds));
}

std::string uncheckedStart(const char* why) {
  return before(dob::text::format(dob::plugin::kSalesUncheckedText, why, "\x01"));
}

// The run's message that begins with `start`, or nothing.
std::string messageStarting(const Run& run, const std::string& start) {
  for (const std::string& message : run.messages) {
    // This is a prefix comparison where the first matching message wins; with no match the result
    // is empty, which expectNamed reports as a missing warning.
    if (message.compare(0, start.size(), start) == 0) return message;
  }
  return {};
}

// Every line of `lines` is named in `message` ("towar 2: ilość 2, wartość 7.98").
void expectNamed(const std::string& message, const Sales& lines, const std::string& what) {
  // An empty message means the warning was not found; the ASSERT leaves only this helper, and the
  // calling row goes on with its other checks.
  ASSERT_FALSE(message.empty()) << what << ": no such warning";
  for (const auto& [key, amount] : lines.lines()) {
    // Builds the exact text expected for one line, with amounts rendered from raw currency units
    // by GetString(-1), and requires it as a substring of the warning.
    const std::string item = std::string(key[0] == 'O' ? "opakowanie " : "towar ") + key.substr(2, key.size() - 4) +
                             ": ilo\x9c\xe6 " + CUfCurrency::FromRaw(amount.quantity).GetString(-1) +
                             ", warto\x9c\xe6 " + CUfCurrency::FromRaw(amount.value).GetString(-1);
    EXPECT_NE(message.find(item), std::string::npos) << what << ": " << item << " not named in: " << message;
  }
}

// Status type, quoted status text and every message; traced on failures so a failing row shows the
// read's whole outcome.
std::string described(const Run& run) {
  std::string text = run.statusType + " \"" + run.statusText + "\"; messages:";
  for (const std::string& message : run.messages) text += " [" + message + "]";
  return text;
}

}  // namespace

void runLedgerRows(salesfaults::SalesRegister& reg, LedgerHooks& hooks, int part, int parts) {
  // Kinds the register clears through its own report, one letter each; when empty, every row that
  // needs such a report is left out.
  const std::string byReport = reg.clearedByReport();
  std::vector<Row> rows;
  // A fresh register's first read in `folder`, which must hand its sales over.
  const auto firstRead = [&reg](const TestFolder& folder) {
    reg.reset(folder);
    const Run first = read(reg, folder);
    EXPECT_TRUE(first.taken()) << described(first);
    return first;
  };
  // A first read (of a register reset for `folder`) whose clearing is lost for good, the register clearing or not;
  // then the line works again.
  const auto unsettledRead = [&reg, &hooks](const TestFolder& folder, bool clears) {
    // The hook is set before the read, so that read's clearing is the one lost; the line is
    // restored afterwards so the row's second read reaches the register. The first read must end
    // with status "W".
    hooks.goDeafAtClearing(clears);
    const Run first = read(reg, folder);
    EXPECT_EQ(first.statusType, "W") << described(first);
    reg.restore(false);
    hooks.hearAgain();
    return first;
  };

  // The register's own report between the reads, then as much, less or more sold.
  for (const int percent : {100, 50, 200}) {
    // With no report kinds, none of the three percentages gets a row, so the loop stops at once.
    if (byReport.empty()) break;
    rows.push_back({"the register's report between the reads, then " + std::to_string(percent) + "% sold again",
                    [&, percent] {
                      TestFolder folder;
                      reg.reset(folder);
                      const Sales original = reg.sales();
                      const Run first = read(reg, folder);
                      ASSERT_EQ(handed(first), original) << described(first);
                      // The row stops if the report cannot run, since every later check assumes it
                      // ran.
                      ASSERT_TRUE(reg.runOwnReport());
                      hooks.sellAgain(percent);
                      const Sales since = reg.sales();
                      const Run second = read(reg, folder);
                      SCOPED_TRACE("second read: " + described(second));
                      EXPECT_EQ(handed(second), since) << "everything sold since the first read goes over whole";
                      // After the second read only the report kinds remain on the register; every
                      // other line was cleared by that read.
                      EXPECT_EQ(reg.sales(), since.onlyKinds(byReport));
                      for (const char kind : byReport) {
                        const std::string warning = messageStarting(second, mayRepeatStart(kind));
                        // At 100% or 200% a counter reaches at least what the first read handed
                        // over, so the warning must name those lines. At 50% a counter is below
                        // the ledger, which proves the report cleared, so no warning.
                        if (percent >= 100) {
                          expectNamed(warning, handed(first).onlyKinds(std::string(1, kind)), "may repeat");
                        } else {
                          EXPECT_EQ(warning, "") << "a counter below the ledger: the report ran for sure";
                        }
                      }
                    },
                    percent == 100});
  }
  if (!byReport.empty()) {
    rows.push_back({"no report between the reads, as much sold again", [&] {
                      TestFolder folder;
                      const Run first = firstRead(folder);
                      hooks.sellAgain(100);
                      // Snapshot taken before the second read, which clears the counters it hands
                      // over.
                      const Sales counters = reg.sales();
                      const Run second = read(reg, folder);
                      SCOPED_TRACE("second read: " + described(second));
                      EXPECT_EQ(handed(second), counters) << "the counters go over whole";
                      for (const char kind : byReport) {
                        expectNamed(messageStarting(second, mayRepeatStart(kind)),
                                    handed(first).onlyKinds(std::string(1, kind)), "may repeat");
                      }
                    },
                    true});
  }

  // A clearing lost for good (the line dead from its command on), the register cleared or not, then sales again.
  struct Unsettled {
    bool clears;
    int percent;
  };
  // Three cases where the register cleared, at 100, 50 and 200 percent, and one at 50 percent
  // where it kept its sales.
  for (const Unsettled u : {Unsettled{true, 100}, Unsettled{true, 50}, Unsettled{true, 200}, Unsettled{false, 50}}) {
    rows.push_back(
        {std::string("a clearing unsettled, the register ") + (u.clears ? "cleared" : "kept its sales") + ", then " +
             std::to_string(u.percent) + "% sold again",
         [&, u] {
           TestFolder folder;
           reg.reset(folder);
           const Sales original = reg.sales();
           const Run first = unsettledRead(folder, u.clears);
           ASSERT_EQ(handed(first), original);
           if (!byReport.empty()) reg.runOwnReport();  // as the first read asked
           const Sales held = reg.sales();
           hooks.sellAgain(u.percent);
           // Only the growth since `held` counts as sold again. For example, a counter holding 3
           // that reads 6 after selling gives 3.
           const Sales since = growth(reg.sales(), held);
           const Run second = read(reg, folder);
           SCOPED_TRACE("second read: " + described(second));
           ASSERT_TRUE(second.taken());
           // Report kinds are left out of both sides, so only the other kinds are compared in this
           // row.
           const Sales goods = handed(second).withoutKinds(byReport);
           const Sales firstGoods = handed(first).withoutKinds(byReport);
           const std::string warning = messageStarting(second, keptBackStart());
           if (!u.clears) {
             EXPECT_EQ(goods, since.withoutKinds(byReport)) << "the register kept them: each sale once";
             expectNamed(warning, firstGoods, "kept back");
           } else if (u.percent >= 100) {
             EXPECT_EQ(goods.plus(firstGoods), since.withoutKinds(byReport))
                 << "what went over and what the warning names add up to what was sold";
             expectNamed(warning, firstGoods, "kept back");
           } else {
             EXPECT_EQ(goods, since.withoutKinds(byReport)) << "a counter below the ledger: cleared for sure";
             EXPECT_EQ(warning, "");
           }
           // Whichever branch ran, the second read leaves no sales of non-report kinds on the
           // register.
           EXPECT_TRUE(reg.sales().withoutKinds(byReport).empty());
         },
         u.clears && u.percent == 100});
  }

  // The ledger deleted, damaged or of another register.
  if (!byReport.empty()) {
    rows.push_back({"the ledger deleted after a read", [&] {
                      TestFolder folder;
                      firstRead(folder);
                      // Without the ledger, only the report kinds, which the register still holds,
                      // must be named as unchecked.
                      std::filesystem::remove(folder / dob::plugin::kLedgerFile);
                      const Sales counters = reg.sales();
                      const Run second = read(reg, folder);
                      SCOPED_TRACE("second read: " + described(second));
                      EXPECT_EQ(handed(second), counters);
                      expectNamed(messageStarting(second, uncheckedStart(dob::plugin::kLedgerMissingText)),
                                  counters.onlyKinds(byReport), "unchecked");
                    }});
  }
  // Runs whether or not the register has report kinds, and is sampled.
  rows.push_back({"the ledger damaged after a read", [&] {
                    TestFolder folder;
                    firstRead(folder);
                    // Overwrites the ledger with content the read must set aside; the set-aside
                    // file is later expected to hold exactly these bytes.
                    folder.write(dob::plugin::kLedgerFile, "obroty przekazane 2\n\x1a\x1a\n");
                    hooks.sellAgain(100);
                    const Sales counters = reg.sales();
                    const Run second = read(reg, folder);
                    SCOPED_TRACE("second read: " + described(second));
                    EXPECT_EQ(handed(second), counters);
                    expectNamed(messageStarting(second, uncheckedStart(dob::plugin::kLedgerSetAsideText)), counters,
                                "unchecked");
                    EXPECT_EQ(folder.read(dob::plugin::kLedgerSetAsideFile), "obroty przekazane 2\n\x1a\x1a\n");
                  },
                  true});
  // The ledger comes from an unsettled read in `folder` where the register kept its sales; read
  // against `other`, it must keep nothing back and name every line as unchecked.
  rows.push_back({"the ledger of another data folder", [&] {
                    TestFolder folder;
                    reg.reset(folder);
                    unsettledRead(folder, false);
                    TestFolder other;
                    other.write(dob::plugin::kLedgerFile, folder.read(dob::plugin::kLedgerFile));
                    const Sales counters = reg.sales();
                    const Run second = read(reg, other);
                    SCOPED_TRACE("second read: " + described(second));
                    EXPECT_EQ(handed(second), counters) << "nothing kept back against another register's ledger";
                    expectNamed(messageStarting(second, uncheckedStart(dob::plugin::kLedgerSetAsideText)), counters,
                                "unchecked");
                  }});
  rows.push_back({"the ledger damaged after an unsettled clearing, the register kept its sales", [&] {
                    TestFolder folder;
                    reg.reset(folder);
                    const Sales original = reg.sales();
                    unsettledRead(folder, false);
                    // An unreadable ledger replaces the one the unsettled read left behind.
                    folder.write(dob::plugin::kLedgerFile, "?");
                    const Run second = read(reg, folder);
                    SCOPED_TRACE("second read: " + described(second));
                    // The goods go over a second time, each named: the user takes them out of the document.
                    EXPECT_EQ(handed(second).withoutKinds(byReport), original.withoutKinds(byReport));
                    expectNamed(messageStarting(second, uncheckedStart(dob::plugin::kLedgerSetAsideText)),
                                original.withoutKinds(byReport), "unchecked");
                  }});

  // Rows are dealt round-robin: part 0 of 3 runs indices 0, 3, 6 and so on. A part index at or
  // beyond the row count runs nothing.
  for (size_t index = static_cast<size_t>(part); index < rows.size(); index += static_cast<size_t>(parts)) {
    if (salesfaults::sampleOnly() && !rows[index].sampled) continue;
    // The row name is attached to every failure inside the row, including those raised in helpers.
    SCOPED_TRACE(rows[index].name);
    rows[index].run();
  }
}

}  // namespace salesledger
