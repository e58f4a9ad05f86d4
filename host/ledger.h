// The print ledger: the file wydruki.csv beside the store, where the host keeps what the fiscal-printer drivers
// told it of each document it printed, and the user's verdicts (printanswers.h). The back office reads it as any
// of the host's semicolon-separated files (csv.h): UTF-8, a header line first, one record a line,
//
//   Czas;Urzadzenie;Numer;Dokument;Zarejestrowany;Razem;Skrot;Werdykt
//
// the time, the device's id, the document's number and file, "tak" or "nie", the amount due ("26.56"), the
// document's content identity (16 hexadecimal digits, framework/schemas/receiptjournal.h contentIdentity of the
// document as the host reads it), and what a verdict took (empty in the driver's answers). A verdict recorded without
// the document's file stores no file, and the amount and identity the printer driver's receipt journal recorded as
// handed over, or, where it recorded none, no amount and "dziennik:" and the journal's name of the document
// (kJournalDocumentIdentity), which no print matches. Werdykt holds "zgodny" where the verdict's document is the one
// the journal recorded (a file of that identity, or none), "na-slowo" where a file was taken on the user's word, then,
// where the journal recorded it, what it recorded of the receipt, each after a blank: its content identity, its issue,
// sale and payment dates ("2026-03-02"; a date that is no whole day as the shortest number that reads back to it) and
// its amount due ("zgodny 0123456789abcdef 2026-03-02 2026-03-02 2026-03-02 9.00"), then "drukarka" where the journal
// held that receipt as registered by the printer (a verdict that only told the host so), then "zamiast" and an identity
// where the verdict replaces a record of an earlier layout that the journal told as a verdict that took the document
// of that identity (LedgerRecord::retold). The record's time is the verdict's. One more word is no verdict's: the file
// written anew (below) gives "nieznany" to a record of an earlier layout that does not tell whether the printer's
// driver or a verdict made it; it is read as such a record of seven columns is (LedgerRecord::Made::unknown: never
// taken for the printer's own answer, and told by the receipt journal as a verdict as those are). Where the receipt
// journal told such a record as the verdict that took its file for a receipt of other contents, the file keeps that
// after the word: "nieznany <identity> <issued> <sold> <due> <amount due>" of that receipt (keepToldRecords), and the
// record is read as so told from then on (LedgerRecord::retold), once the journal has let that receipt go too.
//
// - A record is on the disk (fsync) before the driver hears that the host took the answer, so a driver that the
//   host acknowledged may count the answer as stored, also when the host dies a moment later.
// - Files of an earlier layout are read as they stand: the first five columns alone (their records name no
//   document's contents), or the first seven (their records do not tell a verdict's from the driver's answer, but one
//   without a file or naming the journal's document is a verdict's). Before a record is appended (and before a
//   command that may append looks a number up, renewLedger, so that it says what was written), a file whose first
//   line is not the header of today's layout (an earlier layout's header, a header cut short by a crash or lost by a
//   hand edit, records written after such a header) is written anew whole, its header first and every record of an
//   earlier layout given the fields it lacks at its end: empty, but for the column Werdykt of an answer, which keeps
//   telling who made it - "zgodny" where its layout tells a verdict made it, "nieznany" where its layout does not
//   tell (see above). That file replaces the old one at once
//   (renamed over it, synced): the file stays one table with one header, and a crash leaves the old file or the new
//   one, never a part of either. Nothing else of it changes.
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
//   those lines, kLedgerLineBound bytes at most, are written as the host writes a record (csv.h writtenAsCsv), make an
//   answer ("tak" or "nie") of plausible fields whose line breaks stand in those fields alone, and none of them is a
//   record of its own: two stray quotes (a hand edit, a record a crash cut short) never make the lines between them
//   one record, which would hide the records between and claim an answer none of them gave. Otherwise the line is
//   read alone and reading goes on at the next line: a quote that never closes takes no record after it along.
// - A line whose quotes are not written so is read without its stray quotes (csv.h fieldsPastStrayQuotes) where it
//   then makes an answer of plausible fields (the device's id a number, the amount and identity of their shapes);
//   every line not read as written is named by its line number (recordsInLedger's `unread`). A line not read as
//   written that holds the device's id, the number and "tak" among its fields, or among the parts of a field that
//   stray quotes ran together (between semicolons, or the commas or tabs a spreadsheet wrote instead; quotes, blanks
//   and letter case aside), fails the look-up of that number, naming the line, unless it is read past its stray
//   quotes as that very "tak"; so do such lines one after another, no record read as written between them, that
//   hold them together (a record over lines a hand edit damaged): no "tak" is hidden and none is made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "framework/schemas/receiptjournal.h"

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

// The ledger's identity of a verdict's document given without its file, where the receipt journal recorded nothing
// of its contents: this prefix and the journal's identity of it.
inline const std::string kJournalDocumentIdentity = "dziennik:";

// What a record made by the user's verdict keeps beside its answer (the column Werdykt).
struct LedgerVerdict {
  // The document was taken on the user's word: a file nothing the journal recorded matched whole (one without its
  // issue date read on another day, or one of a receipt whose contents the journal did not record).
  bool onWord = false;
  // What the receipt journal recorded as handed over of the receipt the verdict was for; none where it recorded
  // nothing.
  std::optional<dob::schemas::receipt::HandedOver> journal;
  // The journal held that receipt as registered by the printer: the verdict told the host what the printer said.
  bool printerRegistered = false;
  // The identity of the document an earlier layout's record took for that receipt, which this verdict replaces
  // (LedgerRecord::retold); empty: none.
  std::string replaces;
};

// What one answer of a document is stored with.
struct OutcomeLedger {
  std::filesystem::path file;  // empty: the answers are kept in memory alone
  int32_t device = 0;
  std::string number;          // code page 1250
  std::filesystem::path document;
  std::string total;           // the amount due as the ledger writes it; empty: not known
  std::string identity;        // the document's content identity; empty: not known
  std::optional<LedgerVerdict> verdict;  // none: the driver's answer
};

// Writes the ledger `file` anew where its first line is not the header of today's layout, as a store does before it
// appends (see above), under the writers' lock, so that the command that does it can say so: `said` tells what was
// written (the file, its first line, its records by layout and what the column Werdykt says of who made them, the
// lines kept as they stood, and that no record was dropped); empty where the file needed nothing (or is missing).
// False with `error` where it could not be read or written; it then stays as it was.
bool renewLedger(const std::filesystem::path& file, std::string& said, std::error_code& error);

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
  // Who made the record: the driver's answer, the user's verdict, or not told: a record of a layout before the column
  // Werdykt (one there without a document's file, or naming the journal's document, is a verdict's), or one written
  // anew from it with "nieznany".
  enum class Made { unknown, driver, verdict } made = Made::unknown;
  LedgerVerdict verdict;  // for a verdict's record
  // A record of an earlier layout that the device's receipt journal tells as a verdict that took this file for a
  // receipt of other contents (printanswers.h, tellEarlierVerdicts): it answers that receipt, not its file.
  bool retold = false;
};
// A "tak" of the ledger.
using LedgerRegistration = LedgerRecord;

// Every answer, "tak" and "nie" alike, the ledger `file` holds for the document `number` (code page 1250) on the
// device `device`, oldest first; none when there is no ledger. False with `error` when the ledger exists and cannot be
// read to its end.
// Lines not read as the host writes a record are said in `unread` (where given), as a user reads them, naming the file
// and the line: each read past its stray quotes (as what record), each no record can be read from (why); the first
// ten, then how many more. Such a line (or such lines one after another) that may hold a "tak" of the document (see
// above) fails the look-up, `error` naming the line (or the lines) and saying that deleting it instead of mending it
// lets the document be printed again, so that nothing is printed on a guess.
bool recordsInLedger(const std::filesystem::path& file, int32_t device, const std::string& number,
                     std::vector<LedgerRecord>& found, std::string& error, std::vector<std::string>* unread = nullptr);
// What recordsInLedger says in `unread` of the ledger `file`, for a command that reads it with no number to look up.
std::vector<std::string> unreadLedgerLines(const std::filesystem::path& file);
// Tells records of an earlier layout of one number apart (printanswers.h, tellEarlierVerdicts): given the records of
// the number `number` (code page 1250) on a device, oldest first, it marks those it tells (LedgerRecord::retold, with
// the receipt in verdict.journal).
using EarlierRecordTeller = std::function<void(std::vector<LedgerRecord>& records, const std::string& number)>;
// A record kept as `tell` told it: the line of the ledger it starts on, its document's number (UTF-8), and the record
// as it now reads.
struct KeptRecord {
  std::size_t line = 0;
  std::string number;
  LedgerRecord record;
};
// Keeps in the ledger `file` what `tell` tells of the records of the device `device`: each record it tells that the
// file does not keep so yet is written with the column Werdykt "nieznany" and that receipt as a verdict's record names
// it (" <identity> <issued> <sold> <due> <amount due>"), and read so from then on, whatever tells it no more; the file
// is written anew whole under the writers' lock, as a file of an earlier header is (written anew first, `renewed`
// saying so as renewLedger does). `kept`: the records kept so, none where the file needed nothing; a file nothing
// tells, or that cannot be read (its look-up says why), is not written. False with `error` where it could not be
// written; it then stays as it was.
bool keepToldRecords(const std::filesystem::path& file, int32_t device, const EarlierRecordTeller& tell,
                     std::vector<KeptRecord>& kept, std::string& renewed, std::error_code& error);
// Every "tak" of them.
bool registrationsInLedger(const std::filesystem::path& file, int32_t device, const std::string& number,
                           std::vector<LedgerRegistration>& found, std::string& error);

}  // namespace dob::host
