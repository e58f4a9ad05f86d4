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

bool contentsUnknown(const LedgerRecord& registration) {
  return registration.identity.rfind(kJournalDocumentIdentity, 0) == 0;
}

namespace {

// The receipt a verdict's record names by what the printer's journal recorded of it; null for any other record.
const receipt::HandedOver* receiptOf(const LedgerRecord& record) {
  return record.made == LedgerRecord::Made::verdict && record.verdict.journal ? &*record.verdict.journal : nullptr;
}

// The receipt a verdict's record is of, as a later verdict of it names it: what the journal recorded of it, or, where
// the journal recorded nothing, the journal's name of its document; empty for any other record.
std::string receiptKeyOf(const LedgerRecord& record) {
  if (record.made != LedgerRecord::Made::verdict) return {};
  if (record.verdict.journal) return record.verdict.journal->identity;
  return contentsUnknown(record) ? record.identity : std::string();
}

// Whether the verdict's record `later` replaces `earlier`, a record of an earlier layout that took the document it
// names for the receipt `later` is of (LedgerVerdict::replaces).
bool replacesEarlier(const LedgerRecord& later, const LedgerRecord& earlier) {
  return later.made == LedgerRecord::Made::verdict && !later.verdict.replaces.empty() &&
         later.verdict.replaces == earlier.identity && (earlier.made != LedgerRecord::Made::verdict || earlier.retold);
}

std::string named(const std::string& number) { return "document \"" + dob::text::cp1250ToUtf8(number) + "\""; }

// What the journal recorded of a document, as the user can tell it by: its amount due and issue date.
std::string recordedAs(const receipt::HandedOver& handedOver) {
  return "amount due " + formatAmount(handedOver.amountDue) + ", issued " + dob::documents::dateText(handedOver.issued);
}

}  // namespace

std::vector<LedgerRecord> standingRecords(std::vector<LedgerRecord> records) {
  std::vector<LedgerRecord> standing;
  for (auto record = records.begin(); record != records.end(); ++record) {
    const std::string receipt = receiptKeyOf(*record);
    const bool replaced = std::any_of(record + 1, records.end(), [&](const LedgerRecord& later) {
      return (!receipt.empty() && receiptKeyOf(later) == receipt) || replacesEarlier(later, *record);
    });
    if (!replaced) standing.push_back(std::move(*record));
  }
  return standing;
}

std::vector<LedgerRecord> standingRegistrations(const std::vector<LedgerRecord>& records) {
  std::vector<LedgerRecord> registrations = standingRecords(records);
  std::erase_if(registrations, [](const LedgerRecord& record) { return !record.registered; });
  return registrations;
}

LedgerAnswer answerAmong(const std::vector<LedgerRecord>& records, const std::string& identity) {
  LedgerAnswer answer;
  for (const LedgerRecord& record : records) {
    if (!record.registered && !record.identity.empty() && record.identity == identity) answer.notRegistered = record;
  }
  const std::vector<LedgerRecord> registrations = standingRegistrations(records);
  if (registrations.empty()) return answer;
  const auto answered = [&](const LedgerRecord& registration, bool anotherFileOnWord) {
    answer.kind = LedgerAnswer::Kind::Answered;
    answer.registration = registration;
    answer.anotherFileOnWord = anotherFileOnWord;
    return answer;
  };
  for (const LedgerRecord& registration : registrations) {
    if (registration.retold) continue;  // it answers its receipt alone
    if (registration.identity.empty() || registration.identity == identity) return answered(registration, false);
  }
  // The receipt's own document, whatever file its verdict named.
  for (const LedgerRecord& registration : registrations) {
    const receipt::HandedOver* receipt = receiptOf(registration);
    if (receipt != nullptr && receipt->identity == identity) return answered(registration, registration.verdict.onWord);
  }
  // A registration whose contents are known tells the document apart for sure; one stored without them may be this
  // very sale.
  const auto known = std::find_if(registrations.begin(), registrations.end(),
                                  [](const LedgerRecord& stored) { return !contentsUnknown(stored); });
  answer.kind = LedgerAnswer::Kind::Refused;
  answer.registration = known != registrations.end() ? *known : registrations.front();
  return answer;
}

void tellEarlierVerdicts(std::vector<LedgerRecord>& records, const std::filesystem::path& journal,
                         const std::string& number) {
  if (journal.empty()) return;
  for (const receipt::Confirmed& confirmed : receipt::Journal(journal).confirmedOfNumber(number)) {
    if (!receipt::isRegistered(confirmed.document.state) || !confirmed.handedOver) continue;
    const receipt::HandedOver& registered = *confirmed.handedOver;
    // A record that names that receipt is the outcome the host stored of it.
    const bool stored = std::any_of(records.begin(), records.end(), [&](const LedgerRecord& record) {
      return record.identity == registered.identity || receiptKeyOf(record) == registered.identity;
    });
    if (stored) continue;
    const auto taken = std::find_if(records.rbegin(), records.rend(), [](const LedgerRecord& record) {
      return record.registered && record.made != LedgerRecord::Made::verdict && !record.identity.empty() &&
             !contentsUnknown(record);
    });
    if (taken == records.rend()) continue;
    taken->made = LedgerRecord::Made::verdict;
    taken->verdict = LedgerVerdict{true, registered, false, {}};
    taken->retold = true;
  }
}

bool keepEarlierVerdicts(const std::filesystem::path& ledger, int32_t device, const std::filesystem::path& journal,
                         std::vector<std::string>& said, std::string& error) {
  said.clear();
  error.clear();
  if (journal.empty()) return true;
  const std::vector<std::string> numbers = receipt::Journal(journal).confirmedNumbers();
  if (numbers.empty()) return true;
  // A number the journal keeps by its digest is found by every number of the ledger it may be.
  const bool digests = std::any_of(numbers.begin(), numbers.end(), [](const std::string& number) {
    return number.rfind(receipt::kDigestPrefix, 0) == 0;
  });
  const auto tell = [&](std::vector<LedgerRecord>& records, const std::string& number) {
    if (digests || std::find(numbers.begin(), numbers.end(), number) != numbers.end()) {
      tellEarlierVerdicts(records, journal, number);
    }
  };
  std::vector<KeptRecord> kept;
  std::string renewed;
  std::error_code failure;
  const bool done = keepToldRecords(ledger, device, tell, kept, renewed, failure);
  if (!renewed.empty()) said.push_back(renewed);
  for (const KeptRecord& record : kept) {
    const std::string file = record.record.document.empty() ? "no file" : "file " + record.record.document.string();
    said.push_back(ledger.string() + ", line " + std::to_string(record.line) + ": the \"tak\" of document \"" +
                   record.number + "\" on device " + std::to_string(device) + " that an earlier version stored on " +
                   record.record.time + " (" + file + ") is the verdict that took that file on the user's word for the "
                   "receipt the printer's journal recorded (" + recordedAs(*record.record.verdict.journal) +
                   "), as the journal tells while it holds that receipt: its column Werdykt now names that receipt, so "
                   "that it answers that receipt's own document alone also once the journal has let it go");
  }
  if (!done) error = ledger.string() + ": " + failure.message();
  return done;
}

bool answerFromLedger(const OutcomeLedger& ledger, LedgerAnswer& answer, std::string& error,
                      const std::filesystem::path& journal) {
  answer = LedgerAnswer{};
  std::vector<LedgerRecord> records;
  std::vector<std::string> unread;
  if (!recordsInLedger(ledger.file, ledger.device, ledger.number, records, error, &unread)) return false;
  tellEarlierVerdicts(records, journal, ledger.number);
  answer = answerAmong(records, ledger.identity);
  answer.unread = std::move(unread);
  return true;
}

std::string registrationSaid(const LedgerRecord& registration, int32_t device, const std::string& number,
                             const std::filesystem::path& ledger) {
  std::string details = "amount due " + (registration.total.empty() ? std::string("not recorded") : registration.total);
  if (!registration.document.empty()) details += ", file " + registration.document.string();
  if (const receipt::HandedOver* receipt = receiptOf(registration)) {
    details += std::string(registration.verdict.onWord ? ", taken on the user's word for" : ",") +
               " the receipt the printer's journal recorded: " + recordedAs(*receipt);
  }
  details += ", as " + ledger.filename().string() + " holds it";
  const std::string document = "a document numbered \"" + dob::text::cp1250ToUtf8(number) + "\"" +
                               (contentsUnknown(registration) ? " whose contents are not known" : "");
  const std::string onDevice = "device " + std::to_string(device);
  switch (registration.made) {
    case LedgerRecord::Made::driver:
      return onDevice + " registered " + document + " on " + registration.time + " (" + details + ")";
    case LedgerRecord::Made::verdict:
      return "a verdict recorded on " + registration.time + " says " + onDevice + " registered " + document + " (" +
             details + ")";
    case LedgerRecord::Made::unknown:
      break;
  }
  return ledger.filename().string() + " holds \"tak\" for " + document + " on " + onDevice + ", stored on " +
         registration.time + " (" + details + ")";
}

std::string nextPrintSaid(const LedgerAnswer& answer, const std::filesystem::path& file, bool journalHoldsIt) {
  const std::string print = "a print of " + file.string();
  switch (answer.kind) {
    case LedgerAnswer::Kind::Answered:
      return print + " is answered \"tak\" from " + kOutcomeLedgerFile + " and not printed again";
    case LedgerAnswer::Kind::Refused:
      if (!contentsUnknown(answer.registration)) {
        return print + " is refused as another document under a number already used";
      }
      return print + (answer.notRegistered ? " is refused while that registration stands"
                                           : " is refused until its file is attached to that registration");
    case LedgerAnswer::Kind::Print:
      break;
  }
  return print + (journalHoldsIt ? " is refused by the printer's driver while its receipt journal holds that receipt"
                                 : " goes to the printer");
}

AnswerSaid answerSaid(bool registered, const std::filesystem::path& ledger, const std::string& storeError) {
  AnswerSaid said{std::string("Dokument zarejestrowany fiskalnie: ") + (registered ? "tak" : "nie"), {}};
  if (storeError.empty()) return said;
  said.line += " (odpowiedzi drukarki nie zapisano w " + ledger.filename().string() + ")";
  // The driver was told that the host did not take the answer: its receipt journal keeps the document unconfirmed.
  said.notStored =
      registered
          ? "the printer registered the document, but the host could not store its answer in " + storeError +
                ". The printer's receipt journal keeps the receipt as registered: printed again, it is not printed a "
                "second time, and its answer is taken from the journal and stored once " + ledger.filename().string() +
                " can be written"
          : "the printer did not register the document, and the host could not store that answer in " + storeError +
                " (a stored \"nie\" answers no print: printed again, the document goes to the printer as it would "
                "have)";
  return said;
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
  unchecked,         // nothing recorded to check it against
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

// The refusal of a verdict's file that is not the journal's document; `nextPrint` says what a print of it does.
VerdictResult wrongFile(const Verdict& verdict, const std::filesystem::path& journal,
                        const receipt::HandedOver& handedOver, FileMatch match, const std::string& nextPrint) {
  const std::string own = match == FileMatch::anotherIssueDate
                              ? " (it states its own issue date, " + dob::documents::dateText(verdict.document->issued) +
                                    ": it is another document)"
                              : std::string();
  return said(Kind::WrongFile, "--document: " + verdict.file.string() + " is not the " + named(verdict.number) +
                                   " the receipt journal " + journal.string() + " holds (" + recordedAs(handedOver) +
                                   ")" + own + "; nothing was recorded. Give the file of that receipt, or none (what "
                                   "the journal recorded of it is then stored); if " + verdict.file.string() +
                                   " is a sale of its own, give it a number of its own; " + nextPrint);
}

// Refuses a file given on the user's word for `what` (a receipt whose contents nothing recorded) where the ledger
// holds an answer of that very document under the number (`records`), naming it; none where it holds none. `advice`
// says what to do instead.
std::optional<VerdictResult> contradiction(const std::vector<LedgerRecord>& records, const Verdict& verdict,
                                           const std::string& identity, const std::string& what,
                                           const std::string& advice) {
  const auto held = std::find_if(records.rbegin(), records.rend(),
                                 [&](const LedgerRecord& record) { return record.identity == identity; });
  if (held == records.rend()) return std::nullopt;
  const std::string stored = verdict.ledger.filename().string() + " holds \"" + (held->registered ? "tak" : "nie") +
                             "\" for the document of " + verdict.file.string() + " under that number, stored on " +
                             held->time;
  const std::string meaning =
      held->registered ? ": that registration is another receipt than " + what +
                             " (a print of this document is answered from there and never reaches the printer)"
                       : std::string(": ") + kNotRegisteredThen;
  return said(Kind::Refused, stored + meaning + "; it is not taken on your word for " + what + ", and nothing was "
                             "recorded. " + advice);
}

// Where the receipt journal holds nothing of the number any more, a verdict is taken from what the ledger holds of it
// (printanswers.h, recordVerdict).
class LedgerVerdictRun {
 public:
  LedgerVerdictRun(const DeviceConfiguration& device, const Verdict& verdict, const std::filesystem::path& journal)
      : device_(device), verdict_(verdict), journal_(journal),
        none_("the receipt journal " + journal.string() + " holds no " + named(verdict.number) + " whose registration "
              "is unknown or that the printer registered without the host being told") {}

  VerdictResult run() {
    std::string error;
    if (!recordsInLedger(verdict_.ledger, device_.id, verdict_.number, records_, error)) {
      return said(Kind::Failed, error);
    }
    tellEarlierVerdicts(records_, journal_, verdict_.number);
    registrations_ = standingRegistrations(records_);
    if (verdict_.document != nullptr) {
      file_ = documentAnswer(verdict_.ledger, device_.id, verdict_.file, *verdict_.document);
      next_ = answerAmong(records_, file_.identity);
    }
    if (const std::optional<LedgerRecord> earlier = standingVerdict()) {
      if (!verdict_.registered && printerAnswered(*earlier)) return heldAlready();
      if (!earlier->registered && !verdict_.registered) return notRegisteredAlready(*earlier);
      if (earlier->registered != verdict_.registered) {
        if (std::optional<VerdictResult> corrected = correct(*earlier)) return *corrected;
      }
    }
    if (registrations_.empty()) {
      return said(Kind::Refused, none_ + ", and " + ledgerName() + " holds no \"tak\" of it; nothing was recorded; " +
                                     (verdict_.document != nullptr ? nextPrintSaid(next_, verdict_.file, false)
                                                                   : "a print of it goes to the printer"));
    }
    if (!verdict_.registered || verdict_.document == nullptr) return heldAlready();
    for (const LedgerRecord& registration : registrations_) {
      if (registration.identity == file_.identity && !registration.retold) return answeredAlready(registration);
    }
    for (auto registration = registrations_.rbegin(); registration != registrations_.rend(); ++registration) {
      const receipt::HandedOver* receipt = receiptOf(*registration);
      if (receipt == nullptr || !registration->verdict.onWord) continue;
      const FileMatch match = matchOf(*verdict_.document, *receipt);
      if (match == FileMatch::same || match == FileMatch::otherDates) return replace(*registration, match);
    }
    if (next_.kind == LedgerAnswer::Kind::Answered) return answeredAlready(next_.registration);
    if (std::all_of(registrations_.begin(), registrations_.end(), contentsUnknown)) return attach();
    return said(Kind::Refused, none_ + "; " + holding(next_.registration) + ": " + verdict_.file.string() +
                                   " (amount due " + file_.total + ") is another document; nothing was recorded; " +
                                   nextPrintSaid(next_, verdict_.file, false) + ". If it is a sale of its own, give "
                                   "it a number of its own; if that registration is this very sale, it is "
                                   "registered: do not print it again");
  }

 private:
  std::string ledgerName() const { return verdict_.ledger.filename().string(); }
  std::string holding(const LedgerRecord& registration) const {
    return registrationSaid(registration, device_.id, verdict_.number, verdict_.ledger);
  }

  // The verdict's record of a receipt that stands under the number and that this verdict is for: the latest one, or,
  // with a file, the latest whose receipt is that file (as a verdict takes it) or that took that very file.
  std::optional<LedgerRecord> standingVerdict() const {
    const std::vector<LedgerRecord> standing = standingRecords(records_);
    for (auto record = standing.rbegin(); record != standing.rend(); ++record) {
      if (receiptKeyOf(*record).empty()) continue;
      if (verdict_.document == nullptr) return *record;
      if (record->identity == file_.identity && !record->retold) return *record;
      const receipt::HandedOver* receipt = receiptOf(*record);
      const FileMatch match = receipt != nullptr ? matchOf(*verdict_.document, *receipt) : FileMatch::other;
      if (match == FileMatch::same || match == FileMatch::otherDates) return *record;
    }
    return std::nullopt;
  }

  // What a verdict's record said of its receipt, as a user reads it.
  std::string verdictSaid(const LedgerRecord& record) const {
    const receipt::HandedOver* receipt = receiptOf(record);
    std::string text = "device " + std::to_string(device_.id) + (record.registered ? " registered " : " did not register ") +
                       (receipt != nullptr ? "the receipt the printer's journal recorded (" + recordedAs(*receipt) + ")"
                                           : "the " + named(verdict_.number) + " whose contents are not known");
    if (!record.document.empty() && record.verdict.onWord) text += ", taking " + record.document.string() + " on your word";
    return text;
  }

  // What a print of that receipt's document does next, by the ledger as it stands now: the verdict's file, and the
  // file the earlier verdict named where it is another one.
  std::string nextPrintsSaid(const LedgerRecord& earlier) const {
    std::vector<LedgerRecord> records;
    std::string error;
    if (!recordsInLedger(verdict_.ledger, device_.id, verdict_.number, records, error)) return error;
    tellEarlierVerdicts(records, journal_, verdict_.number);
    const receipt::HandedOver* receipt = receiptOf(earlier);
    std::string text;
    if (verdict_.document != nullptr) {
      text = nextPrintSaid(answerAmong(records, file_.identity), verdict_.file, false);
    } else {
      text = nextPrintSaid(answerAmong(records, receipt != nullptr ? receipt->identity : earlier.identity),
                           "that receipt's own document", false);
    }
    if (!earlier.document.empty() && earlier.document != file_.document) {
      text += "; " + nextPrintSaid(answerAmong(records, earlier.identity), earlier.document, false);
    }
    return text;
  }

  // A verdict that says the opposite of the standing verdict `earlier` of that receipt replaces it, unless the printer
  // said the receipt was registered (its journal, when that verdict was recorded, or the printer's driver's answer in
  // the ledger), or may have said so (an earlier version's record, LedgerRecord::retold), which no "no" replaces. None
  // where the ledger answers the document already ("yes"): the run goes on.
  std::optional<VerdictResult> correct(const LedgerRecord& earlier) {
    const receipt::HandedOver* receipt = receiptOf(earlier);
    if (verdict_.registered && std::any_of(registrations_.begin(), registrations_.end(), [&](const LedgerRecord& r) {
          return answersIt(r, earlier);
        })) {
      return std::nullopt;  // answered already
    }
    if (!verdict_.registered && earlier.verdict.printerRegistered) {
      return said(Kind::Refused, holding(earlier) + ": the printer registered it without the host being told, as its "
                                 "receipt journal held when that verdict was recorded, and \"no\" would be untrue; "
                                 "nothing was recorded; " + nextPrintsSaid(earlier) + "; if the document you print is "
                                 "another sale, give it a number of its own");
    }
    if (!verdict_.registered && earlier.retold) {
      // Whether the printer registered it itself, as for the same goods refused under another issue date, that
      // version's record does not tell.
      return said(Kind::Refused, holding(earlier) + ": an earlier version recorded it, without telling whether the "
                                 "printer itself said it registered that receipt, so \"no\" is not taken for it; "
                                 "nothing was recorded; " + nextPrintsSaid(earlier) + "; if the document you print is "
                                 "another sale, give it a number of its own");
    }
    OutcomeLedger answer{verdict_.ledger, device_.id, verdict_.number, {}, earlier.total, earlier.identity,
                         LedgerVerdict{false, earlier.verdict.journal, false, {}}};
    std::string taken;
    if (verdict_.document != nullptr) {
      answer = file_;
      const FileMatch match = receipt != nullptr ? matchOf(*verdict_.document, *receipt) : FileMatch::unchecked;
      answer.verdict = LedgerVerdict{match != FileMatch::same, earlier.verdict.journal, false, {}};
      taken = "; " + verdict_.file.string() + " is that receipt" +
              (match == FileMatch::same ? std::string() : " (on your word: it leaves its issue date out)");
    } else if (receipt != nullptr) {
      answer.identity = receipt->identity;
      answer.total = formatAmount(receipt->amountDue);
    }
    if (earlier.retold) answer.verdict->replaces = earlier.identity;
    if (std::optional<VerdictResult> failed = store(answer, verdict_.registered)) return *failed;
    return said(Kind::Recorded, "this replaces the verdict recorded on " + earlier.time + ", which said " +
                                    verdictSaid(earlier) + ": that receipt is now recorded as " +
                                    (verdict_.registered ? "registered" : "not registered") + taken + "; " +
                                    nextPrintsSaid(earlier));
  }

  // Whether the ledger's "tak" `registration` answers the receipt of the verdict's record `earlier`, or the verdict's
  // file.
  bool answersIt(const LedgerRecord& registration, const LedgerRecord& earlier) const {
    return registration.identity == receiptKeyOf(earlier) || registration.identity == earlier.identity ||
           (verdict_.document != nullptr && registration.identity == file_.identity);
  }
  // Whether the printer's driver's answer in the ledger says that receipt is registered: no verdict replaces it.
  bool printerAnswered(const LedgerRecord& earlier) const {
    return std::any_of(registrations_.begin(), registrations_.end(), [&](const LedgerRecord& registration) {
      return registration.made != LedgerRecord::Made::verdict && answersIt(registration, earlier);
    });
  }

  // "no" where the standing verdict of that receipt says so already.
  VerdictResult notRegisteredAlready(const LedgerRecord& earlier) const {
    return said(Kind::Refused, "the verdict recorded on " + earlier.time + " says " + verdictSaid(earlier) +
                                   " already; nothing was recorded; " + nextPrintsSaid(earlier));
  }

  // The ledger's "tak" `registration` answers the verdict's file already.
  VerdictResult answeredAlready(const LedgerRecord& registration) const {
    return said(Kind::Refused, none_ + "; " + holding(registration) + ": it answers " + verdict_.file.string() +
                                   " already; nothing was recorded; " + nextPrintSaid(next_, verdict_.file, false));
  }

  // "no", or no file: the ledger holds the registration already; what it holds and how to set it right.
  VerdictResult heldAlready() const {
    const LedgerRecord& latest = registrations_.back();
    std::string text = none_ + "; " + holding(latest);
    if (!verdict_.registered) text += ": \"no\" cannot be recorded of a registration stored";
    text += "; nothing was recorded. ";
    const receipt::HandedOver* receipt = receiptOf(latest);
    if (contentsUnknown(latest)) {
      text += "Attach the file of that sale with --registered yes --document FILE; a print under this number is "
              "refused until then";
    } else if (receipt != nullptr && latest.verdict.onWord) {
      text += "If that file is another sale, replace that verdict with the file of the receipt the printer's journal "
              "recorded (--registered yes --document FILE); a print of that receipt's own document is answered from " +
              ledgerName();
    } else {
      text += "A print of that receipt's own document is answered from " + ledgerName();
    }
    return said(Kind::Refused, text + "; a print of another document under this number is refused: give it a number "
                                      "of its own");
  }

  // The file is the receipt a verdict took another file for on the user's word: its record replaces that one. Where
  // that verdict took this very file (as it read then: a file without its issue date read on an earlier day), it is
  // taken again as it reads today.
  VerdictResult replace(const LedgerRecord& replaced, FileMatch match) {
    OutcomeLedger answer = file_;
    answer.verdict = LedgerVerdict{match == FileMatch::otherDates, *receiptOf(replaced),
                                   replaced.verdict.printerRegistered, replaced.retold ? replaced.identity : ""};
    if (std::optional<VerdictResult> failed = store(answer, true)) return *failed;
    const std::string receipt = "the receipt the printer's journal recorded (" + recordedAs(*receiptOf(replaced)) + ")";
    const std::string onWord =
        match == FileMatch::otherDates ? " (on your word: it leaves its issue date out, read today with other dates)"
                                       : "";
    if (replaced.document == file_.document) {
      return said(Kind::Recorded,
                  "this replaces the verdict recorded on " + replaced.time + ", which took " + verdict_.file.string() +
                      " as it read then on your word for " + receipt + ": " + verdict_.file.string() + " as it reads "
                      "today is that receipt" + onWord + "; " + nextPrintSaid(answerAfter(), verdict_.file, false));
    }
    const std::string earlier = replaced.document.empty() ? "the document it named" : replaced.document.string();
    return said(Kind::Recorded,
                "this replaces the verdict recorded on " + replaced.time + ", which took " + earlier + " on your "
                "word for " + receipt + ": " + verdict_.file.string() + " is that receipt" + onWord + "; " + earlier +
                    " is no longer answered: a print of it is refused as another document under this number; if it is "
                    "a sale of its own, give it a number of its own");
  }

  // What the ledger answers the verdict's file once its record is stored.
  LedgerAnswer answerAfter() const {
    std::vector<LedgerRecord> records;
    std::string error;
    if (!recordsInLedger(verdict_.ledger, device_.id, verdict_.number, records, error)) return next_;
    tellEarlierVerdicts(records, journal_, verdict_.number);
    return answerAmong(records, file_.identity);
  }

  // "tak" stored without the contents alone: the file is attached to it on the user's word, unless the ledger holds an
  // answer of that very document.
  VerdictResult attach() {
    if (std::optional<VerdictResult> refused =
            contradiction(records_, verdict_, file_.identity, "that registration",
                          "If the printer's copy of that receipt is this document's sale, it is registered: do not "
                          "print it again; if not, give it a number of its own; " +
                              nextPrintSaid(next_, verdict_.file, false))) {
      return *refused;
    }
    OutcomeLedger answer = file_;
    answer.verdict = LedgerVerdict{true, std::nullopt, false, {}};
    if (std::optional<VerdictResult> failed = store(answer, true)) return *failed;
    return said(Kind::Recorded, holding(registrations_.back()) + ": " + verdict_.file.string() + " is now stored as that "
                                "sale, on your word (nothing the printer or its journal holds could check it)");
  }

  std::optional<VerdictResult> store(const OutcomeLedger& answer, bool registered) const {
    if (const std::string unfit = unfitForLedger(answer); !unfit.empty()) {
      return said(Kind::Failed, verdict_.file.string() + ": " + unfit + "; nothing was recorded");
    }
    std::error_code error;
    if (!storeOutcome(answer, registered, error)) {
      return said(Kind::Failed, verdict_.ledger.string() + ": " + error.message());
    }
    return std::nullopt;
  }

  const DeviceConfiguration& device_;
  const Verdict& verdict_;
  const std::filesystem::path journal_;
  const std::string none_;
  std::vector<LedgerRecord> records_, registrations_;
  OutcomeLedger file_;  // the answer of the verdict's file
  LedgerAnswer next_;   // what the ledger says of a print of it
};

}  // namespace

VerdictResult recordVerdict(const DeviceConfiguration& device, const Verdict& verdict) {
  const std::filesystem::path file = receiptJournalOf(device);
  const receipt::Journal journal(file);
  VerdictResult result;
  const std::optional<VerdictTarget> target = verdictTarget(journal, verdict, result);
  if (!target) return result.said.empty() ? LedgerVerdictRun(device, verdict, file).run() : result;
  const std::string& identity = target->document.identity;
  const std::optional<receipt::HandedOver>& handedOver = target->handedOver;
  OutcomeLedger stored{verdict.ledger, device.id, verdict.number, {}, {}, {},
                       LedgerVerdict{false, handedOver, target->registered, {}}};
  if (verdict.document != nullptr) {
    stored = documentAnswer(verdict.ledger, device.id, verdict.file, *verdict.document);
    const FileMatch match = handedOver ? matchOf(*verdict.document, *handedOver) : FileMatch::unchecked;
    std::vector<LedgerRecord> records;
    std::string error;
    if (!recordsInLedger(verdict.ledger, device.id, verdict.number, records, error)) return said(Kind::Failed, error);
    const LedgerAnswer next = answerAmong(records, stored.identity);
    if (match == FileMatch::other || match == FileMatch::anotherIssueDate) {
      return wrongFile(verdict, file, *handedOver, match, nextPrintSaid(next, verdict.file, true));
    }
    if (match == FileMatch::otherDates) {
      // The user's word decides whether it is that sale.
      result.said = verdict.file.string() + " holds the goods of " + named(verdict.number) + " without its issue "
                    "date, read today with dates other than the receipt's (" + recordedAs(*handedOver) +
                    "): it is recorded as that sale on your word";
    }
    if (match == FileMatch::unchecked) {
      if (std::optional<VerdictResult> refused = contradiction(
              records, verdict, stored.identity, "the receipt the journal " + file.string() + " holds unresolved",
              "Give the verdict without --document, as the printer's copy shows it, or with the file of that receipt; "
              "if the printer's copy of that receipt is this document's sale, it is registered: do not print it "
              "again, else give it a number of its own; " + nextPrintSaid(next, verdict.file, true))) {
        return *refused;
      }
      result.said = "the receipt journal " + file.string() + " keeps no record of the contents of " +
                    named(verdict.number) + " (written by an earlier version): " + verdict.file.string() +
                    " could not be checked against it and is recorded with the verdict on your word";
    }
    stored.verdict = LedgerVerdict{match != FileMatch::same, handedOver, target->registered, {}};
  } else if (handedOver) {
    // What the driver recorded as handed over names the document as the host's own files do: a later print of it
    // is answered from the ledger.
    stored.identity = handedOver->identity;
    stored.total = formatAmount(handedOver->amountDue);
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
