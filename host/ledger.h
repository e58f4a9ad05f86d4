// The print ledger: the file wydruki.csv beside the store, where the host keeps what the fiscal-printer drivers
// told it of each document it printed, and the user's verdicts (printanswers.h). The back office reads it as any
// of the host's semicolon-separated files (csv.h): UTF-8, a header line first, one record a line,
//
//   Czas;Urzadzenie;Numer;Dokument;Zarejestrowany;Razem;Skrot
//
// the time, the device's id, the document's number and file, "tak" or "nie", the amount due ("26.56") and the
// document's content identity (16 hexadecimal digits, framework/schemas/receiptjournal.h contentIdentity of the
// document as the host reads it); a verdict recorded without the document's file stores no file, and the amount and
// identity the printer driver's receipt journal recorded as handed over, or, where it recorded none, no amount and
// "dziennik:" and the journal's name of the document (printanswers.h), which no print matches.
//
// - A record is on the disk (fsync) before the driver hears that the host took the answer, so a driver that the
//   host acknowledged may count the answer as stored, also when the host dies a moment later.
// - Files of an earlier layout (the first five columns alone) are read as they stand: their records name no
//   document's contents. Before a record is appended, a file whose first line is not the header of today's layout
//   (the five columns' header, a header cut short by a crash or lost by a hand edit, records written after such a
//   header) is written anew whole, its header first and every record of five fields given the two new fields
//   empty, and that file replaces the old one at once (renamed over it, synced): the file stays one table with one
//   header, and a crash leaves the old file or the new one, never a part of either. Nothing else of it changes.
// - Every writer takes an exclusive lock on the file (flock) for its write, so that a file written anew never
//   loses a record another host appends at that moment.
// - Records are read by their own field count, not by the header: a file whose header was lost still answers.
//   Lines longer than kLedgerLineBound are no record of the host's; a record that would be longer is refused.
// - A record is written as one line whatever its fields hold, so that the look-up reads back exactly what was
//   stored: a field that holds a line break (LF, or CR, which the back office's readers take for one too) is
//   refused, the caller saying so before anything is printed or recorded. Quoted, as the host's other files quote
//   it, the field would span two lines; no escape of it would leave every record already stored reading as before
//   (a file name may hold a backslash and any letter after it).
// - Files written before that rule hold such records quoted over several lines (a number, a file name or a
//   verdict's journal name with a line break). Every reader (the look-up, the file written anew) takes a line whose
//   quoted field goes on past its end together with the lines up to the one that closes it, as one record, where
//   those lines, kLedgerLineBound bytes at most, make a record of either layout whose line breaks stand in those
//   fields alone and whose answer is "tak" or "nie"; written anew, such a record of five fields gets the two new
//   fields at its very end. Otherwise (a quote left open to the end of the file or past the bound, a hand edit's
//   stray quote) the line is read alone, as any line that is no record, and reading goes on at the next line: a
//   quote that never closes takes no record after it along.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace dob::host {

inline constexpr const char* kOutcomeLedgerFile = "wydruki.csv";

// The ledger kept beside the store file `store`.
inline std::filesystem::path outcomeLedgerBeside(const std::filesystem::path& store) {
  return store.parent_path() / kOutcomeLedgerFile;
}

// The longest record the ledger holds: the look-up reads records this long (over all their lines), and a store refuses
// a longer one (std::errc::value_too_large): a number and a file name of some thousands of characters fit it many
// times.
inline constexpr std::size_t kLedgerLineBound = 64 * 1024;

// What one answer of a document is stored with.
struct OutcomeLedger {
  std::filesystem::path file;  // empty: the answers are kept in memory alone
  int32_t device = 0;
  std::string number;          // code page 1250
  std::filesystem::path document;
  std::string total;           // the amount due as the ledger writes it; empty: not known
  std::string identity;        // the document's content identity; empty: not known
};

// Appends one answer to the ledger (the header first where the file has none; see above). False with the reason
// in `error` (std::errc::value_too_large, std::errc::invalid_argument for a field with a line break, or the file's
// own); nothing is then stored.
bool storeOutcome(const OutcomeLedger& ledger, bool registered, std::error_code& error);

// Why the answer's record cannot be stored in the ledger, as a user reads it ("the document's number holds a line
// break, ..."); empty when it can.
std::string unfitForLedger(const OutcomeLedger& ledger);

// A record of the ledger: an answer of a document.
struct LedgerRecord {
  std::string time;
  std::filesystem::path document;  // empty where the record has none (a verdict given without the file)
  bool registered = false;         // "tak" ("nie" else)
  std::string total;               // empty where the record has none
  std::string identity;            // empty where the record has none (an earlier layout's)
};
// A "tak" of the ledger.
using LedgerRegistration = LedgerRecord;

// Every answer, "tak" and "nie" alike, the ledger `file` holds for the document `number` (code page 1250) on the
// device `device`, oldest first; none when there is no ledger. False with `error` when the ledger exists and cannot be
// read to its end.
bool recordsInLedger(const std::filesystem::path& file, int32_t device, const std::string& number,
                     std::vector<LedgerRecord>& found, std::string& error);
// Every "tak" of them.
bool registrationsInLedger(const std::filesystem::path& file, int32_t device, const std::string& number,
                           std::vector<LedgerRegistration>& found, std::string& error);

}  // namespace dob::host
