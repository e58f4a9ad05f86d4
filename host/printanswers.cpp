#include "host/printanswers.h"

#include <algorithm>

#include "framework/documents/handedover.h"
#include "host/document.h"
#include "host/money.h"
#include "platform/os/files.h"
#include "platform/text/codepage.h"

namespace dob::host {

namespace receipt = dob::schemas::receipt;

bool refusesAnotherUnderItsNumber(const std::string& driver, uint32_t code) {
  if (driver == "Thermal") return code == 0x800004C3u;
  if (driver == "ZovED") return code == 0x80000096u || code == 0x80000097u;
  return false;
}

bool refusesForAnotherIssueDate(const std::string& driver, uint32_t code) {
  if (driver == "Thermal") return code == 0x800004C4u;
  if (driver == "ZovED") return code == 0x80000098u;
  return false;
}

bool contentsUnknown(const LedgerRegistration& registration) {
  return registration.identity.rfind(kJournalDocumentIdentity, 0) == 0;
}

bool answerFromLedger(const OutcomeLedger& ledger, LedgerAnswer& answer, std::string& error) {
  answer = LedgerAnswer{};
  std::vector<LedgerRegistration> registrations;
  if (!registrationsInLedger(ledger.file, ledger.device, ledger.number, registrations, error)) return false;
  if (registrations.empty()) return true;
  for (const LedgerRegistration& registration : registrations) {
    if (registration.identity.empty() || registration.identity == ledger.identity) {
      answer = LedgerAnswer{LedgerAnswer::Kind::Answered, registration};
      return true;
    }
  }
  // A registration whose contents are known tells the document apart for sure; one stored without them may be this
  // very sale.
  const auto known = std::find_if(registrations.begin(), registrations.end(),
                                  [](const LedgerRegistration& stored) { return !contentsUnknown(stored); });
  answer = LedgerAnswer{LedgerAnswer::Kind::Refused, known != registrations.end() ? *known : registrations.front()};
  return true;
}

dob::os::DeviceLock takePrintLock(const std::filesystem::path& ledger, int32_t device, std::error_code& error,
                                  dob::os::LockHolder& holder) {
  const std::filesystem::path file = ledger.parent_path() / ("wydruki-" + std::to_string(device) + ".lck");
  return dob::os::DeviceLock::take(file, error, &holder);
}

std::filesystem::path receiptJournalOf(const DeviceConfiguration& device) {
  std::filesystem::path folder = dob::text::cp1250ToUtf8(device.dataFolder);
  if (device.dataFolder.empty()) {
    try {
      folder = dob::os::privateStateFolder();
    } catch (const std::system_error&) {
      return {};
    }
  }
  return folder / std::to_string(device.id) / receipt::kJournalFile;
}

namespace {

// The journal's documents of the number whose last state is one `state` takes.
std::vector<receipt::Document> ofNumberIn(const receipt::Journal& journal, const std::string& number,
                                          bool (*state)(const std::string&)) {
  std::vector<receipt::Document> found;
  if (number.empty()) return found;
  for (receipt::Document& document : journal.ofNumber(number)) {
    if (state(document.state)) found.push_back(std::move(document));
  }
  return found;
}

}  // namespace

std::vector<receipt::Document> unresolvedOfNumber(const std::filesystem::path& file, const std::string& number) {
  if (file.empty()) return {};
  return ofNumberIn(receipt::Journal(file), number, receipt::isUnresolved);
}

namespace {

using Kind = VerdictResult::Kind;

VerdictResult said(Kind kind, std::string text) { return VerdictResult{kind, std::move(text)}; }

std::string named(const std::string& number) { return "document \"" + dob::text::cp1250ToUtf8(number) + "\""; }

// What the journal recorded of a document, as the user can tell it by: its amount due and issue date.
std::string recordedAs(const receipt::HandedOver& handedOver) {
  return "amount due " + formatAmount(handedOver.amountDue) + ", issued " + dob::documents::dateText(handedOver.issued);
}

// The journal's document a verdict is for.
struct VerdictTarget {
  receipt::Document document;
  bool registered = false;  // registered without the host's answer (else unresolved)
  std::optional<receipt::HandedOver> handedOver;
};

// The one document of the number the verdict is for; none, with the reason in `result`, when there is none or more
// than one (`result` stays Recorded when there is none at all).
std::optional<VerdictTarget> verdictTarget(const receipt::Journal& journal, const Verdict& verdict,
                                           VerdictResult& result) {
  const std::string& file = journal.file().string();
  std::vector<receipt::Document> found = ofNumberIn(journal, verdict.number, receipt::isUnresolved);
  const bool registered = found.empty();
  if (registered) found = ofNumberIn(journal, verdict.number, receipt::isRegistered);
  if (found.size() > 1) {
    result = said(Kind::Refused, "the receipt journal " + file + " holds " + std::to_string(found.size()) +
                                     " prints of " + named(verdict.number) + " with different contents whose " +
                                     (registered ? "answer the host was not told" : "registration is unknown") +
                                     "; nothing was recorded");
    return std::nullopt;
  }
  if (found.empty()) return std::nullopt;
  VerdictTarget target{found.front(), registered, journal.contentsOf(found.front().identity)};
  if (!registered) return target;
  // A receipt the printer registered: only "registered" is true of it, and only the file of that sale can be said
  // to be it; without a file the journal's record of it stands for it.
  const std::string what = "the printer registered " + named(verdict.number) +
                           (target.handedOver ? " (" + recordedAs(*target.handedOver) + ")" : std::string()) +
                           " without the host being told, as the receipt journal " + file + " holds";
  if (!verdict.registered) {
    result = said(Kind::Refused, what + ": it is registered, and \"no\" would be untrue; nothing was recorded. If the "
                                        "document you print is another sale, give it a number of its own");
  } else if (!target.handedOver) {
    result = said(Kind::Refused, what + ", without what was handed over of it to check a file against: print that "
                                        "document again to store its answer; nothing was recorded. If the document "
                                        "you print is another sale, give it a number of its own");
  } else {
    return target;
  }
  return std::nullopt;
}

// How the file given stands to the document the journal recorded as handed over.
enum class FileMatch {
  same,              // the same identity
  otherDates,        // the same once the dates its file leaves out are the recorded ones: the same sale from a file
                     // without its issue date, given on another day, or another sale of the same goods
  anotherIssueDate,  // the same goods, but its file states another issue date: another document
  other,             // another document
};

FileMatch matchOf(const PrinterDocument& document, const receipt::HandedOver& handedOver) {
  if (documentIdentity(document) == handedOver.identity) return FileMatch::same;
  const dob::documents::DocumentDates recorded = dob::documents::datesOf(handedOver);
  if (!document.stated.issued) {
    return documentIdentity(document, statedOr(document, recorded)) == handedOver.identity ? FileMatch::otherDates
                                                                                           : FileMatch::other;
  }
  // A file that states its issue date is the document of that day, whatever else it holds.
  return documentIdentity(document, recorded) == handedOver.identity ? FileMatch::anotherIssueDate : FileMatch::other;
}

// The refusal of a verdict's file that is not the journal's document.
VerdictResult wrongFile(const Verdict& verdict, const std::filesystem::path& journal,
                        const receipt::HandedOver& handedOver, FileMatch match) {
  const std::string own = match == FileMatch::anotherIssueDate
                              ? " (it states its own issue date, " + dob::documents::dateText(verdict.document->issued) +
                                    ": it is another document)"
                              : std::string();
  return said(Kind::WrongFile, "--document: " + verdict.file.string() + " is not the " + named(verdict.number) +
                                   " the receipt journal " + journal.string() + " holds (" + recordedAs(handedOver) +
                                   ")" + own + "; nothing was recorded. Give the file of that receipt, or none (what "
                                   "the journal recorded of it is then stored); if " + verdict.file.string() +
                                   " is a sale of its own, give it a number of its own");
}

// "tak" of a number the ledger holds without its contents, the journal holding nothing of it any more: a file given
// is attached to it on the user's word.
VerdictResult attachToTheLedger(const DeviceConfiguration& device, const Verdict& verdict,
                                const std::filesystem::path& journal) {
  const std::string none = "the receipt journal " + journal.string() + " holds no " + named(verdict.number) +
                           " whose registration is unknown; nothing was recorded (a print of it is answered by the "
                           "printer's driver)";
  std::vector<LedgerRegistration> registrations;
  std::string error;
  if (!registrationsInLedger(verdict.ledger, device.id, verdict.number, registrations, error)) {
    return said(Kind::Failed, error);
  }
  if (registrations.empty() || !std::all_of(registrations.begin(), registrations.end(), contentsUnknown)) {
    return said(Kind::Refused, none);
  }
  const std::string recorded = verdict.ledger.filename().string() + " holds \"tak\" for " + named(verdict.number) +
                               " on " + registrations.back().time + ", recorded without its file: its contents are "
                               "not known";
  if (!verdict.registered || verdict.document == nullptr) {
    return said(Kind::Refused, recorded + ", and the receipt journal holds nothing of it any more; nothing was "
                                          "recorded. Attach the file of that sale with --registered yes --document "
                                          "FILE; if the document you print is another sale, give it a number of its "
                                          "own");
  }
  const OutcomeLedger answer = documentAnswer(verdict.ledger, device.id, verdict.file, *verdict.document);
  if (const std::string unfit = unfitForLedger(answer); !unfit.empty()) {
    return said(Kind::Failed, verdict.file.string() + ": " + unfit + "; nothing was recorded");
  }
  std::error_code ec;
  if (!storeOutcome(answer, true, ec)) return said(Kind::Failed, verdict.ledger.string() + ": " + ec.message());
  return said(Kind::Recorded, recorded + ": " + verdict.file.string() + " is now stored as that sale, on your word "
                                             "(nothing the printer or its journal holds could check it)");
}

}  // namespace

VerdictResult recordVerdict(const DeviceConfiguration& device, const Verdict& verdict) {
  const std::filesystem::path file = receiptJournalOf(device);
  const receipt::Journal journal(file);
  VerdictResult result;
  const std::optional<VerdictTarget> target = verdictTarget(journal, verdict, result);
  if (!target) return result.said.empty() ? attachToTheLedger(device, verdict, file) : result;
  const std::string& identity = target->document.identity;
  OutcomeLedger stored{verdict.ledger, device.id, verdict.number, {}, {}, {}};
  if (verdict.document != nullptr) {
    const FileMatch match =
        target->handedOver ? matchOf(*verdict.document, *target->handedOver) : FileMatch::same;
    if (match == FileMatch::other || match == FileMatch::anotherIssueDate) {
      return wrongFile(verdict, file, *target->handedOver, match);
    }
    if (match == FileMatch::otherDates) {
      // The user's word decides whether it is that sale.
      result.said = verdict.file.string() + " holds the goods of " + named(verdict.number) + " without its issue "
                    "date, read today with dates other than the receipt's (" + recordedAs(*target->handedOver) +
                    "): it is recorded as that sale on your word";
    }
    if (!target->handedOver) {
      result.said = "the receipt journal " + file.string() + " keeps no record of the contents of " +
                    named(verdict.number) + " (written by an earlier version): " + verdict.file.string() +
                    " could not be checked against it and is recorded with the verdict on your word";
    }
    stored = documentAnswer(verdict.ledger, device.id, verdict.file, *verdict.document);
  } else if (target->handedOver) {
    // What the driver recorded as handed over names the document as the host's own files do: a later print of it
    // is answered from the ledger.
    stored.identity = target->handedOver->identity;
    stored.total = formatAmount(target->handedOver->amountDue);
  } else {
    // Its contents are not known here: the answer answers no later print, and a print under its number is refused
    // until the document's file is attached.
    stored.identity = kJournalDocumentIdentity + identity;
  }
  if (const std::string unfit = unfitForLedger(stored); !unfit.empty()) {
    return said(Kind::Failed, "the " + named(verdict.number) + ": " + unfit + "; nothing was recorded");
  }
  std::error_code ec;
  if (!journal.record(identity, verdict.registered ? receipt::kRegistered : receipt::kCancelled, ec)) {
    return said(Kind::Failed, file.string() + ": " + ec.message());
  }
  if (!storeOutcome(stored, verdict.registered, ec)) {
    return said(Kind::Failed, verdict.ledger.string() + ": " + ec.message());
  }
  journal.confirm(identity, ec);  // unconfirmed, the driver answers a print of it from the journal: no harm
  result.kind = Kind::Recorded;
  return result;
}

}  // namespace dob::host
