#include "host/ledger.h"

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <ctime>
#include <optional>
#include <string_view>

#include "host/csv.h"
#include "host/money.h"
#include "platform/os/clock.h"
#include "platform/os/files.h"
#include "platform/os/linejournal.h"
#include "platform/text/codepage.h"
#include "platform/text/fields.h"

namespace dob::host {

namespace {

const std::vector<std::string> kColumns = {"Czas", "Urzadzenie", "Numer", "Dokument", "Zarejestrowany", "Razem",
                                           "Skrot", "Werdykt"};
// The columns of files written before the ledger named documents by their contents, and of those written before it
// kept what a verdict took.
constexpr std::size_t kEarlierColumns = 5;
constexpr std::size_t kNamingColumns = 7;

enum Column : std::size_t { kTime, kDevice, kNumber, kDocument, kAnswer, kTotal, kIdentity, kVerdict };

// Whether a count of fields is that of a record of some layout.
bool isLayout(std::size_t fields) {
  return fields == kEarlierColumns || fields == kNamingColumns || fields == kColumns.size();
}

// A record as the line journal takes it (its own line end added there).
std::string lineOf(const std::vector<std::string>& fields) {
  std::string line = csvLine(fields);
  if (!line.empty() && line.back() == '\n') line.pop_back();
  return line;
}

// The fields of one line; false when the line is not one record (a field that spans lines).
bool fieldsOf(std::string_view line, std::vector<std::string>& fields) {
  CsvReader reader(line);
  std::string ignored;
  return reader.next(fields, ignored) == CsvReader::Step::Header;
}

// The header of today's layout or of an earlier one.
bool isHeader(const std::vector<std::string>& fields) {
  return isLayout(fields.size()) && std::equal(fields.begin(), fields.end(), kColumns.begin());
}

// A header, or a part of one (a header a crash cut short and a hand edit ended): a line that holds no answer.
bool isHeaderPiece(const std::vector<std::string>& fields) {
  if (fields.empty() || fields.size() > kColumns.size()) return false;
  const std::size_t last = fields.size() - 1;
  return std::equal(fields.begin(), fields.begin() + static_cast<std::ptrdiff_t>(last), kColumns.begin()) &&
         kColumns[last].starts_with(fields[last]) && !(fields.size() == 1 && fields[0].empty());
}

// A record of any layout.
bool isRecord(const std::vector<std::string>& fields) { return isLayout(fields.size()) && !isHeader(fields); }

// A record of either layout whose answer is "tak" or "nie".
bool isAnswer(const std::vector<std::string>& fields) {
  return isRecord(fields) && (fields[kAnswer] == "tak" || fields[kAnswer] == "nie");
}

// A record an earlier version wrote over several lines: an answer (isAnswer) whose line breaks stand in the fields
// that version quoted them in (the number, the file name, a verdict's journal name).
bool isRecordOverLines(const std::vector<std::string>& fields) {
  if (!isAnswer(fields)) return false;
  for (const Column column : {kTime, kDevice, kTotal}) {
    if (column < fields.size() && fields[column].find('\n') != std::string::npos) return false;
  }
  return true;
}

// How far a record of the ledger reaches: its line, or, where a quoted field goes on past the line's end, the lines
// up to the one that closes it, when they make one record over lines (isRecordOverLines).
dob::os::RecordSpan spanOf(std::string_view lines, std::string_view lastLine) {
  // The lines before the last one end inside a quoted field: the last one closes it where it holds an odd count of
  // quotes, as a first line opens one.
  const bool first = lastLine.size() == lines.size();
  if (endsInsideQuotes(lastLine) == first) return dob::os::RecordSpan::GoesOn;
  if (first) return dob::os::RecordSpan::Ends;
  std::vector<std::string> fields;
  return fieldsOf(lines, fields) && isRecordOverLines(fields) ? dob::os::RecordSpan::Ends
                                                              : dob::os::RecordSpan::NoRecord;
}

// The words of the column Werdykt: a verdict's document is the journal's record (a file of that identity, or none),
// or a file taken on the user's word.
constexpr const char* kVerdictChecked = "zgodny";
constexpr const char* kVerdictOnWord = "na-slowo";
// The words after what the journal recorded: the printer registered that receipt; the identity an earlier layout's
// record took, which the verdict replaces, follows.
constexpr const char* kVerdictPrinterRegistered = "drukarka";
constexpr const char* kVerdictReplaces = "zamiast";

// A date of the column Werdykt: its day ("2026-03-02") where it is a whole day, else its number in its shortest form
// that reads back to the same number.
std::string verdictDate(DATE date) {
  const std::string day = formatDate(date);
  if (!day.empty() && parseDate(day) == date) return day;
  char text[32];
  const auto written = std::to_chars(text, text + sizeof text, date);
  return std::string(text, written.ptr);
}

std::optional<DATE> verdictDateOf(std::string_view text) {
  if (const std::optional<DATE> day = parseDate(text)) return day;
  const std::optional<DATE> date = dob::text::wholeNumber<DATE>(text);
  return date && std::isfinite(*date) ? date : std::nullopt;
}

// The column Werdykt of a record: empty for the driver's answer; else how the verdict took its document and, where
// the journal recorded it, what it recorded of the receipt ("zgodny <identity> <issued> <sold> <due> <amount due>").
std::string verdictText(const std::optional<LedgerVerdict>& verdict) {
  if (!verdict) return {};
  std::string text = verdict->onWord ? kVerdictOnWord : kVerdictChecked;
  if (const std::optional<dob::schemas::receipt::HandedOver>& receipt = verdict->journal) {
    text += " " + receipt->identity + " " + verdictDate(receipt->issued) + " " + verdictDate(receipt->sold) + " " +
            verdictDate(receipt->due) + " " + formatAmount(receipt->amountDue);
  }
  if (verdict->printerRegistered) text += std::string(" ") + kVerdictPrinterRegistered;
  if (!verdict->replaces.empty()) text += std::string(" ") + kVerdictReplaces + " " + verdict->replaces;
  return text;
}

// The verdict the column Werdykt names; a text it cannot read (a hand edit) is a verdict that took its document on
// the user's word, unless it says "zgodny" first, with nothing of the journal's kept.
LedgerVerdict verdictOf(const std::string& text) {
  const std::vector<std::string_view> words = dob::text::words(text);
  const LedgerVerdict unread{words.empty() || words[0] != kVerdictChecked, std::nullopt, false, {}};
  if (words.empty() || (words[0] != kVerdictChecked && words[0] != kVerdictOnWord)) return unread;
  LedgerVerdict verdict = unread;
  std::size_t next = 1;
  if (words.size() >= 6) {
    const std::optional<DATE> issued = verdictDateOf(words[2]), sold = verdictDateOf(words[3]),
                              due = verdictDateOf(words[4]);
    const std::optional<int64_t> amount = parseAmount(words[5]);
    if (issued && sold && due && amount) {
      verdict.journal = dob::schemas::receipt::HandedOver{std::string(words[1]), *issued, *sold, *due, *amount};
      next = 6;
    }
  }
  if (next < words.size() && words[next] == kVerdictPrinterRegistered) {
    verdict.printerRegistered = true;
    ++next;
  }
  if (next + 1 < words.size() && words[next] == kVerdictReplaces) {
    verdict.replaces = std::string(words[next + 1]);
    next += 2;
  }
  return next == words.size() ? verdict : unread;
}

std::vector<std::string> recordFields(const OutcomeLedger& ledger, bool registered) {
  return {dob::os::localTimeText(std::time(nullptr)), std::to_string(ledger.device),
          dob::text::cp1250ToUtf8(ledger.number), ledger.document.string(), registered ? "tak" : "nie", ledger.total,
          ledger.identity, verdictText(ledger.verdict)};
}

// Each field of a record as a user reads it, in the order of kColumns.
const char* const kFieldNames[] = {"the time",   "the device's id", "the document's number", "the document's file path",
                                   "the answer", "the amount due",  "the document's identity", "the verdict's record"};

// A line break ends a line for the line journal (LF) and for the back office's readers (CR too), quoted or not.
bool holdsLineBreak(std::string_view field) { return field.find_first_of("\r\n") != std::string_view::npos; }

// The exclusive lock of the ledger's writers: on the file itself, taken again when the file was replaced while
// the lock was awaited (the lock then stands for a file no longer there).
class WriteLock {
 public:
  WriteLock(const std::filesystem::path& file, std::error_code& error) {
    for (int tries = 0; tries < 100 && !error; ++tries) {
      struct stat before {};
      made_ = made_ || ::lstat(file.c_str(), &before) != 0;
      fd_ = dob::os::openFileDescriptor(file, dob::os::OpenMode::CreateAppend, error);
      if (fd_ < 0) return;
      int locked;
      while ((locked = ::flock(fd_, LOCK_EX)) != 0 && errno == EINTR) {
      }
      struct stat held {}, named {};
      if (locked != 0 || ::fstat(fd_, &held) != 0) {
        error = std::error_code(errno, std::generic_category());
      } else if (::lstat(file.c_str(), &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino) {
        return;
      }
      release();
    }
    if (!error) error = std::make_error_code(std::errc::resource_unavailable_try_again);
  }
  ~WriteLock() { release(); }
  WriteLock(const WriteLock&) = delete;
  WriteLock& operator=(const WriteLock&) = delete;

  bool held() const { return fd_ >= 0; }
  // Whether the file was made by this lock (it did not exist before).
  bool made() const { return made_; }

 private:
  void release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd_ = -1;
  bool made_ = false;
};

// What the file's first line is.
enum class Head { None, Header, Other };  // no complete line; today's header; anything else

Head headOf(const std::filesystem::path& file, std::error_code& error) {
  const int fd = dob::os::openFileDescriptor(file, dob::os::OpenMode::Read, error);
  if (fd < 0) return Head::None;
  std::string start(kLedgerLineBound + 1, '\0');
  std::size_t size = 0;
  while (size < start.size()) {
    const ssize_t count = ::read(fd, start.data() + size, start.size() - size);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) error = std::error_code(errno, std::generic_category());
    if (count <= 0) break;
    size += static_cast<std::size_t>(count);
    if (std::string_view(start.data(), size).find('\n') != std::string_view::npos) break;
  }
  ::close(fd);
  const std::size_t end = std::string_view(start.data(), size).find('\n');
  if (error || end == std::string_view::npos) return size > kLedgerLineBound ? Head::Other : Head::None;
  std::vector<std::string> fields;
  return fieldsOf(std::string_view(start.data(), end), fields) && fields == kColumns ? Head::Header : Head::Other;
}

// A record of the ledger (a line, or the lines of one record over lines) as the file written anew keeps it: a header
// or a part of one goes (the new one stands first), a record of an earlier layout gets the fields it lacks empty at
// its very end, anything else stays as it is.
std::optional<std::string> rewritten(std::string_view line) {
  std::vector<std::string> fields;
  if (!fieldsOf(line, fields)) return std::string(line);
  if (isHeaderPiece(fields)) return std::nullopt;
  if (!isLayout(fields.size()) || fields.size() == kColumns.size()) return std::string(line);
  const bool carriageReturn = !line.empty() && line.back() == '\r';
  std::string kept(line.substr(0, line.size() - (carriageReturn ? 1 : 0)));
  kept += std::string(kColumns.size() - fields.size(), kCsvSeparator);
  if (carriageReturn) kept += '\r';
  return kept;
}

}  // namespace

std::string unfitForLedger(const OutcomeLedger& ledger) {
  const std::vector<std::string> fields = recordFields(ledger, false);
  for (std::size_t k = 0; k < fields.size(); ++k) {
    if (holdsLineBreak(fields[k])) {
      return std::string(kFieldNames[k]) + " holds a line break, which no record of " + kOutcomeLedgerFile +
             " can hold (a record is one line)";
    }
  }
  if (lineOf(fields).size() <= kLedgerLineBound) return {};
  return std::string("the document's number and file name are too long for a record of ") + kOutcomeLedgerFile +
         " (at most " + std::to_string(kLedgerLineBound) + " bytes)";
}

bool storeOutcome(const OutcomeLedger& ledger, bool registered, std::error_code& error) {
  error.clear();
  if (ledger.file.empty()) return true;
  const std::vector<std::string> fields = recordFields(ledger, registered);
  if (std::any_of(fields.begin(), fields.end(), holdsLineBreak)) {
    error = std::make_error_code(std::errc::invalid_argument);
    return false;
  }
  const std::string line = lineOf(fields);
  if (line.size() > kLedgerLineBound) {
    error = std::make_error_code(std::errc::value_too_large);
    return false;
  }
  const WriteLock lock(ledger.file, error);
  if (!lock.held()) return false;
  const std::string header = lineOf(kColumns);
  const Head head = headOf(ledger.file, error);
  if (error) return false;
  if (head == Head::Other &&
      !dob::os::rewriteLineJournal(ledger.file, {header}, rewritten, error, kLedgerLineBound, spanOf))
    return false;
  if (!dob::os::appendLineJournal(ledger.file, {line}, error, header)) return false;
  // A file made here reaches the disk with its name.
  if (lock.made() && !dob::os::syncFolder(ledger.file.parent_path().empty() ? "." : ledger.file.parent_path())) {
    error = std::error_code(errno, std::generic_category());
    return false;
  }
  return true;
}

namespace {

// A record as read: the layouts before the column Werdykt do not tell a verdict's record from the driver's answer,
// but a record without a document's file, or one naming the journal's document, is a verdict's.
LedgerRecord recordOf(const std::vector<std::string>& fields) {
  const bool named = fields.size() > kEarlierColumns;
  LedgerRecord record{fields[kTime], fields[kDocument], fields[kAnswer] == "tak",
                      named ? fields[kTotal] : std::string(), named ? fields[kIdentity] : std::string(),
                      LedgerRecord::Made::unknown, {}};
  if (fields.size() == kColumns.size()) {
    record.made = fields[kVerdict].empty() ? LedgerRecord::Made::driver : LedgerRecord::Made::verdict;
    if (!fields[kVerdict].empty()) record.verdict = verdictOf(fields[kVerdict]);
  } else if (record.document.empty() || record.identity.rfind(kJournalDocumentIdentity, 0) == 0) {
    record.made = LedgerRecord::Made::verdict;
    record.verdict.onWord = false;
  }
  return record;
}

}  // namespace

bool recordsInLedger(const std::filesystem::path& file, int32_t device, const std::string& number,
                     std::vector<LedgerRecord>& found, std::string& error) {
  found.clear();
  const std::string deviceText = std::to_string(device);
  const std::string numberText = dob::text::cp1250ToUtf8(number);
  std::vector<std::string> fields;
  const bool read = dob::os::forEachJournalRecord(file, spanOf, [&](std::string_view record) {
    if (!fieldsOf(record, fields) || !isAnswer(fields)) return;
    if (fields[kDevice] != deviceText || fields[kNumber] != numberText) return;
    found.push_back(recordOf(fields));
  }, kLedgerLineBound);
  if (read) return true;
  std::error_code reason;
  const int fd = dob::os::openFileDescriptor(file, dob::os::OpenMode::Read, reason);
  if (fd >= 0) ::close(fd);
  error = file.string() + ": the ledger cannot be read" + (reason ? " (" + reason.message() + ")" : " to its end");
  return false;
}

bool registrationsInLedger(const std::filesystem::path& file, int32_t device, const std::string& number,
                           std::vector<LedgerRegistration>& found, std::string& error) {
  if (!recordsInLedger(file, device, number, found, error)) return false;
  std::erase_if(found, [](const LedgerRecord& record) { return !record.registered; });
  return true;
}

}  // namespace dob::host
