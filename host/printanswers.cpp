#include "host/printanswers.h"

#include "host/document.h"
#include "platform/os/files.h"
#include "platform/text/codepage.h"

namespace dob::host {

namespace receipt = dob::schemas::receipt;

bool refusesAnotherUnderItsNumber(const std::string& driver, uint32_t code) {
  if (driver == "Thermal") return code == 0x800004C3u;
  if (driver == "ZovED") return code == 0x80000096u || code == 0x80000097u;
  return false;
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
  answer = LedgerAnswer{LedgerAnswer::Kind::Refused, registrations.front()};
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

std::vector<receipt::Document> unresolvedOfNumber(const std::filesystem::path& file, const std::string& number) {
  std::vector<receipt::Document> unresolved;
  if (file.empty() || number.empty()) return unresolved;
  for (receipt::Document& document : receipt::Journal(file).ofNumber(number)) {
    if (receipt::isUnresolved(document.state)) unresolved.push_back(std::move(document));
  }
  return unresolved;
}

bool recordVerdict(const DeviceConfiguration& device, const OutcomeLedger& answer, bool registered,
                   std::string& error) {
  const std::filesystem::path file = receiptJournalOf(device);
  const std::vector<receipt::Document> unresolved = unresolvedOfNumber(file, answer.number);
  const std::string named = "document \"" + dob::text::cp1250ToUtf8(answer.number) + "\"";
  if (unresolved.empty()) {
    error = "the receipt journal " + file.string() + " holds no " + named +
            " whose registration is unknown; nothing was recorded (a print of it is answered by the printer's driver)";
    return false;
  }
  if (unresolved.size() > 1) {
    error = "the receipt journal " + file.string() + " holds " + std::to_string(unresolved.size()) + " prints of " +
            named + " with different contents whose registration is unknown; nothing was recorded";
    return false;
  }
  const std::string& identity = unresolved.front().identity;
  // Without the document's file the answer is the journal's document's alone: its contents are not known here, so
  // the answer answers no later print, and a print under its number is refused naming it, as another document's.
  OutcomeLedger stored = answer;
  if (stored.identity.empty()) stored.identity = kJournalDocumentIdentity + identity;
  if (const std::string unfit = unfitForLedger(stored); !unfit.empty()) {
    error = "the " + named + ": " + unfit + "; nothing was recorded";
    return false;
  }
  const receipt::Journal journal(file);
  std::error_code ec;
  if (!journal.record(identity, registered ? receipt::kRegistered : receipt::kCancelled, ec)) {
    error = file.string() + ": " + ec.message();
    return false;
  }
  if (!storeOutcome(stored, registered, ec)) {
    error = answer.file.string() + ": " + ec.message();
    return false;
  }
  journal.confirm(identity, ec);  // unconfirmed, the driver answers a print of it from the journal: no harm
  return true;
}

}  // namespace dob::host
