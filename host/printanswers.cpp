#include "host/printanswers.h"

#include "host/csv.h"
#include "host/document.h"
#include "platform/os/files.h"
#include "platform/os/linejournal.h"
#include "platform/text/codepage.h"

namespace dob::host {

namespace receipt = dob::schemas::receipt;

namespace {

// The fields of one ledger line; none when the line is not one record (a field that spans lines).
bool fieldsOf(std::string_view line, std::vector<std::string>& fields) {
  CsvReader reader(line);
  std::string ignored;
  return reader.next(fields, ignored) == CsvReader::Step::Header;
}

}  // namespace

bool registeredInLedger(const std::filesystem::path& file, int32_t device, const std::string& number,
                        std::optional<std::string>& time, std::string& error) {
  time.reset();
  const std::string deviceText = std::to_string(device);
  const std::string numberText = dob::text::cp1250ToUtf8(number);
  std::vector<std::string> fields;
  std::optional<size_t> timeColumn, deviceColumn, numberColumn, answerColumn;
  size_t columns = 0;  // the header's fields; 0 before it
  const bool read = dob::os::forEachJournalLine(file, [&](std::string_view line) {
    if (time || !fieldsOf(line, fields)) return;
    if (columns == 0) {
      columns = fields.size();
      CsvTable table;
      table.columns = fields;
      timeColumn = table.columnIndex("Czas");
      deviceColumn = table.columnIndex("Urzadzenie");
      numberColumn = table.columnIndex("Numer");
      answerColumn = table.columnIndex("Zarejestrowany");
      return;
    }
    if (!timeColumn || !deviceColumn || !numberColumn || !answerColumn || fields.size() != columns) return;
    if (fields[*deviceColumn] == deviceText && fields[*numberColumn] == numberText && fields[*answerColumn] == "tak")
      time = fields[*timeColumn];
  });
  if (read) return true;
  error = file.string() + ": the ledger cannot be read to its end";
  return false;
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

bool recordVerdict(const DeviceConfiguration& device, const std::filesystem::path& ledger, const std::string& number,
                   bool registered, std::string& error) {
  const std::filesystem::path file = receiptJournalOf(device);
  const std::vector<receipt::Document> unresolved = unresolvedOfNumber(file, number);
  const std::string named = "document \"" + dob::text::cp1250ToUtf8(number) + "\"";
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
  const receipt::Journal journal(file);
  const std::string& identity = unresolved.front().identity;
  std::error_code ec;
  if (!journal.record(identity, registered ? receipt::kRegistered : receipt::kCancelled, ec)) {
    error = file.string() + ": " + ec.message();
    return false;
  }
  if (!storeOutcome(OutcomeLedger{ledger, device.id, number, {}}, registered, ec)) {
    error = ledger.string() + ": " + ec.message();
    return false;
  }
  journal.confirm(identity, ec);  // unconfirmed, the driver answers a print of it from the journal: no harm
  return true;
}

}  // namespace dob::host
