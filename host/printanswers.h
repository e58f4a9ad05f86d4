// What the host knows of a fiscal document's registration before a driver prints it, and the user's verdict on a
// document whose registration the printer could not tell.
//
// - The ledger (wydruki.csv, ledger.h) is the host's word: a document it stored "tak" for, on a device, is
//   registered for good under that number, and a print of the same document (the same content identity) is
//   answered from the ledger without reaching the driver; a "tak" stored without the contents by an earlier
//   layout answers every document of the number, as it always did. A verdict given without the document's file
//   is stored with the journal's identity of its document (kJournalDocumentIdentity): it answers no print, and a
//   print under its number is refused naming it. A print of another document under a number the ledger holds
//   "tak" for is refused before it reaches the driver: the number is the printer's too, and its earlier receipt is
//   no receipt of this sale. A stored "nie" lets it be printed again.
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
  LedgerRegistration registration;  // the "tak" that answers, or the first one of the number (Refused)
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

// The ledger's identity of a verdict's document given without its file: this prefix and the journal's identity.
inline const std::string kJournalDocumentIdentity = "dziennik:";

// The user's verdict on the one unresolved document `answer.number` of the device's journal: "registered" (true)
// or "not registered" (false), recorded in the journal, then stored in the ledger with what `answer` names of the
// document (its file, total and identity where the user gave its file), then confirmed in the journal, each on the
// disk before the next (a run that ends between them leaves the document answered by the driver from the journal
// at its next print). False with `error` when the journal holds no such document, or more than one, or a file
// cannot be written.
bool recordVerdict(const DeviceConfiguration& device, const OutcomeLedger& answer, bool registered,
                   std::string& error);

}  // namespace dob::host
