// The sales clearing journal of a data folder (framework/schemas/salesjournal.h gives the file and its lines): what a
// sales read hands over while the register may clear it, so that a read that ends before its report - the device
// program killed, crashed, cut off - loses nothing the register cleared and hands nothing over twice.
//
// A sales read ("OdbiórSprzedaży") journals:
//   - every line of its result file as pending (P), synced before the result file is reported closed, that is before
//     a plug-in clears anything (CProgKomXml does it);
//   - for a register that clears each record as the computer acknowledges it, each record as pending before the
//     acknowledgement goes out (mayClear) and as cleared once it went (cleared). Each append is on the disk (synced,
//     platform/os's line journal) before it returns, so that neither the death of the process nor a power cut
//     loses what the register cleared; the lines of one step (the record acknowledged and the next one) go under one
//     sync (clearing).
// The next read (or a clearing alone) that finds the journal settles it: lines cleared (A) and lines carried from an
// earlier read (C) left the register; a pending line left it when the register's counters no longer hold it in full,
// and stayed when they do; one they hold exactly (it stayed, or it left and as much was sold since: the counters
// cannot tell) is not handed over again, and the plug-in names it (undecided). What left the register is carried: handed over with this read (every result file of the
// read holds it, CProgKomXml adds it), and journaled as carried (C) until the driver takes the result file.
//
// The settlement asks the register's counters: a plug-in gives them (settle) before it writes its results; one that
// does not is settled with the lines of its result file when that is closed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "devbase/records.h"

class SalesClearingJournal {
public:
  // The journal of `folder` (the current folder when empty); `read`: this run reads sales and hands its results over
  // (its lines are journaled and the carried lines go into its result file); otherwise (a clearing alone) it only
  // settles an earlier read's journal.
  SalesClearingJournal(bool read, std::filesystem::path folder = {});
  ~SalesClearingJournal();
  SalesClearingJournal(const SalesClearingJournal&) = delete;
  SalesClearingJournal& operator=(const SalesClearingJournal&) = delete;

  // Reads what an earlier read left; lines that cannot be read are reported (a warning of the report) and left out.
  void load();
  // Whether an earlier read left lines that still wait to be settled (pending lines, not yet compared with the
  // register's counters).
  bool unsettled() const { return !m_unsettled.empty() && !m_settled; }
  // Settles the earlier read's lines against the register's counters now (every line the register holds), and writes
  // the journal with what left the register (carried), synced, before it returns. 0, or the error (4 for the file).
  int settle(const std::vector<CTowar>& counters);
  // The lines to hand over beside this read's own: cleared in the register by an earlier read.
  const std::vector<CTowar>& carried() const { return m_carried; }
  // The earlier read's pending lines that the settlement took as still in the register because its counters hold
  // exactly as much: the register kept them, or cleared them and took as much again since.
  const std::vector<CTowar>& undecided() const { return m_undecided; }
  // The codes (kind and code) of the records an earlier read saw the register clear one by one (a register that
  // clears each record as it is acknowledged), whatever their amounts: those records left the register then.
  const std::set<std::pair<char, std::string>>& clearedCodes() const { return m_clearedCodes; }

  // The result file of this read: each turnover line written; before its end is written, the settlement with the
  // lines written when no settlement came before (the carried lines then go into the file); once it is closed, the
  // journal (0, or the error: it could not be written, and the plug-in must not clear).
  void resultLine(const CTowar& line);
  void resultsClosing();
  int resultsClosed();
  bool reads() const { return m_read; }

  // The read ended and its report hands its results over (they hold every line of the journal): the journal goes.
  void handedOver();

  // A register that clears each record as it is acknowledged: the record before the acknowledgement goes out, and
  // once it went. 0, or error 4 with the journal's name (then the record must not be acknowledged).
  int mayClear(const CTowar& line);
  int cleared(const CTowar& line);
  // One step of such a register, under one sync: the records it cleared since the last step (cleared), then those
  // whose acknowledgement goes out next (pending). 0, or error 4 (then nothing of the step is journaled, and the
  // pending records must not be acknowledged).
  int clearing(const std::vector<CTowar>& cleared, const std::vector<CTowar>& mayClear);
  // What the host already holds of some counters (an earlier read handed it over while the register may have kept
  // it), so that this read hands each such counter over less it: the records the register clears are journaled less
  // it too (those journaled before this call as well, from the result file's close on), where the record holds it
  // whole, so that what the next read carries is what this read hands over. Replaces what an earlier call gave.
  void handedOverBefore(const std::vector<CTowar>& parts);

private:
  struct Key {
    char kind = 'T';
    std::string code;
    bool negative = false;
    auto operator<=>(const Key&) const = default;
  };
  struct Amount {
    int64_t quantity = 0;
    int64_t value = 0;
  };
  static Key keyOf(const CTowar& line);
  static Amount amountOf(const CTowar& line);
  static CTowar lineOf(const Key& key, Amount amount);

  std::filesystem::path path() const;
  static void add(Amount& sum, Amount amount);
  int rewrite(const std::vector<std::string>& lines);
  std::vector<std::string> entries(char state, const std::vector<CTowar>& lines) const;
  CTowar lessHandedOver(const CTowar& line) const;
  std::vector<std::string> clearedEntries() const;
  void settleWith(const std::map<Key, Amount>& counters);

  bool m_read;
  std::filesystem::path m_folder;
  std::vector<CTowar> m_carried;    // left the register: carried (earlier C and A lines, settled P lines)
  std::set<std::pair<char, std::string>> m_clearedCodes;  // of the earlier read's A lines
  std::map<Key, Amount> m_unsettled;  // the earlier read's pending lines (the last amount of each)
  std::vector<CTowar> m_undecided;  // of those, the ones the counters hold exactly
  bool m_settled = false;
  std::vector<CTowar> m_cleared;    // cleared in this read (A), as the register cleared them
  std::map<Key, Amount> m_handedBefore;  // what the host already holds of a counter
  std::map<Key, Amount> m_written;  // this read's result lines, summed (for the settlement at the close)
  std::vector<std::string> m_pendingLines;  // this read's result lines as pending entries
};

// The journal of the run, created at load for "OdbiórSprzedaży" and "UsuwanieSprzedaży"; null otherwise.
extern SalesClearingJournal* salesJournal;
