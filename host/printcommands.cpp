#include "host/commandline.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <algorithm>
#include <optional>

#include "configlibs/directprinterconfig/recordlayout.h"
#include "framework/config/devicefilesfound.h"
#include "host/comhelpers.h"
#include "host/configuration.h"
#include "host/dialogs.h"
#include "host/textfile.h"
#include "host/factorydriver.h"
#include "host/installed.h"
#include "host/goodscheck.h"
#include "host/goodscolumns.h"
#include "host/pluginsettings.h"
#include "host/printanswers.h"
#include "host/messages.h"
#include "host/modeldescriptor.h"
#include "host/money.h"
#include "host/session.h"
#include "host/unitmap.h"
#include "platform/os/devicelock.h"
#include "platform/os/files.h"
#include "platform/os/prompt.h"
#include "platform/os/registry.h"
#include "platform/serial/portname.h"
#include "platform/text/casefold.h"
#include "platform/text/codepage.h"
#include "platform/ui/print.h"

namespace dob::host::commandline {

namespace {

namespace receipt = dob::schemas::receipt;

// The command that records the user's verdict on the document `number` of the device, as the user pastes it into a
// shell (with the store the command was given, and the document's file where it is known): each name one word of the
// shell whatever it holds (optionWord).
std::string verdictCommand(int32_t device, const std::string& number, const std::filesystem::path& document,
                           const Options& options, const char* answers = "yes|no") {
  std::string command = "dobhost receipt-outcome --device " + std::to_string(device) + optionWord("number", utf8(number)) +
                        " --registered " + answers;
  if (!document.empty()) command += optionWord("document", document.string());
  if (options.count("store") != 0) command += optionWord("store", storePath(options).string());
  return command;
}

// After the driver refused a document because the printer registered its goods under its number with another issue
// date: that receipt is registered, and the printer cannot tell whether this document is the same sale printed again
// (a retry re-stamped, a file without its issue date read on another day) or another sale of the same goods. Each
// branch says all the user does: record that receipt (the command), then do not print this document again (the same
// sale) or give it a number of its own (another sale). The printed file goes with the record only for the same sale
// from a file that leaves its issue date out; a file that states its own is never that receipt's.
void sayOtherIssueDate(const DeviceConfiguration& device, const OutcomeLedger& printed,
                       const PrinterDocument* document, const Options& options, const CommandContext& context) {
  const std::string alone = verdictCommand(device.id, printed.number, {}, options, "yes");
  std::fprintf(context.out, "Dokument \"%s\" o tej samej tre\xC5\x9B" "ci drukarka zarejestrowa\xC5\x82" "a z "
                            "inn\xC4\x85 dat\xC4\x85 wystawienia. ", utf8(printed.number).c_str());
  if (document != nullptr && document->stated.issued) {
    std::fprintf(context.out,
                 "Zapisz, \xC5\xBC" "e tamten paragon jest zarejestrowany, bez pliku (ten plik podaje "
                 "w\xC5\x82" "asn\xC4\x85 dat\xC4\x99 wystawienia): %s; potem, je\xC5\x9Bli to ta sama "
                 "sprzeda\xC5\xBC, tego dokumentu nie drukuj ponownie; je\xC5\x9Bli to inna sprzeda\xC5\xBC, nadaj "
                 "mu w\xC5\x82" "asny numer\n",
                 alone.c_str());
    return;
  }
  std::fprintf(context.out,
               "Je\xC5\x9Bli to ta sama sprzeda\xC5\xBC, zapisz, \xC5\xBC" "e tamten paragon jest zarejestrowany, z "
               "plikiem tego dokumentu: %s; tego dokumentu nie drukuj ponownie. Je\xC5\x9Bli to inna "
               "sprzeda\xC5\xBC, zapisz, \xC5\xBC" "e tamten paragon jest zarejestrowany, bez pliku: %s; potem "
               "nadaj temu dokumentowi w\xC5\x82" "asny numer\n",
               verdictCommand(device.id, printed.number, printed.document, options, "yes").c_str(), alone.c_str());
}

// Once a print has ended, the documents the device's receipt journal leaves unresolved (the printer could not tell
// whether it registered them), each with the command that records what the printer's copy shows: the printed one
// when the driver gave no answer for it (else the job was refused before it started, and its refusal said why),
// and every other one the printer could not settle on the way. A document refused because the printer registered its
// goods under its number with another issue date is told what to do in either case (sayOtherIssueDate).
void sayUnsettled(const DeviceConfiguration& device, const OutcomeLedger& printed, const PrinterDocument* document,
                  bool answered, const std::vector<StatusLine>& said, const Options& options,
                  const CommandContext& context) {
  const auto driverSaid = [&](bool (*refusal)(const std::string&, uint32_t)) {
    return std::any_of(said.begin(), said.end(), [&](const StatusLine& line) {
      return refusal(device.driver, static_cast<uint32_t>(line.code));
    });
  };
  // A printer driver refuses a document under a number its journal holds for another one: the unresolved document
  // of that number is the other one, and the printed file's contents must not answer for it.
  const bool anotherUnderItsNumber = driverSaid(refusesAnotherUnderItsNumber);
  if (!answered && driverSaid(refusesForAnotherIssueDate)) {
    sayOtherIssueDate(device, printed, document, options, context);
  }
  const std::filesystem::path file = receiptJournalOf(device);
  if (file.empty()) return;
  const receipt::Journal journal(file);
  std::vector<std::string> numbers;
  // Whether the printed file is the journal's document of its number: a record of what was handed over of it that
  // names other contents (the same goods with other dates: another day's print) is no print of this file.
  bool printedIsIt = true;
  for (const receipt::Document& document : journal.unconfirmed()) {
    if (!receipt::isUnresolved(document.state)) continue;
    const std::string recorded = journal.numberOf(document.identity);
    const std::string number = recorded.empty() ? document.identity : recorded;
    if (std::find(numbers.begin(), numbers.end(), number) == numbers.end()) numbers.push_back(number);
    const std::optional<receipt::HandedOver> handedOver = journal.contentsOf(document.identity);
    if (number == printed.number && handedOver && handedOver->identity != printed.identity) printedIsIt = false;
  }
  for (const std::string& number : numbers) {
    if (number == printed.number && !answered && !anotherUnderItsNumber && printedIsIt) {
      std::fprintf(context.out,
                   "Rejestracja fiskalna dokumentu: nieustalona (sterownik nie poda\xC5\x82 wyniku). Sprawd\xC5\xBA "
                   "kopi\xC4\x99 w drukarce i zapisz wynik: %s\n",
                   verdictCommand(device.id, number, printed.document, options).c_str());
    } else if (number != printed.number || anotherUnderItsNumber || !printedIsIt) {
      std::fprintf(context.out,
                   "Rejestracja fiskalna dokumentu \"%s\" z wcze\xC5\x9Bniejszego wydruku: nieustalona. Sprawd\xC5\xBA "
                   "jego kopi\xC4\x99 w drukarce i zapisz wynik: %s\nDo wyniku mo\xC5\xBCna do\xC5\x82\xC4\x85"
                   "czy\xC4\x87 tylko plik tamtego dokumentu; plik innego nie zostanie przyj\xC4\x99ty.\n",
                   utf8(number).c_str(), verdictCommand(device.id, number, {}, options).c_str());
    }
  }
}

// Takes the print lock of the device (printanswers.h); false, said, when another process holds it.
bool lockPrinting(const std::filesystem::path& ledger, const DeviceConfiguration& device, dob::os::DeviceLock& lock,
                  const CommandContext& context) {
  std::error_code error;
  dob::os::LockHolder holder;
  lock = takePrintLock(ledger, device.id, error, holder);
  if (lock.held()) return true;
  if (dob::os::isDeviceBusy(error)) {
    // The holder is named only while it runs (a lock file may name a process that has ended).
    const std::string who = holder.pid > 0 && holder.running
                                ? " (process " + std::to_string(holder.pid) + ", " + holder.program + ")"
                                : "";
    std::fprintf(context.err, "dobhost: device %d is busy: another dobhost%s prints on it; nothing was done - run the "
                              "command again once it has ended\n", device.id, who.c_str());
  } else {
    std::fprintf(context.err, "dobhost: the print lock of device %d beside %s cannot be taken: %s\n", device.id,
                 ledger.c_str(), error.message().c_str());
  }
  return false;
}

// Takes the lock the device's driver takes for an operation, where the driver runs its device plug-in in a device
// program: a program left running by an interrupted print keeps that lock until it ends, and may yet register the
// receipt and record it in the receipt journal, so a verdict taken meanwhile could contradict it. False, said, while
// anything holds the lock; true where nothing can (no data folder yet, or a driver that speaks to the device itself).
bool lockTheDevice(const DeviceConfiguration& device, const KnownDriver& known, dob::os::DeviceLock& lock,
                   const CommandContext& context) {
  const std::filesystem::path journal = receiptJournalOf(device);
  if (known.opensMedium || journal.empty()) return true;
  std::error_code error;
  dob::os::LockHolder holder;
  lock = dob::os::DeviceLock::take(journal.parent_path() / dob::os::kDeviceLockFile, error, &holder);
  if (lock.held() || !dob::os::isDeviceBusy(error)) return true;
  if (holder.pid > 0 && !holder.running) {
    std::fprintf(context.err,
                 "dobhost: device %d is busy: the device program of an interrupted operation (started by process %ld, "
                 "%s, which has ended) still runs and may yet register that receipt; nothing was recorded. Wait until "
                 "it has ended, then print the document again (what the program did is then read from the receipt "
                 "journal), and give the verdict only if the printer still cannot tell\n",
                 device.id, holder.pid, holder.program.c_str());
  } else {
    const std::string who = holder.pid > 0 ? " (process " + std::to_string(holder.pid) + ", " + holder.program + ")"
                                           : "";
    std::fprintf(context.err, "dobhost: device %d is busy: another operation%s works on it; nothing was recorded - "
                              "run the command again once it has ended\n", device.id, who.c_str());
  }
  return false;
}

// Before a command looks the ledger up and stores in it: writes it anew where its first line is not today's header,
// saying once what was written (the store after it then finds today's header). A failure is left to the store, which
// says why it could not store the answer.
void renewLedgerSaying(const std::filesystem::path& ledger, const CommandContext& context) {
  std::string said;
  std::error_code error;
  if (renewLedger(ledger, said, error) && !said.empty()) std::fprintf(context.err, "dobhost: note: %s\n", said.c_str());
}

// Before anything is printed or recorded on the device: keeps in the ledger what the device's receipt journal tells of
// its records of an earlier layout (keepEarlierVerdicts), which the device's next print lets the journal forget, saying
// what was written; false with the reason in `error` where it could not be kept.
bool keepEarlierVerdictsSaying(const std::filesystem::path& ledger, const DeviceConfiguration& device,
                               std::string& error, const CommandContext& context) {
  std::vector<std::string> said;
  const bool kept = keepEarlierVerdicts(ledger, device.id, receiptJournalOf(device), said, error);
  for (const std::string& note : said) std::fprintf(context.err, "dobhost: note: %s\n", note.c_str());
  return kept;
}

// The ledger's lines a look-up did not read as the host writes a record, each where it is and what was made of it.
void sayUnreadLines(const std::vector<std::string>& unread, const CommandContext& context) {
  for (const std::string& line : unread) std::fprintf(context.err, "dobhost: warning: %s\n", line.c_str());
}

// Refuses the print of a document under a number the ledger holds "tak" for without knowing its contents (a verdict
// recorded without the document's file): this may be that very sale, so it says how to attach its file, unless the
// ledger holds a "nie" of this very document under the number, which that registration is then not taken for.
void sayContentsUnknown(const OutcomeLedger& ledger, const LedgerAnswer& answer, const Options& options,
                        const CommandContext& context) {
  const std::string earlier = registrationSaid(answer.registration, ledger.device, ledger.number, ledger.file);
  if (answer.notRegistered) {
    std::fprintf(context.err,
                 "dobhost: %s; %s holds \"nie\" for %s under this number, stored on %s (%s), so it is not taken for "
                 "that registration: it was not printed. If the printer's copy of that receipt is this document's "
                 "sale, it is registered: do not print it again; if not, give it a number of its own and print it "
                 "again\n",
                 earlier.c_str(), ledger.file.filename().c_str(), ledger.document.c_str(),
                 answer.notRegistered->time.c_str(), kNotRegisteredThen);
    return;
  }
  const std::string command = verdictCommand(ledger.device, ledger.number, ledger.document, options, "yes");
  std::fprintf(context.err,
               "dobhost: %s, so %s (amount due %s) may be that very sale: it was not printed. If it is, attach its "
               "file to that registration, and its print is answered from there: %s. If it is another sale, give it "
               "a number of its own and print it again\n",
               earlier.c_str(), ledger.document.c_str(), ledger.total.c_str(), command.c_str());
}

// Refuses the print of a document under a number the ledger holds "tak" for with other contents, naming the earlier
// registration.
void sayAnotherDocument(const OutcomeLedger& ledger, const LedgerRecord& earlier, const CommandContext& context) {
  std::fprintf(context.err,
               "dobhost: %s, and %s (amount due %s) is another document: it was not printed. Give it a number of its "
               "own and print it again, unless the earlier registration is this very sale (documents are told apart "
               "by their contents and issue date, today's where the file gives none): then it is registered, and "
               "printed again it would be registered twice\n",
               registrationSaid(earlier, ledger.device, ledger.number, ledger.file).c_str(), ledger.document.c_str(),
               ledger.total.c_str());
}

// Answers the print of a document from the ledger's "tak" (who stored it and when). Where that "tak" is a verdict's
// that took another file on the user's word for the receipt this document is, says so and how to replace it.
void sayAnsweredFromTheLedger(const OutcomeLedger& ledger, const LedgerAnswer& answer, const Options& options,
                              const CommandContext& context) {
  const LedgerRecord& registration = answer.registration;
  const std::string ledgerName = ledger.file.filename().string();
  if (registration.made == LedgerRecord::Made::verdict) {
    std::fprintf(context.out, "Dokument zarejestrowany fiskalnie: tak (wed\xC5\x82ug wyniku sprawdzenia drukarki "
                              "zapisanego %s w %s; nie drukowano go ponownie)\n", registration.time.c_str(),
                 ledgerName.c_str());
  } else {
    std::fprintf(context.out, "Dokument zarejestrowany fiskalnie: tak (zarejestrowany %s wed\xC5\x82ug %s; nie "
                              "drukowano go ponownie)\n", registration.time.c_str(), ledgerName.c_str());
  }
  if (!answer.anotherFileOnWord) return;
  const std::string other = registration.document.empty() ? "another file" : registration.document.string();
  if (registration.retold) {
    // An earlier version's record: its file is refused already.
    std::fprintf(context.err,
                 "dobhost: note: the verdict an earlier version recorded on %s took %s as this receipt on your word, "
                 "while the receipt the printer's journal recorded is this document; a print of %s is refused as "
                 "another document under this number. Record this document's file for that receipt: %s\n",
                 registration.time.c_str(), other.c_str(), other.c_str(),
                 verdictCommand(ledger.device, ledger.number, ledger.document, options, "yes").c_str());
    return;
  }
  std::fprintf(context.err,
               "dobhost: note: the verdict recorded on %s took %s as this receipt on your word, while the receipt the "
               "printer's journal recorded is this document. If %s is another sale, replace that verdict with this "
               "document's file: %s; a print of %s is then refused as another document under this number, to be "
               "given a number of its own\n",
               registration.time.c_str(), other.c_str(), other.c_str(),
               verdictCommand(ledger.device, ledger.number, ledger.document, options, "yes").c_str(), other.c_str());
}

// After the summary of a print: the documents left unsettled (sayUnsettled), and the driver's answer for the
// document, with the reason where it could not be stored: kExitFiles then, else kExitOk.
int sayPrintOutcome(DriverSession& session, const OperationResult& result, const DeviceConfiguration& device,
                    const Options& options, const CommandContext& context) {
  if (result.ended) {
    sayUnsettled(device, session.documentLedger(), session.printDocument(), session.documentRegistrations() > 0,
                 session.status().lines(), options, context);
  }
  if (session.documentRegistrations() == 0) return kExitOk;
  const AnswerSaid said =
      answerSaid(session.documentRegistered(), session.documentLedger().file, session.documentStoreError());
  std::fprintf(context.out, "%s\n", said.line.c_str());
  if (said.notStored.empty()) return kExitOk;
  std::fprintf(context.err, "dobhost: %s\n", said.notStored.c_str());
  return kExitFiles;
}

// The day of an OLE date as seconds since 1970-01-01 UTC of its local midnight, as the direct printer's record keeps
// a day; nothing outside the record's 32 bits.
std::optional<int32_t> localMidnightSeconds(DATE date) {
  SYSTEMTIME parts{};
  if (!VariantTimeToSystemTime(date, &parts)) return std::nullopt;
  std::tm local{};
  local.tm_year = parts.wYear - 1900;
  local.tm_mon = parts.wMonth - 1;
  local.tm_mday = parts.wDay;
  local.tm_isdst = -1;
  const std::time_t seconds = std::mktime(&local);
  if (seconds == -1 || seconds < INT32_MIN || seconds > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(seconds);
}

void putLittleEndian(std::vector<uint8_t>& bytes, size_t offset, int32_t value) {
  for (size_t k = 0; k < 4; ++k) bytes[offset + k] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * k));
}

// The period in the direct printer's settings record (its first and last day in the record's own form), where the
// driver reads it; the record is the driver's, written back after the device's first operation.
int putThermalReportPeriod(DeviceConfiguration& device, DATE from, DATE to, const CommandContext& c) {
  if (device.settings.size() != thermal::record::kSize) {
    std::fprintf(c.err, "dobhost: --periodic: the device has no settings record of the driver yet; run an "
                        "operation first (e.g. dobhost test), after which the driver writes one\n");
    return kExitUsage;
  }
  const auto first = localMidnightSeconds(from);
  const auto last = localMidnightSeconds(to);
  if (!first || !last) {
    std::fprintf(c.err, "dobhost: --periodic: the printer keeps days from 1970 to 2037 only\n");
    return kExitUsage;
  }
  putLittleEndian(device.settings, thermal::record::kOffsetReportFrom, *first);
  putLittleEndian(device.settings, thermal::record::kOffsetReportTo, *last);
  return kExitOk;
}

// The period of the periodic reports put into the settings of the device the options name, in `store` (as read
// under its lock); the exit status.
int putReportPeriodInto(HostStore& store, const Options& o, DATE from, DATE to, const CommandContext& c) {
  DeviceConfiguration* device = findDevice(store, optionOr(o, "device"));
  if (device == nullptr) {
    std::fprintf(c.err, "dobhost: no device configuration '%s'\n", optionOr(o, "device").c_str());
    return kExitUsage;
  }
  const std::string driver = optionOr(o, "driver", device->driver);
  if (driver == "Thermal") return putThermalReportPeriod(*device, from, to, c);
  if (!hasSettingsHeader(device->settings)) {
    std::fprintf(c.err, "dobhost: --periodic: the device has no settings header of the driver yet; run an "
                        "operation first (e.g. dobhost test), after which the driver writes one\n");
    return kExitUsage;
  }
  std::memcpy(device->settings.data() + 24, &from, sizeof(DATE));
  std::memcpy(device->settings.data() + 32, &to, sizeof(DATE));
  return kExitOk;
}

// The period of the periodic reports stands in the driver's settings: the universal driver's header (two dates at
// bytes 24 and 32), or the direct printer's record; it is written there before the report is asked for.
int putReportPeriod(const Options& o, const CommandContext& c) {
  const auto from = parseDate(optionOr(o, "from"));
  const auto to = parseDate(optionOr(o, "to"));
  if (!from || !to) {
    std::fprintf(c.err, "dobhost: --periodic needs --from and --to (YYYY-MM-DD)\n");
    return kExitUsage;
  }
  if (*to < *from) {
    std::fprintf(c.err, "dobhost: --to is before --from\n");
    return kExitUsage;
  }
  int status = kExitOk;
  std::string error;
  const StoreUpdate update = updateStore(storePath(o), false, [&](HostStore& store) {
    status = putReportPeriodInto(store, o, *from, *to, c);
    return status == kExitOk;
  }, error);
  if (update == StoreUpdate::Dropped) return status;
  if (update != StoreUpdate::Written) return sayStoreNotUpdated(update, error, c);
  return kExitOk;
}


// report --periodic --dialog: the driver's period dialog, which saves the period and asks the host's
// operations to run the report.
int periodicReportWithDialog(const Options& options, const CommandContext& context,
                             int32_t number) {
  return runDialogCall(options, context, [&](DobUFDrvDlg& dialog, const DialogCall& call) {
    const HRESULT hr = dialog.FunkcjaSpecjalna(number);
    if (FAILED(hr) || hr == S_FALSE) {
      // Once the driver ran the report, its messages above say what became of it (a printer may have made a report
      // it did not confirm): only a report the driver was never asked for was surely not made.
      std::fprintf(context.err,
                   call.driverCalls() == 0 ? "dobhost: the periodic report was not made: %08X\n"
                                           : "dobhost: the periodic report failed: %08X (the messages above say what "
                                             "became of it)\n",
                   static_cast<unsigned>(hr));
      return static_cast<int>(kExitOperationFailed);
    }
    // The dialog answers S_OK for a Cancel as for a report it had the driver make: only the driver's call
    // tells them apart. A cancelled report was not made, as an operation the user aborted.
    if (call.driverCalls() == 0) {
      std::fprintf(context.err, "dobhost: the periodic report was cancelled; no report was made\n");
      return static_cast<int>(kExitOperationFailed);
    }
    return static_cast<int>(kExitOk);
  });
}

}  // namespace

// print: the ledger answers a document it holds as registered on this device, and refuses another document under a
// number it holds as registered, before anything reaches the driver; the print lock is held until the answer is
// stored and said.
int commandPrint(const Options& o, const CommandContext& c) {
  const std::string file = optionOr(o, "document");
  dob::os::DeviceLock printing;
  const Summarised sayOutcome = [&](DriverSession& session, const OperationResult& result,
                                    const DeviceConfiguration& device) {
    return sayPrintOutcome(session, result, device, o, c);
  };
  return runOperation(o, c, Operation::PrintDocument, 0, [&](Preparation& p, std::string& error) {
    if (file.empty()) return error = "--document FILE is required", false;
    if (!p.session.usePrintDocument(file, error, fileEncoding(o))) return false;
    const OutcomeLedger& ledger = p.session.documentLedger();
    if (const std::string unfit = unfitForLedger(ledger); !unfit.empty()) {
      return error = file + ": " + unfit + "; nothing was printed", false;
    }
    if (!lockPrinting(ledger.file, p.device, printing, c)) {
      p.finished = kExitOperationFailed;
      return true;
    }
    renewLedgerSaying(ledger.file, c);
    if (!keepEarlierVerdictsSaying(ledger.file, p.device, error, c)) {
      error += "; nothing was printed, since the print would let the printer's receipt journal forget what tells an "
               "earlier version's verdict in it from the printer's answer";
      return false;
    }
    LedgerAnswer answer;
    if (!answerFromLedger(ledger, answer, error, receiptJournalOf(p.device))) {
      error += "; nothing was printed, since whether the document was registered before cannot be looked up";
      return false;
    }
    sayUnreadLines(answer.unread, c);
    if (answer.kind == LedgerAnswer::Kind::Answered) {
      sayAnsweredFromTheLedger(ledger, answer, o, c);
      p.finished = kExitOk;
    } else if (answer.kind == LedgerAnswer::Kind::Refused) {
      if (contentsUnknown(answer.registration)) {
        sayContentsUnknown(ledger, answer, o, c);
      } else {
        sayAnotherDocument(ledger, answer.registration, c);
      }
      p.finished = kExitOperationFailed;
    }
    return true;
  }, nullptr, sayOutcome);
}

// receipt-outcome: the user's verdict on a document whose registration the printer could not tell (or whose contents it
// registered on another day); a file given must be that document, and the ledger's answer names its contents.
int commandReceiptOutcome(const Options& o, const CommandContext& c) {
  const std::string answer = optionOr(o, "registered");
  const std::string number = dob::text::utf8ToCp1250(optionOr(o, "number"));
  if (answer != "yes" && answer != "no") {
    std::fprintf(c.err, "dobhost: --registered: expected yes or no (what the printer's copy shows)\n");
    return kExitUsage;
  }
  if (number.empty()) {
    std::fprintf(c.err, "dobhost: --number: expected the document's number\n");
    return kExitUsage;
  }
  StoreFile store(storePath(o));
  int status = kExitOk;
  const DeviceConfiguration* device = openDevice(store, o, c, status);
  if (device == nullptr) return status;
  const KnownDriver* known = findKnownDriver(utf8(device->driver));
  if (known == nullptr || !known->printer) {
    std::fprintf(c.err, "dobhost: device %d is no fiscal printer: it keeps no receipts\n", device->id);
    return kExitUsage;
  }
  Verdict verdict{outcomeLedgerBeside(store.file()), number, answer == "yes", nullptr, optionOr(o, "document")};
  PrinterDocument document;
  if (!verdict.file.empty()) {
    std::string error;
    if (!loadDocumentFile(verdict.file, store.store().vat, document, error, fileEncoding(o))) {
      std::fprintf(c.err, "dobhost: %s\n", error.c_str());
      return kExitFiles;
    }
    if (document.number != number) {
      std::fprintf(c.err, "dobhost: --document: %s is numbered \"%s\", not \"%s\"; nothing was recorded\n",
                   verdict.file.c_str(), utf8(document.number).c_str(), utf8(number).c_str());
      return kExitUsage;
    }
    verdict.document = &document;
  }
  dob::os::DeviceLock printing;
  if (!lockPrinting(verdict.ledger, *device, printing, c)) return kExitOperationFailed;
  dob::os::DeviceLock deviceLock;
  if (!lockTheDevice(*device, *known, deviceLock, c)) return kExitOperationFailed;
  renewLedgerSaying(verdict.ledger, c);
  std::string lookUpError;
  if (!keepEarlierVerdictsSaying(verdict.ledger, *device, lookUpError, c)) {
    std::fprintf(c.err, "dobhost: %s; nothing was recorded\n", lookUpError.c_str());
    return kExitFiles;
  }
  // A line of the ledger that may hold this number's "tak" refuses the verdict, said once, as the refusal; the other
  // lines not read as written are named before it is recorded.
  std::vector<LedgerRecord> records;
  std::vector<std::string> unread;
  if (!recordsInLedger(verdict.ledger, device->id, number, records, lookUpError, &unread)) {
    std::fprintf(c.err, "dobhost: %s; nothing was recorded\n", lookUpError.c_str());
    return kExitFiles;
  }
  sayUnreadLines(unread, c);
  const VerdictResult result = recordVerdict(*device, verdict);
  if (result.kind != VerdictResult::Kind::Recorded) {
    std::fprintf(c.err, "dobhost: %s\n", result.said.c_str());
    return result.kind == VerdictResult::Kind::WrongFile ? kExitUsage : kExitOperationFailed;
  }
  if (!result.said.empty()) std::fprintf(c.err, "dobhost: warning: %s\n", result.said.c_str());
  std::fprintf(c.out, "Dokument zarejestrowany fiskalnie: %s (zapisano wynik sprawdzenia drukarki)\n",
               answer == "yes" ? "tak" : "nie");
  return kExitOk;
}

int commandReport(const Options& o, const CommandContext& c) {
  const std::string periodic = optionOr(o, "periodic");
  if (periodic.empty()) {
    // The options of a periodic report never fall through to the daily one, which cannot be undone.
    for (const char* name : {"dialog", "from", "to"}) {
      if (o.count(name)) {
        std::fprintf(c.err, "dobhost: --%s belongs to a periodic report: add --periodic full|short\n", name);
        return kExitUsage;
      }
    }
    return runOperation(o, c, Operation::FiscalReport, 0);
  }
  if (periodic != "full" && periodic != "short") {
    std::fprintf(c.err, "dobhost: --periodic: expected full or short\n");
    return kExitUsage;
  }
  const int32_t number = periodic == "full" ? 59 : 60;
  // Refused before its period is stored or anything started, as the daily report is.
  if (const int status = refuseWhatTheDeviceCannotDo(o, c, Operation::SpecialFunction, number); status != kExitOk)
    return status;
  if (o.count("dialog")) return periodicReportWithDialog(o, c, number);
  if (const int status = putReportPeriod(o, c); status != kExitOk) return status;
  return runOperation(o, c, Operation::SpecialFunction, number);
}

}  // namespace dob::host::commandline
