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
//   under its number is refused until the document's file is attached to it. A print of another document under a
//   number the ledger holds "tak" for is refused before it reaches the driver: the number is the printer's too, and
//   its earlier receipt is no receipt of this sale. A stored "nie" lets it be printed again.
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
    Answered,  // a "tak" of this very document, or one that names no contents: registered, not printed again
    Refused,   // every "tak" of the number names other contents: another document under a number already used
  } kind = Kind::Print;
  // The "tak" that answers; for Refused, the first one of the number that names its contents, else the first one.
  LedgerRegistration registration;
};

// What the ledger `ledger` (the document's number, device and identity) says of the document. False with `error`
// when the ledger exists and cannot be read.
bool answerFromLedger(const OutcomeLedger& ledger, LedgerAnswer& answer, std::string& error);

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

// The ledger's identity of a verdict's document given without its file: this prefix and the journal's identity.
inline const std::string kJournalDocumentIdentity = "dziennik:";
// Whether the ledger's "tak" was stored without the document's contents (kJournalDocumentIdentity).
bool contentsUnknown(const LedgerRegistration& registration);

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
// answer (a document refused because its contents came back with another issue date: only "registered" with the
// document's file is taken for it). A file given must be the document the journal recorded as handed over: its
// identity that one, or that one once its dates are replaced by the recorded ones (the same sale from a file without
// its dates, given on another day); the ledger then stores the file, its amount due and its identity. Without a file
// the ledger stores what the journal recorded as handed over (file empty), or, where it recorded nothing, the
// journal's identity (kJournalDocumentIdentity). The verdict is recorded in the journal, stored in the ledger, then
// confirmed in the journal, each on the disk before the next (a run that ends between them leaves the document
// answered by the driver from the journal at its next print). Where the journal holds nothing of the number and the
// ledger holds only "tak" stored without contents, "registered" with a file attaches the file (stored "tak" with its
// identity, on the user's word).
VerdictResult recordVerdict(const DeviceConfiguration& device, const Verdict& verdict);

}  // namespace dob::host
