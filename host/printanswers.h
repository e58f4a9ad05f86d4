// What the host knows of a fiscal document's registration before a driver prints it, and the user's verdict on a
// document whose registration the printer could not tell.
//
// - The ledger (wydruki.csv, ledger.h) is the host's word: a document it stored "tak" for, on a device, is
//   registered for good under that number, and a print of the same document (the same content identity) is
//   answered from the ledger without reaching the driver; a "tak" stored without the contents by an earlier
//   layout answers every document of the number, as it always did. A verdict is stored with the identity of the
//   document the driver's journal recorded as handed over (HandedOver), or of the file given with it, which must be
//   that document; only where the journal recorded no contents (an earlier build's) and no file was given is it
//   stored with the journal's identity of its document (kJournalDocumentIdentity): it answers no print, and a print
//   under its number is refused until the document's file is attached to it. A verdict's record keeps what the
//   journal recorded of its receipt (LedgerVerdict), so that the receipt's own document is answered by it whatever
//   file the verdict named, and a verdict that took a file on the user's word can be replaced by one given with the
//   receipt's own file: of two verdicts' records of the same receipt the later one stands. A print of another
//   document under a number the ledger holds "tak" for is refused before it reaches the driver: the number is the
//   printer's too, and its earlier receipt is no receipt of this sale. A stored "nie" lets it be printed again.
// - The print lock: one print per device at a time among the hosts that share a store, held from the ledger's
//   look-up until the answer is stored and said, so that a second host never prints a document whose answer the
//   first one is storing. The file "wydruki-<device id>.lck" beside the ledger (platform/os/devicelock.h).
// - The device's receipt journal (framework/schemas/receiptjournal.h), `<data folder>/<device id>/paragon.stan`
//   (the user's own state folder for a device without a data folder), where the fiscal-printer drivers keep the
//   documents whose outcome the host has not stored; a document whose payment's outcome the printer could not tell
//   stays there unresolved, and no print of it goes to the printer until the user, having checked the printer's
//   copy, records the verdict (recordVerdict).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "framework/schemas/receiptjournal.h"
#include "host/document.h"
#include "host/ledger.h"
#include "host/store.h"
#include "platform/os/devicelock.h"

namespace dob::host {

// What the ledger says of a print of a document on a device, before anything of it reaches the driver.
struct LedgerAnswer {
  enum class Kind {
    Print,     // the ledger holds no "tak" of the number on the device: the driver prints it
    Answered,  // a "tak" of this very document, of the receipt a verdict's record names it by, or one that names no
               // contents: registered, not printed again
    Refused,   // every "tak" of the number names other contents: another document under a number already used
  } kind = Kind::Print;
  // The "tak" that answers; for Refused, the first one of the number that names its contents, else the first one.
  LedgerRecord registration;
  // Answered by a verdict's record that took another file on the user's word for the receipt this document is.
  bool anotherFileOnWord = false;
  // The last "nie" the ledger holds of this very document under the number, where it holds one.
  std::optional<LedgerRecord> notRegistered;
  // The ledger's lines the look-up did not read as the host writes a record (recordsInLedger), as said to the user.
  std::vector<std::string> unread;
};

// What a "nie" the ledger holds of a document under a number tells, for the messages that name one.
inline constexpr const char* kNotRegisteredThen =
    "the printer did not register it then, or its driver refused it as another document than the one its receipt "
    "journal held under that number";

// What the ledger `ledger` (the document's number, device and identity) says of the document, its records told by the
// device's receipt journal `journal` (tellEarlierVerdicts; none: not told). False with `error` when the ledger exists
// and cannot be read.
bool answerFromLedger(const OutcomeLedger& ledger, LedgerAnswer& answer, std::string& error,
                      const std::filesystem::path& journal = {});
// The same from the records of the number already read (recordsInLedger), for the document of `identity`.
LedgerAnswer answerAmong(const std::vector<LedgerRecord>& records, const std::string& identity);

// Records of the number `number` that an earlier layout wrote (they do not tell a verdict's from the driver's answer:
// seven columns, written anew with "nieznany", or with an empty Werdykt by a version before that word) told by the
// device's receipt journal `journal`: where its lines still hold a receipt of the number the printer
// registered and the host confirmed (receipt::Journal::confirmedOfNumber), with its contents, and no record names those
// contents, the host stored that outcome under another document's identity: the latest "tak" that is not a verdict's
// in today's layout is the verdict that took its file for that receipt on the user's word. It is then told so
// (LedgerRecord::retold): it answers that receipt's own document, and its file is another document, as a file of the
// receipt's goods with another issue date is.
void tellEarlierVerdicts(std::vector<LedgerRecord>& records, const std::filesystem::path& journal,
                         const std::string& number);

// Keeps in the ledger `ledger` what the device's receipt journal `journal` tells of the device's records of an earlier
// layout (tellEarlierVerdicts, of every number the journal's confirmed documents hold) while it still tells it: run
// before anything is printed on the device, whose next print lets the journal forget those receipts (ledger.h,
// keepToldRecords). `said`: what was written, as a user reads it (the file written anew first, then each record kept
// so, naming its line). False with `error` (the file and the reason) where the ledger could not be read or written.
bool keepEarlierVerdicts(const std::filesystem::path& ledger, int32_t device, const std::filesystem::path& journal,
                         std::vector<std::string>& said, std::string& error);

// The records of a number that stand, oldest first: all of them but a verdict's record of a receipt (what the journal
// recorded of it, or the journal's name of its document where it recorded nothing) that a later verdict's record of
// the same receipt replaces, and a record of an earlier layout that a later verdict replaces by its identity
// (LedgerVerdict::replaces).
std::vector<LedgerRecord> standingRecords(std::vector<LedgerRecord> records);
// The "tak" records among them.
std::vector<LedgerRecord> standingRegistrations(const std::vector<LedgerRecord>& records);

// What a "tak" of the ledger `ledger` says of the document `number` on the device `device`, as a user reads it:
// who stored it and when (the printer's driver's answer, a verdict, or a record that does not tell), and what it
// names of the document ("device 1 registered a document numbered "PA 1" on <time> (amount due 9.00, file ...)").
std::string registrationSaid(const LedgerRecord& registration, int32_t device, const std::string& number,
                             const std::filesystem::path& ledger);
// What a print of the document `file` does next, by the ledger's answer `answer` (a phrase: "a print of FILE is
// answered ..."); `journalHoldsIt`: the device's receipt journal holds a document of its number that the printer's
// driver refuses it for.
std::string nextPrintSaid(const LedgerAnswer& answer, const std::filesystem::path& file, bool journalHoldsIt);

// Takes the print lock of `device` for the ledger `ledger`, without waiting. Not held when another process (or
// operation) holds it: `error` is std::errc::device_or_resource_busy and `holder` names that process.
dob::os::DeviceLock takePrintLock(const std::filesystem::path& ledger, int32_t device, std::error_code& error,
                                  dob::os::LockHolder& holder);

// The receipt journal file of the device.
std::filesystem::path receiptJournalOf(const DeviceConfiguration& device);

// The documents of the journal `file`, numbered `number` (code page 1250), whose outcome is unresolved.
std::vector<dob::schemas::receipt::Document> unresolvedOfNumber(const std::filesystem::path& file,
                                                                const std::string& number);

// Whether `code`, said by the driver class `driver`, refuses a document under a number its receipt journal holds for
// another document, registered without an answer or left to the user's verdict: the direct printer's (Thermal) one
// code, the universal printer driver's (ZovED) two.
bool refusesAnotherUnderItsNumber(const std::string& driver, uint32_t code);
// Whether `code`, said by the driver class `driver`, refuses a document whose contents the printer registered under its
// number with another issue date, without the host's answer: the same sale printed again on another day, or another
// one (Thermal 0x800004C4, ZovED 0x80000098). The user's verdict with the document's file settles it.
bool refusesForAnotherIssueDate(const std::string& driver, uint32_t code);

// What the host says of the answer the driver gave of a printed document: the line "Dokument zarejestrowany
// fiskalnie: tak|nie", and, where the answer could not be stored in the ledger, that line says so and `notStored` says
// why and what the document's next print does.
struct AnswerSaid {
  std::string line;       // for standard output
  std::string notStored;  // for standard error; empty when the answer was stored
};
// The answer `registered` of a document whose store in the ledger `ledger` failed with `storeError` (the file and the
// reason; empty: stored).
AnswerSaid answerSaid(bool registered, const std::filesystem::path& ledger, const std::string& storeError);

// Whether the ledger's "tak" was stored without the document's contents (kJournalDocumentIdentity).
bool contentsUnknown(const LedgerRecord& registration);

// The user's verdict on the document `number` of a device.
struct Verdict {
  std::filesystem::path ledger;  // the ledger it is stored in
  std::string number;            // code page 1250
  bool registered = false;
  const PrinterDocument* document = nullptr;  // the file given with it, as read; null: none given
  std::filesystem::path file;                 // that file
};

// How a verdict ended: recorded (`said` may hold a note for the user), or not, `said` telling why and what to do.
struct VerdictResult {
  enum class Kind {
    Recorded,
    WrongFile,  // the file given is not the document the journal holds under the number
    Refused,    // the journal or the ledger holds nothing the verdict could be for, or holds it so that it cannot be
    Failed,     // a file could not be written
  } kind = Kind::Recorded;
  std::string said;
};

// Records the user's verdict. The document it is for is the one unresolved document of the number in the device's
// journal (the printer could not tell), or else the one of the number the printer registered without the host's
// answer (only "registered" is taken for it). A file given must be the document the journal recorded as handed over:
// its identity that one, or, for a file that leaves its issue date out, that one once the dates the file leaves out
// are the recorded ones (the same sale read on another day, taken on the user's word); a file that states another
// issue date is another document. The ledger then stores the file, its amount due and its identity. Without a file
// the ledger stores what the journal recorded as handed over (file empty), or, where it recorded nothing, the
// journal's identity (kJournalDocumentIdentity). Where the journal recorded nothing, a file is taken on the user's
// word unless the ledger holds an answer of that very document under the number (a "nie" the driver gave when it
// refused it as another document, a "tak" of an earlier registration). The record keeps what the journal recorded
// (LedgerVerdict). The verdict is recorded in the journal, stored in the ledger, then confirmed in the journal, each
// on the disk before the next (a run that ends between them leaves the document answered by the driver from the
// journal at its next print).
// Where the journal holds nothing of the number (its verdict's record stored), "registered" with a file is taken
// from the ledger: it replaces a verdict that took another file on the user's word where the file is the receipt that
// verdict's record keeps (as above); it attaches the file to a "tak" stored without contents, on the user's word,
// where nothing in the ledger contradicts it. Anything else is refused, saying what the ledger holds and what a print
// of the file does.
VerdictResult recordVerdict(const DeviceConfiguration& device, const Verdict& verdict);

}  // namespace dob::host
