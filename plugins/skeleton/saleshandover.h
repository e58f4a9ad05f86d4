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
//   "W"  failure + kSalesPartlyClearedText  part was cleared and handed over, the rest stays in the register (it
//                                           refused to clear it, or the clearing broke off before it);
//                                           kSalesPartlyClearedByReportText where report-cleared sales went over;
//   "W"  failure + kSalesClearingUnknown... the register could not be asked after a lost clearing: the sales are
//                                           handed over, the user checks the register, the ledger guards the next read;
//   "E"  failure + kSalesKeptText           nothing handed over: every sale stays in the register.
// Sales kept back against the ledger add kSalesKeptBackStatusText (and turn "OK" into "I"); report-cleared sales
// handed over add the kind note to every status. A clearing alone says "OK"/"I" cleared, "W" unsettled or, where
// the counters read after it still hold sales, kSalesLeftAfterClearingText, and "E" refused.
//
// The ledger (kLedgerFile in the data folder) holds the lines handed over that the register may still hold: those
// of a clearing that could not be settled ('U'), and those of a kind the register clears only by its own report
// ('R'). The next read compares the register's counters with it, kind by kind. A kind where some counter is now
// below what the ledger holds was cleared in between (counters only grow until they are cleared): its counters go
// over whole. Where every counter of a kind holds at least what the ledger holds, amounts cannot tell "kept" from
// "cleared and sold again", and nothing is dropped silently:
//   'R' the counters go over whole, with a warning naming what the ledger held (it repeats when the user did not
//       run the register's report, which every such read asks for at once);
//   'U' what the ledger held is kept back, and a warning names it (it is new when the register did clear).
// The ledger names the register it belongs to (the model, the data folder, the plug-in's own identity); one that is
// damaged or of another register is set aside and reported, and a read without one where an earlier read made one
// (its trace, kLedgerTraceFile, stays beside it) names the sales of report-cleared kinds it hands over as possibly
// repeated; a data folder's first read has nothing to compare with and names nothing.
#pragma once

#include <chrono>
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
#include "platform/os/clock.h"

namespace dob::plugin {

extern const char* const kSalesClearedText;       // "Liczniki sprzedaży w kasie zostały wyzerowane"
extern const char* const kSalesKeptText;          // "Liczniki sprzedaży nie zostały wyzerowane - sprzedaż pozostaje w kasie"
extern const char* const kSalesPartlyClearedText;  // "Nie wszystkie liczniki ... sprzedaż %s pozostaje w kasie"
// The same where sales of a kind the register clears by its own report went over: "... sprzedaż %s z ..."
extern const char* const kSalesPartlyClearedByReportText;
extern const char* const kSalesClearingUnknownText;  // "Nie można ustalić, czy liczniki sprzedaży zostały wyzerowane"
extern const char* const kSalesHandedUncheckedText;  // what a read adds to it: the sales were handed over, check...
extern const char* const kSalesClearedByReportText;  // sales of a kind the register clears by its own report
extern const char* const kSalesClearedSinceText;     // sales handed over unchecked were cleared since
extern const char* const kSalesClearedNotWrittenText;  // cleared as read, the result file not written
extern const char* const kSalesKindsKeptText;          // "Sprzedaż %s z niewyzerowanych liczników nie została ..."
// Where the ledger cannot tell whether what the register holds was handed over before (warnings, each with a
// list of lines: kind, code, quantity and value).
extern const char* const kSalesKeptBackText;       // 'U': not handed over, may be new: "... %s. ..."
extern const char* const kSalesMayRepeatText;      // 'R': handed over whole, may repeat: "... %s ... %s ... %s"
extern const char* const kSalesUncheckedText;      // no usable ledger: "%s - ... : %s"
extern const char* const kLedgerMissingText;       // the first part of kSalesUncheckedText: the ledger deleted
extern const char* const kLedgerSetAsideText;      // ... with one damaged or of another register
// What the status adds when something was kept back.
extern const char* const kSalesKeptBackStatusText;
// A clearing alone after which the counters still hold sales ("W"): "... %s: %s".
extern const char* const kSalesLeftAfterClearingText;
// A line whose amounts leave the range of money (a counter of 64 bits summed past it): "... %s %s ...".
extern const char* const kSalesOutOfRangeText;
// A message of a read that broke off after some lines had come ("I").
extern const char* const kSalesIncompleteText;
// The information line naming the moment a clearing that tells nothing of what it took cannot show: "Kasa zeruje
// liczniki sprzedaży, nie podając, co wyzerowała: sprzedaż zarejestrowana w kasie między %s a %s ..." with the two
// times ("12:00:01.120").
extern const char* const kBlindMomentText;
// The ledger of the data folder, and where one that cannot be used is set aside.
extern const char* const kLedgerFile;          // "obroty_przekazane.txt"
extern const char* const kLedgerSetAsideFile;  // "obroty_przekazane_pominiety.txt"
extern const char* const kLedgerTraceFile;     // "obroty_przekazane_byly.txt": a ledger was made in this folder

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

// Sales counters by line, summed. A sum beyond 64 bits (or the least 64-bit amount, which has no magnitude) is not
// taken: the counters are then marked overflowed and that line keeps what it held.
class SalesCounters {
public:
  SalesCounters() = default;
  explicit SalesCounters(const std::vector<CTowar>& lines);
  void add(const CTowar& line);
  // False when the amount cannot be added (see above).
  bool add(const SalesKey& key, SalesAmount amount);
  // Whether the counters hold at least `amount` under `key`: each part of the same sign and at least as large.
  bool holds(const SalesKey& key, SalesAmount amount) const;
  // Whether they hold anything of a kind.
  bool holdsKind(char kind) const;
  bool overflowed() const { return m_overflowed; }
  const std::map<SalesKey, SalesAmount>& entries() const { return m_entries; }

private:
  std::map<SalesKey, SalesAmount> m_entries;
  bool m_overflowed = false;
};

SalesKey salesKeyOf(const CTowar& line);

// Asks a register's counters again after a lost answer: the plug-in's `readCounters` on the link as it is, and
// when that fails, once more after `reopen` (a new link; may be empty). The failure of the lost answer and of the
// first try are cleared first, so that the steps can run. The counters, or nullopt when the register could not be
// asked (its error then stands).
std::optional<std::vector<CTowar>> askAgain(const std::function<int(std::vector<CTowar>&)>& readCounters,
                                            const std::function<int()>& reopen);

// Before a plug-in clears anything: an earlier read that ended before its report may have left sales cleared in the
// register and not handed over (its lines still pending in the sales clearing journal, devbase/salesjournal.h). The
// register's counters, read without clearing, tell what that read cleared from what this run is about to clear.
// `counters`: the counters this run has read; `readCounters`: reads them, and is called only when the journal waits
// to be settled. 0, or the error that stands (of the reading or of the journal's file): nothing may be cleared then.
int settleEarlierRead(const std::vector<CTowar>& counters);
int settleEarlierRead(const std::function<int(std::vector<CTowar>&)>& readCounters);

// Sales a register took between the read of its counters and their clearing, which the clearing takes with the
// rest: what `after` (the counters as the clearing took them, or as read again just before it) holds beyond `read`
// (the lines the read handed over), code by code, where the counter grew.
std::vector<CTowar> salesSinceRead(const std::vector<CTowar>& read, const std::vector<CTowar>& after);
// Hands `more` (sales that left the register with a clearing beyond what its read handed over, journaled before the
// clearing) over as well: added to the closed result file and said ("I"). Returns GetErrorNum(); when the file
// cannot be written the status says that they wait in the sales clearing journal for the next read.
int handOverSalesSinceRead(const std::vector<CTowar>& more);
// Lines for a message: "towar 2: ilość 1, wartość 3.99; ..." (at most 10 named, then their count).
std::string salesLineList(const std::vector<CTowar>& lines);

// A clearing step after a read as the plug-in knows it: the register confirmed it (`cleared`), or its answer did not
// come (`lost`); `after`: the counters asked again after it (none when not asked or when they could not be read).
// Neither cleared nor lost: refused, nothing was cleared.
struct ClearingStep {
  bool cleared = false;
  bool lost = false;
  std::optional<std::vector<CTowar>> after;
};

class SalesHandover;

// For a register whose clearing clears whatever its counters hold when it comes and tells nothing of what that was:
// the counters read once more just before it give the sales the register took since the read.
class SalesSinceReadCheck {
public:
  // What follows a check after which sales that grew since the read had to be journaled (a write that waits on the
  // disk): `readAgain` reads the counters again, up to kChecks reads in all, so that the last read is followed by the
  // clearing alone; `clear` leaves the clearing to the caller at once, for a register that asks for a pause before
  // the clearing anyway (the writing then falls within the pause, countersAnsweredAt()).
  enum class AfterJournal { readAgain, clear };
  static constexpr int kChecks = 3;

  // Reads again (`readCounters`) the counters the clearing clears and journals those that grew since `read` as they
  // stand, so that a read that ends before its report hands them over with the next read when the register cleared
  // them. Each read that answers tells `handover` when the last read of the counters began (the start of the moment
  // the clearing cannot show). A check that cannot be read leaves the counters as last read: the clearing goes on as
  // after them. 0, or the journal's error (nothing may be cleared then).
  int check(SalesHandover& handover, const std::vector<CTowar>& read,
            const std::function<int(std::vector<CTowar>&)>& readCounters,
            AfterJournal afterJournal = AfterJournal::readAgain);
  // When the last read of the check ended (answered or not), on the process clock: a register's pause before the
  // clearing counts from it.
  dob::os::Clock::TimePoint countersAnsweredAt() const { return m_answeredAt; }
  // For a register whose clearing sends the counters it clears before it clears them (on the computer's last
  // acknowledgement): `read` is what the read handed over; each line of the clearing as it comes goes to counted(),
  // which journals it as it stands where it grew since the read - before the next frame is taken, so before the
  // acknowledgement that makes the register clear. 0, or the journal's error (the clearing must then not be
  // acknowledged to its end). handOver() then hands over what the clearing took beyond the read.
  void expect(const std::vector<CTowar>& read);
  int counted(const CTowar& line);
  // After the clearing (and the hand-over's finish()): what grew goes over where the register cleared it (confirmed,
  // or no longer held by the counters asked again); where that cannot be told, a warning names it as possibly
  // cleared. Nothing after a refused clearing. Returns GetErrorNum().
  int handOver(const ClearingStep& step);

private:
  // Journals the counters of `keys` that grew since the read and are not journaled as they stand, telling `wrote`
  // whether it wrote; 0 or the journal's error.
  int journalGrowth(const std::vector<SalesKey>& keys, bool* wrote);

  std::vector<CTowar> m_read;
  std::vector<CTowar> m_now;
  SalesCounters m_readCounters;
  SalesCounters m_nowCounters;
  std::map<SalesKey, SalesAmount> m_journaled;  // what grew, as journaled last
  dob::os::Clock::TimePoint m_answeredAt{};
};

class SalesHandover {
public:
  enum class Purpose { read, clearOnly };
  // `folder`: the data folder, where the result file (progKom's) and the ledger lie; the current folder when empty.
  explicit SalesHandover(Purpose purpose = Purpose::read, std::filesystem::path folder = {});

  // Lines of `kind` are never cleared by the plug-in: the register clears them by a report of its own. They are
  // handed over whole and remembered in the ledger, so that the next read can name what may repeat; `note`, the
  // register's own word on it, goes to the report as information when such lines are handed over.
  void clearedOnlyByReport(char kind, std::string note);
  // The register cannot read and clear in one step: its clearing clears whatever the counters hold when it comes
  // and tells nothing of what that was, so a sale rung up at the register between the start of the last read of the
  // counters (this object's construction, or countersReadFrom) and the clearing's answer is cleared and handed over
  // by no read. finish() of a read whose clearing went out (cleared, or its answer lost) names that moment in one
  // information line with its two times and what to do (kBlindMomentText); it leaves the status as it is.
  void clearingTellsNothing() { m_clearingTellsNothing = true; }
  // The counters the clearing clears were read again, from `start` on (a check just before the clearing).
  void countersReadFrom(std::chrono::system_clock::time_point start) { m_countersReadFrom = start; }
  // What tells this register from another of the same model in the same data folder, beside the model (the
  // register number of a protocol that has one); the ledger belongs to it.
  void identifyRegister(std::string identity) { m_registerIdentity = std::move(identity); }

  void add(const CTowar& line);
  const std::vector<CTowar>& lines() const { return m_lines; }
  // The register cleared the lines as it sent them (a read that clears in one pass): a result file that cannot be
  // written then loses them, and the status says so instead of keeping them in the register.
  void clearedByReading() { m_clearedByReading = true; }
  // A register that clears each record as it sends it calls this before the first record: what the ledger says the
  // host already holds of a counter is told to the sales clearing journal at once, so that a read that ends while it
  // reads journals the records it cleared less that (writeResults tells the journal exactly what it keeps back).
  void journalWhatTheHostHolds();
  // How the result file is closed (progKom's Close unless a test gives another).
  void closeResultsWith(std::function<int()> close) { m_closeResults = std::move(close); }

  // Writes what is to be handed over into the result file and closes it. 0, or the error (the status then says
  // that nothing was handed over; the caller must not clear). Lines whose sums leave the range of money are
  // refused here: nothing is handed over and nothing cleared.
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
  // The register's counters read after a step: a line of a lost or cleared kind that they still hold stayed in
  // the register, any other was cleared (for a clearing alone: a kind with nothing left was cleared, a kind with
  // something left was cleared only in part). Counters that overflowed settle nothing.
  void recheck(const std::vector<CTowar>& counters);

  // The final status, the result file without what the register kept, the ledger. Returns GetErrorNum().
  int finish();
  // The read failed before its sales were handed over: nothing is handed over, nothing cleared, the ledger stays.
  // Status "E" with the failure (the error that stands when none is given). Returns GetErrorNum().
  int failed(std::optional<std::string> failure = std::nullopt);

private:
  enum class Outcome { none, cleared, refused, lost, stayed };
  enum class Fate { cleared, kept, unsettled, byReport };
  // What the ledger file was when read.
  enum class LedgerState { absent, read, setAside };
  struct LedgerEntry {
    SalesAmount amount;
    char reason = 'U';  // 'U' unsettled clearing, 'R' cleared by the register's report
    bool operator==(const LedgerEntry&) const = default;
  };
  using Ledger = std::map<SalesKey, LedgerEntry>;
  struct Handed {
    CTowar line;            // as read (the register's whole counter)
    SalesAmount keptBack;   // held back: the ledger's amount of an unsettled clearing the register may still hold
    SalesAmount amount;     // handed over now
  };
  struct Verdict {
    std::set<char> clearedKinds;
    std::set<char> partlyKinds;  // a clearing alone that left something
    bool unsettled = false;      // a lost step that could not be settled
    bool kept = false;           // a kind refused, not cleared, or no step at all
  };

  void setOutcome(std::string_view kinds, Outcome outcome, std::optional<std::string> failure);
  Verdict clearingVerdict() const;
  int finishRead();
  int recordBlindMoment();
  void nameBlindMoment() const;
  int clearingStatus(const Verdict& verdict, bool reportNotes, const std::string& addition = {});
  Outcome outcomeOf(char kind) const;
  std::string byReportSentences() const;
  Fate fateOf(const Handed& handed) const;
  bool reportKind(char kind) const;
  int finishClearing();
  int refuseOutOfRange(const SalesKey& key);
  void forgetWhatAnEarlierReadCleared();
  void compareWithLedger();
  bool mayHoldLedger(const SalesKey& key) const;
  void warnOfRepeats(const std::vector<Fate>& fates);
  void loadLedger();
  void setLedgerAside(const std::string& why);
  std::string ledgerIdentity() const;
  void saveLedger(const Ledger& entries);
  void leaveLedgerTrace();
  bool rewriteResults(const std::vector<CTowar>& lines);

  std::filesystem::path ledgerPath() const;
  std::filesystem::path dataFolder() const;

  Purpose m_purpose;
  std::filesystem::path m_folder;
  std::function<int()> m_closeResults;
  std::vector<CTowar> m_lines;
  std::map<char, std::string> m_reportKinds;  // kind -> the register's note
  std::string m_registerIdentity;
  std::map<char, Outcome> m_outcomes;
  std::map<std::pair<char, std::string>, Outcome> m_lineOutcomes;
  std::string m_failure;  // of the first step that did not clear
  std::optional<SalesCounters> m_recheck;
  Ledger m_ledger;
  LedgerState m_ledgerState = LedgerState::absent;
  bool m_ledgerGone = false;      // absent, where an earlier read left one (its trace is there)
  int m_ledgerVersion = 0;        // of the file read
  std::set<char> m_heldKinds;     // every ledger line of the kind is held at least: it may not have been cleared
  std::set<char> m_clearedKinds;  // some counter of the kind fell below the ledger: it was cleared
  std::vector<Handed> m_handed;
  bool m_ledgerLoaded = false;
  size_t m_ledgerForgot = 0;  // entries of the file read that an earlier read's clearing settled
  bool m_resultsWritten = false;
  bool m_clearedByReading = false;
  bool m_clearingTellsNothing = false;
  std::chrono::system_clock::time_point m_countersReadFrom;  // the start of the last read of the counters
  std::optional<std::chrono::system_clock::time_point> m_clearingAnsweredAt;  // of the last step that went out
};

}  // namespace dob::plugin
