// How a register's sales reach the host: in this read or in the next one, never in both, never in neither.
//
// A plug-in that reads sales and clears the register's counters runs one SalesHandover:
//   1. add() every line it read (nothing goes to the result file yet); a read that fails ends with failed().
//   2. writeResults(): the lines are compared with what earlier reads handed over while the register kept it (the
//      ledger, below), what is new goes into the result file, and the file is closed. The register is cleared only
//      after that succeeded.
//   3. Each clearing step reports its outcome for the kinds of sales it clears ('T' goods, 'O' packages):
//      cleared(), refused() (the register said no: its sales stay), or lost() (no answer: the register may have
//      cleared or not). A lost step is settled by asking the register's counters again (askAgain, then recheck()):
//      a line the register still holds stayed there, any other was cleared.
//   4. finish() hands over exactly what left the register (lines it kept are taken out of the result file again),
//      writes the final status (one wording per outcome, below) and the ledger.
//
// Final status of a read:
//   "OK" kSalesClearedText                  everything handed over was cleared;
//   "I"  kSalesClearedText + the kind note  the same, with sales the register clears only by its own report;
//   "I"  failure + kSalesPartlyClearedText  part was cleared and handed over, the rest stays in the register;
//   "W"  failure + kSalesClearingUnknown... the register could not be asked after a lost clearing: the sales are
//                                           handed over, the user checks the register, the ledger guards the next read;
//   "E"  failure + kSalesKeptText           nothing handed over: every sale stays in the register.
//
// The ledger (kLedgerFile in the data folder) holds the lines handed over that the register may still hold: those
// of a clearing that could not be settled, and those of a kind the register clears only by its own report. The
// next read compares the register's counters with it, kind by kind: when the register holds at least every line
// of a kind, those were not cleared and only what was added since is handed over (the report says so); otherwise
// the register was cleared in between and its counters are handed over whole.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "devbase/records.h"

namespace dob::plugin {

extern const char* const kSalesClearedText;       // "Liczniki sprzedaży w kasie zostały wyzerowane"
extern const char* const kSalesKeptText;          // "Liczniki sprzedaży nie zostały wyzerowane - sprzedaż pozostaje w kasie"
extern const char* const kSalesPartlyClearedText;  // "Nie wszystkie liczniki ... sprzedaż %s pozostaje w kasie"
extern const char* const kSalesClearingUnknownText;  // "Nie można ustalić, czy liczniki sprzedaży zostały wyzerowane"
extern const char* const kSalesHandedUncheckedText;  // what a read adds to it: the sales were handed over, check...
extern const char* const kSalesClearedByReportText;  // sales of a kind the register clears by its own report
extern const char* const kSalesHandedBeforeText;     // the register still held sales handed over before
extern const char* const kSalesClearedSinceText;     // sales handed over unchecked were cleared since
extern const char* const kSalesClearedNotWrittenText;  // cleared as read, the result file not written
extern const char* const kSalesKindsKeptText;          // "Sprzedaż %s z niewyzerowanych liczników nie została ..."
// A message of a read that broke off after some lines had come ("I").
extern const char* const kSalesIncompleteText;
// The ledger of the data folder.
extern const char* const kLedgerFile;  // "obroty_przekazane.txt"

// One line's identity: its kind, its code and whether it counts down (returns: negative quantity or value).
struct SalesKey {
  char kind = 'T';
  std::string id;
  bool negative = false;
  auto operator<=>(const SalesKey&) const = default;
};

struct SalesAmount {
  int64_t quantity = 0;  // raw money units (ten-thousandths)
  int64_t value = 0;
  bool operator==(const SalesAmount&) const = default;
};

// Sales counters by line, summed.
class SalesCounters {
public:
  SalesCounters() = default;
  explicit SalesCounters(const std::vector<CTowar>& lines);
  void add(const CTowar& line);
  void add(const SalesKey& key, SalesAmount amount);
  // Whether the counters hold at least `amount` under `key` (in magnitude, quantity and value).
  bool holds(const SalesKey& key, SalesAmount amount) const;
  // Whether they hold anything of a kind.
  bool holdsKind(char kind) const;
  const std::map<SalesKey, SalesAmount>& entries() const { return m_entries; }

private:
  std::map<SalesKey, SalesAmount> m_entries;
};

SalesKey salesKeyOf(const CTowar& line);

// Asks a register's counters again after a lost answer: the plug-in's `readCounters` on the link as it is, and
// when that fails, once more after `reopen` (a new link; may be empty). The failure of the lost answer and of the
// first try are cleared first, so that the steps can run. The counters, or nullopt when the register could not be
// asked (its error then stands).
std::optional<std::vector<CTowar>> askAgain(const std::function<int(std::vector<CTowar>&)>& readCounters,
                                            const std::function<int()>& reopen);

class SalesHandover {
public:
  enum class Purpose { read, clearOnly };
  // `folder`: the data folder, where the result file (progKom's) and the ledger lie; the current folder when empty.
  explicit SalesHandover(Purpose purpose = Purpose::read, std::filesystem::path folder = {});

  // Lines of `kind` are never cleared by the plug-in: the register clears them by a report of its own. They are
  // handed over and remembered in the ledger, so the next read hands over only what was added since; `note`, the
  // register's own word on it, goes to the report as information when such lines are handed over.
  void clearedOnlyByReport(char kind, std::string note);

  void add(const CTowar& line);
  const std::vector<CTowar>& lines() const { return m_lines; }
  // The register cleared the lines as it sent them (a read that clears in one pass): a result file that cannot be
  // written then loses them, and the status says so instead of keeping them in the register.
  void clearedByReading() { m_clearedByReading = true; }
  // How the result file is closed (progKom's Close unless a test gives another).
  void closeResultsWith(std::function<int()> close) { m_closeResults = std::move(close); }

  // Writes what is to be handed over into the result file and closes it. 0, or the error (the status then says
  // that nothing was handed over; the caller must not clear).
  int writeResults();

  // Outcome of one clearing step for the kinds it clears ("T", "O", "TO"). The failure is the text of the error
  // that stands when none is given.
  void cleared(std::string_view kinds);
  void refused(std::string_view kinds, std::optional<std::string> failure = std::nullopt);
  void lost(std::string_view kinds, std::optional<std::string> failure = std::nullopt);
  // Outcomes of single lines (of a kind, by code, returns included) that a step knows while its kind as a whole
  // is lost: a register that clears record by record as the computer acknowledges them has cleared the records it
  // went on from, and has not cleared those it never sent. They take the place of the kind's outcome.
  void clearedLine(char kind, const std::string& id);
  void keptLine(char kind, const std::string& id);
  bool clearingLost() const;
  // The register's counters after a lost step: a line of a lost kind that they still hold stayed in the register,
  // any other was cleared (for a clearing alone: a lost kind with nothing left was cleared).
  void recheck(const std::vector<CTowar>& counters);

  // The final status, the result file without what the register kept, the ledger. Returns GetErrorNum().
  int finish();
  // The read failed before its sales were handed over: nothing is handed over, nothing cleared, the ledger stays.
  // Status "E" with the failure (the error that stands when none is given). Returns GetErrorNum().
  int failed(std::optional<std::string> failure = std::nullopt);

private:
  enum class Outcome { none, cleared, refused, lost, stayed };
  struct Handed {
    CTowar line;            // as read (the register's whole counter)
    SalesAmount previous;   // handed over by an earlier read and still held
    SalesAmount amount;     // handed over now
  };

  struct Verdict {
    std::set<char> clearedKinds;
    bool unsettled = false;  // a lost step that could not be settled
    bool kept = false;       // a kind refused, not cleared, or no step at all
  };

  void setOutcome(std::string_view kinds, Outcome outcome, std::optional<std::string> failure);
  Verdict clearingVerdict() const;
  int clearingStatus(const Verdict& verdict, bool reportNotes);
  Outcome outcomeOf(char kind) const;
  bool reportKind(char kind) const;
  int finishClearing();
  void loadLedger();
  void saveLedger(const std::vector<std::pair<SalesKey, std::pair<SalesAmount, char>>>& entries);
  bool rewriteResults(const std::vector<CTowar>& lines);

  std::filesystem::path ledgerPath() const;

  Purpose m_purpose;
  std::filesystem::path m_folder;
  std::function<int()> m_closeResults;
  std::vector<CTowar> m_lines;
  std::map<char, std::string> m_reportKinds;  // kind -> the register's note
  std::map<char, Outcome> m_outcomes;
  std::map<std::pair<char, std::string>, Outcome> m_lineOutcomes;
  std::string m_failure;  // of the first step that did not clear
  std::optional<SalesCounters> m_recheck;
  // The ledger as read: amount and reason ('U' unsettled clearing, 'R' cleared by the register's report).
  std::map<SalesKey, std::pair<SalesAmount, char>> m_ledger;
  std::vector<Handed> m_handed;
  bool m_resultsWritten = false;
  bool m_clearedByReading = false;
};

}  // namespace dob::plugin
